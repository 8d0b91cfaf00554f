// Host-side COM objects: the memory stream and the selection site with its
// data object. Objects and their buffers live on the process heap, so heap
// faults reach them and a reference never released shows as a leaked block.
#include "platform/ce/comhost.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "platform/ce/comref.h"
#include "platform/ce/heap.h"
#include "platform/src/internal.h"

using ce::detail::Fault;

namespace {

constexpr size_t kLargestBlock = 0x7FFFFFFF; // as the 32-bit device's heap
constexpr DWORD kTymedNull = 0;
constexpr size_t kSmallestBuffer = 64;

// Answers QueryInterface on memory streams only, so CeMemoryStreamBytes can
// tell ours from any other stream without guessing at its layout.
// {6A1D3C52-0F7B-4E8A-9C2D-5B4E13A7F0C1}
constexpr IID kMemoryStreamIid = {
    0x6A1D3C52, 0x0F7B, 0x4E8A, {0x9C, 0x2D, 0x5B, 0x4E, 0x13, 0xA7, 0xF0, 0xC1}};

// Release of every object here: frees it with the last reference.
template <class Self> ULONG DropReference(Self* self, std::atomic<ULONG>& refs) {
    // fetch_sub returns the count before the decrement, hence the extra 1. The acquire-release
    // order makes other threads' earlier writes to the object visible before it is destroyed, and
    // `left` is a local because `self` may be gone by the return.
    ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        HeapDelete(self);
    return left;
}

// Finishes a QueryInterface: a null interface means the IID is not supported, otherwise the caller
// receives a counted reference. Since the pointer travels as void*, callers must first cast to the
// interface being asked for, not pass the class pointer.
HRESULT Answer(void** object, void* interface) {
    if (!interface) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = interface;
    static_cast<IUnknown*>(interface)->AddRef();
    return S_OK;
}

// --- the memory stream -----------------------------------------------------------

class MemoryStream final : public IStream {
  public:
    ~MemoryStream() { HeapFree(GetProcessHeap(), 0, data_); }

    // False when the first copy cannot be allocated.
    bool Init(const void* data, size_t size) {
        // With size 0 this succeeds without allocating, and `data_` stays null until bytes are
        // needed.
        if (!Reserve(size))
            return false;
        if (size)
            std::memcpy(data_, data, size);
        size_ = size;
        return true;
    }

    std::string Bytes() const {
        // A stream that never needed a buffer has a null `data_`, from which a std::string must
        // not be built.
        return data_ ? std::string(reinterpret_cast<const char*>(data_), size_) : std::string();
    }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        bool mine = iid == IID_IUnknown || iid == IID_IStream || iid == kMemoryStreamIid;
        return Answer(object, mine ? static_cast<IStream*>(this) : nullptr);
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override {
        return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG CE_STDMETHODCALLTYPE Release() override { return DropReference(this, refs_); }

    // A short read is still S_OK, so a caller must look at `*read` to find the end. With 10 bytes
    // and the position at 8, a read of 4 copies 2 and leaves the position at 10; the next read
    // returns S_OK with 0.
    HRESULT CE_STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        if (read)
            *read = 0;
        if (!buffer && size)
            return E_POINTER;
        if (ce::detail::ShouldFail(Fault::StreamRead))
            return STG_E_READFAULT;
        ULONG count = 0;
        // The test keeps the unsigned subtraction from wrapping when a seek has gone past the end.
        // The minimum is taken in 64 bits, so narrowing to ULONG loses nothing.
        if (position_ < size_)
            count = static_cast<ULONG>(std::min<ULONGLONG>(size, size_ - position_));
        if (count)
            std::memcpy(buffer, data_ + position_, count);
        position_ += count;
        if (read)
            *read = count;
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
        if (written)
            *written = 0;
        if (!buffer && size)
            return E_POINTER;
        if (ce::detail::ShouldFail(Fault::StreamWrite))
            return STG_E_WRITEFAULT;
        // Returning here means an empty write after a seek past the end does not extend the
        // stream.
        if (size == 0)
            return S_OK;
        // The first test guards the subtraction in the second, so the end is never computed from a
        // sum that could overflow. At 10 bytes below the limit, a write of 11 is refused.
        if (position_ > kLargestBlock || size > kLargestBlock - position_)
            return E_OUTOFMEMORY;
        size_t at = static_cast<size_t>(position_);
        size_t end = at + size;
        if (!Reserve(end))
            return E_OUTOFMEMORY;
        // The heap block is not zeroed on allocation, so the gap must be filled. With 4 bytes held
        // and the position at 10, writing 2 clears bytes 4 to 9 and makes the size 12.
        if (at > size_)
            std::memset(data_ + size_, 0, at - size_); // a seek past the end leaves a gap
        std::memcpy(data_ + at, buffer, size);
        // Only a write that passes the old end changes the size; overwriting the middle must not
        // cut off the tail.
        if (end > size_)
            size_ = end;
        position_ = end;
        if (written)
            *written = size;
        return S_OK;
    }

    // Origins 0, 1 and 2 count from the start, the current position and the end. With 10 bytes, a
    // move of -3 from the end gives 7, while -11 is refused and leaves both the position and
    // `*newPosition` alone.
    HRESULT CE_STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin,
                                      ULONGLONG* newPosition) override {
        LONGLONG base;
        switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            // The cast keeps the value: Seek stores only non-negative LONGLONG targets, Write
            // stops at kLargestBlock, and Read advances only within the data.
            base = static_cast<LONGLONG>(position_);
            break;
        case 2:
            base = static_cast<LONGLONG>(size_);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target;
        if (__builtin_add_overflow(base, move, &target) || target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (newPosition)
            *newPosition = position_;
        return S_OK;
    }

    // The position does not move, so after a cut it may lie past the new end. Shrinking keeps the
    // buffer and its capacity.
    HRESULT CE_STDMETHODCALLTYPE SetSize(ULONGLONG size) override {
        if (size > kLargestBlock)
            return E_OUTOFMEMORY;
        size_t wanted = static_cast<size_t>(size);
        if (!Reserve(wanted))
            return E_OUTOFMEMORY;
        // Bytes cut off by an earlier shrink are still in the buffer, so growing must clear the
        // range or they would reappear.
        if (wanted > size_)
            std::memset(data_ + size_, 0, wanted - size_);
        size_ = wanted;
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE Commit(DWORD) override {
        return ce::detail::ShouldFail(Fault::StreamCommit) ? E_FAIL : S_OK;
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
    // Grows the buffer without touching `size_` or the position. The old block is let go only once
    // the new one is filled, so a failed allocation leaves the stream's contents intact. Callers
    // must use `data_` afresh afterwards, since it may have moved.
    bool Reserve(size_t bytes) {
        if (bytes <= capacity_)
            return true;
        if (bytes > kLargestBlock)
            return false;
        size_t grown = capacity_ > kLargestBlock / 2 ? kLargestBlock : capacity_ * 2;
        // Doubling keeps a run of small writes from copying every time. A first request for 10
        // gives 64; from 64, a request for 65 gives 128 and one for 200 gives 200.
        size_t capacity = std::max({bytes, grown, kSmallestBuffer});
        auto* fresh = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, capacity));
        if (!fresh)
            return false;
        if (size_)
            std::memcpy(fresh, data_, size_);
        HeapFree(GetProcessHeap(), 0, data_);
        data_ = fresh;
        capacity_ = capacity;
        return true;
    }

    // Starts at 1, the reference that belongs to whoever created the object.
    std::atomic<ULONG> refs_{1};
    BYTE* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    ULONGLONG position_ = 0; // may lie past the end after a seek
};

// --- the selection's data object -------------------------------------------------

class SelectionData final : public IDataObject {
  public:
    ~SelectionData() { HeapFree(GetProcessHeap(), 0, block_); }

    bool Init(UINT format, const void* block, size_t size) {
        format_ = format;
        // An empty block leaves `block_` null, which is why GetData checks the size before
        // copying.
        if (size) {
            block_ = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
            if (!block_)
                return false;
            std::memcpy(block_, block, size);
        }
        size_ = size;
        return true;
    }

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        bool mine = iid == IID_IUnknown || iid == IID_IDataObject;
        return Answer(object, mine ? static_cast<IDataObject*>(this) : nullptr);
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override {
        return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG CE_STDMETHODCALLTYPE Release() override { return DropReference(this, refs_); }

    // Each successful call makes a new copy of the block. The null third member of the medium
    // means no other object owns it, so the caller frees it as usual for an STGMEDIUM.
    HRESULT CE_STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium)
            return E_INVALIDARG;
        *medium = {kTymedNull, nullptr, nullptr};
        // Tested before the format, so any request gets the forced result. A forced success claims
        // TYMED_HGLOBAL but carries a null handle, which lets a caller be tried against a success
        // without data.
        if (failing_) {
            if (SUCCEEDED(forcedResult_))
                medium->tymed = TYMED_HGLOBAL;
            return forcedResult_;
        }
        // `tymed` is a mask, so a request that lists other media as well is accepted as long as
        // TYMED_HGLOBAL is among them.
        if (format->cfFormat != format_ || format->ptd || format->dwAspect != DVASPECT_CONTENT ||
            format->lindex != -1 || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        // GMEM_FIXED makes the handle the memory's own address, so the copy below needs no
        // GlobalLock.
        HGLOBAL copy = GlobalAlloc(GMEM_FIXED, size_);
        if (!copy)
            return E_OUTOFMEMORY;
        if (size_)
            std::memcpy(copy, block_, size_);
        *medium = {TYMED_HGLOBAL, copy, nullptr};
        return S_OK;
    }

    HRESULT CE_STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT CE_STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT CE_STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
        return E_NOTIMPL;
    }
    HRESULT CE_STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT CE_STDMETHODCALLTYPE EnumFormatEtc(DWORD, void**) override { return E_NOTIMPL; }
    HRESULT CE_STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, void*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT CE_STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT CE_STDMETHODCALLTYPE EnumDAdvise(void**) override { return E_NOTIMPL; }

    void FailWith(HRESULT result) {
        forcedResult_ = result;
        failing_ = true;
    }

  private:
    std::atomic<ULONG> refs_{1};
    UINT format_ = 0;
    BYTE* block_ = nullptr;
    size_t size_ = 0;
    bool failing_ = false; // forcedResult_ answers every call
    HRESULT forcedResult_ = S_OK;
};

// --- the host's site --------------------------------------------------------------

// The site keeps one reference to its data object and hands out more.
class SelectionSite final : public IUnknown {
  public:
    explicit SelectionSite(SelectionData* data) : data_(data) {}

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return Answer(object, static_cast<IUnknown*>(this));
        // The pointer handed out belongs to the data object, which has its own count and so can
        // outlive the site. Querying that pointer for IUnknown gives the data object, not the
        // site.
        if (iid == IID_IDataObject)
            return Answer(object, data_ ? static_cast<IDataObject*>(data_.Get()) : nullptr);
        return Answer(object, nullptr);
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override {
        return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG CE_STDMETHODCALLTYPE Release() override { return DropReference(this, refs_); }

  private:
    std::atomic<ULONG> refs_{1};
    ComRef<SelectionData> data_;
};

// Takes the data object's reference; null data makes a site without one.
IUnknown* MakeSite(SelectionData* data) {
    // Covers a failed site allocation, when it releases the data on return. Once the site exists,
    // both hold the same single reference, so `held` must let go before anything else happens.
    ComRef<SelectionData> held(data);
    SelectionSite* site = HeapNew<SelectionSite>(data);
    if (site)
        held.Detach(); // the site holds it now
    return site;
}

// Appends the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutWord(std::string& out, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
}

} // namespace

IStream* CeCreateMemoryStream(const void* data, size_t size) {
    if (!data && size)
        return nullptr;
    // The holder releases the stream if Init fails; on success Detach passes that one reference to
    // the caller.
    ComRef<MemoryStream> stream(HeapNew<MemoryStream>());
    if (!stream || !stream->Init(data, size))
        return nullptr;
    return stream.Detach();
}

bool CeMemoryStreamBytes(IStream* stream, std::string* bytes) {
    if (!stream || !bytes)
        return false;
    ComRef<IStream> mine;
    // The downcast below depends on this query: only MemoryStream answers the private IID. A
    // foreign stream yields false with `*bytes` untouched.
    if (FAILED(mine.QueryFrom(stream, kMemoryStreamIid)) || !mine)
        return false;
    *bytes = static_cast<MemoryStream*>(mine.Get())->Bytes();
    return true;
}

IUnknown* CeCreateSelectionSite(UINT clipboardFormat, const void* block, size_t blockSize) {
    if (!block && blockSize)
        return nullptr;
    // Format 0 makes a site that answers E_NOINTERFACE when asked for IDataObject; any block
    // passed with it is ignored.
    if (clipboardFormat == 0)
        return MakeSite(nullptr);
    ComRef<SelectionData> data(HeapNew<SelectionData>());
    if (!data || !data->Init(clipboardFormat, block, blockSize))
        return nullptr;
    // MakeSite takes over the reference even when it fails, so nothing is left to release here.
    return MakeSite(data.Detach());
}

IUnknown* CeCreateFailingSelectionSite(HRESULT result) {
    SelectionData* data = HeapNew<SelectionData>();
    if (!data)
        return nullptr;
    // No Init is needed, because GetData returns the forced result before it looks at the format
    // or the block.
    data->FailWith(result);
    return MakeSite(data);
}

// Lays out a count word followed by two words per item, 4 + 8n bytes in all. The single oid 5
// gives 12 bytes holding the words 1, 0 and 5.
std::string CeItemRefArrayBlock(const std::vector<long>& oids) {
    std::string block;
    block.reserve(4 + 8 * oids.size());
    PutWord(block, static_cast<uint32_t>(oids.size()));
    for (long oid : oids) {
        PutWord(block, 0); // the item-type reference, which no reader needs
        // Only the low 32 bits of an oid are written, also where long is 64 bits wide.
        PutWord(block, static_cast<uint32_t>(oid));
    }
    return block;
}
