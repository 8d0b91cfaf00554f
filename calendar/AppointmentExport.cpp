// An appointment as a vCalendar 2.0 file with one VEVENT.
#include "calendar/CalendarItems.h"
#include "calendar/DateTime.h"
#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"

namespace {

const WCHAR* ClassOf(LONG sensitivity) {
    switch (sensitivity) {
    case olNormal: return u"PUBLIC";
    case olPersonal: return u"PERSONAL";
    case olPrivate: return u"PRIVATE";
    case olConfidential: return u"CONFIDENTIAL";
    default: return nullptr;
    }
}

const WCHAR* StatusOf(int32_t busyCode) {
    switch (busyCode) {
    case 0: return u"BUSY";
    case 1: return u"FREE";
    case 2: return u"OUTOFOFFICE";
    case 3: return u"TENTATIVE";
    default: return nullptr;
    }
}

}  // namespace

int ULC_Poom::ExportAppointment(IAppointment* appointment, const WCHAR* path) {
    using calendar::Outcome;
    if (!appointment || !path)
        return 0;
    CE_FILE* file = ce_wfopen(path, u"w");
    if (!file)
        return 0;

    MMS_APPOINTMENT record;
    CString zoneId, work, parameter;
    bool ok = true;
    auto line = [&](const WCHAR* name, const WCHAR* param, const WCHAR* value, int qp, int utf8) {
        return ok = ok && WriteStringBlock(file, name, param, value, qp, utf8) == 1;
    };
    // A read that ends the export when it fails.
    auto must = [&](HRESULT hr) { return ok = ok && SUCCEEDED(hr); };

    // An item whose identifier cannot be read gives no record to export.
    ok = calendar::FillAppointment(appointment, &record) == Outcome::Done;

    LONG meeting = 0;
    VARIANT_BOOL recurring = VARIANT_FALSE;
    ok = ok && must(appointment->get_MeetingStatus(&meeting)) &&
         calendar::WriteHeader(line, meeting == olMeeting ? u"REQUEST" : u"PUBLISH") &&
         must(appointment->get_IsRecurring(&recurring));
    if (ok && recurring)
        ok = WriteTimeZone(file, zoneId) == 1;
    line(u"BEGIN", nullptr, u"VEVENT", 0, 0);

    if (ok && meeting == olMeeting) {
        IRecipients* list = nullptr;
        int count = 0;
        HRESULT hr = appointment->get_Recipients(&list);
        if (hr == E_OUTOFMEMORY)
            ok = false;
        if (SUCCEEDED(hr) && list && FAILED(list->get_Count(&count)))
            count = 0;  // an unreadable list counts as empty
        for (int i = 1; ok && i <= count; ++i) {
            IRecipient* recipient = nullptr;
            hr = list->Item(i, &recipient);
            if (FAILED(hr) || !recipient) {
                ok = hr != E_OUTOFMEMORY;  // a recipient that is not there is skipped
                continue;
            }
            CString name, address;
            Outcome a = calendar::ReadText(recipient, &IRecipient::get_Address, address);
            Outcome n = calendar::ReadText(recipient, &IRecipient::get_Name, name);
            recipient->Release();
            if (a == Outcome::OutOfMemory || n == Outcome::OutOfMemory) {
                ok = false;
                break;
            }
            parameter.Clear();  // a Format that cannot allocate leaves the old text
            work.Clear();
            parameter.Format(u"CN=\"%s\";ROLE=REQ-PARTICIPANT;RSVP=TRUE", name.GetBuffer());
            work.Format(u"MAILTO:%s", address.GetBuffer());
            ok = !parameter.IsEmpty() && !work.IsEmpty() && line(u"ATTENDEE", parameter, work, 0, 0);
        }
        if (list)
            list->Release();
    }

    // Start and end: local times in the zone of the block for a recurring
    // appointment, UTC otherwise. A date the store did not give leaves its
    // line out rather than invent one.
    auto when = [&](const WCHAR* name, const SYSTEMTIME& t, bool zoned) {
        if (!ok || !calendar::HasDate(t))
            return;
        ok = calendar::FormatRecordDate(t, work, zoned ? 0 : 1) &&
             line(name, zoned ? parameter.GetBuffer() : nullptr, work, 0, 0);
    };
    if (ok && recurring) {
        parameter.Clear();
        parameter.Format(u"TZID=\"%s\"", zoneId.GetBuffer());
        ok = !parameter.IsEmpty();
        when(u"DTSTART", record.start, true);
        when(u"DTEND", record.end, true);
        if (ok)
            ok = calendar::WriteRecurrenceRule(appointment, line, work) && ok;
    } else if (ok) {
        VARIANT_BOOL allDay = VARIANT_FALSE;  // read, and written like any other
        must(appointment->get_AllDayEvent(&allDay));
        when(u"DTSTART", record.start, false);
        when(u"DTEND", record.end, false);
    }

    ok = ok && calendar::WriteTextLine(line, u"LOCATION", record.location, false);
    ok = ok && calendar::WriteIdentity(line, work);
    ok = ok && calendar::WriteTextLine(line, u"CATEGORIES", record.categories, true);
    line(u"DESCRIPTION", nullptr, record.notes, 1, 1);
    line(u"SUMMARY", nullptr, record.subject, 1, 1);
    line(u"PRIORITY", nullptr, u"5", 0, 0);
    LONG sensitivity = 0;
    if (must(appointment->get_Sensitivity(&sensitivity)))
        line(u"CLASS", nullptr, ClassOf(sensitivity), 0, 0);  // none for other values
    const WCHAR* status = StatusOf(record.busyCode);
    ok = ok && status && line(u"STATUS", nullptr, status, 0, 0);

    VARIANT_BOOL reminder = VARIANT_FALSE;
    LONG minutes = 0;
    if (must(appointment->get_ReminderSet(&reminder)) && reminder &&
        must(appointment->get_ReminderMinutesBeforeStart(&minutes))) {
        work.Clear();
        FormatTriggerText(minutes, work);
        ok = !work.IsEmpty() && calendar::WriteAlarm(line, work);
    }
    line(u"END", nullptr, u"VEVENT", 0, 0);
    line(u"END", nullptr, u"VCALENDAR", 0, 0);

    // Lines still buffered reach the file only at the close.
    if (ce_fclose(file) != 0)
        ok = false;
    if (!ok)
        DeleteFileIfPresent(path);
    return ok ? 1 : 0;
}
