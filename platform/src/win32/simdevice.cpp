// What only the simulated device has, in the Windows build's simulator: the
// device's folder as a drive of the platform's (so a device path such as
// "\Temp\vCard.vcf" is a file of that folder), its ROM folder (the program's
// own, where the build puts the device's modules), and its switches (the
// frozen clock and zone, the GUID sequence, the screen's DPI, where message
// boxes and debug lines go), which bind the import slots of our modules for
// those platform calls: the platform's own functions stay in place and only
// the simulator asks for another answer.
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
#include "platform/src/win32/importslots.h"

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
__declspec(dllimport) BOOL
    __stdcall TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                              const SYSTEMTIME* local, SYSTEMTIME* utc);
__declspec(dllimport) BOOL
    __stdcall SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                              const SYSTEMTIME* utc, SYSTEMTIME* local);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
}

// The platform's own function, looked up in its DLL: this program's import
// slots of it may be bound to the switches below.
template <class F> F Platform(const char16_t* dll, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(dll), name));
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

// --- the switches, each over the import slots of our modules ---------------

// Each switch is bound in the program and in our modules, loaded now or
// later: the library and the DLLs of the device that call the platform for
// it.
int BindEverywhere(const char* name, void* replacement) {
    return ce::detail::BindImportInModules(
        name, replacement,
        {u"ulcpim.dll", u"pimstore.dll", u"cemapi.dll", u"filedrm.dll", u"coredll.dll"});
}

struct Switches {
    std::mutex lock;
    bool haveZone = false;
    TIME_ZONE_INFORMATION zone = {};
    DWORD zoneResult = TIME_ZONE_ID_UNKNOWN;
    bool haveClock = false;
    SYSTEMTIME local = {};
    bool fixedGuids = false;
    GUID next = {};
    int dpiX = 0, dpiY = 0;
    ce::MessageBoxPresenter presenter;
    ce::DebugSink sink;
};

Switches& State() {
    static Switches* s = new Switches; // lives past static destructors
    return *s;
}

// The platform's own answers, for what a switch leaves alone.
DWORD PlatformZone(TIME_ZONE_INFORMATION* zone) {
    static auto call = Platform<DWORD(__stdcall*)(TIME_ZONE_INFORMATION*)>(
        u"kernel32.dll", "GetTimeZoneInformation");
    return call(zone);
}

void PlatformSystemTime(SYSTEMTIME* time) {
    static auto call = Platform<void(__stdcall*)(SYSTEMTIME*)>(u"kernel32.dll", "GetSystemTime");
    call(time);
}

DWORD __stdcall SwitchedZone(TIME_ZONE_INFORMATION* zone) {
    Switches& s = State();
    std::lock_guard guard(s.lock);
    if (!s.haveZone)
        return PlatformZone(zone);
    *zone = s.zone;
    return s.zoneResult;
}

// The zone the clock is read in: the device's when set, else the platform's.
TIME_ZONE_INFORMATION ZoneLocked(Switches& s) {
    TIME_ZONE_INFORMATION zone = s.zone;
    if (!s.haveZone)
        PlatformZone(&zone);
    return zone;
}

void __stdcall SwitchedLocalTime(SYSTEMTIME* time) {
    Switches& s = State();
    std::lock_guard guard(s.lock);
    if (s.haveClock) {
        *time = s.local;
        return;
    }
    SYSTEMTIME utc;
    PlatformSystemTime(&utc);
    const TIME_ZONE_INFORMATION zone = ZoneLocked(s);
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, time))
        *time = utc;
}

void __stdcall SwitchedSystemTime(SYSTEMTIME* time) {
    Switches& s = State();
    std::lock_guard guard(s.lock);
    if (!s.haveClock) {
        PlatformSystemTime(time);
        return;
    }
    const TIME_ZONE_INFORMATION zone = ZoneLocked(s);
    if (!TzSpecificLocalTimeToSystemTime(&zone, &s.local, time))
        *time = s.local;
}

HRESULT __stdcall SwitchedGuid(GUID* guid) {
    Switches& s = State();
    std::lock_guard guard(s.lock);
    static auto platform = Platform<HRESULT(__stdcall*)(GUID*)>(u"ole32.dll", "CoCreateGuid");
    if (!s.fixedGuids)
        return platform(guid);
    if (!guid)
        return E_INVALIDARG;
    *guid = s.next;
    for (int i = 7; i >= 0 && ++s.next.Data4[i] == 0; --i) {
    }
    return S_OK;
}

int __stdcall SwitchedDeviceCaps(HDC context, int index) {
    Switches& s = State();
    {
        std::lock_guard guard(s.lock);
        if (index == LOGPIXELSX && s.dpiX > 0)
            return s.dpiX;
        if (index == LOGPIXELSY && s.dpiY > 0)
            return s.dpiY;
    }
    static auto platform = Platform<int(__stdcall*)(HDC, int)>(u"gdi32.dll", "GetDeviceCaps");
    return platform(context, index);
}

int __stdcall PresentedMessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    ce::MessageBoxPresenter presenter;
    {
        std::lock_guard guard(State().lock);
        presenter = State().presenter;
    }
    // Without a presenter nobody is there to answer: the first button.
    return presenter ? presenter(text ? text : u"", caption ? caption : u"", type)
                     : ((type & 0xF) == MB_YESNO ? IDYES : IDOK);
}

void __stdcall SunkDebugOutput(LPCWSTR text) {
    ce::DebugSink sink;
    {
        std::lock_guard guard(State().lock);
        sink = State().sink;
    }
    if (sink)
        sink(text ? text : u"");
}

void BindClock() {
    BindEverywhere("GetTimeZoneInformation", reinterpret_cast<void*>(&SwitchedZone));
    BindEverywhere("GetLocalTime", reinterpret_cast<void*>(&SwitchedLocalTime));
    BindEverywhere("GetSystemTime", reinterpret_cast<void*>(&SwitchedSystemTime));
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

void SetTimeZone(const TIME_ZONE_INFORMATION& zone, DWORD queryResult) {
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.haveZone = true;
        s.zone = zone;
        s.zoneResult = queryResult;
    }
    BindClock();
}

void SetLocalClock(const SYSTEMTIME* localTime) {
    FILETIME check;
    if (localTime && !SystemTimeToFileTime(localTime, &check))
        return;
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.haveClock = localTime != nullptr;
        if (localTime)
            s.local = *localTime;
    }
    BindClock();
}

void SetGuidSequence(const GUID* first) {
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.fixedGuids = first != nullptr;
        if (first)
            s.next = *first;
    }
    BindEverywhere("CoCreateGuid", reinterpret_cast<void*>(&SwitchedGuid));
}

void SetScreenDpi(int x, int y) {
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.dpiX = x;
        s.dpiY = y;
    }
    BindEverywhere("GetDeviceCaps", reinterpret_cast<void*>(&SwitchedDeviceCaps));
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    {
        std::lock_guard guard(State().lock);
        State().presenter = std::move(presenter);
    }
    BindEverywhere("MessageBoxW", reinterpret_cast<void*>(&PresentedMessageBox));
}

void SetDebugSink(DebugSink sink) {
    {
        std::lock_guard guard(State().lock);
        State().sink = std::move(sink);
    }
    BindEverywhere("OutputDebugStringW", reinterpret_cast<void*>(&SunkDebugOutput));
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
