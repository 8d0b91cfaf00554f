// ULC_Poom: the connection to the item store, look-ups, property access and
// the dispatchers to the exports, records and display strings.
#include "itemstore/ULC_Poom.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/ce/comref.h"
#include "platform/ce/com.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"

IPOutlookApp2* ULC_Poom::s_outlookApp = nullptr;
int32_t ULC_Poom::s_logonCount = 0;

namespace {

// Default folders by kind.
int FolderOf(poom_type kind) {
    switch (kind) {
    case POOM_APPOINTMENT:
        return olFolderCalendar;
    case POOM_TASK:
        return olFolderTasks;
    case POOM_CONTACT:
        return olFolderContacts;
    default:
        return 0;
    }
}

template <class T> void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

ULC_Poom::ULC_Poom(poom_type kind) : folder_(nullptr), items_(nullptr), kind_(kind) {
#if UINTPTR_MAX == 0xFFFFFFFF
    // The exported layout on the device.
    static_assert(sizeof(ULC_Poom) == 12);
    static_assert(offsetof(ULC_Poom, folder_) == 0);
    static_assert(offsetof(ULC_Poom, items_) == 4);
    static_assert(offsetof(ULC_Poom, kind_) == 8);
#endif
    static_assert(sizeof(poom_type) == 4);
}

ULC_Poom::~ULC_Poom() {
    if (folder_ || items_)
        UnInitialize();
}

ULC_Poom& ULC_Poom::operator=(const ULC_Poom& other) {
    if (this == &other)
        return *this;
    // Copying the pointers alone would leave two owners of one set of
    // references and one logon: whichever let go first would pull the
    // store from under the other.
    if (folder_ || items_)
        UnInitialize();
    folder_ = other.folder_;
    items_ = other.items_;
    kind_ = other.kind_;
    if (folder_)
        folder_->AddRef();
    if (items_)
        items_->AddRef();
    if (folder_ || items_)
        ++s_logonCount;
    return *this;
}

poom_type ULC_Poom::Type() const {
    return kind_;
}

IPOutlookApp2* ULC_Poom::GetOutlookApp() {
    if (s_outlookApp)
        return s_outlookApp;
    // S_FALSE (initialised before) is success too; the library never
    // uninitialises COM.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return nullptr;
    ComRef<IPOutlookApp2> app;
    if (FAILED(app.KeepOnSuccess(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IPOutlookApp2, app.OutVoid()))) ||
        !app)
        return nullptr;
    ++s_logonCount;
    if (FAILED(app->Logon(0))) {
        --s_logonCount;
        return nullptr;
    }
    s_outlookApp = app.Detach();
    return s_outlookApp;
}

int ULC_Poom::Initialize() {
    const int folder = FolderOf(kind_);
    if (folder == 0)
        return 0;
    if (s_outlookApp)
        ++s_logonCount;
    else if (!GetOutlookApp())
        return 0;
    // A second initialisation replaces the pointers; the old references go.
    ReleaseAndClear(items_);
    ReleaseAndClear(folder_);
    if (FAILED(s_outlookApp->GetDefaultFolder(folder, &folder_)) || !folder_) {
        folder_ = nullptr;
        return 0;
    }
    if (FAILED(folder_->get_Items(&items_)) || !items_) {
        items_ = nullptr;
        return 0;
    }
    return 1;
}

void ULC_Poom::UnInitialize() {
    ReleaseAndClear(items_);
    ReleaseAndClear(folder_);
    // A failed Initialize that never reached the store took no reference:
    // the count must not go below zero, or the next logon would never end.
    if (s_logonCount > 0 && --s_logonCount == 0 && s_outlookApp) {
        s_outlookApp->Logoff();
        ReleaseAndClear(s_outlookApp);
    }
}

int ULC_Poom::Count() {
    if (!items_)
        return -1;
    int count = 0;
    if (FAILED(items_->get_Count(&count)))
        return -1;
    return count;
}

namespace {

// Store identifiers are 32-bit. Where `long` is wider, a value beyond them
// names no item (cut to 32 bits it would name another one).
bool FitsStoreOid(long oid) {
    return oid == static_cast<LONG>(oid);
}

} // namespace

IDispatch* ULC_Poom::GetIFromOid(long oid) {
    if (!items_ || !s_outlookApp || !FitsStoreOid(oid))
        return nullptr;
    IDispatch* item = nullptr;
    if (FAILED(s_outlookApp->GetItemFromOid(static_cast<LONG>(oid), &item)))
        return nullptr;
    return item;
}

IItem* ULC_Poom::GetItemFromOid(long oid) {
    if (!s_outlookApp || !FitsStoreOid(oid))
        return nullptr;
    IItem* item = nullptr;
    if (FAILED(s_outlookApp->GetItemFromOidEx(static_cast<LONG>(oid), 0, &item)))
        return nullptr;
    return item;
}

int ULC_Poom::IsValidOID(long oid) {
    IDispatch* item = GetIFromOid(oid);
    if (!item)
        return 0;
    item->Release();
    return 1;
}

long ULC_Poom::GetItemProps(IItem* item, unsigned long propertyId, CString& value) {
    value.Clear();
    if (!item)
        return E_FAIL;
    const CEPROPID id = static_cast<CEPROPID>(propertyId);
    CEPROPVAL* values = nullptr;
    ULONG size = 0;
    HRESULT hr = item->GetProps(&id, CEDB_ALLOWREALLOC, 1, &values, &size, GetProcessHeap());
    if (SUCCEEDED(hr)) {
        if (!values || size < sizeof(CEPROPVAL) ||
            (values->wFlags & (CEDB_PROPNOTFOUND | CEDB_PROPDELETE)) != 0 ||
            TypeFromPropId(values->propid) != CEVT_LPWSTR || !values->val.lpwstr)
            hr = E_FAIL;
        else {
            value = values->val.lpwstr;
            if (value.IsEmpty() && values->val.lpwstr[0])
                hr = E_OUTOFMEMORY; // the copy could not be made
        }
    }
    if (values)
        HeapFree(GetProcessHeap(), 0, values);
    return hr;
}

long ULC_Poom::SetItemProps(IItem* item, unsigned long propertyId, WCHAR* value) {
    if (!item || !value)
        return 0;
    CEPROPVAL record;
    std::memset(&record, 0, sizeof record);
    record.propid = static_cast<CEPROPID>(propertyId);
    record.val.lpwstr = value;
    return item->SetProps(0, 1, &record);
}

long ULC_Poom::GetCurrentOID(IObjectWithSite* site, unsigned long** oids, int& count,
                             unsigned int clipboardFormat) {
    if (!oids || !site || clipboardFormat == 0)
        return E_INVALIDARG;
    *oids = nullptr;

    ComRef<IDataObject> data;
    if (FAILED(data.KeepOnSuccess(site->GetSite(IID_IDataObject, data.OutVoid()))) || !data)
        return CO_E_NO_DATA_OBJECT;

    FORMATETC format = {static_cast<uint16_t>(clipboardFormat), nullptr, DVASPECT_CONTENT, -1,
                        TYMED_HGLOBAL};
    STGMEDIUM medium = {0, nullptr, nullptr};
    HRESULT hr = data->GetData(&format, &medium);
    if (FAILED(hr))
        return hr;

    // The block comes from the host: its count is believed only as far as
    // the block really reaches.
    const auto* block = static_cast<const uint8_t*>(GlobalLock(medium.hGlobal));
    const SIZE_T blockSize = block ? GlobalSize(medium.hGlobal) : 0;
    int32_t n = 0;
    if (block && blockSize >= sizeof(int32_t)) {
        std::memcpy(&n, block, sizeof n);
        count = n;
    } else {
        count = 0;
    }
    if (n > 0 && (blockSize - sizeof(int32_t)) / 8 < static_cast<SIZE_T>(n)) {
        count = 0;
        hr = E_FAIL;
    } else if (n <= 0) {
        hr = E_FAIL;
    } else {
        const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(unsigned long);
        auto* array = bytes <= 0xFFFFFFFFu
                          ? static_cast<unsigned long*>(ce_malloc(static_cast<size_t>(bytes)))
                          : nullptr;
        if (!array) {
            hr = E_OUTOFMEMORY;
        } else {
            for (int32_t i = 0; i < n; ++i) {
                uint32_t oid;
                std::memcpy(&oid, block + 8 + 8 * static_cast<size_t>(i), sizeof oid);
                array[i] = oid;
            }
            *oids = array;
        }
    }
    if (block)
        GlobalUnlock(medium.hGlobal);
    // The local-memory free is the right one: on the device the global-memory
    // calls the host made the block with are the local-memory ones.
    LocalFree(medium.hGlobal);
    return hr;
}

int ULC_Poom::Export(long oid, const WCHAR* path) {
    if (!path)
        return 0;
    // Released in this order: the typed item, the item, the generic item.
    ComRef<IItem> generic;
    ComRef<IDispatch> item(GetIFromOid(oid));
    if (!item)
        return 0;
    // The generic item may be missing, and the export then goes without its
    // lines; but one that could not be made for want of memory would make an
    // incomplete file look complete.
    if (s_outlookApp->GetItemFromOidEx(static_cast<LONG>(oid), 0, generic.Out()) == E_OUTOFMEMORY) {
        generic.Detach(); // this failed call holds no reference
        return 0;
    }
    // By the object's kind. An identifier of another kind is refused rather
    // than read through the wrong interface.
    switch (kind_) {
    case POOM_CONTACT: {
        ComRef<IContact> contact;
        if (SUCCEEDED(contact.QueryFrom(item.Get(), IID_IContact)))
            return ExportVCard(contact.Get(), generic.Get(), path);
        return 0;
    }
    case POOM_APPOINTMENT: {
        ComRef<IAppointment> appointment;
        if (SUCCEEDED(appointment.QueryFrom(item.Get(), IID_IAppointment)))
            return ExportAppointment(appointment.Get(), path);
        return 0;
    }
    case POOM_TASK: {
        ComRef<ITask> task;
        if (SUCCEEDED(task.QueryFrom(item.Get(), IID_ITask)))
            return ExportTask(task.Get(), path);
        return 0;
    }
    default:
        return 0;
    }
}

namespace {

// The item through the interface `iid`, with a reference of its own; null
// for an item of another kind.
template <class Kind> Kind* As(IDispatch* item, REFIID iid) {
    Kind* typed = nullptr;
    if (FAILED(item->QueryInterface(iid, reinterpret_cast<void**>(&typed))))
        return nullptr;
    return typed;
}

} // namespace

// The record of the object's kind from one item; 0 for an item of another
// kind, which is not read through the wrong interface.
int ULC_Poom::FillRecord(IDispatch* item, void* record) {
    switch (kind_) {
    case POOM_APPOINTMENT:
        if (ComRef<IAppointment> a(As<IAppointment>(item, IID_IAppointment)); a) {
            FillAppointmentInfo(a.Get(), static_cast<MMS_APPOINTMENT*>(record));
            return 1;
        }
        return 0;
    case POOM_TASK:
        if (ComRef<ITask> t(As<ITask>(item, IID_ITask)); t) {
            FillTaskInfo(t.Get(), static_cast<MMS_TASK*>(record));
            return 1;
        }
        return 0;
    case POOM_CONTACT:
        if (ComRef<IContact> c(As<IContact>(item, IID_IContact)); c) {
            FillVCardInfo(c.Get(), static_cast<MMS_VCARD*>(record));
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

int ULC_Poom::Get(int position, void* record) {
    // The last position has no collection position after it.
    if (!items_ || !record || position == INT_MAX)
        return 0;
    IDispatch* item = nullptr;
    if (FAILED(items_->Item(position + 1, &item)) || !item)
        return 0;
    int result = FillRecord(item, record);
    item->Release();
    return result;
}

int ULC_Poom::Get(long oid, void* record) {
    if (!record)
        return 0;
    IDispatch* item = GetIFromOid(oid);
    if (!item)
        return 0;
    int result = FillRecord(item, record);
    item->Release();
    return result;
}

int ULC_Poom::GetPoomItemString(poom_type kind, long oid, CString* text) {
    switch (kind) {
    case POOM_APPOINTMENT:
        return GetAppointmentItemString(oid, text);
    case POOM_TASK:
        return GetTaskItemString(oid, text);
    case POOM_CONTACT:
        return GetContactItemString(oid, text);
    default:
        return 0;
    }
}

int ULC_Poom::GetSinglePoomItemString(poom_type kind, long oid, CString* text, int field) {
    switch (kind) {
    case POOM_APPOINTMENT:
        return GetSingleAppointmentItemString(oid, text, field);
    case POOM_TASK:
        return GetSingleTaskItemString(oid, text, field);
    case POOM_CONTACT:
        return GetSingleContactItemString(oid, text, field);
    default:
        return 0;
    }
}
