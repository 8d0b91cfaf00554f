# The 32-bit Windows (PE) build, cross-built with mingw-w64 and run under
# Wine (cmake/mingw-i686-toolchain.cmake; the step is scripts/win32.sh).
#
# What it builds so far: SQLite from Debian's source package, GoogleTest, the
# library's own sources compiled against platform/ce, and the tests that pin
# what the library shares with the platform (the layouts of its records and
# interface tables) and what the platform answers where it differs from our
# stand-in.

# The build's folder of device modules, each under its device name.
set(ULC_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

# A call declared without the platform's calling convention must not link:
# GNU ld would otherwise bind an undecorated name to the platform's stdcall
# function of the same name (our device-layout InitializeCriticalSection to
# the platform's, say), with another layout and stack discipline.
add_link_options(-Wl,--disable-stdcall-fixup)

# The amalgamation made by scripts/mingw-sqlite.sh.
set(ULC_SQLITE_SOURCE ${CMAKE_BINARY_DIR}/sqlite CACHE PATH "SQLite amalgamation (sqlite3.c)")
if(NOT EXISTS ${ULC_SQLITE_SOURCE}/sqlite3.c)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/mingw-sqlite.sh ${ULC_SQLITE_SOURCE}
                  RESULT_VARIABLE ULC_SQLITE_MADE)
  if(NOT ULC_SQLITE_MADE EQUAL 0)
    message(FATAL_ERROR "no SQLite amalgamation in ${ULC_SQLITE_SOURCE}")
  endif()
endif()
add_library(ulc_sqlite3 STATIC ${ULC_SQLITE_SOURCE}/sqlite3.c)
target_include_directories(ulc_sqlite3 PUBLIC ${ULC_SQLITE_SOURCE})
target_compile_definitions(ulc_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(ulc_sqlite3 PRIVATE -w)

# What the device's core library has and Wine lacks, as a DLL of ours under
# the device's name: the C library's wide strings, formatter and Windows-1252
# table, the device's critical section (its five-word record), the Windows
# build's edge (platform/src/win32: the device's names and rules over the
# desktop's functions), and the one copy of the counts and fault points that
# our other DLLs call (faultcalls.cpp), with the reset of what is ours here
# (testing/reset.cpp: our other DLLs add theirs while loaded). Also the C
# library's streams (crt/streams.cpp, over the platform's file calls:
# platform/src/win32/streamhost.h), the formatted debug output and the
# zone-rule helper CeTransitionInstant.
add_library(coredll SHARED
  platform/src/crt/cp1252.cpp
  platform/src/crt/format.cpp
  platform/src/crt/streams.cpp
  platform/src/crt/wstring.cpp
  platform/src/kernel/sync.cpp
  platform/src/kernel/transition.cpp
  platform/src/testing/faultcalls.cpp
  platform/src/testing/faults.cpp
  platform/src/testing/reset.cpp
  platform/src/win32/countedcalls.cpp
  platform/src/win32/crtheap.cpp
  platform/src/win32/debugoutput.cpp
  platform/src/win32/deviceswitches.cpp
  platform/src/win32/menutree.cpp
  platform/src/win32/procaddress.cpp
  platform/src/win32/registry.cpp
)
set_target_properties(coredll PROPERTIES PREFIX "" OUTPUT_NAME coredll
  RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
# Its C++ and thread runtimes are linked in (nothing for the prefix to find)
# and not exported; CMake hands the DLL's own objects to the linker as an
# archive too, so the runtime's archives are named.
target_link_libraries(coredll PRIVATE advapi32 user32)
set(ULC_DLL_RUNTIME -static
  -Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a:libpthread.a)
target_link_options(coredll PRIVATE ${ULC_DLL_RUNTIME})

# The PIM object model over SQLite, as the device has it: an in-process COM
# server of ours under the device's name, which the platform's COM loads
# through the class's InprocServer32 key (written by its DllRegisterServer).
# SQLite is linked into it alone and not exported; its fault points are
# coredll.dll's, its heap and system strings the platform's.
add_library(pimstore SHARED
  platform/src/pim/pimdb.cpp
  platform/src/pim/pimserver.cpp
  platform/src/pim/pimstore.cpp
  platform/src/pim/pimtesting.cpp
)
set_target_properties(pimstore PROPERTIES PREFIX "" OUTPUT_NAME pimstore
  RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
target_link_libraries(pimstore PRIVATE coredll ulc_sqlite3 oleaut32 advapi32)
# The platform's COM asks for the undecorated names of the entries.
target_link_options(pimstore PRIVATE ${ULC_DLL_RUNTIME} -Wl,--exclude-libs,libulc_sqlite3.a
  -Wl,--add-stdcall-alias)

# The library's own sources, compiled for the platform's data model against
# our platform headers, each colour kernel with its instruction set.
# Its resources are real ones here (global/ulcpim.rc), so the table that the
# Linux build registers with its loader (LibraryResources.cpp) is left out.
set(ULC_WIN32_LIBRARY_SOURCES ${ULC_LIBRARY_SOURCES})
list(REMOVE_ITEM ULC_WIN32_LIBRARY_SOURCES ${PROJECT_SOURCE_DIR}/global/LibraryResources.cpp)
if(ULC_WIN32_LIBRARY_SOURCES STREQUAL ULC_LIBRARY_SOURCES)
  message(FATAL_ERROR "global/LibraryResources.cpp is not in the library's list as named here")
endif()
add_library(ulcpim_objects OBJECT ${ULC_STRING_SOURCES} ${ULC_SERVICES_SOURCES}
            ${ULC_WIN32_LIBRARY_SOURCES})
target_compile_definitions(ulcpim_objects PRIVATE ULCPIM_BUILD)
set_source_files_properties(global/YuvToBgrSsse3.cpp PROPERTIES COMPILE_OPTIONS "-mssse3")
set_source_files_properties(global/YuvToBgrAvx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
set_source_files_properties(global/YuvToBgrAvx512.cpp PROPERTIES
  COMPILE_OPTIONS "-mavx512f;-mavx512bw;-mavx512vbmi")

# Our DLLs under the device's names, each with its C++ runtime linked in and
# not exported. The device's own functions among their exports carry the
# platform's convention (stdcall) and its undecorated names (--kill-at).
# The shell's DRM calls.
add_library(filedrm SHARED platform/src/drm/drm.cpp)
# The messaging subsystem and the compose call.
add_library(cemapi SHARED platform/src/messaging/messaging.cpp)
# The linker's import library of a DLL linked with --kill-at names the
# stdcall calls undecorated, which a caller's decorated reference does not
# find (the link makes no stdcall fix-ups); dlltool makes the import library
# of those calls from their .def, binding each decorated name to the export.
set(ULC_STDCALL_DEF_filedrm ${CMAKE_SOURCE_DIR}/platform/src/drm/filedrm.def)
set(ULC_STDCALL_DEF_cemapi ${CMAKE_SOURCE_DIR}/platform/src/messaging/cemapi.def)
foreach(dll filedrm cemapi)
  set_target_properties(${dll} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  target_link_libraries(${dll} PRIVATE coredll advapi32)
  target_link_options(${dll} PRIVATE ${ULC_DLL_RUNTIME} -Wl,--kill-at)
  set(stdcall_lib ${CMAKE_BINARY_DIR}/lib${dll}_stdcall.a)
  add_custom_command(OUTPUT ${stdcall_lib}
    COMMAND ${CMAKE_DLLTOOL} -k -d ${ULC_STDCALL_DEF_${dll}} -D ${dll}.dll -l ${stdcall_lib}
    DEPENDS ${ULC_STDCALL_DEF_${dll}} VERBATIM)
  add_custom_target(${dll}_stdcall_lib DEPENDS ${stdcall_lib})
  add_library(${dll}_stdcall INTERFACE)
  add_dependencies(${dll}_stdcall ${dll}_stdcall_lib ${dll})
  target_link_libraries(${dll}_stdcall INTERFACE ${stdcall_lib} ${dll})
endforeach()

# The library: its entry point DllMain through the C runtime's DLL start-up,
# its exports exactly those of global/ulcpim.def (by name, undecorated), and
# its own resource (type 222, id 1) compiled in by windres.
enable_language(RC)
add_library(ulcpim SHARED $<TARGET_OBJECTS:ulcpim_objects> global/ulcpim.rc global/ulcpim.def)
set_target_properties(ulcpim PROPERTIES PREFIX "" OUTPUT_NAME ulcpim
  RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
target_link_libraries(ulcpim PRIVATE coredll cemapi_stdcall filedrm_stdcall ole32 oleaut32 user32 gdi32 advapi32)
target_link_options(ulcpim PRIVATE ${ULC_DLL_RUNTIME})

# The stand-ins of the messaging client's engine and CDMA modules. The
# library loads Wine's own wininet.dll for "Wininet.Dll": no stand-in here.
foreach(module Quorvex Nimbrel)
  add_library(module_${module} SHARED modules/${module}.cpp)
  set_target_properties(module_${module} PROPERTIES PREFIX "" OUTPUT_NAME ${module}
    RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  target_link_libraries(module_${module} PRIVATE coredll advapi32)
  target_link_options(module_${module} PRIVATE ${ULC_DLL_RUNTIME} -Wl,--kill-at)
endforeach()

# The language file as the device has it: a resource-only module, compiled by
# windres from the very STRINGTABLE text that the Linux build parses.
configure_file(global/Tavistra.dll.0409.mui ${CMAKE_BINARY_DIR}/generated/Tavistra.rc COPYONLY)
add_library(language_file MODULE ${CMAKE_BINARY_DIR}/generated/Tavistra.rc)
set_target_properties(language_file PROPERTIES PREFIX "" OUTPUT_NAME "Tavistra.dll"
  SUFFIX ".0409.mui" LINKER_LANGUAGE C LIBRARY_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
# No code: no entry point, no C runtime.
target_link_options(language_file PRIVATE -nostdlib -Wl,-e,0)

# What the language file says, read on the host (the quoted texts are C
# string bodies), for the test that loads the module under Wine.
file(STRINGS global/Tavistra.dll.0409.mui ULC_LANGUAGE_LINES REGEX "^[ \t]*[0-9]+,[ \t]*\".*\"")
set(ULC_LANGUAGE_ROWS "")
foreach(line IN LISTS ULC_LANGUAGE_LINES)
  string(REGEX REPLACE "^[ \t]*([0-9]+),[ \t]*\"(.*)\"[ \t]*$" "    {\\1, L\"\\2\"},\n" row "${line}")
  string(APPEND ULC_LANGUAGE_ROWS "${row}")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/generated/LanguageTexts.h
  "// Made by cmake/Win32Build.cmake from global/Tavistra.dll.0409.mui.\n"
  "struct LanguageText { unsigned id; const wchar_t* text; };\n"
  "const LanguageText kLanguageTexts[] = {\n${ULC_LANGUAGE_ROWS}};\n")

if(ULC_TESTS)
  enable_testing()
  set(ULC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ULC_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)

  # Programs run under Wine carry their C++ runtime, so the prefix needs none.
  add_executable(ulc_wine_tests
    tests/win32/PlatformLayoutTest.cpp
    tests/win32/WinePlatformTest.cpp
    tests/win32/LanguageFileTest.cpp
    tests/platform/PlatformAgreementTest.cpp
    tests/win32/PlatformImportsTest.cpp
    tests/win32/ComConventionTest.cpp
  )
  add_dependencies(ulc_wine_tests language_file)
  # Beside coredll.dll, which the loader then finds.
  set_target_properties(ulc_wine_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})

  # The Linux build's own tests of what coredll.dll holds, under Wine; the
  # test program finds the DLL beside it. (CodepageTest is not among them:
  # it tests our MultiByteToWideChar and WideCharToMultiByte, which here are
  # Wine's, and PlatformAgreementTest holds where the two differ.)
  add_executable(ulc_wine_unit_tests
    tests/platform/FormatTest.cpp
    tests/platform/SyncTest.cpp
    tests/win32/CrtHeapTest.cpp
    tests/win32/EdgeTest.cpp
    tests/win32/FaultStateTest.cpp
  )
  # A DLL of ours other than coredll.dll, asking its fault points as the
  # PIM store and messaging DLLs do.
  add_library(fault_client SHARED tests/win32/FaultClient.cpp)
  set_target_properties(fault_client PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  target_link_libraries(fault_client PRIVATE coredll)
  target_link_options(fault_client PRIVATE -static
    -Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a)
  target_link_libraries(ulc_wine_unit_tests PRIVATE coredll fault_client GTest::gtest_main)
  target_link_options(ulc_wine_unit_tests PRIVATE -static)
  set_target_properties(ulc_wine_unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  gtest_discover_tests(ulc_wine_unit_tests DISCOVERY_TIMEOUT 120)
  # Wine sees the host's root as drive Z:.
  target_compile_definitions(ulc_wine_tests PRIVATE ULC_MODULE_DIR_W=L"Z:${ULC_MODULE_DIR}")
  target_include_directories(ulc_wine_tests PRIVATE ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(ulc_wine_tests PRIVATE GTest::gtest_main ulc_sqlite3 coredll
                        cemapi_stdcall filedrm_stdcall wininet user32 gdi32 advapi32 ole32
                        oleaut32)
  target_link_options(ulc_wine_tests PRIVATE -static)
  # Cases run side by side in one prefix: each keeps to keys and files of
  # its own.
  gtest_discover_tests(ulc_wine_tests DISCOVERY_TIMEOUT 120)

  # ulcpim.dll as the loader sees it. The program links none of our DLLs but
  # coredll.dll (the fault state) and pimstore.dll (to open a store and
  # register it), so what the library brings with it shows loaded or not.
  add_executable(ulc_wine_library_tests tests/win32/LibraryModuleTest.cpp)
  add_dependencies(ulc_wine_library_tests ulcpim module_Quorvex module_Nimbrel)
  set_target_properties(ulc_wine_library_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  target_compile_definitions(ulc_wine_library_tests PRIVATE ULC_MODULE_DIR_W=u"Z:${ULC_MODULE_DIR}")
  target_link_libraries(ulc_wine_library_tests PRIVATE GTest::gtest_main coredll pimstore)
  target_link_options(ulc_wine_library_tests PRIVATE -static)
  gtest_discover_tests(ulc_wine_library_tests DISCOVERY_TIMEOUT 120)
endif()

# What the PIM store and its tests need of coredll.dll beside the fault
# model: the host side's UTF-8 and host paths over the platform's calls, and
# the heap's blocks in use, counted by walking the platform's process heap.
target_sources(coredll PRIVATE
  platform/src/win32/heapcount.cpp
  platform/src/win32/hostpaths.cpp
)

if(ULC_TESTS)
  # The PIM store's tests of the Linux build, under Wine: the store reached
  # through the platform's CoCreateInstance, in pimstore.dll, its fault
  # points armed in coredll.dll. The tests' own SQLite (another connection
  # to a store's file) is a copy of their own.
  add_executable(ulc_wine_pim_tests
    tests/platform/PimStoreAppTest.cpp
    tests/platform/PimStoreFaultsTest.cpp
    tests/platform/PimStorePictureTest.cpp
    tests/platform/PimStorePropertiesTest.cpp
    tests/platform/PimStoreRecipientsTest.cpp
    tests/win32/DeviceDrive.cpp
    tests/win32/DeviceFixture.cpp
    tests/win32/DeviceRegistry.cpp
    tests/win32/PimServerEnvironment.cpp
    tests/win32/PimServerTest.cpp
  )
  target_link_libraries(ulc_wine_pim_tests PRIVATE pimstore coredll ulc_sqlite3 GTest::gtest_main
                        ole32 oleaut32 advapi32)
  target_link_options(ulc_wine_pim_tests PRIVATE -static)
  set_target_properties(ulc_wine_pim_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  gtest_discover_tests(ulc_wine_pim_tests DISCOVERY_TIMEOUT 120)
endif()

if(ULC_TESTS)
  # The library's own unit tests of the Linux build, under Wine, against the
  # library's objects (as on Linux) and the platform that is Wine's here, with
  # our DLLs for what is ours. Those left out, and why, are listed in
  # doc/windows-build.md ("Not run under Wine").
  add_executable(ulc_wine_library_unit_tests
    tests/calendar/CalendarExportTest.cpp
    tests/calendar/CalendarRecordTest.cpp
    tests/calendar/DateTimeTest.cpp
    tests/calendar/RecurrenceZoneTest.cpp
    tests/itemstore/ContactVcardTest.cpp
    tests/comserver/ClassObjectTest.cpp
    tests/comserver/InsertMenuTest.cpp
    tests/comserver/ModuleStartTest.cpp
    tests/comserver/PimMenuTest.cpp
    tests/global/BlackListTest.cpp
    tests/global/DeviceStateTest.cpp
    tests/global/EngineCallbacksTest.cpp
    tests/global/EngineModulesTest.cpp
    tests/global/SettingsTest.cpp
    tests/global/YuvToBgrTest.cpp
    tests/strings/CStringTest.cpp
    tests/uicomponents/UiStaticsTest.cpp
    tests/strings/CStringFormatTest.cpp
    tests/strings/TextUtilTest.cpp
    tests/platform/ComRefTest.cpp
    tests/itemstore/ContactMediaTest.cpp
    tests/itemstore/ContactStringsTest.cpp
    tests/itemstore/ExportFileTest.cpp
    tests/itemstore/ItemStoreTest.cpp
    tests/itemstore/PropertyLineWriterTest.cpp
    tests/itemstore/SimpleVcardTest.cpp
    tests/win32/CountedCallsTest.cpp
    tests/win32/DeviceDrive.cpp
    tests/win32/DeviceFixture.cpp
    tests/win32/DeviceRegistry.cpp
    tests/win32/LoaderRecords.cpp
    tests/win32/PimServerEnvironment.cpp
    tests/win32/RegistryRecords.cpp
    tests/win32/StandInOnly.cpp
    tests/win32/WinInetEntriesTest.cpp
    # The shell host's selection site, the host's own piece.
    platform/src/shellhost/comhost.cpp
    $<TARGET_OBJECTS:ulcpim_objects>
  )
  target_compile_definitions(ulc_wine_library_unit_tests PRIVATE ULCPIM_BUILD
    ULC_MODULE_DIR="Z:${ULC_MODULE_DIR}" ULC_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")
  add_dependencies(ulc_wine_library_unit_tests module_Quorvex module_Nimbrel language_file)
  target_link_libraries(ulc_wine_library_unit_tests PRIVATE coredll cemapi_stdcall filedrm_stdcall
    pimstore GTest::gtest_main ole32 oleaut32 user32 gdi32 advapi32)
  target_link_options(ulc_wine_library_unit_tests PRIVATE -static)
  set_target_properties(ulc_wine_library_unit_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  # Cases that ask what only our stand-in can answer (doc/windows-build.md
  # has each one's reason).
  set(ULC_NOT_UNDER_WINE
    CStringTest.LoadFromResource
    InstanceTest.FailureRows
    InstanceTest.FaultLoops
    ModuleStartTest.ALibraryWithItsOwnTextsServesThem
    SettingsTest.AMillionReadsKeepNoMemory
    SettingsTest.FolderCreationFaultLoop
    SettingsTest.ValuesOfTheWrongSizeOrFailedReadsFallBack
    SimpleVcardTest.UnopenablePathsFail
  )
  list(JOIN ULC_NOT_UNDER_WINE ":" ULC_NOT_UNDER_WINE)
  gtest_discover_tests(ulc_wine_library_unit_tests DISCOVERY_TIMEOUT 120
                       TEST_FILTER "-${ULC_NOT_UNDER_WINE}")
endif()

if(ULC_TESTS)
  # The road of one request, and every item of the Linux build's demo store
  # sent as the Linux build sends it: one program under Wine, run on the
  # demo device that the native build's ulcsim makes (the native step of
  # scripts/test.sh runs first; the test fails when that build is missing).
  set(ULC_NATIVE_BUILD ${CMAKE_SOURCE_DIR}/build/native CACHE PATH
      "The Linux build whose ulcsim makes the demo device and writes its files")
  add_executable(ulc_wine_road_tests
    platform/src/shellhost/comhost.cpp
    tests/win32/DeviceDrive.cpp
    tests/win32/DeviceFixture.cpp
    tests/win32/DeviceRegistry.cpp
    tests/win32/FrozenImports.cpp
    tests/win32/RoadOfOneRequestTest.cpp
    tests/win32/WineHost.cpp
  )
  add_dependencies(ulc_wine_road_tests ulcpim module_Quorvex module_Nimbrel language_file)
  set_target_properties(ulc_wine_road_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  target_link_libraries(ulc_wine_road_tests PRIVATE GTest::gtest_main pimstore cemapi_stdcall
                        coredll ole32 oleaut32 user32 advapi32)
  target_link_options(ulc_wine_road_tests PRIVATE -static)
  add_test(NAME WineRoad.OneRequestAndTheDemoStoreAsLinuxSendsIt
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/on-demo-device.sh ${ULC_NATIVE_BUILD}
                   ${CMAKE_BINARY_DIR}/road $<TARGET_FILE:ulc_wine_road_tests>)
  # The fault loops' counted calls against the same Linux build's.
  add_test(NAME WineCounts.FaultPointsFailTheCallsTheLinuxBuildFails
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/counts-against-linux.sh
                   ${ULC_NATIVE_BUILD} ${CMAKE_BINARY_DIR}/counts
                   $<TARGET_FILE:ulc_wine_library_unit_tests>)
endif()

# The device simulator as a Windows program, run under Wine: the same
# commands over the platform's own calls (registry, files, time, COM, menus
# are Wine's), with what only the simulated device has (its folder as the
# device's drive, its registry file, its host locks, the frozen clock and
# GUIDs) in platform/src/win32/simdevice.cpp. It links the library's import
# table as the Linux build links libulcpim.so, and the PIM store and
# messaging DLLs for their host-side calls.
file(READ ${CMAKE_SOURCE_DIR}/global/Tavistra.dll.0409.mui ULC_LANGUAGE_FILE_TEXT)
configure_file(sim/LanguageFile.cpp.in ${CMAKE_BINARY_DIR}/generated/LanguageFile.cpp @ONLY)
add_executable(ulcsim
  sim/main.cpp
  sim/CalendarCommands.cpp
  sim/ContactCommands.cpp
  sim/Device.cpp
  sim/EngineCommands.cpp
  sim/Input.cpp
  sim/Json.cpp
  sim/GlobalCommands.cpp
  sim/HostCommands.cpp
  sim/Library.cpp
  ${CMAKE_BINARY_DIR}/generated/LanguageFile.cpp
  sim/SettingsCommands.cpp
  sim/StoreAdd.cpp
  sim/StoreCommands.cpp
  sim/StoreGenerate.cpp
  sim/StoreList.cpp
  sim/TimeCommands.cpp
  sim/VcardCommands.cpp
  ${ULC_STRING_SOURCES}
  ${ULC_SERVICES_SOURCES}
  strings/CStringEmpty.cpp
  platform/src/registry/regfile.cpp
  platform/src/registry/tree.cpp
  platform/src/shellhost/comhost.cpp
  platform/src/win32/registryfile.cpp
  platform/src/win32/simdevice.cpp
  sim/win32/DelayLoad.cpp
)
target_compile_definitions(ulcsim PRIVATE ULC_VERSION="${PROJECT_VERSION}")
set_target_properties(ulcsim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
add_dependencies(ulcsim module_Quorvex module_Nimbrel language_file)
# The library's start-up connects to the PIM store of the device, which the
# program opens first: ulcsim.exe imports the library delay-loaded, so the
# loader attaches it when a command first needs it, not when the program
# starts. The program's own strings are made before that (the settings
# tables' strings are static), so it has an empty string of its own
# (strings/CStringEmpty.cpp): static like the library's, which every copy of
# the string operations takes for empty by its count.
set(ulcsim_library_imports ${CMAKE_BINARY_DIR}/libulcpim_delayed.a)
add_custom_command(OUTPUT ${ulcsim_library_imports}
  COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_SOURCE_DIR}/global/ulcpim.def -D ulcpim.dll
          -y ${ulcsim_library_imports}
  DEPENDS ${CMAKE_SOURCE_DIR}/global/ulcpim.def VERBATIM)
add_custom_target(ulcsim_library_imports DEPENDS ${ulcsim_library_imports})
add_dependencies(ulcsim ulcsim_library_imports ulcpim)
target_link_libraries(ulcsim PRIVATE ${ulcsim_library_imports} pimstore cemapi_stdcall
                      filedrm_stdcall coredll ole32 oleaut32 user32 gdi32 advapi32 kernel32)
target_link_options(ulcsim PRIVATE -static)

# The host machinery of the processes on one device (the host locks, the
# files removed when the console's control event ends a process), and the
# binding of a module's import slots (the simulator's switches, the tests'
# frozen device).
target_sources(coredll PRIVATE
  platform/src/kernel/unfinished.cpp
  platform/src/win32/hostlocks.cpp
  platform/src/win32/hostpathform.cpp
  platform/src/win32/importslots.cpp
)

if(ULC_TESTS)
  # ulcsim.exe under Wine against the Linux build's ulcsim: the same commands
  # on fresh devices with a frozen clock and fixed GUIDs, their output and
  # the devices' files byte for byte (the differences allowed are listed in
  # the script and doc/windows-build.md).
  add_test(NAME WineSim.CommandsAndFilesAsTheLinuxBuildsUlcsim
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/sim-against-linux.sh ${ULC_NATIVE_BUILD}
                   ${CMAKE_BINARY_DIR}/simcompare $<TARGET_FILE:ulcsim>)
endif()

if(ULC_TESTS)
  # The simulated device's host side in coredll.dll, under Wine.
  add_executable(ulc_wine_simhost_tests tests/win32/SimHostTest.cpp)
  set_target_properties(ulc_wine_simhost_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ULC_MODULE_DIR})
  target_link_libraries(ulc_wine_simhost_tests PRIVATE coredll GTest::gtest_main user32 kernel32)
  target_link_options(ulc_wine_simhost_tests PRIVATE -static)
  gtest_discover_tests(ulc_wine_simhost_tests DISCOVERY_TIMEOUT 120)
endif()
if(ULC_TESTS)
  add_test(NAME WineSimHost.AnInterruptRemovesTheFilesBeingWritten
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/interrupt-removes-unfinished.sh
                   ${CMAKE_BINARY_DIR}/interrupted $<TARGET_FILE:ulc_wine_simhost_tests>)
endif()
