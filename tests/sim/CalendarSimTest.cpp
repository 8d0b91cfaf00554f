// ulcsim calendar and task: the library's calendar members as a person runs
// them, with the device's zone, clock and GUIDs set from the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SimRunner.h"

namespace {

using ulctest::SimRun;

// A plain substring search. Most callers put line ends around the text they seek, so that it must
// match a whole line and not a part of a longer one: "\n" in printed output, "\r\n" in the
// exported files.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CalendarSimTest : public ulctest::SimTestBase {
  protected:
    // Takes a path below the device's file root, with forward slashes and no leading one: the
    // device's \Temp\none.vcs is "Temp/none.vcs" here.
    bool Exists(const std::string& relative) {
        return ulctest::HostFileExists(device_ + "/files/" + relative);
    }

    // The demo store: the weekly stand-up, the recurring design review with
    // two attendees and a reminder, three tasks (the last recurring).
    const std::string standUp_ = "1003", review_ = "1004", report_ = "1005", venue_ = "1006",
                      backup_ = "1007";
};

TEST_F(CalendarSimTest, TheDemoExportsTheRecurringMeetingAndShowsIt) {
    SimRun r = Sim({"demo"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The output is cut at this heading, so the lines below cannot be matched by an earlier part
    // of the demo. The assertion has to come first, since substr() throws when given npos.
    size_t meeting = r.out.find("4. The recurring meeting");
    ASSERT_NE(meeting, std::string::npos) << r.out;
    std::string shown = r.out.substr(meeting);
    for (const char* line :
         {"\nMETHOD:REQUEST\n", "\nBEGIN:VTIMEZONE\n", "\nTZNAME:Coordinated Universal Time\n",
          "\nATTENDEE;CN=\"Ann Lee\";ROLE=REQ-PARTICIPANT;RSVP=TRUE:MAILTO:ann.lee@example.com\n",
          "\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;UNTIL=20270630T000000Z;WKST=SU\n",
          "\nTRIGGER:-PT15M\n", "\nEND:VCALENDAR\n"})
        EXPECT_TRUE(Has(shown, line)) << line << "\n" << shown;
    // The file keeps the CRLF line ends that the printed form shows as plain newlines.
    EXPECT_TRUE(Has(File("Temp/vCalendar.vcs"), "\r\nSUMMARY:Design review\r\n"));
}

TEST_F(CalendarSimTest, AFrozenClockAndFixedGuidsMakeTheSameBytes) {
    // Options for the device stand before the command, those of the command after it.
    const std::vector<std::string> run = {"--clock",  "2026-12-24T10:00", "--fixed-guids",
                                          "calendar", "export",           review_};
    ASSERT_EQ(Sim(run).status, 0);
    std::string first = File("Temp/vCalendar.vcs");
    ASSERT_EQ(Sim(run).status, 0);
    EXPECT_EQ(File("Temp/vCalendar.vcs"), first);
    // The fixed GUIDs count up from zero within a run: the time zone takes the first, ending in 0,
    // and the item the second, ending in 1. Each run starts the count again; otherwise the two
    // files would differ.
    EXPECT_TRUE(Has(first, "\r\nTZID:00000001-0000-4000-8000-000000000000\r\n")) << first;
    EXPECT_TRUE(Has(first, "\r\nUID:00000001-0000-4000-8000-000000000001\r\n")) << first;
    EXPECT_TRUE(Has(first, "\r\nDTSTAMP:20261224T100000Z\r\n")) << first;
    // Without them, the next export differs.
    ASSERT_EQ(Sim({"calendar", "export", review_}).status, 0);
    EXPECT_NE(File("Temp/vCalendar.vcs"), first);
}

TEST_F(CalendarSimTest, TheZoneOptionsSetTheDevicesZoneForOneCommand) {
    // The first three numbers are minutes: 300 behind UTC, nothing more in standard time and 60
    // less in daylight time. That gives 300 + 0, or -0500, for standard and 300 - 60 = 240, or
    // -0400, for daylight, the two offsets expected below.
    SimRun r = Sim({"--zone", "300,0,-60,11.1.0@02:00,3.2.0@02:00", "--zone-name",
                    "Eastern Standard Time", "calendar", "export", review_, "--show"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(
        Has(r.out, "\nTZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nTZNAME:Eastern Standard Time\n"))
        << r.out;
    // The last day, 30 June, falls in daylight time, so its local midnight is 04:00 UTC.
    EXPECT_TRUE(Has(r.out, "UNTIL=20270630T040000Z")) << r.out;

    // Without zone information a recurring item cannot go; a single one can.
    r = Sim({"--no-zone-info", "calendar", "export", review_, "--out", "\\Temp\\none.vcs"});
    // The refusal is status 1, a command that was understood but failed, and it must leave no file
    // behind.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "it recurs: the device's zone information is needed")) << r.out;
    EXPECT_FALSE(Exists("Temp/none.vcs"));
    // The same split among tasks: the recurring one is refused, and the single one goes out with a
    // floating start, neither a Z nor a TZID on it.
    r = Sim({"--no-zone-info", "task", "export", backup_});
    EXPECT_EQ(r.status, 1) << r.out;
    r = Sim({"--no-zone-info", "task", "export", report_, "--show"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "\nBEGIN:VTODO\nDTSTART:20261220T000000\n")) << r.out;

    // The next command has the device's own zone again.
    r = Sim({"calendar", "export", review_, "--show"});
    // The zone given on an earlier command line must not have been stored on the device.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "TZOFFSETTO:+0000")) << r.out;
    // A zone that does not parse is a usage error.
    EXPECT_EQ(Sim({"--zone", "east", "calendar", "export", review_}).status, 2);
    // The form is right but February has no 30th day; the clock is checked as a real date, and a
    // bad one is a usage error too.
    EXPECT_EQ(Sim({"--clock", "2026-02-30T10:00", "calendar", "export", review_}).status, 2);
}

TEST_F(CalendarSimTest, StoreAddTakesRecurrenceAndReminder) {
    // Each field is followed to its line in the export: Sensitivity=1 to CLASS:PERSONAL,
    // BusyStatus=1 to STATUS:TENTATIVE, and Reminder=15, in minutes before the start, to -PT15M.
    // The start, 4 January 2027, is a Monday and so fits Days=MO,WE.
    std::string oid = Add({"store", "add", "appointment", "Subject=Planning", "Location=Room 9",
                           "Start=2027-01-04T10:00", "End=2027-01-04T11:00", "Recurrence=weekly",
                           "Interval=2", "Days=MO,WE", "Until=2027-06-30", "Reminder=15",
                           "Sensitivity=1", "BusyStatus=1", "--attendee", "Cy <cy@example.org>"});
    SimRun r = Sim({"--fixed-guids", "calendar", "export", oid, "--show"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line :
         {"\nATTENDEE;CN=\"Cy\";ROLE=REQ-PARTICIPANT;RSVP=TRUE:MAILTO:cy@example.org\n",
          "\nDTSTART;TZID=\"00000001-0000-4000-8000-000000000000\":20270104T100000\n",
          "\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;UNTIL=20270630T000000Z;WKST=SU\n",
          "\nCLASS:PERSONAL\nSTATUS:TENTATIVE\nBEGIN:VALARM\nTRIGGER:-PT15M\n"})
        EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;

    // A task's reminder is a moment, not a number of minutes, so its TRIGGER is a UTC time. The
    // interval is not given and comes out as 1; Importance=0 comes out as PRIORITY:5.
    std::string task =
        Add({"store", "add", "task", "Subject=Water the plants", "StartDate=2027-01-02T08:00",
             "DueDate=2027-01-02T09:00", "Recurrence=daily", "Count=5", "Reminder=2027-01-02T07:30",
             "Importance=0"});
    r = Sim({"task", "export", task, "--show"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=5;WKST=SU\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nPRIORITY:5\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nTRIGGER:20270102T073000Z\n")) << r.out;
    // A recurrence without an end has none.
    std::string endless = Add({"store", "add", "task", "Subject=Stretch", "Recurrence=daily"});
    // WKST directly after INTERVAL leaves no room for a COUNT or UNTIL between them.
    r = Sim({"task", "export", endless, "--show"});
    EXPECT_TRUE(Has(r.out, "\nRRULE:FREQ=DAILY;INTERVAL=1;WKST=SU\n")) << r.out;

    // An unknown word is a usage error, and one bad day spoils the whole list even when the day
    // before it is good.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"store", "add", "task", "Recurrence=hourly"},
          std::vector<std::string>{"store", "add", "appointment", "Days=MO,XX"}}) {
        r = Sim(bad);
        EXPECT_EQ(r.status, 2) << r.out;
    }
}

TEST_F(CalendarSimTest, FieldsAndRecords) {
    SimRun r = Sim({"calendar", "fields", review_});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, " 2 Start        20261223140000\n")) << r.out;
    EXPECT_TRUE(Has(r.out, " 5 Recurrence   1\n")) << r.out;
    EXPECT_TRUE(
        Has(r.out, " 7 Attendees    Ann Lee(ann.lee@example.com);Bo Chen(bo.chen@example.net);\n"))
        << r.out;
    // Later lines of a text are indented by 16 spaces, to the column where the values start.
    EXPECT_TRUE(Has(r.out, "10 Notes        Slides first.\n                Then the demo.\n"))
        << r.out;
    r = Sim({"calendar", "record", review_});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "MMS_APPOINTMENT\n  identifier  " + review_ + "\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "  start       2026-12-23 14:00:00\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "  busy code   0 (busy)\n")) << r.out;
    r = Sim({"task", "fields", venue_});
    ASSERT_EQ(r.status, 0) << r.out;
    // The two -1 values mean opposite things: for Complete it is true, as this task is done, while
    // for Recurrence it means that the item does not recur; the review, which does, shows 1. The
    // record below prints the same completion as 1.
    EXPECT_TRUE(Has(r.out, " 2 Complete     -1\n")) << r.out;
    EXPECT_TRUE(Has(r.out, " 5 Recurrence   -1\n")) << r.out;
    r = Sim({"task", "record", venue_});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "  start date  (none)\n  due date    2026-12-01 00:00:00\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "  complete    1\n")) << r.out;

    // Errors a person makes.
    r = Sim({"calendar", "fields", report_});
    // Status 1 is for a well-formed request the store cannot meet, an item of the wrong kind or an
    // unknown number. A missing or non-numeric identifier and an unknown subcommand give 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "item " + report_ + " is not an appointment")) << r.out;
    r = Sim({"task", "record", "4242"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "no task 4242 in the store")) << r.out;
    EXPECT_EQ(Sim({"task", "export"}).status, 2);
    EXPECT_EQ(Sim({"calendar", "fields", "x"}).status, 2);
    EXPECT_EQ(Sim({"calendar", "frobnicate"}).status, 2);
    r = Sim({"task", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "Usage: ulcsim task export OID")) << r.out;
}

TEST_F(CalendarSimTest, ExportAllWritesEveryItemOfTheKind) {
    // With --all each item gets its own file, named by its identifier, such as 1003.vcs.
    SimRun r = Sim({"calendar", "export", "--all"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Exported 2 of 2 appointments to \\Temp\\vCalendars (")) << r.out;
    EXPECT_FALSE(Has(r.out, "\r")) << "progress only on a terminal";
    EXPECT_TRUE(Has(File("Temp/vCalendars/" + standUp_ + ".vcs"), "SUMMARY:Team stand-up"));
    EXPECT_TRUE(Has(File("Temp/vCalendars/" + review_ + ".vcs"), "SUMMARY:Design review"));

    // Without zone information the recurring ones fail, and are counted.
    r = Sim({"--no-zone-info", "task", "export", "--all", "--out-dir", "\\Temp\\t"});
    // One failure is enough for status 1, but it does not undo the rest: the count says 2 of 3,
    // and only the recurring task has no file.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "Exported 2 of 3 tasks to \\Temp\\t (")) << r.out;
    EXPECT_TRUE(Has(r.out, "task " + backup_ + " could not be exported")) << r.out;
    EXPECT_TRUE(Exists("Temp/t/" + report_ + ".vcs"));
    EXPECT_FALSE(Exists("Temp/t/" + backup_ + ".vcs"));
    // The folder must be a full device path; without the leading backslash it is a usage error.
    EXPECT_EQ(Sim({"task", "export", "--all", "--out-dir", "Temp"}).status, 2);
}

} // namespace
