#include "platform/src/win32/importslots.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/resources.h"
#include "platform/ce/wstring.h"

extern "C" {
__declspec(dllimport) BOOL
    __stdcall VirtualProtect(void* address, SIZE_T size, DWORD protection, DWORD* old);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
}

namespace ce::detail {
namespace {

constexpr DWORD kPageReadWrite = 0x04; // PAGE_READWRITE

// The PE image's import table (PE/COFF: the import directory of a 32-bit
// image, each descriptor's names and its address slots side by side).
struct ImportDescriptor {
    DWORD names; // RVA of the lookup table (OriginalFirstThunk)
    DWORD stamp;
    DWORD forwarders;
    DWORD module; // RVA of the DLL's name
    DWORD slots;  // RVA of the address table (FirstThunk)
};

template <class T> const T* At(const BYTE* base, DWORD rva) {
    return reinterpret_cast<const T*>(base + rva);
}

} // namespace

namespace {

// Calls `visit(slot)` for each import slot of `module` for `name`; answers
// how many it visited.
template <class Visit> int ForEachImportSlot(HMODULE module, const char* name, Visit visit) {
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    if (!base || base[0] != 'M' || base[1] != 'Z')
        return 0;
    const BYTE* nt = base + *At<DWORD>(base, 0x3C);
    if (std::memcmp(nt, "PE\0\0", 4) != 0 || *reinterpret_cast<const WORD*>(nt + 24) != 0x10B)
        return 0;
    // The optional header's data directories start 96 bytes in; the second
    // is the import table.
    const DWORD importRva = *reinterpret_cast<const DWORD*>(nt + 24 + 96 + 8);
    if (!importRva)
        return 0;
    int visited = 0;
    for (auto* d = At<ImportDescriptor>(base, importRva); d->module; ++d) {
        if (!d->names)
            continue;
        const DWORD* names = At<DWORD>(base, d->names);
        void** slots = reinterpret_cast<void**>(const_cast<BYTE*>(base) + d->slots);
        for (size_t i = 0; names[i]; ++i) {
            if (names[i] & 0x80000000u) // by ordinal
                continue;
            if (std::strcmp(At<char>(base, names[i] + 2), name) != 0) // past the hint
                continue;
            if (visit(&slots[i]))
                ++visited;
        }
    }
    return visited;
}

} // namespace

int BindImport(HMODULE module, const char* name, void* replacement) {
    return ForEachImportSlot(module, name, [replacement](void** slot) {
        DWORD old = 0;
        if (!VirtualProtect(slot, sizeof(void*), kPageReadWrite, &old))
            return false;
        *slot = replacement;
        VirtualProtect(slot, sizeof(void*), old, &old);
        return true;
    });
}

int ImportSlotsOf(HMODULE module, const char* name) {
    return ForEachImportSlot(module, name, [](void**) { return true; });
}

namespace {

// The bindings made so far, made again in each of their modules as the
// loader maps it (the library is loaded when a test or a command first
// needs it, the engine modules when the library asks for them).
struct Binding {
    const char* name;
    void* replacement;
    std::vector<std::u16string> modules;
};
std::mutex g_bindingsLock;
std::vector<Binding> g_bindings;

struct DllName {
    WORD length, room; // in bytes
    const char16_t* text;
};
struct DllLoaded {
    ULONG flags;
    const DllName* fullName;
    const DllName* baseName;
    void* base;
    ULONG size;
};
constexpr ULONG kDllLoaded = 1; // LDR_DLL_NOTIFICATION_REASON_LOADED

bool Names(const std::vector<std::u16string>& modules, const std::u16string& name) {
    for (const std::u16string& module : modules)
        if (ce_wcsicmp(module.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

void __stdcall OnDllLoaded(ULONG reason, const DllLoaded* data, void*) {
    if (reason != kDllLoaded || !data || !data->baseName || !data->baseName->text)
        return;
    const std::u16string name(data->baseName->text, data->baseName->length / sizeof(char16_t));
    std::lock_guard guard(g_bindingsLock);
    for (const Binding& b : g_bindings)
        if (Names(b.modules, name))
            BindImport(static_cast<HMODULE>(data->base), b.name, b.replacement);
}

// Called with the lock held.
void WatchLoads() {
    static const bool watching = [] {
        using Register = LONG(__stdcall*)(ULONG, void(__stdcall*)(ULONG, const DllLoaded*, void*),
                                          void*, void**);
        void* cookie = nullptr;
        auto call = reinterpret_cast<Register>(
            GetProcAddress(GetModuleHandleW(u"ntdll.dll"), "LdrRegisterDllNotification"));
        return call && call(0, OnDllLoaded, nullptr, &cookie) == 0;
    }();
    (void)watching;
}

} // namespace

int BindImportInModules(const char* name, void* replacement,
                        std::initializer_list<const char16_t*> modules, bool mainModule) {
    std::vector<std::u16string> names(modules.begin(), modules.end());
    {
        std::lock_guard guard(g_bindingsLock);
        WatchLoads();
        bool known = false;
        for (Binding& b : g_bindings)
            if (std::strcmp(b.name, name) == 0 && b.replacement == replacement) {
                for (const std::u16string& module : names)
                    if (!Names(b.modules, module))
                        b.modules.push_back(module);
                known = true;
            }
        if (!known)
            g_bindings.push_back({name, replacement, names});
    }
    int bound = mainModule ? BindImport(GetModuleHandleW(nullptr), name, replacement) : 0;
    for (const std::u16string& module : names)
        if (HMODULE m = GetModuleHandleW(module.c_str()))
            bound += BindImport(m, name, replacement);
    return bound;
}

} // namespace ce::detail
