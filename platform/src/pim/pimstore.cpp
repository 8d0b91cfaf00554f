// The PIM store's object model over its database (pimdb.cpp).
//
// An item object holds a copy of its item, loaded at look-up: getters and
// setters work on the copy, Save writes it back whole. The objects a caller
// gets from an item (its recurrence pattern, attendee list, recipients and
// picture stream) keep the item object alive and work on that same copy.
// Every object lives on the process heap, so a test's heap check sees any
// that was never released.
#include "platform/ce/pimstore.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/src/internal.h"
#include "platform/src/pim/pimserver.h"
#include "platform/src/pimdb.h"
#if !defined(_WIN32)
#include "platform/src/comruntime.h"
#endif

using ce::detail::Fault;
using ce::detail::PimItemData;
using ce::detail::PimProps;
using ce::detail::PimRecipient;
using ce::detail::PimValue;
using ce::detail::ShouldFail;

namespace {

// The full set of properties that make up a recurrence rule. ClearRecurrence erases exactly these,
// so a rule property left out of this table would survive a clear and turn up again in the next
// pattern of the same item. Of the ten, kPropRecurrenceType alone decides whether the item recurs.
constexpr CEPROPID kPatternProps[] = {
    kPropRecurrenceType,        kPropRecurrenceInterval,         kPropRecurrenceDayOfWeekMask,
    kPropRecurrenceDayOfMonth,  kPropRecurrenceInstance,         kPropRecurrenceMonthOfYear,
    kPropRecurrenceOccurrences, kPropRecurrencePatternStartDate, kPropRecurrencePatternEndDate,
    kPropRecurrenceNoEndDate};

// Numbers that name computed values or other rows, never stored.
bool IsDerived(CEPROPID id) {
    // SetProps refuses these numbers, and GetProps does not look them up in the item's table. The
    // identifier, the recipient count and the recurring flag are worked out there; the other four
    // are answered as not found.
    return id == kPropOid || id == kPropIsRecurring || id == kPropRecipientCount ||
           id == kPropRecipients || id == kPropRecipientName || id == kPropRecipientAddress ||
           id == kPropRecurrencePattern;
}

// Maps a default folder to the kind of item it holds. The 0 for a folder without a kind here is
// what GetDefaultFolder turns into E_INVALIDARG, so a new folder needs a case here as well as an
// item class in NewItemObject.
int KindOfFolder(int folder) {
    switch (folder) {
    case olFolderCalendar:
        return olAppointmentItem;
    case olFolderContacts:
        return olContactItem;
    case olFolderTasks:
        return olTaskItem;
    default:
        return 0;
    }
}

// The four IDispatch methods, for classes whose interface derives from IDispatch. Calls by name
// are not offered: a caller must use the interface's own methods, and gets E_NOTIMPL from these.
#define PIM_DISPATCH_STUBS                                                                         \
    HRESULT CE_STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override {                                \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE GetTypeInfo(UINT, DWORD, void**) override {                       \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPWSTR*, UINT, DWORD, LONG*) override {     \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE Invoke(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*)     \
        override {                                                                                 \
        return E_NOTIMPL;                                                                          \
    }

// Reference counting of a final class.
#define PIM_REFCOUNT                                                                               \
    ULONG CE_STDMETHODCALLTYPE AddRef() override {                                                 \
        return ++refs_;                                                                            \
    }                                                                                              \
    ULONG CE_STDMETHODCALLTYPE Release() override {                                                \
        ULONG left = --refs_;                                                                      \
        if (left == 0)                                                                             \
            HeapDelete(this);                                                                      \
        return left;                                                                               \
    }                                                                                              \
    std::atomic<ULONG> refs_{1};

// Hands the caller a BSTR of its own. The length is passed along, so text with a null character
// inside is copied whole, and an empty text gives an allocated empty string, not a null pointer.
// When the allocation fails *out is left as it was.
HRESULT CopyText(const std::u16string& text, BSTR* out) {
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!copy)
        return E_OUTOFMEMORY;
    *out = copy;
    return S_OK;
}

// --- the application object ------------------------------------------------------

// QueryInterface of an automation object that shows one interface of its
// own besides IUnknown and IDispatch.
template <class Interface, class Self>
HRESULT QueryOneInterface(Self* self, REFIID own, REFIID iid, void** object) {
    // A null out pointer is told apart from an unknown interface: the first cannot be written to
    // and gets E_POINTER, the second has *object set to null and gets E_NOINTERFACE.
    if (!object)
        return E_POINTER;
    // All three identifiers answer with the same pointer, which COM's identity rule asks for
    // IUnknown: two queries for it on one object must compare equal.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == own) {
        *object = static_cast<Interface*>(self);
        // The pointer handed out carries a reference of its own, which the caller must release.
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Every object of the model keeps its application object alive, so the
// application objects alive are what keeps the server in use.
std::atomic<long> g_liveApplications{0};
// Locks taken through the class object's LockServer. Together with the live applications they
// decide PimServerInUse; ResetStore sets them back to zero.
std::atomic<long> g_serverLocks{0};

// The root of the object model. It holds the logon, and every folder, collection and item made
// from it holds a reference to it, so the logon can outlast the caller's own reference: it ends at
// Logoff or when the last of those objects is gone.
class Application final : public IPOutlookApp2 {
  public:
    // Counted in the constructor and destructor, not in AddRef and Release, so that an application
    // counts once however many references it has.
    Application() { ++g_liveApplications; }
    ~Application() { --g_liveApplications; }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Logged on to the store that is open now.
    bool Active() const {
        // A logon is tied to the generation of the store it was made on. If the application logged
        // on at generation 3 and the store now reports 4, this is false although loggedOn_ is
        // still set, and the folder, look-up, save and delete calls fail until Logon is called
        // again.
        return loggedOn_ && generation_ == ce::detail::PimGeneration() && ce::detail::PimIsOpen();
    }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOneInterface<IPOutlookApp2>(this, IID_IPOutlookApp2, iid, object);
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG CE_STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            // An application released without a Logoff still has its logon ended. This must come
            // before HeapDelete, as EndLogon reads the object's fields.
            EndLogon();
            HeapDelete(this);
        }
        return left;
    }
    PIM_DISPATCH_STUBS

    HRESULT CE_STDMETHODCALLTYPE Logon(LONG) override {
        // The injected failure is asked first, so a test can make a logon fail even when the
        // application is logged on already.
        if (ShouldFail(Fault::StoreLogon) || !ce::detail::PimIsOpen())
            return E_FAIL;
        // A second Logon on the same store succeeds without being noted again, so one logon is
        // paired with one end however often the caller repeats it.
        if (Active())
            return S_OK;
        // This must run before generation_ is overwritten below, as the end is reported with the
        // generation that the old logon belonged to.
        EndLogon(); // one of a store since closed
        loggedOn_ = true;
        generation_ = ce::detail::PimGeneration();
        ce::detail::NoteLogon();
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE Logoff() override {
        // The call itself is noted apart from the logon's end: a Logoff without a logon is still
        // counted as a call, but EndLogon then reports nothing. The answer is S_OK either way.
        ce::detail::NoteLogoffCall();
        EndLogon();
        return S_OK;
    }

    // These three are defined further down, since they make folder and item objects whose classes
    // come later.
    HRESULT CE_STDMETHODCALLTYPE GetDefaultFolder(int folder, IFolder** result) override;
    HRESULT CE_STDMETHODCALLTYPE GetItemFromOid(LONG oid, IDispatch** item) override;
    HRESULT CE_STDMETHODCALLTYPE GetItemFromOidEx(LONG oid, DWORD flags, IItem** item) override;

  private:
    // Can be called any number of times: the flag is cleared after the first, so each logon is
    // reported as ended once. Logon, Logoff and the last Release all go through here.
    void EndLogon() {
        if (loggedOn_)
            ce::detail::NoteLogonEnded(generation_);
        loggedOn_ = false;
    }

    std::atomic<ULONG> refs_{1};
    bool loggedOn_ = false;
    // The store generation at the last Logon; it has meaning only while loggedOn_ is set.
    unsigned long generation_ = 0;
};

// --- one item's data and the operations every kind shares -------------------------

class ItemCore {
  public:
    // Takes the item's data over from the caller and a reference to the application. That
    // reference keeps app_ valid for Save and Delete even after the caller has released its
    // application object.
    ItemCore(Application* app, PimItemData&& data) : app_(app), data_(std::move(data)) {
        app_->AddRef();
    }
    ~ItemCore() { app_->Release(); }
    ItemCore(const ItemCore&) = delete;
    ItemCore& operator=(const ItemCore&) = delete;

    // Gives direct access to the item's copy. The recipient list changes the recipients through
    // it, so those changes do not pass through Put and its write check.
    PimItemData& Data() { return data_; }
    // Asks whether a test wants reads of this property to fail on this item. The getters check
    // their out pointer first, then this, and only then look at the value, so a null pointer gets
    // E_POINTER even when a failure is set.
    bool ReadFails(CEPROPID id) const { return ce::detail::PropertyReadFails(data_.oid, id); }

    // Null when the property is not stored. The pointer lies in the item's table, so it must not
    // be kept across a change unless a share of that table is held too, as PropertyStream does.
    const PimValue* Find(CEPROPID id) const { return data_.props.Find(id); }

    // The one way in for single values; the typed setters and a stream's Commit end here. It
    // changes the item's copy only, and nothing reaches the database before Save.
    HRESULT Put(CEPROPID id, PimValue value) {
        if (ce::detail::PropertyWriteFails(data_.oid, id))
            return E_FAIL;
        try {
            // Edit may have to copy a table that an open stream still shares, which is why a plain
            // assignment can run out of memory. The stream goes on reading the old table.
            data_.props.Edit()[id] = std::move(value);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT GetText(CEPROPID id, BSTR* out) const {
        if (!out)
            return E_POINTER;
        if (ReadFails(id))
            return E_FAIL;
        // A property that was never set reads as empty text with S_OK, so a caller cannot tell it
        // from one set to empty text; GetProps does tell them apart.
        const PimValue* v = Find(id);
        return CopyText(v ? v->text : std::u16string(), out);
    }
    HRESULT PutText(CEPROPID id, LPCWSTR text) {
        PimValue v;
        v.type = CEVT_LPWSTR;
        try {
            // A null text stores an empty string. It does not remove the property; that takes
            // SetProps with CEDB_PROPDELETE.
            if (text)
                v.text = text;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return Put(id, std::move(v));
    }

    HRESULT GetLong(CEPROPID id, LONG* out) const {
        if (!out)
            return E_POINTER;
        if (ReadFails(id))
            return E_FAIL;
        // A missing number reads as 0 with S_OK. The stored number is 64 bits wide and is narrowed
        // to LONG here.
        const PimValue* v = Find(id);
        *out = v ? static_cast<LONG>(v->number) : 0;
        return S_OK;
    }
    HRESULT PutLong(CEPROPID id, LONG value) {
        PimValue v;
        // The type is taken from the property number, so that the stored value agrees with what
        // GetProps and SetProps, which go by the same number, expect of it.
        v.type = TypeFromPropId(id);
        v.number = value;
        return Put(id, std::move(v));
    }

    HRESULT GetFlag(CEPROPID id, VARIANT_BOOL* out) const {
        if (!out)
            return E_POINTER;
        if (ReadFails(id))
            return E_FAIL;
        // A missing flag reads as false. Whatever non-zero number is stored comes back as
        // VARIANT_TRUE.
        const PimValue* v = Find(id);
        *out = v && v->number ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT PutFlag(CEPROPID id, VARIANT_BOOL value) {
        PimValue v;
        v.type = CEVT_BOOL;
        // Stored as 0 or 1 whatever non-zero value the caller uses for true: VARIANT_TRUE, which
        // is -1, is stored as 1 and read back as -1.
        v.number = value ? 1 : 0;
        return Put(id, std::move(v));
    }

    HRESULT GetDate(CEPROPID id, DATE* out) const {
        if (!out)
            return E_POINTER;
        if (ReadFails(id))
            return E_FAIL;
        // A missing date reads as kNoDate, not as 0, because 0 is itself a valid DATE.
        const PimValue* v = Find(id);
        *out = v ? v->real : kNoDate;
        return S_OK;
    }
    HRESULT PutDate(CEPROPID id, DATE value) {
        PimValue v;
        v.type = CEVT_R8;
        v.real = value;
        return Put(id, std::move(v));
    }

    HRESULT GetOid(LONG* oid) const {
        if (!oid)
            return E_POINTER;
        if (ReadFails(kPropOid))
            return E_FAIL;
        *oid = data_.oid;
        return S_OK;
    }

    // Writes the whole copy to the store. A deleted item is refused, so that saving an object
    // still held after Delete cannot bring the item back. The application must be logged on to the
    // store that is open now, or the copy could go into another store than the one it came from.
    HRESULT Save() {
        if (ShouldFail(Fault::StoreSave) || deleted_ || !app_->Active())
            return E_FAIL;
        LONG oid = 0;
        HRESULT hr = ce::detail::PimSave(data_, &oid);
        // The identifier is taken over only on success. After a failed first save the item still
        // counts as unsaved, and the caller may try again with the same object.
        if (SUCCEEDED(hr))
            data_.oid = oid;
        return hr;
    }

    HRESULT Delete() {
        // An item with identifier 0 has no row yet, so there is nothing to delete. A second Delete
        // on the same object fails too.
        if (deleted_ || data_.oid == 0 || !app_->Active())
            return E_FAIL;
        HRESULT hr = ce::detail::PimDelete(data_.oid);
        // Only this object learns of the deletion. Its getters go on answering from the copy,
        // while Save and Delete fail from now on.
        if (SUCCEEDED(hr))
            deleted_ = true;
        return hr;
    }

    // The presence of the type decides, not its value: a type stored as olRecursDaily counts as
    // much as any other.
    bool IsRecurringNow() const { return Find(kPropRecurrenceType) != nullptr; }

    HRESULT IsRecurring(VARIANT_BOOL* out) const {
        if (!out)
            return E_POINTER;
        if (ReadFails(kPropIsRecurring))
            return E_FAIL;
        *out = IsRecurringNow() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT ClearRecurrence() {
        // All ten properties are looked for, not just the type: parts can be stored without a
        // type, for instance by SetProps, and must go as well.
        if (std::none_of(std::begin(kPatternProps), std::end(kPatternProps),
                         [this](CEPROPID id) { return Find(id) != nullptr; }))
            return S_OK; // nothing to clear: the table stays shared
        try {
            PimProps::Map& props = data_.props.Edit();
            for (CEPROPID id : kPatternProps)
                props.erase(id);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // A pattern needs a type to exist; a new one starts daily and endless.
    HRESULT StartRecurrence() {
        // An existing pattern is left as it is, so asking for the pattern a second time does not
        // set the caller's rule back to the daily default.
        if (IsRecurringNow())
            return S_OK;
        try {
            PimValue type, interval, noEnd;
            type.type = interval.type = CEVT_I4;
            noEnd.type = CEVT_BOOL;
            type.number = olRecursDaily;
            interval.number = 1;
            noEnd.number = 1;
            // Edit comes after the three values are built. If an insertion below runs out of
            // memory, the type is still missing and the item does not count as recurring; a later
            // call simply writes all three again.
            PimProps::Map& props = data_.props.Edit();
            props[kPropRecurrenceInterval] = interval;
            props[kPropRecurrenceNoEndDate] = noEnd;
            props[kPropRecurrenceType] = type; // last: the item recurs only when all is in
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT GetProps(const CEPROPID* ids, ULONG flags, uint16_t count, CEPROPVAL** values,
                     ULONG* size, HANDLE heap) const;
    HRESULT SetProps(uint16_t count, const CEPROPVAL* values);

  private:
    Application* app_;
    PimItemData data_;
    bool deleted_ = false;
};

// Answers several properties in one block: count records first, then the texts and bytes they
// refer to. A first pass finds each value and adds up the size, then the block is chosen, and a
// second pass fills it. Both passes must treat a type alike, since the second writes at the
// offsets the first has set aside.
HRESULT ItemCore::GetProps(const CEPROPID* ids, ULONG flags, uint16_t count, CEPROPVAL** values,
                           ULONG* size, HANDLE heap) const {
    if (!ids || count == 0)
        return E_INVALIDARG;
    if (!values || !size)
        return E_POINTER;
    // All read checks are made before anything is allocated or written, so a failure on the last
    // property leaves the caller's buffer and size untouched.
    for (uint16_t i = 0; i < count; ++i)
        if (ReadFails(ids[i]))
            return E_FAIL;
    // A null heap means the process heap. The caller must free the block from the same heap.
    if (!heap)
        heap = GetProcessHeap();

    // What each record answers, and where its text or bytes go: a stored
    // value, or a computed number (identifier, recipient count, recurring).
    struct Answer {
        const PimValue* value;
        bool computed;
        int64_t number;
        size_t offset;
    };
    // Requests of up to 64 properties need no allocation for the answers; larger ones use an array
    // that the unique_ptr frees on every way out.
    constexpr uint16_t kOnStack = 64;
    Answer onStack[kOnStack];
    std::unique_ptr<Answer[]> onHeap;
    Answer* answers = onStack;
    if (count > kOnStack) {
        onHeap.reset(new (std::nothrow) Answer[count]);
        if (!onHeap)
            return E_OUTOFMEMORY;
        answers = onHeap.get();
    }
    size_t bytes = size_t{count} * sizeof(CEPROPVAL);
    for (uint16_t i = 0; i < count; ++i) {
        Answer& a = answers[i];
        a = Answer{nullptr, false, 0, 0};
        const uint16_t type = TypeFromPropId(ids[i]);
        // The computed numbers come from the item itself. The identifier is that of the last load
        // or save, while the recipient count and the recurring flag follow changes not saved yet.
        if (ids[i] == kPropOid || ids[i] == kPropRecipientCount || ids[i] == kPropIsRecurring) {
            a.computed = true;
            a.number = ids[i] == kPropOid ? data_.oid
                       : ids[i] == kPropRecipientCount
                           ? static_cast<int64_t>(data_.recipients.size())
                           : (IsRecurringNow() ? 1 : 0);
            continue; // numbers: nothing after the records
        }
        // The remaining derived numbers keep a null value here and come out as not found in the
        // second pass.
        if (!IsDerived(ids[i]))
            a.value = Find(ids[i]);
        if (!a.value)
            continue;
        if (type == CEVT_LPWSTR) {
            // Text must start at an even offset, and a blob of odd length may lie before it. With
            // 67 bytes used so far, a text "abc" starts at 68 and takes (3 + 1) * 2 = 8 bytes,
            // which makes 76.
            bytes = (bytes + 1) & ~size_t{1};
            a.offset = bytes;
            bytes += (a.value->text.size() + 1) * sizeof(WCHAR);
        } else if (type == CEVT_BLOB || type == CEVT_PIM_STREAM) {
            // Bytes need no alignment, so they follow directly on what came before.
            a.offset = bytes;
            bytes += a.value->bytes.size();
        }
        // Checked after each value, so that the total and the offsets fit the 32-bit fields they
        // are stored in later.
        if (bytes > 0x7FFFFFFF)
            return E_OUTOFMEMORY;
    }

    BYTE* block;
    // The caller's own block is used whenever it is large enough, even if reallocation is allowed;
    // then nothing is allocated and the pointer stays the same.
    if (*values && *size >= bytes) {
        block = reinterpret_cast<BYTE*>(*values);
    } else if (flags & CEDB_ALLOWREALLOC) {
        // The new block is allocated before the old one is freed, so when memory runs out the
        // caller still owns its old block. An old block must come from the given heap, as it is
        // freed there. *values may be null, in which case this is a plain allocation.
        block = static_cast<BYTE*>(HeapAlloc(heap, 0, bytes));
        if (!block)
            return E_OUTOFMEMORY;
        if (*values)
            HeapFree(heap, 0, *values);
    } else {
        *size = static_cast<ULONG>(bytes);
        // The size needed has been reported in *size, so a caller may ask first with a null block,
        // allocate that many bytes and call again.
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }

    auto* records = reinterpret_cast<CEPROPVAL*>(block);
    // Clears the flags and the unused parts of the value unions. Records of found values therefore
    // end with flags of 0, and those not found carry no leftovers from a reused buffer.
    std::memset(block, 0, size_t{count} * sizeof(CEPROPVAL));
    PimValue computed; // only its number is read: computed values are numbers
    for (uint16_t i = 0; i < count; ++i) {
        CEPROPVAL& r = records[i];
        const Answer& a = answers[i];
        r.propid = ids[i];
        const PimValue* source = a.value;
        if (a.computed) {
            computed.number = a.number;
            source = &computed;
        }
        // One missing property does not fail the call: its record is marked and the others are
        // filled as usual, so the caller must look at the flags of each record.
        if (!source) {
            r.wFlags = CEDB_PROPNOTFOUND;
            continue;
        }
        const PimValue& v = *source;
        // The type comes from the requested number, not from the stored value, because the first
        // pass set the space aside by the same rule.
        switch (TypeFromPropId(ids[i])) {
        case CEVT_I2:
            r.val.iVal = static_cast<int16_t>(v.number);
            break;
        case CEVT_UI2:
            r.val.uiVal = static_cast<uint16_t>(v.number);
            break;
        case CEVT_I4:
            r.val.lVal = static_cast<int32_t>(v.number);
            break;
        case CEVT_UI4:
            r.val.ulVal = static_cast<uint32_t>(v.number);
            break;
        case CEVT_BOOL:
            // 0xFFFF is VARIANT_TRUE seen as 16 unsigned bits.
            r.val.boolVal = v.number ? 0xFFFF : 0;
            break;
        case CEVT_R8:
            r.val.dblVal = v.real;
            break;
        case CEVT_FILETIME:
            r.val.filetime = static_cast<uint64_t>(v.number);
            break;
        case CEVT_LPWSTR: {
            // This pointer leads into the block itself: the text lives as long as the block, must
            // not be freed on its own, and does not survive copying the block elsewhere.
            auto* text = reinterpret_cast<WCHAR*>(block + a.offset);
            std::memcpy(text, v.text.data(), v.text.size() * sizeof(WCHAR));
            text[v.text.size()] = 0;
            r.val.lpwstr = text;
            break;
        }
        case CEVT_BLOB:
        case CEVT_PIM_STREAM:
            if (!v.bytes.empty())
                std::memcpy(block + a.offset, v.bytes.data(), v.bytes.size());
            // Blobs are given as an offset from the start of the block, unlike texts, which are
            // pointers. SetProps reads a blob the same way, from the start of its record array.
            r.val.blob.dwCount = static_cast<uint32_t>(v.bytes.size());
            r.val.blob.blobOffset = static_cast<uint32_t>(a.offset);
            break;
        default:
            r.wFlags = CEDB_PROPNOTFOUND;
            break;
        }
    }
    *values = records;
    *size = static_cast<ULONG>(bytes);
    return S_OK;
}

// Applies a batch of changes to the item's copy. The first loop checks every record, the second
// applies them, so a refused record at the end leaves the earlier ones without effect. Like the
// other setters it does not touch the database.
HRESULT ItemCore::SetProps(uint16_t count, const CEPROPVAL* values) {
    if (count == 0)
        return S_OK;
    if (!values)
        return E_INVALIDARG;
    for (uint16_t i = 0; i < count; ++i) {
        const CEPROPVAL& r = values[i];
        const uint16_t type = TypeFromPropId(r.propid);
        // Computed values cannot be set, nor can they be deleted: this check comes before the
        // delete flag is looked at.
        if (IsDerived(r.propid))
            return E_INVALIDARG;
        // Streams are written through OpenProperty only.
        if (!(r.wFlags & CEDB_PROPDELETE) &&
            (!ce::detail::IsStorableType(type) || type == CEVT_PIM_STREAM))
            return E_INVALIDARG;
        // Deletions are asked about as well as writes, so a test can make either fail.
        if (ce::detail::PropertyWriteFails(data_.oid, r.propid))
            return E_FAIL;
    }
    // All or nothing: the changes go into a copy that replaces the table.
    try {
        // Works on a full copy of the table, so running out of memory half way leaves the item's
        // own table as it was. Open streams keep their share of the old one.
        PimProps::Map props = data_.props.Get();
        // Records are applied in order, so for a number given twice the last one counts: a value
        // followed by a deletion of the same number leaves the property absent.
        for (uint16_t i = 0; i < count; ++i) {
            const CEPROPVAL& r = values[i];
            if (r.wFlags & CEDB_PROPDELETE) {
                // Deleting a property that is not there is no error. The type does not matter
                // here, so a stream property can be removed this way although it cannot be
                // written.
                props.erase(r.propid);
                continue;
            }
            PimValue v;
            v.type = TypeFromPropId(r.propid);
            switch (v.type) {
            case CEVT_I2:
                v.number = r.val.iVal;
                break;
            case CEVT_UI2:
                v.number = r.val.uiVal;
                break;
            case CEVT_I4:
                v.number = r.val.lVal;
                break;
            case CEVT_UI4:
                v.number = r.val.ulVal;
                break;
            case CEVT_BOOL:
                // Brought to 0 or 1, the same form PutFlag stores.
                v.number = r.val.boolVal ? 1 : 0;
                break;
            case CEVT_R8:
                v.real = r.val.dblVal;
                break;
            case CEVT_FILETIME:
                v.number = static_cast<int64_t>(r.val.filetime);
                break;
            case CEVT_LPWSTR:
                // A null text is stored as an empty one, as in PutText.
                if (r.val.lpwstr)
                    v.text = r.val.lpwstr;
                break;
            case CEVT_BLOB:
                // The offset counts from the start of the record array, so the bytes must lie in
                // the same block as the records. An empty blob is stored as present with no bytes,
                // and its offset is not looked at.
                if (r.val.blob.dwCount)
                    v.bytes.assign(reinterpret_cast<const char*>(values) + r.val.blob.blobOffset,
                                   r.val.blob.dwCount);
                break;
            }
            props[r.propid] = std::move(v);
        }
        data_.props.Replace(std::move(props));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// --- objects reached from an item ---------------------------------------------------

// A stream over one stream property: the bytes as they were at the open,
// a private copy of them from the first change on, which goes back into the
// item at Commit. Until a change the stream reads the item's table itself:
// holding a share of it keeps it as it was (a table is changed only through
// a holder that holds it alone), so no copy is made for a stream only read.
class PropertyStream final : public IStream {
  public:
    // The owner is the item object that contains the ItemCore. Holding a reference to it is what
    // keeps the plain item_ pointer valid, so the two must belong together.
    PropertyStream(IUnknown* owner, ItemCore* item, CEPROPID id, bool canRead, bool canWrite)
        : owner_(owner), item_(item), id_(id), canRead_(canRead), canWrite_(canWrite) {
        owner_->AddRef();
    }
    ~PropertyStream() { owner_->Release(); }

    // The bytes the stream starts with: the item's stored value, if any.
    void Start(const PimProps& table, const PimValue* stored) {
        // The share of the table must be kept beside the pointer: the stored value lies inside
        // that table and would go with it if the item replaced or changed its own. A null stored
        // value means the stream starts empty.
        table_ = table;
        stored_ = stored;
    }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    PIM_REFCOUNT

    HRESULT CE_STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        if (read)
            *read = 0;
        if (!buffer && size)
            return E_POINTER;
        if (ShouldFail(Fault::StreamRead))
            return STG_E_READFAULT;
        if (!canRead_)
            return STG_E_ACCESSDENIED;
        // Reads see the stream's own writes at once, even before Commit, but not what another
        // stream or setter has put into the item since this one was opened.
        const std::string& bytes = Current();
        ULONG n = 0;
        // Reading at or past the end is not an error: it gives S_OK and 0 bytes. With 6 bytes in
        // the stream and the position at 4, a read of 10 returns 2 and leaves the position at 6.
        if (position_ < bytes.size())
            n = static_cast<ULONG>(std::min<uint64_t>(size, bytes.size() - position_));
        if (n)
            std::memcpy(buffer, bytes.data() + position_, n);
        position_ += n;
        if (read)
            *read = n;
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
        if (written)
            *written = 0;
        if (!buffer && size)
            return E_POINTER;
        if (ShouldFail(Fault::StreamWrite))
            return STG_E_WRITEFAULT;
        if (!canWrite_)
            return STG_E_ACCESSDENIED;
        const uint64_t end = position_ + size;
        // The limit is checked before anything changes, so a write that is too long leaves both
        // the bytes and the position as they were.
        if (end > 0x7FFFFFFF)
            return STG_E_WRITEFAULT;
        try {
            Own();
            // The first write drops everything after its position, so new content shorter than the
            // old leaves no tail behind. With 10 old bytes, a first write of 3 at position 4 cuts
            // to 4 and grows to 7. A later write of 2 at position 2 overwrites in place and the
            // length stays 7.
            if (!cut_)
                bytes_.resize(static_cast<size_t>(position_));
            // A position past the end leaves a gap, which resize fills with zeros.
            if (end > bytes_.size())
                bytes_.resize(static_cast<size_t>(end));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Set for a write of no bytes too: such a write cuts the old content at the position and
        // counts as a change.
        cut_ = true;
        dirty_ = true;
        if (size)
            std::memcpy(bytes_.data() + position_, buffer, size);
        position_ = end;
        if (written)
            *written = size;
        return S_OK;
    }

    // Moves the position only. It may go past the end, where reads give nothing and a write fills
    // the gap; a refused move leaves the position where it was.
    HRESULT CE_STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin,
                                      ULONGLONG* newPosition) override {
        int64_t base;
        switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = static_cast<int64_t>(position_);
            break;
        case 2:
            // The end is that of the current content, so it moves with writes and SetSize even
            // before Commit.
            base = static_cast<int64_t>(Current().size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // Tested before the addition, so the sum can neither go below zero nor overflow. From a
        // base of 10, a move of -10 gives 0 and one of -11 is refused.
        if (move < -base || move > INT64_MAX - base)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(base + move);
        if (newPosition)
            *newPosition = position_;
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE SetSize(ULONGLONG size) override {
        if (!canWrite_)
            return STG_E_ACCESSDENIED;
        if (size > 0x7FFFFFFF)
            return STG_E_WRITEFAULT;
        try {
            Own();
            // Added bytes are zeros. The position is not moved, so it may lie past the new end
            // afterwards.
            bytes_.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Having set the length itself, the caller wants it kept: the next write overwrites in
        // place and no longer cuts at its position.
        cut_ = true;
        dirty_ = true;
        return S_OK;
    }

    // Puts the stream's content into the item's copy. Two steps are needed to store it: Commit
    // here, then Save on the item. Changes not committed are lost when the stream is released, as
    // the destructor only lets go of the item.
    HRESULT CE_STDMETHODCALLTYPE Commit(DWORD) override {
        if (ShouldFail(Fault::StreamCommit))
            return E_FAIL;
        // A stream that was only read, or has not changed since the last Commit, leaves the item
        // alone, so it cannot overwrite a value set there in the meantime.
        if (!dirty_)
            return S_OK;
        PimValue v;
        v.type = CEVT_PIM_STREAM;
        try {
            // A copy, not a move: the stream stays open after Commit and goes on working with its
            // bytes.
            v.bytes = bytes_;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        HRESULT hr = item_->Put(id_, std::move(v));
        // After a failure the stream stays dirty, so the same Commit can be tried again.
        if (SUCCEEDED(hr))
            dirty_ = false;
        return hr;
    }

    HRESULT CE_STDMETHODCALLTYPE CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override {
        return E_NOTIMPL;
    }
    HRESULT CE_STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT CE_STDMETHODCALLTYPE LockRegion(ULONGLONG, ULONGLONG, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT CE_STDMETHODCALLTYPE UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT CE_STDMETHODCALLTYPE Stat(void*, DWORD) override { return E_NOTIMPL; }
    HRESULT CE_STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  private:
    const std::string& Current() const {
        static const std::string kNone;
        // Returns a reference without copying: the private bytes once there are some, else the
        // stored value, else a static empty string for a property that did not exist. The
        // reference holds only until the next change to the stream.
        return owned_ ? bytes_ : stored_ ? stored_->bytes : kNone;
    }
    // The private copy, made before the first change; throws std::bad_alloc.
    void Own() {
        if (owned_)
            return;
        // The bytes must be copied before the share is dropped below, since stored_ points into
        // the shared table. If the copy runs out of memory, owned_ is still false and the stream
        // goes on reading the stored value.
        if (stored_)
            bytes_ = stored_->bytes;
        owned_ = true;
        stored_ = nullptr;
        // Gives up the share, so this stream no longer makes the item copy its table at the next
        // change.
        table_ = PimProps();
    }

    IUnknown* owner_;
    ItemCore* item_;
    CEPROPID id_;
    bool canRead_;
    bool canWrite_;
    bool cut_ = false;   // the first write has cut the old bytes
    bool dirty_ = false; // written since the last Commit
    PimProps table_;     // a share of the table `stored_` lies in, until owned_
    const PimValue* stored_ = nullptr;
    bool owned_ = false;
    std::string bytes_;
    uint64_t position_ = 0;
};

// Getter and setter pairs for the recurrence pattern, which reaches the item through item_. The
// item classes have macros of their own, further down, that use core_. With this one, a property
// not stored reads as 0.
#define PIM_LONG(Name, prop)                                                                       \
    HRESULT CE_STDMETHODCALLTYPE get_##Name(LONG* value) override {                                \
        return item_->GetLong(prop, value);                                                        \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE put_##Name(LONG value) override {                                 \
        return item_->PutLong(prop, value);                                                        \
    }
// The date form: a date not stored reads as kNoDate with S_OK.
#define PIM_PATTERN_DATE(Name, prop)                                                               \
    HRESULT CE_STDMETHODCALLTYPE get_##Name(DATE* value) override {                                \
        return item_->GetDate(prop, value);                                                        \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE put_##Name(DATE value) override {                                 \
        return item_->PutDate(prop, value);                                                        \
    }

// A part of the rule that the pattern was never given (the day mask of a
// daily pattern, the count of an endless one) is not there to read: its read
// fails, as the device's object model answers for a part its pattern does
// not use.
#define PIM_PART(Name, prop)                                                                       \
    HRESULT CE_STDMETHODCALLTYPE get_##Name(LONG* value) override {                                \
        if (value && !item_->Find(prop) && !item_->ReadFails(prop))                                \
            return E_FAIL;                                                                         \
        return item_->GetLong(prop, value);                                                        \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE put_##Name(LONG value) override {                                 \
        return item_->PutLong(prop, value);                                                        \
    }

// A view of the item's recurrence properties with no state of its own, so two pattern objects of
// one item show the same rule. Each setter stores its own property and leaves the others alone. If
// the caller clears the recurrence while holding this object, setting RecurrenceType through it
// makes the item recur again.
class RecurrencePattern final : public IRecurrencePattern {
  public:
    RecurrencePattern(IUnknown* owner, ItemCore* item) : owner_(owner), item_(item) {
        owner_->AddRef();
    }
    ~RecurrencePattern() { owner_->Release(); }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOneInterface<IRecurrencePattern>(this, IID_IRecurrencePattern, iid, object);
    }
    PIM_REFCOUNT
    PIM_DISPATCH_STUBS

    PIM_LONG(RecurrenceType, kPropRecurrenceType)
    PIM_LONG(Interval, kPropRecurrenceInterval)
    PIM_PART(DayOfWeekMask, kPropRecurrenceDayOfWeekMask)
    PIM_PART(DayOfMonth, kPropRecurrenceDayOfMonth)
    PIM_PART(Instance, kPropRecurrenceInstance)
    PIM_PART(MonthOfYear, kPropRecurrenceMonthOfYear)
    PIM_PART(Occurrences, kPropRecurrenceOccurrences)
    PIM_PATTERN_DATE(PatternStartDate, kPropRecurrencePatternStartDate)
    HRESULT CE_STDMETHODCALLTYPE get_PatternEndDate(DATE* value) override {
        // The same rule as PIM_PART, written out because the value is a date. A null pointer and
        // an injected failure are left to GetDate, which answers them.
        if (value && !item_->Find(kPropRecurrencePatternEndDate) &&
            !item_->ReadFails(kPropRecurrencePatternEndDate))
            return E_FAIL;
        return item_->GetDate(kPropRecurrencePatternEndDate, value);
    }
    HRESULT CE_STDMETHODCALLTYPE put_PatternEndDate(DATE value) override {
        return item_->PutDate(kPropRecurrencePatternEndDate, value);
    }
    HRESULT CE_STDMETHODCALLTYPE get_NoEndDate(VARIANT_BOOL* value) override {
        // A pattern made by StartRecurrence reads as true here until the caller changes it;
        // put_PatternEndDate does not touch this flag.
        return item_->GetFlag(kPropRecurrenceNoEndDate, value);
    }
    HRESULT CE_STDMETHODCALLTYPE put_NoEndDate(VARIANT_BOOL value) override {
        return item_->PutFlag(kPropRecurrenceNoEndDate, value);
    }

  private:
    IUnknown* owner_;
    ItemCore* item_;
};

// One attendee, shared with the item's list: the entry is the one the list holds, so a new name
// shows in the item at once. After Remove this object keeps the entry alive and stays usable, but
// its changes no longer reach the item.
class Recipient final : public IRecipient {
  public:
    Recipient(IUnknown* owner, ItemCore* item, std::shared_ptr<PimRecipient> entry)
        : owner_(owner), item_(item), entry_(std::move(entry)) {
        owner_->AddRef();
    }
    ~Recipient() { owner_->Release(); }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOneInterface<IRecipient>(this, IID_IRecipient, iid, object);
    }
    PIM_REFCOUNT
    PIM_DISPATCH_STUBS

    HRESULT CE_STDMETHODCALLTYPE get_Name(BSTR* value) override {
        return Get(kPropRecipientName, entry_->name, value);
    }
    HRESULT CE_STDMETHODCALLTYPE put_Name(LPCWSTR value) override {
        return Put(entry_->name, value);
    }
    HRESULT CE_STDMETHODCALLTYPE get_Address(BSTR* value) override {
        return Get(kPropRecipientAddress, entry_->address, value);
    }
    HRESULT CE_STDMETHODCALLTYPE put_Address(LPCWSTR value) override {
        return Put(entry_->address, value);
    }

  private:
    HRESULT Get(CEPROPID id, const std::u16string& text, BSTR* out) const {
        if (!out)
            return E_POINTER;
        // Read failures are looked up by the item and the property, so they apply to all
        // recipients of the item alike.
        if (item_->ReadFails(id))
            return E_FAIL;
        return CopyText(text, out);
    }
    static HRESULT Put(std::u16string& field, LPCWSTR value) {
        try {
            // A null value empties the field. The field belongs to the shared entry, so the change
            // is in the item's copy as soon as this returns.
            field = value ? value : u"";
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    IUnknown* owner_;
    ItemCore* item_;
    std::shared_ptr<PimRecipient> entry_;
};

// The item's attendee list, seen through the item's own vector. It keeps no copy, so several list
// objects of one item agree, and additions or removals through one show in the others.
class RecipientList final : public IRecipients {
  public:
    RecipientList(IUnknown* owner, ItemCore* item) : owner_(owner), item_(item) {
        owner_->AddRef();
    }
    ~RecipientList() { owner_->Release(); }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOneInterface<IRecipients>(this, IID_IRecipients, iid, object);
    }
    PIM_REFCOUNT
    PIM_DISPATCH_STUBS

    HRESULT CE_STDMETHODCALLTYPE get_Count(int* count) override {
        if (!count)
            return E_POINTER;
        if (item_->ReadFails(kPropRecipientCount))
            return E_FAIL;
        *count = static_cast<int>(Entries().size());
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE Item(int index, IRecipient** recipient) override {
        if (!recipient)
            return E_POINTER;
        *recipient = nullptr;
        // Asked before the range check, so a test can make a read fail at an index that does not
        // exist.
        if (ce::detail::RecipientReadFails(item_->Data().oid, index))
            return E_FAIL;
        // Indexes start at 1. With 3 entries, 1 to 3 are valid and 3 reaches element 2 of the
        // vector. The test for less than 1 must come first, as a negative index would become a
        // huge number in the cast.
        if (index < 1 || static_cast<size_t>(index) > Entries().size())
            return E_INVALIDARG;
        // Each call makes a new object, but on the same shared entry, so two objects for one index
        // see each other's changes.
        auto* r = HeapNew<Recipient>(owner_, item_, Entries()[static_cast<size_t>(index) - 1]);
        if (!r)
            return E_OUTOFMEMORY;
        *recipient = r;
        return S_OK;
    }

    // Appends an attendee to the item's copy; Save is what stores it. The caller may pass null for
    // the result if it does not need the object, and a null name gives an entry with an empty
    // name.
    HRESULT CE_STDMETHODCALLTYPE Add(LPCWSTR name, IRecipient** recipient) override {
        if (recipient)
            *recipient = nullptr;
        Recipient* r = nullptr;
        try {
            auto entry = std::make_shared<PimRecipient>();
            if (name)
                entry->name = name;
            if (recipient) {
                // Made before the entry joins the list, so if this allocation fails the list has
                // not changed.
                r = HeapNew<Recipient>(owner_, item_, entry);
                if (!r)
                    return E_OUTOFMEMORY;
            }
            Entries().push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            // The list could not grow: releasing the unused object also returns the reference it
            // holds on the item.
            if (r)
                r->Release();
            return E_OUTOFMEMORY;
        }
        // The result is set only once the entry is in the list; on failure the caller finds the
        // null written at the start.
        if (recipient)
            *recipient = r;
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE Remove(int index) override {
        if (index < 1 || static_cast<size_t>(index) > Entries().size())
            return E_INVALIDARG;
        // Takes 1 off for the vector, so Remove(1) erases the first element. Later entries move up
        // by one; a caller that removes several by index should go from the last to the first.
        Entries().erase(Entries().begin() + (index - 1));
        return S_OK;
    }

  private:
    std::vector<std::shared_ptr<PimRecipient>>& Entries() { return item_->Data().recipients; }

    IUnknown* owner_;
    ItemCore* item_;
};

// --- the item objects ------------------------------------------------------------------

// The kind's interface comes first, so the IDispatch handed out is it.
template <class Derived, class Kind> class PimItem : public Kind, public IItem {
  public:
    // The identifier is kept by reference, so it must be one that outlives the object; the classes
    // below pass the interface constants.
    PimItem(Application* app, PimItemData&& data, const IID& kindIid)
        : core_(app, std::move(data)), kindIid_(kindIid) {}

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        // The object has two bases that both lead to IUnknown, at different addresses. IUnknown
        // must give the same one each time, so it is answered through the kind's interface here,
        // also when the query comes in through IItem.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kindIid_)
            *object = static_cast<Kind*>(this);
        else if (iid == IID_IItem)
            *object = static_cast<IItem*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG CE_STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        // Deleted as the derived class, so that HeapDelete works on the whole object and not just
        // on this base part. This needs Derived to be the actual class of the object, which is why
        // the item classes name themselves as the first template argument.
        if (left == 0)
            HeapDelete(static_cast<Derived*>(this));
        return left;
    }
    PIM_DISPATCH_STUBS

    HRESULT CE_STDMETHODCALLTYPE GetProps(const CEPROPID* ids, ULONG flags, uint16_t count,
                                          CEPROPVAL** values, ULONG* size, HANDLE heap) override {
        return core_.GetProps(ids, flags, count, values, size, heap);
    }
    HRESULT CE_STDMETHODCALLTYPE SetProps(ULONG, uint16_t count, CEPROPVAL* values) override {
        return core_.SetProps(count, values);
    }
    HRESULT CE_STDMETHODCALLTYPE Save() override { return core_.Save(); }
    HRESULT CE_STDMETHODCALLTYPE Delete() override { return core_.Delete(); }
    HRESULT CE_STDMETHODCALLTYPE get_Oid(LONG* oid) override { return core_.GetOid(oid); }
    HRESULT CE_STDMETHODCALLTYPE get_DefaultItemType(int* kind) override {
        if (!kind)
            return E_POINTER;
        *kind = core_.Data().kind;
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE OpenProperty(CEPROPID id, DWORD access,
                                              IStream** stream) override {
        if (!stream)
            return E_POINTER;
        *stream = nullptr;
        const bool read = access & GENERIC_READ;
        const bool write = access & GENERIC_WRITE;
        // Only stream properties can be opened, and at least one of the two access rights must be
        // asked for.
        if (TypeFromPropId(id) != CEVT_PIM_STREAM || (!read && !write))
            return E_INVALIDARG;
        if (core_.ReadFails(id))
            return E_FAIL;
        // A property that is not stored cannot be opened for reading alone. With write access the
        // stream starts empty, and the property comes into being at Commit.
        const PimValue* stored = core_.Find(id);
        if (!stored && !write)
            return E_FAIL;
        auto* s = HeapNew<PropertyStream>(Owner(), &core_, id, read, write);
        if (!s)
            return E_OUTOFMEMORY;
        // The pointer found above and the share taken here must come from the same table, so
        // nothing may change the item's properties between the two steps.
        s->Start(core_.Data().props, stored);
        *stream = s;
        return S_OK;
    }

  protected:
    // Goes through IItem because a direct conversion to IUnknown would be ambiguous with two
    // bases. It serves only to count references, and both bases share one count, so it keeps the
    // whole item alive.
    IUnknown* Owner() { return static_cast<IItem*>(this); }

    HRESULT Recipients(IRecipients** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (core_.ReadFails(kPropRecipients))
            return E_FAIL;
        auto* list = HeapNew<RecipientList>(Owner(), &core_);
        if (!list)
            return E_OUTOFMEMORY;
        *out = list;
        return S_OK;
    }

    // Asking for the pattern makes the item recur: if it had none, a daily one without end is put
    // into its copy, and IsRecurring is true from then on. Callers that only want to know should
    // ask get_IsRecurring first.
    HRESULT Pattern(IRecurrencePattern** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (core_.ReadFails(kPropRecurrencePattern))
            return E_FAIL;
        // Made before the item is changed, so if this allocation fails the item does not become a
        // recurring one.
        auto* pattern = HeapNew<RecurrencePattern>(Owner(), &core_);
        if (!pattern)
            return E_OUTOFMEMORY;
        HRESULT hr = core_.StartRecurrence();
        if (FAILED(hr)) {
            pattern->Release();
            return hr;
        }
        *out = pattern;
        return S_OK;
    }

    // Part of the item object, not allocated apart. Streams, lists and patterns point at it and
    // hold the item through Owner() to keep it in place.
    ItemCore core_;

  private:
    std::atomic<ULONG> refs_{1};
    const IID& kindIid_;
};

// Property pairs for the item classes. Each ties a name of the interface to a property number, and
// all rules on missing values and failures are those of ItemCore's methods.
#define PIM_TEXT(Name, prop)                                                                       \
    HRESULT CE_STDMETHODCALLTYPE get_##Name(BSTR* value) override {                                \
        return core_.GetText(prop, value);                                                         \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE put_##Name(LPCWSTR value) override {                              \
        return core_.PutText(prop, value);                                                         \
    }
#define PIM_DATE(Name, prop)                                                                       \
    HRESULT CE_STDMETHODCALLTYPE get_##Name(DATE* value) override {                                \
        return core_.GetDate(prop, value);                                                         \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE put_##Name(DATE value) override {                                 \
        return core_.PutDate(prop, value);                                                         \
    }
#define PIM_NUMBER(Name, prop)                                                                     \
    HRESULT CE_STDMETHODCALLTYPE get_##Name(LONG* value) override {                                \
        return core_.GetLong(prop, value);                                                         \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE put_##Name(LONG value) override {                                 \
        return core_.PutLong(prop, value);                                                         \
    }
#define PIM_FLAG(Name, prop)                                                                       \
    HRESULT CE_STDMETHODCALLTYPE get_##Name(VARIANT_BOOL* value) override {                        \
        return core_.GetFlag(prop, value);                                                         \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE put_##Name(VARIANT_BOOL value) override {                         \
        return core_.PutFlag(prop, value);                                                         \
    }
// For the kinds whose interface has a recurrence, appointments and tasks; contacts leave it out.
#define PIM_RECURRENCE                                                                             \
    HRESULT CE_STDMETHODCALLTYPE get_IsRecurring(VARIANT_BOOL* value) override {                   \
        return core_.IsRecurring(value);                                                           \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE GetRecurrencePattern(IRecurrencePattern** pattern) override {     \
        return Pattern(pattern);                                                                   \
    }                                                                                              \
    HRESULT CE_STDMETHODCALLTYPE ClearRecurrencePattern() override {                               \
        return core_.ClearRecurrence();                                                            \
    }

// A contact is text fields and two dates. Its picture is reached through OpenProperty and IItem,
// so there is no accessor for it here.
class ContactItem final : public PimItem<ContactItem, IContact> {
  public:
    ContactItem(Application* app, PimItemData&& data)
        : PimItem(app, std::move(data), IID_IContact) {}

    PIM_TEXT(FirstName, kPropFirstName)
    PIM_TEXT(MiddleName, kPropMiddleName)
    PIM_TEXT(LastName, kPropLastName)
    PIM_TEXT(Title, kPropTitle)
    PIM_TEXT(Suffix, kPropSuffix)
    PIM_TEXT(FileAs, kPropFileAs)
    PIM_TEXT(JobTitle, kPropJobTitle)
    PIM_TEXT(Department, kPropDepartment)
    PIM_TEXT(CompanyName, kPropCompanyName)
    PIM_TEXT(OfficeLocation, kPropOfficeLocation)
    PIM_TEXT(AssistantName, kPropAssistantName)
    PIM_TEXT(Spouse, kPropSpouse)
    PIM_TEXT(Children, kPropChildren)
    PIM_TEXT(WebPage, kPropWebPage)
    PIM_TEXT(Categories, kPropCategories)
    PIM_TEXT(Body, kPropBody)
    PIM_TEXT(BusinessTelephoneNumber, kPropBusinessTelephoneNumber)
    PIM_TEXT(Business2TelephoneNumber, kPropBusiness2TelephoneNumber)
    PIM_TEXT(HomeTelephoneNumber, kPropHomeTelephoneNumber)
    PIM_TEXT(Home2TelephoneNumber, kPropHome2TelephoneNumber)
    PIM_TEXT(MobileTelephoneNumber, kPropMobileTelephoneNumber)
    PIM_TEXT(CarTelephoneNumber, kPropCarTelephoneNumber)
    PIM_TEXT(PagerNumber, kPropPagerNumber)
    PIM_TEXT(RadioTelephoneNumber, kPropRadioTelephoneNumber)
    PIM_TEXT(BusinessFaxNumber, kPropBusinessFaxNumber)
    PIM_TEXT(HomeFaxNumber, kPropHomeFaxNumber)
    PIM_TEXT(AssistantTelephoneNumber, kPropAssistantTelephoneNumber)
    PIM_TEXT(Email1Address, kPropEmail1Address)
    PIM_TEXT(Email2Address, kPropEmail2Address)
    PIM_TEXT(Email3Address, kPropEmail3Address)
    PIM_TEXT(BusinessAddressStreet, kPropBusinessAddressStreet)
    PIM_TEXT(BusinessAddressCity, kPropBusinessAddressCity)
    PIM_TEXT(BusinessAddressState, kPropBusinessAddressState)
    PIM_TEXT(BusinessAddressPostalCode, kPropBusinessAddressPostalCode)
    PIM_TEXT(BusinessAddressCountry, kPropBusinessAddressCountry)
    PIM_TEXT(HomeAddressStreet, kPropHomeAddressStreet)
    PIM_TEXT(HomeAddressCity, kPropHomeAddressCity)
    PIM_TEXT(HomeAddressState, kPropHomeAddressState)
    PIM_TEXT(HomeAddressPostalCode, kPropHomeAddressPostalCode)
    PIM_TEXT(HomeAddressCountry, kPropHomeAddressCountry)
    PIM_TEXT(OtherAddressStreet, kPropOtherAddressStreet)
    PIM_TEXT(OtherAddressCity, kPropOtherAddressCity)
    PIM_TEXT(OtherAddressState, kPropOtherAddressState)
    PIM_TEXT(OtherAddressPostalCode, kPropOtherAddressPostalCode)
    PIM_TEXT(OtherAddressCountry, kPropOtherAddressCountry)
    PIM_DATE(Birthday, kPropBirthday)
    PIM_DATE(Anniversary, kPropAnniversary)
};

// The kind with attendees. Start and End are stored as given: neither setter looks at the other,
// nor at AllDayEvent.
class AppointmentItem final : public PimItem<AppointmentItem, IAppointment> {
  public:
    AppointmentItem(Application* app, PimItemData&& data)
        : PimItem(app, std::move(data), IID_IAppointment) {}

    PIM_TEXT(Subject, kPropSubject)
    PIM_TEXT(Location, kPropLocation)
    PIM_TEXT(Categories, kPropCategories)
    PIM_TEXT(Body, kPropBody)
    PIM_DATE(Start, kPropStart)
    PIM_DATE(End, kPropEnd)
    PIM_FLAG(AllDayEvent, kPropAllDayEvent)
    PIM_NUMBER(BusyStatus, kPropBusyStatus)
    PIM_NUMBER(Sensitivity, kPropSensitivity)
    PIM_NUMBER(MeetingStatus, kPropMeetingStatus)
    PIM_FLAG(ReminderSet, kPropReminderSet)
    PIM_NUMBER(ReminderMinutesBeforeStart, kPropReminderMinutesBeforeStart)
    HRESULT CE_STDMETHODCALLTYPE get_Recipients(IRecipients** recipients) override {
        return Recipients(recipients);
    }
    PIM_RECURRENCE
};

// The setters stand alone here too: setting Complete does not fill in DateCompleted, and setting
// ReminderTime does not set ReminderSet.
class TaskItem final : public PimItem<TaskItem, ITask> {
  public:
    TaskItem(Application* app, PimItemData&& data) : PimItem(app, std::move(data), IID_ITask) {}

    PIM_TEXT(Subject, kPropSubject)
    PIM_TEXT(Categories, kPropCategories)
    PIM_TEXT(Body, kPropBody)
    PIM_DATE(StartDate, kPropStartDate)
    PIM_DATE(DueDate, kPropDueDate)
    PIM_DATE(DateCompleted, kPropDateCompleted)
    PIM_FLAG(Complete, kPropComplete)
    PIM_NUMBER(Importance, kPropImportance)
    PIM_NUMBER(Sensitivity, kPropSensitivity)
    PIM_FLAG(ReminderSet, kPropReminderSet)
    PIM_DATE(ReminderTime, kPropReminderTime)
    PIM_RECURRENCE
};

// A new object for the item, with one reference, seen as both its kind's
// interface and IItem.
HRESULT NewItemObject(Application* app, PimItemData&& data, IDispatch** asKind, IItem** asItem) {
    // The kind picks the class, and the data is moved only after it has been read.
    switch (data.kind) {
    case olContactItem:
        // Both results point at the same object, which starts with a single reference. The caller
        // keeps one of them and must release just that one; this is why callers name the other
        // unused.
        if (auto* o = HeapNew<ContactItem>(app, std::move(data))) {
            *asKind = static_cast<IContact*>(o);
            *asItem = static_cast<IItem*>(o);
            return S_OK;
        }
        return E_OUTOFMEMORY;
    case olAppointmentItem:
        if (auto* o = HeapNew<AppointmentItem>(app, std::move(data))) {
            *asKind = static_cast<IAppointment*>(o);
            *asItem = static_cast<IItem*>(o);
            return S_OK;
        }
        return E_OUTOFMEMORY;
    case olTaskItem:
        if (auto* o = HeapNew<TaskItem>(app, std::move(data))) {
            *asKind = static_cast<ITask*>(o);
            *asItem = static_cast<IItem*>(o);
            return S_OK;
        }
        return E_OUTOFMEMORY;
    default:
        return E_FAIL; // a row of a kind we do not know
    }
}

// Each look-up loads a copy of its own. Two objects for the same identifier do not see each
// other's changes, and since Save writes the item whole, the later save replaces what the earlier
// one stored.
HRESULT LoadItemObject(Application* app, LONG oid, IDispatch** asKind, IItem** asItem) {
    PimItemData data;
    HRESULT hr = ce::detail::PimLoad(oid, &data);
    if (FAILED(hr))
        return hr;
    return NewItemObject(app, std::move(data), asKind, asItem);
}

// --- folders and their collections ----------------------------------------------------------

class ItemCollection final : public IPOutlookItemCollection {
  public:
    // Holds the kind only, not a list of items. Count and Item ask the database at each call, so
    // an index may mean another item after one has been added or deleted.
    ItemCollection(Application* app, int kind) : app_(app), kind_(kind) { app_->AddRef(); }
    ~ItemCollection() { app_->Release(); }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOneInterface<IPOutlookItemCollection>(this, IID_IPOutlookItemCollection, iid,
                                                          object);
    }
    PIM_REFCOUNT
    PIM_DISPATCH_STUBS

    HRESULT CE_STDMETHODCALLTYPE get_Count(int* count) override {
        if (!count)
            return E_POINTER;
        if (ShouldFail(Fault::StoreItems) || !app_->Active())
            return E_FAIL;
        return ce::detail::PimCount(kind_, count);
    }

    HRESULT CE_STDMETHODCALLTYPE Item(int index, IDispatch** item) override {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (ShouldFail(Fault::StoreItems) || !app_->Active())
            return E_FAIL;
        LONG oid = 0;
        // Goes in two steps, from the index to an identifier and from there to the item, so a
        // failure of either is returned as it is and the result stays null.
        HRESULT hr = ce::detail::PimOidAt(kind_, index, &oid);
        if (FAILED(hr))
            return hr;
        IItem* unused;
        return LoadItemObject(app_, oid, item, &unused);
    }

    HRESULT CE_STDMETHODCALLTYPE Add(IDispatch** item) override {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (ShouldFail(Fault::StoreItems) || !app_->Active())
            return E_FAIL;
        // The new item exists in memory only: no row is made here, so the collection's count does
        // not change until the item is saved. One released without Save leaves no trace.
        PimItemData data;
        data.kind = kind_;
        IItem* unused;
        return NewItemObject(app_, std::move(data), item, &unused);
    }

  private:
    Application* app_;
    int kind_;
};

// Just an application and a kind. The logon is checked when the items are asked for, so a folder
// kept across a Logoff works again after the next Logon.
class Folder final : public IFolder {
  public:
    Folder(Application* app, int kind) : app_(app), kind_(kind) { app_->AddRef(); }
    ~Folder() { app_->Release(); }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOneInterface<IFolder>(this, IID_IFolder, iid, object);
    }
    PIM_REFCOUNT
    PIM_DISPATCH_STUBS

    HRESULT CE_STDMETHODCALLTYPE get_Items(IPOutlookItemCollection** items) override {
        if (!items)
            return E_POINTER;
        *items = nullptr;
        if (ShouldFail(Fault::StoreItems) || !app_->Active())
            return E_FAIL;
        auto* collection = HeapNew<ItemCollection>(app_, kind_);
        if (!collection)
            return E_OUTOFMEMORY;
        *items = collection;
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE get_DefaultItemType(int* kind) override {
        if (!kind)
            return E_POINTER;
        *kind = kind_;
        // Needs no logon, as the kind is fixed when the folder is made.
        return S_OK;
    }

  private:
    Application* app_;
    int kind_;
};

HRESULT Application::GetDefaultFolder(int folder, IFolder** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    // The logon is checked before the folder number, so an unknown folder asked for without a
    // logon gives E_FAIL, not E_INVALIDARG.
    if (ShouldFail(Fault::StoreFolder) || !Active())
        return E_FAIL;
    const int kind = KindOfFolder(folder);
    if (!kind)
        return E_INVALIDARG;
    auto* f = HeapNew<Folder>(this, kind);
    if (!f)
        return E_OUTOFMEMORY;
    *result = f;
    return S_OK;
}

HRESULT Application::GetItemFromOid(LONG oid, IDispatch** item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (ShouldFail(Fault::StoreLookup) || !Active())
        return E_FAIL;
    IItem* unused;
    return LoadItemObject(this, oid, item, &unused);
}

// The same look-up as GetItemFromOid, handing out the IItem view. The flags are ignored.
HRESULT Application::GetItemFromOidEx(LONG oid, DWORD, IItem** item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (ShouldFail(Fault::StoreLookup) || !Active())
        return E_FAIL;
    IDispatch* unused;
    return LoadItemObject(this, oid, &unused, item);
}

// --- the class object ---------------------------------------------------------------------

// A static object: the runtime keeps its reference for good.
class ApplicationFactory final : public IClassFactory {
  public:
    // No AddRef here: the object is static and its counts are fixed, so references need no
    // keeping.
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed numbers in place of a count. Release does not come to 0, so a caller with one release
    // too many does no harm to the static object.
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG CE_STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT CE_STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Aggregation is not supported: an object made here has its own IUnknown and cannot become
        // part of an outer one.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* app = HeapNew<Application>();
        if (!app)
            return E_OUTOFMEMORY;
        // A new application starts with one reference. If the query succeeds there are two, and
        // the Release below leaves the caller's one. If it fails there is only the first, and the
        // Release frees the object, with *object already null.
        HRESULT hr = app->QueryInterface(iid, object);
        app->Release();
        return hr;
    }
    HRESULT CE_STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // An unlock without a lock is ignored, so the count does not go below zero and a later
        // lock still counts.
        if (lock)
            ++g_serverLocks;
        else if (g_serverLocks > 0)
            --g_serverLocks;
        return S_OK;
    }
};

ApplicationFactory g_factory;
#if !defined(_WIN32)
// On Linux our COM runtime serves the class; in the Windows build the
// platform's finds it through the DLL's registration (pimserver.cpp).
[[maybe_unused]] const bool g_registered =
    (ce::detail::RegisterPlatformClass(CLSID_Application, &g_factory), true);
#endif

} // namespace

namespace ce::detail {

IClassFactory* ApplicationClassObject() {
    return &g_factory;
}

bool PimServerInUse() {
    // References to the class object alone do not count: a caller that keeps only the factory must
    // use LockServer to hold the server.
    return g_liveApplications > 0 || g_serverLocks > 0;
}

} // namespace ce::detail

namespace ce {

bool OpenPimDatabase(const std::string& hostPathOrMemory, std::string* error, bool readOnly) {
    return detail::PimOpen(hostPathOrMemory, error, readOnly);
}

void ClosePimDatabase() {
    detail::PimClose();
}

bool PimStoreWasBusy() {
    return detail::PimWasBusy();
}

bool BeginPimBatch(bool writes) {
    return detail::PimBeginBatch(writes);
}

bool EndPimBatch(bool commit) {
    return detail::PimEndBatch(commit);
}

} // namespace ce

namespace ce::detail {

void ResetStore() {
    // Only the locks are set back. The count of live applications must stay, because objects not
    // yet released still take themselves off it in their destructors.
    g_serverLocks = 0;
    // With the store closed, applications still held are no longer active, so their calls that
    // need the store fail until they log on again.
    PimClose();
    SetPimBusyWait(-1);
    ClearPimFaults();
    ResetLogonCounters();
}
#if defined(_WIN32)
// In the Windows build the store is a DLL of its own.
const ServiceReset g_storeReset(ResetStore);
#endif

} // namespace ce::detail
