// The Windows build's host machinery for several processes on one device:
// the host locks as the platform's byte-range locks (LockFileEx) on the same
// lock files, and the removal of unfinished files when the console's control
// event (Ctrl+C, Ctrl+Break, the console closing) ends the process. Host
// paths are UTF-8, handed to the platform's wide calls.
#include <string>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/src/internal.h"
#include "platform/src/win32/hostpathform.h"

namespace {

struct Overlapped {
    UINT_PTR internal;
    UINT_PTR internalHigh;
    DWORD offset;
    DWORD offsetHigh;
    HANDLE event;
};

constexpr DWORD kLockExclusive = 0x2;                                 // LOCKFILE_EXCLUSIVE_LOCK
constexpr DWORD kMoveReplace = 0x1;                                   // MOVEFILE_REPLACE_EXISTING
constexpr DWORD kMoveThrough = 0x8;                                   // MOVEFILE_WRITE_THROUGH
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | 0x4; // and FILE_SHARE_DELETE
constexpr DWORD kBackupSemantics = 0x02000000; // FILE_FLAG_BACKUP_SEMANTICS: opens a folder

extern "C" {
__declspec(dllimport) BOOL __stdcall LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low,
                                                DWORD high, Overlapped* overlapped);
__declspec(dllimport) BOOL __stdcall MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
__declspec(dllimport) BOOL
    __stdcall SetConsoleCtrlHandler(BOOL(__stdcall* handler)(DWORD), BOOL add);
}

void RemoveHostFile(const char* path) {
    DeleteFileW(ce::FromUtf8(path).c_str());
}

// On the console's thread for control events: the files go, then the
// platform's default handling ends the process.
BOOL __stdcall RemoveUnfinishedOnControl(DWORD) {
    ce::detail::RemoveUnfinishedFiles(RemoveHostFile);
    return FALSE;
}

} // namespace

namespace ce {

HostLock::~HostLock() {
    Unlock();
}

// The handle is kept in the int the class holds: the platform's handles fit
// in 32 bits, and INVALID_HANDLE_VALUE is -1 there too.
bool HostLock::Lock(const std::string& hostPath, bool shared) {
    Unlock();
    const std::u16string path = detail::HostPathW(hostPath);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) // a lock file we may not write
        file = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The whole file's range, waited for.
    Overlapped at = {};
    if (!LockFileEx(file, shared ? 0 : kLockExclusive, 0, 0xFFFFFFFF, 0xFFFFFFFF, &at)) {
        CloseHandle(file);
        return false;
    }
    fd_ = static_cast<int>(reinterpret_cast<INT_PTR>(file));
    return true;
}

void HostLock::Unlock() {
    if (fd_ >= 0) // the lock goes with the handle
        CloseHandle(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(fd_)));
    fd_ = -1;
}

void RemoveUnfinishedFilesOnSignals() {
    ce::detail::ArmUnfinishedRemoval();
    SetConsoleCtrlHandler(RemoveUnfinishedOnControl, TRUE);
}

bool HostPathWritable(const std::string& hostPath) {
    if (hostPath.empty())
        return false;
    const std::u16string path = detail::HostPathW(hostPath);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // A folder answers by letting a file be made in it (its read-only
    // attribute says nothing about that); a file by opening for writing.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        const std::u16string probe = path + u"\\.ulc-writable";
        HANDLE file =
            CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | 0x04000000 /* DELETE_ON_CLOSE */, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_EXISTS;
        CloseHandle(file);
        return true;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool CreateHostFolder(const std::string& hostFolder) {
    const std::u16string path = detail::HostPathW(hostFolder);
    if (path.empty())
        return false;
    // Each parent first, from the top down.
    for (size_t at = path.find_first_of(u"\\/", 1); at != std::u16string::npos;
         at = path.find_first_of(u"\\/", at + 1)) {
        if (at > 0 && path[at - 1] == u':')
            continue; // the drive's root
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(path.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace ce

extern "C" BOOL DeleteAndRenameFile(LPCWSTR destination, LPCWSTR source) {
    const DWORD attributes = GetFileAttributesW(destination);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileExW(source, destination, kMoveReplace | kMoveThrough);
}
