#include "comserver/SkMnuInsert.h"

#include <cstring>
#include <new>

#include "comserver/ComDebug.h"
#include "comserver/ModuleContext.h"
#include "platform/ce/comref.h"
#include "global/ResourceModule.h"
#include "global/Settings.h"
#include "global/ULC_Global.h"
#include "platform/ce/heap.h"
#include "platform/ce/interlocked.h"
#include "platform/ce/menus.h"

namespace {

constexpr const char* kUnit = "comserver\\SkMnuInsert.cpp";
constexpr UINT kInsertSubmenuPosition = 2;
constexpr HRESULT kInvalidParameter = 87; // a plain error number, as the composer expects

// Same order as kSwitches: the index of a matched text picks the switch, so an entry added or
// moved here must be added or moved there too.
constexpr int32_t kItemTextIds[kInsertItemCount] = {
    ulc_text::kInsertPicture, ulc_text::kInsertSound, ulc_text::kInsertVideo,
    ulc_text::kRecordVideo, ulc_text::kInsertAttachment};
constexpr const WCHAR* kSwitches[kInsertItemCount] = {u"/PV", u"/AU", u"/VC", u"/VR", u"/AT"};

// What the composer's block must hold: the count and two entries.
constexpr size_t kEntriesOffset = sizeof(int32_t);
// The first entry must be the message and the second the form; entries after these two are not
// read.
constexpr size_t kNeededEntries = 2;

} // namespace

InsertMenuExtension::InsertMenuExtension() : refCount(1), site(nullptr), commandIds{} {
    // The texts come from the start-up's resource module: none outside attach.
    ULC_Global* global = ULC_Global::GetExistingGlobal();
    if (ResourceModule* r = global ? global->resourceModule : nullptr)
        for (int i = 0; i < kInsertItemCount; ++i)
            r->LoadText(itemTexts[i], kItemTextIds[i]);
    AddServerReference();
}

InsertMenuExtension::~InsertMenuExtension() {
    if (site) {
        site->Release();
        site = nullptr;
    }
    DropServerReference();
}

// Runs the destructor by hand because the object was built by placement new in a block from the
// process heap. HeapFree therefore matches the HeapAlloc in NewInsertMenuExtension; delete would
// not. With FALSE the fields are torn down but the block stays with the caller.
void InsertMenuExtension::Destroy(BOOL freeMemory) {
    this->~InsertMenuExtension();
    if (freeMemory)
        HeapFree(GetProcessHeap(), 0, this);
}

// IUnknown and IObjectWithSite give the same pointer, so the object has one COM identity whichever
// interface is asked. The out pointer is nulled before the test, so an unknown interface leaves
// null behind.
HRESULT InsertMenuExtension::QueryInterface(REFIID iid, void** object) {
    if (!object) {
        ULC_DEBUG_NULL(kUnit);
        return E_POINTER;
    }
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IObjectWithSite)
        *object = static_cast<IObjectWithSite*>(this);
    else if (iid == IID_IContextMenu)
        *object = static_cast<IContextMenu*>(this);
    else {
        ULC_DEBUG_FAILED(kUnit, E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG InsertMenuExtension::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

// The result of the decrement is kept in a local, since after Destroy the fields can no longer be
// read.
ULONG InsertMenuExtension::Release() {
    LONG left = InterlockedDecrement(&refCount);
    if (left != 0)
        return static_cast<ULONG>(left);
    Destroy(TRUE);
    return 0;
}

// The object owns one reference to its site. Passing null only drops the old one, after which
// GetSite and GetCurrentMessage answer E_FAIL.
HRESULT InsertMenuExtension::SetSite(IUnknown* next) {
    if (site) {
        site->Release();
        site = nullptr;
    }
    if (next) {
        site = next;
        site->AddRef();
    }
    return S_OK;
}

HRESULT InsertMenuExtension::GetSite(REFIID iid, void** object) {
    if (!site) {
        ULC_DEBUG_FAILED(kUnit, E_FAIL);
        return E_FAIL;
    }
    // The reference handed out comes from the site's own QueryInterface and is the caller's to
    // release.
    HRESULT hr = site->QueryInterface(iid, object);
    if (FAILED(hr))
        ULC_DEBUG_FAILED(kUnit, hr);
    return hr;
}

// Reads the text of the item at a position, not of a command id. The first call only asks whether
// the item can be read; the second passes the buffer. On failure the caller's string is left as it
// was.
bool ReadMenuItemText(HMENU menu, UINT position, CString& text) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE;
    if (!GetMenuItemInfoW(menu, position, TRUE, &info))
        return false;
    WCHAR buffer[260] = {};
    info.fMask = MIIM_TYPE;
    info.dwTypeData = buffer;
    // The size counts characters including the terminator, so at most 259 characters of text
    // arrive.
    info.cch = 260;
    if (!GetMenuItemInfoW(menu, position, TRUE, &info))
        return false;
    text = buffer;
    return true;
}

HRESULT InsertMenuExtension::QueryContextMenu(HMENU menu, UINT, UINT firstId, UINT lastId, UINT) {
    const bool enabled = GetDwordSetting(ulc_setting::dword::kMenuPolicy) != 0;
    if (GetDwordSetting(ulc_setting::dword::kThreadingDisabled) != 0)
        return S_OK;
    if (lastId < firstId) {
        ULC_DEBUG_FAILED(kUnit, E_INVALIDARG);
        return E_INVALIDARG;
    }
    for (int i = 0; i < kInsertItemCount; ++i)
        commandIds[i] = firstId + static_cast<uint32_t>(i);
    HMENU insert = GetSubMenu(menu, kInsertSubmenuPosition);
    if (!insert) {
        ULC_DEBUG_NULL(kUnit);
        return E_FAIL;
    }
    // The composer keeps its menu between calls: items already there are
    // only enabled or grayed again.
    CString first;
    if (ReadMenuItemText(insert, 0, first) && ce_wcscmp(first, itemTexts[0]) != 0) {
        for (int i = 0; i < kInsertItemCount; ++i) {
            if (!AppendMenuW(insert, MF_STRING, commandIds[i], itemTexts[i])) {
                ULC_DEBUG_FAILED_AT(kUnit);
                return E_FAIL;
            }
        }
    }
    for (int i = 0; i < kInsertItemCount; ++i)
        EnableMenuItem(insert, commandIds[i], MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    return S_OK;
}

HRESULT InsertMenuExtension::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    if (!info) {
        ULC_DEBUG_NULL(kUnit);
        return E_POINTER;
    }
    if (info->size != kInvokeRecordSize) {
        ULC_DEBUG_FAILED(kUnit, E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (!info->verb)
        return S_OK;
    const WCHAR* switchText = nullptr;
    // A verb given as a number names no text.
    if ((reinterpret_cast<UINT_PTR>(info->verb) >> 16) != 0)
        for (int i = 0; i < kInsertItemCount && !switchText; ++i)
            if (!itemTexts[i].IsEmpty() && ce_wcscmp(info->verb, itemTexts[i]) == 0)
                switchText = kSwitches[i];
    if (!switchText) {
        ULC_DEBUG_FAILED(kUnit, E_INVALIDARG);
        return E_INVALIDARG;
    }

    ComRef<IMessage> message;
    IComposerForm* form = nullptr;
    HRESULT hr = GetCurrentMessage(message.Out(), &form);
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        return hr;
    }
    CString subject, recipients;
    hr = ReadSubject(message.Get(), subject);
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        return hr;
    }
    const int limit = static_cast<int>(GetDwordSetting(ulc_setting::dword::kMaxSubject));
    if (limit >= 0 && subject.Length() > limit) {
        subject = subject.Left(limit);
        if (subject.Length() != limit) {
            ULC_DEBUG_FAILED(kUnit, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
    }
    hr = ReadRecipients(message.Get(), recipients);
    message.Reset();
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        return hr;
    }
    if (form)
        form->Detach(0);

    MAILCOMPOSEFIELDS fields{};
    fields.size = sizeof fields;
    fields.flags = 1;
    fields.to = recipients;
    fields.bcc = switchText;
    fields.subject = subject;
    fields.body = u"/C-C";
    fields.account = u"SMS";
    fields.messageClass = u"IPM.MMS";
    hr = MailComposeMessage(&fields);
    if (FAILED(hr))
        ULC_DEBUG_FAILED(kUnit, hr);
    return hr;
}

HRESULT InsertMenuExtension::GetCurrentMessage(IMessage** message, IComposerForm** form) {
    if (!message || !form) {
        ULC_DEBUG_INVALID(kUnit);
        return kInvalidParameter;
    }
    *message = nullptr;
    *form = nullptr;
    FORMATETC format = {static_cast<uint16_t>(RegisterClipboardFormatW(u"ItemRefArray")), nullptr,
                        DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (!site)
        return E_FAIL;
    ComRef<IDataObject> data;
    HRESULT hr = data.QueryFrom(site, IID_IDataObject);
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        return hr;
    }
    if (!data) {
        ULC_DEBUG_FAILED(kUnit, E_FAIL);
        return E_FAIL;
    }
    STGMEDIUM medium = {0, nullptr, nullptr};
    hr = data->GetData(&format, &medium);
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        return hr;
    }
    if (!medium.hGlobal) {
        ULC_DEBUG_FAILED(kUnit, E_FAIL);
        return E_FAIL;
    }

    // The block comes from the host: its count is believed only as far as
    // the block reaches.
    const auto* block = static_cast<const uint8_t*>(GlobalLock(medium.hGlobal));
    const SIZE_T size = block ? GlobalSize(medium.hGlobal) : 0;
    int32_t count = 0;
    ComposerEntry entries[kNeededEntries] = {};
    if (size >= kEntriesOffset)
        std::memcpy(&count, block, sizeof count);
    const bool complete =
        count >= static_cast<int32_t>(kNeededEntries) && size >= kEntriesOffset + sizeof entries;
    if (complete)
        std::memcpy(entries, block + kEntriesOffset, sizeof entries);
    if (block)
        GlobalUnlock(medium.hGlobal);
    // The local-memory free is the right one: on the device the global-memory
    // calls the host made the block with are the local-memory ones.
    LocalFree(medium.hGlobal);
    if (!complete)
        return E_FAIL;

    // Released before the data object, on every way out.
    ComRef<IMAPISession> session;
    hr = session.KeepOnSuccess(MAPILogonEx(0, nullptr, nullptr, 0, session.Out()));
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        return hr;
    }
    if (!session) {
        ULC_DEBUG_NULL(kUnit);
        return E_FAIL;
    }
    auto logOff = [&](HRESULT result) {
        session->Logoff(0, 0, 0);
        return result;
    };
    if (!entries[0].type || *entries[0].type != kComposerMessageEntryType) {
        ULC_DEBUG_FAILED(kUnit, E_FAIL);
        return logOff(E_FAIL);
    }
    const auto* ref = static_cast<const ComposerMessageRef*>(entries[0].reference);
    if (!ref) {
        ULC_DEBUG_NULL(kUnit);
        return logOff(E_FAIL);
    }
    if (ref->idSize == 0) {
        ULC_DEBUG_FAILED(kUnit, E_FAIL);
        return logOff(E_FAIL);
    }
    if (!ref->id) {
        ULC_DEBUG_NULL(kUnit);
        return logOff(E_FAIL);
    }
    hr = session->OpenEntry(ref->idSize, ref->id, nullptr, 0, nullptr,
                            reinterpret_cast<IUnknown**>(message));
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        *message = nullptr;
        return logOff(hr);
    }
    if (!entries[1].type || *entries[1].type != kComposerFormEntryType) {
        ULC_DEBUG_FAILED(kUnit, E_FAIL);
        if (*message)
            (*message)->Release();
        *message = nullptr;
        return logOff(E_FAIL);
    }
    *form = static_cast<IComposerForm*>(entries[1].reference);
    return logOff(S_OK);
}

HRESULT InsertMenuExtension::ReadSubject(IMessage* message, CString& subject) {
    subject.Clear();
    SPropTagArray tags = {1, {PR_SUBJECT_W}};
    ULONG count = 0;
    SPropValue* values = nullptr;
    HRESULT hr = message->GetProps(&tags, MAPI_UNICODE, &count, &values);
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        MAPIFreeBuffer(values);
        return hr;
    }
    if (values && count >= 1 && values[0].tag == PR_SUBJECT_W && values[0].value.text)
        subject = values[0].value.text;
    // A copy that could not be made would send the message without its subject.
    const bool lost = subject.IsEmpty() && values && count >= 1 && values[0].tag == PR_SUBJECT_W &&
                      values[0].value.text && values[0].value.text[0];
    MAPIFreeBuffer(values);
    if (lost) {
        ULC_DEBUG_FAILED(kUnit, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT InsertMenuExtension::ReadRecipients(IMessage* message, CString& recipients) {
    recipients.Clear();
    ComRef<IMAPITable> table;
    HRESULT hr = table.KeepOnSuccess(message->GetRecipientTable(0, table.Out()));
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        return hr;
    }
    if (!table) {
        ULC_DEBUG_NULL(kUnit);
        return E_FAIL;
    }
    for (;;) {
        SRowSet* rows = nullptr;
        // A query that fails is not the end of the table: the recipients
        // after it would be dropped unseen.
        HRESULT query = table->QueryRows(1, 0, &rows);
        if (FAILED(query))
            hr = query;
        if (FAILED(query) || !rows || rows->count == 0) {
            MAPIFreeBuffer(rows);
            break;
        }
        for (ULONG r = 0; r < rows->count; ++r) {
            const SRow& row = rows->rows[r];
            for (ULONG p = 0; row.props && p < row.count; ++p) {
                if (row.props[p].tag != PR_EMAIL_ADDRESS_W)
                    continue;
                const WCHAR* address = row.props[p].value.text;
                const int added = address ? static_cast<int>(ce_wcslen(address)) : 0;
                int expected = recipients.Length() + added;
                if (added)
                    recipients += address;
                if (expected > 0 &&
                    (added ? address[added - 1] : recipients[expected - 1]) != u';') {
                    recipients += u';';
                    ++expected;
                }
                // An append that could not grow the list would drop a recipient.
                if (recipients.Length() != expected)
                    hr = E_OUTOFMEMORY;
            }
            MAPIFreeBuffer(row.props);
        }
        // Each set goes before the next is asked for.
        MAPIFreeBuffer(rows);
        if (FAILED(hr))
            break;
    }
    table.Reset();
    if (FAILED(hr)) {
        ULC_DEBUG_FAILED(kUnit, hr);
        recipients.Clear();
    }
    return hr;
}

// Answers with the menu text itself whichever kind of string is asked for. A buffer too small for
// it makes StringCchCopyW fail, and that error is passed on.
HRESULT InsertMenuExtension::GetCommandString(UINT_PTR id, UINT, UINT*, WCHAR* buffer,
                                              UINT capacity) {
    for (int i = 0; i < kInsertItemCount; ++i) {
        if (commandIds[i] != id)
            continue;
        HRESULT hr = StringCchCopyW(buffer, capacity, itemTexts[i]);
        if (FAILED(hr))
            ULC_DEBUG_FAILED(kUnit, hr);
        return hr;
    }
    ULC_DEBUG_FAILED(kUnit, E_INVALIDARG);
    return E_INVALIDARG;
}

InsertMenuExtension* NewInsertMenuExtension() {
    return HeapNew<InsertMenuExtension>();
}
