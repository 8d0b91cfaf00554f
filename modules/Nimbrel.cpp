// The stand-in CDMA support module "Nimbrel.dll". The library only loads
// and hands it out; its one entry gives the network time stamp, which the
// stand-in takes from the device clock (UTC).
#include "platform/ce/time.h"

#define NIMBREL_EXPORT extern "C" __attribute__((visibility("default")))

NIMBREL_EXPORT BOOL DllMain(HINSTANCE, DWORD, void*) {
    return TRUE;
}

// 1 and the time in *out; 0 for a null out.
NIMBREL_EXPORT int32_t GetCdmaTimeStamp(SYSTEMTIME* out) {
    if (!out)
        return 0;
    GetSystemTime(out);
    return 1;
}
