# The library's sources in strings/, by the part each goes into (see
# cmake/LibrarySources.cmake).
# The string type's own operations, a copy in every module.
list(APPEND ULC_STRING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CStringFormat.cpp
)
# The services part: settings, text utilities, date texts.
list(APPEND ULC_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TextUtil.cpp
)
# The rest of the library.
list(APPEND ULC_LIBRARY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CStringEmpty.cpp
)
