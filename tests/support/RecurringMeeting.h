// The recurring meeting that the calendar tests and the calendar benchmark
// export, built in the test store, and the store's date of a local time.
#pragma once

#include <string_view>

#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "platform/testing/pim.h"

namespace ulctest {

// The store's date (a variant time) of a local date and time.
inline double StoreDate(int y, int mo, int d, int h = 0, int mi = 0) {
    SYSTEMTIME t = {WORD(y), WORD(mo), 0, WORD(d), WORD(h), WORD(mi), 0, 0};
    double date = 0;
    SystemTimeToVariantTime(&t, &date);
    return date;
}

// Makes `b` a meeting on 6 January 2027, 14:00 to 15:30, every other Monday
// and Wednesday until the end of June 2027, with a reminder 15 minutes before,
// text that needs quoted-printable and UTF-8, and `body`. Attendees and the
// Save are the caller's.
inline ce::testing::PimBuilder& RecurringMeeting(ce::testing::PimBuilder& b,
                                                 std::u16string_view body) {
    return b.Appointment()
        .Set(kPropSubject, u"Design review \u00e9")
        .Set(kPropLocation, u"Board room")
        .Set(kPropCategories, u"Project,Review")
        .Set(kPropBody, body)
        .Set(kPropStart, StoreDate(2027, 1, 6, 14, 0))
        .Set(kPropEnd, StoreDate(2027, 1, 6, 15, 30))
        .Set(kPropBusyStatus, olBusy)
        .Set(kPropSensitivity, olNormal)
        .Set(kPropMeetingStatus, olMeeting)
        .Set(kPropReminderSet, 1)
        .Set(kPropReminderMinutesBeforeStart, 15)
        .Set(kPropRecurrenceType, olRecursWeekly)
        .Set(kPropRecurrenceInterval, 2)
        .Set(kPropRecurrenceDayOfWeekMask, olMonday | olWednesday)
        .Set(kPropRecurrenceNoEndDate, 0)
        .Set(kPropRecurrencePatternEndDate, StoreDate(2027, 6, 30));
}

} // namespace ulctest
