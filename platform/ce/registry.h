// The device registry: the roots HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT, keys matched without regard to case, typed values. In
// memory; the simulator loads it from and saves it to a REGEDIT4 text file
// (see ce::LoadRegistryFile).
#pragma once

#include <cstddef>
#include <string>

#include "platform/ce/types.h"

typedef struct CeRegistryKey* HKEY;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000002u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_KEY_DELETED = 1018; // the handle's key was deleted meanwhile
constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;

// The registry's own limits: one key name (a path component) holds at most
// 255 characters, and keys nest at most 512 levels below their root.
constexpr size_t REG_MAX_KEY_NAME_LENGTH = 255;
constexpr size_t REG_MAX_KEY_DEPTH = 512;

extern "C" {
// Paths are relative to the key given; one leading backslash is ignored, as
// are empty components. All calls return ERROR_SUCCESS or an error number.
// A failed open or create stores null in *result. Key and value names may not
// hold a line break or an unpaired surrogate (ERROR_INVALID_NAME), as the
// text form could not carry them. Creating a key whose name is longer than
// REG_MAX_KEY_NAME_LENGTH fails with ERROR_FILENAME_EXCED_RANGE, one nested
// deeper than REG_MAX_KEY_DEPTH with ERROR_INVALID_PARAMETER.
// The desktop platform refuses a leading backslash (ERROR_BAD_PATHNAME), which
// the device takes and the settings readers pass: in the Windows build these
// two are the edge's (platform/src/win32/registry.cpp), which drop it and
// call the platform's.
CE_API LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD samDesired,
                             HKEY* result);
// Opens the key, creating it and its missing parents; *disposition (when
// given) tells which happened.
CE_API LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                               DWORD options, DWORD samDesired, void* securityAttributes,
                               HKEY* result, DWORD* disposition);
// With data null, reports type and size. A buffer smaller than the value
// fails with ERROR_MORE_DATA (the size needed goes to *dataSize; nothing is
// copied). Strings are stored with their terminating NUL.
CE_PLATFORM_API LSTATUS CE_WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved,
                                                   DWORD* type, BYTE* data, DWORD* dataSize);
CE_PLATFORM_API LSTATUS CE_WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved,
                                                 DWORD type, const BYTE* data, DWORD dataSize);
// The name of subkey `index` (in creation order) into name; *nameLength in
// characters: in, the buffer's capacity; out, the name's length without NUL.
// ERROR_NO_MORE_ITEMS past the last; ERROR_MORE_DATA when the name does not fit
// (then nothing is copied and *nameLength is left as it was).
CE_PLATFORM_API LSTATUS CE_WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name,
                                                DWORD* nameLength, DWORD* reserved, LPWSTR keyClass,
                                                DWORD* classLength, void* lastWriteTime);
CE_PLATFORM_API LSTATUS CE_WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key and everything below it; subKey may not be empty.
CE_PLATFORM_API LSTATUS CE_WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
CE_PLATFORM_API LSTATUS CE_WINAPI RegCloseKey(HKEY key);
}

namespace ce {
// Replaces the whole registry with the contents of a REGEDIT4 text file
// ("REGEDIT4" first, then [HKEY_LOCAL_MACHINE\...] sections with
// "name"=dword:0000000a, "name"="text", "name"=hex:01,02, @=... for the
// default value, [-HKEY_...] to delete a key, ; comments). A file with a bad
// line is refused as a whole: the registry stays as it was, false is
// returned, *errorLine gets the line's number and *message says what is wrong.
// A key beyond the registry's limits (name length, depth) is such a bad line.
CE_API bool LoadRegistryFile(const std::string& hostPath, int* errorLine, std::string* message);
CE_API bool LoadRegistryText(const std::string& text, int* errorLine, std::string* message);
// Writes the registry as REGEDIT4 text; the file is complete or absent.
CE_API bool SaveRegistryFile(const std::string& hostPath);
CE_API std::string RegistryText();
// Writes the registry back into the file of the text last loaded, as the user
// keeps it. When the registry is as loaded and the file is there, nothing is
// written. Otherwise the loaded text's lines stay (comments, blank lines,
// order, spelling), changed values are rewritten in their place, removed keys
// and values are left out, new values go after their key's last section line
// and new keys at the end. Where such edits would not load back as the
// registry now is (a key deleted and made again, say), the file is written
// whole, as SaveRegistryFile does. Complete or absent; *written (when given)
// tells whether the file was written.
CE_API bool UpdateRegistryFile(const std::string& hostPath, bool* written = nullptr);
// Empties every root. Handles still open then fail with ERROR_KEY_DELETED,
// as they do after a load.
CE_API void ClearRegistry();
} // namespace ce
