// The COM runtime and OLE automation basics: per-thread initialisation, the
// in-process class table, GUIDs, system strings, global memory and clipboard
// format names.
//
// Classes live in two layers: the platform's own (kept across resets) and
// what tests register over them (dropped at reset). A test's registration,
// null included, shadows a platform class of the same identifier.
#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/ce/com.h"
#include "platform/ce/comref.h"
#include "platform/ce/heap.h"
#include "platform/ce/wstring.h"
#include "platform/src/comruntime.h"
#include "platform/src/internal.h"

using ce::detail::Fault;

namespace {

// --- per-thread initialisation ------------------------------------------------

// A reset must reach every thread's state; a thread's state only counts when
// it was set in the current generation.
std::atomic<unsigned> g_comGeneration{1};

struct ThreadComState {
    unsigned generation = 0;
    DWORD model = 0;
    ULONG count = 0; // successful CoInitializeEx calls not yet undone
};
thread_local ThreadComState t_com;

bool ThreadInitialised() {
    return t_com.count > 0 && t_com.generation == g_comGeneration.load(std::memory_order_acquire);
}

DWORD ModelOf(DWORD coInit) {
    return (coInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
}

// --- the class table ----------------------------------------------------------

struct ClassEntry {
    CLSID clsid;
    IClassFactory* factory; // null in the test layer: the class is removed
};

struct ClassTable {
    std::mutex lock;
    std::vector<ClassEntry> platform;
    std::vector<ClassEntry> registered;
};

// Never destroyed: platform factories are static objects of other files
// whose destruction order we do not control.
ClassTable& Classes() {
    static ClassTable* table = new ClassTable;
    return *table;
}

ClassEntry* FindIn(std::vector<ClassEntry>& entries, REFCLSID clsid) {
    for (auto& e : entries)
        if (e.clsid == clsid)
            return &e;
    return nullptr;
}

// Puts `factory` (AddRef'd) in the layer and returns the factory it displaced,
// which the caller releases once the lock is dropped.
IClassFactory* Place(std::vector<ClassEntry>& layer, REFCLSID clsid, IClassFactory* factory,
                     bool keepNull) {
    if (factory)
        factory->AddRef();
    ClassEntry* entry = FindIn(layer, clsid);
    IClassFactory* old = entry ? entry->factory : nullptr;
    if (entry && (factory || keepNull))
        entry->factory = factory;
    else if (entry)
        layer.erase(layer.begin() + (entry - layer.data()));
    else if (factory || keepNull)
        layer.push_back({clsid, factory});
    return old;
}

// The factory CoCreateInstance uses, AddRef'd, or null.
IClassFactory* Lookup(REFCLSID clsid) {
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> hold(table.lock);
    ClassEntry* entry = FindIn(table.registered, clsid);
    if (!entry)
        entry = FindIn(table.platform, clsid);
    if (!entry || !entry->factory)
        return nullptr;
    entry->factory->AddRef();
    return entry->factory;
}

// --- system strings -------------------------------------------------------------

// The length word sits in the 4 bytes before the characters.
constexpr size_t kLengthWord = sizeof(uint32_t);
// The largest length whose block fits the device's 32-bit heap.
constexpr UINT kLongestString = (0x7FFFFFFFu - kLengthWord) / sizeof(WCHAR) - 1;

BYTE* BlockOf(BSTR text) {
    return reinterpret_cast<BYTE*>(text) - kLengthWord;
}

// --- clipboard formats --------------------------------------------------------

constexpr UINT kFirstNamedFormat = 0xC000;
constexpr size_t kNamedFormats = 0x10000 - kFirstNamedFormat;

struct FormatTable {
    std::mutex lock;
    std::vector<std::u16string> names; // index + 0xC000 is the number
};

FormatTable& Formats() {
    static FormatTable* table = new FormatTable;
    return *table;
}

// The fixed sequence of CoCreateGuid, when one is set, and the random bytes
// of the next fresh ones: one call to the host's generator serves 16 GUIDs
// (an export makes two). A forked child starts with none, so it never
// repeats its parent's.
struct GuidSequence {
    std::mutex lock;
    bool fixed = false;
    GUID next{};
    BYTE pool[16 * sizeof(GUID)];
    std::atomic<size_t> left{0};
};

GuidSequence& Guids() {
    static GuidSequence* sequence = [] {
        auto* s = new GuidSequence; // never destroyed
        pthread_atfork(nullptr, nullptr, [] { Guids().left = 0; });
        return s;
    }();
    return *sequence;
}

// Fills the pool from the host's generator; false when it fails.
bool Refill(GuidSequence& s) {
    size_t got = 0;
    while (got < sizeof s.pool) {
        ssize_t n = getrandom(s.pool + got, sizeof s.pool - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    s.left = sizeof s.pool;
    return true;
}

} // namespace

namespace ce {

void SetGuidSequence(const GUID* first) {
    GuidSequence& s = Guids();
    std::lock_guard<std::mutex> hold(s.lock);
    s.fixed = first != nullptr;
    s.next = first ? *first : GUID{};
}

void RegisterInprocClass(REFCLSID clsid, IClassFactory* factory) {
    ClassTable& table = Classes();
    // The replaced factory is released after the lock is let go.
    ComRef<IClassFactory> old([&] {
        std::lock_guard<std::mutex> hold(table.lock);
        // A null entry is kept only where it hides a platform class.
        return Place(table.registered, clsid, factory, FindIn(table.platform, clsid) != nullptr);
    }());
}

} // namespace ce

namespace ce::detail {

void RegisterPlatformClass(REFCLSID clsid, IClassFactory* factory) {
    ClassTable& table = Classes();
    // The replaced factory is released after the lock is let go.
    ComRef<IClassFactory> old([&] {
        std::lock_guard<std::mutex> hold(table.lock);
        return Place(table.platform, clsid, factory, false);
    }());
}

void ResetCom() {
    std::vector<ClassEntry> dropped;
    {
        ClassTable& table = Classes();
        std::lock_guard<std::mutex> hold(table.lock);
        dropped.swap(table.registered);
    }
    // Released outside the lock: a factory's Release may reach the runtime.
    for (auto& e : dropped)
        if (e.factory)
            e.factory->Release();
    g_comGeneration.fetch_add(1, std::memory_order_acq_rel);
    ce::SetGuidSequence(nullptr);
    {
        FormatTable& formats = Formats();
        std::lock_guard<std::mutex> hold(formats.lock);
        formats.names.clear();
    }
}

} // namespace ce::detail

extern "C" {

// --- the runtime -----------------------------------------------------------------

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
    if (ce::detail::ShouldFail(Fault::ComInitialize))
        return E_OUTOFMEMORY;
    if (reserved)
        return E_INVALIDARG;
    DWORD model = ModelOf(coInit);
    if (!ThreadInitialised()) {
        t_com.generation = g_comGeneration.load(std::memory_order_acquire);
        t_com.model = model;
        t_com.count = 1;
        return S_OK;
    }
    if (model != t_com.model)
        return RPC_E_CHANGED_MODE;
    ++t_com.count;
    return S_FALSE;
}

void CoUninitialize() {
    if (ThreadInitialised())
        --t_com.count;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!ThreadInitialised())
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Only in-process servers exist on this platform.
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (ce::detail::ShouldFail(Fault::ComCreateInstance))
        return E_OUTOFMEMORY;
    ComRef<IClassFactory> factory(Lookup(clsid));
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = factory->CreateInstance(nullptr, iid, object);
    factory.Reset();
    if (FAILED(hr))
        *object = nullptr; // whatever the factory left there
    return hr;
}

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid)
        return E_INVALIDARG;
    if (ce::detail::ShouldFail(Fault::ComCreateGuid))
        return E_FAIL;
    GUID fresh;
    {
        GuidSequence& s = Guids();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.fixed) {
            *guid = s.next;
            for (int i = 7; i >= 0 && ++s.next.Data4[i] == 0; --i) {
            }
            return S_OK;
        }
        if (s.left < sizeof fresh && !Refill(s))
            return E_FAIL;
        s.left -= sizeof fresh;
        std::memcpy(&fresh, s.pool + s.left, sizeof fresh);
        std::memset(s.pool + s.left, 0, sizeof fresh); // handed out once
    }
    fresh.Data3 = static_cast<uint16_t>((fresh.Data3 & 0x0FFF) | 0x4000);  // version 4
    fresh.Data4[0] = static_cast<uint8_t>((fresh.Data4[0] & 0x3F) | 0x80); // RFC 4122 variant
    *guid = fresh;
    return S_OK;
}

// --- system strings ------------------------------------------------------------

BSTR SysAllocStringLen(const WCHAR* text, UINT length) {
    if (length > kLongestString) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t bytes = size_t{length} * sizeof(WCHAR);
    auto* block =
        static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kLengthWord + bytes + sizeof(WCHAR)));
    if (!block)
        return nullptr;
    uint32_t byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<WCHAR*>(block + kLengthWord);
    // The platform leaves the characters undefined without a text; we zero
    // them so nothing reads stale heap.
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const WCHAR* text) {
    if (!text)
        return nullptr;
    size_t length = ce_wcslen(text);
    if (length > kLongestString) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

UINT SysStringLen(BSTR text) {
    if (!text)
        return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, BlockOf(text), sizeof byteLength);
    return byteLength / sizeof(WCHAR);
}

void SysFreeString(BSTR text) {
    if (text)
        HeapFree(GetProcessHeap(), 0, BlockOf(text));
}

// --- global memory ---------------------------------------------------------------

// Every block is fixed: the handle is the memory itself, so LocalFree and
// GlobalFree both release it and GMEM_MOVEABLE changes nothing.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    return HeapAlloc(GetProcessHeap(), (flags & GMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, bytes);
}

void* GlobalLock(HGLOBAL block) {
    return block;
}

BOOL GlobalUnlock(HGLOBAL) {
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL block) {
    return block ? HeapSize(GetProcessHeap(), 0, block) : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    return LocalFree(block);
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (ce::detail::ShouldFail(ce::detail::Fault::ClipboardRegister)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    FormatTable& formats = Formats();
    std::lock_guard<std::mutex> hold(formats.lock);
    for (size_t i = 0; i < formats.names.size(); ++i)
        if (ce_wcsicmp(formats.names[i].c_str(), name) == 0)
            return kFirstNamedFormat + static_cast<UINT>(i);
    if (formats.names.size() == kNamedFormats) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    try {
        formats.names.emplace_back(name);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return kFirstNamedFormat + static_cast<UINT>(formats.names.size() - 1);
}

} // extern "C"
