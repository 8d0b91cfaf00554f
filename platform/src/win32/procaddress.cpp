// The Windows build's edge: the device's wide entry look-up over the
// desktop's narrow GetProcAddress (the desktop has no GetProcAddressW).
#include "platform/ce/modules.h"

#include <cstddef>

// The desktop platform's own look-up, which platform/ce does not declare.
extern "C" __declspec(dllimport) FARPROC __stdcall GetProcAddress(HMODULE module, const char* name);

extern "C" {

// Entry names are ASCII: a name with another character, or longer than any
// entry name, finds nothing (ERROR_PROC_NOT_FOUND), as on the device.
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
    char narrow[256];
    size_t length = 0;
    for (; name && name[length]; ++length) {
        if (name[length] > 0x7F || length + 1 >= sizeof narrow) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        narrow[length] = static_cast<char>(name[length]);
    }
    if (!name || length == 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    narrow[length] = '\0';
    return GetProcAddress(module, narrow);
}

} // extern "C"
