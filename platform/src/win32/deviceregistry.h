// The device's registry roots in the Windows build: when a simulated device
// sets them, the device's own opens and creates under HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER (those of our modules, through this build's edge) reach
// these keys instead, while the platform's own code in the process keeps
// the platform's registry. Null keys: the platform's roots again.
#pragma once

#include "platform/ce/registry.h"

namespace ce::detail {

void SetDeviceRegistryRoots(HKEY localMachine, HKEY currentUser);

} // namespace ce::detail
