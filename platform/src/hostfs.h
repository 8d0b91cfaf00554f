// The device file system on the host: mapping device paths under the device
// root and translating host errors. Shared by files.cpp and streams.cpp.
#pragma once

#include <string>

#include "platform/ce/types.h"

namespace ce::detail {

// Error numbers of the platform that types.h does not name.
constexpr DWORD kErrorTooManyOpenFiles = 4;
constexpr DWORD kErrorDiskFull = 112;
constexpr DWORD kErrorNegativeSeek = 131;
constexpr DWORD kErrorFilenameTooLong = 206;
constexpr DWORD kErrorDirectory = 267;

struct MappedPath {
    std::string host;        // the host path, always under the root
    std::string parent;      // host path of the containing folder ("" for the root)
    std::string leafAsGiven; // the last name as the caller spelled it, in UTF-8
    bool isRoot = false;     // the path names the root folder itself
};

// Maps a device path under the device root. Returns ERROR_SUCCESS, or the
// error to report (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, or the host's
// error for a folder on the way that could not be listed); nothing on the
// host is changed either way.
DWORD MapPath(LPCWSTR devicePath, MappedPath& out);

// The platform's error for a host call on hostPath that failed with errno `error`.
DWORD ErrorFromErrno(int error, const std::string& hostPath);

// What a device file's attributes say about it, from the host's view.
enum class Entry { Missing, File, Folder };
// Follows symbolic links, as the device sees the entry's target. On Missing,
// *error holds the error to report.
Entry Inspect(const std::string& hostPath, bool* readOnly, DWORD* error);

} // namespace ce::detail
