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

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveHostFile(const char* path) {
    unlink(path);
}

extern "C" void RemoveUnfinishedAndReraise(int signal) {
    const int saved = errno;
    ce::detail::RemoveUnfinishedFiles(RemoveHostFile);
    errno = saved;
    // Ended by the same signal, as the caller of the process expects.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    raise(signal);
}

} // namespace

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
    ce::detail::ArmUnfinishedRemoval();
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
