// A DLL of ours beside coredll.dll that asks fault points and counts, as the
// PIM store and messaging DLLs do, for FaultStateTest.
#include "platform/src/internal.h"

extern "C" __declspec(dllexport) bool FaultClientShouldFail(int point) {
    return ce::detail::ShouldFail(static_cast<ce::detail::Fault>(point));
}

extern "C" __declspec(dllexport) void FaultClientAddToCount(int counter, long long delta) {
    ce::detail::AddToCount(static_cast<size_t>(counter), delta);
}
