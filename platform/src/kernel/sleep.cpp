// The pause in milliseconds, which tests can record and skip.
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ce/sync.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace ce::detail {
namespace {

// The lock guards both other fields, which any thread calling Sleep may touch.
struct SleepState {
    std::mutex lock;
    bool skip = false;
    std::vector<DWORD> pauses;
};

SleepState& State() {
    static SleepState* state = new SleepState; // lives until exit
    return *state;
}

} // namespace

// Puts back real sleeping and forgets the recorded pauses.
void ResetSleep() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().skip = false;
    State().pauses.clear();
}

} // namespace ce::detail

// Records the pause first, so skipped ones are listed too.
extern "C" void Sleep(DWORD milliseconds) {
    auto& s = ce::detail::State();
    {
        // The inner block frees the lock before the real pause; otherwise one sleeping thread
        // would hold up the others' calls.
        std::lock_guard<std::mutex> guard(s.lock);
        s.pauses.push_back(milliseconds);
        if (s.skip)
            return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace ce::testing {

void SkipSleeps(bool skip) {
    std::lock_guard<std::mutex> guard(detail::State().lock);
    detail::State().skip = skip;
}

// Returns a copy made under the lock, in call order.
std::vector<DWORD> Sleeps() {
    std::lock_guard<std::mutex> guard(detail::State().lock);
    return detail::State().pauses;
}

} // namespace ce::testing
