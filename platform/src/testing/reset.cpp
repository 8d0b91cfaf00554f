// One reset of every service to a fresh device, between tests. Apart from
// the fault model (faults.cpp), which the Windows build's coredll.dll holds
// without the services that are Wine's there.
#include "platform/ce/types.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

#if defined(_WIN32)
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/src/win32/deviceswitches.h"

namespace ce::detail {
namespace {

struct Resets {
    std::mutex lock;
    std::vector<void (*)()> services;
};

Resets& ServiceResets() {
    static Resets* resets = new Resets; // outlives the DLLs that leave it at their unload
    return *resets;
}

} // namespace

void AddServiceReset(void (*reset)()) {
    std::lock_guard<std::mutex> guard(ServiceResets().lock);
    ServiceResets().services.push_back(reset);
}

void RemoveServiceReset(void (*reset)()) {
    std::lock_guard<std::mutex> guard(ServiceResets().lock);
    auto& services = ServiceResets().services;
    services.erase(std::remove(services.begin(), services.end(), reset), services.end());
}

} // namespace ce::detail
#endif

namespace ce::testing {

#if defined(_WIN32)
// What is ours in the Windows build: the fault model, the debug lines, the
// device's switches and records over the platform's calls, and the services
// of our other DLLs loaded in the process. The registry, files, clock, COM
// and the window system are Wine's, with Wine's own state.
void ResetPlatform() {
    RecordObservations(true);
    detail::ResetFaults();
    detail::ResetUi();
    detail::ResetDeviceSwitches();
    std::vector<void (*)()> services;
    {
        std::lock_guard<std::mutex> guard(detail::ServiceResets().lock);
        services = detail::ServiceResets().services;
    }
    for (void (*reset)() : services)
        reset();
    SetLastError(0);
}
#else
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
#endif

} // namespace ce::testing
