// ULC_Poom: the messaging client's access to the device's item store, one
// object per item kind, and the exports of items to vCard and vCalendar files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "global/ULC_Export.h"
#include "platform/ce/time.h"
#include "platform/ce/types.h"
#include "strings/CString.h"

// The item kinds; any other value is out of range.
enum poom_type : int32_t {
    POOM_APPOINTMENT = 0,
    POOM_TASK = 1,
    POOM_CONTACT = 2,
};

// How many display strings GetPoomItemString fills for each kind, by a fixed
// numbering the messaging client relies on.
constexpr int kContactDisplayStrings = 59;
constexpr int kAppointmentDisplayStrings = 11;
constexpr int kTaskDisplayStrings = 9;

// Interfaces of the item store's object model and of the shell.
struct IAppointment;
struct IContact;
struct IDispatch;
struct IFolder;
struct IItem;
struct IObjectWithSite;
struct IPOutlookApp2;
struct IPOutlookItemCollection;
struct IRecurrencePattern;
struct ITask;

class ULC_TestAccess;

// The record of one appointment that ULC_Poom::Get fills for the appointment
// kind, and the appointment export's working record. Construction empties the
// texts and zeroes the rest: identifier 0, dates all zero (year 0 is no date;
// no store date converts to it), busy code 0.
class MMS_APPOINTMENT {
  public:
    MMS_APPOINTMENT() : identifier(0), start(), end(), busyCode(0) {}

    int32_t identifier;
    CString subject;
    CString location;
    CString categories; // the store's category text, unchanged
    CString notes;
    SYSTEMTIME start; // local
    SYSTEMTIME end;   // local
    int32_t busyCode; // 0 busy, 1 free, 2 out of office, 3 tentative
};

// The record of one task, for ULC_Poom::Get and the task export. Construction
// as for MMS_APPOINTMENT: texts empty, every other field zero.
class MMS_TASK {
  public:
    MMS_TASK()
        : identifier(0), startDate(), dueDate(), completionDate(), importance(0), complete(0) {}

    int32_t identifier;
    CString subject;
    CString categories;
    CString notes;
    SYSTEMTIME startDate;      // local
    SYSTEMTIME dueDate;        // local
    SYSTEMTIME completionDate; // local
    int32_t importance;        // 0 low, 1 normal, 2 high
    int32_t complete;          // 1 complete, 0 not
};
#if UINTPTR_MAX == 0xFFFFFFFF
// The device's layouts, which the messaging client reads.
static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(offsetof(MMS_APPOINTMENT, identifier) == 0);
static_assert(offsetof(MMS_APPOINTMENT, subject) == 4);
static_assert(offsetof(MMS_APPOINTMENT, location) == 8);
static_assert(offsetof(MMS_APPOINTMENT, categories) == 12);
static_assert(offsetof(MMS_APPOINTMENT, notes) == 16);
static_assert(offsetof(MMS_APPOINTMENT, start) == 20);
static_assert(offsetof(MMS_APPOINTMENT, end) == 36);
static_assert(offsetof(MMS_APPOINTMENT, busyCode) == 52);
static_assert(sizeof(MMS_APPOINTMENT) == 56);
static_assert(offsetof(MMS_TASK, identifier) == 0);
static_assert(offsetof(MMS_TASK, subject) == 4);
static_assert(offsetof(MMS_TASK, categories) == 8);
static_assert(offsetof(MMS_TASK, notes) == 12);
static_assert(offsetof(MMS_TASK, startDate) == 16);
static_assert(offsetof(MMS_TASK, dueDate) == 32);
static_assert(offsetof(MMS_TASK, completionDate) == 48);
static_assert(offsetof(MMS_TASK, importance) == 64);
static_assert(offsetof(MMS_TASK, complete) == 68);
static_assert(sizeof(MMS_TASK) == 72);
#endif

// The record of one contact that ULC_Poom::Get fills for the contact kind.
class MMS_VCARD {
  public:
    long identifier; // the contact's object identifier
    CString name;    // the name the contact is filed as
};
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(MMS_VCARD) == 8, "identifier and name, 4 bytes each on the device");
#endif

// One object per item kind. All objects of a process share one application
// object of the store and one logon count: the store is logged on while at
// least one object is connected.
class ULCPIM_API ULC_Poom {
  public:
    // Not connected: no folder, no item collection.
    explicit ULC_Poom(poom_type kind);
    // Disconnects (UnInitialize) when the object still holds its folder or
    // its item collection.
    ~ULC_Poom();
    // Takes the other object's kind and connection: the target first lets go
    // of its own, then shares the other's folder and collection with a
    // reference and a logon of its own, so either may be disconnected first.
    ULC_Poom& operator=(const ULC_Poom& other);
    // A copy shares the other's connection as operator= does (a plain copy
    // of the pointers would release them twice).
    ULC_Poom(const ULC_Poom& other) : folder_(nullptr), items_(nullptr), kind_(other.kind_) {
        *this = other;
    }

    poom_type Type() const;

    // The store's application object, created and logged on (taking one
    // logon reference) when there is none; null when COM, the creation or
    // the logon fails. The caller does not own a reference.
    static IPOutlookApp2* GetOutlookApp();
    // Connects to the default folder of the kind and its item collection,
    // taking a logon reference. 1 on success; 0 for a kind out of range
    // (nothing taken), no application object, or no folder or collection (the
    // logon reference stays taken; UnInitialize gives it back).
    int Initialize();
    // Releases the collection and the folder and gives back one logon
    // reference; the last one logs off and releases the application object.
    void UnInitialize();
    // Items in the collection; -1 when not connected or on failure.
    int Count();
    // 1 when the store has an item (of any kind) with this identifier.
    int IsValidOID(long oid);
    // The identifiers the host selected: from the site's data object, the
    // "ItemRefArray" block in `clipboardFormat`. On success *oids is an array
    // of `count` identifiers from ce_malloc that the caller frees with
    // ce_free. E_INVALIDARG for a null array pointer or site or a zero format;
    // 0x800004E1 without a data object; the data object's failure code;
    // E_FAIL for no items or a block too short for its count (then count is
    // 0); E_OUTOFMEMORY.
    static long GetCurrentOID(IObjectWithSite* site, unsigned long** oids, int& count,
                              unsigned int clipboardFormat);
    // Writes the item as a vCard or vCalendar file by the object's kind.
    // 0 for a null path, an unknown item or a failed export.
    int Export(long oid, const WCHAR* path);
    // Fills the kind's info record from the item at a 0-based position of the
    // collection, or from the item with an identifier. 0 on failure.
    int Get(int position, void* record);
    int Get(long oid, void* record);
    // Display strings of an item by the given kind; 0 on failure.
    int GetPoomItemString(poom_type kind, long oid, CString* text);
    // One display string of a contact; for appointments and tasks 1 when text
    // is given (they have none, and text is left alone); 0 otherwise.
    int GetSinglePoomItemString(poom_type kind, long oid, CString* text, int field);

    // Writes a minimal vCard 2.1 (BEGIN, VERSION, N, TEL;CELL;VOICE when the
    // number is not empty, END) to `path`, created or overwritten. Returns 1
    // when the whole file was written. Returns 0 for a null path, for name and
    // number both empty (the file system untouched), when the file cannot be
    // opened, or when a line or the close fails (then no file is left).
    int ExportSimpleVcard(const CString& name, const CString& number, const WCHAR* path);

    // Copies the contact's picture into a new file at `path`. 1 when copied;
    // 0 without an application object, for an empty path, an unknown contact
    // or a contact without a picture (no file is made), or when the copy
    // fails (then the partial file is removed).
    int GetPhotoByContact(long oid, const WCHAR* path);
    // Replaces the contact's picture by the bytes of the file at `path` and
    // saves the contact. 1 when saved; 0 otherwise (the contact unchanged).
    int SavePhotoToContact(long oid, const CString& path);
    // Makes the existing sound file at `path` the contact's ring tone. 1 when
    // the property was set; 0 otherwise.
    int SaveRingToneToContact(long oid, const CString& path);

  private:
    friend class ULC_TestAccess;
    friend class ExportFile;         // writes its lines through WriteStringBlock
    friend class ContactVcardWriter; // ExportVCard's lines and media

    // The item with this identifier (of any kind) as IDispatch, with a
    // reference; null when not connected or not found.
    IDispatch* GetIFromOid(long oid);
    // The same item as the generic IItem, with a reference; null when there
    // is no application object or no such item. Needs no connection.
    IItem* GetItemFromOid(long oid);
    // One string property through the generic item: S_OK with the text in
    // value (emptied first), E_FAIL for a null item or a value that is not a
    // string, or the store's failure code.
    long GetItemProps(IItem* item, unsigned long propertyId, CString& value);
    // Sets one string property; 0 (and nothing done) for a null item or value.
    long SetItemProps(IItem* item, unsigned long propertyId, WCHAR* value);
    // Fills the record of the object's kind from the item (borrowed); 0 for
    // an item of another kind.
    ULCPIM_HIDDEN int FillRecord(IDispatch* item, void* record);

    // Writes the contact as a vCard 2.1 file; the generic item (may be null)
    // gives the numbered properties, the ring tone and the picture. 1 when the
    // whole file was written; 0 otherwise, and then no file is left.
    int ExportVCard(IContact* contact, IItem* generic, const WCHAR* path);
    // All 59 display fields into texts[0..58]; fields that cannot be read keep
    // what the caller put there. 1 when the contact was found.
    int GetContactItemString(long oid, CString* texts);
    // One display field (0..58) into text; 1 when the contact was found.
    int GetSingleContactItemString(long oid, CString* text, int field);
    // The contact's identifier and filed-as name; nothing when the identifier
    // cannot be read.
    void FillVCardInfo(IContact* contact, MMS_VCARD* record);

    // Writes the appointment as a vCalendar 2.0 file with one VEVENT (a
    // VTIMEZONE before it for a recurring one); a line break in LOCATION or
    // CATEGORIES takes iCalendar's text escape (calendar::EscapeTextValue).
    // 1 when the whole file was written; 0 otherwise, and then no file is left.
    int ExportAppointment(IAppointment* appointment, const WCHAR* path);
    // The same for a task, with one VTODO.
    int ExportTask(ITask* task, const WCHAR* path);
    // The 11 appointment and 9 task display strings into texts[]; a field
    // that cannot be read keeps what the caller put there. 1 when the item
    // was found (and is of that kind), 0 for a null array or no such item.
    int GetAppointmentItemString(long oid, CString* texts);
    int GetTaskItemString(long oid, CString* texts);
    // Appointments and tasks have no single strings: 1 for a non-null text,
    // which is left alone; nothing is read.
    int GetSingleAppointmentItemString(long oid, CString* text, int field);
    int GetSingleTaskItemString(long oid, CString* text, int field);
    // Fill the records from the item. When the identifier cannot be read
    // nothing is touched; a text that cannot be read is emptied; a date that
    // cannot be read or is not set, and a busy status, importance or complete
    // flag that cannot be read or is out of range, keep the field's value.
    void FillAppointmentInfo(IAppointment* appointment, MMS_APPOINTMENT* record);
    void FillTaskInfo(ITask* task, MMS_TASK* record);

    // The RRULE value of a pattern: FREQ, INTERVAL, BYDAY, BYSETPOS,
    // BYMONTHDAY, BYMONTH, COUNT, UNTIL, WKST=SU, each part whose read
    // succeeds. Empty for a type without a frequency or an unreadable type or
    // no-end flag. Returns out.
    CString& FormatRecurrenceString(IRecurrencePattern* pattern, CString& out);
    // Appends "BYDAY=" with the days of the mask, Sunday first, and ";".
    void FormatDayofWeekMask(CString& text, long mask);
    // Writes the VTIMEZONE block of the device's zone to `stream` (a
    // CE_FILE*) and hands back its TZID (empty when no GUID could be made).
    // 0, with nothing written and zoneId untouched, when the device has no
    // zone information; 0 at the first line that fails (what was written
    // stays). 1 when the whole block was written.
    int WriteTimeZone(void* stream, CString& zoneId);
    // The zone's offsets from UTC as "+HHMM"/"-HHMM": before the standard
    // observance (the daylight offset, for a zone with daylight saving) and
    // of it.
    void FormatUTCOffset(TIME_ZONE_INFORMATION zone, CString& offsetFrom, CString& offsetTo);
    // A new GUID as text, "XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX" (the third
    // group in lower case); empty when no GUID can be made. Returns out.
    CString& FormatUID(CString& out);

    // Writes one property line "NAME[;PARAMETER][;ENCODING=QUOTED-PRINTABLE]:VALUE\n"
    // to `stream` (a CE_FILE*). With quotedPrintable set, or whenever the
    // value holds a line break, the value is escaped and the line marked as
    // EscapeQuotedPrintable says (a value without "=3D", "= ", "=0D=0A" or a
    // break is written as it is). With utf8 set and no parameter, the value
    // goes out as UTF-8 bytes. Returns 1 when every write succeeded; 1 without writing for a null
    // value; 0 for a null stream or name, or when a write or allocation failed
    // (what was written stays; removing the file is the caller's task).
    int WriteStringBlock(void* stream, const WCHAR* name, const WCHAR* parameter,
                         const WCHAR* value, int quotedPrintable, int utf8);

    // Dates and times as the exports write them: "%4d%02d%02d", with
    // "T%02d%02d%02d" when includeTime is set, converted to UTC and ended by
    // "Z" when utc is set. Returns out.
    CString& FormatTimeString(SYSTEMTIME time, CString& out, int includeTime, int utc);
    // Local wall-clock time to UTC with the device's current zone, by its own
    // daylight-saving arithmetic. A time that is not a valid calendar time
    // comes back unchanged.
    void LocalTimeToUTC(const SYSTEMTIME& localTime, SYSTEMTIME& result);
    // "-PT<minutes>M", the form of an alarm trigger. Returns out.
    CString& FormatTriggerTime(long minutes, CString& out);

    IFolder* folder_;
    IPOutlookItemCollection* items_;
    poom_type kind_;

    // Shared by every object of the process; the library's own state, which
    // no other module reaches.
    ULCPIM_HIDDEN static IPOutlookApp2* s_outlookApp;
    ULCPIM_HIDDEN static int32_t s_logonCount;
};
