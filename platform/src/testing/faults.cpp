// Named fault points: one countdown model for every injectable service.
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/ce/device.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace ce::detail {
namespace {

struct FaultPoint {
    std::atomic<long> calls{0};
    std::atomic<long> injected{0};
    // Calls left before the armed one; 0 means disarmed.
    std::atomic<long> countdown{0};
    std::atomic<bool> persistent{false};
    std::atomic<bool> tripped{false};  // a persistent fault has fired
};

constexpr const char* kNames[] = {testing::kHeapAlloc, testing::kFileOpen,  testing::kFileRead,
                                  testing::kFileWrite, testing::kFileClose, testing::kFileDelete,
                                  testing::kFileList,
                                  testing::kStringLoad, testing::kRegistryOpen,
                                  testing::kRegistryQuery, testing::kTimeZoneQuery,
                                  testing::kComInitialize, testing::kComCreateInstance,
                                  testing::kComCreateGuid, testing::kStoreLogon,
                                  testing::kStoreFolder, testing::kStoreItems,
                                  testing::kStoreLookup, testing::kStoreSave,
                                  testing::kStreamRead, testing::kStreamWrite,
                                  testing::kStreamCommit,
                                  testing::kModuleLoad, testing::kModuleEntry,
                                  testing::kClipboardRegister, testing::kMenuInsert,
                                  testing::kScreenDc, testing::kMailCompose,
                                  testing::kMapiLogon, testing::kMapiOpenEntry,
                                  testing::kMapiProps, testing::kMapiRecipients};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Fault::Count_));

// Constant-initialized: every allocation asks its point, so reaching the
// table costs no guard.
std::array<FaultPoint, static_cast<size_t>(Fault::Count_)>& Points() {
    static constinit std::array<FaultPoint, static_cast<size_t>(Fault::Count_)> points;
    return points;
}

FaultPoint* Find(const std::string& name) {
    for (size_t i = 0; i < Points().size(); ++i)
        if (name == kNames[i])
            return &Points()[i];
    return nullptr;
}

void Disarm(FaultPoint& p) {
    p.countdown = 0;
    p.persistent = false;
    p.tripped = false;
}

}  // namespace

std::atomic<bool> g_observing{false};

bool Observing() {
    return g_observing.load(std::memory_order_relaxed);
}

bool ShouldFail(Fault point) {
    FaultPoint& p = Points()[static_cast<size_t>(point)];
    p.calls.fetch_add(1, std::memory_order_relaxed);
    if (p.tripped.load(std::memory_order_relaxed)) {
        p.injected.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    long left = p.countdown.load(std::memory_order_relaxed);
    if (left <= 0)
        return false;
    if (p.countdown.fetch_sub(1) != 1)
        return false;
    if (p.persistent)
        p.tripped = true;
    p.injected.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ResetFaults() {
    for (auto& p : Points()) {
        Disarm(p);
        p.calls = 0;
        p.injected = 0;
    }
}

}  // namespace ce::detail

namespace ce::testing {

bool ArmFault(const std::string& point, int nth, FaultMode mode) {
    auto* p = detail::Find(point);
    if (!p || nth < 1)
        return false;
    detail::Disarm(*p);
    p->persistent = mode == FaultMode::Persistent;
    p->countdown = nth;
    return true;
}

void DisarmFault(const std::string& point) {
    if (auto* p = detail::Find(point))
        detail::Disarm(*p);
}

void DisarmAllFaults() {
    for (auto& p : detail::Points())
        detail::Disarm(p);
}

long CallCount(const std::string& point) {
    auto* p = detail::Find(point);
    return p ? p->calls.load() : -1;
}

long FaultsInjected(const std::string& point) {
    auto* p = detail::Find(point);
    return p ? p->injected.load() : -1;
}

std::vector<std::string> FaultPointNames() {
    std::vector<std::string> names;
    for (const char* name : detail::kNames)
        names.emplace_back(name);
    return names;
}

void RecordObservations(bool on) {
    detail::g_observing.store(on, std::memory_order_relaxed);
}

bool RecordingObservations() {
    return detail::Observing();
}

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
    SetLastError(0);
}

}  // namespace ce::testing

namespace ce {

bool ArmFaultsFromEnvironment(std::string* error) {
    const char* value = std::getenv("CE_FAULTS");
    if (!value || !*value)
        return true;
    struct Arm {
        std::string point;
        int nth;
        testing::FaultMode mode;
    };
    std::vector<Arm> arms;
    std::stringstream list(value);
    for (std::string item; std::getline(list, item, ',');) {
        std::stringstream parts(item);
        std::string point, nth, mode;
        std::getline(parts, point, ':');
        std::getline(parts, nth, ':');
        std::getline(parts, mode);
        char* end = nullptr;
        long n = nth.empty() ? 0 : std::strtol(nth.c_str(), &end, 10);
        bool ok = detail::Find(point) && n >= 1 && n <= 1000000000 && end && !*end &&
                  (mode.empty() || mode == "persistent" || mode == "transient");
        if (!ok) {
            if (error)
                *error = "CE_FAULTS: '" + item + "' is not POINT:N[:persistent] with a known point";
            return false;
        }
        arms.push_back({point, static_cast<int>(n),
                        mode == "persistent" ? testing::FaultMode::Persistent
                                             : testing::FaultMode::Transient});
    }
    for (const Arm& arm : arms)
        testing::ArmFault(arm.point, arm.nth, arm.mode);
    return true;
}

}  // namespace ce
