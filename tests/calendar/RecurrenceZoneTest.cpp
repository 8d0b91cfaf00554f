// The recurrence rule, the time-zone block and the generated identifiers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "tests/calendar/CalendarFixture.h"
#include "tests/support/StringHelpers.h"

namespace ct = ce::testing;
using ulctest::StoreDate;
using ulctest::Text;

namespace {

class RecurrenceTest : public ulctest::CalendarTest {
  protected:
    // The rule of a saved appointment's pattern.
    std::u16string RuleOf(long oid) {
        // Both interfaces are references owned here, so each path that got one releases it. The
        // bracketed texts keep a missing item or pattern apart from an empty rule, which is a
        // valid result in several rows.
        IAppointment* a = Open<IAppointment>(oid);
        if (!a)
            return u"<no item>";
        IRecurrencePattern* p = nullptr;
        std::u16string rule = u"<no pattern>";
        if (SUCCEEDED(a->GetRecurrencePattern(&p))) {
            rule = Text(ULC_TestAccess::FormatRecurrenceString(p));
            p->Release();
        }
        a->Release();
        return rule;
    }
};

// Parts come out in a fixed order: FREQ, INTERVAL, BYDAY, BYSETPOS, BYMONTHDAY, BYMONTH, COUNT,
// UNTIL, WKST. A part whose property cannot be read is left out, but an unreadable type or no-end
// flag empties the whole rule.
TEST_F(RecurrenceTest, EachPartWhoseReadSucceedsInItsOrder) {
    struct Row {
        const char* label;
        std::vector<std::pair<CEPROPID, double>> set;
        // Properties whose read is made to fail after the item is saved, even if the row also sets
        // a value for them.
        std::vector<CEPROPID> fail;
        std::u16string rule;
    };
    const double until2007 = StoreDate(2007, 12, 31);
    // Bit 0 of the day mask is Sunday and bit 6 is Saturday, so 0x0A, bits 1 and 3, gives MO,WE.
    // Types 2 and 3 both give MONTHLY, and 5 and 6 both give YEARLY. A value of 0 that reads well
    // is still written, as in BYMONTHDAY=0. COUNT and UNTIL appear only when the no-end flag is 0,
    // and an end date of kNoDate gives no UNTIL. Midnight on 31 December becomes 05:00 UTC in the
    // fixture's zone.
    const std::vector<Row> rows = {
        {"weekly, the month parts failing",
         {{kPropRecurrenceType, 1},
          {kPropRecurrenceInterval, 2},
          {kPropRecurrenceDayOfWeekMask, 0x0A},
          {kPropRecurrenceInstance, 3},
          {kPropRecurrenceDayOfMonth, 4},
          {kPropRecurrenceMonthOfYear, 5},
          {kPropRecurrenceNoEndDate, 1}},
         {kPropRecurrenceInstance, kPropRecurrenceDayOfMonth, kPropRecurrenceMonthOfYear},
         u"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=SU"},
        {"monthly on the nth weekday, every read succeeding",
         {{kPropRecurrenceType, 3},
          {kPropRecurrenceInterval, 1},
          {kPropRecurrenceDayOfWeekMask, 0x02},
          {kPropRecurrenceInstance, 2},
          {kPropRecurrenceDayOfMonth, 0},
          {kPropRecurrenceMonthOfYear, 0},
          {kPropRecurrenceNoEndDate, 0},
          {kPropRecurrenceOccurrences, 10},
          {kPropRecurrencePatternEndDate, kNoDate}},
         {},
         u"FREQ=MONTHLY;INTERVAL=1;BYDAY=MO;BYSETPOS=2;BYMONTHDAY=0;BYMONTH=0;COUNT=10;WKST=SU"},
        {"daily until a date, in UTC",
         {{kPropRecurrenceType, 0},
          {kPropRecurrenceInterval, 1},
          {kPropRecurrenceNoEndDate, 0},
          {kPropRecurrenceOccurrences, 3},
          {kPropRecurrencePatternEndDate, until2007}},
         {kPropRecurrenceOccurrences},
         u"FREQ=DAILY;INTERVAL=1;UNTIL=20071231T050000Z;WKST=SU"},
        {"both COUNT and UNTIL",
         {{kPropRecurrenceType, 5},
          {kPropRecurrenceNoEndDate, 0},
          {kPropRecurrenceOccurrences, 4},
          {kPropRecurrencePatternEndDate, until2007}},
         {kPropRecurrenceInterval},
         u"FREQ=YEARLY;COUNT=4;UNTIL=20071231T050000Z;WKST=SU"},
        {"no end: neither COUNT nor UNTIL",
         {{kPropRecurrenceType, 6},
          {kPropRecurrenceInterval, 1},
          {kPropRecurrenceNoEndDate, 1},
          {kPropRecurrenceOccurrences, 4},
          {kPropRecurrencePatternEndDate, until2007}},
         {},
         u"FREQ=YEARLY;INTERVAL=1;WKST=SU"},
        {"monthly on a day",
         {{kPropRecurrenceType, 2}, {kPropRecurrenceInterval, 1}, {kPropRecurrenceNoEndDate, 1}},
         {},
         u"FREQ=MONTHLY;INTERVAL=1;WKST=SU"},
        {"a mask of 0",
         {{kPropRecurrenceType, 1},
          {kPropRecurrenceInterval, 1},
          {kPropRecurrenceDayOfWeekMask, 0},
          {kPropRecurrenceNoEndDate, 1}},
         {},
         u"FREQ=WEEKLY;INTERVAL=1;BYDAY=;WKST=SU"},
        {"every day of the week, Sunday first",
         {{kPropRecurrenceType, 1},
          {kPropRecurrenceInterval, 1},
          {kPropRecurrenceDayOfWeekMask, 0x7F},
          {kPropRecurrenceNoEndDate, 1}},
         {},
         u"FREQ=WEEKLY;INTERVAL=1;BYDAY=SU,MO,TU,WE,TH,FR,SA;WKST=SU"},
        {"bits above Saturday are ignored",
         {{kPropRecurrenceType, 1},
          {kPropRecurrenceInterval, 1},
          {kPropRecurrenceDayOfWeekMask, 0x180},
          {kPropRecurrenceNoEndDate, 1}},
         {},
         u"FREQ=WEEKLY;INTERVAL=1;BYDAY=;WKST=SU"},
        {"type 4 has no rule",
         {{kPropRecurrenceType, 4},
          {kPropRecurrenceDayOfWeekMask, 1},
          {kPropRecurrenceNoEndDate, 1}},
         {},
         u""},
        {"a negative type", {{kPropRecurrenceType, -1}}, {}, u""},
        {"a type above 6", {{kPropRecurrenceType, 7}}, {}, u""},
        {"an unreadable type", {{kPropRecurrenceType, 1}}, {kPropRecurrenceType}, u""},
        {"an unreadable no-end flag drops what was built",
         {{kPropRecurrenceType, 1},
          {kPropRecurrenceInterval, 2},
          {kPropRecurrenceDayOfWeekMask, 2}},
         {kPropRecurrenceNoEndDate},
         u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ct::PimBuilder b;
        b.Appointment();
        // The table holds each value as a double, but the property id carries the stored type, so
        // everything except a CEVT_R8 property is narrowed to long before it is set.
        for (auto& [id, value] : row.set)
            if (TypeFromPropId(id) == CEVT_R8)
                b.Set(id, value);
            else
                b.Set(id, static_cast<long>(value));
        long oid = b.Save();
        ASSERT_NE(oid, 0) << b.Error();
        // The failures are tied to the object id, which exists only once the item has been saved.
        for (CEPROPID id : row.fail)
            ct::FailPropertyRead(oid, id);
        EXPECT_EQ(RuleOf(oid), row.rule);
    }
}

TEST_F(RecurrenceTest, UntilIsTheEndDateAsLocalTimeInUtc) {
    // A record of zeros has no bias, so midnight stays 00:00 in the rule.
    TIME_ZONE_INFORMATION utc{};
    ce::SetTimeZone(utc, TIME_ZONE_ID_UNKNOWN);
    ct::PimBuilder b;
    long oid = b.Appointment()
                   .Set(kPropRecurrenceType, 0)
                   .Set(kPropRecurrenceInterval, 1)
                   .Set(kPropRecurrenceNoEndDate, 0)
                   .Set(kPropRecurrencePatternEndDate, StoreDate(2007, 12, 31))
                   .Save();
    EXPECT_EQ(RuleOf(oid), u"FREQ=DAILY;INTERVAL=1;UNTIL=20071231T000000Z;WKST=SU");
    // In June the Eastern zone keeps daylight time: four hours.
    ce::SetTimeZone(ulctest::EasternZone(), TIME_ZONE_ID_STANDARD);
    // The zone reports standard time as its present state, yet the end date lies in June. The
    // offset must follow the date being converted: 23:30 plus four hours is 03:30 on 1 July, where
    // the standard offset would give 04:30.
    long june = b.Appointment()
                    .Set(kPropRecurrenceType, 0)
                    .Set(kPropRecurrenceInterval, 1)
                    .Set(kPropRecurrenceNoEndDate, 0)
                    .Set(kPropRecurrencePatternEndDate, StoreDate(2027, 6, 30, 23, 30))
                    .Save();
    EXPECT_EQ(RuleOf(june), u"FREQ=DAILY;INTERVAL=1;UNTIL=20270701T033000Z;WKST=SU");
}

// The text passed in is extended, not replaced, and the part closes with its own semicolon. 0x41
// has bits 0 and 6 set, giving SU,SA; 0x14 has bits 2 and 4, giving TU,TH. With -1 the bits above
// the seventh add nothing.
TEST_F(RecurrenceTest, DayMaskAppendsToTheTextItIsGiven) {
    struct Row {
        const char16_t* before;
        long mask;
        // The row starting with "A," checks that a mask of 0 does not eat a comma that was already
        // in the text.
        const char16_t* after;
    } rows[] = {
        {u"", 0x41, u"BYDAY=SU,SA;"},
        {u"FREQ=WEEKLY;", 0x14, u"FREQ=WEEKLY;BYDAY=TU,TH;"},
        {u"A,", 0, u"A,BYDAY=;"},
        {u"", -1, u"BYDAY=SU,MO,TU,WE,TH,FR,SA;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ce::ToUtf8(row.after));
        CString text(row.before);
        ULC_TestAccess::FormatDayofWeekMask(text, row.mask);
        EXPECT_EQ(Text(text), row.after);
    }
}

class ZoneTest : public ulctest::CalendarTest {
  protected:
    // The block as WriteTimeZone writes it into a new file, and its result.
    std::string Block(int* result, CString& id) {
        // Mode w empties the file, so a second call in the same test sees only its own block.
        CE_FILE* f = ce_wfopen(u"\\Temp\\zone.txt", u"w");
        if (!f)
            return "<no file>";
        *result = ULC_TestAccess::WriteTimeZone(f, id);
        // The file has to be closed before it is read back, or buffered text could be missing.
        ce_fclose(f);
        return ReadDeviceFile(u"\\Temp\\zone.txt");
    }
    // The expected block is eight lines, each ended by CR LF. Only a STANDARD part is written,
    // even for zones with daylight saving; the daylight offset shows up in TZOFFSETFROM alone.
    static std::string BlockOf(const std::string& id, const std::string& from,
                               const std::string& to, const std::string& name) {
        return "BEGIN:VTIMEZONE\r\nTZID:" + id + "\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:" + from +
               "\r\nTZOFFSETTO:" + to + "\r\nTZNAME:" + name +
               "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    }
};

// A bias counts minutes west of UTC, while the text counts east as positive, so the sign flips:
// 300 gives -0500 and -330 gives +0530. TZOFFSETTO uses bias plus standard bias. TZOFFSETFROM uses
// bias plus daylight bias when the zone has daylight saving: 60 - 90 = -30 gives +0030.
TEST_F(ZoneTest, OffsetsCarryTheSignOfTheWholeOffset) {
    struct Row {
        LONG bias, standardBias, daylightBias;
        // A month of 0 means no daylight saving. The first row has a daylight bias of -60 but
        // month 0, so both its offsets are -0500.
        WORD daylightMonth;
        const char16_t *from, *to;
    } rows[] = {
        {300, 0, -60, 0, u"-0500", u"-0500"},
        {-330, 0, 0, 0, u"+0530", u"+0530"},
        {0, 0, 0, 0, u"+0000", u"+0000"},
        {210, 0, 0, 0, u"-0330", u"-0330"},
        {-345, 0, 0, 0, u"+0545", u"+0545"},
        // Less than an hour west: the sign is the offset's, not its hours'.
        {30, 0, 0, 0, u"-0030", u"-0030"},
        {-30, 0, 0, 0, u"+0030", u"+0030"},
        {0, 30, 0, 0, u"-0030", u"-0030"},
        // With daylight saving the standard observance starts from daylight time.
        {300, 0, -60, 3, u"-0400", u"-0500"},
        {-600, 0, -60, 10, u"+1100", u"+1000"},
        {0, 0, -60, 3, u"+0100", u"+0000"},
        {60, 0, -90, 3, u"+0030", u"-0100"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.bias) + " " + std::to_string(row.standardBias) + " " +
                     std::to_string(row.daylightBias) + " month " +
                     std::to_string(row.daylightMonth));
        TIME_ZONE_INFORMATION z{};
        z.Bias = row.bias;
        z.StandardBias = row.standardBias;
        z.DaylightBias = row.daylightBias;
        z.DaylightDate.wMonth = row.daylightMonth;
        // Both texts start filled to show that the offsets replace what was there and are not
        // appended.
        CString from(u"old"), to(u"old");
        ULC_TestAccess::FormatUTCOffset(z, from, to);
        EXPECT_EQ(Text(from), row.from);
        EXPECT_EQ(Text(to), row.to);
    }
}

TEST_F(ZoneTest, TheBlockOfTheDevicesZoneWithAFreshIdentifier) {
    CString id(u"old");
    // Neither 0 nor 1, so a result that was never written cannot pass for success or failure.
    int result = -1;
    EXPECT_EQ(Block(&result, id), BlockOf("0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300", "-0400", "-0500",
                                          "Eastern Standard Time"));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Text(id), u"0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300");
    // The next block gets the next identifier, handed back the same way.
    std::string second = Block(&result, id);
    EXPECT_EQ(Text(id), u"0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E301");
    EXPECT_NE(second.find("TZID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E301\r\n"), std::string::npos);

    // Random identifiers differ from block to block too.
    ce::SetGuidSequence(nullptr);
    CString a, b;
    Block(&result, a);
    Block(&result, b);
    // 32 hexadecimal digits and four hyphens, without braces.
    EXPECT_EQ(a.Length(), 36);
    EXPECT_NE(Text(a), Text(b));
}

// A zone counts as missing only when its record is empty. UTC has bias 0 but a name, and the
// nameless zone has a bias of 300, so both get a block; bias 0 without a name gets none. A failed
// query gives none either, even though the zone set on the device is a full one.
TEST_F(ZoneTest, ZonesWithoutDaylightSavingHaveABlockTooButNoZoneHasNone) {
    struct Row {
        const char* label;
        LONG bias;
        const char16_t* name;
        DWORD query;
        bool fault;
        // An empty block also stands for a result of 0 and an identifier left as the caller passed
        // it.
        std::string block; // "" for none
    };
    const std::string id = "0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300";
    const std::vector<Row> rows = {
        {"UTC, as a new device has it", 0, u"Coordinated Universal Time", TIME_ZONE_ID_UNKNOWN,
         false, BlockOf(id, "+0000", "+0000", "Coordinated Universal Time")},
        {"India", -330, u"India Standard Time", TIME_ZONE_ID_UNKNOWN, false,
         BlockOf(id, "+0530", "+0530", "India Standard Time")},
        {"Japan", -540, u"Tokyo Standard Time", TIME_ZONE_ID_UNKNOWN, false,
         BlockOf(id, "+0900", "+0900", "Tokyo Standard Time")},
        {"a zone without a name", 300, u"", TIME_ZONE_ID_UNKNOWN, false,
         BlockOf(id, "-0500", "-0500", "")},
        {"no zone information: an empty record", 0, u"", TIME_ZONE_ID_UNKNOWN, false, ""},
        {"a failed zone query", -330, u"India Standard Time", TIME_ZONE_ID_UNKNOWN, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TIME_ZONE_INFORMATION z{};
        z.Bias = row.bias;
        // The field holds 32 characters; copying at most 31 leaves the last one zero, so the name
        // stays terminated.
        std::u16string(row.name).copy(z.StandardName, 31);
        ce::SetTimeZone(z, row.query);
        // Restarting the sequence for each row lets every expected block carry the same
        // identifier.
        ce::SetGuidSequence(&ulctest::kFirstGuid);
        if (row.fault)
            ct::ArmFault(ct::kTimeZoneQuery, 1);
        CString zoneId(u"untouched");
        int result = -1;
        EXPECT_EQ(Block(&result, zoneId), row.block);
        EXPECT_EQ(result, row.block.empty() ? 0 : 1);
        EXPECT_EQ(Text(zoneId),
                  row.block.empty() ? std::u16string(u"untouched") : ce::FromUtf8(id));
    }
}

TEST_F(ZoneTest, ANameThatFillsItsFieldEndsWithIt) {
    TIME_ZONE_INFORMATION z = ulctest::EasternZone();
    const std::u16string full = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"; // 32, no zero after
    ASSERT_EQ(full.size(), 32u);
    // This fills the field to its last character, so reading it as a zero-ended string would run
    // on into StandardDate, which follows it in the record.
    std::memcpy(z.StandardName, full.data(), sizeof z.StandardName);
    ce::SetTimeZone(z, TIME_ZONE_ID_STANDARD);
    CString id;
    int result = -1;
    std::string block = Block(&result, id);
    EXPECT_EQ(result, 1);
    // The line breaks and END:STANDARD on either side of the name prove that it is neither cut
    // short nor followed by stray characters.
    EXPECT_NE(block.find("\r\nTZNAME:ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\r\nEND:STANDARD"),
              std::string::npos)
        << block;
}

TEST_F(ZoneTest, FailuresOfTheGuidAndOfEachLine) {
    // No GUID: the block goes on with an empty TZID.
    ct::ArmFault(ct::kComCreateGuid, 1);
    CString id(u"old");
    int result = -1;
    EXPECT_EQ(Block(&result, id), BlockOf("", "-0400", "-0500", "Eastern Standard Time"));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(id.IsEmpty());
    // Each of the eight lines failing stops the block there. The identifier
    // is made for the TZID line: a block stopped at its first line draws no
    // GUID and leaves the caller's text as it was.
    for (int nth = 1; nth <= 8; ++nth) {
        SCOPED_TRACE("line " + std::to_string(nth));
        id = u"old";
        // The counter keeps running across rounds, so only the difference shows what this block
        // drew.
        const long guids = ct::CallCount(ct::kComCreateGuid);
        ct::ArmFault(ct::kFileWrite, nth);
        std::string block = Block(&result, id);
        EXPECT_EQ(result, 0);
        // With the third write failing, for example, BEGIN:VTIMEZONE and the TZID line remain: two
        // lines, and the identifier has already been made.
        EXPECT_EQ(ulctest::LinesOf(block).size(), static_cast<size_t>(nth - 1));
        EXPECT_EQ(ct::CallCount(ct::kComCreateGuid) - guids, nth == 1 ? 0 : 1);
        // 3 is the length of the untouched "old", 36 that of a new identifier.
        EXPECT_EQ(id.Length(), nth == 1 ? 3 : 36) << ce::ToUtf8(Text(id));
        // A fault left armed could fire in a later round and stop that block at the wrong line.
        ct::DisarmAllFaults();
    }
}

// Only the third group is in lower case: 0x4ABC becomes 4abc while 0xABCD before it stays ABCD.
// Small values keep their leading zeros, so the groups hold 8, 4, 4, 4 and 12 digits. Without a
// GUID the text is empty.
TEST_F(ZoneTest, IdentifiersAreGuidTextWithTheThirdGroupInLowerCase) {
    const GUID g = {0xDEADBEEF, 0xABCD, 0x4ABC, {0xFE, 0xDC, 0xBA, 0x98, 0x0A, 0x0B, 0x0C, 0x0D}};
    ce::SetGuidSequence(&g);
    EXPECT_EQ(Text(ULC_TestAccess::FormatUID()), u"DEADBEEF-ABCD-4abc-FEDC-BA980A0B0C0D");
    const GUID small = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 0x4}};
    ce::SetGuidSequence(&small);
    EXPECT_EQ(Text(ULC_TestAccess::FormatUID()), u"00000001-0002-0003-0000-000000000004");
    ct::ArmFault(ct::kComCreateGuid, 1);
    EXPECT_EQ(Text(ULC_TestAccess::FormatUID()), u"");
}

// Transition records with a year are dates that happen once: in other years
// the zone stays in the state the last transition left, which is what the
// stored comparison gives and what the platform's own clock does.
TEST_F(ZoneTest, TransitionsWithAYearHappenOnlyInThatYear) {
    TIME_ZONE_INFORMATION north = ulctest::EasternZone();
    // These initialisers follow the field order of SYSTEMTIME, where the weekday stands between
    // month and day: this is 28 October at 02:00, and the 0 is the weekday.
    north.StandardDate = {2007, 10, 0, 28, 2, 0, 0, 0};
    north.DaylightDate = {2007, 4, 0, 1, 2, 0, 0, 0};
    TIME_ZONE_INFORMATION south{};
    south.Bias = -600;
    south.DaylightBias = -60;
    south.StandardDate = {2007, 3, 0, 25, 3, 0, 0, 0};
    south.DaylightDate = {2007, 10, 0, 28, 2, 0, 0, 0};
    // The northern zone gives 12 + 4 = 16 in daylight time and 12 + 5 = 17 in standard time. The
    // southern one gives 12 - 11 = 1 and 12 - 10 = 2. If the dates were repeated yearly, the
    // summer of 2008 would give 16 in the north and June 2008 would give 2 in the south.
    struct Row {
        const char* label;
        const TIME_ZONE_INFORMATION* zone;
        SYSTEMTIME local;
        WORD utcHour;
    } rows[] = {
        {"north, summer of the year", &north, {2007, 7, 0, 1, 12, 0, 0, 0}, 16},
        {"north, summer of the next year: standard", &north, {2008, 7, 0, 1, 12, 0, 0, 0}, 17},
        {"north, summer of the year before: standard", &north, {2006, 7, 0, 1, 12, 0, 0, 0}, 17},
        {"south, after the last change: daylight", &south, {2008, 6, 0, 15, 12, 0, 0, 0}, 1},
        {"south, before the first change: daylight", &south, {2006, 6, 0, 15, 12, 0, 0, 0}, 1},
        {"south, between the changes: standard", &south, {2007, 6, 0, 15, 12, 0, 0, 0}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Every row reports standard time as the present state, the daylight ones too, so the hour
        // can only come from comparing the dates.
        ce::SetTimeZone(*row.zone, TIME_ZONE_ID_STANDARD);
        SYSTEMTIME utc = ULC_TestAccess::LocalTimeToUTC(row.local);
        EXPECT_EQ(utc.wHour, row.utcHour);
    }
}

} // namespace
