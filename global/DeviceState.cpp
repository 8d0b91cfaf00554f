#include "global/DeviceState.h"

#include <cstring>

#include "platform/ce/registry.h"

namespace {

constexpr DWORD kAllAccess = 0xF003F;
constexpr uint32_t kLevelStep = 858993459; // 0x33333333: the 32-bit range as levels 0..5
constexpr uint32_t k3GState = 16;

// A 4-byte value of an existing key (plain open, never created).
bool ReadNumber(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, uint32_t* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, kAllAccess, &key) != ERROR_SUCCESS)
        return false;
    BYTE buffer[4] = {0, 0, 0, 0};
    DWORD size = sizeof buffer;
    bool read = RegQueryValueExW(key, valueName, nullptr, nullptr, buffer, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (read)
        std::memcpy(value, buffer, sizeof *value);
    return read;
}

} // namespace

extern "C" {

int getVolume(uint32_t kind, uint32_t* out) {
    if (!out)
        return 0;
    const WCHAR* valueName = kind == 0 ? u"Volume" : kind == 1 ? u"Ringer" : nullptr;
    uint32_t value = 0;
    // An unknown kind must stop before the query, because a null value name would read the key's
    // default value.
    if (!valueName || !ReadNumber(HKEY_CURRENT_USER, u"ControlPanel\\Volume", valueName, &value)) {
        *out = 0;
        return 0;
    }
    *out = value / kLevelStep;
    return 1;
}

int isCamp3G() {
    uint32_t value = 0;
    return ReadNumber(HKEY_LOCAL_MACHINE, u"System\\OEM_State\\RSSI", u"CSAF", &value) &&
                   value == k3GState
               ? 1
               : 0;
}

} // extern "C"
