// Host-side control of the simulated device: where its file system lives and
// how what it shows reaches the person at the host. Used by the simulator
// (which plays the host applications) and by test fixtures; library code
// never calls it.
#pragma once

#include <functional>
#include <string>

#include "platform/ce/types.h"

namespace ce {
// The host folder that holds the device's file system ("\" maps to it). It
// must exist. Returns false (and keeps the old root) otherwise.
CE_API bool SetDeviceRoot(const std::string& hostFolder);
CE_API std::string DeviceRoot();
// The host path that a device path maps to, or "" when the path is refused.
CE_API std::string HostPathOf(LPCWSTR devicePath);

// The presenter sees each message box and picks the answer.
using MessageBoxPresenter =
    std::function<int(const std::u16string& text, const std::u16string& caption, UINT type)>;
CE_API void SetMessageBoxPresenter(MessageBoxPresenter presenter);
using DebugSink = std::function<void(const std::u16string& line)>;
CE_API void SetDebugSink(DebugSink sink);

// UTF-16 <-> UTF-8 for host-side code (simulator, tests).
CE_API std::string ToUtf8(const std::u16string& text);
CE_API std::u16string FromUtf8(const std::string& text);
} // namespace ce

namespace ce {
// Creates a host folder and its missing parents (for a new device's root).
CE_API bool CreateHostFolder(const std::string& hostFolder);
// Whether a host file or folder exists.
CE_API bool HostFileExists(const std::string& hostPath);

// Arms the fault points that the environment variable CE_FAULTS names, so a
// whole program (the simulator) can be run under failing services:
// "POINT:N[:persistent],..." with the point names of platform/testing (for
// example "heap.alloc:3" fails the third heap allocation from this call on).
// Unset or empty arms nothing. False, with *error saying why, for a value
// that does not parse; nothing is armed then.
CE_API bool ArmFaultsFromEnvironment(std::string* error);
// Blocks of the process heap allocated now, for the simulator's report of
// what a command left behind; -1 where they cannot be told apart from the
// platform's own (the Windows build, whose process heap is the platform's).
CE_API long HeapBlocksInUse();

// A lock of the host that the processes working on one device take in turn:
// an advisory lock on a host file (created when missing). Lock waits until it
// is granted (shared: beside other shared holders) and is false only when
// the file cannot be opened; the lock goes with Unlock, the destructor or the
// process's end.
class CE_API HostLock {
  public:
    HostLock() = default;
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;
    bool Lock(const std::string& hostPath, bool shared = false);
    void Unlock();
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// From this call on, SIGINT, SIGTERM, SIGHUP and SIGQUIT first remove every
// file the platform is writing (made or emptied by an open, not yet closed),
// then end the process by the same signal: an interrupted run leaves each
// file whole or absent. Signals the process ignores stay ignored.
CE_API void RemoveUnfinishedFilesOnSignals();

// Whether the host lets this process write a host file or folder (root may write
// anywhere but on a read-only mount).
CE_API bool HostPathWritable(const std::string& hostPath);
} // namespace ce
