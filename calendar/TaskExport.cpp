// A task as a vCalendar 2.0 file with one VTODO.
#include "calendar/CalendarItems.h"
#include "calendar/DateTime.h"
#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"

int ULC_Poom::ExportTask(ITask* task, const WCHAR* path) {
    using calendar::Outcome;
    if (!task || !path)
        return 0;
    CE_FILE* file = ce_wfopen(path, u"w");
    if (!file)
        return 0;

    MMS_TASK record;
    CString zoneId, work;
    bool ok = true;
    auto line = [&](const WCHAR* name, const WCHAR* param, const WCHAR* value, int qp, int utf8) {
        return ok = ok && WriteStringBlock(file, name, param, value, qp, utf8) == 1;
    };
    auto must = [&](HRESULT hr) { return ok = ok && SUCCEEDED(hr); };

    // An item whose identifier cannot be read gives no record to export.
    ok = calendar::FillTask(task, &record) == Outcome::Done;

    VARIANT_BOOL recurring = VARIANT_FALSE, complete = VARIANT_FALSE;
    ok = ok && calendar::WriteHeader(line, u"PUBLISH") && must(task->get_IsRecurring(&recurring));
    // The block goes with a recurring task although none of its lines
    // refers to the zone: its times are in UTC.
    if (ok && recurring)
        ok = WriteTimeZone(file, zoneId) == 1;
    line(u"BEGIN", nullptr, u"VTODO", 0, 0);

    // Local times for a single task, UTC for a recurring one. A date the
    // store did not give leaves its line out rather than invent one.
    auto when = [&](const WCHAR* name, const SYSTEMTIME& t, int utc) {
        if (ok && calendar::HasDate(t))
            ok = calendar::FormatRecordDate(t, work, utc) && line(name, nullptr, work, 0, 0);
    };
    must(task->get_Complete(&complete));
    when(u"DTSTART", record.startDate, recurring ? 1 : 0);
    when(u"DUE", record.dueDate, recurring ? 1 : 0);
    line(u"STATUS", nullptr, complete ? u"COMPLETED" : u"NEEDS-ACTION", 0, 0);
    if (complete)
        when(u"COMPLETED", record.completionDate, 1);

    if (ok && recurring)
        ok = calendar::WriteRecurrenceRule(task, line, work) && ok;

    ok = ok && calendar::WriteIdentity(line, work);
    // 5 - 2 x importance gives 5, 3, 1 for low, normal, high; a value outside
    // them would give no priority a reader takes (-1 or 7 and beyond), so it
    // goes like an unreadable importance: without the line.
    LONG importance = 0;
    HRESULT hr = ok ? task->get_Importance(&importance) : E_FAIL;
    if (hr == E_OUTOFMEMORY)
        ok = false;
    if (ok && SUCCEEDED(hr) && importance >= olImportanceLow && importance <= olImportanceHigh) {
        work.Clear();
        work.Format(u"%d", static_cast<int32_t>(5 - 2 * importance));
        ok = !work.IsEmpty() && line(u"PRIORITY", nullptr, work, 0, 0);
    }
    line(u"SUMMARY", nullptr, record.subject, 1, 1);
    ok = ok && calendar::WriteTextLine(line, u"CATEGORIES", record.categories, true);
    line(u"DESCRIPTION", nullptr, record.notes, 1, 1);
    LONG sensitivity = 0;
    if (must(task->get_Sensitivity(&sensitivity)))
        line(u"CLASS", nullptr,
             sensitivity == olNormal    ? u"PUBLIC"
             : sensitivity == olPrivate ? u"PRIVATE"
                                        : nullptr,  // none for the others
             0, 0);

    VARIANT_BOOL reminder = VARIANT_FALSE;
    DATE at = 0;
    if (must(task->get_ReminderSet(&reminder)) && reminder && must(task->get_ReminderTime(&at))) {
        // A set reminder must say when: the no-date value ends the export.
        SYSTEMTIME t;
        ok = ConvertStoreDate(true, at, &t) && calendar::FormatRecordDate(t, work, 1) &&
             calendar::WriteAlarm(line, work);
    }
    line(u"END", nullptr, u"VTODO", 0, 0);
    line(u"END", nullptr, u"VCALENDAR", 0, 0);

    if (ce_fclose(file) != 0)
        ok = false;
    if (!ok)
        DeleteFileIfPresent(path);
    return ok ? 1 : 0;
}
