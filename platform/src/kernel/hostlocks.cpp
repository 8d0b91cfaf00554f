// Host machinery for several processes on one device: advisory locks that
// make their changes take turns, and the removal of files left unfinished
// when a signal ends the process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/ce/device.h"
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

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveUnfinishedAndReraise(int signal) {
    const int saved = errno;
    for (UnfinishedSlot& slot : g_unfinished)
        if (slot.state.load(std::memory_order_acquire) == 2)
            unlink(slot.path);
    errno = saved;
    // Ended by the same signal, as the caller of the process expects.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    raise(signal);
}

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

} // namespace ce::detail

namespace ce {

HostLock::~HostLock() {
    Unlock();
}

bool HostLock::Lock(const std::string& hostPath, bool shared) {
    Unlock();
    int fd = open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES)
        fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC); // a lock file we may not write
    if (fd < 0)
        return false;
    int done;
    while ((done = flock(fd, shared ? LOCK_SH : LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (done != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void HostLock::Unlock() {
    if (fd_ >= 0)
        close(fd_); // the lock goes with the file's last descriptor
    fd_ = -1;
}

void RemoveUnfinishedFilesOnSignals() {
    g_removalArmed = true;
    struct sigaction cleanup {};
    cleanup.sa_handler = RemoveUnfinishedAndReraise;
    sigemptyset(&cleanup.sa_mask);
    for (int s : kCleanedSignals)
        sigaddset(&cleanup.sa_mask, s);
    for (int s : kCleanedSignals) {
        struct sigaction before {};
        // A signal the caller of the process chose to ignore stays ignored.
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &cleanup, nullptr);
    }
}

bool HostPathWritable(const std::string& hostPath) {
    return !hostPath.empty() && access(hostPath.c_str(), W_OK) == 0;
}

} // namespace ce
