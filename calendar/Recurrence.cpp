// The RRULE value of a recurring appointment or task, from its pattern.
#include "calendar/CalendarItems.h"
#include "calendar/DateTime.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/wstring.h"

namespace calendar {

// The += operator gives no result here, so a failed append is recognised by length: adding "MO,"
// to 6 characters must leave 9.
bool Append(CString& s, const WCHAR* text) {
    const int before = s.Length();
    s += text;
    return s.Length() == before + static_cast<int>(ce_wcslen(text));
}

namespace {

const WCHAR* FrequencyOf(LONG type) {
    switch (type) {
    case olRecursDaily:
        return u"FREQ=DAILY;";
    case olRecursWeekly:
        return u"FREQ=WEEKLY;";
    case olRecursMonthly:
    case olRecursMonthNth:
        return u"FREQ=MONTHLY;";
    case olRecursYearly:
    case olRecursYearNth:
        return u"FREQ=YEARLY;";
    default:
        return nullptr; // 4, negative and above 6 have none
    }
}

// Appends "NAME=%d;" and reports whether the text grew.
bool AppendNumber(CString& s, const WCHAR* format, LONG value) {
    const int before = s.Length();
    s.AppendFormat(format, static_cast<int32_t>(value));
    return s.Length() > before;
}

// Bit 0 is Sunday and bit 6 Saturday: mask 62 sets bits 1 to 5 and gives "BYDAY=MO,TU,WE,TH,FR;".
bool AppendDays(CString& text, long mask) {
    static const WCHAR* const kDays[] = {u"SU,", u"MO,", u"TU,", u"WE,", u"TH,", u"FR,", u"SA,"};
    bool ok = Append(text, u"BYDAY=");
    for (int bit = 0; bit < 7 && ok; ++bit)
        if (mask & (1L << bit))
            ok = Append(text, kDays[bit]);
    // Each day brings its own comma, so the last one has to go before the semicolon.
    if (ok && text.Length() > 0 && text[text.Length() - 1] == u',')
        text.Delete(text.Length() - 1, 1);
    return ok && Append(text, u";");
}

} // namespace

Outcome BuildRecurrenceRule(IRecurrencePattern* pattern, CString& out) {
    out.Clear();
    if (!pattern)
        return Outcome::Done;
    LONG type = 0;
    const WCHAR* frequency =
        SUCCEEDED(pattern->get_RecurrenceType(&type)) ? FrequencyOf(type) : nullptr;
    if (!frequency)
        return Outcome::Done;
    bool ok = Append(out, frequency);
    LONG value = 0;
    if (ok && SUCCEEDED(pattern->get_Interval(&value)))
        ok = AppendNumber(out, u"INTERVAL=%d;", value);
    if (ok && SUCCEEDED(pattern->get_DayOfWeekMask(&value)))
        ok = AppendDays(out, value);
    if (ok && SUCCEEDED(pattern->get_Instance(&value)))
        ok = AppendNumber(out, u"BYSETPOS=%d;", value);
    if (ok && SUCCEEDED(pattern->get_DayOfMonth(&value)))
        ok = AppendNumber(out, u"BYMONTHDAY=%d;", value);
    if (ok && SUCCEEDED(pattern->get_MonthOfYear(&value)))
        ok = AppendNumber(out, u"BYMONTH=%d;", value);
    if (!ok) {
        out.Clear();
        return Outcome::OutOfMemory;
    }
    VARIANT_BOOL noEnd = VARIANT_FALSE;
    if (FAILED(pattern->get_NoEndDate(&noEnd))) {
        out.Clear(); // everything built so far goes
        return Outcome::Done;
    }
    if (!noEnd) {
        if (SUCCEEDED(pattern->get_Occurrences(&value)))
            ok = AppendNumber(out, u"COUNT=%d;", value);
        DATE end = 0;
        SYSTEMTIME until;
        const bool read = ok && SUCCEEDED(pattern->get_PatternEndDate(&end));
        if (read && ConvertStoreDate(true, end, &until)) {
            CString text;
            FormatDateTimeText(until, text, 1, 1);
            ok =
                !text.IsEmpty() && Append(out, u"UNTIL=") && Append(out, text) && Append(out, u";");
        }
    }
    if (!ok || !Append(out, u"WKST=SU")) {
        out.Clear();
        return Outcome::OutOfMemory;
    }
    return Outcome::Done;
}

} // namespace calendar

// The outcome is dropped: a caller that must tell no rule from lack of memory needs
// BuildRecurrenceRule.
CString& ULC_Poom::FormatRecurrenceString(IRecurrencePattern* pattern, CString& out) {
    calendar::BuildRecurrenceRule(pattern, out);
    return out;
}

void ULC_Poom::FormatDayofWeekMask(CString& text, long mask) {
    calendar::AppendDays(text, mask);
}
