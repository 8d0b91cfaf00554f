#include "tests/win32/FrozenImports.h"

#include <cstring>

namespace ulctest {
namespace {

extern "C" __declspec(dllimport) BOOL
    __stdcall VirtualProtect(void* address, SIZE_T size, DWORD protection, DWORD* old);
constexpr DWORD kPageReadWrite = 0x04; // PAGE_READWRITE

FrozenDevice g_device;
GUID g_next;

void __stdcall FrozenLocalTime(SYSTEMTIME* time) {
    *time = g_device.local;
}

DWORD __stdcall FrozenZone(TIME_ZONE_INFORMATION* zone) {
    *zone = g_device.zone;
    return g_device.zoneResult;
}

HRESULT __stdcall FixedGuid(GUID* guid) {
    if (!guid)
        return E_INVALIDARG;
    *guid = g_next;
    for (int i = 7; i >= 0 && ++g_next.Data4[i] == 0; --i) {
    }
    return S_OK;
}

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

void* ReplacementFor(const char* name) {
    if (std::strcmp(name, "GetLocalTime") == 0 || std::strcmp(name, "GetSystemTime") == 0)
        return reinterpret_cast<void*>(&FrozenLocalTime);
    if (std::strcmp(name, "GetTimeZoneInformation") == 0)
        return reinterpret_cast<void*>(&FrozenZone);
    if (std::strcmp(name, "CoCreateGuid") == 0)
        return reinterpret_cast<void*>(&FixedGuid);
    return nullptr;
}

} // namespace

FrozenDevice NewDeviceAt(const SYSTEMTIME& local) {
    FrozenDevice device = {};
    device.local = local;
    constexpr char16_t kName[] = u"Coordinated Universal Time";
    std::memcpy(device.zone.StandardName, kName, sizeof kName);
    std::memcpy(device.zone.DaylightName, kName, sizeof kName);
    device.zoneResult = TIME_ZONE_ID_UNKNOWN;
    device.first = {0x00000001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}};
    return device;
}

int FreezeDevice(HMODULE module, const FrozenDevice& device) {
    g_device = device;
    g_next = device.first;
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
    int bound = 0;
    for (auto* d = At<ImportDescriptor>(base, importRva); d->module; ++d) {
        if (!d->names)
            continue;
        const DWORD* names = At<DWORD>(base, d->names);
        void** slots = reinterpret_cast<void**>(const_cast<BYTE*>(base) + d->slots);
        for (size_t i = 0; names[i]; ++i) {
            if (names[i] & 0x80000000u) // by ordinal
                continue;
            void* replacement = ReplacementFor(At<char>(base, names[i] + 2)); // past the hint
            if (!replacement)
                continue;
            DWORD old = 0;
            if (!VirtualProtect(&slots[i], sizeof(void*), kPageReadWrite, &old))
                continue;
            slots[i] = replacement;
            VirtualProtect(&slots[i], sizeof(void*), old, &old);
            ++bound;
        }
    }
    return bound;
}

} // namespace ulctest
