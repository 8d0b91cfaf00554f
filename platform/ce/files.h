// The device file system and the C library's file streams.
//
// Paths are absolute CE paths with backslashes ("\Temp\vCard.vcf"); '/' is
// accepted as a separator too and a path without a leading separator is taken
// from the root. They are mapped under the device root folder on the host.
// Names match without regard to case, as on the device. A path whose ".."
// would climb above the root, or a name with a character the device refuses
// (< > : " | ? * or a control character), fails as a missing file would
// (ERROR_PATH_NOT_FOUND / ERROR_INVALID_NAME, never touching the host).
#pragma once

#include <cstdarg>

#include "platform/ce/types.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

extern "C" {
// Attributes of a file or folder, or INVALID_FILE_ATTRIBUTES (last error set).
// Only READONLY and DIRECTORY are kept; a plain file answers ARCHIVE (with
// READONLY when it is read-only).
CE_PLATFORM_API DWORD CE_WINAPI GetFileAttributesW(LPCWSTR path);
// READONLY is kept on the host file; any value without it (0 included) makes
// the file writable again.
CE_PLATFORM_API BOOL CE_WINAPI SetFileAttributesW(LPCWSTR path, DWORD attributes);
// Fails with ERROR_ACCESS_DENIED on a read-only file or a folder.
CE_PLATFORM_API BOOL CE_WINAPI DeleteFileW(LPCWSTR path);
// The parent must exist; ERROR_ALREADY_EXISTS when the folder is there.
CE_PLATFORM_API BOOL CE_WINAPI CreateDirectoryW(LPCWSTR path, void* securityAttributes);
CE_PLATFORM_API BOOL CE_WINAPI RemoveDirectoryW(LPCWSTR path);
CE_PLATFORM_API BOOL CE_WINAPI MoveFileW(LPCWSTR from, LPCWSTR to);
// Not in Wine: ours in both builds.
// The device's replace in one step: `source` takes the place of `destination`,
// which must exist (ERROR_FILE_NOT_FOUND otherwise; ERROR_ACCESS_DENIED when
// it is read-only or a folder). A reader sees the old file or the new one;
// on failure both stay as they were.
CE_API BOOL DeleteAndRenameFile(LPCWSTR destination, LPCWSTR source);

// A file handle for raw reads and writes, or INVALID_HANDLE_VALUE.
CE_PLATFORM_API HANDLE CE_WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode,
                                             void* securityAttributes, DWORD creationDisposition,
                                             DWORD flagsAndAttributes, HANDLE templateFile);
CE_PLATFORM_API BOOL CE_WINAPI ReadFile(HANDLE file, void* buffer, DWORD bytesToRead,
                                        DWORD* bytesRead, void* overlapped);
CE_PLATFORM_API BOOL CE_WINAPI WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite,
                                         DWORD* bytesWritten, void* overlapped);
CE_PLATFORM_API DWORD CE_WINAPI GetFileSize(HANDLE file, DWORD* fileSizeHigh);
CE_PLATFORM_API DWORD CE_WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh,
                                               DWORD moveMethod);
CE_PLATFORM_API BOOL CE_WINAPI CloseHandle(HANDLE object);
}

// C library file streams.
//
// Text mode ("w", "r", "a"; the default): wide text written through
// ce_fwprintf is converted to Windows-1252 (a character without a mapping
// becomes '?'), and every LF is written as CR LF, in narrow ce_fprintf text as
// well. ce_fwrite writes its bytes unchanged in either mode. Reading in text
// mode with ce_fgetws turns CR LF into LF and Windows-1252 into wide; ce_fread
// returns the bytes as they are. Binary mode ("wb", "rb") leaves line ends
// alone; wide text is still Windows-1252 in the file.
struct CE_FILE;

extern "C" {
// Modes: "r", "w", "a", each optionally with "b" and/or "+", and "t".
// Null on failure (last error set). "w" creates or truncates; a read-only
// file opens for reading only (ERROR_ACCESS_DENIED). The stream's record is a
// block of the process heap, so a stream left open shows as a leak.
CE_API CE_FILE* ce_wfopen(const WCHAR* path, const WCHAR* mode);
// Flushes and closes; 0 on success, -1 (EOF) if the data could not be written
// out. The stream is gone in both cases.
CE_API int ce_fclose(CE_FILE* stream);
CE_API int ce_fflush(CE_FILE* stream);
// Characters written (before CR LF expansion), or a negative value on error.
CE_API int ce_fwprintf(CE_FILE* stream, const WCHAR* format, ...);
CE_API int ce_vfwprintf(CE_FILE* stream, const WCHAR* format, va_list args);
CE_API int ce_fprintf(CE_FILE* stream, const char* format, ...);
CE_API int ce_vfprintf(CE_FILE* stream, const char* format, va_list args);
// Items written / read.
CE_API size_t ce_fwrite(const void* data, size_t size, size_t count, CE_FILE* stream);
CE_API size_t ce_fread(void* data, size_t size, size_t count, CE_FILE* stream);
// Reads one line (through its LF) of at most capacity - 1 characters; null at
// end of file or on error.
CE_API WCHAR* ce_fgetws(WCHAR* buffer, int capacity, CE_FILE* stream);
CE_API int ce_feof(CE_FILE* stream);
CE_API int ce_ferror(CE_FILE* stream);
}
