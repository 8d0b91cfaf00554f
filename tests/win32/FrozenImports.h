// Reproducible exports under Wine, for tests: the clock, zone and GUIDs of a
// module of ours frozen by binding its import slots of the platform's
// GetLocalTime, GetSystemTime, GetTimeZoneInformation and CoCreateGuid. The
// module keeps importing the platform's own functions; only a test that asks
// binds them elsewhere, as ce::SetLocalClock, ce::SetTimeZone and
// ce::SetGuidSequence set our stand-in's on Linux.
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

// From now on `module`'s calls of GetLocalTime and GetSystemTime answer
// device.local, of GetTimeZoneInformation device.zone and device.zoneResult,
// and of CoCreateGuid device.first, then each previous GUID with its last
// eight bytes counted up by one as one big-endian number (the rule of
// ce::SetGuidSequence). Calling it again starts the sequence anew. Returns
// how many import slots it bound (0: the module imports none of them, or is
// not a module).
int FreezeDevice(HMODULE module, const FrozenDevice& device);

} // namespace ulctest
