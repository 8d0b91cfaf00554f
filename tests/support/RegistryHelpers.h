// Writing registry values from tests.
#pragma once

#include <string>

#include "platform/ce/registry.h"

namespace ulctest {

// Creates the key if needed and stores the value; true on success.
inline bool SetValue(HKEY root, const char16_t* key, const char16_t* name, DWORD type,
                     const void* data, size_t size) {
    // Set only when the create call succeeds, which is why the early return closes nothing. After
    // that the key is closed whether or not the value was stored.
    HKEY k;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != 0)
        return false;
    LSTATUS s =
        RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    RegCloseKey(k);
    return s == ERROR_SUCCESS;
}

inline bool SetDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value) {
    return SetValue(root, key, name, REG_DWORD, &value, sizeof value);
}

inline bool SetString(HKEY root, const char16_t* key, const char16_t* name,
                      const std::u16string& value) {
    // The registry counts bytes and a REG_SZ value includes its terminator: "ab" is stored as (2 +
    // 1) * 2 = 6 bytes, and an empty string as 2.
    return SetValue(root, key, name, REG_SZ, value.c_str(), (value.size() + 1) * 2);
}

// Stores exactly the bytes given, zero bytes included, with no terminator added.
inline bool SetBinary(HKEY root, const char16_t* key, const char16_t* name,
                      const std::string& bytes) {
    return SetValue(root, key, name, REG_BINARY, bytes.data(), bytes.size());
}

// Opens without creating, so asking leaves the registry as it was. Any failure to open for reading
// counts as absent, not only a missing key.
inline bool KeyExists(HKEY root, const char16_t* key) {
    HKEY k;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

} // namespace ulctest
