// The stand-in CDMA support module "Nimbrel.dll". The library only loads
// and hands it out; its one entry gives the network time stamp, which the
// stand-in takes from the device clock (UTC).
#include "platform/ce/time.h"

#if defined(_WIN32)
#define NIMBREL_EXPORT extern "C" __declspec(dllexport)
#else
#define NIMBREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

NIMBREL_EXPORT BOOL CE_WINAPI DllMain(HINSTANCE, DWORD, void*) {
    return TRUE;
}

// 1 and the time in *out; 0 for a null out.
NIMBREL_EXPORT int32_t GetCdmaTimeStamp(SYSTEMTIME* out) {
    if (!out)
        return 0;
    GetSystemTime(out);
    return 1;
}
