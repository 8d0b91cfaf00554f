// The calendar arithmetic of the platform's time calls: exact integer
// arithmetic on 100-ns ticks since 1601 or on day numbers counted from
// 1 January 1970 (proleptic Gregorian). Shared by the stand-in's clock
// (time.cpp) and the transition rule that every build has (transition.cpp).
#pragma once

#include <cstdint>

#include "platform/ce/time.h"

namespace ce::detail::calendar {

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

inline bool ValidTimeOfDay(const SYSTEMTIME& t) {
    return t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 && t.wMilliseconds <= 999;
}

inline bool ValidCalendarTime(const SYSTEMTIME& t, int firstYear, int lastYear) {
    return t.wYear >= firstYear && t.wYear <= lastYear && t.wMonth >= 1 && t.wMonth <= 12 &&
           t.wDay >= 1 && t.wDay <= DaysInMonth(t.wYear, t.wMonth) && ValidTimeOfDay(t);
}

inline int64_t TicksOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * int64_t{60} + t.wMinute) * 60 + t.wSecond) * kTicksPerSecond +
           t.wMilliseconds * kTicksPerMs;
}

// A validated calendar time as ticks since 1601.
inline int64_t TicksOf(const SYSTEMTIME& t) {
    return (DaysFromCivil(t.wYear, t.wMonth, t.wDay) - kFileEpochDay) * kTicksPerDay +
           TicksOfDay(t);
}

// Ticks in 0..kLastTick as a calendar time; the year can reach 30828.
inline void FromTicks(int64_t ticks, SYSTEMTIME* t) {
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

inline uint64_t Unpack(const FILETIME& f) {
    return (uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime;
}

inline FILETIME Pack(uint64_t v) {
    return {static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// The instant of a transition record in `year`, without touching the last
// error, so that reading the clock never changes it.
inline bool TransitionTicks(const SYSTEMTIME& rule, int year, int64_t* ticks) {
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

} // namespace ce::detail::calendar
