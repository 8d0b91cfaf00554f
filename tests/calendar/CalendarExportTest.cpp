// The appointment and task exports: every line in order, the reads that end
// them, and complete-or-absent under every fault.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calendar/CalendarItems.h"
#include "itemstore/FileUtil.h"
#include "tests/calendar/CalendarFixture.h"

namespace ct = ce::testing;
using ulctest::LinesOf;
using ulctest::StoreDate;

namespace {

// The single path the exports here write to. A file left by one export would be mistaken for the
// next one's output, so the helpers and loops delete it after use.
constexpr const char16_t* kFile = u"\\Temp\\vCalendar.vcs";

// Plain substring search. Expected parts often start with "\r\n" to pin them to the start of a
// line, or span several lines to prove that nothing stands between them.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Adds a checked export and three sample items to the shared calendar fixture. Each sample
// function saves a new item and returns its id, so a test can change or break one item without
// touching another's.
class CalendarExportTest : public ulctest::CalendarTest {
  protected:
    // Exports through the kind's object; the file, or "<none>" when the
    // export failed (and then no file may be left).
    std::string ExportOf(ULC_Poom& poom, long oid) {
        // Restarting the identifier sequence before each export makes the file repeatable, so
        // tests can compare it as a whole text, TZID and UID included.
        ce::SetGuidSequence(&ulctest::kFirstGuid);
        int result = poom.Export(oid, kFile);
        // Presence is taken before the clean-up below and compared with the result in both
        // directions: a failure that leaves a file is reported, and so is a success without one.
        const bool present = DeviceFileExists(kFile);
        EXPECT_EQ(present, result == 1) << "result " << result;
        std::string file = result == 1 ? ReadDeviceFile(kFile) : "<none>";
        DeleteFileIfPresent(kFile);
        return file;
    }

    // A single appointment with no recurrence, meeting status or reminder. The local start of
    // 09:30 appears as 14:30Z in the expected file, so the fixture's zone is five hours behind UTC
    // on that date.
    long PlainAppointment() {
        ct::PimBuilder b;
        return b.Appointment()
            .Set(kPropSubject, u"Dentist")
            .Set(kPropLocation, u"High Street 5")
            .Set(kPropCategories, u"Personal")
            .Set(kPropBody, u"Bring the card")
            .Set(kPropStart, StoreDate(2027, 3, 5, 9, 30))
            .Set(kPropEnd, StoreDate(2027, 3, 5, 10, 0))
            .Set(kPropBusyStatus, olOutOfOffice)
            .Set(kPropSensitivity, olPrivate)
            .Save();
    }
    // Line breaks in the location and categories, with what iCalendar's text
    // escape must mark around them.
    long BrokenTextsAppointment() {
        ct::PimBuilder b;
        // Differs from PlainAppointment in the location and the categories alone. The location
        // ends in a real backslash followed by the letter n, which must not be confused with an
        // escaped line break.
        return b.Appointment()
            .Set(kPropSubject, u"Dentist")
            .Set(kPropLocation, u"Flat 2\r\nHigh St; 5, C:\\n")
            .Set(kPropCategories, u"Personal,\nHealth;x")
            .Set(kPropBody, u"Bring the card")
            .Set(kPropStart, StoreDate(2027, 3, 5, 9, 30))
            .Set(kPropEnd, StoreDate(2027, 3, 5, 10, 0))
            .Set(kPropBusyStatus, olOutOfOffice)
            .Set(kPropSensitivity, olPrivate)
            .Save();
    }
    static std::string BrokenTextsAppointmentFile() {
        // In these literals "\\n" is the two-character escape and "\r\n" a real line end. The
        // comma is escaped in LOCATION but kept in CATEGORIES, where it divides the list, while
        // the semicolon is escaped in both.
        return "BEGIN:VCALENDAR\r\nPRODID:-//Corvane Corporation//Tessaly//EN\r\nVERSION:2.0\r\n"
               "METHOD:PUBLISH\r\nBEGIN:VEVENT\r\nDTSTART:20270305T143000Z\r\n"
               "DTEND:20270305T150000Z\r\nLOCATION:Flat 2\\nHigh St\\; 5\\, C:\\\\n\r\n"
               "SEQUENCE:0\r\nUID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\r\n"
               "DTSTAMP:20261222T170000Z\r\nCATEGORIES:Personal,\\nHealth\\;x\r\n"
               "DESCRIPTION:Bring the card\r\nSUMMARY:Dentist\r\n"
               "PRIORITY:5\r\nCLASS:PRIVATE\r\nSTATUS:OUTOFOFFICE\r\nEND:VEVENT\r\n"
               "END:VCALENDAR\r\n";
    }
    // The start has a date alone and is expected as midnight, T000000; the due time of 17:00 is
    // expected as T170000. Neither carries a Z, since task dates are written in local time.
    long OpenTask() {
        ct::PimBuilder b;
        return b.Task()
            .Set(kPropSubject, u"Send the report")
            .Set(kPropCategories, u"Work")
            .Set(kPropBody, u"Q4")
            .Set(kPropStartDate, StoreDate(2026, 12, 20))
            .Set(kPropDueDate, StoreDate(2026, 12, 31, 17, 0))
            .Set(kPropImportance, olImportanceNormal)
            .Set(kPropSensitivity, olNormal)
            .Save();
    }
};

TEST_F(CalendarExportTest, ARecurringMeetingWithItsZoneAttendeesAndReminder) {
    long oid = RecurringMeeting();
    ASSERT_NE(oid, 0);
    EXPECT_EQ(ExportOf(calendar_, oid), RecurringMeetingFile());
    // A second export has new identifiers, nothing of them kept in the store.
    ce::SetGuidSequence(nullptr);
    // Called directly and not through ExportOf, which would restart the identifier sequence and
    // give both files the same identifiers. The second export overwrites the first file, so each
    // is read before the next call.
    ASSERT_EQ(calendar_.Export(oid, kFile), 1);
    std::vector<std::string> first = LinesOf(ReadDeviceFile(kFile));
    ASSERT_EQ(calendar_.Export(oid, kFile), 1);
    std::vector<std::string> second = LinesOf(ReadDeviceFile(kFile));
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first[5], second[5]) << "TZID";
    // "TZID:" is 5 characters long and DTSTART;TZID=" is 14, so both sides yield the bare
    // 36-character identifier. If they differed, the start time would refer to a zone the file
    // does not define.
    EXPECT_EQ(first[5].substr(5), first[15].substr(14, 36)) << "the DTSTART zone is the block's";
}

TEST_F(CalendarExportTest, APlainAppointmentInUtcWithoutZoneOrAlarm) {
    // With no zone block the first identifier of the sequence goes to the UID, whereas in a
    // recurring item the zone takes it. PRIORITY:5 is expected although the item sets no
    // importance.
    EXPECT_EQ(ExportOf(calendar_, PlainAppointment()),
              "BEGIN:VCALENDAR\r\nPRODID:-//Corvane Corporation//Tessaly//EN\r\nVERSION:2.0\r\n"
              "METHOD:PUBLISH\r\nBEGIN:VEVENT\r\nDTSTART:20270305T143000Z\r\n"
              "DTEND:20270305T150000Z\r\nLOCATION:High Street 5\r\nSEQUENCE:0\r\n"
              "UID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\r\nDTSTAMP:20261222T170000Z\r\n"
              "CATEGORIES:Personal\r\nDESCRIPTION:Bring the card\r\nSUMMARY:Dentist\r\n"
              "PRIORITY:5\r\nCLASS:PRIVATE\r\nSTATUS:OUTOFOFFICE\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
}

TEST_F(CalendarExportTest, AnOpenTaskInLocalTimeAndACompletedRecurringOne) {
    // DTSTAMP ends in Z while DTSTART and DUE do not: the stamp is in UTC, the task's own dates
    // are local.
    EXPECT_EQ(ExportOf(tasks_, OpenTask()),
              "BEGIN:VCALENDAR\r\nPRODID:-//Corvane Corporation//Tessaly//EN\r\nVERSION:2.0\r\n"
              "METHOD:PUBLISH\r\nBEGIN:VTODO\r\nDTSTART:20261220T000000\r\n"
              "DUE:20261231T170000\r\nSTATUS:NEEDS-ACTION\r\nSEQUENCE:0\r\n"
              "UID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\r\nDTSTAMP:20261222T170000Z\r\n"
              "PRIORITY:3\r\nSUMMARY:Send the report\r\nCATEGORIES:Work\r\nDESCRIPTION:Q4\r\n"
              "CLASS:PUBLIC\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(ExportOf(tasks_, CompletedRecurringTask()), CompletedRecurringTaskFile());
}

// LOCATION and CATEGORIES carry no quoted-printable marking: a line break in
// them takes iCalendar's text escape, and a value without one is written as
// stored, backslashes, semicolons and commas included.
TEST(CalendarTextValue, ABreakTakesTheTextEscapeAndNothingElseChanges) {
    // `list` marks a value whose commas divide entries and so stay unescaped even when a break
    // triggers the escape.
    struct Row {
        const char* label;
        const char16_t* value;
        bool list;
        const char16_t* written;
    };
    // CR LF counts as one break, while a CR or LF standing alone is a break of its own: CR CR LF
    // therefore gives two, and so does LF CR. Backslash, semicolon and comma are escaped just in
    // values that hold a break, as the rows with and without one show.
    const Row rows[] = {
        {"no break: as stored", u"C:\\x; a, b", false, u"C:\\x; a, b"},
        {"no break in a list: as stored", u"A,B;C\\", true, u"A,B;C\\"},
        {"empty", u"", false, u""},
        {"CR LF", u"a\r\nb", false, u"a\\nb"},
        {"a lone LF", u"a\nb", false, u"a\\nb"},
        {"a lone CR", u"a\rb", false, u"a\\nb"},
        {"LF CR is two breaks", u"a\n\rb", false, u"a\\n\\nb"},
        {"CR CR LF", u"\r\r\n", false, u"\\n\\n"},
        {"a break at the end", u"a\r\n", false, u"a\\n"},
        {"backslash, semicolon, comma", u"\\;,\n", false, u"\\\\\\;\\,\\n"},
        {"a backslash n stays two characters", u"x\\n\r\n", false, u"x\\\\n\\n"},
        {"a list keeps its commas", u"Work,\nHome;1", true, u"Work,\\nHome\\;1"},
        {"other characters pass", u"\u00e9=3D\t\"\n", false, u"\u00e9=3D\t\"\\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The function rewrites its argument in place, so each row starts from a fresh string.
        CString value(row.value);
        ASSERT_EQ(calendar::EscapeTextValue(value, row.list), calendar::Outcome::Done);
        EXPECT_EQ(std::u16string(value.GetBuffer(), value.Length()), std::u16string(row.written));
    }
}

TEST_F(CalendarExportTest, LocationAndCategoriesWithABreakTakeTheTextEscape) {
    EXPECT_EQ(ExportOf(calendar_, BrokenTextsAppointment()), BrokenTextsAppointmentFile());
    ct::PimBuilder b;
    // The categories and the body both hold a line break but take different forms: the categories
    // get the text escape, the body becomes "D=0D=0A" followed by a quoted-printable soft break, a
    // "=" at the line end.
    const long task = b.Task()
                          .Set(kPropSubject, u"S")
                          .Set(kPropCategories, u"Work,\r\nHome")
                          .Set(kPropBody, u"D\r\n")
                          .Save();
    // The description keeps its quoted-printable form.
    EXPECT_TRUE(Has(ExportOf(tasks_, task),
                    "\r\nSUMMARY:S\r\nCATEGORIES:Work,\\nHome\r\n"
                    "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:D=0D=0A=\r\n\r\n"));
}

TEST_F(CalendarExportTest, AppointmentLinesByTheirFields) {
    struct Row {
        // `set` adds the row's fields to an otherwise bare item; `present` and `absent` list the
        // parts the file must and must not hold.
        const char* label;
        std::function<void(ct::PimBuilder&)> set;
        std::vector<std::string> present, absent;
    };
    // The parts also pin the order and the gaps. "BEGIN:VEVENT\r\nLOCATION:" proves that no
    // ATTENDEE, DTSTART or DTEND line came between, and "PRIORITY:5\r\nSTATUS:" that no CLASS line
    // did.
    const std::vector<Row> rows = {
        {"a meeting without recipients",
         [](ct::PimBuilder& b) { b.Set(kPropMeetingStatus, 1); },
         {"METHOD:REQUEST\r\nBEGIN:VEVENT\r\nLOCATION:"},
         {"ATTENDEE"}},
        {"not a meeting: attendees are not written",
         [](ct::PimBuilder& b) { b.Set(kPropMeetingStatus, 2).Attendee(u"Bo", u"bo@x"); },
         {"METHOD:PUBLISH"},
         {"ATTENDEE"}},
        {"sensitivity personal",
         [](ct::PimBuilder& b) { b.Set(kPropSensitivity, 1); },
         {"\r\nCLASS:PERSONAL\r\n"},
         {}},
        {"sensitivity confidential",
         [](ct::PimBuilder& b) { b.Set(kPropSensitivity, 3); },
         {"\r\nCLASS:CONFIDENTIAL\r\n"},
         {}},
        {"sensitivity 4: no class",
         [](ct::PimBuilder& b) { b.Set(kPropSensitivity, 4); },
         {"PRIORITY:5\r\nSTATUS:"},
         {"CLASS"}},
        {"free",
         [](ct::PimBuilder& b) { b.Set(kPropBusyStatus, olFree); },
         {"\r\nSTATUS:FREE\r\n"},
         {}},
        {"tentative",
         [](ct::PimBuilder& b) { b.Set(kPropBusyStatus, olTentative); },
         {"\r\nSTATUS:TENTATIVE\r\n"},
         {}},
        {"busy",
         [](ct::PimBuilder& b) { b.Set(kPropBusyStatus, olBusy); },
         {"\r\nSTATUS:BUSY\r\n"},
         {}},
        {"a busy status outside the table keeps the record's BUSY",
         [](ct::PimBuilder& b) { b.Set(kPropBusyStatus, 9); },
         {"\r\nSTATUS:BUSY\r\n"},
         {}},
        {"all day, written in UTC like any other",
         [](ct::PimBuilder& b) {
             // Local midnight on 1 July becomes 04:00Z, four hours off, while the March
             // appointment is five hours off. The conversion must therefore use the bias in force
             // on the item's date.
             b.Set(kPropAllDayEvent, 1)
                 .Set(kPropStart, StoreDate(2027, 7, 1))
                 .Set(kPropEnd, StoreDate(2027, 7, 2));
         },
         {"\r\nDTSTART:20270701T040000Z\r\nDTEND:20270702T040000Z\r\n"},
         {}},
        {"empty texts still have their lines",
         [](ct::PimBuilder&) {},
         {"\r\nLOCATION:\r\n", "\r\nCATEGORIES:\r\nDESCRIPTION:\r\nSUMMARY:\r\n"},
         {}},
        {"no dates from the store: no DTSTART or DTEND",
         [](ct::PimBuilder&) {},
         {"BEGIN:VEVENT\r\nLOCATION:"},
         {"DTSTART", "DTEND"}},
        {"a reminder",
         [](ct::PimBuilder& b) {
             // The appointment's trigger is relative, 15 minutes giving -PT15M. The flag decides
             // whether there is an alarm at all: the next row sets the minutes without it and
             // expects none.
             b.Set(kPropReminderSet, 1).Set(kPropReminderMinutesBeforeStart, 15);
         },
         {"\r\nSTATUS:FREE\r\nBEGIN:VALARM\r\nTRIGGER:-PT15M\r\nACTION:DISPLAY\r\n"
          "DESCRIPTION:Reminder\r\nEND:VALARM\r\nEND:VEVENT\r\n"},
         {}},
        {"a reminder not set",
         [](ct::PimBuilder& b) { b.Set(kPropReminderMinutesBeforeStart, 15); },
         {},
         {"VALARM"}},
        {"percent signs and quotes pass unchanged",
         [](ct::PimBuilder& b) {
             // Stored text must never serve as a format string: "%s" and "%d" would then be read
             // as directives and take arguments that are not there.
             b.Set(kPropSubject, u"100% %s")
                 .Set(kPropMeetingStatus, 1)
                 .Attendee(u"A \"B\" %d", u"a@x");
         },
         {"\r\nSUMMARY:100% %s\r\n",
          "ATTENDEE;CN=\"A \"B\" %d\";ROLE=REQ-PARTICIPANT;RSVP=TRUE:MAILTO:a@x\r\n"},
         {}},
        {"a recurring type without a rule: the zone, no RRULE",
         [](ct::PimBuilder& b) {
             // A recurring type is enough to bring the zone block and a local start time, 08:00
             // written with a TZID and without Z, even though no pattern supplies an RRULE.
             b.Set(kPropRecurrenceType, 4).Set(kPropStart, StoreDate(2027, 1, 4, 8, 0));
         },
         {"END:VTIMEZONE\r\nBEGIN:VEVENT\r\nDTSTART;TZID=\"0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\""
          ":20270104T080000\r\nLOCATION:"},
         {"RRULE"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ct::PimBuilder b;
        // Starts the item before the row adds its fields, since `set` expects a builder with an
        // open item. Tasks use the same pattern with Task().
        b.Appointment();
        row.set(b);
        long oid = b.Save();
        // A failed save would make every check on the file meaningless, so it ends the test here
        // with the builder's own message.
        ASSERT_NE(oid, 0) << b.Error();
        std::string file = ExportOf(calendar_, oid);
        for (auto& p : row.present)
            EXPECT_TRUE(Has(file, p)) << p << "\n" << file;
        for (auto& a : row.absent)
            EXPECT_FALSE(Has(file, a)) << a << "\n" << file;
    }
}

TEST_F(CalendarExportTest, TaskLinesByTheirFields) {
    struct Row {
        const char* label;
        std::function<void(ct::PimBuilder&)> set;
        std::vector<std::string> present, absent;
    };
    // The priority runs against the importance: 0, 1 and 2 give 5, 3 and 1, because iCalendar
    // ranks 1 highest. Unlike appointments, tasks get no CLASS line for personal or confidential.
    // The absent part "COMPLETED:" keeps its colon where STATUS:COMPLETED is expected, and drops
    // it where neither may appear.
    const std::vector<Row> rows = {
        {"low", [](ct::PimBuilder& b) { b.Set(kPropImportance, 0); }, {"\r\nPRIORITY:5\r\n"}, {}},
        {"normal",
         [](ct::PimBuilder& b) { b.Set(kPropImportance, 1); },
         {"\r\nPRIORITY:3\r\n"},
         {}},
        {"high", [](ct::PimBuilder& b) { b.Set(kPropImportance, 2); }, {"\r\nPRIORITY:1\r\n"}, {}},
        {"an importance above high: no priority",
         [](ct::PimBuilder& b) { b.Set(kPropImportance, 3); },
         {"DTSTAMP"},
         {"PRIORITY"}},
        {"a negative importance: no priority",
         [](ct::PimBuilder& b) { b.Set(kPropImportance, -1); },
         {"DTSTAMP"},
         {"PRIORITY"}},
        {"personal: no class",
         [](ct::PimBuilder& b) { b.Set(kPropSensitivity, 1); },
         {},
         {"CLASS"}},
        {"confidential: no class",
         [](ct::PimBuilder& b) { b.Set(kPropSensitivity, 3); },
         {},
         {"CLASS"}},
        {"private",
         [](ct::PimBuilder& b) { b.Set(kPropSensitivity, 2); },
         {"\r\nCLASS:PRIVATE\r\nEND:VTODO"},
         {}},
        {"completed without a completion date",
         [](ct::PimBuilder& b) { b.Set(kPropComplete, 1); },
         {"\r\nSTATUS:COMPLETED\r\nSEQUENCE:0\r\n"},
         {"COMPLETED:"}},
        {"open with a completion date: none written",
         [](ct::PimBuilder& b) { b.Set(kPropDateCompleted, StoreDate(2027, 1, 1)); },
         {"\r\nSTATUS:NEEDS-ACTION\r\nSEQUENCE:0\r\n"},
         {"COMPLETED"}},
        {"no dates: no DTSTART or DUE",
         [](ct::PimBuilder&) {},
         {"BEGIN:VTODO\r\nSTATUS:NEEDS-ACTION\r\n"},
         {"DTSTART", "DUE"}},
        {"the text properties: summary, categories, description",
         [](ct::PimBuilder& b) {
             // One part spans all three lines, which fixes their order as well as their contents:
             // summary, categories, description.
             b.Set(kPropSubject, u"S").Set(kPropCategories, u"C").Set(kPropBody, u"D");
         },
         {"\r\nSUMMARY:S\r\nCATEGORIES:C\r\nDESCRIPTION:D\r\n"},
         {}},
        {"a reminder is an absolute moment in UTC",
         [](ct::PimBuilder& b) {
             // 09:00 local on 1 July is 13:00Z, with the four hours of summer time. A task's
             // trigger is a moment of its own and not a lead time as in an appointment, and it
             // carries a Z although the task's other dates do not.
             b.Set(kPropReminderSet, 1).Set(kPropReminderTime, StoreDate(2027, 7, 1, 9, 0));
         },
         {"\r\nBEGIN:VALARM\r\nTRIGGER:20270701T130000Z\r\nACTION:DISPLAY\r\n"
          "DESCRIPTION:Reminder\r\nEND:VALARM\r\nEND:VTODO\r\n"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ct::PimBuilder b;
        b.Task();
        row.set(b);
        long oid = b.Save();
        ASSERT_NE(oid, 0) << b.Error();
        std::string file = ExportOf(tasks_, oid);
        for (auto& p : row.present)
            EXPECT_TRUE(Has(file, p)) << p << "\n" << file;
        for (auto& a : row.absent)
            EXPECT_FALSE(Has(file, a)) << a << "\n" << file;
    }
}

TEST_F(CalendarExportTest, ReadsThatEndTheExportAndReadsThatOnlyLoseALine) {
    struct Row {
        const char* label;
        bool task;
        CEPROPID property;      // made to fail
        std::string gone;       // what the file then lacks; "" when it fails
        std::string still = ""; // and still has
    };
    // An empty `gone` means the failed read must end the export. In the other rows the line is
    // dropped or takes a fallback: an unreadable subject leaves an empty SUMMARY, and an
    // unreadable busy status becomes BUSY.
    const std::vector<Row> rows = {
        {"meeting status", false, kPropMeetingStatus, ""},
        {"recurring flag", false, kPropIsRecurring, ""},
        {"sensitivity", false, kPropSensitivity, ""},
        {"reminder flag", false, kPropReminderSet, ""},
        {"reminder lead time", false, kPropReminderMinutesBeforeStart, ""},
        {"identifier: an empty record is no export", false, kPropOid, ""},
        {"the pattern", false, kPropRecurrencePattern, "RRULE", "DTEND;TZID"},
        {"the attendee list", false, kPropRecipients, "ATTENDEE", "METHOD:REQUEST"},
        {"the attendee count", false, kPropRecipientCount, "ATTENDEE", "METHOD:REQUEST"},
        {"the subject, emptied", false, kPropSubject, "SUMMARY:Design", "\r\nSUMMARY:\r\n"},
        {"the start, left out", false, kPropStart, "DTSTART", "DTEND;TZID"},
        {"the busy status, BUSY", false, kPropBusyStatus, "STATUS:FREE", "STATUS:BUSY"},
        {"task: recurring flag", true, kPropIsRecurring, ""},
        {"task: complete flag", true, kPropComplete, ""},
        {"task: sensitivity", true, kPropSensitivity, ""},
        {"task: reminder flag", true, kPropReminderSet, ""},
        {"task: reminder time", true, kPropReminderTime, ""},
        {"task: identifier", true, kPropOid, ""},
        {"task: the pattern", true, kPropRecurrencePattern, "RRULE", "COMPLETED:"},
        {"task: importance", true, kPropImportance, "PRIORITY", "SUMMARY"},
        {"task: completion date", true, kPropDateCompleted, "COMPLETED:", "STATUS:COMPLETED"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row breaks a read on an item of its own, so nothing carries over from the row
        // before.
        long oid = row.task ? CompletedRecurringTask() : RecurringMeeting();
        ct::FailPropertyRead(oid, row.property);
        std::string file = ExportOf(row.task ? tasks_ : calendar_, oid);
        // Cleared before the next row builds and saves its item, so that each row runs with a
        // single failing property.
        ct::ClearPropertyFaults();
        if (row.gone.empty()) {
            EXPECT_EQ(file, "<none>");
            continue;
        }
        EXPECT_FALSE(Has(file, row.gone)) << file;
        // A line could also be missing because the file was cut short. This part and the
        // calendar's closing line rule that out.
        EXPECT_TRUE(Has(file, row.still)) << file;
        EXPECT_TRUE(Has(file, "\r\nEND:VCALENDAR\r\n")) << file;
    }
    // A recipient that cannot be had is skipped.
    long oid = RecurringMeeting();
    // Here the recipient itself fails, not the list. The first attendee is dropped, and the second
    // must follow BEGIN:VEVENT directly, with no empty line in place of the lost one.
    ct::FailRecipient(oid, 1);
    std::string file = ExportOf(calendar_, oid);
    EXPECT_FALSE(Has(file, "Ann")) << file;
    EXPECT_TRUE(Has(file, "\r\nBEGIN:VEVENT\r\nATTENDEE;CN=\"Bo Chen\";")) << file;
}

TEST_F(CalendarExportTest, ATaskReminderWithoutATimeFails) {
    ct::PimBuilder b;
    // The read of the reminder time succeeds here, unlike in the table above; it is the stored
    // value, no date, that ends the export.
    long oid = b.Task().Set(kPropReminderSet, 1).Set(kPropReminderTime, kNoDate).Save();
    EXPECT_EQ(ExportOf(tasks_, oid), "<none>");
}

TEST_F(CalendarExportTest, WithoutZoneInformationOnlyARecurringItemFails) {
    // All zero, with no zone names. Such a structure counts as having no zone information, and a
    // recurring item cannot be written without its zone block.
    TIME_ZONE_INFORMATION none{};
    ce::SetTimeZone(none, TIME_ZONE_ID_UNKNOWN);
    // One item of each kind is made recurring, shown to fail, and then turned into a single one,
    // so the recurrence is the one thing that changes between failure and success.
    long meeting = RecurringMeeting(), task = CompletedRecurringTask();
    EXPECT_EQ(ExportOf(calendar_, meeting), "<none>");
    EXPECT_EQ(ExportOf(tasks_, task), "<none>");
    // Made single, both export.
    for (long oid : {meeting, task}) {
        IAppointment* a = Open<IAppointment>(oid);
        // `t` is another view of the same pointer and holds no reference of its own, which is why
        // one Release at the end serves both kinds.
        ITask* t = oid == task ? reinterpret_cast<ITask*>(a) : nullptr;
        ASSERT_TRUE(a);
        if (t) {
            // The cleared pattern has to be saved, because the export goes by the item's id and
            // reads it from the store again.
            t->ClearRecurrencePattern();
            t->Save();
        } else {
            a->ClearRecurrencePattern();
            a->Save();
        }
        a->Release();
    }
    std::string single = ExportOf(calendar_, meeting);
    EXPECT_TRUE(Has(single, "METHOD:REQUEST\r\nBEGIN:VEVENT\r\n")) << single;
    // The meeting starts at 14:00 local time. With the bias at zero, the conversion to UTC leaves
    // the digits as they are and adds the Z.
    EXPECT_TRUE(Has(single, "\r\nDTSTART:20270106T140000Z\r\n")) << single;
    std::string done = ExportOf(tasks_, task);
    EXPECT_TRUE(Has(done, "\r\nDTSTART:20270115T090000\r\nDUE:20270115T170000\r\n")) << done;

    // UTC, as a new device has it, is zone information.
    TIME_ZONE_INFORMATION utc{};
    // Copies at most 31 characters into a field of 32, and the zeroed structure supplies the NUL.
    // This name is the sole difference from `none`, so it is what makes a zero bias count as real
    // zone information.
    std::u16string(u"Coordinated Universal Time").copy(utc.StandardName, 31);
    ce::SetTimeZone(utc, TIME_ZONE_ID_UNKNOWN);
    std::string block = ExportOf(calendar_, RecurringMeeting());
    EXPECT_TRUE(Has(block, "TZOFFSETFROM:+0000\r\nTZOFFSETTO:+0000\r\n"
                           "TZNAME:Coordinated Universal Time\r\n"))
        << block;
    EXPECT_TRUE(Has(block, "UNTIL=20270630T000000Z")) << block;
}

TEST_F(CalendarExportTest, AFailedZoneQueryFailsARecurringExportOnly) {
    long meeting = RecurringMeeting();
    // Fails the first zone query, which in a recurring export is the one for the zone block;
    // without the block there is no file.
    ct::ArmFault(ct::kTimeZoneQuery, 1); // the block's
    EXPECT_EQ(ExportOf(calendar_, meeting), "<none>");
    // In a conversion to UTC the platform's own conversion stands in, with
    // the bias in effect now (December: standard time), not zeros.
    ct::ArmFault(ct::kTimeZoneQuery, 1, ct::FaultMode::Persistent);
    // 09:30 local must still become 14:30Z while every zone query fails. A conversion that fell
    // back to zeros would write 09:30Z.
    std::string file = ExportOf(calendar_, PlainAppointment());
    EXPECT_TRUE(Has(file, "\r\nDTSTART:20270305T143000Z\r\n")) << file;
}

TEST_F(CalendarExportTest, WithoutGuidsTheIdentifiersAreEmptyAndTheExportGoesOn) {
    long oid = RecurringMeeting();
    ce::SetGuidSequence(&ulctest::kFirstGuid);
    // The zone asks for its identifier before the event does, so failing the first call empties
    // the TZID. The failed call takes nothing from the sequence, and the UID receives the
    // identifier the zone would have had.
    ct::ArmFault(ct::kComCreateGuid, 1); // the zone's
    ASSERT_EQ(calendar_.Export(oid, kFile), 1);
    std::string file = ReadDeviceFile(kFile);
    EXPECT_TRUE(Has(file, "\r\nTZID:\r\n")) << file;
    // The start line must carry the same empty identifier as the block, so that the two still
    // agree.
    EXPECT_TRUE(Has(file, "\r\nDTSTART;TZID=\"\":20270106T140000\r\n")) << file;
    EXPECT_TRUE(Has(file, "\r\nUID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\r\n")) << file;
    // A lasting fault reaches both calls, so the task loses its TZID and its UID and is still
    // exported.
    ct::ArmFault(ct::kComCreateGuid, 1, ct::FaultMode::Persistent);
    ASSERT_EQ(tasks_.Export(CompletedRecurringTask(), kFile), 1);
    file = ReadDeviceFile(kFile);
    EXPECT_TRUE(Has(file, "\r\nTZID:\r\n") && Has(file, "\r\nUID:\r\n")) << file;
}

TEST_F(CalendarExportTest, WrongKindsNullsAndFilesThatCannotBeWritten) {
    long meeting = RecurringMeeting(), task = CompletedRecurringTask();
    // The id is valid but belongs to the other kind of item: each object must refuse it and leave
    // no file.
    EXPECT_EQ(ExportOf(calendar_, task), "<none>");
    EXPECT_EQ(ExportOf(tasks_, meeting), "<none>");
    EXPECT_EQ(calendar_.Export(meeting, nullptr), 0);
    IAppointment* a = Open<IAppointment>(meeting);
    ASSERT_TRUE(a);
    // Calls the exporters below Export, where a null item can be passed directly; Export itself
    // takes an id.
    EXPECT_EQ(ULC_TestAccess::ExportAppointment(calendar_, nullptr, kFile), 0);
    EXPECT_EQ(ULC_TestAccess::ExportAppointment(calendar_, a, nullptr), 0);
    EXPECT_EQ(ULC_TestAccess::ExportTask(tasks_, nullptr, kFile), 0);
    EXPECT_FALSE(DeviceFileExists(kFile));
    a->Release();
    // A read-only file is left as it was; a close that fails leaves none.
    ulctest::WriteHostFile(Host(kFile), "old");
    ASSERT_TRUE(SetFileAttributesW(kFile, FILE_ATTRIBUTE_READONLY));
    // Export is called directly because ExportOf expects no file after a failure and would delete
    // this one. The old contents must survive, so the clean-up after a failure may not remove a
    // file the export could not open.
    EXPECT_EQ(calendar_.Export(meeting, kFile), 0);
    EXPECT_EQ(ReadDeviceFile(kFile), "old");
    SetFileAttributesW(kFile, 0);
    // Everything has been written by the time the close fails, yet the export must still answer 0
    // and remove the file, since a failed close can mean lost data.
    ct::ArmFault(ct::kFileClose, 1);
    EXPECT_EQ(ExportOf(tasks_, task), "<none>");
}

// The exporters' standard test: fail the 1st, 2nd, ... call until the export
// runs clean, in both modes; each pass gives 0 and no file, or 1 and the
// complete file, and nothing leaks.
TEST_F(CalendarExportTest, CompleteOrAbsentUnderEveryFault) {
    struct Item {
        const char* label;
        ULC_Poom* poom;
        long oid;
        std::string file;
    };
    // The argument makes a meeting with three more attendees, whose lines are added to the
    // expected text below.
    const long meeting = RecurringMeeting(true);
    ASSERT_EQ(ExportOf(calendar_, meeting).size() > 0, true);
    std::string meetingFile = RecurringMeetingFile();
    const std::string attendees =
        "ATTENDEE;CN=\"Cy\";ROLE=REQ-PARTICIPANT;RSVP=TRUE:MAILTO:cy@example.org\r\n"
        "ATTENDEE;CN=\"Di\";ROLE=REQ-PARTICIPANT;RSVP=TRUE:MAILTO:di@example.org\r\n"
        "ATTENDEE;CN=\"Ed\";ROLE=REQ-PARTICIPANT;RSVP=TRUE:MAILTO:ed@example.org\r\n";
    // The search includes the ";" so that it finds the event's start line, the one with a TZID.
    // Attendee lines come just before it, so the new ones land after those already there.
    meetingFile.insert(meetingFile.find("DTSTART;"), attendees);
    const std::vector<Item> items = {
        {"meeting", &calendar_, meeting, meetingFile},
        {"task", &tasks_, CompletedRecurringTask(), CompletedRecurringTaskFile()},
        {"escaped texts", &calendar_, BrokenTextsAppointment(), BrokenTextsAppointmentFile()},
    };
    for (const Item& item : items) {
        // A run without faults must match the expected text first; otherwise the passes below
        // would blame a fault for a difference that was there all along.
        ASSERT_EQ(ExportOf(*item.poom, item.oid), item.file) << item.label;
        for (const char* point :
             {ct::kFileWrite, ct::kHeapAlloc, ct::kFileOpen, ct::kFileClose, ct::kStoreLookup}) {
            ce::SetGuidSequence(&ulctest::kFirstGuid);
            // Counts how often a clean export reaches this point, which sets how many passes are
            // needed. The difference of two readings is used because the counter keeps running
            // across exports.
            long before = ct::CallCount(point);
            ASSERT_EQ(item.poom->Export(item.oid, kFile), 1);
            const long calls = ct::CallCount(point) - before;
            DeleteFileIfPresent(kFile);
            for (auto mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
                bool clean = false;
                // With 7 calls, passes 1 to 7 each hit a different one, and pass 8 arms a call
                // that is not reached and so runs clean. The loop stops at the first clean pass.
                for (long nth = 1; nth <= calls + 1 && !clean; ++nth) {
                    SCOPED_TRACE(std::string(item.label) + " " + point + " #" +
                                 std::to_string(nth) +
                                 (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                    long blocks = ct::LiveHeapBlocks();
                    long injected = ct::FaultsInjected(point);
                    ce::SetGuidSequence(&ulctest::kFirstGuid);
                    ct::ArmFault(point, static_cast<int>(nth), mode);
                    int result = item.poom->Export(item.oid, kFile);
                    // A pass is clean when its fault was never triggered, whatever the result. An
                    // export may also survive a triggered fault and answer 1.
                    clean = ct::FaultsInjected(point) == injected;
                    // Disarmed before the file is read back and deleted, so that an armed fault
                    // cannot strike the test's own file access.
                    ct::DisarmAllFaults();
                    // Success under a fault is accepted if the file is complete to the last byte;
                    // anything less has to be reported as a failure with no file left.
                    if (result == 1)
                        ASSERT_EQ(ReadDeviceFile(kFile), item.file);
                    else
                        ASSERT_FALSE(DeviceFileExists(kFile));
                    // The count is compared where the build can keep it exact; elsewhere a
                    // difference would prove nothing.
                    if (ulctest::kHeapCountIsExact) {
                        EXPECT_EQ(ct::LiveHeapBlocks(), blocks) << "leaked";
                    }
                    DeleteFileIfPresent(kFile);
                    // The next export works.
                    if (!clean) {
                        // With the fault gone, the same object must export at once, which shows
                        // that the failed pass left no open file or half-changed state behind.
                        ce::SetGuidSequence(&ulctest::kFirstGuid);
                        ASSERT_EQ(item.poom->Export(item.oid, kFile), 1);
                        DeleteFileIfPresent(kFile);
                    }
                }
                // Also fails when the faults themselves cause extra calls, so that even pass calls
                // + 1 still hits one.
                EXPECT_TRUE(clean) << point << " kept failing";
            }
        }
    }
}

// Every store read the exports make, failed on its own: the export answers 0
// with no file, or 1 with a file that is whole (begins and ends its
// calendar), and nothing leaks.
TEST_F(CalendarExportTest, EveryStoreReadFailedOnItsOwn) {
    // The list covers both kinds. A property that one kind does not read leaves its file unchanged
    // and counts neither as failed nor as lost.
    const CEPROPID reads[] = {
        kPropOid,
        kPropSubject,
        kPropLocation,
        kPropCategories,
        kPropBody,
        kPropStart,
        kPropEnd,
        kPropBusyStatus,
        kPropMeetingStatus,
        kPropIsRecurring,
        kPropRecipients,
        kPropRecipientCount,
        kPropRecipientName,
        kPropRecipientAddress,
        kPropRecurrencePattern,
        kPropRecurrenceType,
        kPropRecurrenceInterval,
        kPropRecurrenceDayOfWeekMask,
        kPropRecurrenceInstance,
        kPropRecurrenceDayOfMonth,
        kPropRecurrenceMonthOfYear,
        kPropRecurrenceNoEndDate,
        kPropRecurrenceOccurrences,
        kPropRecurrencePatternEndDate,
        kPropAllDayEvent,
        kPropSensitivity,
        kPropReminderSet,
        kPropReminderMinutesBeforeStart,
        kPropStartDate,
        kPropDueDate,
        kPropDateCompleted,
        kPropComplete,
        kPropImportance,
        kPropReminderTime,
    };
    const long meeting = RecurringMeeting(), task = CompletedRecurringTask();
    for (long oid : {meeting, task}) {
        ULC_Poom& poom = oid == meeting ? calendar_ : tasks_;
        // `failed` counts exports that ended without a file, `lost` those that succeeded with a
        // file different from the normal one.
        int failed = 0, lost = 0;
        for (CEPROPID id : reads) {
            SCOPED_TRACE((oid == meeting ? "meeting, property " : "task, property ") +
                         std::to_string(id));
            long blocks = ct::LiveHeapBlocks();
            ct::FailPropertyRead(oid, id);
            std::string file = ExportOf(poom, oid);
            ct::ClearPropertyFaults();
            if (ulctest::kHeapCountIsExact) {
                EXPECT_EQ(ct::LiveHeapBlocks(), blocks) << "leaked";
            }
            if (file == "<none>") {
                ++failed;
                continue;
            }
            // Searching backwards from position 0 can match at the very start alone, so this is a
            // prefix test.
            EXPECT_EQ(file.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << file;
            // "END:VCALENDAR\r\n" is 15 characters long. The size test comes first so that the
            // subtraction cannot wrap around on a shorter file.
            EXPECT_TRUE(file.size() > 15 &&
                        file.compare(file.size() - 15, 15, "END:VCALENDAR\r\n") == 0)
                << file;
            lost +=
                file != (oid == meeting ? RecurringMeetingFile() : CompletedRecurringTaskFile());
        }
        // Both counts must be above zero for each kind. If the injected failures had no effect,
        // every file would be normal and the checks in the loop would pass without testing
        // anything.
        EXPECT_GT(failed, 0);
        EXPECT_GT(lost, 0);
    }
}

} // namespace
