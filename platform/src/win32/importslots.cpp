#include "platform/src/win32/importslots.h"

#include <cstring>

extern "C" __declspec(dllimport) BOOL
    __stdcall VirtualProtect(void* address, SIZE_T size, DWORD protection, DWORD* old);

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

} // namespace ce::detail
