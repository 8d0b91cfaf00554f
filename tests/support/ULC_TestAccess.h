// The one friend through which unit tests reach the library's private members.
#pragma once

#include "global/ULC_Global.h"
#include "itemstore/ULC_Poom.h"

// Gives tests static forwarders into the private members of ULC_Poom and the singleton pointer of
// ULC_Global. Forwarders that take a ULC_Poom work on the caller's object, so its state carries
// from one call to the next. Those without one make a ULC_Poom of a fixed kind for that call and
// destroy it on return, which is why their strings and times come back by value or through the
// caller's own arguments. Results pass through as the member gave them, apart from the string
// formatters, which also check which string the member returned.
class ULC_TestAccess {
  public:
    // The singleton's static pointer, read without creating anything.
    static ULC_Global* GlobalInstance() { return ULC_Global::s_instance; }

    static int WriteStringBlock(ULC_Poom& poom, void* stream, const WCHAR* name,
                                const WCHAR* parameter, const WCHAR* value, int quotedPrintable,
                                int utf8) {
        return poom.WriteStringBlock(stream, name, parameter, value, quotedPrintable, utf8);
    }
    // Both pointers come back as untyped addresses: a test can compare them with null or with an
    // earlier value, but cannot call through them.
    static const void* Folder(const ULC_Poom& poom) { return poom.folder_; }
    static const void* Items(const ULC_Poom& poom) { return poom.items_; }
    // The logon count and the application pointer belong to the class, not to an object, so a test
    // can read them before it makes a ULC_Poom and after the last one is gone.
    static int32_t LogonCount() { return ULC_Poom::s_logonCount; }
    static IPOutlookApp2* App() { return ULC_Poom::s_outlookApp; }
    // The interface pointer is handed on without an AddRef or Release here, so whatever the member
    // leaves its caller to do with the reference falls to the test.
    static IDispatch* GetIFromOid(ULC_Poom& poom, long oid) { return poom.GetIFromOid(oid); }
    static IItem* GetItemFromOid(ULC_Poom& poom, long oid) { return poom.GetItemFromOid(oid); }
    static long GetItemProps(ULC_Poom& poom, IItem* item, unsigned long id, CString& value) {
        return poom.GetItemProps(item, id, value);
    }
    static long SetItemProps(ULC_Poom& poom, IItem* item, unsigned long id, WCHAR* value) {
        return poom.SetItemProps(item, id, value);
    }

    // The contact display strings.
    static int GetContactItemString(ULC_Poom& poom, long oid, CString* texts) {
        return poom.GetContactItemString(oid, texts);
    }
    static int GetSingleContactItemString(ULC_Poom& poom, long oid, CString* text, int field) {
        return poom.GetSingleContactItemString(oid, text, field);
    }

    // The date members; `out` starts non-empty so that a member that fails to
    // replace it shows.
    static CString FormatTimeString(const SYSTEMTIME& t, int includeTime, int utc) {
        ULC_Poom poom(POOM_APPOINTMENT);
        CString out(u"stale");
        CString& r = poom.FormatTimeString(t, out, includeTime, utc);
        // The member has to return the very string it was given, so addresses are compared, not
        // text. A member that returned some other string with the right words would still yield
        // the marker text and fail the test's comparison. The copy for the caller is made before
        // `out` and `poom` go away.
        return &r == &out ? out : CString(u"<another string returned>");
    }
    static SYSTEMTIME LocalTimeToUTC(const SYSTEMTIME& t) {
        ULC_Poom poom(POOM_APPOINTMENT);
        // Zeroed first, so a member that writes nothing yields month 0, which no real date has.
        SYSTEMTIME r{};
        poom.LocalTimeToUTC(t, r);
        return r;
    }
    static CString FormatTriggerTime(long minutes) {
        ULC_Poom poom(POOM_TASK);
        CString out(u"stale");
        CString& r = poom.FormatTriggerTime(minutes, out);
        return &r == &out ? out : CString(u"<another string returned>");
    }

    // The calendar members.
    static CString FormatRecurrenceString(IRecurrencePattern* pattern) {
        ULC_Poom poom(POOM_APPOINTMENT);
        CString out(u"stale");
        CString& r = poom.FormatRecurrenceString(pattern, out);
        return &r == &out ? out : CString(u"<another string returned>");
    }
    static void FormatDayofWeekMask(CString& text, long mask) {
        ULC_Poom poom(POOM_APPOINTMENT);
        // The text is the caller's own, with no "stale" put in first: whatever it held before
        // reaches the member, and the test sees what became of it.
        poom.FormatDayofWeekMask(text, mask);
    }
    static int WriteTimeZone(void* stream, CString& zoneId) {
        ULC_Poom poom(POOM_APPOINTMENT);
        // Two results: the return value, and the zone's name left in the caller's `zoneId`, which
        // outlives the object made here.
        return poom.WriteTimeZone(stream, zoneId);
    }
    static void FormatUTCOffset(const TIME_ZONE_INFORMATION& zone, CString& from, CString& to) {
        ULC_Poom poom(POOM_APPOINTMENT);
        poom.FormatUTCOffset(zone, from, to);
    }
    static CString FormatUID() {
        // Each call formats from a new object, so two calls compare identifiers made by two
        // objects, not two from the same one.
        ULC_Poom poom(POOM_TASK);
        CString out(u"stale");
        CString& r = poom.FormatUID(out);
        return &r == &out ? out : CString(u"<another string returned>");
    }
    static void FillAppointmentInfo(ULC_Poom& poom, IAppointment* a, MMS_APPOINTMENT* record) {
        // Nothing is returned, so the test reads the outcome from its own `record`; what that held
        // before the call is the test's to set up.
        poom.FillAppointmentInfo(a, record);
    }
    static void FillTaskInfo(ULC_Poom& poom, ITask* t, MMS_TASK* record) {
        poom.FillTaskInfo(t, record);
    }
    static int ExportAppointment(ULC_Poom& poom, IAppointment* a, const WCHAR* path) {
        return poom.ExportAppointment(a, path);
    }
    static int ExportTask(ULC_Poom& poom, ITask* t, const WCHAR* path) {
        return poom.ExportTask(t, path);
    }
    static int GetAppointmentItemString(ULC_Poom& poom, long oid, CString* texts) {
        return poom.GetAppointmentItemString(oid, texts);
    }
    static int GetTaskItemString(ULC_Poom& poom, long oid, CString* texts) {
        return poom.GetTaskItemString(oid, texts);
    }
    static int GetSingleAppointmentItemString(ULC_Poom& poom, long oid, CString* text, int f) {
        return poom.GetSingleAppointmentItemString(oid, text, f);
    }
    static int GetSingleTaskItemString(ULC_Poom& poom, long oid, CString* text, int f) {
        return poom.GetSingleTaskItemString(oid, text, f);
    }
};
