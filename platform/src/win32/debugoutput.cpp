// The device's formatted debug output in the Windows build: our formatter
// (the device C library's), the line kept for tests while they observe, and
// handed to the platform's own OutputDebugStringW.
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/format.h"
#include "platform/ce/ui.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace {

struct DebugState {
    std::mutex lock;
    std::vector<std::u16string> lines;
};

DebugState& State() {
    static DebugState* state = new DebugState; // lives until exit, past static destructors
    return *state;
}

} // namespace

extern "C" void CeDebugPrintf(LPCWSTR format, ...) {
    WCHAR line[1024];
    va_list args;
    va_start(args, format);
    ce_vsnwprintf(line, 1024, format, args);
    va_end(args);
    if (ce::detail::Observing()) {
        std::lock_guard<std::mutex> guard(State().lock);
        State().lines.emplace_back(line);
    }
    OutputDebugStringW(line);
}

namespace ce {
namespace detail {
void ResetUi() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().lines.clear();
}
} // namespace detail

namespace testing {
std::vector<std::u16string> DebugLines() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().lines;
}
} // namespace testing
} // namespace ce
