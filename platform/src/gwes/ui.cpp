// Message boxes and debug output: recorded for tests, shown through the
// presenter and sink that the simulator installs.
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/format.h"
#include "platform/ce/ui.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace {

// Takes message boxes and debug lines, stores them while observing is on, and hands them to a
// callback if one is installed. Both paths record and copy the callback under the lock, then call
// it after the lock is released. The mutex is not recursive, so a callback that itself shows a box
// or writes a line would otherwise block on it.
struct UiState {
    std::mutex lock;
    std::vector<ce::testing::MessageBoxRecord> boxes;
    std::vector<std::u16string> debugLines;
    ce::MessageBoxPresenter presenter;
    ce::DebugSink sink;
};

UiState& State() {
    static UiState* state = new UiState; // lives until exit, past static destructors
    return *state;
}

// A null string becomes an empty one, since building a u16string from null is undefined.
std::u16string Text(LPCWSTR s) {
    return s ? std::u16string(s) : std::u16string();
}

} // namespace

extern "C" {

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    UiState& s = State();
    ce::MessageBoxPresenter presenter;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (ce::detail::Observing())
            s.boxes.push_back({owner, Text(text), Text(caption), type});
        presenter = s.presenter;
    }
    // With no presenter the box answers itself. The low four bits hold the button set, so 0x24
    // (MB_YESNO with a question icon) masks to 4 and gives IDYES.
    if (!presenter)
        return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
    return presenter(Text(text), Text(caption), type);
}

void OutputDebugStringW(LPCWSTR text) {
    UiState& s = State();
    ce::DebugSink sink;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (ce::detail::Observing())
            s.debugLines.push_back(Text(text));
        sink = s.sink;
    }
    if (sink)
        sink(Text(text));
}

void CeDebugPrintf(LPCWSTR format, ...) {
    WCHAR line[1024];
    va_list args;
    va_start(args, format);
    // The limit counts characters, not bytes, and matches the length of line.
    ce_vsnwprintf(line, 1024, format, args);
    va_end(args);
    OutputDebugStringW(line);
}

} // extern "C"

namespace ce {

// An empty presenter brings back the automatic answers. A box that has already copied the old one
// still uses it.
void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().presenter = std::move(presenter);
}

void SetDebugSink(DebugSink sink) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().sink = std::move(sink);
}

namespace detail {
void ResetUi() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().boxes.clear();
    State().debugLines.clear();
    State().presenter = nullptr;
    State().sink = nullptr;
}
} // namespace detail

namespace testing {
std::vector<MessageBoxRecord> MessageBoxes() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().boxes;
}
std::vector<std::u16string> DebugLines() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().debugLines;
}
} // namespace testing

} // namespace ce
