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

// What a device file's attributes say about it, from the host's view.
enum class Entry { Missing, File, Folder };

struct MappedPath {
    std::string host;        // the host path, always under the root
    std::string parent;      // host path of the containing folder ("" for the root)
    std::string leafAsGiven; // the last name as the caller spelled it, in UTF-8
    bool isRoot = false;     // the path names the root folder itself
    // What Inspect would say of `host` at the time of mapping.
    Entry entry = Entry::Missing;
    bool readOnly = false;
    DWORD error = ERROR_SUCCESS; // on Missing, the error to report
};

// Maps a device path under the device root and inspects what is there.
// Returns ERROR_SUCCESS, or the error to report (ERROR_PATH_NOT_FOUND,
// ERROR_INVALID_NAME, or the host's error for a folder on the way that could
// not be listed); nothing on the host is changed either way.
//
// Names are matched without case through an index of each folder's names,
// kept by the three calls below and checked against the folder's identity and
// change times (nanoseconds) for changes made by anyone else. A change from
// outside within the same tick of the host's file clock as the platform's last
// look-up or change in that folder leaves the times as they were, and shows
// only with the folder's next change.
DWORD MapPath(LPCWSTR devicePath, MappedPath& out);

// The host path of a device path spelled as the caller gave it, under the
// root, without looking at the host; the errors MapPath gives a path it
// refuses lexically. When the host has an entry of that spelling it is the
// one MapPath finds (the caller's own spelling wins over any case twin).
DWORD HostPathAsGiven(LPCWSTR devicePath, std::string& host);

// Before the platform changes a folder's names: drops its index if the folder
// changed since it was last listed, so the change below is not mistaken for
// the only one.
void CheckFolderIndex(const std::string& folder);
// After the platform itself added or removed `hostName` in `folder` (just
// checked by MapPath or CheckFolderIndex): updates the index and its stamp.
void NoteEntryAdded(const std::string& folder, const std::string& hostName);
void NoteEntryRemoved(const std::string& folder, const std::string& hostName);

// The platform's error for a host call on hostPath that failed with errno `error`.
DWORD ErrorFromErrno(int error, const std::string& hostPath);

// Follows symbolic links, as the device sees the entry's target. On Missing,
// *error holds the error to report.
Entry Inspect(const std::string& hostPath, bool* readOnly, DWORD* error);

} // namespace ce::detail
