// The device's zone and clock, time conversions and OLE automation dates,
// over the calendar arithmetic of calendar.h.
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/ce/time.h"
#include "platform/src/internal.h"
#include "platform/src/kernel/calendar.h"

using namespace ce::detail::calendar;

namespace {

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
