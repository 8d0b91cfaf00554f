# The messaging API and the compose call.
# The platform stand-in's sources of this folder (see CMakeLists.txt).
target_sources(ceplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/messaging.cpp
)
