// Calendar and file times, transition rules, the device's zone and clock, and
// OLE automation dates.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/ce/time.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

// Checks the calendar, file time, zone, clock and OLE date calls row by row against expected
// values written in tables or counted out independently. Small builders make the calendar, rule
// and zone records; two converters move between the two-word FILETIME and a plain 64-bit count of
// 100-ns units, in which the sums are done. Outputs are often filled with a marker first, so a
// refused call can be shown to have written nothing. Zone and clock are shared device state, so a
// test sets them before it reads or converts anything that depends on them. Readings of the
// running clock can't be predicted, so they are bracketed between two readings of the host's
// clock.
constexpr uint64_t kSecond = 10'000'000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kDay = 86'400 * kSecond;
constexpr uint64_t kUnixEpoch = 116444736000000000; // 1970-01-01 in 100-ns units since 1601
constexpr WORD kJunkWeekday = 0xBEEF;               // ignored on input
constexpr DWORD kUntouched = 0xDEADBEEF;
constexpr WORD kNoWeekday = 0xFFFF; // a row that does not check the day of week

// The weekday comes last so that most callers can leave it out; the junk default shows that
// conversions from a calendar time don't read it. Pass a real weekday when the record is an
// expected result.
SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0,
              WORD dow = kJunkWeekday) {
    // The record keeps the day of week between month and day, so this order differs from the
    // parameters'.
    return {y, mo, dow, d, h, mi, s, ms};
}

// The high word is widened before the shift; shifting a 32-bit value by 32 would be undefined.
uint64_t Ticks(const FILETIME& f) {
    return (uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime;
}

// The inverse of Ticks. The Unix epoch, 0x019DB1DED53E8000, splits into high word 0x019DB1DE and
// low word 0xD53E8000.
FILETIME File(uint64_t ticks) {
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Eight fields of at most five digits and their separators need 52 bytes with the terminator, so
// even a record full of marker bytes fits the buffer.
std::string Show(const SYSTEMTIME& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return text;
}

// Every field, the day of week too unless the expectation says kNoWeekday.
bool Same(const SYSTEMTIME& got, const SYSTEMTIME& want) {
    // Only the expectation may switch off the weekday check, so the argument order matters: a
    // result that really held 0xFFFF would still be compared.
    return got.wYear == want.wYear && got.wMonth == want.wMonth && got.wDay == want.wDay &&
           got.wHour == want.wHour && got.wMinute == want.wMinute && got.wSecond == want.wSecond &&
           got.wMilliseconds == want.wMilliseconds &&
           (want.wDayOfWeek == kNoWeekday || got.wDayOfWeek == want.wDayOfWeek);
}

// A failed check evaluates both arguments again for the message, so they must have no side
// effects. The check is non-fatal, and the remaining rows still run.
#define EXPECT_SAME_TIME(got, want)                                                                \
    EXPECT_TRUE(Same(got, want)) << Show(got) << " vs " << Show(want)

// Each field reads 0xABAB, or 43947, which is no valid month, day or hour, so a leftover field
// can't pass for a converted one.
SYSTEMTIME Sentinel() {
    SYSTEMTIME t;
    std::memset(&t, 0xAB, sizeof t);
    return t;
}

// A bytewise comparison works because the record is eight 16-bit words with no padding. It also
// catches a call that wrote some fields before failing.
bool IsSentinel(const SYSTEMTIME& t) {
    const SYSTEMTIME s = Sentinel();
    return std::memcmp(&t, &s, sizeof t) == 0;
}

// ASSERT can't be used in a function that returns a value, so a refused time is reported and the
// caller carries on. Starting from zero keeps the returned count defined in that case.
uint64_t FileTimeOf(const SYSTEMTIME& t) {
    FILETIME f{};
    EXPECT_TRUE(SystemTimeToFileTime(&t, &f)) << Show(t);
    return Ticks(f);
}

// A yearly rule record: the nth weekday of a month at a time of day.
SYSTEMTIME Rule(WORD month, WORD nth, WORD weekday, WORD hour, WORD minute = 0, WORD second = 0) {
    // Year 0 marks a yearly rule, as opposed to an absolute date; the day field then holds the
    // occurrence, where 5 means the last one. Rule(3, 5, 0, 2) is the last Sunday of March at
    // 02:00.
    return {0, month, weekday, nth, hour, minute, second, 0};
}

// Biases are in minutes and are added to local time to get UTC, so Zone(-60) lies an hour east.
// Mind the order: the standard date comes before the daylight date, but the daylight bias before
// the standard one.
TIME_ZONE_INFORMATION Zone(LONG bias, SYSTEMTIME standardDate = {}, SYSTEMTIME daylightDate = {},
                           LONG daylightBias = 0, LONG standardBias = 0) {
    TIME_ZONE_INFORMATION z;
    // Clears the two name arrays as well, so that whole records can be compared bytewise later.
    std::memset(&z, 0, sizeof z);
    z.Bias = bias;
    z.StandardDate = standardDate;
    z.StandardBias = standardBias;
    z.DaylightDate = daylightDate;
    z.DaylightBias = daylightBias;
    return z;
}

// Central Europe: daylight from the last Sunday of March 02:00 to the last
// Sunday of October 03:00.
const TIME_ZONE_INFORMATION kEurope = Zone(-60, Rule(10, 5, 0, 3), Rule(3, 5, 0, 2), -60);
// Eastern Australia: daylight spans the new year.
const TIME_ZONE_INFORMATION kSydney = Zone(-600, Rule(4, 1, 0, 3), Rule(10, 1, 0, 2), -60);
// Daylight saving for 2007 only, as absolute dates.
const TIME_ZONE_INFORMATION kOnly2007 =
    Zone(300, At(2007, 11, 4, 2, 0, 0, 0, 0), At(2007, 3, 11, 2, 0, 0, 0, 0), -60);

// Host UTC now in file time units, truncated to milliseconds as the device clock is.
uint64_t HostNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Dividing before multiplying drops the part below a millisecond: 123,456,789 ns becomes 123
    // ms, then 1,230,000 units. Without this, a device reading truncated to milliseconds could
    // fall below a host reading taken just before it.
    return kUnixEpoch + static_cast<uint64_t>(now.tv_sec) * kSecond +
           static_cast<uint64_t>(now.tv_nsec) / 1'000'000 * 10'000;
}

using TimeTest = ulctest::DeviceTest;

// Each row is converted in both directions, so two errors that cancel out in a round trip still
// show up against the written count.
TEST_F(TimeTest, FileTimeKnownValues) {
    const struct {
        const char* label;
        SYSTEMTIME time; // with the day of week expected back
        uint64_t ticks;
    } rows[] = {
        {"epoch", At(1601, 1, 1, 0, 0, 0, 0, 1), 0},
        {"last millisecond of the first day", At(1601, 1, 1, 23, 59, 59, 999, 1), kDay - 10'000},
        {"Unix epoch", At(1970, 1, 1, 0, 0, 0, 0, 4), kUnixEpoch},
        // 13577 days after 1970-01-01, plus half an hour.
        {"2007-03-05 00:30", At(2007, 3, 5, 0, 30, 0, 0, 1), kUnixEpoch + 1173054600 * kSecond},
        {"leap day 2000, with milliseconds", At(2000, 2, 29, 0, 0, 0, 7, 2),
         kUnixEpoch + 951782400 * kSecond + 70'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        SYSTEMTIME in = row.time;
        // The expected weekday is replaced by junk on the way in; the one that comes back must
        // therefore have been worked out from the date.
        in.wDayOfWeek = kJunkWeekday;
        FILETIME f{kUntouched, kUntouched};
        ASSERT_TRUE(SystemTimeToFileTime(&in, &f));
        EXPECT_EQ(Ticks(f), row.ticks);
        SYSTEMTIME back = Sentinel();
        const FILETIME known = File(row.ticks);
        ASSERT_TRUE(FileTimeToSystemTime(&known, &back));
        EXPECT_SAME_TIME(back, row.time);
    }

    // The largest file time the platform takes lies beyond the largest year it makes.
    const FILETIME top = File(0x7FFFFFFFFFFFFFFF);
    // Checked in this direction only: SystemTimeToFileTime refuses the year 30828, so the result
    // can't be converted back.
    SYSTEMTIME t = Sentinel();
    ASSERT_TRUE(FileTimeToSystemTime(&top, &t));
    EXPECT_SAME_TIME(t, At(30828, 9, 14, 2, 48, 5, 477, 4));
}

// Walks the calendar a day at a time with its own month lengths, so the
// conversions are checked against plain counting rather than a formula.
struct Walker {
    // Must start as a real date, since the month indexes the length table.
    WORD y, m, d;
    void Next() {
        static const WORD kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // A century year is a leap year only when divisible by 400: 28 February is followed by 1
        // March in 1900, but by the 29th in 2000.
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        const WORD length = m == 2 && leap ? 29 : kLength[m - 1];
        if (++d > length) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
};

// Runs through the end of 2401, which covers two full 400-year leap cycles and one year more.
TEST_F(TimeTest, FileTimesCountEveryDayFrom1601) {
    Walker w{1601, 1, 1};
    for (uint64_t n = 0; w.y <= 2401; ++n, w.Next()) {
        // The factors 7 and 13 share no divisor with 60, so minutes and seconds take all their
        // values as the days pass. Day 1 gets 01:07:13.001.
        const WORD h = static_cast<WORD>(n % 24), mi = static_cast<WORD>(n * 7 % 60);
        const WORD s = static_cast<WORD>(n * 13 % 60);
        const WORD ms = static_cast<WORD>(n % 1000);
        const SYSTEMTIME in = At(w.y, w.m, w.d, h, mi, s, ms);
        // For day 1 this is 86,400 + 4,033 seconds and one millisecond, or 904,330,010,000 units.
        const uint64_t want = n * kDay + ((h * 60u + mi) * 60u + s) * kSecond + ms * 10'000u;
        FILETIME f{};
        // Fatal checks stop at the first wrong day; one calendar error would otherwise be reported
        // for each of the days after it.
        ASSERT_TRUE(SystemTimeToFileTime(&in, &f)) << Show(in);
        ASSERT_EQ(Ticks(f), want) << Show(in);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
        // 1 January 1601 was a Monday, hence the 1 added to the day count.
        const SYSTEMTIME expect = At(w.y, w.m, w.d, h, mi, s, ms, static_cast<WORD>((1 + n) % 7));
        ASSERT_TRUE(Same(back, expect)) << Show(back) << " vs " << Show(expect);
    }
}

// One table serves two conversions with different year ranges: file times take 1601 to 30827, OLE
// dates 100 to 9999. The two flags differ just in the rows where a valid date lies inside one
// range and outside the other.
TEST_F(TimeTest, InvalidCalendarTimesAreRefused) {
    const struct {
        const char* label;
        SYSTEMTIME time;
        bool fileOk;
        bool oleOk;
    } rows[] = {
        {"month 0", At(2007, 0, 1), false, false},
        {"month 13", At(2007, 13, 1), false, false},
        {"day 0", At(2007, 3, 0), false, false},
        {"31 April", At(2007, 4, 31), false, false},
        {"29 February of a common year", At(2007, 2, 29), false, false},
        {"29 February of a century", At(1900, 2, 29), false, false},
        {"29 February of a leap year", At(2004, 2, 29), true, true},
        {"29 February of a fourth century", At(2000, 2, 29), true, true},
        {"30 February of a leap year", At(2000, 2, 30), false, false},
        {"hour 24", At(2007, 3, 5, 24), false, false},
        {"minute 60", At(2007, 3, 5, 0, 60), false, false},
        {"second 60", At(2007, 3, 5, 0, 0, 60), false, false},
        {"milliseconds 1000", At(2007, 3, 5, 0, 0, 0, 1000), false, false},
        {"year 99", At(99, 12, 31), false, false},
        {"year 100", At(100, 1, 1), false, true},
        {"29 February 1600", At(1600, 2, 29), false, true},
        {"year 1601", At(1601, 1, 1), true, true},
        {"31 December 9999", At(9999, 12, 31, 23, 59, 59, 999), true, true},
        {"year 10000", At(10000, 1, 1), true, false},
        {"31 December 30827", At(30827, 12, 31, 23, 59, 59, 999), true, false},
        {"year 30828", At(30828, 1, 1), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Cleared so that the error code found below must come from this row's call and not from
        // an earlier one.
        SetLastError(0);
        FILETIME f{kUntouched, kUntouched};
        EXPECT_EQ(SystemTimeToFileTime(&row.time, &f), row.fileOk ? TRUE : FALSE);
        if (row.fileOk) {
            SYSTEMTIME back{};
            ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
            EXPECT_SAME_TIME(back, At(row.time.wYear, row.time.wMonth, row.time.wDay,
                                      row.time.wHour, row.time.wMinute, row.time.wSecond,
                                      row.time.wMilliseconds, kNoWeekday));
        } else {
            EXPECT_EQ(f.dwLowDateTime, kUntouched);
            EXPECT_EQ(f.dwHighDateTime, kUntouched);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
        // Lies far below the first OLE day, -657434, so no successful conversion could produce it.
        double v = -1e9;
        EXPECT_EQ(SystemTimeToVariantTime(&row.time, &v), row.oleOk ? TRUE : FALSE);
        if (!row.oleOk) {
            EXPECT_EQ(v, -1e9);
        }
    }

    // The first value is one past the largest count accepted, the second has all bits set; in both
    // the top bit is what rules them out.
    for (uint64_t ticks : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
        SCOPED_TRACE(ticks);
        SetLastError(0);
        const FILETIME f = File(ticks);
        SYSTEMTIME t = Sentinel();
        EXPECT_FALSE(FileTimeToSystemTime(&f, &t));
        EXPECT_TRUE(IsSentinel(t));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// The whole part counts days from 30 December 1899, and the fraction runs forwards from midnight
// even when the date is negative. So -1.25 is 29 December at 06:00, not 28 December at 18:00.
TEST_F(TimeTest, OleDatesKnownValues) {
    const struct {
        const char* label;
        double date;
        SYSTEMTIME time;
        bool exactBack; // SystemTimeToVariantTime gives the same value back
    } rows[] = {
        {"day zero", 0.0, At(1899, 12, 30, 0, 0, 0, 0, 6), true},
        {"noon two days on", 2.5, At(1900, 1, 1, 12, 0, 0, 0, 1), true},
        {"negative date, fraction forwards", -1.25, At(1899, 12, 29, 6, 0, 0, 0, 5), true},
        {"negative zero day", -0.5, At(1899, 12, 30, 12, 0, 0, 0, 6), false},
        {"the item store's no-date value", 949998.0, At(4501, 1, 1, 0, 0, 0, 0, 6), true},
        {"2007-03-05 00:30", 39146.0 + 1.0 / 48, At(2007, 3, 5, 0, 30, 0, 0, 1), true},
        {"first day", -657434.0, At(100, 1, 1, 0, 0, 0, 0, 5), true},
        {"noon of the first day", -657434.5, At(100, 1, 1, 12, 0, 0, 0, 5), true},
        {"last second", 2958465.0 + 86399.0 / 86400, At(9999, 12, 31, 23, 59, 59, 0, 5), true},
        {"rounds down to the second", 0.5 + 0.4 / 86400, At(1899, 12, 30, 12, 0, 0, 0, 6), false},
        {"rounds up to the second", 0.5 + 0.6 / 86400, At(1899, 12, 30, 12, 0, 1, 0, 6), false},
        {"rounds up into the next day", 1.0 - 0.4 / 86400, At(1899, 12, 31, 0, 0, 0, 0, 0), false},
        {"negative date rounds into the next day", -(2.0 - 0.4 / 86400),
         At(1899, 12, 30, 0, 0, 0, 0, 6), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        SYSTEMTIME t = Sentinel();
        ASSERT_TRUE(VariantTimeToSystemTime(row.date, &t));
        EXPECT_SAME_TIME(t, row.time);
        // Some rows can't return their own value because several dates share one calendar time:
        // -0.5 and 0.5 are both noon on 30 December 1899. The rounded rows lose their fraction of
        // a second.
        if (row.exactBack) {
            double back = 0;
            ASSERT_TRUE(SystemTimeToVariantTime(&row.time, &back));
            // Compared without a tolerance, so the conversion must arrive at the very same double.
            EXPECT_EQ(back, row.date);
        }
    }

    // Milliseconds are dropped on the way to an OLE date, where the opposite direction rounds to
    // the nearest second: 12:00:00.999 gives exactly noon.
    const SYSTEMTIME withMilliseconds = At(1899, 12, 30, 12, 0, 0, 999);
    double v = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&withMilliseconds, &v));
    EXPECT_EQ(v, 0.5);
}

// The limit applies after rounding: 86,399.6 seconds into the last day becomes midnight of 1
// January 10000 and is refused. NaN has its own row because it compares false with everything, so
// a test for too low or too high alone would let it through.
TEST_F(TimeTest, OleDatesOutsideTheRangeAreRefused) {
    const struct {
        const char* label;
        double date;
    } rows[] = {
        {"31 December 99", -657435.0},
        {"noon of 31 December 99", -657435.5},
        {"1 January 10000", 2958466.0},
        {"rounds up into 10000", 2958465.0 + 86399.6 / 86400},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"huge", 1e300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        SYSTEMTIME t = Sentinel();
        EXPECT_FALSE(VariantTimeToSystemTime(row.date, &t));
        EXPECT_TRUE(IsSentinel(t));
    }
}

// From the first OLE day across the centuries whose leap rules differ; the
// last day has its own row above.
TEST_F(TimeTest, OleDatesRoundTripEveryDay) {
    Walker w{100, 1, 1};
    for (int64_t n = -657434; w.y <= 2401; ++n, w.Next()) {
        // Adding 86400 makes the remainder positive for days before day zero. 7919 is a prime that
        // doesn't divide 86400, so successive days land on different seconds until the whole day
        // has been used; day 1 gets 7919 seconds, or 02:11:59.
        const int64_t s = (n % 86400 + 86400) * 7919 % 86400;
        const SYSTEMTIME in = At(w.y, w.m, w.d, static_cast<WORD>(s / 3600),
                                 static_cast<WORD>(s / 60 % 60), static_cast<WORD>(s % 60));
        double v = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&in, &v)) << Show(in);
        // Truncation towards zero gives the day on both sides of day zero, where rounding down
        // would turn -1.25 into -2.
        ASSERT_EQ(std::trunc(v), static_cast<double>(n)) << Show(in);
        // A time of day moves the value away from zero: below the day number on negative days,
        // above it on the others. At midnight the two are equal, hence the exception.
        ASSERT_TRUE(s == 0 || (n < 0 ? v < n : v > n)) << Show(in) << " as " << v;
        SYSTEMTIME back{};
        ASSERT_TRUE(VariantTimeToSystemTime(v, &back)) << v;
        // Day zero was a Saturday, hence the 6. The second remainder lifts negative results into 0
        // to 6: day -657434 gives -2, then 5, a Friday.
        const SYSTEMTIME want = At(in.wYear, in.wMonth, in.wDay, in.wHour, in.wMinute, in.wSecond,
                                   0, static_cast<WORD>(((n + 6) % 7 + 7) % 7));
        ASSERT_TRUE(Same(back, want)) << Show(back) << " vs " << Show(want);
    }
}

// Occurrence 5 means the last one in the month. February 2007 has Thursdays on the 1st, 8th, 15th
// and 22nd, so the fifth falls back to the 22nd, while March really has a fifth, on the 29th.
TEST_F(TimeTest, TransitionInstants) {
    const struct {
        const char* label;
        SYSTEMTIME rule;
        WORD year;
        bool ok;
        SYSTEMTIME want;
    } rows[] = {
        {"last Sunday of March", Rule(3, 5, 0, 2), 2007, true, At(2007, 3, 25, 2, 0, 0, 0, 0)},
        {"first Sunday of April", Rule(4, 1, 0, 2), 2007, true, At(2007, 4, 1, 2, 0, 0, 0, 0)},
        {"second Sunday of March", Rule(3, 2, 0, 2), 2007, true, At(2007, 3, 11, 2, 0, 0, 0, 0)},
        {"last Sunday of October", Rule(10, 5, 0, 3), 2007, true, At(2007, 10, 28, 3, 0, 0, 0, 0)},
        {"fifth of only four Thursdays", Rule(2, 5, 4, 0), 2007, true,
         At(2007, 2, 22, 0, 0, 0, 0, 4)},
        {"fifth of five Thursdays", Rule(3, 5, 4, 0), 2007, true, At(2007, 3, 29, 0, 0, 0, 0, 4)},
        {"fifth Wednesday on a leap day", Rule(2, 5, 3, 1), 2012, true,
         At(2012, 2, 29, 1, 0, 0, 0, 3)},
        {"fourth Saturday, minutes and seconds kept", Rule(12, 4, 6, 23, 59, 58), 2007, true,
         At(2007, 12, 22, 23, 59, 58, 0, 6)},
        {"absolute date, whatever the year", At(2007, 3, 11, 2, 30), 2010, true,
         At(2007, 3, 11, 2, 30, 0, 0, 0)},
        {"month 0", Rule(0, 1, 0, 2), 2007, false, {}},
        {"month 13", Rule(13, 1, 0, 2), 2007, false, {}},
        {"occurrence 0", Rule(3, 0, 0, 2), 2007, false, {}},
        {"occurrence 6", Rule(3, 6, 0, 2), 2007, false, {}},
        {"weekday 7", Rule(3, 1, 7, 2), 2007, false, {}},
        {"hour 24", Rule(3, 1, 0, 24), 2007, false, {}},
        {"minute 60", Rule(3, 1, 0, 2, 60), 2007, false, {}},
        {"year before 1601", Rule(3, 1, 0, 2), 1600, false, {}},
        {"absolute 30 February", At(2007, 2, 30, 2), 2007, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        FILETIME f{kUntouched, kUntouched};
        // The year counts only for yearly rules; an absolute date keeps its own, which is why the
        // 2007 date asked for in 2010 still gives 2007.
        EXPECT_EQ(CeTransitionInstant(row.rule, row.year, &f), row.ok ? TRUE : FALSE);
        if (!row.ok) {
            EXPECT_EQ(f.dwLowDateTime, kUntouched);
            EXPECT_EQ(f.dwHighDateTime, kUntouched);
            continue;
        }
        // Read back with no bias applied: the instant is expressed in the rule's own wall-clock
        // terms, not in UTC.
        SYSTEMTIME t = Sentinel();
        ASSERT_TRUE(FileTimeToSystemTime(&f, &t));
        EXPECT_SAME_TIME(t, row.want);
    }
}

TEST_F(TimeTest, ZoneQueryAndReset) {
    TIME_ZONE_INFORMATION z;
    // Filled with garbage so that the zeros expected below must have been written by the query.
    std::memset(&z, 0xAB, sizeof z);
    ASSERT_EQ(GetTimeZoneInformation(&z), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(z.Bias, 0);
    EXPECT_EQ(std::u16string(z.StandardName), u"Coordinated Universal Time");
    EXPECT_EQ(std::u16string(z.DaylightName), u"Coordinated Universal Time");
    EXPECT_EQ(z.StandardDate.wMonth, 0);
    EXPECT_EQ(z.DaylightDate.wMonth, 0);
    EXPECT_EQ(z.StandardBias, 0);
    EXPECT_EQ(z.DaylightBias, 0);

    // The second argument is the state the query is to report; it comes back as the return value,
    // next to the record itself.
    ce::SetTimeZone(kEurope, TIME_ZONE_ID_DAYLIGHT);
    std::memset(&z, 0xAB, sizeof z);
    ASSERT_EQ(GetTimeZoneInformation(&z), TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(std::memcmp(&z, &kEurope, sizeof z), 0);

    // A failed query leaves the caller's structure as it was.
    const struct {
        const char* label;
        ce::testing::FaultMode mode;
        // What the second query returns while the fault is still armed: a transient fault fails
        // once and then lets the call through, a persistent one keeps failing.
        DWORD second;
    } rows[] = {
        {"transient", ce::testing::FaultMode::Transient, TIME_ZONE_ID_DAYLIGHT},
        {"persistent", ce::testing::FaultMode::Persistent, TIME_ZONE_ID_INVALID},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(ce::testing::ArmFault(ce::testing::kTimeZoneQuery, 1, row.mode));
        TIME_ZONE_INFORMATION untouched;
        std::memset(&untouched, 0xCD, sizeof untouched);
        TIME_ZONE_INFORMATION q = untouched;
        EXPECT_EQ(GetTimeZoneInformation(&q), TIME_ZONE_ID_INVALID);
        // Must come before the second query, which fills the structure when the fault was
        // transient.
        EXPECT_EQ(std::memcmp(&q, &untouched, sizeof q), 0);
        EXPECT_EQ(GetTimeZoneInformation(&q), row.second);
        // A persistent fault would otherwise outlive its row and break the queries after the loop.
        ce::testing::DisarmFault(ce::testing::kTimeZoneQuery);
    }
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);

    // A reset brings back UTC and the host's clock.
    const SYSTEMTIME frozen = At(2000, 1, 1, 12);
    // Freezes the clock, with the European zone still set, so that the reset has both a clock and
    // a zone to undo.
    ce::SetLocalClock(&frozen);
    ce::testing::ResetPlatform();
    ASSERT_EQ(GetTimeZoneInformation(&z), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(z.Bias, 0);
    EXPECT_EQ(std::u16string(z.StandardName), u"Coordinated Universal Time");
    const uint64_t before = HostNow();
    SYSTEMTIME local{}, utc{};
    // Local time is read first, and in UTC both readings share one scale, so the four values must
    // come out in the order before, local, UTC, after.
    GetLocalTime(&local);
    GetSystemTime(&utc);
    const uint64_t after = HostNow();
    EXPECT_GE(FileTimeOf(local), before);
    EXPECT_LE(FileTimeOf(utc), after);
    EXPECT_LE(FileTimeOf(local), FileTimeOf(utc));
}

TEST_F(TimeTest, ClockFollowsTheHostInTheZone) {
    const struct {
        const char* label;
        TIME_ZONE_INFORMATION zone;
        // The opposite sign of the zone's total bias: a bias of 300 gives -300, and a standard
        // bias of 30 counts even without transition dates.
        int64_t localMinusUtcMinutes;
    } rows[] = {
        {"an hour east", Zone(-60), 60},
        {"five hours west", Zone(300), -300},
        {"standard bias counts", Zone(0, {}, {}, 0, 30), -30},
    };
    const SYSTEMTIME frozen = At(2000, 1, 1, 12);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ce::SetTimeZone(row.zone, TIME_ZONE_ID_UNKNOWN);
        // Freezing and then passing null shows that null releases the clock; a clock still stuck
        // in 2000 would fail the lower bound.
        ce::SetLocalClock(&frozen);
        ce::SetLocalClock(nullptr);
        const uint64_t before = HostNow();
        SYSTEMTIME utc{}, local{};
        GetSystemTime(&utc);
        GetLocalTime(&local);
        const uint64_t after = HostNow();
        // A negative shift wraps around as an unsigned number, and the subtraction below wraps it
        // back: for -300 minutes, subtracting it adds five hours.
        const uint64_t shift = static_cast<uint64_t>(row.localMinusUtcMinutes * int64_t(kMinute));
        EXPECT_GE(FileTimeOf(utc), before);
        EXPECT_LE(FileTimeOf(utc), after);
        EXPECT_GE(FileTimeOf(local) - shift, FileTimeOf(utc));
        EXPECT_LE(FileTimeOf(local) - shift, after);
    }

    // Daylight saving decided at the host's moment: transitions placed an
    // hour around now, as absolute dates in the zone's own wall-clock terms
    // (the start in standard time, the end in daylight time).
    const struct {
        const char* label;
        int64_t beginMinutes, endMinutes; // from now
        bool daylight;
    } transitions[] = {
        {"daylight began an hour ago", -60, 1440, true},
        {"daylight begins in an hour", 60, 1440, false},
        {"daylight ends in an hour", -1440, 60, true},
        {"daylight ended an hour ago", -1440, -60, false},
    };
    // These rows need a running clock, which the loop above leaves behind by releasing it. The
    // hour's distance to the nearest transition keeps the answer from changing while a row runs.
    for (const auto& row : transitions) {
        SCOPED_TRACE(row.label);
        const int64_t bias = -600, daylightBias = -60;
        const uint64_t now = HostNow();
        SYSTEMTIME begins{}, ends{};
        // Wall-clock time is UTC minus the bias. For a start an hour ago that is now + 600 - 60
        // minutes, in standard time.
        const FILETIME b = File(now - (bias - row.beginMinutes) * int64_t(kMinute));
        // The end is written in daylight time, so both biases count: an end an hour ahead is now +
        // 660 + 60 minutes.
        const FILETIME e = File(now - (bias + daylightBias - row.endMinutes) * int64_t(kMinute));
        ASSERT_TRUE(FileTimeToSystemTime(&b, &begins));
        ASSERT_TRUE(FileTimeToSystemTime(&e, &ends));
        // The end of daylight time is the standard date, so it goes first. Both dates carry a year
        // from the conversion and thus act as absolute dates, not yearly rules.
        ce::SetTimeZone(Zone(bias, ends, begins, daylightBias), TIME_ZONE_ID_UNKNOWN);
        const int64_t localMinusUtc = row.daylight ? 660 : 600;
        SYSTEMTIME utc{}, local{};
        GetSystemTime(&utc);
        GetLocalTime(&local);
        const uint64_t after = HostNow();
        const uint64_t shift = static_cast<uint64_t>(localMinusUtc * int64_t(kMinute));
        EXPECT_GE(FileTimeOf(local) - shift, FileTimeOf(utc));
        EXPECT_LE(FileTimeOf(local) - shift, after);
        // A fixed date in 2007, far from the transitions, must still be shifted by the bias that
        // holds at the host's present moment.
        const FILETIME in = File(FileTimeOf(At(2007, 3, 5)));
        FILETIME out{};
        ASSERT_TRUE(LocalFileTimeToFileTime(&in, &out));
        EXPECT_EQ(Ticks(out), Ticks(in) - shift);
    }
}

// The clock is frozen at a local time and UTC is derived from it, with daylight saving decided at
// the frozen moment. For Europe in July, biases of -60 and -60 turn 12:00 into 10:00 UTC; in
// January only the first counts, giving 11:00.
TEST_F(TimeTest, FrozenClockAndSystemTime) {
    const struct {
        const char* label;
        TIME_ZONE_INFORMATION zone;
        SYSTEMTIME local; // day of week expected back
        SYSTEMTIME utc;
    } rows[] = {
        {"an hour east, back over midnight", Zone(-60), At(2007, 3, 5, 0, 30, 0, 250, 1),
         At(2007, 3, 4, 23, 30, 0, 250, 0)},
        {"an hour east, back over the new year", Zone(-60), At(2008, 1, 1, 0, 15, 0, 0, 2),
         At(2007, 12, 31, 23, 15, 0, 0, 1)},
        {"five hours west", Zone(300), At(2007, 3, 5, 22, 0, 0, 0, 1),
         At(2007, 3, 6, 3, 0, 0, 0, 2)},
        {"central Europe in summer", kEurope, At(2007, 7, 1, 12, 0, 0, 0, 0),
         At(2007, 7, 1, 10, 0, 0, 0, 0)},
        {"central Europe in winter", kEurope, At(2007, 1, 15, 12, 0, 0, 0, 1),
         At(2007, 1, 15, 11, 0, 0, 0, 1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ce::SetTimeZone(row.zone, TIME_ZONE_ID_UNKNOWN);
        SYSTEMTIME in = row.local;
        // The weekday read back must be computed from the date, including for UTC when the shift
        // crosses midnight into another day.
        in.wDayOfWeek = kJunkWeekday;
        ce::SetLocalClock(&in);
        SYSTEMTIME local = Sentinel(), utc = Sentinel();
        GetLocalTime(&local);
        GetSystemTime(&utc);
        EXPECT_SAME_TIME(local, row.local);
        EXPECT_SAME_TIME(utc, row.utc);

        // A time the calendar refuses does not move the clock.
        const SYSTEMTIME bad = At(2007, 2, 30);
        ce::SetLocalClock(&bad);
        GetLocalTime(&local);
        EXPECT_SAME_TIME(local, row.local);
    }
}

TEST_F(TimeTest, LocalFileTimesUseTheBiasInEffectNow) {
    const struct {
        const char* label;
        TIME_ZONE_INFORMATION zone;
        SYSTEMTIME now;
        // The total bias, with the opposite sign of the difference used in the running-clock test.
        // A transition takes effect at its exact minute: in Europe 01:59 in March is still -60,
        // and 02:00 is already -120.
        int64_t utcMinusLocalMinutes;
    } rows[] = {
        {"Europe in summer", kEurope, At(2007, 7, 1, 12), -120},
        {"Europe in winter", kEurope, At(2007, 1, 15, 12), -60},
        {"Europe a minute before spring", kEurope, At(2007, 3, 25, 1, 59), -60},
        {"Europe at spring", kEurope, At(2007, 3, 25, 2, 0), -120},
        {"Europe a minute before autumn", kEurope, At(2007, 10, 28, 2, 59), -120},
        {"Europe at autumn", kEurope, At(2007, 10, 28, 3, 0), -60},
        {"Sydney in January", kSydney, At(2007, 1, 15, 12), -660},
        {"Sydney in July", kSydney, At(2007, 7, 15, 12), -600},
        {"absolute dates in their year", kOnly2007, At(2007, 7, 1, 12), 240},
        {"absolute dates in another year", kOnly2007, At(2008, 7, 1, 12), 300},
        {"no daylight saving, standard bias", Zone(0, {}, {}, -60, 30), At(2007, 7, 1, 12), 30},
    };
    // A winter moment: the bias is the one of the clock's moment, not this one's.
    const uint64_t converted = FileTimeOf(At(2007, 3, 5, 0, 30));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ce::SetTimeZone(row.zone, TIME_ZONE_ID_UNKNOWN);
        ce::SetLocalClock(&row.now);
        // Going to UTC adds this shift and going to local time subtracts it; negative shifts rely
        // on unsigned wrap-around.
        const uint64_t shift = static_cast<uint64_t>(row.utcMinusLocalMinutes * int64_t(kMinute));
        const FILETIME in = File(converted);
        FILETIME out{kUntouched, kUntouched};
        ASSERT_TRUE(LocalFileTimeToFileTime(&in, &out));
        EXPECT_EQ(Ticks(out), converted + shift);
        ASSERT_TRUE(FileTimeToLocalFileTime(&in, &out));
        EXPECT_EQ(Ticks(out), converted - shift);
    }

    // Results outside the file time range fail and leave the output alone.
    ce::SetTimeZone(Zone(-60), TIME_ZONE_ID_UNKNOWN);
    const struct {
        const char* label;
        BOOL (*convert)(const FILETIME*, FILETIME*);
        // With a bias of -60 the first two rows leave the range by an hour. The last two show that
        // the input is checked as well as the result: 0x8000000000000000 less an hour would be in
        // range again, and the all-ones value plus an hour would wrap to a small, valid-looking
        // count.
        uint64_t ticks;
    } bounds[] = {
        {"local to UTC below 1601", LocalFileTimeToFileTime, 0},
        {"UTC to local past the top", FileTimeToLocalFileTime, 0x7FFFFFFFFFFFFFFF},
        {"local with the top bit set", LocalFileTimeToFileTime, 0x8000000000000000},
        {"UTC with the top bit set", FileTimeToLocalFileTime, 0xFFFFFFFFFFFFFFFF},
    };
    for (const auto& row : bounds) {
        SCOPED_TRACE(row.label);
        SetLastError(0);
        const FILETIME in = File(row.ticks);
        FILETIME out{kUntouched, kUntouched};
        EXPECT_FALSE(row.convert(&in, &out));
        EXPECT_EQ(out.dwLowDateTime, kUntouched);
        EXPECT_EQ(out.dwHighDateTime, kUntouched);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

} // namespace
