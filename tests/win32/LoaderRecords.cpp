// The loader's records and switches of the tests, over the platform's own
// loader: what was mapped and unmapped (the loader's notifications), and
// modules or entries taken off the device (our modules' import slots of
// LoadLibraryW, LoadLibraryExW and GetProcAddress bound to a check first).
// Until the next reset, as in the Linux build.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/src/win32/deviceswitches.h"
#include "platform/testing/testing.h"

extern "C" __declspec(dllimport) FARPROC __stdcall GetProcAddress(HMODULE module, const char* name);

namespace {

struct DllName {
    WORD length, room; // in bytes
    const char16_t* text;
};
struct DllNotice {
    ULONG flags;
    const DllName* fullName;
    const DllName* baseName;
    void* base;
    ULONG size;
};
constexpr ULONG kDllLoaded = 1;   // LDR_DLL_NOTIFICATION_REASON_LOADED
constexpr ULONG kDllUnloaded = 2; // LDR_DLL_NOTIFICATION_REASON_UNLOADED

using LoadW = HMODULE(__stdcall*)(LPCWSTR);
using LoadExW = HMODULE(__stdcall*)(LPCWSTR, HANDLE, DWORD);
using EntryOf = FARPROC(__stdcall*)(HMODULE, const char*);

struct LoaderRecords {
    std::mutex lock;
    std::map<std::u16string, ce::testing::ModuleCounts> counts; // by lower-case leaf name
    std::vector<std::u16string> hidden;
    std::vector<std::pair<std::u16string, std::string>> hiddenEntries;
    LoadW load = nullptr;
    LoadExW loadEx = nullptr;
    EntryOf entryOf = nullptr;
};

LoaderRecords& Records() {
    static LoaderRecords* r = new LoaderRecords; // lives past static destructors
    return *r;
}

std::u16string LeafLower(const std::u16string& name) {
    const size_t slash = name.find_last_of(u"\\/");
    std::u16string leaf = slash == std::u16string::npos ? name : name.substr(slash + 1);
    for (char16_t& c : leaf)
        c = ce_towlower(c);
    return leaf;
}

// Whether the image at `base` has an entry point the loader calls.
bool HasEntryPoint(const void* base) {
    const auto* image = static_cast<const BYTE*>(base);
    const BYTE* nt = image + *reinterpret_cast<const DWORD*>(image + 0x3C);
    return *reinterpret_cast<const DWORD*>(nt + 24 + 16) != 0; // AddressOfEntryPoint
}

void __stdcall OnDllNotice(ULONG reason, const DllNotice* notice, void*) {
    if (!notice || !notice->baseName || !notice->baseName->text)
        return;
    const std::u16string name = LeafLower(
        std::u16string(notice->baseName->text, notice->baseName->length / sizeof(char16_t)));
    LoaderRecords& r = Records();
    std::lock_guard guard(r.lock);
    ce::testing::ModuleCounts& counts = r.counts[name];
    if (reason == kDllLoaded) {
        ++counts.loads;
        if (HasEntryPoint(notice->base))
            ++counts.attaches;
    } else if (reason == kDllUnloaded) {
        ++counts.unloads;
        if (HasEntryPoint(notice->base))
            ++counts.detaches;
    }
}

bool Hidden(LPCWSTR name) {
    if (!name)
        return false;
    LoaderRecords& r = Records();
    std::lock_guard guard(r.lock);
    const std::u16string leaf = LeafLower(name);
    for (const std::u16string& h : r.hidden)
        if (h == leaf || h == leaf + u".dll")
            return true;
    return false;
}

// A hidden module that is not loaded is missing; one already loaded stays.
bool RefusedAsMissing(LPCWSTR name) {
    if (!Hidden(name) || GetModuleHandleW(name))
        return false;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return true;
}

HMODULE __stdcall CheckedLoad(LPCWSTR name) {
    return RefusedAsMissing(name) ? nullptr : Records().load(name);
}

HMODULE __stdcall CheckedLoadEx(LPCWSTR name, HANDLE file, DWORD flags) {
    return RefusedAsMissing(name) ? nullptr : Records().loadEx(name, file, flags);
}

FARPROC __stdcall CheckedEntry(HMODULE module, const char* name) {
    LoaderRecords& r = Records();
    if (module && name && reinterpret_cast<uintptr_t>(name) > 0xFFFF) {
        WCHAR path[260];
        const DWORD n = GetModuleFileNameW(module, path, 260);
        const std::u16string leaf = LeafLower(std::u16string(path, n < 260 ? n : 0));
        std::lock_guard guard(r.lock);
        for (const auto& h : r.hiddenEntries)
            if (h.first == leaf && h.second == name) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                return nullptr;
            }
    }
    return r.entryOf(module, name);
}

void ResetLoaderRecords() {
    LoaderRecords& r = Records();
    std::lock_guard guard(r.lock);
    r.counts.clear();
    r.hidden.clear();
    r.hiddenEntries.clear();
}

// Watching from the start, before any test loads a module; the reset joins
// the platform's.
const bool g_watching = [] {
    LoaderRecords& r = Records();
    // The platform's own functions, read before any slot is bound.
    r.load = &LoadLibraryW;
    r.loadEx = &LoadLibraryExW;
    r.entryOf = &GetProcAddress;
    using Register =
        LONG(__stdcall*)(ULONG, void(__stdcall*)(ULONG, const DllNotice*, void*), void*, void**);
    void* cookie = nullptr;
    auto call = reinterpret_cast<Register>(
        r.entryOf(GetModuleHandleW(u"ntdll.dll"), "LdrRegisterDllNotification"));
    ce::detail::AddServiceReset(&ResetLoaderRecords);
    return call && call(0, OnDllNotice, nullptr, &cookie) == 0;
}();

void BindLoader() {
    using ce::detail::BindInOurModules;
    BindInOurModules("LoadLibraryW", reinterpret_cast<void*>(&CheckedLoad));
    BindInOurModules("LoadLibraryExW", reinterpret_cast<void*>(&CheckedLoadEx));
    BindInOurModules("GetProcAddress", reinterpret_cast<void*>(&CheckedEntry));
}

} // namespace

namespace ce::testing {

ModuleCounts ModuleCountsOf(const std::u16string& name) {
    LoaderRecords& r = Records();
    std::lock_guard guard(r.lock);
    auto it = r.counts.find(LeafLower(name));
    return it == r.counts.end() ? ModuleCounts{} : it->second;
}

void HideModule(const std::u16string& name) {
    {
        std::lock_guard guard(Records().lock);
        Records().hidden.push_back(LeafLower(name));
    }
    BindLoader();
}

void HideModuleEntry(const std::u16string& module, const std::string& entry) {
    {
        std::lock_guard guard(Records().lock);
        Records().hiddenEntries.emplace_back(LeafLower(module), entry);
    }
    BindLoader();
}

} // namespace ce::testing
