# The library's sources, one list for every build: the Linux build makes the
# string type's own library, the services part and the rest apart (see
# CMakeLists.txt); the Windows build compiles them all into its objects.
# Each folder lists its own files in its sources.cmake, into these three
# lists; the folders are taken in this order, which keeps each list's order
# (and so the order of the objects' static start-up) as it was.
set(ULC_STRING_SOURCES)
set(ULC_SERVICES_SOURCES)
set(ULC_LIBRARY_SOURCES)
foreach(folder calendar comserver global itemstore strings uicomponents)
  include(${PROJECT_SOURCE_DIR}/${folder}/sources.cmake)
endforeach()
