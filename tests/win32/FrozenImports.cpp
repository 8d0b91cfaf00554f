#include "tests/win32/FrozenImports.h"

#include <cstring>

#include "platform/src/win32/importslots.h"

namespace ulctest {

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
    // The device's switches, which bind our modules' slots (this one's too).
    ce::SetTimeZone(device.zone, device.zoneResult);
    ce::SetLocalClock(&device.local);
    ce::SetGuidSequence(&device.first);
    using ce::detail::ImportSlotsOf;
    return ImportSlotsOf(module, "GetLocalTime") + ImportSlotsOf(module, "GetSystemTime") +
           ImportSlotsOf(module, "GetTimeZoneInformation") + ImportSlotsOf(module, "CoCreateGuid");
}

} // namespace ulctest
