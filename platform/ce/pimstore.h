// The device's personal-information store: the Pocket Outlook object model
// (contacts, appointments, tasks), here over an SQLite database.
//
// Common rules: every call returns an HRESULT, and callers test its sign.
// Text comes back as an allocated system string (BSTR) the caller frees with
// SysFreeString; a null string counts as empty. Dates are automation dates
// (double, days since 1899-12-30); kNoDate (4501-01-01) means no date.
// Flags are 16-bit booleans (VARIANT_BOOL), non-zero meaning true. Every
// interface returned carries a reference the caller releases.
#pragma once

#include <string>

#include "platform/ce/com.h"

typedef double DATE;
typedef int16_t VARIANT_BOOL;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
constexpr DATE kNoDate = 949998.0;

// {05058F23-20BE-11D2-8F18-0000F87A4335}
constexpr CLSID CLSID_Application = {
    0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
// {AF7D0DC7-3D35-424B-AA60-27A38B8B629E}
constexpr IID IID_IPOutlookApp2 = {
    0xAF7D0DC7, 0x3D35, 0x424B, {0xAA, 0x60, 0x27, 0xA3, 0x8B, 0x8B, 0x62, 0x9E}};

// Default folders.
constexpr int olFolderCalendar = 9;
constexpr int olFolderContacts = 10;
constexpr int olFolderTasks = 13;

// Item kinds as the store names them.
constexpr int olAppointmentItem = 1;
constexpr int olContactItem = 2;
constexpr int olTaskItem = 3;

// Property numbers carry their type in the low 16 bits.
typedef uint32_t CEPROPID;
constexpr uint16_t CEVT_I2 = 2;
constexpr uint16_t CEVT_I4 = 3;
constexpr uint16_t CEVT_R8 = 5;
constexpr uint16_t CEVT_BOOL = 11;
constexpr uint16_t CEVT_UI2 = 18;
constexpr uint16_t CEVT_UI4 = 19;
constexpr uint16_t CEVT_LPWSTR = 31;
constexpr uint16_t CEVT_FILETIME = 64;
constexpr uint16_t CEVT_BLOB = 65;
constexpr uint16_t CEVT_PIM_STREAM = 100;
inline uint16_t TypeFromPropId(CEPROPID id) {
    return static_cast<uint16_t>(id & 0xFFFF);
}

// Flags of a property value record.
constexpr uint16_t CEDB_PROPNOTFOUND = 0x0100;
constexpr uint16_t CEDB_PROPDELETE = 0x0200;
// GetProps: let the store allocate the result buffer on the heap given.
constexpr ULONG CEDB_ALLOWREALLOC = 0x00000001;

// One property value, the store's own 16-byte record.
struct CEPROPVAL {
    CEPROPID propid;
    uint16_t wLenData;
    uint16_t wFlags;
    union {
        int16_t iVal;
        uint16_t uiVal;
        int32_t lVal;
        uint32_t ulVal;
        WCHAR* lpwstr;
        double dblVal;
        uint16_t boolVal;
        uint64_t filetime;
        struct {
            uint32_t dwCount;
            uint32_t blobOffset; // the bytes follow the records in the buffer
        } blob;
    } val;
};
static_assert(sizeof(CEPROPVAL) == 16, "the store's value record is 16 bytes");

struct IPOutlookItemCollection;
struct IItem;

// Folders, collections and the look-ups work while their application object
// is logged on; otherwise they answer E_FAIL.
struct IFolder : IDispatch {
    virtual HRESULT CE_STDMETHODCALLTYPE get_Items(IPOutlookItemCollection** items) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_DefaultItemType(int* kind) = 0;
};

struct IPOutlookItemCollection : IDispatch {
    virtual HRESULT CE_STDMETHODCALLTYPE get_Count(int* count) = 0;
    // 1-based, in the order the items were first saved; E_INVALIDARG out of
    // range.
    virtual HRESULT CE_STDMETHODCALLTYPE Item(int index, IDispatch** item) = 0;
    // A new unsaved item of the folder's kind (identifier 0 until Save).
    virtual HRESULT CE_STDMETHODCALLTYPE Add(IDispatch** item) = 0;
};

struct IPOutlookApp2 : IDispatch {
    // Without an owner window: 0. E_FAIL when no store is open
    // (ce::OpenPimDatabase). Every other call fails with E_FAIL before it.
    virtual HRESULT CE_STDMETHODCALLTYPE Logon(LONG window) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Logoff() = 0;
    // olFolderCalendar, olFolderContacts or olFolderTasks; E_INVALIDARG else.
    virtual HRESULT CE_STDMETHODCALLTYPE GetDefaultFolder(int folder, IFolder** result) = 0;
    // The item with this identifier, of any kind; E_INVALIDARG when there is
    // none. Each call gives a new object holding the item as saved.
    virtual HRESULT CE_STDMETHODCALLTYPE GetItemFromOid(LONG oid, IDispatch** item) = 0;
    // The same item through its numbered properties; flags 0.
    virtual HRESULT CE_STDMETHODCALLTYPE GetItemFromOidEx(LONG oid, DWORD flags, IItem** item) = 0;
};

struct IItem : IDispatch {
    // Reads `count` properties. With CEDB_ALLOWREALLOC the store allocates
    // *values on `heap` (the caller frees it there) and sets *size: one block,
    // the records in the order asked, then the texts (zero-terminated, the
    // records' lpwstr point into the block) and blob bytes (blobOffset counts
    // from the block's start). A given buffer that is big enough is used as
    // it is; one too small is freed on `heap` and replaced, as a reallocation
    // would. Without the flag a buffer too small gives
    // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) with the size needed in
    // *size. A property the item lacks comes back with CEDB_PROPNOTFOUND (the
    // call still succeeds); wLenData is always 0. E_FAIL, nothing allocated,
    // when any of the properties is made to fail.
    virtual HRESULT CE_STDMETHODCALLTYPE GetProps(const CEPROPID* ids, ULONG flags, uint16_t count,
                                                  CEPROPVAL** values, ULONG* size, HANDLE heap) = 0;
    // Stores the values in the item (kept at Save); CEDB_PROPDELETE removes one.
    // The type comes from each number; a blob's bytes lie at blobOffset from
    // `values`. All or nothing: E_INVALIDARG for a stream, computed or unknown
    // type, E_FAIL when a property is made to fail.
    virtual HRESULT CE_STDMETHODCALLTYPE SetProps(ULONG flags, uint16_t count,
                                                  CEPROPVAL* values) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Save() = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Delete() = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Oid(LONG* oid) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_DefaultItemType(int* kind) = 0;
    // A stream property (type CEVT_PIM_STREAM, else E_INVALIDARG) opened with
    // GENERIC_READ and/or GENERIC_WRITE (platform/ce/files.h). Without write
    // access a property the item lacks gives E_FAIL; with it, an empty
    // stream. The first write cuts the old bytes at the write position (so
    // writing from the start replaces them); writes reach the item at Commit,
    // the store at the item's Save. Faults: stream.read fails a Read with
    // STG_E_READFAULT, stream.write a Write with STG_E_WRITEFAULT,
    // stream.commit a Commit with E_FAIL, moving nothing. A Write without
    // write access answers STG_E_ACCESSDENIED.
    virtual HRESULT CE_STDMETHODCALLTYPE OpenProperty(CEPROPID id, DWORD access,
                                                      IStream** stream) = 0;
};

// --- the item kinds (IContact, IAppointment, ITask, IRecurrencePattern,
// IRecipients, IRecipient) follow below. ---

// Identifiers of the store's own interfaces.
// {7A3E5C01-41D2-4B8E-9F60-3C51E2A0B001}
constexpr IID IID_IFolder = {
    0x7A3E5C01, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x01}};
// {7A3E5C02-41D2-4B8E-9F60-3C51E2A0B002}
constexpr IID IID_IPOutlookItemCollection = {
    0x7A3E5C02, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x02}};
// {7A3E5C03-41D2-4B8E-9F60-3C51E2A0B003}
constexpr IID IID_IItem = {
    0x7A3E5C03, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x03}};
// {7A3E5C04-41D2-4B8E-9F60-3C51E2A0B004}
constexpr IID IID_IContact = {
    0x7A3E5C04, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x04}};
// {7A3E5C05-41D2-4B8E-9F60-3C51E2A0B005}
constexpr IID IID_IAppointment = {
    0x7A3E5C05, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x05}};
// {7A3E5C06-41D2-4B8E-9F60-3C51E2A0B006}
constexpr IID IID_ITask = {
    0x7A3E5C06, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x06}};
// {7A3E5C07-41D2-4B8E-9F60-3C51E2A0B007}
constexpr IID IID_IRecurrencePattern = {
    0x7A3E5C07, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x07}};
// {7A3E5C08-41D2-4B8E-9F60-3C51E2A0B008}
constexpr IID IID_IRecipients = {
    0x7A3E5C08, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x08}};
// {7A3E5C09-41D2-4B8E-9F60-3C51E2A0B009}
constexpr IID IID_IRecipient = {
    0x7A3E5C09, 0x41D2, 0x4B8E, {0x9F, 0x60, 0x3C, 0x51, 0xE2, 0xA0, 0xB0, 0x09}};

// The store's numberings.
constexpr LONG olRecursDaily = 0;
constexpr LONG olRecursWeekly = 1;
constexpr LONG olRecursMonthly = 2;  // on a day number
constexpr LONG olRecursMonthNth = 3; // on the nth weekday
constexpr LONG olRecursYearly = 5;   // on a date
constexpr LONG olRecursYearNth = 6;  // on the nth weekday of a month
constexpr LONG olSunday = 0x01;      // day-of-week mask bits, Sunday to Saturday
constexpr LONG olMonday = 0x02;
constexpr LONG olTuesday = 0x04;
constexpr LONG olWednesday = 0x08;
constexpr LONG olThursday = 0x10;
constexpr LONG olFriday = 0x20;
constexpr LONG olSaturday = 0x40;
constexpr LONG olFree = 0; // busy status
constexpr LONG olTentative = 1;
constexpr LONG olBusy = 2;
constexpr LONG olOutOfOffice = 3;
constexpr LONG olNormal = 0; // sensitivity
constexpr LONG olPersonal = 1;
constexpr LONG olPrivate = 2;
constexpr LONG olConfidential = 3;
constexpr LONG olImportanceLow = 0;
constexpr LONG olImportanceNormal = 1;
constexpr LONG olImportanceHigh = 2;
constexpr LONG olNonMeeting = 0; // meeting status
constexpr LONG olMeeting = 1;

// --- property numbers ---------------------------------------------------------
// One table per item holds every field: the named getters below read and
// write the same numbered properties that IItem::GetProps and SetProps reach,
// so a field set one way is read the other. Dates are CEVT_R8 automation
// dates, flags CEVT_BOOL (0xFFFF true), numbers CEVT_I4. An item may hold
// any other numbered property too (SetProps).
constexpr CEPROPID PimPropId(uint16_t number, uint16_t type) {
    return (static_cast<CEPROPID>(number) << 16) | type;
}

// Numbered-only contact properties, read through IItem.
constexpr CEPROPID kPropNickname = 0x0086001F;
constexpr CEPROPID kPropIm1Address = 0x0093001F;
constexpr CEPROPID kPropIm2Address = 0x0094001F;
constexpr CEPROPID kPropIm3Address = 0x0095001F;
constexpr CEPROPID kPropCompanyTelephoneNumber = 0x00A0001F;
constexpr CEPROPID kPropRingTone = 0x00A8001F; // full path of the sound file
constexpr CEPROPID kPropPicture = 0x00FF0064;  // bytes, through OpenProperty

// Contact fields.
constexpr CEPROPID kPropFirstName = PimPropId(0x4001, CEVT_LPWSTR);
constexpr CEPROPID kPropMiddleName = PimPropId(0x4002, CEVT_LPWSTR);
constexpr CEPROPID kPropLastName = PimPropId(0x4003, CEVT_LPWSTR);
constexpr CEPROPID kPropTitle = PimPropId(0x4004, CEVT_LPWSTR); // courtesy prefix
constexpr CEPROPID kPropSuffix = PimPropId(0x4005, CEVT_LPWSTR);
constexpr CEPROPID kPropFileAs = PimPropId(0x4006, CEVT_LPWSTR);
constexpr CEPROPID kPropJobTitle = PimPropId(0x4007, CEVT_LPWSTR);
constexpr CEPROPID kPropDepartment = PimPropId(0x4008, CEVT_LPWSTR);
constexpr CEPROPID kPropCompanyName = PimPropId(0x4009, CEVT_LPWSTR);
constexpr CEPROPID kPropOfficeLocation = PimPropId(0x400A, CEVT_LPWSTR);
constexpr CEPROPID kPropAssistantName = PimPropId(0x400B, CEVT_LPWSTR);
constexpr CEPROPID kPropSpouse = PimPropId(0x400C, CEVT_LPWSTR);
constexpr CEPROPID kPropChildren = PimPropId(0x400D, CEVT_LPWSTR);
constexpr CEPROPID kPropWebPage = PimPropId(0x400E, CEVT_LPWSTR);
constexpr CEPROPID kPropBusinessTelephoneNumber = PimPropId(0x4010, CEVT_LPWSTR);
constexpr CEPROPID kPropBusiness2TelephoneNumber = PimPropId(0x4011, CEVT_LPWSTR);
constexpr CEPROPID kPropHomeTelephoneNumber = PimPropId(0x4012, CEVT_LPWSTR);
constexpr CEPROPID kPropHome2TelephoneNumber = PimPropId(0x4013, CEVT_LPWSTR);
constexpr CEPROPID kPropMobileTelephoneNumber = PimPropId(0x4014, CEVT_LPWSTR);
constexpr CEPROPID kPropCarTelephoneNumber = PimPropId(0x4015, CEVT_LPWSTR);
constexpr CEPROPID kPropPagerNumber = PimPropId(0x4016, CEVT_LPWSTR);
constexpr CEPROPID kPropRadioTelephoneNumber = PimPropId(0x4017, CEVT_LPWSTR);
constexpr CEPROPID kPropBusinessFaxNumber = PimPropId(0x4018, CEVT_LPWSTR);
constexpr CEPROPID kPropHomeFaxNumber = PimPropId(0x4019, CEVT_LPWSTR);
constexpr CEPROPID kPropAssistantTelephoneNumber = PimPropId(0x401A, CEVT_LPWSTR);
constexpr CEPROPID kPropEmail1Address = PimPropId(0x4020, CEVT_LPWSTR);
constexpr CEPROPID kPropEmail2Address = PimPropId(0x4021, CEVT_LPWSTR);
constexpr CEPROPID kPropEmail3Address = PimPropId(0x4022, CEVT_LPWSTR);
constexpr CEPROPID kPropBusinessAddressStreet = PimPropId(0x4030, CEVT_LPWSTR);
constexpr CEPROPID kPropBusinessAddressCity = PimPropId(0x4031, CEVT_LPWSTR);
constexpr CEPROPID kPropBusinessAddressState = PimPropId(0x4032, CEVT_LPWSTR);
constexpr CEPROPID kPropBusinessAddressPostalCode = PimPropId(0x4033, CEVT_LPWSTR);
constexpr CEPROPID kPropBusinessAddressCountry = PimPropId(0x4034, CEVT_LPWSTR);
constexpr CEPROPID kPropHomeAddressStreet = PimPropId(0x4038, CEVT_LPWSTR);
constexpr CEPROPID kPropHomeAddressCity = PimPropId(0x4039, CEVT_LPWSTR);
constexpr CEPROPID kPropHomeAddressState = PimPropId(0x403A, CEVT_LPWSTR);
constexpr CEPROPID kPropHomeAddressPostalCode = PimPropId(0x403B, CEVT_LPWSTR);
constexpr CEPROPID kPropHomeAddressCountry = PimPropId(0x403C, CEVT_LPWSTR);
constexpr CEPROPID kPropOtherAddressStreet = PimPropId(0x4040, CEVT_LPWSTR);
constexpr CEPROPID kPropOtherAddressCity = PimPropId(0x4041, CEVT_LPWSTR);
constexpr CEPROPID kPropOtherAddressState = PimPropId(0x4042, CEVT_LPWSTR);
constexpr CEPROPID kPropOtherAddressPostalCode = PimPropId(0x4043, CEVT_LPWSTR);
constexpr CEPROPID kPropOtherAddressCountry = PimPropId(0x4044, CEVT_LPWSTR);
constexpr CEPROPID kPropBirthday = PimPropId(0x4050, CEVT_R8);
constexpr CEPROPID kPropAnniversary = PimPropId(0x4051, CEVT_R8);

// Fields of more than one kind.
constexpr CEPROPID kPropSubject = PimPropId(0x4100, CEVT_LPWSTR);
constexpr CEPROPID kPropCategories = PimPropId(0x4101, CEVT_LPWSTR);
constexpr CEPROPID kPropBody = PimPropId(0x4102, CEVT_LPWSTR); // the notes
constexpr CEPROPID kPropSensitivity = PimPropId(0x4103, CEVT_I4);
constexpr CEPROPID kPropReminderSet = PimPropId(0x4104, CEVT_BOOL);
// The identifier, computed: GetProps answers it, SetProps refuses it.
constexpr CEPROPID kPropOid = PimPropId(0x4105, CEVT_I4);

// Appointment fields.
constexpr CEPROPID kPropLocation = PimPropId(0x4200, CEVT_LPWSTR);
constexpr CEPROPID kPropStart = PimPropId(0x4201, CEVT_R8);
constexpr CEPROPID kPropEnd = PimPropId(0x4202, CEVT_R8);
constexpr CEPROPID kPropAllDayEvent = PimPropId(0x4203, CEVT_BOOL);
constexpr CEPROPID kPropBusyStatus = PimPropId(0x4204, CEVT_I4);
constexpr CEPROPID kPropMeetingStatus = PimPropId(0x4205, CEVT_I4);
constexpr CEPROPID kPropReminderMinutesBeforeStart = PimPropId(0x4206, CEVT_I4);
// The attendee list lives in rows of its own, not in the property table.
// These numbers name its reads for FailPropertyRead (platform/testing/pim.h):
// the list (get_Recipients), its count, and every recipient's name and
// address. Only the count is answered by GetProps (computed, read-only).
constexpr CEPROPID kPropRecipients = PimPropId(0x4210, CEVT_I4);
constexpr CEPROPID kPropRecipientCount = PimPropId(0x4211, CEVT_I4);
constexpr CEPROPID kPropRecipientName = PimPropId(0x4212, CEVT_LPWSTR);
constexpr CEPROPID kPropRecipientAddress = PimPropId(0x4213, CEVT_LPWSTR);

// Task fields.
constexpr CEPROPID kPropStartDate = PimPropId(0x4300, CEVT_R8);
constexpr CEPROPID kPropDueDate = PimPropId(0x4301, CEVT_R8);
constexpr CEPROPID kPropDateCompleted = PimPropId(0x4302, CEVT_R8);
constexpr CEPROPID kPropComplete = PimPropId(0x4303, CEVT_BOOL);
constexpr CEPROPID kPropImportance = PimPropId(0x4304, CEVT_I4);
constexpr CEPROPID kPropReminderTime = PimPropId(0x4305, CEVT_R8);

// The recurrence of appointments and tasks. An item recurs while it holds
// kPropRecurrenceType. kPropIsRecurring is computed (read-only);
// kPropRecurrencePattern only names GetRecurrencePattern for
// FailPropertyRead and holds no value.
constexpr CEPROPID kPropIsRecurring = PimPropId(0x4400, CEVT_BOOL);
constexpr CEPROPID kPropRecurrencePattern = PimPropId(0x4401, CEVT_I4);
constexpr CEPROPID kPropRecurrenceType = PimPropId(0x4402, CEVT_I4);
constexpr CEPROPID kPropRecurrenceInterval = PimPropId(0x4403, CEVT_I4);
constexpr CEPROPID kPropRecurrenceDayOfWeekMask = PimPropId(0x4404, CEVT_I4);
constexpr CEPROPID kPropRecurrenceDayOfMonth = PimPropId(0x4405, CEVT_I4);
constexpr CEPROPID kPropRecurrenceInstance = PimPropId(0x4406, CEVT_I4);
constexpr CEPROPID kPropRecurrenceMonthOfYear = PimPropId(0x4407, CEVT_I4);
constexpr CEPROPID kPropRecurrenceOccurrences = PimPropId(0x4408, CEVT_I4);
constexpr CEPROPID kPropRecurrencePatternStartDate = PimPropId(0x4409, CEVT_R8);
constexpr CEPROPID kPropRecurrencePatternEndDate = PimPropId(0x440A, CEVT_R8);
constexpr CEPROPID kPropRecurrenceNoEndDate = PimPropId(0x440B, CEVT_BOOL);

// --- the item kinds -----------------------------------------------------------
// Rules for every getter and setter below: a field never set reads as empty
// text, 0, false or kNoDate; a setter changes the object only, Save makes it
// permanent. Setters take plain wide text (a BSTR will do; null counts as
// empty) and store any non-zero flag as VARIANT_TRUE. A getter fails with
// E_FAIL when its property is made to fail (platform/testing/pim.h), with
// E_POINTER for a null output, with E_OUTOFMEMORY when the string cannot be
// allocated; its output is then untouched.
//
// The item objects: the IDispatch handed out by GetItemFromOid, Item(i) and
// Add is the kind's interface itself (static_cast it by the folder's kind);
// QueryInterface gives IItem, and IItem's Save, Delete and get_Oid are the
// same as the kind's.

struct IRecipient;
struct IRecipients;
struct IRecurrencePattern;

struct IContact : IDispatch {
    virtual HRESULT CE_STDMETHODCALLTYPE get_FirstName(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_FirstName(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_MiddleName(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_MiddleName(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_LastName(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_LastName(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Title(BSTR* value) = 0; // courtesy prefix
    virtual HRESULT CE_STDMETHODCALLTYPE put_Title(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Suffix(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Suffix(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_FileAs(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_FileAs(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_JobTitle(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_JobTitle(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Department(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Department(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_CompanyName(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_CompanyName(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_OfficeLocation(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_OfficeLocation(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_AssistantName(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_AssistantName(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Spouse(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Spouse(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Children(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Children(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_WebPage(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_WebPage(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Categories(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Categories(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Body(BSTR* value) = 0; // the notes
    virtual HRESULT CE_STDMETHODCALLTYPE put_Body(LPCWSTR value) = 0;

    virtual HRESULT CE_STDMETHODCALLTYPE get_BusinessTelephoneNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_BusinessTelephoneNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Business2TelephoneNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Business2TelephoneNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_HomeTelephoneNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_HomeTelephoneNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Home2TelephoneNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Home2TelephoneNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_MobileTelephoneNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_MobileTelephoneNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_CarTelephoneNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_CarTelephoneNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_PagerNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_PagerNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_RadioTelephoneNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_RadioTelephoneNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_BusinessFaxNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_BusinessFaxNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_HomeFaxNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_HomeFaxNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_AssistantTelephoneNumber(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_AssistantTelephoneNumber(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Email1Address(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Email1Address(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Email2Address(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Email2Address(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Email3Address(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Email3Address(LPCWSTR value) = 0;

    virtual HRESULT CE_STDMETHODCALLTYPE get_BusinessAddressStreet(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_BusinessAddressStreet(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_BusinessAddressCity(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_BusinessAddressCity(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_BusinessAddressState(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_BusinessAddressState(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_BusinessAddressPostalCode(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_BusinessAddressPostalCode(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_BusinessAddressCountry(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_BusinessAddressCountry(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_HomeAddressStreet(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_HomeAddressStreet(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_HomeAddressCity(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_HomeAddressCity(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_HomeAddressState(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_HomeAddressState(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_HomeAddressPostalCode(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_HomeAddressPostalCode(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_HomeAddressCountry(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_HomeAddressCountry(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_OtherAddressStreet(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_OtherAddressStreet(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_OtherAddressCity(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_OtherAddressCity(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_OtherAddressState(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_OtherAddressState(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_OtherAddressPostalCode(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_OtherAddressPostalCode(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_OtherAddressCountry(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_OtherAddressCountry(LPCWSTR value) = 0;

    virtual HRESULT CE_STDMETHODCALLTYPE get_Birthday(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Birthday(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Anniversary(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Anniversary(DATE value) = 0;

    // 0 until the first Save.
    virtual HRESULT CE_STDMETHODCALLTYPE get_Oid(LONG* oid) = 0;
    // Writes the item and all its properties in one transaction; a new item
    // gets its identifier here. E_FAIL (nothing written) when the store is
    // not logged on, the item was deleted or the write fails.
    virtual HRESULT CE_STDMETHODCALLTYPE Save() = 0;
    // Removes the saved item from the store at once; the object stays
    // readable but can no longer be saved. E_FAIL for an item never saved.
    virtual HRESULT CE_STDMETHODCALLTYPE Delete() = 0;
};

struct IAppointment : IDispatch {
    virtual HRESULT CE_STDMETHODCALLTYPE get_Subject(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Subject(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Location(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Location(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Categories(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Categories(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Body(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Body(LPCWSTR value) = 0;
    // Local wall-clock times.
    virtual HRESULT CE_STDMETHODCALLTYPE get_Start(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Start(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_End(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_End(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_AllDayEvent(VARIANT_BOOL* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_AllDayEvent(VARIANT_BOOL value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_BusyStatus(LONG* value) = 0; // olFree .. olOutOfOffice
    virtual HRESULT CE_STDMETHODCALLTYPE put_BusyStatus(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE
    get_Sensitivity(LONG* value) = 0; // olNormal .. olConfidential
    virtual HRESULT CE_STDMETHODCALLTYPE put_Sensitivity(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE
    get_MeetingStatus(LONG* value) = 0; // olMeeting: has attendees
    virtual HRESULT CE_STDMETHODCALLTYPE put_MeetingStatus(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_ReminderSet(VARIANT_BOOL* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_ReminderSet(VARIANT_BOOL value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_ReminderMinutesBeforeStart(LONG* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_ReminderMinutesBeforeStart(LONG value) = 0;
    // The attendees, in the order they were added; changes through the list
    // are kept at Save.
    virtual HRESULT CE_STDMETHODCALLTYPE get_Recipients(IRecipients** recipients) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_IsRecurring(VARIANT_BOOL* value) = 0;
    // The item's pattern; an item that does not recur gets a new daily one
    // (interval 1, no end) and recurs from then on. Changes through the
    // pattern are the item's, kept at Save.
    virtual HRESULT CE_STDMETHODCALLTYPE GetRecurrencePattern(IRecurrencePattern** pattern) = 0;
    // Removes the pattern: the item no longer recurs.
    virtual HRESULT CE_STDMETHODCALLTYPE ClearRecurrencePattern() = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Oid(LONG* oid) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Save() = 0;   // as IContact::Save
    virtual HRESULT CE_STDMETHODCALLTYPE Delete() = 0; // as IContact::Delete
};

struct ITask : IDispatch {
    virtual HRESULT CE_STDMETHODCALLTYPE get_Subject(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Subject(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Categories(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Categories(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Body(BSTR* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Body(LPCWSTR value) = 0;
    // Local dates; setting one changes no other (Complete does not stamp
    // DateCompleted).
    virtual HRESULT CE_STDMETHODCALLTYPE get_StartDate(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_StartDate(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_DueDate(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_DueDate(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_DateCompleted(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_DateCompleted(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Complete(VARIANT_BOOL* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Complete(VARIANT_BOOL value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Importance(LONG* value) = 0; // olImportanceLow .. High
    virtual HRESULT CE_STDMETHODCALLTYPE put_Importance(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Sensitivity(LONG* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Sensitivity(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_ReminderSet(VARIANT_BOOL* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_ReminderSet(VARIANT_BOOL value) = 0;
    // An absolute local moment.
    virtual HRESULT CE_STDMETHODCALLTYPE get_ReminderTime(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_ReminderTime(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_IsRecurring(VARIANT_BOOL* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE
    GetRecurrencePattern(IRecurrencePattern** pattern) = 0; // as IAppointment's
    virtual HRESULT CE_STDMETHODCALLTYPE ClearRecurrencePattern() = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Oid(LONG* oid) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Save() = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Delete() = 0;
};

// The pattern of one item; it keeps its item alive and reads and writes the
// item's kPropRecurrence* properties, so a read fails when that property is
// made to fail. The parts a pattern was never given (day-of-week mask, day
// of month, instance, month of year, occurrences, end date) fail their read
// with E_FAIL, as the device's answers for parts its rule does not use.
struct IRecurrencePattern : IDispatch {
    virtual HRESULT CE_STDMETHODCALLTYPE get_RecurrenceType(LONG* value) = 0; // olRecursDaily ..
    virtual HRESULT CE_STDMETHODCALLTYPE put_RecurrenceType(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Interval(LONG* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Interval(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE
    get_DayOfWeekMask(LONG* value) = 0; // olSunday | olMonday ...
    virtual HRESULT CE_STDMETHODCALLTYPE put_DayOfWeekMask(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_DayOfMonth(LONG* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_DayOfMonth(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE
    get_Instance(LONG* value) = 0; // which occurrence in the month
    virtual HRESULT CE_STDMETHODCALLTYPE put_Instance(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_MonthOfYear(LONG* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_MonthOfYear(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Occurrences(LONG* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_Occurrences(LONG value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_PatternStartDate(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_PatternStartDate(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_PatternEndDate(DATE* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_PatternEndDate(DATE value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_NoEndDate(VARIANT_BOOL* value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE put_NoEndDate(VARIANT_BOOL value) = 0;
};

// An appointment's attendee list; it keeps its item alive.
struct IRecipients : IDispatch {
    virtual HRESULT CE_STDMETHODCALLTYPE get_Count(int* count) = 0;
    // 1-based; E_INVALIDARG out of range.
    virtual HRESULT CE_STDMETHODCALLTYPE Item(int index, IRecipient** recipient) = 0;
    // Appends a recipient with this display name and no address.
    virtual HRESULT CE_STDMETHODCALLTYPE Add(LPCWSTR name, IRecipient** recipient) = 0;
    // 1-based; recipients obtained before stay readable.
    virtual HRESULT CE_STDMETHODCALLTYPE Remove(int index) = 0;
};

struct IRecipient : IDispatch {
    virtual HRESULT CE_STDMETHODCALLTYPE get_Name(BSTR* value) = 0; // display name
    virtual HRESULT CE_STDMETHODCALLTYPE put_Name(LPCWSTR value) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE get_Address(BSTR* value) = 0; // e-mail address
    virtual HRESULT CE_STDMETHODCALLTYPE put_Address(LPCWSTR value) = 0;
};

// --- the store on the host ----------------------------------------------------
namespace ce {
// Opens the store's database at a host path (created when missing; an empty
// file becomes a new store), or a fresh private one for ":memory:", in place
// of any open before. A file that is not SQLite or not our PIM store (its
// marker or version missing or foreign) is refused untouched: false, *error
// (if given) says why, and no store is open, so Logon fails until one is.
// Application objects logged on before must log on again. Another process's
// hold on the file is waited for up to 10 s, then refused as busy. readOnly
// opens an existing store for reading only (a device the user cannot write):
// every save and delete then fails.
CE_API bool OpenPimDatabase(const std::string& hostPathOrMemory, std::string* error,
                            bool readOnly = false);
// Closes the store; what was saved stays in the file. ResetPlatform does it.
CE_API void ClosePimDatabase();
// A bulk add: every Save and Delete until EndPimBatch is written in one
// transaction, synced once at the end, instead of one synced transaction per
// save. EndPimBatch(true) commits and returns whether it could; with false,
// or when the commit fails, every save of the batch is undone (the items'
// identifiers then name nothing). Batches nest; the outermost end counts.
// Closing the store abandons an open batch. A batch begun with `writes` false
// serves a walk over many items: its reads share one transaction, and the
// store's write lock is taken only by a first save.
CE_API bool BeginPimBatch(bool writes = true);
CE_API bool EndPimBatch(bool commit);
// Whether the last save, delete or batch that asked for the store's write
// lock was refused because another process kept the store for the whole
// wait (10 s), so a caller can say so rather than blame the item.
CE_API bool PimStoreWasBusy();
} // namespace ce
