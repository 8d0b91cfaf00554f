# The library's sources in calendar/, by the part each goes into (see
# cmake/LibrarySources.cmake).
# The services part: settings, text utilities, date texts.
list(APPEND ULC_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DateTime.cpp
)
# The rest of the library.
list(APPEND ULC_LIBRARY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AppointmentExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalendarRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalendarStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PoomDates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Recurrence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TimeZone.cpp
)
