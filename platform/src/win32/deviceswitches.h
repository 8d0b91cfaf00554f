// The Windows build's switches and records of a device's platform calls,
// shared by the simulator and the tests: the import slots of our modules (the
// program, ulcpim.dll, pimstore.dll, cemapi.dll, filedrm.dll, coredll.dll)
// for a platform function bound to a function of ours, also in a module the
// loader maps later. The platform's own functions stay in place; a switch
// left off hands the call on to them.
#pragma once

#include "platform/ce/types.h"

namespace ce::detail {

// Binds `name` in every module of ours loaded now and in each one loaded
// later. Returns how many slots it bound now.
CE_API int BindInOurModules(const char* name, void* replacement);

// A fresh device's switches, for the tests' reset: clock, zone, GUIDs, screen
// and foreground window back to the platform's answers (the window null), the
// records of message boxes, pauses and screen contexts emptied, pauses taken
// again; message boxes, the foreground window, pauses and the screen's
// contexts (GetDC, ReleaseDC) bound to the records from now on (a test device
// has nobody to answer a box: the first button does).
void ResetDeviceSwitches();

} // namespace ce::detail
