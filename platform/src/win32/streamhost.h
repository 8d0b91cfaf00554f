// The host side of the C library's streams (crt/streams.cpp) in the Windows
// build: the platform's own file calls open the file (so its errors and
// share rules are the platform's), and the C runtime gets only its bytes
// through a binary stream over that handle. The conversion to the device's
// code page and the CR LF stay in streams.cpp. On Linux the same names come
// from platform/src/hostfs.h and POSIX.
#pragma once

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ce/files.h"

namespace ce::detail {

constexpr DWORD kErrorDiskFull = 112;

enum class Entry { Missing, File, Folder };

// What the platform says of a device path before the open.
struct MappedPath {
    std::u16string path; // as the caller gave it: the platform resolves it
    std::string host;    // unused here: no file is removed on a signal
    std::string parent;
    Entry entry = Entry::Missing;
    bool readOnly = false;
    DWORD error = ERROR_FILE_NOT_FOUND; // on Missing, the error to report
};

// Reads the path's attributes. ERROR_SUCCESS; the open reports a path the
// platform refuses.
inline DWORD MapPath(LPCWSTR devicePath, MappedPath& out) {
    out.path = devicePath;
    const DWORD attributes = GetFileAttributesW(devicePath);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        out.entry = Entry::Missing;
        out.error = GetLastError();
        return ERROR_SUCCESS;
    }
    out.entry = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::Folder : Entry::File;
    out.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return ERROR_SUCCESS;
}

// The platform's file keeps its own index of names.
inline void NoteEntryAdded(const std::string&, const std::string&) {}

// The platform's error for a C runtime call that failed with errno `error`.
inline DWORD ErrorFromErrno(int error, const std::string&) {
    switch (error) {
    case ENOSPC:
        return kErrorDiskFull;
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// Opens the file as the mode says (r, w or a, with + and the C runtime's
// 'b'; anything after that is ignored) through CreateFileW, then hands the
// handle to a binary C runtime stream. Null with *error the platform's error.
inline FILE* OpenHostStream(const MappedPath& mapped, const char* mode, DWORD* error) {
    const char kind = mode[0];
    bool plus = false;
    for (const char* m = mode + 1; *m; ++m)
        plus = plus || *m == '+';
    DWORD access = kind == 'r' ? GENERIC_READ : GENERIC_WRITE;
    if (plus)
        access = GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = kind == 'r'   ? OPEN_EXISTING
                              : kind == 'w' ? CREATE_ALWAYS
                                            : OPEN_ALWAYS;
    HANDLE file = CreateFileW(mapped.path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    int flags = _O_BINARY | (plus ? _O_RDWR : kind == 'r' ? _O_RDONLY : _O_WRONLY);
    if (kind == 'a')
        flags |= _O_APPEND;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (fd < 0) {
        CloseHandle(file);
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    char runtimeMode[4] = {kind, 'b', plus ? '+' : '\0', '\0'};
    FILE* stream = _fdopen(fd, runtimeMode);
    if (!stream) {
        _close(fd); // closes the handle too
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    return stream;
}

// A stream's lock, and its calls under it (the runtime's lock is recursive).
inline void LockHost(FILE* stream) {
    _lock_file(stream);
}
inline void UnlockHost(FILE* stream) {
    _unlock_file(stream);
}
inline int GetLocked(FILE* stream) {
    return getc(stream);
}
inline int ErrorLocked(FILE* stream) {
    return ferror(stream);
}
// Writes up to `count` bytes to the stream's file itself, past its buffer:
// the count written, or -1 (errno set).
inline long WriteHost(FILE* stream, const char* bytes, size_t count) {
    return _write(_fileno(stream), bytes,
                  static_cast<unsigned>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count));
}

} // namespace ce::detail
