# The simulator's sources (its target is made in CMakeLists.txt, with the
# language file and the library's services part).
target_sources(ulcsim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalendarCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContactCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlobalCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StoreAdd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StoreCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StoreGenerate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StoreList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TimeCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VcardCommands.cpp
)
