// Calendar time, file time, time zones and OLE automation dates.
#pragma once

#include "platform/ce/types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;     // 1..12
    WORD wDayOfWeek; // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// 100-nanosecond units since 1 January 1601.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct TIME_ZONE_INFORMATION {
    LONG Bias; // minutes; UTC = local time + Bias
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate; // wMonth 0: no daylight saving
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

extern "C" {
// The device's zone; the result is what the device set for it (see
// ce::SetTimeZone): TIME_ZONE_ID_UNKNOWN for a zone without daylight saving.
CE_PLATFORM_API DWORD CE_WINAPI GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone);
// The device clock, as local wall-clock time and as UTC.
CE_PLATFORM_API void CE_WINAPI GetLocalTime(SYSTEMTIME* time);
CE_PLATFORM_API void CE_WINAPI GetSystemTime(SYSTEMTIME* time);
// False (and the output untouched) for a time that is not a valid calendar
// time: month outside 1..12, day outside the month, hour > 23, minute or
// second > 59, milliseconds > 999, year outside 1601..30827. The day of week
// is ignored on input and computed on output. FileTimeToSystemTime refuses
// values above 0x7FFFFFFFFFFFFFFF. Failures set ERROR_INVALID_PARAMETER.
CE_PLATFORM_API BOOL CE_WINAPI SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);
CE_PLATFORM_API BOOL CE_WINAPI FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time);
// Local <-> UTC with the zone's bias in effect now (the device clock's
// daylight state), as the platform does, whatever the time converted. FALSE
// (ERROR_INVALID_PARAMETER, output untouched) when either side would fall
// outside 0..0x7FFFFFFFFFFFFFFF.
CE_PLATFORM_API BOOL CE_WINAPI LocalFileTimeToFileTime(const FILETIME* localTime,
                                                       FILETIME* utcTime);
CE_PLATFORM_API BOOL CE_WINAPI FileTimeToLocalFileTime(const FILETIME* utcTime,
                                                       FILETIME* localTime);
// The local wall-clock instant of a zone's transition record in `year`. A
// record with wYear 0 is a yearly rule: the wDay-th (1..5, 5 = the last)
// weekday wDayOfWeek of wMonth, at the record's wHour:wMinute:wSecond.ms
// (zero the minutes and seconds first to get hour-only behaviour). A record
// with a year is an absolute date, whatever `year`. FALSE
// (ERROR_INVALID_PARAMETER, output untouched) for a field out of range.
CE_API BOOL CeTransitionInstant(const SYSTEMTIME& rule, WORD year, FILETIME* instant);
// OLE automation dates: days since 30 December 1899, the fraction the time of
// day (negative dates count the fraction forwards from the day, as OLE
// does). Valid for 1 January 100 to 31 December 9999; FALSE outside, the
// output untouched. VariantTimeToSystemTime rounds the time to the nearest
// second (milliseconds 0); SystemTimeToVariantTime validates as
// SystemTimeToFileTime, with years 100..9999, and ignores the milliseconds.
CE_PLATFORM_API INT CE_WINAPI VariantTimeToSystemTime(double variantTime, SYSTEMTIME* time);
CE_PLATFORM_API INT CE_WINAPI SystemTimeToVariantTime(const SYSTEMTIME* time, double* variantTime);
}

namespace ce {
// Sets the device's zone and the result its query answers.
CE_API void SetTimeZone(const TIME_ZONE_INFORMATION& zone, DWORD queryResult);
// Freezes the device clock at a local wall-clock time; a null time lets the
// clock follow the host's clock again (in the device's zone). A time that
// SystemTimeToFileTime would refuse leaves the clock as it was.
CE_API void SetLocalClock(const SYSTEMTIME* localTime);
} // namespace ce
