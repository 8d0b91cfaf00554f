// An appointment as a vCalendar 2.0 file with one VEVENT.
#include "calendar/CalendarItems.h"
#include "calendar/DateTime.h"
#include "platform/ce/comref.h"
#include "itemstore/ExportFile.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/pimstore.h"

namespace {

const WCHAR* ClassOf(LONG sensitivity) {
    switch (sensitivity) {
    case olNormal:
        return u"PUBLIC";
    case olPersonal:
        return u"PERSONAL";
    case olPrivate:
        return u"PRIVATE";
    case olConfidential:
        return u"CONFIDENTIAL";
    default:
        return nullptr;
    }
}

const WCHAR* StatusOf(int32_t busyCode) {
    switch (busyCode) {
    case 0:
        return u"BUSY";
    case 1:
        return u"FREE";
    case 2:
        return u"OUTOFOFFICE";
    case 3:
        return u"TENTATIVE";
    default:
        return nullptr;
    }
}

} // namespace

int ULC_Poom::ExportAppointment(IAppointment* appointment, const WCHAR* path) {
    using calendar::Outcome;
    if (!appointment || !path)
        return 0;
    ExportFile out(*this, path);
    if (!out.IsOpen())
        return 0;

    MMS_APPOINTMENT record;
    CString zoneId, work, parameter;
    // A read that ends the export when it fails.
    auto must = [&](HRESULT hr) { return out.Check(SUCCEEDED(hr)); };

    // An item whose identifier cannot be read gives no record to export.
    out.Check(calendar::FillAppointment(appointment, &record) == Outcome::Done);

    LONG meeting = 0;
    VARIANT_BOOL recurring = VARIANT_FALSE;
    out.Check(out.Ok() && must(appointment->get_MeetingStatus(&meeting)) &&
              calendar::WriteHeader(out, meeting == olMeeting ? u"REQUEST" : u"PUBLISH") &&
              must(appointment->get_IsRecurring(&recurring)));
    if (out.Ok() && recurring)
        out.Check(WriteTimeZone(out.Stream(), zoneId) == 1);
    out.Line(u"BEGIN", nullptr, u"VEVENT", 0, 0);

    if (out.Ok() && meeting == olMeeting) {
        ComRef<IRecipients> list;
        int count = 0;
        HRESULT hr = appointment->get_Recipients(list.Out());
        if (hr == E_OUTOFMEMORY)
            out.Fail();
        if (SUCCEEDED(hr) && list && FAILED(list->get_Count(&count)))
            count = 0; // an unreadable list counts as empty
        for (int i = 1; out.Ok() && i <= count; ++i) {
            ComRef<IRecipient> recipient;
            hr = recipient.KeepOnSuccess(list->Item(i, recipient.Out()));
            if (FAILED(hr) || !recipient) {
                out.Check(hr != E_OUTOFMEMORY); // a recipient that is not there is skipped
                continue;
            }
            CString name, address;
            Outcome a = calendar::ReadText(recipient.Get(), &IRecipient::get_Address, address);
            Outcome n = calendar::ReadText(recipient.Get(), &IRecipient::get_Name, name);
            recipient.Reset();
            if (a == Outcome::OutOfMemory || n == Outcome::OutOfMemory) {
                out.Fail();
                break;
            }
            parameter.Clear(); // a Format that cannot allocate leaves the old text
            work.Clear();
            parameter.Format(u"CN=\"%s\";ROLE=REQ-PARTICIPANT;RSVP=TRUE", name.GetBuffer());
            work.Format(u"MAILTO:%s", address.GetBuffer());
            out.Check(!parameter.IsEmpty() && !work.IsEmpty() &&
                      out.Line(u"ATTENDEE", parameter, work, 0, 0));
        }
    }

    // Start and end: local times in the zone of the block for a recurring
    // appointment, UTC otherwise. A date the store did not give leaves its
    // line out rather than invent one.
    auto when = [&](const WCHAR* name, const SYSTEMTIME& t, bool zoned) {
        if (!out.Ok() || !calendar::HasDate(t))
            return;
        out.Check(calendar::FormatRecordDate(t, work, zoned ? 0 : 1) &&
                  out.Line(name, zoned ? parameter.GetBuffer() : nullptr, work, 0, 0));
    };
    if (out.Ok() && recurring) {
        parameter.Clear();
        parameter.Format(u"TZID=\"%s\"", zoneId.GetBuffer());
        out.Check(!parameter.IsEmpty());
        when(u"DTSTART", record.start, true);
        when(u"DTEND", record.end, true);
        if (out.Ok())
            out.Check(calendar::WriteRecurrenceRule(appointment, out, work));
    } else if (out.Ok()) {
        VARIANT_BOOL allDay = VARIANT_FALSE; // read, and written like any other
        must(appointment->get_AllDayEvent(&allDay));
        when(u"DTSTART", record.start, false);
        when(u"DTEND", record.end, false);
    }

    out.Check(out.Ok() && calendar::WriteTextLine(out, u"LOCATION", record.location, false));
    out.Check(out.Ok() && calendar::WriteIdentity(out, work));
    out.Check(out.Ok() && calendar::WriteTextLine(out, u"CATEGORIES", record.categories, true));
    out.Line(u"DESCRIPTION", nullptr, record.notes, 1, 1);
    out.Line(u"SUMMARY", nullptr, record.subject, 1, 1);
    out.Line(u"PRIORITY", nullptr, u"5", 0, 0);
    LONG sensitivity = 0;
    if (must(appointment->get_Sensitivity(&sensitivity)))
        out.Line(u"CLASS", nullptr, ClassOf(sensitivity), 0, 0); // none for other values
    const WCHAR* status = StatusOf(record.busyCode);
    out.Check(out.Ok() && status && out.Line(u"STATUS", nullptr, status, 0, 0));

    VARIANT_BOOL reminder = VARIANT_FALSE;
    LONG minutes = 0;
    if (must(appointment->get_ReminderSet(&reminder)) && reminder &&
        must(appointment->get_ReminderMinutesBeforeStart(&minutes))) {
        work.Clear();
        FormatTriggerText(minutes, work);
        out.Check(!work.IsEmpty() && calendar::WriteAlarm(out, work));
    }
    out.Line(u"END", nullptr, u"VEVENT", 0, 0);
    out.Line(u"END", nullptr, u"VCALENDAR", 0, 0);

    return out.Close();
}
