# The shell host's pieces: the selection site, its data object and memory
# stream, and a device folder's set-up.
# The platform stand-in's sources of this folder (see CMakeLists.txt).
target_sources(ceplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/comhost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
)
