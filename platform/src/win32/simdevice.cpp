// What only the simulated device has, in the Windows build's simulator: the
// device's folder as a drive of the platform's (so a device path such as
// "\Temp\vCard.vcf" is a file of that folder), its ROM folder (the program's
// own, where the build puts the device's modules). Its switches (the frozen
// clock and zone, the GUID sequence, the screen's DPI, where message boxes
// and debug lines go) are coredll.dll's, shared with the tests
// (deviceswitches.cpp).
#include <functional>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ce/com.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/menus.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/ce/time.h"
#include "platform/ce/ui.h"
#include "platform/ce/wstring.h"
#include "platform/src/win32/hostpathform.h"

namespace {

struct FileIdentity {
    DWORD attributes;
    DWORD created[2], accessed[2], written[2];
    DWORD volume;
    DWORD sizeHigh, sizeLow;
    DWORD links;
    DWORD indexHigh, indexLow;
};

constexpr DWORD kBackupSemantics = 0x02000000; // FILE_FLAG_BACKUP_SEMANTICS: opens a folder
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | 0x4;

extern "C" {
__declspec(dllimport) DWORD
    __stdcall GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* part);
__declspec(dllimport) BOOL __stdcall GetFileInformationByHandle(HANDLE file, FileIdentity* info);
__declspec(dllimport) BOOL __stdcall SetCurrentDirectoryW(LPCWSTR path);
__declspec(dllimport) BOOL __stdcall SetDllDirectoryW(LPCWSTR path);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
}

std::string g_root;      // the device folder as the platform names it ("Z:\...\files")
std::u16string g_drive;  // its drive ("U:")
std::string g_romFolder; // where the device's ROM modules are

// A host path in the platform's full form.
std::u16string FullPath(const std::u16string& path) {
    WCHAR buffer[1024];
    const DWORD n = GetFullPathNameW(path.c_str(), 1024, buffer, nullptr);
    return n > 0 && n < 1024 ? std::u16string(buffer, n) : std::u16string();
}

bool IdentityOf(const std::u16string& path, FileIdentity* id) {
    HANDLE h =
        CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, kBackupSemantics, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(h, id);
    CloseHandle(h);
    return ok;
}

bool SameFolder(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

} // namespace

namespace ce {

bool SetDeviceRoot(const std::string& hostFolder) {
    const std::u16string full = FullPath(ce::detail::HostPathW(hostFolder));
    FileIdentity folder;
    if (full.empty() || !IdentityOf(full, &folder))
        return false;
    // The drive whose root is that folder: the device's paths are its files.
    // Each letter is tried: the platform's list of drives may not show one
    // made since its server started.
    for (int letter = 0; letter < 26; ++letter) {
        const std::u16string root = {static_cast<char16_t>(u'A' + letter), u':', u'\\'};
        FileIdentity id;
        if (!IdentityOf(root, &id) || !SameFolder(id, folder))
            continue;
        if (!SetCurrentDirectoryW(root.c_str()))
            return false;
        g_drive = root.substr(0, 2);
        g_root = ToUtf8(full.back() == u'\\' ? full.substr(0, full.size() - 1) : full);
        return true;
    }
    return false;
}

std::string DeviceRoot() {
    return g_root;
}

std::string HostPathOf(LPCWSTR devicePath) {
    if (!devicePath || g_drive.empty())
        return {};
    // Resolved on the device's drive, whose root a ".." does not climb.
    const std::u16string full = FullPath(devicePath);
    if (full.size() < 3 || full.compare(0, 2, g_drive) != 0)
        return {};
    return g_root + ToUtf8(full.substr(2));
}

bool SetRomFolder(const std::string& folder) {
    const std::u16string path = ce::detail::HostPathW(folder);
    if (!path.empty()) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
    }
    // The platform's loader looks beside the program first, then here.
    if (!SetDllDirectoryW(path.empty() ? nullptr : path.c_str()))
        return false;
    g_romFolder = folder;
    // The device's ROM registers its PIM store with the platform's COM, which
    // the library's start-up creates by its class.
    HMODULE store = LoadLibraryW(u"pimstore.dll");
    auto registerServer =
        store ? reinterpret_cast<HRESULT(__stdcall*)()>(GetProcAddress(store, "DllRegisterServer"))
              : nullptr;
    const bool registered = registerServer && SUCCEEDED(registerServer());
    if (store)
        FreeLibrary(store);
    return registered;
}

std::string RomFolder() {
    return g_romFolder;
}

std::string BundledRomFolder() {
    WCHAR path[1024];
    const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
    std::u16string program(path, n < 1024 ? n : 0);
    const size_t slash = program.find_last_of(u"\\/");
    return ToUtf8(slash == std::u16string::npos ? std::u16string() : program.substr(0, slash));
}

// The process heap is the platform's, which holds its own blocks too (its
// lazy set-up, its caches), and the library stays attached until the
// program ends: a count of what a command left would mislead.
long HeapBlocksInUse() {
    return -1;
}

bool CheckStringTableFile(LPCWSTR devicePath, int* errorLine, std::string* problem) {
    *errorLine = 0;
    // The loader takes a resource module here, not the text form.
    HMODULE module = LoadLibraryExW(devicePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        *problem = "not a resource module the loader can load (error " +
                   std::to_string(GetLastError()) + ")";
        return false;
    }
    FreeLibrary(module);
    return true;
}

} // namespace ce
