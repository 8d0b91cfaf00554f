// Device state read from the registry for the messaging client.
#pragma once

#include <cstdint>

#include "global/ULC_Export.h"

extern "C" {
// Kind 0: system volume, 1: ringer volume, as a level 0..5 in *out; 1 when
// read. Any other kind, a missing value or a null out: *out (if given) 0,
// result 0.
ULCPIM_API int getVolume(uint32_t kind, uint32_t* out);
// 1 when the radio reports the 3G state (RSSI "CSAF" is 16), else 0.
ULCPIM_API int isCamp3G();
}
