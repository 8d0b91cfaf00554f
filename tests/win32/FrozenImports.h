// Reproducible exports under Wine, for tests: the clock, zone and GUIDs of a
// new device frozen through the device's switches (ce::SetLocalClock,
// ce::SetTimeZone, ce::SetGuidSequence), which bind our modules' import slots
// of the platform's GetLocalTime, GetSystemTime, GetTimeZoneInformation and
// CoCreateGuid (platform/src/win32/deviceswitches.cpp). The modules keep
// importing the platform's own functions.
#pragma once

#include "platform/ce/com.h"
#include "platform/ce/time.h"

namespace ulctest {

struct FrozenDevice {
    SYSTEMTIME local;           // what the clock reads, local and UTC alike
    TIME_ZONE_INFORMATION zone; // what the zone query gives
    DWORD zoneResult;           // and answers
    GUID first;                 // the first GUID of the sequence
};

// A new device of the Linux build at this local time: its zone UTC, named
// "Coordinated Universal Time" (both names) and without daylight saving
// (TIME_ZONE_ID_UNKNOWN), its GUIDs counting up from
// 00000001-0000-4000-8000-000000000000 (ulcsim's --fixed-guids).
FrozenDevice NewDeviceAt(const SYSTEMTIME& local);

// From now on our modules' calls of GetLocalTime answer device.local (and of
// GetSystemTime the same moment in UTC: device.local in its UTC zone), of
// GetTimeZoneInformation device.zone and device.zoneResult,
// and of CoCreateGuid device.first, then each previous GUID with its last
// eight bytes counted up by one as one big-endian number (the rule of
// ce::SetGuidSequence). Calling it again starts the sequence anew. Returns
// how many import slots `module` has for those calls (0: it imports none of
// them, or is not a module).
int FreezeDevice(HMODULE module, const FrozenDevice& device);

} // namespace ulctest
