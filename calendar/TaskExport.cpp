// A task as a vCalendar 2.0 file with one VTODO.
#include "calendar/CalendarItems.h"
#include "calendar/DateTime.h"
#include "itemstore/ExportFile.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/pimstore.h"

int ULC_Poom::ExportTask(ITask* task, const WCHAR* path) {
    using calendar::Outcome;
    if (!task || !path)
        return 0;
    ExportFile out(*this, path);
    if (!out.IsOpen())
        return 0;

    MMS_TASK record;
    CString zoneId, work;
    auto must = [&](HRESULT hr) { return out.Check(SUCCEEDED(hr)); };

    // An item whose identifier cannot be read gives no record to export.
    out.Check(calendar::FillTask(task, &record) == Outcome::Done);

    VARIANT_BOOL recurring = VARIANT_FALSE, complete = VARIANT_FALSE;
    out.Check(out.Ok() && calendar::WriteHeader(out, u"PUBLISH") &&
              must(task->get_IsRecurring(&recurring)));
    // The block goes with a recurring task although none of its lines
    // refers to the zone: its times are in UTC.
    if (out.Ok() && recurring)
        out.Check(WriteTimeZone(out.Stream(), zoneId) == 1);
    out.Line(u"BEGIN", nullptr, u"VTODO", 0, 0);

    // Local times for a single task, UTC for a recurring one. A date the
    // store did not give leaves its line out rather than invent one.
    auto when = [&](const WCHAR* name, const SYSTEMTIME& t, int utc) {
        if (out.Ok() && calendar::HasDate(t))
            out.Check(calendar::FormatRecordDate(t, work, utc) &&
                      out.Line(name, nullptr, work, 0, 0));
    };
    must(task->get_Complete(&complete));
    when(u"DTSTART", record.startDate, recurring ? 1 : 0);
    when(u"DUE", record.dueDate, recurring ? 1 : 0);
    out.Line(u"STATUS", nullptr, complete ? u"COMPLETED" : u"NEEDS-ACTION", 0, 0);
    if (complete)
        when(u"COMPLETED", record.completionDate, 1);

    if (out.Ok() && recurring)
        out.Check(calendar::WriteRecurrenceRule(task, out, work));

    out.Check(out.Ok() && calendar::WriteIdentity(out, work));
    // 5 - 2 x importance gives 5, 3, 1 for low, normal, high; a value outside
    // them would give no priority a reader takes (-1 or 7 and beyond), so it
    // goes like an unreadable importance: without the line.
    LONG importance = 0;
    HRESULT hr = out.Ok() ? task->get_Importance(&importance) : E_FAIL;
    if (hr == E_OUTOFMEMORY)
        out.Fail();
    if (out.Ok() && SUCCEEDED(hr) && importance >= olImportanceLow &&
        importance <= olImportanceHigh) {
        work.Clear();
        work.Format(u"%d", static_cast<int32_t>(5 - 2 * importance));
        out.Check(!work.IsEmpty() && out.Line(u"PRIORITY", nullptr, work, 0, 0));
    }
    out.Line(u"SUMMARY", nullptr, record.subject, 1, 1);
    out.Check(out.Ok() && calendar::WriteTextLine(out, u"CATEGORIES", record.categories, true));
    out.Line(u"DESCRIPTION", nullptr, record.notes, 1, 1);
    LONG sensitivity = 0;
    if (must(task->get_Sensitivity(&sensitivity)))
        out.Line(u"CLASS", nullptr,
                 sensitivity == olNormal    ? u"PUBLIC"
                 : sensitivity == olPrivate ? u"PRIVATE"
                                            : nullptr, // none for the others
                 0, 0);

    VARIANT_BOOL reminder = VARIANT_FALSE;
    DATE at = 0;
    if (must(task->get_ReminderSet(&reminder)) && reminder && must(task->get_ReminderTime(&at))) {
        // A set reminder must say when: the no-date value ends the export.
        SYSTEMTIME t;
        out.Check(ConvertStoreDate(true, at, &t) && calendar::FormatRecordDate(t, work, 1) &&
                  calendar::WriteAlarm(out, work));
    }
    out.Line(u"END", nullptr, u"VTODO", 0, 0);
    out.Line(u"END", nullptr, u"VCALENDAR", 0, 0);

    return out.Close();
}
