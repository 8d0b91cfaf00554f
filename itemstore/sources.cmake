# The library's sources in itemstore/, by the part each goes into (see
# cmake/LibrarySources.cmake).
# The services part: settings, text utilities, date texts.
list(APPEND ULC_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FileUtil.cpp
)
# The rest of the library.
list(APPEND ULC_LIBRARY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ContactMedia.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContactRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContactStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContactVcard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PropertyLineWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimpleVcard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ULC_Poom.cpp
)
