// The device's Win32 file calls over the host file system.
//
// Arguments are checked here, the host's answers are translated to the
// platform's error numbers. The read-only attribute is checked by these calls
// themselves rather than left to the host's permissions, which do not bind a
// process running as root. Injected faults report ERROR_GEN_FAILURE (open,
// close), ERROR_READ_FAULT, ERROR_WRITE_FAULT and ERROR_ACCESS_DENIED (delete).
#include "platform/ce/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/src/hostfs.h"
#include "platform/src/internal.h"

using ce::detail::Entry;
using ce::detail::Fault;
using ce::detail::MappedPath;

namespace {

// --- File handles: slots in a table of our own, so a handle is never a
// pointer that could be dereferenced after it was closed. Values start above
// the lowest page so they can never equal a real object's address.
constexpr UINT_PTR kHandleBase = 0x1000;
constexpr UINT_PTR kHandleStep = 4;
constexpr size_t kMaxHandles = (0x10000 - kHandleBase) / kHandleStep;

struct FileSlot {
    int fd = -1;
    DWORD access = 0;
    DWORD share = 0;  // FILE_SHARE_READ, FILE_SHARE_WRITE
    dev_t device = 0; // the host file, to find its other handles
    ino_t inode = 0;
    // A regular file: a read that gets fewer bytes than asked has reached
    // its end, so no second read is made to see that.
    bool regular = false;
    // The file this handle made or emptied, recorded until its close so a
    // signal removes it rather than leave it part-written; -1 for none.
    int unfinished = -1;
};

std::mutex g_handleLock;
std::vector<FileSlot> g_slots;

// The descriptor of the last file opened for reading as its caller spelled it
// and then closed, kept for the next such open of the same host path, which
// then costs a look at the path and a seek instead of an open, a look at what
// it opened and a close. Taken only while the path still names the same
// file (device and inode: the kept descriptor holds the inode, so its number
// cannot pass to another file) unchanged in its status (change time: a
// change of its permissions, owner, links or bytes moves it); its bytes are
// read again either way. Under g_handleLock.
struct KeptReader {
    std::string host;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
};
KeptReader g_kept;
// By slot index, the file of each handle that CreateFileW's plain read opened
// (fd 0 for those, -1 for any other handle): its descriptor is kept under it
// at the close.
std::vector<KeptReader> g_readers;

bool SameStatus(const struct stat& st, const KeptReader& kept) {
    return S_ISREG(st.st_mode) && st.st_dev == kept.device && st.st_ino == kept.inode &&
           st.st_ctim.tv_sec == kept.changed.tv_sec && st.st_ctim.tv_nsec == kept.changed.tv_nsec;
}

// The kept descriptor of `host`, at its start, when the path still names its
// file unchanged; *st is then the file's status. Else -1 (a kept descriptor
// of `host` that no longer serves is closed).
int TakeKeptReader(const std::string& host, struct stat* st) {
    KeptReader kept;
    {
        std::lock_guard<std::mutex> lock(g_handleLock);
        if (g_kept.fd < 0 || g_kept.host != host)
            return -1;
        kept.fd = g_kept.fd;
        kept.device = g_kept.device;
        kept.inode = g_kept.inode;
        kept.changed = g_kept.changed;
        g_kept.fd = -1;
    }
    if (stat(host.c_str(), st) == 0 && SameStatus(*st, kept) && lseek(kept.fd, 0, SEEK_SET) == 0)
        return kept.fd;
    close(kept.fd);
    return -1;
}

// Keeps `reader` (its fd set) in place of the one kept before, which is
// closed.
void KeepReader(KeptReader&& reader) {
    int old;
    {
        std::lock_guard<std::mutex> lock(g_handleLock);
        old = g_kept.fd;
        g_kept = std::move(reader);
    }
    if (old >= 0)
        close(old);
}

HANDLE HandleOfSlot(size_t index) {
    return reinterpret_cast<HANDLE>(kHandleBase + index * kHandleStep);
}

// The slot index of a live file handle, or -1.
long SlotOfHandle(HANDLE handle) {
    auto value = reinterpret_cast<UINT_PTR>(handle);
    if (value < kHandleBase || (value - kHandleBase) % kHandleStep != 0)
        return -1;
    size_t index = (value - kHandleBase) / kHandleStep;
    if (index >= g_slots.size() || g_slots[index].fd < 0)
        return -1;
    return static_cast<long>(index);
}

// Whether a live handle holds the host file. Called with g_handleLock held.
bool HeldOpen(dev_t device, ino_t inode, DWORD access, DWORD share) {
    for (const FileSlot& slot : g_slots) {
        if (slot.fd < 0 || slot.device != device || slot.inode != inode)
            continue;
        // The platform's share rule: each side's access is allowed by the
        // other's share mode. A delete or move (access ~0, share 0) meets any.
        if (((access & GENERIC_READ) && !(slot.share & FILE_SHARE_READ)) ||
            ((access & GENERIC_WRITE) && !(slot.share & FILE_SHARE_WRITE)) ||
            ((slot.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
            ((slot.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)))
            return true;
    }
    return false;
}

// Whether the file at hostPath has a handle whose share mode refuses an open
// with `access` and `share` (ERROR_SHARING_VIOLATION then).
bool RefusedByShareMode(const std::string& hostPath, DWORD access, DWORD share) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return false;
    std::lock_guard<std::mutex> lock(g_handleLock);
    return HeldOpen(st.st_dev, st.st_ino, access, share);
}

// A handle for fd, whose file `file` describes; INVALID_HANDLE_VALUE with the
// last error set when the table is full or another handle's share mode
// refuses this one. `reader`, when given, is the file of a plain read (see
// g_readers); it is moved from only on success.
HANDLE AddHandle(int fd, const struct stat& file, DWORD access, DWORD share, bool regular = false,
                 int unfinished = -1, KeptReader* reader = nullptr) {
    std::lock_guard<std::mutex> lock(g_handleLock);
    if (HeldOpen(file.st_dev, file.st_ino, access, share)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    size_t index = 0;
    while (index < g_slots.size() && g_slots[index].fd >= 0)
        ++index;
    if (index >= kMaxHandles) {
        SetLastError(ce::detail::kErrorTooManyOpenFiles);
        return INVALID_HANDLE_VALUE;
    }
    if (index == g_slots.size()) {
        g_slots.emplace_back();
        g_readers.emplace_back();
    }
    g_slots[index] = FileSlot{fd, access, share, file.st_dev, file.st_ino, regular, unfinished};
    if (reader) {
        reader->fd = 0;
        g_readers[index] = std::move(*reader);
    } else {
        g_readers[index].fd = -1;
    }
    return HandleOfSlot(index);
}

// Copies out the slot of a live handle; false (ERROR_INVALID_HANDLE) otherwise.
bool LookUp(HANDLE handle, FileSlot* slot) {
    std::lock_guard<std::mutex> lock(g_handleLock);
    long index = SlotOfHandle(handle);
    if (index < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *slot = g_slots[static_cast<size_t>(index)];
    return true;
}

// Maps a path; on refusal sets the last error and returns false.
bool Map(LPCWSTR path, MappedPath& mapped) {
    DWORD error = ce::detail::MapPath(path, mapped);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    return true;
}

BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL FailWithErrno(const std::string& hostPath) {
    return FailWith(ce::detail::ErrorFromErrno(errno, hostPath));
}

bool HostExists(const std::string& hostPath) {
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0;
}

std::string LeafOf(const std::string& hostPath) {
    return hostPath.substr(hostPath.find_last_of('/') + 1);
}

} // namespace

extern "C" {

DWORD GetFileAttributesW(LPCWSTR path) {
    MappedPath mapped;
    if (!Map(path, mapped))
        return INVALID_FILE_ATTRIBUTES;
    switch (mapped.entry) {
    case Entry::Missing:
        SetLastError(mapped.error);
        return INVALID_FILE_ATTRIBUTES;
    case Entry::Folder:
        return FILE_ATTRIBUTE_DIRECTORY;
    case Entry::File:
        break;
    }
    return FILE_ATTRIBUTE_ARCHIVE | (mapped.readOnly ? FILE_ATTRIBUTE_READONLY : 0);
}

// Only READONLY is kept, and only on files: the device ignores it on folders.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FailWith(ERROR_INVALID_PARAMETER);
    MappedPath mapped;
    if (!Map(path, mapped))
        return FALSE;
    struct stat st;
    if (stat(mapped.host.c_str(), &st) != 0)
        return FailWithErrno(mapped.host);
    if (S_ISDIR(st.st_mode))
        return TRUE;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && chmod(mapped.host.c_str(), mode) != 0)
        return FailWithErrno(mapped.host);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    MappedPath mapped;
    if (!Map(path, mapped))
        return FALSE;
    if (ce::detail::ShouldFail(Fault::FileDelete))
        return FailWith(ERROR_ACCESS_DENIED);
    switch (mapped.entry) {
    case Entry::Missing:
        // A dangling link is still an entry the caller may remove.
        if (!HostExists(mapped.host))
            return FailWith(mapped.error);
        break;
    case Entry::Folder:
        return FailWith(ERROR_ACCESS_DENIED);
    case Entry::File:
        if (mapped.readOnly)
            return FailWith(ERROR_ACCESS_DENIED);
        break;
    }
    // An open file stays, as the device's file system keeps it.
    if (RefusedByShareMode(mapped.host, ~DWORD{0}, 0))
        return FailWith(ERROR_SHARING_VIOLATION);
    ce::detail::CheckFolderIndex(mapped.parent);
    if (unlink(mapped.host.c_str()) != 0)
        return FailWithErrno(mapped.host);
    ce::detail::NoteEntryRemoved(mapped.parent, LeafOf(mapped.host));
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
    MappedPath mapped;
    if (!Map(path, mapped))
        return FALSE;
    if (mapped.isRoot || HostExists(mapped.host))
        return FailWith(ERROR_ALREADY_EXISTS);
    ce::detail::CheckFolderIndex(mapped.parent);
    if (mkdir(mapped.host.c_str(), 0777) != 0) {
        // A missing parent is a missing path, whatever the last name.
        if (errno == ENOENT || errno == ENOTDIR)
            return FailWith(ERROR_PATH_NOT_FOUND);
        return FailWithErrno(mapped.host);
    }
    ce::detail::NoteEntryAdded(mapped.parent, LeafOf(mapped.host));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    MappedPath mapped;
    if (!Map(path, mapped))
        return FALSE;
    if (mapped.isRoot)
        return FailWith(ERROR_ACCESS_DENIED);
    struct stat st;
    if (lstat(mapped.host.c_str(), &st) != 0)
        return FailWithErrno(mapped.host);
    if (!S_ISDIR(st.st_mode))
        return FailWith(ce::detail::kErrorDirectory);
    ce::detail::CheckFolderIndex(mapped.parent);
    if (rmdir(mapped.host.c_str()) != 0)
        return FailWith(errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                        : ce::detail::ErrorFromErrno(errno, mapped.host));
    ce::detail::NoteEntryRemoved(mapped.parent, LeafOf(mapped.host));
    return TRUE;
}

// Fails when the target exists, as the device does; a change of case only
// ("\a.txt" to "\A.txt") renames the entry in place.
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
    MappedPath source, target;
    if (!Map(from, source) || !Map(to, target))
        return FALSE;
    if (source.isRoot || target.isRoot)
        return FailWith(ERROR_ACCESS_DENIED);
    if (!HostExists(source.host))
        return FailWithErrno(source.host);
    std::string destination = target.host;
    if (target.host == source.host) {
        destination = target.parent + (target.parent == "/" ? "" : "/") + target.leafAsGiven;
        if (destination == source.host)
            return TRUE;
    } else if (HostExists(target.host)) {
        return FailWith(ERROR_ALREADY_EXISTS);
    }
    if (RefusedByShareMode(source.host, ~DWORD{0}, 0))
        return FailWith(ERROR_SHARING_VIOLATION);
    const std::string targetParent = destination.substr(0, destination.find_last_of('/'));
    const std::string targetFolder = targetParent.empty() ? "/" : targetParent;
    ce::detail::CheckFolderIndex(source.parent);
    ce::detail::CheckFolderIndex(targetFolder);
    if (rename(source.host.c_str(), destination.c_str()) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FailWith(HostExists(source.host) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        if (errno == EINVAL)
            return FailWith(ERROR_ACCESS_DENIED); // a folder into itself
        return FailWithErrno(destination);
    }
    ce::detail::NoteEntryRemoved(source.parent, LeafOf(source.host));
    ce::detail::NoteEntryAdded(targetFolder, LeafOf(destination));
    return TRUE;
}

// The host's rename replaces the destination in one step.
BOOL DeleteAndRenameFile(LPCWSTR destination, LPCWSTR source) {
    MappedPath target, from;
    if (!Map(destination, target) || !Map(source, from))
        return FALSE;
    if (target.entry == Entry::Missing || from.entry == Entry::Missing)
        return FailWith(target.entry == Entry::Missing ? target.error : from.error);
    if (target.entry == Entry::Folder || from.entry == Entry::Folder || target.readOnly)
        return FailWith(ERROR_ACCESS_DENIED);
    if (target.host == from.host)
        return FailWith(ERROR_ACCESS_DENIED);
    // The destination is deleted and the source moved: an open handle of
    // either refuses it, as it refuses DeleteFileW and MoveFileW.
    if (RefusedByShareMode(target.host, ~DWORD{0}, 0) ||
        RefusedByShareMode(from.host, ~DWORD{0}, 0))
        return FailWith(ERROR_SHARING_VIOLATION);
    ce::detail::CheckFolderIndex(from.parent);
    if (rename(from.host.c_str(), target.host.c_str()) != 0)
        return FailWithErrno(target.host);
    ce::detail::NoteEntryRemoved(from.parent, LeafOf(from.host));
    return TRUE;
}

// Share modes bind the handles of CreateFileW (not the C library's streams):
// an open that a live handle's share mode refuses, or that refuses a live
// handle's access, fails with ERROR_SHARING_VIOLATION, before any truncation.
// Of the attributes only READONLY is applied, to a file the call creates.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void*, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE) {
    if (access & ~(GENERIC_READ | GENERIC_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A file opened for reading, there as its caller spells it: one open and
    // a look at what it opened, no look-up before. Anything else (missing as
    // given, another spelling, a failed open) goes the mapped way below.
    bool faultChecked = false;
    if (creationDisposition == OPEN_EXISTING && access == GENERIC_READ) {
        std::string exact;
        if (DWORD error = ce::detail::HostPathAsGiven(path, exact); error != ERROR_SUCCESS) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        if (ce::detail::ShouldFail(Fault::FileOpen)) {
            SetLastError(ERROR_GEN_FAILURE);
            return INVALID_HANDLE_VALUE;
        }
        faultChecked = true;
        KeptReader reader;
        struct stat st;
        int fd = TakeKeptReader(exact, &st);
        const bool kept = fd >= 0;
        if (!kept)
            fd = open(exact.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && (kept || fstat(fd, &st) == 0)) {
            if (S_ISDIR(st.st_mode)) {
                close(fd);
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            const bool regular = S_ISREG(st.st_mode);
            if (regular)
                reader = KeptReader{std::move(exact), 0, st.st_dev, st.st_ino, st.st_ctim};
            HANDLE handle =
                AddHandle(fd, st, access, share, regular, -1, regular ? &reader : nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                close(fd);
                return INVALID_HANDLE_VALUE;
            }
            SetLastError(ERROR_SUCCESS);
            return handle;
        }
        if (fd >= 0)
            close(fd);
    }

    MappedPath mapped;
    if (!Map(path, mapped))
        return INVALID_HANDLE_VALUE;
    if (!faultChecked && ce::detail::ShouldFail(Fault::FileOpen)) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }

    const bool readOnly = mapped.readOnly;
    const DWORD error = mapped.error;
    const Entry entry = mapped.entry;
    if (entry == Entry::Folder) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool exists = entry == Entry::File;
    bool truncates =
        creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    if (exists) {
        if (creationDisposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        if (readOnly && ((access & GENERIC_WRITE) || truncates)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    } else if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING) {
        SetLastError(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error);
        return INVALID_HANDLE_VALUE;
    }

    if (exists && RefusedByShareMode(mapped.host, access, share)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }

    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (!exists)
        flags |= O_CREAT | (creationDisposition == CREATE_NEW ? O_EXCL : 0);
    // A file that appeared since the look-up is still truncated, never
    // written over with its old tail left behind.
    if (truncates) {
        // Truncation needs a writable descriptor even when only reading is asked.
        flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) |
                ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) | O_TRUNC;
    }
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    const bool unfinished = (access & GENERIC_WRITE) && (!exists || truncates);
    const int record = unfinished ? ce::detail::NoteUnfinished(mapped.host) : -1;
    int fd = open(mapped.host.c_str(), flags, mode);
    if (fd < 0) {
        ce::detail::NoteFinished(record);
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS
                                     : ce::detail::ErrorFromErrno(errno, mapped.host));
        return INVALID_HANDLE_VALUE;
    }
    struct stat file;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (fstat(fd, &file) != 0)
        SetLastError(ERROR_GEN_FAILURE);
    else
        handle = AddHandle(fd, file, access, share, false, record);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD refused = GetLastError();
        ce::detail::NoteFinished(record);
        close(fd);
        if (!exists)
            unlink(mapped.host.c_str());
        SetLastError(refused);
        return INVALID_HANDLE_VALUE;
    }
    if (!exists)
        ce::detail::NoteEntryAdded(mapped.parent, LeafOf(mapped.host));
    // As on the device, opening what was there already says so on success.
    bool reportsExisting =
        exists && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// An injected fault reads nothing and leaves the file position where it was.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void*) {
    if (bytesRead)
        *bytesRead = 0;
    FileSlot slot;
    if (!LookUp(file, &slot))
        return FALSE;
    if (!buffer && bytesToRead > 0)
        return FailWith(ERROR_INVALID_PARAMETER);
    if (!(slot.access & GENERIC_READ))
        return FailWith(ERROR_ACCESS_DENIED);
    if (ce::detail::ShouldFail(Fault::FileRead))
        return FailWith(ERROR_READ_FAULT);
    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        const DWORD asked = bytesToRead - done;
        ssize_t got = read(slot.fd, out + done, asked);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (bytesRead)
                *bytesRead = done;
            return FailWith(errno == EIO ? ERROR_READ_FAULT
                                         : ce::detail::ErrorFromErrno(errno, {}));
        }
        if (got == 0)
            break; // end of file: success with fewer bytes
        done += static_cast<DWORD>(got);
        // A regular file gives all that is asked unless it ends first: no
        // second read to see the end (the host reads at most 0x7FFFF000
        // bytes per call).
        if (slot.regular && asked <= 0x7FFFF000u)
            break;
    }
    if (bytesRead)
        *bytesRead = done;
    return TRUE;
}

// An injected fault writes nothing.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void*) {
    if (bytesWritten)
        *bytesWritten = 0;
    FileSlot slot;
    if (!LookUp(file, &slot))
        return FALSE;
    if (!buffer && bytesToWrite > 0)
        return FailWith(ERROR_INVALID_PARAMETER);
    if (!(slot.access & GENERIC_WRITE))
        return FailWith(ERROR_ACCESS_DENIED);
    if (ce::detail::ShouldFail(Fault::FileWrite))
        return FailWith(ERROR_WRITE_FAULT);
    const auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        ssize_t put = write(slot.fd, in + done, bytesToWrite - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (bytesWritten)
                *bytesWritten = done;
            return FailWith(put == 0 || errno == EIO ? ERROR_WRITE_FAULT
                                                     : ce::detail::ErrorFromErrno(errno, {}));
        }
        done += static_cast<DWORD>(put);
    }
    if (bytesWritten)
        *bytesWritten = done;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh) {
    FileSlot slot;
    if (!LookUp(file, &slot))
        return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(slot.fd, &st) != 0) {
        SetLastError(ce::detail::ErrorFromErrno(errno, {}));
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<ULONGLONG>(st.st_size);
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

// Without distanceHigh the distance is a signed 32-bit offset; with it the two
// form one signed 64-bit offset, and the new position's high half goes back
// through it. Failure returns 0xFFFFFFFF with the last error set.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    constexpr DWORD kInvalidPosition = 0xFFFFFFFF;
    FileSlot slot;
    if (!LookUp(file, &slot))
        return kInvalidPosition;
    int whence;
    switch (moveMethod) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return kInvalidPosition;
    }
    LONGLONG offset = distance;
    if (distanceHigh)
        offset = static_cast<LONGLONG>(
            (static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
            static_cast<DWORD>(distance));
    // The base is found without moving, so a refused move leaves the position.
    LONGLONG base = 0;
    if (whence == SEEK_CUR) {
        off_t here = lseek(slot.fd, 0, SEEK_CUR);
        if (here < 0) {
            SetLastError(ce::detail::ErrorFromErrno(errno, {}));
            return kInvalidPosition;
        }
        base = here;
    } else if (whence == SEEK_END) {
        struct stat st;
        if (fstat(slot.fd, &st) != 0) {
            SetLastError(ce::detail::ErrorFromErrno(errno, {}));
            return kInvalidPosition;
        }
        base = st.st_size;
    }
    // Without a high half the position must stay within 32 bits; the host's
    // own offset type bounds both.
    LONGLONG limit = std::numeric_limits<off_t>::max();
    if (!distanceHigh && limit > 0xFFFFFFFFLL)
        limit = 0xFFFFFFFFLL;
    if (offset < 0 ? base + offset < 0 : offset > limit - base) {
        SetLastError(offset < 0 ? ce::detail::kErrorNegativeSeek : ERROR_INVALID_PARAMETER);
        return kInvalidPosition;
    }
    off_t now = lseek(slot.fd, static_cast<off_t>(base + offset), SEEK_SET);
    if (now < 0) {
        SetLastError(ce::detail::ErrorFromErrno(errno, {}));
        return kInvalidPosition;
    }
    auto position = static_cast<ULONGLONG>(now);
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(position >> 32);
    SetLastError(ERROR_SUCCESS); // a position of 0xFFFFFFFF is then told apart
    return static_cast<DWORD>(position);
}

// A failed close, injected or not, still releases the handle.
BOOL CloseHandle(HANDLE object) {
    int fd;
    int unfinished;
    KeptReader reader;
    {
        std::lock_guard<std::mutex> lock(g_handleLock);
        long index = SlotOfHandle(object);
        if (index < 0)
            return FailWith(ERROR_INVALID_HANDLE);
        fd = g_slots[static_cast<size_t>(index)].fd;
        unfinished = g_slots[static_cast<size_t>(index)].unfinished;
        g_slots[static_cast<size_t>(index)] = FileSlot{};
        KeptReader& r = g_readers[static_cast<size_t>(index)];
        if (r.fd == 0)
            reader = std::move(r);
        r.fd = -1;
    }
    bool injected = ce::detail::ShouldFail(Fault::FileClose);
    if (!injected && reader.fd == 0) {
        // Nothing written: the close has nothing to report.
        reader.fd = fd;
        KeepReader(std::move(reader));
        return TRUE;
    }
    int closed = close(fd);
    ce::detail::NoteFinished(unfinished);
    if (injected)
        return FailWith(ERROR_GEN_FAILURE);
    if (closed != 0)
        return FailWith(errno == EIO ? ERROR_WRITE_FAULT : ERROR_GEN_FAILURE);
    return TRUE;
}

} // extern "C"

namespace ce::detail {

void DropKeptReader() {
    int fd;
    {
        std::lock_guard<std::mutex> lock(g_handleLock);
        fd = g_kept.fd;
        g_kept = KeptReader{};
    }
    if (fd >= 0)
        close(fd);
}

} // namespace ce::detail
