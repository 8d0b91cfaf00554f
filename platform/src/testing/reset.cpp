// One reset of every service to a fresh device, between tests. Apart from
// the fault model (faults.cpp), which the Windows build's coredll.dll holds
// without the services that are Wine's there.
#include "platform/ce/types.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace ce::testing {

void ResetPlatform() {
    RecordObservations(true);
    detail::ResetFaults();
    detail::ResetUi();
    detail::ResetResources();
    detail::ResetRegistry();
    detail::ResetTime();
    detail::ResetCom();
    detail::ResetStore();
    detail::ResetWindows();
    detail::ResetMessaging();
    detail::ResetSleep();
    detail::ResetDrm();
    detail::DropKeptReader();
    SetLastError(0);
}

} // namespace ce::testing
