# The one fault model behind platform/testing, and the reset of every
# service. (faultcalls.cpp is the Windows build's, in its coredll.)
# The platform stand-in's sources of this folder (see CMakeLists.txt).
target_sources(ceplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/threadcounts.cpp
)
