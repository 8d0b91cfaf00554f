#include "tests/win32/FrozenImports.h"

#include <cstring>

#include "platform/src/win32/importslots.h"

namespace ulctest {
namespace {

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
    using ce::detail::BindImport;
    return BindImport(module, "GetLocalTime", reinterpret_cast<void*>(&FrozenLocalTime)) +
           BindImport(module, "GetSystemTime", reinterpret_cast<void*>(&FrozenLocalTime)) +
           BindImport(module, "GetTimeZoneInformation", reinterpret_cast<void*>(&FrozenZone)) +
           BindImport(module, "CoCreateGuid", reinterpret_cast<void*>(&FixedGuid));
}

} // namespace ulctest
