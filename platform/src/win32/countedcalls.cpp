// The counted imports (countedcalls.h). Each asks its fault point first, as
// our stand-in's call of the same name asks it before it acts, and answers
// a fault as that call does; otherwise it is the platform's own function,
// looked up in its DLL (this module's own import slots may be bound too).
#include "platform/src/win32/countedcalls.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/ce/com.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/menus.h"
#include "platform/ce/modules.h"
#include "platform/ce/registry.h"
#include "platform/ce/resources.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/src/win32/importslots.h"
#include "platform/testing/testing.h"

// Puts counting functions in the import slots of our modules, to inject faults and to keep track
// of heap use. CountPlatformCalls looks up the platform's functions, then binds the slots. A bound
// call asks its fault point and on a fault gives a failure result, otherwise it is handed on.
// Blocks that were allocated go through Took into one map shared by the heap, local, global and
// string calls, and Gave takes them out, so that a total over the threads gives what is still
// held. Opened files are kept in a set of their own, which the close consults.
extern "C" __declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);

namespace ce::detail {
namespace {

constexpr SIZE_T kLargestBlock = 0x7FFFFFFF; // as on the 32-bit device

// Gives the function's address from the DLL itself, not through an import slot: a replacement that
// called by name through a bound slot would end up in itself again. The DLL is loaded if the
// process does not have it yet.
template <class F> F Platform(const char16_t* dll, const char* name) {
    HMODULE module = GetModuleHandleW(dll);
    if (!module)
        module = LoadLibraryW(dll);
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

// A field's type is also the type its looked-up address is cast to, so the compiler cannot check
// it against the real function. Parameters and __stdcall must match the platform's declaration
// exactly.
struct PlatformCalls {
    void*(__stdcall* heapAlloc)(HANDLE, DWORD, SIZE_T);
    BOOL(__stdcall* heapFree)(HANDLE, DWORD, void*);
    void*(__stdcall* localAlloc)(UINT, SIZE_T);
    void*(__stdcall* localFree)(void*);
    HANDLE(__stdcall* createFile)(LPCWSTR, DWORD, DWORD, void*, DWORD, DWORD, HANDLE);
    BOOL(__stdcall* readFile)(HANDLE, void*, DWORD, DWORD*, void*);
    BOOL(__stdcall* writeFile)(HANDLE, const void*, DWORD, DWORD*, void*);
    BOOL(__stdcall* deleteFile)(LPCWSTR);
    BOOL(__stdcall* closeHandle)(HANDLE);
    BSTR(__stdcall* sysAllocStringLen)(const WCHAR*, UINT);
    void(__stdcall* sysFreeString)(BSTR);
    HGLOBAL(__stdcall* globalAlloc)(UINT, SIZE_T);
    HGLOBAL(__stdcall* globalFree)(HGLOBAL);
    int(__stdcall* loadString)(HINSTANCE, UINT, LPWSTR, int);
    UINT(__stdcall* registerClipboardFormat)(LPCWSTR);
    HDC(__stdcall* getDc)(HWND);
    LSTATUS(__stdcall* regQueryValue)(HKEY, LPCWSTR, DWORD*, DWORD*, BYTE*, DWORD*);
    BOOL(__stdcall* insertMenu)(HMENU, UINT, UINT, UINT_PTR, LPCWSTR);
    BOOL(__stdcall* appendMenu)(HMENU, UINT, UINT_PTR, LPCWSTR);
    HRESULT(__stdcall* coInitializeEx)(void*, DWORD);
    HRESULT(__stdcall* coCreateInstance)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
};

// Filled once, at the first call; the static's initialization makes other threads wait until the
// whole table is ready.
const PlatformCalls& Calls() {
    static const PlatformCalls calls = [] {
        PlatformCalls c;
        c.heapAlloc = Platform<decltype(c.heapAlloc)>(u"kernel32.dll", "HeapAlloc");
        c.heapFree = Platform<decltype(c.heapFree)>(u"kernel32.dll", "HeapFree");
        c.localAlloc = Platform<decltype(c.localAlloc)>(u"kernel32.dll", "LocalAlloc");
        c.localFree = Platform<decltype(c.localFree)>(u"kernel32.dll", "LocalFree");
        c.createFile = Platform<decltype(c.createFile)>(u"kernel32.dll", "CreateFileW");
        c.readFile = Platform<decltype(c.readFile)>(u"kernel32.dll", "ReadFile");
        c.writeFile = Platform<decltype(c.writeFile)>(u"kernel32.dll", "WriteFile");
        c.deleteFile = Platform<decltype(c.deleteFile)>(u"kernel32.dll", "DeleteFileW");
        c.closeHandle = Platform<decltype(c.closeHandle)>(u"kernel32.dll", "CloseHandle");
        c.sysAllocStringLen =
            Platform<decltype(c.sysAllocStringLen)>(u"oleaut32.dll", "SysAllocStringLen");
        c.sysFreeString = Platform<decltype(c.sysFreeString)>(u"oleaut32.dll", "SysFreeString");
        c.globalAlloc = Platform<decltype(c.globalAlloc)>(u"kernel32.dll", "GlobalAlloc");
        c.globalFree = Platform<decltype(c.globalFree)>(u"kernel32.dll", "GlobalFree");
        c.loadString = Platform<decltype(c.loadString)>(u"user32.dll", "LoadStringW");
        c.registerClipboardFormat = Platform<decltype(c.registerClipboardFormat)>(
            u"user32.dll", "RegisterClipboardFormatW");
        c.getDc = Platform<decltype(c.getDc)>(u"user32.dll", "GetDC");
        c.regQueryValue = Platform<decltype(c.regQueryValue)>(u"advapi32.dll", "RegQueryValueExW");
        c.insertMenu = Platform<decltype(c.insertMenu)>(u"user32.dll", "InsertMenuW");
        c.appendMenu = Platform<decltype(c.appendMenu)>(u"user32.dll", "AppendMenuW");
        c.coInitializeEx = Platform<decltype(c.coInitializeEx)>(u"ole32.dll", "CoInitializeEx");
        c.coCreateInstance =
            Platform<decltype(c.coCreateInstance)>(u"ole32.dll", "CoCreateInstance");
        return c;
    }();
    return calls;
}

// Set by CountPlatformCalls before it binds the first slot, and not cleared again here.
std::atomic<bool> g_counted{false};

// The blocks handed out through the counted slots, with their sizes: a free
// of a block the platform made itself (a message's buffer, say) counts
// nothing.
std::mutex g_blocksLock;
// Use it only with g_blocksLock held. The key is the pointer the caller was given, whichever call
// made the block, the value the size that was counted for it.
std::unordered_map<void*, SIZE_T>& Blocks() {
    static auto* blocks = new std::unordered_map<void*, SIZE_T>; // lives to the process's end
    return *blocks;
}
// Size of the latest block that Took entered; a refused or failed allocation leaves it as it was.
std::atomic<SIZE_T> g_lastSize{0};

// The files the counted open gave and that are not closed yet.
std::mutex g_filesLock;
// Use it only with g_filesLock held.
std::unordered_set<HANDLE>& Files() {
    static auto* files = new std::unordered_set<HANDLE>; // lives to the process's end
    return *files;
}

// Call it only after the platform has given the block. The requested size is kept, not what the
// heap may round it up to, so that Gave later subtracts exactly what was added here. A block of 0
// bytes still counts as one block.
void Took(void* block, SIZE_T bytes) {
    {
        std::lock_guard guard(g_blocksLock);
        // Assignment, not insert: if the address is still listed from an earlier block, the new
        // size replaces the old one.
        Blocks()[block] = bytes;
    }
    AddToCount(kCountHeapBlocks, 1);
    AddToCount(kCountHeapBytes, static_cast<long long>(bytes));
    g_lastSize.store(bytes, std::memory_order_relaxed);
}

// Before the platform frees it, so that its address, taken again at once by
// another thread, is not dropped from the list.
void Gave(void* block) {
    SIZE_T bytes;
    {
        std::lock_guard guard(g_blocksLock);
        auto at = Blocks().find(block);
        // An address not in the map was not counted when it was made, for instance because its
        // slot was not bound yet; subtracting it would push the totals too low.
        if (at == Blocks().end())
            return;
        bytes = at->second;
        Blocks().erase(at);
    }
    // The freeing thread may not be the one that allocated, so its own copy of the counts can go
    // below 0. Only the sum that CountTotal makes over the threads is meaningful.
    AddToCount(kCountHeapBlocks, -1);
    AddToCount(kCountHeapBytes, -static_cast<long long>(bytes));
}

bool HeapRefuses(SIZE_T bytes) {
    // The fault point is asked first, so a request that is too large also uses up one step of an
    // armed countdown. A request of 0x7FFFFFFF bytes still passes, one of 0x80000000 is refused
    // without asking the platform.
    if (ShouldFail(Fault::HeapAlloc) || bytes > kLargestBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return true;
    }
    return false;
}

void* __stdcall CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    // Private heaps are left alone: no fault, no size limit and no count. CountedHeapFree makes
    // the same distinction, and the two must stay alike for the totals to balance.
    if (heap != GetProcessHeap())
        return Calls().heapAlloc(heap, flags, bytes);
    if (HeapRefuses(bytes))
        return nullptr;
    void* block = Calls().heapAlloc(heap, flags, bytes);
    if (block)
        Took(block, bytes);
    return block;
}

BOOL __stdcall CountedHeapFree(HANDLE heap, DWORD flags, void* block) {
    // A null block has nothing to take out of the map, but the call is still handed on, so the
    // result is the platform's.
    if (block && heap == GetProcessHeap())
        Gave(block);
    return Calls().heapFree(heap, flags, block);
}

void* __stdcall CountedLocalAlloc(UINT flags, SIZE_T bytes) {
    if (HeapRefuses(bytes))
        return nullptr;
    void* block = Calls().localAlloc(flags, bytes);
    if (block)
        Took(block, bytes);
    return block;
}

void* __stdcall CountedLocalFree(void* block) {
    if (block)
        Gave(block);
    return Calls().localFree(block);
}

// A system string is one block of the heap on the device, its length word,
// its characters and their terminator.
BSTR __stdcall CountedSysAllocStringLen(const WCHAR* text, UINT length) {
    // For 3 characters this is 4 + 3 * 2 + 2 = 12 bytes. The length is widened before the
    // multiplication, so the product is worked out in SIZE_T and not in UINT.
    const SIZE_T bytes = sizeof(DWORD) + SIZE_T{length} * sizeof(WCHAR) + sizeof(WCHAR);
    if (HeapRefuses(bytes))
        return nullptr;
    BSTR made = Calls().sysAllocStringLen(text, length);
    // The map's key is the BSTR itself, which points at the characters and not at the length word
    // before them; CountedSysFreeString is handed the same pointer.
    if (made)
        Took(made, bytes);
    return made;
}

// Goes through the call with a length, so a string asks the fault point once and is counted once.
// A null text returns early and uses up no step of a countdown.
BSTR __stdcall CountedSysAllocString(const WCHAR* text) {
    if (!text)
        return nullptr;
    return CountedSysAllocStringLen(text, static_cast<UINT>(ce_wcslen(text)));
}

void __stdcall CountedSysFreeString(BSTR text) {
    if (text)
        Gave(text);
    Calls().sysFreeString(text);
}

HGLOBAL __stdcall CountedGlobalAlloc(UINT flags, SIZE_T bytes) {
    if (HeapRefuses(bytes))
        return nullptr;
    HGLOBAL block = Calls().globalAlloc(flags, bytes);
    if (block)
        Took(block, bytes);
    return block;
}

HGLOBAL __stdcall CountedGlobalFree(HGLOBAL block) {
    if (block)
        Gave(block);
    return Calls().globalFree(block);
}

HANDLE __stdcall CountedCreateFile(LPCWSTR path, DWORD access, DWORD share, void* security,
                                   DWORD disposition, DWORD attributes, HANDLE templateFile) {
    // Asked before the platform opens anything, so an injected failure neither creates nor
    // truncates a file.
    if (ShouldFail(Fault::FileOpen)) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file =
        Calls().createFile(path, access, share, security, disposition, attributes, templateFile);
    if (file != INVALID_HANDLE_VALUE) {
        std::lock_guard guard(g_filesLock);
        Files().insert(file);
    }
    return file;
}

// A close asks file.close only for a file the counted open gave, as our
// stand-in asks it for its files alone; the file is closed either way.
BOOL __stdcall CountedCloseHandle(HANDLE object) {
    bool file;
    {
        std::lock_guard guard(g_filesLock);
        // Taken out before the handle is closed: once closed, its value may be given to another
        // thread's new file, and a later erase would drop that one. The result also tells whether
        // this was a counted file.
        file = Files().erase(object) > 0;
    }
    // The order of the operands matters: closing an event or another handle that is not listed
    // must not use up a step of the file.close countdown.
    const bool injected = file && ShouldFail(Fault::FileClose);
    // Closed even when a fault is due, so an injected failure leaks no handle. The error is set
    // afterwards, because the close could overwrite it.
    const BOOL closed = Calls().closeHandle(object);
    if (injected) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return closed;
}

int __stdcall CountedLoadString(HINSTANCE module, UINT id, LPWSTR buffer, int capacity) {
    // Calls without a usable buffer go straight to the platform and do not ask the point. On a
    // fault the buffer becomes an empty string, so a caller that ignores the result does not read
    // stale characters.
    if (buffer && capacity > 0 && ShouldFail(Fault::StringLoad)) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    return Calls().loadString(module, id, buffer, capacity);
}

UINT __stdcall CountedRegisterClipboardFormat(LPCWSTR name) {
    // A null or empty name is left to the platform to answer and does not touch the countdown.
    if (name && *name && ShouldFail(Fault::ClipboardRegister)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return Calls().registerClipboardFormat(name);
}

BOOL __stdcall CountedReadFile(HANDLE file, void* buffer, DWORD bytes, DWORD* read,
                               void* overlapped) {
    // Unlike the close, this asks for whatever handle is passed, without looking in the set of
    // files. The count is zeroed on a fault so that the caller does not take an old value for
    // bytes read.
    if (ShouldFail(Fault::FileRead)) {
        if (read)
            *read = 0;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    return Calls().readFile(file, buffer, bytes, read, overlapped);
}

BOOL __stdcall CountedWriteFile(HANDLE file, const void* buffer, DWORD bytes, DWORD* written,
                                void* overlapped) {
    // On a fault nothing reaches the file, and the written count says so.
    if (ShouldFail(Fault::FileWrite)) {
        if (written)
            *written = 0;
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return Calls().writeFile(file, buffer, bytes, written, overlapped);
}

BOOL __stdcall CountedDeleteFile(LPCWSTR path) {
    if (ShouldFail(Fault::FileDelete)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return Calls().deleteFile(path);
}

// Only the screen's context asks, as our stand-in offers no other.
LSTATUS __stdcall CountedRegQueryValueEx(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type,
                                         BYTE* data, DWORD* size) {
    // Data without a size is an invalid call, which the platform rejects itself, so it uses up no
    // countdown step. The fault is the return value, as registry calls report errors that way and
    // not through SetLastError.
    if (!(data && !size) && ShouldFail(Fault::RegistryQuery))
        return ERROR_ACCESS_DENIED;
    return Calls().regQueryValue(key, name, reserved, type, data, size);
}

// Insert and append share one point, so its countdown runs over both: armed with 2, an insert
// followed by an append fails at the append.
bool MenuRefuses() {
    if (ShouldFail(Fault::MenuInsert)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return true;
    }
    return false;
}

BOOL __stdcall CountedInsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item,
                                 LPCWSTR text) {
    return MenuRefuses() ? FALSE : Calls().insertMenu(menu, position, flags, item, text);
}

BOOL __stdcall CountedAppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text) {
    return MenuRefuses() ? FALSE : Calls().appendMenu(menu, flags, item, text);
}

HRESULT __stdcall CountedCoInitializeEx(void* reserved, DWORD model) {
    // COM is not initialized on a fault, so as after any failed call there is nothing for
    // CoUninitialize to balance.
    if (ShouldFail(Fault::ComInitialize))
        return E_OUTOFMEMORY;
    return Calls().coInitializeEx(reserved, model);
}

// Our stand-in asks the point once the arguments are known good.
HRESULT __stdcall CountedCoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context,
                                          REFIID iid, void** object) {
    // The point comes last, so a call with no place for the result, with an outer object or
    // without the in-process context goes to the platform and leaves the countdown alone.
    if (object && !outer && (context & CLSCTX_INPROC_SERVER) &&
        ShouldFail(Fault::ComCreateInstance)) {
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
    return Calls().coCreateInstance(clsid, outer, context, iid, object);
}

// Drops the function's type, so nothing checks a replacement against the import it stands in for.
// A new one must have the same parameters, result and calling convention as what the bound modules
// call.
template <class F> void* Slot(F f) {
    return reinterpret_cast<void*>(f);
}

} // namespace

// The opens are the device's edge of this library (registry.cpp), with the
// compiler's convention; the query is the platform's own.
LSTATUS CountedRegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result) {
    if (ShouldFail(Fault::RegistryOpen)) {
        if (result)
            *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return RegOpenKeyExW(key, subKey, options, access, result);
}

// Shares its fault point with CountedRegOpenKeyEx, so one countdown covers both. On a fault the
// result key is nulled but the disposition is not written.
LSTATUS CountedRegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                              DWORD options, DWORD access, void* security, HKEY* result,
                              DWORD* disposition) {
    if (ShouldFail(Fault::RegistryOpen)) {
        if (result)
            *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return RegCreateKeyExW(key, subKey, reserved, keyClass, options, access, security, result,
                           disposition);
}

int CountPlatformCalls() {
    // Fills the table before any slot is bound, so that the first replaced call does not have to
    // look up or load DLLs in the middle of an allocation.
    Calls();
    g_counted.store(true);
    // Every module of ours that allocates, the core library among them.
    auto heapEverywhere = [](const char* name, void* replacement) {
        // Allocations and frees are bound in the same list of modules, because a block made in one
        // may be freed in another; a free that went past the count would leave its block listed as
        // held.
        return BindImportInModules(name, replacement,
                                   {u"ulcpim.dll", u"pimstore.dll", u"cemapi.dll", u"filedrm.dll",
                                    u"coredll.dll", u"Quorvex.dll", u"Nimbrel.dll"});
    };
    // The library's own calls and the engine modules': the messaging DLL
    // reads an attachment through the platform's file calls where the Linux
    // build reads it from the host.
    auto libraryCalls = [](const char* name, void* replacement) {
        return BindImportInModules(name, replacement,
                                   {u"ulcpim.dll", u"Quorvex.dll", u"Nimbrel.dll"});
    };
    // The program's own registry opens go through the tests' recorder of
    // them, which hands each on to the counted open; the screen's context
    // is counted by the device's switches, which ask its point.
    auto libraryModules = [](const char* name, void* replacement) {
        return BindImportInModules(name, replacement,
                                   {u"ulcpim.dll", u"Quorvex.dll", u"Nimbrel.dll"}, false);
    };
    // The order in which the terms of this sum are evaluated is not fixed, so no binding may rely
    // on another having been made before it.
    return heapEverywhere("HeapAlloc", Slot(&CountedHeapAlloc)) +
           heapEverywhere("HeapFree", Slot(&CountedHeapFree)) +
           heapEverywhere("LocalAlloc", Slot(&CountedLocalAlloc)) +
           heapEverywhere("LocalFree", Slot(&CountedLocalFree)) +
           heapEverywhere("GlobalAlloc", Slot(&CountedGlobalAlloc)) +
           heapEverywhere("GlobalFree", Slot(&CountedGlobalFree)) +
           heapEverywhere("SysAllocString", Slot(&CountedSysAllocString)) +
           heapEverywhere("SysAllocStringLen", Slot(&CountedSysAllocStringLen)) +
           heapEverywhere("SysFreeString", Slot(&CountedSysFreeString)) +
           libraryCalls("CreateFileW", Slot(&CountedCreateFile)) +
           libraryCalls("ReadFile", Slot(&CountedReadFile)) +
           libraryCalls("WriteFile", Slot(&CountedWriteFile)) +
           libraryCalls("DeleteFileW", Slot(&CountedDeleteFile)) +
           libraryCalls("CloseHandle", Slot(&CountedCloseHandle)) +
           libraryCalls("LoadStringW", Slot(&CountedLoadString)) +
           libraryCalls("RegisterClipboardFormatW", Slot(&CountedRegisterClipboardFormat)) +
           libraryModules("RegOpenKeyExW", Slot(&CountedRegOpenKeyEx)) +
           libraryModules("RegCreateKeyExW", Slot(&CountedRegCreateKeyEx)) +
           libraryCalls("RegQueryValueExW", Slot(&CountedRegQueryValueEx)) +
           libraryCalls("InsertMenuW", Slot(&CountedInsertMenu)) +
           libraryCalls("AppendMenuW", Slot(&CountedAppendMenu)) +
           libraryCalls("CoInitializeEx", Slot(&CountedCoInitializeEx)) +
           libraryCalls("CoCreateInstance", Slot(&CountedCoCreateInstance));
}

bool PlatformCallsCounted() {
    return g_counted.load(std::memory_order_relaxed);
}

// Blocks taken less blocks given back, over the live threads and the ended ones; a test can
// compare the value before and after a piece of work.
long long CountedHeapBlocks() {
    return CountTotal(kCountHeapBlocks);
}

long long CountedHeapBytes() {
    return CountTotal(kCountHeapBytes);
}

} // namespace ce::detail

namespace ce::testing {

// For a system string this is the whole block, with length word and terminator: 12 for 3
// characters.
SIZE_T LastHeapAllocationSize() {
    return ce::detail::g_lastSize.load(std::memory_order_relaxed);
}

} // namespace ce::testing
