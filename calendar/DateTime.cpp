// Date and time texts of the exports, and the conversion to UTC.
#include "calendar/DateTime.h"

#include "strings/CString.h"

namespace {

constexpr int64_t kUnitsPerMinute = 600000000;

uint64_t ToUnits(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME FromUnits(uint64_t units) {
    return {static_cast<DWORD>(units & 0xFFFFFFFFu), static_cast<DWORD>(units >> 32)};
}

bool ToFileUnits(const SYSTEMTIME& time, uint64_t* units) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&time, &ft))
        return false;
    *units = ToUnits(ft);
    return true;
}

// The instant of a transition record as local wall-clock time: a record
// with a year as stored; a yearly rule in `year`, at its hour on the hour.
bool TransitionUnits(const SYSTEMTIME& record, WORD year, uint64_t* units) {
    if (record.wYear != 0)
        return ToFileUnits(record, units);
    SYSTEMTIME onTheHour = record;
    onTheHour.wMinute = 0;
    onTheHour.wSecond = 0;
    onTheHour.wMilliseconds = 0;
    FILETIME ft;
    if (!CeTransitionInstant(onTheHour, year, &ft))
        return false;
    *units = ToUnits(ft);
    return true;
}

} // namespace

bool ConvertStoreDate(bool readSucceeded, double storeDate, SYSTEMTIME* target) {
    if (!readSucceeded || storeDate == kNoStoreDate || !target)
        return false;
    SYSTEMTIME converted;
    if (!VariantTimeToSystemTime(storeDate, &converted))
        return false;
    *target = converted;
    return true;
}

void ConvertLocalTimeToUtc(const SYSTEMTIME& localTime, SYSTEMTIME& result) {
    TIME_ZONE_INFORMATION zone = {};
    DWORD query = GetTimeZoneInformation(&zone);

    uint64_t local;
    if (!ToFileUnits(localTime, &local)) {
        result = localTime;
        return;
    }
    SYSTEMTIME converted;
    // A failed query fills nothing in: its zeros would make every local
    // time UTC. Like no zone information, it leaves the conversion to the
    // platform.
    if (query == 0 || query == TIME_ZONE_ID_INVALID) {
        // No zone information: the platform's own conversion.
        FILETIME localFt = FromUnits(local), utcFt;
        if (LocalFileTimeToFileTime(&localFt, &utcFt) && FileTimeToSystemTime(&utcFt, &converted))
            result = converted;
        else
            result = localTime;
        return;
    }

    int64_t utc = static_cast<int64_t>(local) + static_cast<int64_t>(zone.Bias) * kUnitsPerMinute;
    if (zone.DaylightDate.wMonth != 0) {
        uint64_t standard = 0, daylight = 0;
        bool daylightTime = false;
        if (TransitionUnits(zone.StandardDate, localTime.wYear, &standard) &&
            TransitionUnits(zone.DaylightDate, localTime.wYear, &daylight)) {
            // Strict comparisons: the transition instants themselves are
            // standard time.
            if (zone.StandardDate.wMonth > zone.DaylightDate.wMonth)
                daylightTime = local < standard && local > daylight;
            else
                daylightTime = local < standard || local > daylight;
        }
        utc += static_cast<int64_t>(daylightTime ? zone.DaylightBias : zone.StandardBias) *
               kUnitsPerMinute;
    }
    FILETIME utcFt = FromUnits(static_cast<uint64_t>(utc));
    if (utc >= 0 && FileTimeToSystemTime(&utcFt, &converted))
        result = converted;
    else
        result = localTime;
}

CString& FormatDateTimeText(SYSTEMTIME time, CString& out, int includeTime, int utc) {
    out.Clear();
    SYSTEMTIME t = time;
    if (utc)
        ConvertLocalTimeToUtc(time, t);
    if (includeTime && utc)
        out.Format(u"%4d%02d%02dT%02d%02d%02dZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                   t.wSecond);
    else if (includeTime)
        out.Format(u"%4d%02d%02dT%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                   t.wSecond);
    else
        out.Format(u"%4d%02d%02d", t.wYear, t.wMonth, t.wDay);
    return out;
}

CString& FormatTriggerText(long minutes, CString& out) {
    out.Format(u"-PT%dM", static_cast<int32_t>(minutes));
    return out;
}
