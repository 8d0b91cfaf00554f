# The PIM object model over SQLite.
# The platform stand-in's sources of this folder (see CMakeLists.txt).
target_sources(ceplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pimdb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pimstore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pimtesting.cpp
)
