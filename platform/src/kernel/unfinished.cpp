// The files the platform is writing, for their removal when the process is
// ended from outside (a signal on Linux, the console's control event in the
// Windows build): whole or absent.
#include <atomic>
#include <cstring>
#include <string>

#include "platform/src/internal.h"

namespace {

// Files being written: a fixed table, so the signal handler reads it without
// allocating or locking. A slot is claimed (state 1) while its path is
// copied in, and only a slot whose path is complete (state 2) is removed.
constexpr int kUnfinishedSlots = 128;
constexpr size_t kPathRoom = 4096;

struct UnfinishedSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 a file being written
    char path[kPathRoom];
};

UnfinishedSlot g_unfinished[kUnfinishedSlots];
// Files are recorded only once a program asked for the removal.
std::atomic<bool> g_removalArmed{false};

} // namespace

namespace ce::detail {

int NoteUnfinished(const std::string& hostPath) {
    if (!g_removalArmed.load(std::memory_order_relaxed) || hostPath.empty() ||
        hostPath.size() >= kPathRoom)
        return -1;
    for (int i = 0; i < kUnfinishedSlots; ++i) {
        int expected = 0;
        if (!g_unfinished[i].state.compare_exchange_strong(expected, 1))
            continue;
        std::memcpy(g_unfinished[i].path, hostPath.c_str(), hostPath.size() + 1);
        g_unfinished[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void NoteFinished(int slot) {
    if (slot >= 0 && slot < kUnfinishedSlots)
        g_unfinished[slot].state.store(0, std::memory_order_release);
}

void ArmUnfinishedRemoval() {
    g_removalArmed = true;
}

void RemoveUnfinishedFiles(void (*remove)(const char* hostPath)) {
    for (UnfinishedSlot& slot : g_unfinished)
        if (slot.state.load(std::memory_order_acquire) == 2)
            remove(slot.path);
}

} // namespace ce::detail
