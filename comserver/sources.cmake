# The library's sources in comserver/, by the part each goes into (see
# cmake/LibrarySources.cmake).
# The rest of the library.
list(APPEND ULC_LIBRARY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ClsInsertFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimMenuExtensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkMnuInsert.cpp
)
