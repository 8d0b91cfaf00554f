// The date members of ULC_Poom.
#include "calendar/DateTime.h"
#include "itemstore/ULC_Poom.h"

CString& ULC_Poom::FormatTimeString(SYSTEMTIME time, CString& out, int includeTime, int utc) {
    return FormatDateTimeText(time, out, includeTime, utc);
}

void ULC_Poom::LocalTimeToUTC(const SYSTEMTIME& localTime, SYSTEMTIME& result) {
    ConvertLocalTimeToUtc(localTime, result);
}

// Forwards only, like the two members above: calendar code such as BuildRecurrenceRule calls the
// free functions directly, so date rules belong there.
CString& ULC_Poom::FormatTriggerTime(long minutes, CString& out) {
    return FormatTriggerText(minutes, out);
}
