# Install rules and packages: the library, the platform stand-in, their public
# headers, the string type each module links, the stand-in device modules,
# the language file and ulcsim; a CMake package (find_package(ulcpim), targets
# ulcpim::ulcpim, ulcpim::ceplatform, ulcpim::ulcstring and ulcpim::ulcsim)
# and ulcpim.pc for pkg-config. Every path is relative to the prefix, so an
# installed tree can be moved.
include(CMakePackageConfigHelpers)

set(ULC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ulcpim)
set(ULC_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/ulcpim/modules)
set(ULC_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/ulcpim)
set(ULC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ulcpim)

# Shared objects and the string type's archive in LIBDIR; in the Windows build
# the DLLs go to BINDIR beside the programs (RUNTIME) and their import
# libraries to LIBDIR (ARCHIVE).
install(TARGETS ceplatform ulcstring ulcpim ulcsim EXPORT ulcpimTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The stand-in device modules, under their device names, form the installed
# ROM folder (ce::BundledRomFolder finds it beside libceplatform). Module
# libraries are LIBRARY on every platform.
install(TARGETS module_Quorvex module_Nimbrel module_Wininet
  LIBRARY DESTINATION ${ULC_INSTALL_MODULEDIR}
  RUNTIME DESTINATION ${ULC_INSTALL_MODULEDIR})

if(NOT WIN32)
  # Installed programs and modules find the libraries in LIBDIR from where
  # they lie.
  file(RELATIVE_PATH ULC_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(ulcsim PROPERTIES INSTALL_RPATH "$ORIGIN/${ULC_BIN_TO_LIB}")
  set_target_properties(ulcpim ceplatform PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(module_Quorvex module_Nimbrel module_Wininet PROPERTIES
                        INSTALL_RPATH "$ORIGIN/../..")
  # In the ROM folder the library is "ulcpim.dll", a link to the very file
  # that programs link, as in the build's folder.
  set(ULC_ROM_LINK ${PROJECT_BINARY_DIR}/package/ulcpim.dll)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
  file(CREATE_LINK ../../libulcpim.so.${PROJECT_VERSION_MAJOR} ${ULC_ROM_LINK} SYMBOLIC)
  install(FILES ${ULC_ROM_LINK} DESTINATION ${ULC_INSTALL_MODULEDIR})
endif()

# The public headers: the platform's (platform/testing, the fault points and
# observation logs of the tests, stays out) and the library's exported
# interface. Their paths stay as in the tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ce DESTINATION ${ULC_INSTALL_INCLUDEDIR}/platform
        FILES_MATCHING PATTERN "*.h")
foreach(header
    comserver/ClassIds.h
    global/DeviceState.h
    global/ULC_BlackList.h
    global/ULC_Export.h
    global/ULC_Global.h
    itemstore/ULC_Poom.h
    strings/CString.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${ULC_INSTALL_INCLUDEDIR}/${folder})
endforeach()

# The English language file, for a program to put in its device's \Windows
# (ulcsim carries its own copy for the devices it makes).
install(FILES ${PROJECT_SOURCE_DIR}/global/Tavistra.dll.0409.mui DESTINATION ${ULC_INSTALL_DATADIR})

# The CMake package.
install(EXPORT ulcpimTargets NAMESPACE ulcpim:: DESTINATION ${ULC_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ulcpimConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/ulcpimConfig.cmake
  INSTALL_DESTINATION ${ULC_INSTALL_CMAKEDIR}
  PATH_VARS ULC_INSTALL_MODULEDIR ULC_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/ulcpimConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/ulcpimConfig.cmake
              ${PROJECT_BINARY_DIR}/package/ulcpimConfigVersion.cmake
        DESTINATION ${ULC_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from where ulcpim.pc lies.
file(RELATIVE_PATH ULC_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ULC_PC_TO_PREFIX "${ULC_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ULC_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ULC_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/ulcpim.pc.in ${PROJECT_BINARY_DIR}/package/ulcpim.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/ulcpim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
