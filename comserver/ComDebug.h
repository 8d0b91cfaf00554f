// The debug lines of the class object and the composer's insert extension:
// one per failure, naming the source unit and the line of the check.
#pragma once

#include "platform/ce/types.h"
#include "platform/ce/ui.h"

// "FAILED(0x%08x) at %hs:%d\n": a failure with its result.
#define ULC_DEBUG_FAILED(unit, hr)                                                                 \
    CeDebugPrintf(u"FAILED(0x%08x) at %hs:%d\n", static_cast<unsigned>(hr), unit, __LINE__)
// "NULL pointer %hs:%d\n": something that had to be there was null.
#define ULC_DEBUG_NULL(unit) CeDebugPrintf(u"NULL pointer %hs:%d\n", unit, __LINE__)
// "Failed at %hs:%d\n": a call without a result failed.
#define ULC_DEBUG_FAILED_AT(unit) CeDebugPrintf(u"Failed at %hs:%d\n", unit, __LINE__)
// "Invalid parameter passed at %hs:%d\n".
#define ULC_DEBUG_INVALID(unit)                                                                    \
    CeDebugPrintf(u"Invalid parameter passed at %hs:%d\n", unit, __LINE__)
