# The library as another project uses it, one way per MODE:
#   install       cmake --install into PREFIX; the layout, the SONAMEs, and
#                 the installed ulcsim running on the installed ROM folder
#   find_package  examples/ configured on its own against PREFIX
#   pkgconfig     the example and every installed header compiled with the
#                 flags of PREFIX's ulcpim.pc
#   subdirectory  a project that adds the checkout with add_subdirectory
# Each but install then runs the example on a new device and compares its
# files with what ulcsim writes for the same items.
#
# cmake -DMODE=... -DSOURCE_DIR=... -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=...
#       -DWORK=... -DGENERATOR=... -DCC=... -DCXX=... -DREADELF=...
#       [-DPKG_CONFIG=...] [-DULCSIM=...] -P PackageTest.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "${line}\nexit ${status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_file path)
  if(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
    message(FATAL_ERROR "missing: ${path}")
  endif()
endfunction()

# A vCalendar's text (file(READ) gives its lines without the CRs) with what
# differs between two exports of one item (the generated GUIDs of TZID and
# UID, the time stamp) replaced by placeholders.
function(stable_calendar path result)
  file(READ "${path}" text)
  string(REPEAT "[0-9A-Fa-f]" 4 hex4)
  string(REGEX REPLACE "${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}" "GUID"
         text "${text}")
  string(REGEX REPLACE "DTSTAMP:[0-9]+T[0-9]+Z" "DTSTAMP:TIME" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# A vCard's bytes in hex, its time stamp (REV:yyyymmddThhmmssZ CR LF)
# replaced by a placeholder: the rest, raw picture bytes and CR LFs included,
# is the same in two exports of one contact.
function(stable_vcard path result)
  file(READ "${path}" bytes HEX)
  string(REPEAT "[0-9a-f]" 32 stamp)
  string(REGEX REPLACE "5245563a${stamp}0d0a" "REV" bytes "${bytes}")
  set(${result} "${bytes}" PARENT_SCOPE)
endfunction()

# Runs the example on a new device that `sim` makes with its demo store, and
# checks its two files against the simulator's exports of the same items.
function(check_example program sim)
  set(device ${WORK}/device)
  file(REMOVE_RECURSE ${device})
  run(${sim} --device ${device} store list contacts)  # makes the device
  run(${program} ${device}/files)
  if(NOT out MATCHES "contact ([0-9]+): [^\n]*\nappointment ([0-9]+): ")
    message(FATAL_ERROR "the example said:\n${out}")
  endif()
  set(contact ${CMAKE_MATCH_1})
  set(appointment ${CMAKE_MATCH_2})
  set(files ${device}/files/Temp)
  run(${sim} --device ${device} contact export ${contact} --out "\\Temp\\expected.vcf")
  run(${sim} --device ${device} calendar export ${appointment} --out "\\Temp\\expected.vcs")
  stable_vcard(${files}/contact.vcf written)
  stable_vcard(${files}/expected.vcf expected)
  if(NOT written STREQUAL expected)
    message(FATAL_ERROR "the example's vCard differs from ulcsim's: ${files}/contact.vcf")
  endif()
  stable_calendar(${files}/appointment.vcs written)
  stable_calendar(${files}/expected.vcs expected)
  if(NOT written STREQUAL expected OR NOT written MATCHES "^BEGIN:VCALENDAR\n.*\nEND:VCALENDAR\n$")
    message(FATAL_ERROR "the example's vCalendar differs from ulcsim's: ${files}/appointment.vcs")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(lib ${PREFIX}/${LIBDIR})

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  foreach(path
      bin/ulcsim
      ${LIBDIR}/libulcpim.so ${LIBDIR}/libulcpim.so.1 ${LIBDIR}/libulcpim.so.1.0.0
      ${LIBDIR}/libceplatform.so ${LIBDIR}/libceplatform.so.1 ${LIBDIR}/libceplatform.so.1.0.0
      ${LIBDIR}/libulcstring.a
      ${LIBDIR}/ulcpim/modules/ulcpim.dll ${LIBDIR}/ulcpim/modules/Quorvex.dll
      ${LIBDIR}/ulcpim/modules/Nimbrel.dll ${LIBDIR}/ulcpim/modules/Wininet.Dll
      ${LIBDIR}/cmake/ulcpim/ulcpimConfig.cmake ${LIBDIR}/cmake/ulcpim/ulcpimConfigVersion.cmake
      ${LIBDIR}/pkgconfig/ulcpim.pc
      include/ulcpim/itemstore/ULC_Poom.h include/ulcpim/platform/ce/types.h
      share/ulcpim/Tavistra.dll.0409.mui)
    expect_file(${PREFIX}/${path})
  endforeach()
  if(EXISTS ${PREFIX}/include/ulcpim/platform/testing)
    message(FATAL_ERROR "the tests' fault points and logs were installed as public headers")
  endif()
  # The ROM folder's "ulcpim.dll" is the installed library itself.
  file(REAL_PATH ${lib}/ulcpim/modules/ulcpim.dll rom_library)
  file(REAL_PATH ${lib}/libulcpim.so.1 linked_library)
  if(NOT rom_library STREQUAL linked_library)
    message(FATAL_ERROR "ulcpim.dll is ${rom_library}, not ${linked_library}")
  endif()
  foreach(name ulcpim ceplatform)
    run(${READELF} -d ${lib}/lib${name}.so.1.0.0)
    if(NOT out MATCHES "\\(SONAME\\)[^\n]*\\[lib${name}\\.so\\.1\\]")
      message(FATAL_ERROR "lib${name}.so.1.0.0 has no SONAME lib${name}.so.1:\n${out}")
    endif()
  endforeach()
  # The installed ulcsim plays the Contacts application: it loads ulcpim.dll
  # by name from the installed ROM folder, and the engine module from there.
  set(sim ${PREFIX}/bin/ulcsim --device ${WORK}/device)
  file(REMOVE_RECURSE ${WORK}/device)
  run(${sim} contacts menu 1001)
  if(NOT out MATCHES "Send Contact as vCard")
    message(FATAL_ERROR "the installed ulcsim showed no contacts menu:\n${out}")
  endif()
  # (The host's loader names the files it opens.)
  run(${CMAKE_COMMAND} -E env LD_DEBUG=files ${sim} engine init audio uninit audio)
  if(NOT err MATCHES "file=${PREFIX}/[^ ]*ulcpim/modules/Quorvex.dll ")
    message(FATAL_ERROR "the installed ulcsim did not load the installed engine module:\n${err}")
  endif()

elseif(MODE STREQUAL "find_package")
  file(REMOVE_RECURSE ${WORK}/build)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK}/build -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX})
  run(${CMAKE_COMMAND} --build ${WORK}/build)
  check_example(${WORK}/build/export_items ${PREFIX}/bin/ulcsim)

elseif(MODE STREQUAL "pkgconfig")
  set(ENV{PKG_CONFIG_PATH} ${lib}/pkgconfig)
  run(${PKG_CONFIG} --modversion ulcpim)
  if(NOT out STREQUAL "1.0.0\n")
    message(FATAL_ERROR "ulcpim.pc gives version ${out}")
  endif()
  # The paths come from where the file lies, not from the configured prefix.
  run(${PKG_CONFIG} --variable=libdir ulcpim)
  string(STRIP "${out}" libdir)
  file(REAL_PATH ${libdir} libdir)
  file(REAL_PATH ${lib} expected)
  if(NOT libdir STREQUAL expected)
    message(FATAL_ERROR "ulcpim.pc gives libdir ${libdir}, not ${expected}")
  endif()
  run(${PKG_CONFIG} --cflags ulcpim)
  separate_arguments(cflags UNIX_COMMAND "${out}")
  run(${PKG_CONFIG} --libs ulcpim)
  separate_arguments(libs UNIX_COMMAND "${out}")
  # The installed headers compile from the installed folder alone: no public
  # header reaches one that was not installed.
  file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include/ulcpim ${PREFIX}/include/ulcpim/*.h)
  list(TRANSFORM headers REPLACE "(.+)" "#include \"\\1\"\n")
  file(WRITE ${WORK}/headers.cpp ${headers})
  run(${CXX} -fsyntax-only ${cflags} ${WORK}/headers.cpp)
  run(${CXX} -o ${WORK}/export_items ${SOURCE_DIR}/examples/ExportItems.cpp ${cflags} ${libs}
      -Wl,-rpath,${libdir})
  check_example(${WORK}/export_items ${PREFIX}/bin/ulcsim)

elseif(MODE STREQUAL "subdirectory")
  # Debug: the library is built again here, and -O0 builds it fastest.
  file(REMOVE_RECURSE ${WORK}/build)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/subdirectory -B ${WORK}/build
      -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_BUILD_TYPE=Debug -DULCPIM_CHECKOUT=${SOURCE_DIR})
  if(EXISTS ${WORK}/build/ulcpim/tests)
    message(FATAL_ERROR "the tests were configured in a project that adds the library")
  endif()
  run(${CMAKE_COMMAND} --build ${WORK}/build --target export_items --parallel 4)
  check_example(${WORK}/build/examples/export_items ${ULCSIM})

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
