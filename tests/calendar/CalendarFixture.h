// A device with an item store, a frozen clock, fixed GUIDs and a zone with
// daylight saving, for the calendar members' tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/com.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/RecurringMeeting.h"
#include "tests/support/ULC_TestAccess.h"

namespace ulctest {

// US Eastern: five hours west, an hour less from the second Sunday of March
// to the first Sunday of November.
inline TIME_ZONE_INFORMATION EasternZone() {
    TIME_ZONE_INFORMATION z{};
    // A bias is the minutes to add to local time to reach UTC: 300 in winter, 300 - 60 = 240 in
    // summer.
    z.Bias = 300;
    z.DaylightBias = -60;
    // With a year of 0 these are yearly rules, not dates: the fourth field picks which Sunday of
    // the month, not a day number.
    z.StandardDate = {0, 11, 0, 1, 2, 0, 0, 0};
    z.DaylightDate = {0, 3, 0, 2, 2, 0, 0, 0};
    const std::u16string standard = u"Eastern Standard Time", daylight = u"Eastern Daylight Time";
    // copy() adds no terminator; the names are terminated because z was zeroed and 21 characters
    // leave room in the arrays of 32.
    standard.copy(z.StandardName, standard.size());
    daylight.copy(z.DaylightName, daylight.size());
    return z;
}

// The GUIDs the exports draw: the first is the zone's, the next the item's.
constexpr GUID kFirstGuid = {
    0x0A1B2C3D, 0x4E5F, 0x4ABC, {0x8D, 0x9E, 0xAF, 0xB0, 0xC1, 0xD2, 0xE3, 0x00}};

// Splits a file at its CR LF line ends.
inline std::vector<std::string> LinesOf(const std::string& file) {
    std::vector<std::string> lines;
    size_t at = 0;
    // Empty lines are kept, and a lone CR or LF does not split.
    for (size_t eol; (eol = file.find("\r\n", at)) != std::string::npos; at = eol + 2)
        lines.push_back(file.substr(at, eol - at));
    // Text after the last line end counts as a line, but a file ending in CR LF gets no extra
    // empty one.
    if (at < file.size())
        lines.push_back(file.substr(at));
    return lines;
}

class CalendarTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr));
        ASSERT_TRUE(ce::testing::OpenFreshPimStore());
        ce::SetTimeZone(EasternZone(), TIME_ZONE_ID_STANDARD);
        SYSTEMTIME noon = {2026, 12, 0, 22, 12, 0, 0, 0};
        ce::SetLocalClock(&noon); // DTSTAMP 20261222T170000Z
        ce::SetGuidSequence(&kFirstGuid);
        ASSERT_EQ(calendar_.Initialize(), 1);
        ASSERT_EQ(tasks_.Initialize(), 1);
    }
    void TearDown() override {
        tasks_.UnInitialize();
        calendar_.UnInitialize();
        DeviceTest::TearDown();
    }

    // The item through its kind's interface, with a reference.
    template <class Kind> Kind* Open(long oid) {
        IDispatch* item = nullptr;
        if (FAILED(ULC_TestAccess::App()->GetItemFromOid(static_cast<LONG>(oid), &item)))
            return nullptr;
        // Nothing checks a cast through void*, so Kind must be the interface of the item that oid
        // names. The caller has to release the pointer.
        return static_cast<Kind*>(static_cast<void*>(item));
    }

    // A weekly meeting every other Monday and Wednesday until the end of June
    // 2027, with two attendees (five with `many`), a reminder and text that
    // needs quoted-printable and UTF-8.
    long RecurringMeeting(bool many = false) {
        ce::testing::PimBuilder b;
        ulctest::RecurringMeeting(b, u"Agenda:\r\nslides")
            .Attendee(u"Ann \"A\" Lee", u"ann.lee@example.com")
            .Attendee(u"Bo Chen", u"bo.chen@example.net");
        if (many)
            b.Attendee(u"Cy", u"cy@example.org")
                .Attendee(u"Di", u"di@example.org")
                .Attendee(u"Ed", u"ed@example.org");
        return b.Save();
    }
    static std::string RecurringMeetingFile() {
        return "BEGIN:VCALENDAR\r\nPRODID:-//Corvane Corporation//Tessaly//EN\r\nVERSION:2.0\r\n"
               "METHOD:REQUEST\r\n"
               "BEGIN:VTIMEZONE\r\nTZID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\r\n"
               "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
               "TZNAME:Eastern Standard Time\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
               "BEGIN:VEVENT\r\n"
               "ATTENDEE;CN=\"Ann \"A\" "
               "Lee\";ROLE=REQ-PARTICIPANT;RSVP=TRUE:MAILTO:ann.lee@example.com\r\n"
               "ATTENDEE;CN=\"Bo "
               "Chen\";ROLE=REQ-PARTICIPANT;RSVP=TRUE:MAILTO:bo.chen@example.net\r\n"
               "DTSTART;TZID=\"0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\":20270106T140000\r\n"
               "DTEND;TZID=\"0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\":20270106T153000\r\n"
               "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;UNTIL=20270630T040000Z;WKST=SU\r\n"
               "LOCATION:Board room\r\nSEQUENCE:0\r\nUID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E301\r\n"
               "DTSTAMP:20261222T170000Z\r\nCATEGORIES:Project,Review\r\n"
               "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:Agenda:=0D=0A=\r\nslides\r\n"
               "SUMMARY:Design review \xc3\xa9\r\nPRIORITY:5\r\nCLASS:PUBLIC\r\nSTATUS:BUSY\r\n"
               "BEGIN:VALARM\r\nTRIGGER:-PT15M\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\n"
               "END:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }

    // A completed task that recurs monthly on the 15th ten times, with a
    // reminder.
    long CompletedRecurringTask() {
        ce::testing::PimBuilder b;
        return b.Task()
            .Set(kPropSubject, u"Pay the rent")
            .Set(kPropCategories, u"Home")
            .Set(kPropBody, u"Standing order\r\nor by hand")
            .Set(kPropStartDate, StoreDate(2027, 1, 15, 9, 0))
            .Set(kPropDueDate, StoreDate(2027, 1, 15, 17, 0))
            .Set(kPropComplete, 1)
            .Set(kPropDateCompleted, StoreDate(2027, 1, 14, 18, 30))
            .Set(kPropImportance, olImportanceHigh)
            .Set(kPropSensitivity, olPrivate)
            .Set(kPropReminderSet, 1)
            .Set(kPropReminderTime, StoreDate(2027, 1, 15, 8, 0))
            .Set(kPropRecurrenceType, olRecursMonthly)
            .Set(kPropRecurrenceInterval, 1)
            .Set(kPropRecurrenceDayOfMonth, 15)
            .Set(kPropRecurrenceNoEndDate, 0)
            .Set(kPropRecurrenceOccurrences, 10)
            .Save();
    }
    // Unlike the meeting's, these times are all in UTC, five hours after the stored ones: 09:00
    // becomes 140000Z. The reminder is an absolute time as well, not an offset from the start.
    static std::string CompletedRecurringTaskFile() {
        return "BEGIN:VCALENDAR\r\nPRODID:-//Corvane Corporation//Tessaly//EN\r\nVERSION:2.0\r\n"
               "METHOD:PUBLISH\r\n"
               "BEGIN:VTIMEZONE\r\nTZID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300\r\n"
               "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
               "TZNAME:Eastern Standard Time\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
               "BEGIN:VTODO\r\nDTSTART:20270115T140000Z\r\nDUE:20270115T220000Z\r\n"
               "STATUS:COMPLETED\r\nCOMPLETED:20270114T233000Z\r\n"
               "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=15;COUNT=10;WKST=SU\r\n"
               "SEQUENCE:0\r\nUID:0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E301\r\n"
               "DTSTAMP:20261222T170000Z\r\nPRIORITY:1\r\nSUMMARY:Pay the rent\r\n"
               "CATEGORIES:Home\r\n"
               "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:Standing order=0D=0A=\r\nor by hand\r\n"
               "CLASS:PRIVATE\r\nBEGIN:VALARM\r\nTRIGGER:20270115T130000Z\r\nACTION:DISPLAY\r\n"
               "DESCRIPTION:Reminder\r\nEND:VALARM\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    }

    ULC_Poom calendar_{POOM_APPOINTMENT};
    ULC_Poom tasks_{POOM_TASK};
};

} // namespace ulctest
