// What the appointment and task members share: reads from the item store
// that tell a failed read from memory running out, the records' fills and
// the recurrence rule with that same distinction. Library-internal.
#pragma once

#include "calendar/DateTime.h"
#include "itemstore/ExportFile.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/com.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "strings/CString.h"

namespace calendar {

// The outcome of one read or one piece of text. Out of memory ends an
// export: a line silently lost or cut for want of memory would make an
// incomplete file look complete.
enum class Outcome { Done, Failed, OutOfMemory };

inline Outcome OfResult(HRESULT hr) {
    return SUCCEEDED(hr)         ? Outcome::Done
           : hr == E_OUTOFMEMORY ? Outcome::OutOfMemory
                                 : Outcome::Failed;
}

// One text of an item into `out` (a null text is empty); on a failed read
// `out` is left as it was.
template <class Item>
Outcome ReadText(Item* item, HRESULT (CE_STDMETHODCALLTYPE Item::*getter)(BSTR*), CString& out) {
    BSTR value = nullptr;
    HRESULT hr = (item->*getter)(&value);
    if (FAILED(hr)) {
        SysFreeString(value);
        return OfResult(hr);
    }
    out = value ? value : u"";
    const bool lost = value && value[0] && out.IsEmpty();
    SysFreeString(value);
    return lost ? Outcome::OutOfMemory : Outcome::Done;
}

// Appends and reports whether the text really grew (the string type leaves
// it unchanged when memory runs out).
bool Append(CString& s, const WCHAR* text);

// The fills behind FillAppointmentInfo and FillTaskInfo: Failed when the
// identifier cannot be read (the record untouched), OutOfMemory when a text
// could not be copied.
Outcome FillAppointment(IAppointment* appointment, MMS_APPOINTMENT* record);
Outcome FillTask(ITask* task, MMS_TASK* record);

// The rule behind FormatRecurrenceString; OutOfMemory when a part could not
// be added (out then holds a shorter rule).
Outcome BuildRecurrenceRule(IRecurrencePattern* pattern, CString& out);

// The GUID text behind FormatUID: Failed (out empty) when no GUID could be
// made, OutOfMemory when the text could not be made.
Outcome MakeUid(CString& out);

// Whether a record date holds a date: construction leaves year 0, which no
// store date converts to.
inline bool HasDate(const SYSTEMTIME& t) {
    return t.wYear != 0;
}

} // namespace calendar

namespace calendar {

// The lines that both calendar exports write alike, each through the
// export's file, whose Line() answers whether the export is still going.
inline bool WriteHeader(ExportFile& out, const WCHAR* method) {
    return out.Line(u"BEGIN", nullptr, u"VCALENDAR", 0, 0) &&
           out.Line(u"PRODID", nullptr, u"-//Corvane Corporation//Tessaly//EN", 0, 0) &&
           out.Line(u"VERSION", nullptr, u"2.0", 0, 0) &&
           out.Line(u"METHOD", nullptr, method, 0, 0);
}

// SEQUENCE, a new UID (empty when no GUID could be made) and DTSTAMP, now.
inline bool WriteIdentity(ExportFile& out, CString& work) {
    if (!out.Line(u"SEQUENCE", nullptr, u"0", 0, 0))
        return false;
    if (MakeUid(work) == Outcome::OutOfMemory || !out.Line(u"UID", nullptr, work, 0, 0))
        return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    FormatDateTimeText(now, work, 1, 1);
    return !work.IsEmpty() && out.Line(u"DTSTAMP", nullptr, work, 0, 0);
}

// The item's RRULE, when it has a pattern whose rule has a frequency (a rule
// without one is no rule a reader takes: the item then goes as a single one,
// as when the pattern cannot be had). False only when memory ran out.
template <class Item> bool WriteRecurrenceRule(Item* item, ExportFile& out, CString& work) {
    IRecurrencePattern* pattern = nullptr;
    HRESULT hr = item->GetRecurrencePattern(&pattern);
    bool ok = hr != E_OUTOFMEMORY;
    if (ok && SUCCEEDED(hr) && pattern) {
        ok = BuildRecurrenceRule(pattern, work) == Outcome::Done;
        if (ok && !work.IsEmpty())
            out.Line(u"RRULE", nullptr, work, 0, 0);
    }
    if (pattern)
        pattern->Release();
    return ok;
}

// The alarm with its trigger text.
inline bool WriteAlarm(ExportFile& out, const WCHAR* trigger) {
    return out.Line(u"BEGIN", nullptr, u"VALARM", 0, 0) &&
           out.Line(u"TRIGGER", nullptr, trigger, 0, 0) &&
           out.Line(u"ACTION", nullptr, u"DISPLAY", 0, 0) &&
           out.Line(u"DESCRIPTION", nullptr, u"Reminder", 0, 0) &&
           out.Line(u"END", nullptr, u"VALARM", 0, 0);
}

// A LOCATION or CATEGORIES value as the exports write it. A value without a
// line break stays as stored. One with a break takes iCalendar's text escape
// (RFC 5545), so that the break cannot end the line: each break (CR LF, a
// lone CR or LF) becomes a backslash and "n", and a backslash, ";" and,
// unless the value is a list (CATEGORIES, whose commas part its categories),
// "," get a backslash before them. OutOfMemory leaves `value` as it was.
Outcome EscapeTextValue(CString& value, bool list);

// Such a line, escaped; false when the export must end.
inline bool WriteTextLine(ExportFile& out, const WCHAR* name, CString& value, bool list) {
    return EscapeTextValue(value, list) == Outcome::Done && out.Line(name, nullptr, value, 0, 1);
}

// A date of the record as the exports write it; false when it could not be
// formatted for want of memory.
inline bool FormatRecordDate(const SYSTEMTIME& t, CString& out, int utc) {
    FormatDateTimeText(t, out, 1, utc);
    return !out.IsEmpty();
}

} // namespace calendar
