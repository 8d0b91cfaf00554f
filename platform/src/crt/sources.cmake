# The device's C library: wide strings, the printf family, file streams.
# The platform stand-in's sources of this folder (see CMakeLists.txt).
target_sources(ceplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cp1252.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wstring.cpp
)
