// The Windows build's edge for the registry: the device takes a key path with
// one leading backslash ("\Software\..."), as the settings readers and the
// voice-mail check pass it; the desktop platform refuses it with
// ERROR_BAD_PATHNAME. These drop it and call the platform's own functions.
// A simulated device's roots stand in for the platform's two roots here
// (platform/src/win32/deviceregistry.h).
#include "platform/ce/registry.h"

#include "platform/src/win32/deviceregistry.h"

// The platform's own calls, under names of their own here (this file defines
// the device's under the platform's names), reached through the import
// library's stubs of their decorated names.
extern "C" LSTATUS __stdcall PlatformRegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options,
                                                   DWORD samDesired,
                                                   HKEY* result) __asm__("_RegOpenKeyExW@20");
extern "C" LSTATUS __stdcall PlatformRegCreateKeyExW(
    HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, DWORD samDesired,
    void* securityAttributes, HKEY* result, DWORD* disposition) __asm__("_RegCreateKeyExW@36");

namespace {

LPCWSTR WithoutLeadingBackslash(LPCWSTR path) {
    return path && path[0] == u'\\' ? path + 1 : path;
}

HKEY g_localMachine = nullptr;
HKEY g_currentUser = nullptr;

HKEY Root(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE && g_localMachine)
        return g_localMachine;
    if (key == HKEY_CURRENT_USER && g_currentUser)
        return g_currentUser;
    return key;
}

} // namespace

extern "C" {

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD samDesired, HKEY* result) {
    return PlatformRegOpenKeyExW(Root(key), WithoutLeadingBackslash(subKey), options, samDesired,
                                 result);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        DWORD samDesired, void* securityAttributes, HKEY* result,
                        DWORD* disposition) {
    return PlatformRegCreateKeyExW(Root(key), WithoutLeadingBackslash(subKey), reserved, keyClass,
                                   options, samDesired, securityAttributes, result, disposition);
}

} // extern "C"

namespace ce::detail {

void SetDeviceRegistryRoots(HKEY localMachine, HKEY currentUser) {
    g_localMachine = localMachine;
    g_currentUser = currentUser;
}

} // namespace ce::detail
