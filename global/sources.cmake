# The library's sources in global/, by the part each goes into (see
# cmake/LibrarySources.cmake).
# The services part: settings, text utilities, date texts.
list(APPEND ULC_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ResourceModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsTables.cpp
)
# The rest of the library.
list(APPEND ULC_LIBRARY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DeviceState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineCallbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineModules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryResources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ULC_BlackList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ULC_Global.cpp
  ${CMAKE_CURRENT_LIST_DIR}/YuvToBgr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/YuvToBgrAvx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/YuvToBgrAvx512.cpp
  ${CMAKE_CURRENT_LIST_DIR}/YuvToBgrSsse3.cpp
)
