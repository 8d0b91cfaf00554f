/*
 * Checks that local times turn into the right calendar text and UTC times, that reminder offsets
 * are spelled correctly, and that store date values are accepted or refused. The zone tests first
 * install a zone with ce::SetTimeZone and only then format, because the conversion takes the zone
 * from the device state and not from an argument. At and Zone build the input records, and Utc
 * sends a local time through conversion and formatting in one call. Expected texts are literals,
 * so a bias with the wrong sign shows up as a wrong hour.
 */
#include "calendar/DateTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ce/time.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/StringHelpers.h"
#include "tests/support/ULC_TestAccess.h"

using ulctest::Text;

namespace {

// Nothing is range-checked here, so impossible dates such as 30 February can be built too.
// wDayOfWeek stays 0.
SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME t{};
    t.wYear = WORD(y);
    t.wMonth = WORD(mo);
    t.wDay = WORD(d);
    t.wHour = WORD(h);
    t.wMinute = WORD(mi);
    t.wSecond = WORD(s);
    t.wMilliseconds = WORD(ms);
    return t;
}

TIME_ZONE_INFORMATION Zone(LONG bias, LONG standardBias, LONG daylightBias, SYSTEMTIME standard,
                           SYSTEMTIME daylight) {
    TIME_ZONE_INFORMATION z{};
    z.Bias = bias;
    z.StandardBias = standardBias;
    z.DaylightBias = daylightBias;
    z.StandardDate = standard;
    z.DaylightDate = daylight;
    return z;
}

std::u16string Utc(const SYSTEMTIME& t) {
    return Text(ULC_TestAccess::FormatTimeString(t, 1, 1));
}

class DateTimeTest : public ulctest::DeviceTest {};

TEST_F(DateTimeTest, FormsOfTheText) {
    // UTC is local time plus the bias in minutes, so with -60 the time 00:30 on 5 March is 23:30
    // on 4 March. The date-only UTC form must therefore move back a day as well.
    ce::SetTimeZone(Zone(-60, 0, 0, SYSTEMTIME{}, SYSTEMTIME{}), TIME_ZONE_ID_STANDARD);
    const SYSTEMTIME t = At(2007, 3, 5, 0, 30, 0, 999);
    struct Row {
        int includeTime, utc;
        std::u16string text;
    };
    std::vector<Row> rows = {
        {0, 1, u"20070304"},
        {1, 1, u"20070304T233000Z"},
        {0, 0, u"20070305"},
        {1, 0, u"20070305T003000"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.includeTime * 10 + row.utc);
        EXPECT_EQ(Text(ULC_TestAccess::FormatTimeString(t, row.includeTime, row.utc)), row.text);
    }
    // A year below 1000 is padded to four places with a space, not with a zero.
    EXPECT_EQ(Text(ULC_TestAccess::FormatTimeString(At(999, 1, 2, 3, 4, 5), 1, 0)),
              u" 9990102T030405");
}

TEST_F(DateTimeTest, DaylightPeriodInsideTheYear) {
    ce::SetTimeZone(Zone(300, 0, -60, At(2007, 10, 28, 2), At(2007, 4, 1, 2)),
                    TIME_ZONE_ID_DAYLIGHT);
    struct Row {
        SYSTEMTIME local;
        std::u16string utc;
    };
    // In daylight time the bias is 300 - 60 = 240 minutes and 12:00 becomes 16:00; in standard
    // time 300 minutes turn 12:00 into 17:00. Daylight time begins only after its start: 02:00 on
    // 1 April still gives 07:00.
    std::vector<Row> rows = {
        {At(2007, 7, 1, 12), u"20070701T160000Z"},
        {At(2007, 10, 28, 2), u"20071028T070000Z"}, // the transition itself is standard time
        {At(2007, 10, 27, 12), u"20071027T160000Z"},
        {At(2007, 4, 1, 2), u"20070401T070000Z"},
        {At(2007, 1, 15, 12), u"20070115T170000Z"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(std::string(row.utc.begin(), row.utc.end()));
        EXPECT_EQ(Utc(row.local), row.utc);
    }
}

TEST_F(DateTimeTest, DaylightPeriodAcrossTheYearEnd) {
    // Daylight time runs from October to March here, so it is the part of the year outside the two
    // dates. January takes -600 - 60 = -660 minutes, 12:00 to 01:00; June takes -600, 12:00 to
    // 02:00.
    ce::SetTimeZone(Zone(-600, 0, -60, At(2007, 3, 25, 3), At(2007, 10, 28, 2)),
                    TIME_ZONE_ID_STANDARD);
    EXPECT_EQ(Utc(At(2007, 1, 15, 12)), u"20070115T010000Z");
    EXPECT_EQ(Utc(At(2007, 6, 15, 12)), u"20070615T020000Z");
    EXPECT_EQ(Utc(At(2007, 11, 15, 12)), u"20071115T010000Z");
}

TEST_F(DateTimeTest, YearlyRulesTakeTheYearOfTheTime) {
    // Last Sunday of March at 02:00 to last Sunday of October at 03:00; the
    // minutes of the records do not count.
    SYSTEMTIME daylight = At(0, 3, 5, 2, 30);
    // Year 0 makes the record a yearly rule: day 5 means the last such weekday of the month, and
    // weekday 0 is Sunday.
    daylight.wDayOfWeek = 0;
    SYSTEMTIME standard = At(0, 10, 5, 3, 45);
    standard.wDayOfWeek = 0;
    ce::SetTimeZone(Zone(0, 0, -60, standard, daylight), TIME_ZONE_ID_DAYLIGHT);
    // 2008: 30 March and 26 October.
    EXPECT_EQ(Utc(At(2008, 3, 30, 1, 59)), u"20080330T015900Z");
    // If the record's minute 30 counted, this time would still be standard and come out as
    // 02:00:01.
    EXPECT_EQ(Utc(At(2008, 3, 30, 2, 0, 1)), u"20080330T010001Z");
    EXPECT_EQ(Utc(At(2008, 10, 26, 2, 59)), u"20081026T015900Z");
    EXPECT_EQ(Utc(At(2008, 10, 26, 3, 0)), u"20081026T030000Z");
    // 2009: 29 March.
    EXPECT_EQ(Utc(At(2009, 3, 29, 12)), u"20090329T110000Z");
    EXPECT_EQ(Utc(At(2009, 3, 28, 12)), u"20090328T120000Z");
}

TEST_F(DateTimeTest, WithoutDaylightSavingOnlyTheBiasCounts) {
    ce::SetTimeZone(Zone(120, 30, -60, SYSTEMTIME{}, SYSTEMTIME{}), TIME_ZONE_ID_STANDARD);
    // 12:00 plus 120 minutes is 14:00; adding the standard bias of 30 would give 14:30.
    EXPECT_EQ(Utc(At(2007, 6, 1, 12)), u"20070601T140000Z");
}

TEST_F(DateTimeTest, NoZoneInformationUsesThePlatformConversion) {
    // Query result 0: the platform converts with the bias in effect now.
    ce::SetTimeZone(Zone(-120, 0, 0, SYSTEMTIME{}, SYSTEMTIME{}), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(Utc(At(2007, 6, 1, 12)), u"20070601T100000Z");
}

TEST_F(DateTimeTest, InvalidTimesComeBackUnchanged) {
    ce::SetTimeZone(Zone(-60, 0, 0, SYSTEMTIME{}, SYSTEMTIME{}), TIME_ZONE_ID_STANDARD);
    for (const SYSTEMTIME& bad : {At(2007, 2, 30, 1), At(2007, 13, 1), At(2007, 1, 1, 24)}) {
        SYSTEMTIME r = ULC_TestAccess::LocalTimeToUTC(bad);
        EXPECT_EQ(std::memcmp(&r, &bad, sizeof r), 0);
    }
    // The text still ends in Z although the hour was not converted; the bias of -60 would have
    // made it 00.
    EXPECT_EQ(Text(ULC_TestAccess::FormatTimeString(At(2007, 2, 30, 1), 1, 1)),
              u"20070230T010000Z");
}

TEST_F(DateTimeTest, TriggerTime) {
    EXPECT_EQ(Text(ULC_TestAccess::FormatTriggerTime(15)), u"-PT15M");
    EXPECT_EQ(Text(ULC_TestAccess::FormatTriggerTime(0)), u"-PT0M");
    // The leading minus is fixed text and the number brings its own sign, hence two of them.
    EXPECT_EQ(Text(ULC_TestAccess::FormatTriggerTime(-5)), u"-PT-5M");
}

TEST_F(DateTimeTest, StoreDateRule) {
    // A refused value must leave the caller's time alone, so those rows expect this one back.
    const SYSTEMTIME sentinel = At(1999, 9, 9, 9, 9, 9);
    struct Row {
        const char* label;
        bool read;
        double value;
        bool used;
        SYSTEMTIME expected;
    };
    // The whole part counts days and the fraction is the time of day: 30.0 / 1440.0 is 00:30. The
    // failed read carries a good value to show that the flag alone refuses it.
    std::vector<Row> rows = {
        {"a date", true, 39146.0 + 30.0 / 1440.0, true, At(2007, 3, 5, 0, 30)},
        {"the no-date value", true, 949998.0, false, sentinel},
        {"a failed read", false, 39146.0, false, sentinel},
        {"after the no-date value", true, 949999.0, true, At(4501, 1, 2)},
        {"out of range", true, 3000000.0, false, sentinel},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        SYSTEMTIME t = sentinel;
        EXPECT_EQ(ConvertStoreDate(row.read, row.value, &t), row.used);
        EXPECT_EQ(t.wYear, row.expected.wYear);
        EXPECT_EQ(t.wMonth, row.expected.wMonth);
        EXPECT_EQ(t.wDay, row.expected.wDay);
        EXPECT_EQ(t.wHour, row.expected.wHour);
        EXPECT_EQ(t.wMinute, row.expected.wMinute);
    }
}

} // namespace
