// Calendar arithmetic, the device's zone and clock, and OLE automation dates.
// Everything but the OLE fraction is exact integer arithmetic on 100-ns ticks
// or on day numbers counted from 1 January 1970 (proleptic Gregorian).
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/ce/time.h"
#include "platform/src/internal.h"

namespace {

constexpr int64_t kTicksPerMs = 10'000;
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kLastTick = INT64_MAX; // the platform refuses file times with the top bit set

constexpr int kFirstFileYear = 1601;
constexpr int kLastFileYear = 30827;
constexpr int kFirstOleYear = 100;
constexpr int kLastOleYear = 9999;

// Day number (days since 1970-01-01) of a proleptic Gregorian date; the era
// arithmetic keeps it exact for any year.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

constexpr WORD DayOfWeek(int64_t dayNumber) {
    // 1 January 1970 was a Thursday.
    return static_cast<WORD>(((dayNumber % 7) + 7 + 4) % 7);
}

constexpr int64_t kFileEpochDay = DaysFromCivil(1601, 1, 1);
constexpr int64_t kOleEpochDay = DaysFromCivil(1899, 12, 30);
constexpr int64_t kFirstOleDay = DaysFromCivil(kFirstOleYear, 1, 1) - kOleEpochDay;
constexpr int64_t kLastOleDay = DaysFromCivil(kLastOleYear, 12, 31) - kOleEpochDay;
constexpr int64_t kUnixEpochTicks = (DaysFromCivil(1970, 1, 1) - kFileEpochDay) * kTicksPerDay;
static_assert(kUnixEpochTicks == 116444736000000000);
static_assert(kOleEpochDay == -25569);

constexpr bool IsLeapYear(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr unsigned DaysInMonth(unsigned y, unsigned m) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool ValidTimeOfDay(const SYSTEMTIME& t) {
    return t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 && t.wMilliseconds <= 999;
}

bool ValidCalendarTime(const SYSTEMTIME& t, int firstYear, int lastYear) {
    return t.wYear >= firstYear && t.wYear <= lastYear && t.wMonth >= 1 && t.wMonth <= 12 &&
           t.wDay >= 1 && t.wDay <= DaysInMonth(t.wYear, t.wMonth) && ValidTimeOfDay(t);
}

int64_t TicksOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * int64_t{60} + t.wMinute) * 60 + t.wSecond) * kTicksPerSecond +
           t.wMilliseconds * kTicksPerMs;
}

// A validated calendar time as ticks since 1601.
int64_t TicksOf(const SYSTEMTIME& t) {
    return (DaysFromCivil(t.wYear, t.wMonth, t.wDay) - kFileEpochDay) * kTicksPerDay +
           TicksOfDay(t);
}

// Ticks in 0..kLastTick as a calendar time; the year can reach 30828.
void FromTicks(int64_t ticks, SYSTEMTIME* t) {
    const int64_t day = kFileEpochDay + ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    const CivilDate date = CivilFromDays(day);
    t->wYear = static_cast<WORD>(date.year);
    t->wMonth = static_cast<WORD>(date.month);
    t->wDay = static_cast<WORD>(date.day);
    t->wDayOfWeek = DayOfWeek(day);
    t->wHour = static_cast<WORD>(rest / (60 * kTicksPerMinute));
    rest %= 60 * kTicksPerMinute;
    t->wMinute = static_cast<WORD>(rest / kTicksPerMinute);
    rest %= kTicksPerMinute;
    t->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    rest %= kTicksPerSecond;
    t->wMilliseconds = static_cast<WORD>(rest / kTicksPerMs);
}

uint64_t Unpack(const FILETIME& f) {
    return (uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime;
}

FILETIME Pack(uint64_t v) {
    return {static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// ticks + delta when the sum is a file time the platform accepts.
bool Shift(int64_t ticks, int64_t delta, int64_t* out) {
    int64_t sum;
    if (__builtin_add_overflow(ticks, delta, &sum) || sum < 0)
        return false;
    *out = sum;
    return true;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

int64_t ShiftClamped(int64_t ticks, int64_t delta) {
    int64_t sum;
    if (Shift(ticks, delta, &sum))
        return sum;
    return delta < 0 ? 0 : kLastTick;
}

// The host clock past 2038 needs a 64-bit time_t in 32-bit builds too
// (CMakeLists.txt sets _TIME_BITS=64).
static_assert(sizeof(time_t) == 8, "build with _TIME_BITS=64");

int64_t HostUtcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t sinceUnix =
        static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
    return ShiftClamped(kUnixEpochTicks, sinceUnix);
}

// The instant of a transition record in `year`, without touching the last
// error, so that reading the clock never changes it.
bool TransitionTicks(const SYSTEMTIME& rule, int year, int64_t* ticks) {
    if (rule.wYear != 0) {
        if (!ValidCalendarTime(rule, kFirstFileYear, kLastFileYear))
            return false;
        *ticks = TicksOf(rule);
        return true;
    }
    if (year < kFirstFileYear || year > kLastFileYear || rule.wMonth < 1 || rule.wMonth > 12 ||
        rule.wDay < 1 || rule.wDay > 5 || rule.wDayOfWeek > 6 || !ValidTimeOfDay(rule))
        return false;
    const int64_t first = DaysFromCivil(year, rule.wMonth, 1);
    unsigned day = 1 + (rule.wDayOfWeek + 7u - DayOfWeek(first)) % 7 + 7u * (rule.wDay - 1u);
    // Only the fifth can overshoot: it then means the last.
    if (day > DaysInMonth(year, rule.wMonth))
        day -= 7;
    *ticks = (first + (day - 1) - kFileEpochDay) * kTicksPerDay + TicksOfDay(rule);
    return true;
}

TIME_ZONE_INFORMATION DefaultZone() {
    TIME_ZONE_INFORMATION zone;
    std::memset(&zone, 0, sizeof zone);
    constexpr char16_t kName[] = u"Coordinated Universal Time";
    static_assert(sizeof kName / sizeof kName[0] <= sizeof zone.StandardName / sizeof(WCHAR));
    std::memcpy(zone.StandardName, kName, sizeof kName);
    std::memcpy(zone.DaylightName, kName, sizeof kName);
    return zone;
}

struct DeviceClock {
    TIME_ZONE_INFORMATION zone = DefaultZone();
    DWORD queryResult = TIME_ZONE_ID_UNKNOWN;
    bool frozen = false;
    int64_t frozenLocal = 0; // ticks of the local wall-clock time
};

std::mutex g_clockLock;
DeviceClock g_clock;

DeviceClock Snapshot() {
    std::lock_guard<std::mutex> hold(g_clockLock);
    return g_clock;
}

// Offsets to add to local time to get UTC, in ticks; LONG minutes times the
// tick rate stay far inside 64 bits.
int64_t StandardOffset(const TIME_ZONE_INFORMATION& z) {
    return (int64_t{z.Bias} + z.StandardBias) * kTicksPerMinute;
}

int64_t DaylightOffset(const TIME_ZONE_INFORMATION& z) {
    return (int64_t{z.Bias} + z.DaylightBias) * kTicksPerMinute;
}

// Whether daylight saving is in effect at `moment`, a UTC or a local tick
// count. Daylight begins at DaylightDate in standard time and ends at
// StandardDate in daylight time; a zone whose records do not resolve has none.
// For a local moment the hour skipped in spring counts as daylight, and the
// hour repeated in autumn as daylight too (its first pass).
bool InDaylight(const TIME_ZONE_INFORMATION& z, int64_t moment, bool isUtc) {
    if (z.DaylightDate.wMonth == 0 || z.StandardDate.wMonth == 0)
        return false;
    const int64_t toStandard = isUtc ? StandardOffset(z) : 0;
    const int64_t toDaylight = isUtc ? DaylightOffset(z) : 0;
    int64_t localStandard;
    if (!Shift(moment, -toStandard, &localStandard))
        return false;
    SYSTEMTIME when;
    FromTicks(localStandard, &when);
    int64_t begins, ends;
    if (!TransitionTicks(z.DaylightDate, when.wYear, &begins) ||
        !TransitionTicks(z.StandardDate, when.wYear, &ends))
        return false;
    const int64_t start = SaturatingAdd(begins, toStandard);
    const int64_t end = SaturatingAdd(ends, toDaylight);
    if (start <= end)
        return moment >= start && moment < end;
    return moment >= start || moment < end; // southern hemisphere: daylight spans the new year
}

// UTC = local + this, for the device clock's current moment.
int64_t OffsetNow(const DeviceClock& c) {
    const bool daylight = c.frozen ? InDaylight(c.zone, c.frozenLocal, false)
                                   : InDaylight(c.zone, HostUtcNow(), true);
    return daylight ? DaylightOffset(c.zone) : StandardOffset(c.zone);
}

BOOL InvalidParameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

extern "C" {

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone) {
    if (!zone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    if (ce::detail::ShouldFail(ce::detail::Fault::TimeZoneQuery)) {
        SetLastError(ERROR_GEN_FAILURE);
        return TIME_ZONE_ID_INVALID;
    }
    const DeviceClock c = Snapshot();
    *zone = c.zone;
    return c.queryResult;
}

void GetLocalTime(SYSTEMTIME* time) {
    if (!time)
        return;
    const DeviceClock c = Snapshot();
    if (c.frozen) {
        FromTicks(c.frozenLocal, time);
        return;
    }
    const int64_t utc = HostUtcNow();
    const int64_t offset =
        InDaylight(c.zone, utc, true) ? DaylightOffset(c.zone) : StandardOffset(c.zone);
    FromTicks(ShiftClamped(utc, -offset), time);
}

void GetSystemTime(SYSTEMTIME* time) {
    if (!time)
        return;
    const DeviceClock c = Snapshot();
    if (!c.frozen) {
        FromTicks(HostUtcNow(), time);
        return;
    }
    FromTicks(ShiftClamped(c.frozenLocal, OffsetNow(c)), time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime) {
    if (!time || !fileTime || !ValidCalendarTime(*time, kFirstFileYear, kLastFileYear))
        return InvalidParameter();
    *fileTime = Pack(static_cast<uint64_t>(TicksOf(*time)));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time) {
    if (!fileTime || !time)
        return InvalidParameter();
    const uint64_t ticks = Unpack(*fileTime);
    if (ticks > static_cast<uint64_t>(kLastTick))
        return InvalidParameter();
    FromTicks(static_cast<int64_t>(ticks), time);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localTime, FILETIME* utcTime) {
    if (!localTime || !utcTime)
        return InvalidParameter();
    const uint64_t local = Unpack(*localTime);
    int64_t utc;
    if (local > static_cast<uint64_t>(kLastTick) ||
        !Shift(static_cast<int64_t>(local), OffsetNow(Snapshot()), &utc))
        return InvalidParameter();
    *utcTime = Pack(static_cast<uint64_t>(utc));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utcTime, FILETIME* localTime) {
    if (!utcTime || !localTime)
        return InvalidParameter();
    const uint64_t utc = Unpack(*utcTime);
    int64_t local;
    if (utc > static_cast<uint64_t>(kLastTick) ||
        !Shift(static_cast<int64_t>(utc), -OffsetNow(Snapshot()), &local))
        return InvalidParameter();
    *localTime = Pack(static_cast<uint64_t>(local));
    return TRUE;
}

BOOL CeTransitionInstant(const SYSTEMTIME& rule, WORD year, FILETIME* instant) {
    int64_t ticks;
    if (!instant || !TransitionTicks(rule, year, &ticks))
        return InvalidParameter();
    *instant = Pack(static_cast<uint64_t>(ticks));
    return TRUE;
}

INT VariantTimeToSystemTime(double variantTime, SYSTEMTIME* time) {
    // The comparison also turns away NaN.
    if (!time || !(variantTime > kFirstOleDay - 1.0 && variantTime < kLastOleDay + 1.0))
        return FALSE;
    const double whole = std::trunc(variantTime);
    // Exact: the whole part and the value are within a factor of two.
    const double fraction = std::fabs(variantTime - whole);
    int64_t day = static_cast<int64_t>(whole);
    int64_t seconds = static_cast<int64_t>(std::floor(fraction * kSecondsPerDay + 0.5));
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day; // the next calendar day, whichever the sign of the date
    }
    if (day < kFirstOleDay || day > kLastOleDay)
        return FALSE;
    const CivilDate date = CivilFromDays(day + kOleEpochDay);
    time->wYear = static_cast<WORD>(date.year);
    time->wMonth = static_cast<WORD>(date.month);
    time->wDay = static_cast<WORD>(date.day);
    time->wDayOfWeek = DayOfWeek(day + kOleEpochDay);
    time->wHour = static_cast<WORD>(seconds / 3600);
    time->wMinute = static_cast<WORD>(seconds / 60 % 60);
    time->wSecond = static_cast<WORD>(seconds % 60);
    time->wMilliseconds = 0;
    return TRUE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* time, double* variantTime) {
    if (!time || !variantTime || !ValidCalendarTime(*time, kFirstOleYear, kLastOleYear))
        return FALSE;
    const int64_t day = DaysFromCivil(time->wYear, time->wMonth, time->wDay) - kOleEpochDay;
    const int64_t seconds = (time->wHour * int64_t{60} + time->wMinute) * 60 + time->wSecond;
    const double fraction = static_cast<double>(seconds) / kSecondsPerDay;
    const double whole = static_cast<double>(day);
    *variantTime = day >= 0 ? whole + fraction : whole - fraction;
    return TRUE;
}

} // extern "C"

namespace ce {

void SetTimeZone(const TIME_ZONE_INFORMATION& zone, DWORD queryResult) {
    std::lock_guard<std::mutex> hold(g_clockLock);
    g_clock.zone = zone;
    g_clock.queryResult = queryResult;
}

void SetLocalClock(const SYSTEMTIME* localTime) {
    if (localTime && !ValidCalendarTime(*localTime, kFirstFileYear, kLastFileYear))
        return;
    std::lock_guard<std::mutex> hold(g_clockLock);
    g_clock.frozen = localTime != nullptr;
    g_clock.frozenLocal = localTime ? TicksOf(*localTime) : 0;
}

} // namespace ce

namespace ce::detail {

void ResetTime() {
    std::lock_guard<std::mutex> hold(g_clockLock);
    g_clock = DeviceClock{};
}

} // namespace ce::detail
