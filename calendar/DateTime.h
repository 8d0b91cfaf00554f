// Item-store dates: automation dates, 949998.0 meaning that none is set.
#pragma once

#include "platform/ce/time.h"
#include "strings/CString.h"

constexpr double kNoStoreDate = 949998.0;

// Applies the store's date rule: a date read from the store is used only
// when the read succeeded and it is not the no-date value; then it becomes
// the local wall-clock time in *target and true is returned. Otherwise, and
// when the value lies outside the automation-date range, *target is left as
// it was and false is returned. Dates after the no-date value are real dates.
bool ConvertStoreDate(bool readSucceeded, double storeDate, SYSTEMTIME* target);

// The forms behind ULC_Poom::FormatTimeString, LocalTimeToUTC and
// FormatTriggerTime, which see their contracts.
CString& FormatDateTimeText(SYSTEMTIME time, CString& out, int includeTime, int utc);
void ConvertLocalTimeToUtc(const SYSTEMTIME& localTime, SYSTEMTIME& result);
CString& FormatTriggerText(long minutes, CString& out);
