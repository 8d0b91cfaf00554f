# The library's sources in uicomponents/, by the part each goes into (see
# cmake/LibrarySources.cmake).
# The rest of the library.
list(APPEND ULC_LIBRARY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/UiStatics.cpp
)
