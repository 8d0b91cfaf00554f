// The per-test registry: HKEY_CURRENT_USER\Software\ulctest\<process>-<n>,
// with a key for each root below it.
#include "tests/win32/DeviceRegistry.h"

#include <string>

#include "platform/ce/registry.h"

extern "C" {
// The platform's calls, which our headers do not declare.
__declspec(dllimport) LSTATUS __stdcall RegOverridePredefKey(HKEY root, HKEY replacement);
__declspec(dllimport) LSTATUS __stdcall RegDeleteTreeW(HKEY key, LPCWSTR subKey);
__declspec(dllimport) DWORD __stdcall GetCurrentProcessId();
}

namespace ulctest {
namespace {

struct FreshRegistry {
    std::u16string path; // under the prefix's HKEY_CURRENT_USER, "" for none
    unsigned serial = 0;
};

FreshRegistry& State() {
    static FreshRegistry state;
    return state;
}

std::u16string Number(unsigned long n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

bool Override(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool sent = RegOverridePredefKey(root, key) == ERROR_SUCCESS;
    RegCloseKey(key); // the override holds its own handle
    return sent;
}

} // namespace

bool UseFreshRegistry() {
    DropFreshRegistry();
    FreshRegistry& s = State();
    s.path = u"Software\\ulctest\\" + Number(GetCurrentProcessId()) + u"-" + Number(++s.serial);
    // HKEY_CURRENT_USER last: the first key is made under the prefix's own.
    return Override(HKEY_LOCAL_MACHINE, s.path + u"\\machine") &&
           Override(HKEY_CURRENT_USER, s.path + u"\\user");
}

void DropFreshRegistry() {
    FreshRegistry& s = State();
    if (s.path.empty())
        return;
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, s.path.c_str());
    s.path.clear();
}

} // namespace ulctest
