// Reproducible exports under Wine, for tests: the clock and GUIDs of a
// module of ours frozen by binding its import slots of the platform's
// GetLocalTime, GetSystemTime and CoCreateGuid to a frozen clock and a fixed
// sequence. The module keeps importing the platform's own functions; only a
// test that asks binds them elsewhere, as ce::SetLocalClock and
// ce::SetGuidSequence freeze our stand-in's on Linux.
#pragma once

#include "platform/ce/com.h"
#include "platform/ce/time.h"

namespace ulctest {

// From now on `module`'s calls of GetLocalTime and GetSystemTime answer
// `local` (the zone is UTC in the test step, so both are the same), and its
// calls of CoCreateGuid answer `first`, then each previous GUID with its last
// eight bytes counted up by one as one big-endian number (the rule of
// ce::SetGuidSequence). Calling it again starts the sequence at `first`
// anew. Returns how many import slots it bound (0: the module imports none
// of them, or is not a module).
int FreezeClockAndGuids(HMODULE module, const SYSTEMTIME& local, const GUID& first);

} // namespace ulctest
