// Messaging of the device platform: the mail-compose call that opens the
// messaging composer, and the messaging subsystem's logon, messages,
// recipient tables and buffers as the text-message composer's extensions
// read them.
#pragma once

#include <cstddef>

#include "platform/ce/com.h"

// --- the composer ------------------------------------------------------------
// The compose-fields record: eleven words on the device. Every text is
// borrowed for the call.
struct MAILCOMPOSEFIELDS {
    DWORD size;            // 0: sizeof the record, 44 on the device
    DWORD flags;           // 4
    LPCWSTR to;            // 8: recipients, ";"-separated
    LPCWSTR cc;            // 12
    LPCWSTR bcc;           // 16: the messaging client's composer takes its switch here
    LPCWSTR subject;       // 20
    LPCWSTR body;          // 24
    LPCWSTR attachments;   // 28: a device path
    DWORD attachmentCount; // 32
    LPCWSTR account;       // 36
    LPCWSTR messageClass;  // 40
};
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(MAILCOMPOSEFIELDS) == 44, "the compose record is 44 bytes on the device");
static_assert(offsetof(MAILCOMPOSEFIELDS, to) == 8);
static_assert(offsetof(MAILCOMPOSEFIELDS, bcc) == 16);
static_assert(offsetof(MAILCOMPOSEFIELDS, subject) == 20);
static_assert(offsetof(MAILCOMPOSEFIELDS, body) == 24);
static_assert(offsetof(MAILCOMPOSEFIELDS, attachments) == 28);
static_assert(offsetof(MAILCOMPOSEFIELDS, attachmentCount) == 32);
static_assert(offsetof(MAILCOMPOSEFIELDS, account) == 36);
static_assert(offsetof(MAILCOMPOSEFIELDS, messageClass) == 40);
#endif

extern "C" {
// Opens the composer. The stand-in records the request with the attachment's
// bytes as they are now and hands it to the presenter. E_POINTER for a null
// record, E_INVALIDARG for a size that is not the record's, E_FAIL when the
// mail.compose fault fires (nothing recorded as opened).
CE_API HRESULT CE_WINAPI MailComposeMessage(const MAILCOMPOSEFIELDS* fields);
}

// --- the messaging subsystem -------------------------------------------------
constexpr HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102);
constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010F);
constexpr HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111);
constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
constexpr HRESULT MAPI_W_ERRORS_RETURNED = 0x00040380;

constexpr ULONG MAPI_UNICODE = 0x80000000;
constexpr ULONG PT_UNICODE = 0x001F;
constexpr ULONG PT_ERROR = 0x000A;
constexpr ULONG PR_SUBJECT_W = 0x0037001F;
constexpr ULONG PR_EMAIL_ADDRESS_W = 0x3003001F;

constexpr ULONG PropTypeOf(ULONG tag) {
    return tag & 0xFFFF;
}

// An array of tags: a count, then the tags.
struct SPropTagArray {
    ULONG count;
    ULONG tags[1];
};

struct SPropValue {
    ULONG tag;
    ULONG padding;
    union {
        LPWSTR text; // PT_UNICODE
        LONG number;
        HRESULT error; // PT_ERROR: why the property is missing
        LONGLONG wide;
    } value;
};

struct SRow {
    ULONG padding;
    ULONG count;
    SPropValue* props;
};

struct SRowSet {
    ULONG count;
    SRow rows[1];
};

// A messaging entry identifier: its bytes.
struct ENTRYID {
    BYTE flags[4];
    BYTE id[1];
};

struct IMAPIProp : IUnknown {
    virtual HRESULT CE_STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                                      void** error) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SaveChanges(ULONG flags) = 0;
    // The values of the tags asked for, in one buffer the caller frees with
    // MAPIFreeBuffer. A tag the object has not comes back as PT_ERROR with
    // MAPI_E_NOT_FOUND (and the call answers MAPI_W_ERRORS_RETURNED).
    virtual HRESULT CE_STDMETHODCALLTYPE GetProps(const SPropTagArray* tags, ULONG flags,
                                                  ULONG* count, SPropValue** values) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetPropList(ULONG flags, SPropTagArray** tags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE OpenProperty(ULONG tag, const IID* iid, ULONG options,
                                                      ULONG flags, IUnknown** object) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SetProps(ULONG count, SPropValue* values,
                                                  void** problems) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE DeleteProps(SPropTagArray* tags, void** problems) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE CopyTo(ULONG excludeCount, const IID* exclude,
                                                SPropTagArray* excludeTags, ULONG uiParam,
                                                void* progress, const IID* iid, void* target,
                                                ULONG flags, void** problems) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE CopyProps(SPropTagArray* tags, ULONG uiParam,
                                                   void* progress, const IID* iid, void* target,
                                                   ULONG flags, void** problems) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetNamesFromIDs(SPropTagArray** tags, GUID* set,
                                                         ULONG flags, ULONG* count,
                                                         void*** names) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetIDsFromNames(ULONG count, void** names, ULONG flags,
                                                         SPropTagArray** tags) = 0;
};

struct IMAPITable : IUnknown {
    virtual HRESULT CE_STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                                      void** error) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Advise(ULONG mask, void* sink, ULONG* connection) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Unadvise(ULONG connection) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetStatus(ULONG* status, ULONG* type) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SetColumns(SPropTagArray* columns, ULONG flags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE QueryColumns(ULONG flags, SPropTagArray** columns) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetRowCount(ULONG flags, ULONG* count) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SeekRow(ULONG bookmark, LONG rows, LONG* sought) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SeekRowApprox(ULONG numerator, ULONG denominator) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE QueryPosition(ULONG* row, ULONG* numerator,
                                                       ULONG* denominator) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE FindRow(void* restriction, ULONG origin, ULONG flags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Restrict(void* restriction, ULONG flags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE CreateBookmark(ULONG* bookmark) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE FreeBookmark(ULONG bookmark) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SortTable(void* order, ULONG flags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE QuerySortOrder(void** order) = 0;
    // Up to `rows` rows from the cursor on, moving it past them; at the end a
    // set of 0 rows. The set and each row's properties are buffers of their
    // own, each freed with MAPIFreeBuffer.
    virtual HRESULT CE_STDMETHODCALLTYPE QueryRows(LONG rows, ULONG flags, SRowSet** set) = 0;
};

struct IMessage : IMAPIProp {
    virtual HRESULT CE_STDMETHODCALLTYPE GetAttachmentTable(ULONG flags, IMAPITable** table) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE OpenAttach(ULONG number, const IID* iid, ULONG flags,
                                                    void** attach) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE CreateAttach(const IID* iid, ULONG flags, ULONG* number,
                                                      void** attach) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE DeleteAttach(ULONG number, ULONG uiParam, void* progress,
                                                      ULONG flags) = 0;
    // The message's recipients, one row each, with their PR_EMAIL_ADDRESS_W.
    virtual HRESULT CE_STDMETHODCALLTYPE GetRecipientTable(ULONG flags, IMAPITable** table) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE ModifyRecipients(ULONG flags, void* list) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SubmitMessage(ULONG flags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SetReadFlag(ULONG flags) = 0;
};

struct IMAPISession : IUnknown {
    virtual HRESULT CE_STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                                      void** error) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetMsgStoresTable(ULONG flags, IMAPITable** table) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE OpenMsgStore(ULONG uiParam, ULONG idSize,
                                                      const ENTRYID* id, const IID* iid,
                                                      ULONG flags, void** store) = 0;
    // The message of that entry identifier as IMessage; MAPI_E_NOT_FOUND for
    // one the subsystem does not know.
    virtual HRESULT CE_STDMETHODCALLTYPE OpenEntry(ULONG idSize, const ENTRYID* id, const IID* iid,
                                                   ULONG flags, ULONG* objectType,
                                                   IUnknown** object) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE CompareEntryIDs(ULONG size1, const ENTRYID* id1,
                                                         ULONG size2, const ENTRYID* id2,
                                                         ULONG flags, ULONG* result) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Advise(ULONG idSize, const ENTRYID* id, ULONG mask,
                                                void* sink, ULONG* connection) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Unadvise(ULONG connection) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Logoff(ULONG uiParam, ULONG flags, ULONG reserved) = 0;
};

extern "C" {
// A session of the messaging subsystem with one reference. Every argument
// but the session is ignored. MAPI_E_LOGON_FAILED (and a null session) when
// the mapi.logon fault fires.
CE_API HRESULT CE_WINAPI MAPILogonEx(ULONG uiParam, LPWSTR profile, LPWSTR password, ULONG flags,
                                     IMAPISession** session);
// Frees a buffer the subsystem handed out; null is accepted. 0.
CE_API ULONG CE_WINAPI MAPIFreeBuffer(void* buffer);
}

// --- the text-message composer's form ------------------------------------------
// Entry 1 of the composer's selection block points at it.
struct IComposerForm : IUnknown {
    virtual HRESULT CE_STDMETHODCALLTYPE GetMessageEntry(ULONG* idSize, ENTRYID** id) = 0;
    // Lets go of the message being composed, as the form does when another
    // composer takes it over; flags 0.
    virtual HRESULT CE_STDMETHODCALLTYPE Detach(ULONG flags) = 0;
};

// The entry types of the composer's selection block.
// {412F24E9-87E6-4BD5-9820-23E9230D6E8D}: the message being composed.
constexpr GUID kComposerMessageEntryType = {
    0x412F24E9, 0x87E6, 0x4BD5, {0x98, 0x20, 0x23, 0xE9, 0x23, 0x0D, 0x6E, 0x8D}};
// {D241E414-74D9-45E3-A4E5-657F308C42AE}: the composer's form.
constexpr GUID kComposerFormEntryType = {
    0xD241E414, 0x74D9, 0x45E3, {0xA4, 0xE5, 0x65, 0x7F, 0x30, 0x8C, 0x42, 0xAE}};

// Entry 0's reference: the size of the entry identifier and the identifier.
struct ComposerMessageRef {
    ULONG idSize;
    ENTRYID* id;
};
// One entry of the composer's block: a type and a reference, two words.
struct ComposerEntry {
    const GUID* type;
    void* reference;
};
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(ComposerMessageRef) == 8 && sizeof(ComposerEntry) == 8);
#endif
