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
    // The count of calls at the last reset; calls themselves are counted per
    // thread (kCountFaultCalls), so that an unarmed point writes nothing shared.
    std::atomic<long long> callsAtReset{0};
    std::atomic<long> injected{0};
    // Calls left before the armed one: 0 when disarmed, below 0 once a
    // persistent point is past its nth.
    std::atomic<long> countdown{0};
    std::atomic<bool> persistent{false};
    std::atomic<bool> tripped{false}; // a persistent fault has fired
};

// Indexed by Fault: both are made from the same rows.
constexpr const char* kNames[] = {
#define CE_FAULT_POINT(name, text) testing::k##name,
#include "platform/testing/faultpoints.def"
};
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

// After a point is disarmed: the flag stays set while another point is armed.
void UpdateArmedFlag() {
    bool armed = false;
    for (const FaultPoint& p : Points())
        armed = armed || p.countdown.load() > 0 || p.persistent.load() || p.tripped.load();
    g_faultArmed.store(armed);
}

long CallsSinceReset(size_t index) {
    return static_cast<long>(CountTotal(kCountFaultCalls + index) -
                             Points()[index].callsAtReset.load());
}

// The copies of the live threads, and what the ended ones left. The list and
// the total change only under the lock; a thread writes only its own copy.
// (The lock is constant-initialized where std::mutex's constructor is
// constexpr, as on Linux; mingw's is not, so no constinit here.)
std::mutex g_countsLock;
ThreadCounts* g_countedThreads = nullptr;
std::atomic<long long> g_endedThreadCounts[kCounterCount] = {};

} // namespace

std::atomic<bool> g_faultArmed{false};

void FoldThreadCounts(ThreadCounts& t) {
    std::lock_guard<std::mutex> hold(g_countsLock);
    for (size_t i = 0; i < kCounterCount; ++i)
        g_endedThreadCounts[i].fetch_add(t.values[i].load(std::memory_order_relaxed),
                                         std::memory_order_relaxed);
    (t.previous ? t.previous->next : g_countedThreads) = t.next;
    if (t.next)
        t.next->previous = t.previous;
    t.state = ThreadCounts::kEnded;
}

void AddToCountSlow(size_t counter, long long delta) {
    ThreadCounts& t = ThisThreadsCounts();
    if (t.state == ThreadCounts::kEnded) {
        g_endedThreadCounts[counter].fetch_add(delta, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_countsLock);
        t.next = g_countedThreads;
        t.previous = nullptr;
        if (t.next)
            t.next->previous = &t;
        g_countedThreads = &t;
        t.state = ThreadCounts::kListed;
    }
    FoldCountsAtThreadEnd();
    AddToCountHere(counter, delta);
}

long long CountTotal(size_t counter) {
    std::lock_guard<std::mutex> hold(g_countsLock);
    long long total = g_endedThreadCounts[counter].load(std::memory_order_relaxed);
    for (const ThreadCounts* t = g_countedThreads; t; t = t->next)
        total += t->values[counter].load(std::memory_order_relaxed);
    return total;
}

std::atomic<bool> g_observing{false};

bool Observing() {
    return g_observing.load(std::memory_order_relaxed);
}

bool ArmedPointFails(Fault point) {
    FaultPoint& p = Points()[static_cast<size_t>(point)];
    if (p.tripped.load(std::memory_order_relaxed)) {
        p.injected.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // A persistent point fails every call from its nth on, whichever thread
    // makes it: a call that counts past the nth fails even before the thread
    // of the nth has marked the point tripped.
    const bool persistent = p.persistent.load(std::memory_order_relaxed);
    if (!persistent && p.countdown.load(std::memory_order_relaxed) <= 0)
        return false;
    const long before = p.countdown.fetch_sub(1);
    if (before > 1)
        return false;
    if (before < 1 && !persistent)
        return false;
    if (persistent)
        p.tripped = true;
    p.injected.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ResetFaults() {
    for (size_t i = 0; i < Points().size(); ++i) {
        FaultPoint& p = Points()[i];
        Disarm(p);
        p.callsAtReset = CountTotal(kCountFaultCalls + i);
        p.injected = 0;
    }
    g_faultArmed.store(false);
}

} // namespace ce::detail

namespace ce::testing {

bool ArmFault(const std::string& point, int nth, FaultMode mode) {
    auto* p = detail::Find(point);
    if (!p || nth < 1)
        return false;
    detail::Disarm(*p);
    p->persistent = mode == FaultMode::Persistent;
    p->countdown = nth;
    detail::g_faultArmed.store(true);
    return true;
}

void DisarmFault(const std::string& point) {
    if (auto* p = detail::Find(point)) {
        detail::Disarm(*p);
        detail::UpdateArmedFlag();
    }
}

void DisarmAllFaults() {
    for (auto& p : detail::Points())
        detail::Disarm(p);
    detail::g_faultArmed.store(false);
}

long CallCount(const std::string& point) {
    auto* p = detail::Find(point);
    return p ? detail::CallsSinceReset(static_cast<size_t>(p - detail::Points().data())) : -1;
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
} // namespace ce::testing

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

} // namespace ce
