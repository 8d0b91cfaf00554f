// Every platform function that our platform headers declare as the
// platform's resolves, in the Windows build, to that very function of the
// platform's library: the declarations import it with the platform's calling
// convention and argument bytes (a mismatch would not link), and the address
// the import gives is the one the library exports.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ce/codepage.h"
#include "platform/ce/com.h"
#include "platform/ce/drm.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/menus.h"
#include "platform/ce/messaging.h"
#include "platform/ce/modules.h"
#include "platform/ce/registry.h"
#include "platform/ce/resources.h"
#include "platform/ce/sync.h"
#include "platform/ce/time.h"
#include "platform/ce/types.h"
#include "platform/ce/ui.h"

// The narrow look-up of the desktop platform, which our headers do not declare.
extern "C" __declspec(dllimport) const
    void* __stdcall GetProcAddress(HMODULE module, const char* name);

namespace {

// Where a call through `function` lands: an address taken of an imported
// function may be the linker's import stub, "jmp [slot]" (FF 25 and the
// slot's address), whose slot the loader filled with the platform's function.
const void* Target(const void* function) {
    const auto* code = static_cast<const unsigned char*>(function);
    if (code[0] != 0xFF || code[1] != 0x25)
        return function;
    const void* const* slot;
    std::memcpy(&slot, code + 2, sizeof slot);
    return *slot;
}

TEST(PlatformImports, EveryDeclaredFunctionIsThePlatformsOwn) {
    struct Row {
        const char* name;
        const char16_t* library;
        const void* imported;
    };
    const Row rows[] = {
        {"GetLastError", u"kernel32.dll", reinterpret_cast<const void*>(&GetLastError)},
        {"SetLastError", u"kernel32.dll", reinterpret_cast<const void*>(&SetLastError)},
        {"GetProcessHeap", u"kernel32.dll", reinterpret_cast<const void*>(&GetProcessHeap)},
        {"HeapAlloc", u"kernel32.dll", reinterpret_cast<const void*>(&HeapAlloc)},
        {"HeapFree", u"kernel32.dll", reinterpret_cast<const void*>(&HeapFree)},
        {"HeapSize", u"kernel32.dll", reinterpret_cast<const void*>(&HeapSize)},
        {"LocalAlloc", u"kernel32.dll", reinterpret_cast<const void*>(&LocalAlloc)},
        {"LocalFree", u"kernel32.dll", reinterpret_cast<const void*>(&LocalFree)},
        {"GetFileAttributesW", u"kernel32.dll", reinterpret_cast<const void*>(&GetFileAttributesW)},
        {"SetFileAttributesW", u"kernel32.dll", reinterpret_cast<const void*>(&SetFileAttributesW)},
        {"DeleteFileW", u"kernel32.dll", reinterpret_cast<const void*>(&DeleteFileW)},
        {"CreateDirectoryW", u"kernel32.dll", reinterpret_cast<const void*>(&CreateDirectoryW)},
        {"RemoveDirectoryW", u"kernel32.dll", reinterpret_cast<const void*>(&RemoveDirectoryW)},
        {"MoveFileW", u"kernel32.dll", reinterpret_cast<const void*>(&MoveFileW)},
        {"CreateFileW", u"kernel32.dll", reinterpret_cast<const void*>(&CreateFileW)},
        {"ReadFile", u"kernel32.dll", reinterpret_cast<const void*>(&ReadFile)},
        {"WriteFile", u"kernel32.dll", reinterpret_cast<const void*>(&WriteFile)},
        {"GetFileSize", u"kernel32.dll", reinterpret_cast<const void*>(&GetFileSize)},
        {"SetFilePointer", u"kernel32.dll", reinterpret_cast<const void*>(&SetFilePointer)},
        {"CloseHandle", u"kernel32.dll", reinterpret_cast<const void*>(&CloseHandle)},
        {"RegQueryValueExW", u"advapi32.dll", reinterpret_cast<const void*>(&RegQueryValueExW)},
        {"RegSetValueExW", u"advapi32.dll", reinterpret_cast<const void*>(&RegSetValueExW)},
        {"RegEnumKeyExW", u"advapi32.dll", reinterpret_cast<const void*>(&RegEnumKeyExW)},
        {"RegDeleteValueW", u"advapi32.dll", reinterpret_cast<const void*>(&RegDeleteValueW)},
        {"RegDeleteKeyW", u"advapi32.dll", reinterpret_cast<const void*>(&RegDeleteKeyW)},
        {"RegCloseKey", u"advapi32.dll", reinterpret_cast<const void*>(&RegCloseKey)},
        {"GetTimeZoneInformation", u"kernel32.dll",
         reinterpret_cast<const void*>(&GetTimeZoneInformation)},
        {"GetLocalTime", u"kernel32.dll", reinterpret_cast<const void*>(&GetLocalTime)},
        {"GetSystemTime", u"kernel32.dll", reinterpret_cast<const void*>(&GetSystemTime)},
        {"SystemTimeToFileTime", u"kernel32.dll",
         reinterpret_cast<const void*>(&SystemTimeToFileTime)},
        {"FileTimeToSystemTime", u"kernel32.dll",
         reinterpret_cast<const void*>(&FileTimeToSystemTime)},
        {"LocalFileTimeToFileTime", u"kernel32.dll",
         reinterpret_cast<const void*>(&LocalFileTimeToFileTime)},
        {"FileTimeToLocalFileTime", u"kernel32.dll",
         reinterpret_cast<const void*>(&FileTimeToLocalFileTime)},
        {"VariantTimeToSystemTime", u"oleaut32.dll",
         reinterpret_cast<const void*>(&VariantTimeToSystemTime)},
        {"SystemTimeToVariantTime", u"oleaut32.dll",
         reinterpret_cast<const void*>(&SystemTimeToVariantTime)},
        {"CreateMenu", u"user32.dll", reinterpret_cast<const void*>(&CreateMenu)},
        {"CreatePopupMenu", u"user32.dll", reinterpret_cast<const void*>(&CreatePopupMenu)},
        {"DestroyMenu", u"user32.dll", reinterpret_cast<const void*>(&DestroyMenu)},
        {"InsertMenuW", u"user32.dll", reinterpret_cast<const void*>(&InsertMenuW)},
        {"AppendMenuW", u"user32.dll", reinterpret_cast<const void*>(&AppendMenuW)},
        {"EnableMenuItem", u"user32.dll", reinterpret_cast<const void*>(&EnableMenuItem)},
        {"GetSubMenu", u"user32.dll", reinterpret_cast<const void*>(&GetSubMenu)},
        {"GetMenuItemCount", u"user32.dll", reinterpret_cast<const void*>(&GetMenuItemCount)},
        {"GetMenuItemInfoW", u"user32.dll", reinterpret_cast<const void*>(&GetMenuItemInfoW)},
        {"GetForegroundWindow", u"user32.dll", reinterpret_cast<const void*>(&GetForegroundWindow)},
        {"GetDC", u"user32.dll", reinterpret_cast<const void*>(&GetDC)},
        {"ReleaseDC", u"user32.dll", reinterpret_cast<const void*>(&ReleaseDC)},
        {"GetDeviceCaps", u"gdi32.dll", reinterpret_cast<const void*>(&GetDeviceCaps)},
        {"MultiByteToWideChar", u"kernel32.dll",
         reinterpret_cast<const void*>(&MultiByteToWideChar)},
        {"WideCharToMultiByte", u"kernel32.dll",
         reinterpret_cast<const void*>(&WideCharToMultiByte)},
        {"LoadLibraryW", u"kernel32.dll", reinterpret_cast<const void*>(&LoadLibraryW)},
        {"LoadLibraryExW", u"kernel32.dll", reinterpret_cast<const void*>(&LoadLibraryExW)},
        {"FreeLibrary", u"kernel32.dll", reinterpret_cast<const void*>(&FreeLibrary)},
        {"DisableThreadLibraryCalls", u"kernel32.dll",
         reinterpret_cast<const void*>(&DisableThreadLibraryCalls)},
        {"GetModuleFileNameW", u"kernel32.dll", reinterpret_cast<const void*>(&GetModuleFileNameW)},
        {"FindResourceW", u"kernel32.dll", reinterpret_cast<const void*>(&FindResourceW)},
        {"SizeofResource", u"kernel32.dll", reinterpret_cast<const void*>(&SizeofResource)},
        {"LoadResource", u"kernel32.dll", reinterpret_cast<const void*>(&LoadResource)},
        {"LockResource", u"kernel32.dll", reinterpret_cast<const void*>(&LockResource)},
        {"GetUserDefaultUILanguage", u"kernel32.dll",
         reinterpret_cast<const void*>(&GetUserDefaultUILanguage)},
        {"GetModuleHandleW", u"kernel32.dll", reinterpret_cast<const void*>(&GetModuleHandleW)},
        {"LoadStringW", u"user32.dll", reinterpret_cast<const void*>(&LoadStringW)},
        {"SysAllocString", u"oleaut32.dll", reinterpret_cast<const void*>(&SysAllocString)},
        {"SysAllocStringLen", u"oleaut32.dll", reinterpret_cast<const void*>(&SysAllocStringLen)},
        {"SysStringLen", u"oleaut32.dll", reinterpret_cast<const void*>(&SysStringLen)},
        {"SysFreeString", u"oleaut32.dll", reinterpret_cast<const void*>(&SysFreeString)},
        {"CoInitializeEx", u"ole32.dll", reinterpret_cast<const void*>(&CoInitializeEx)},
        {"CoUninitialize", u"ole32.dll", reinterpret_cast<const void*>(&CoUninitialize)},
        {"CoCreateInstance", u"ole32.dll", reinterpret_cast<const void*>(&CoCreateInstance)},
        {"CoCreateGuid", u"ole32.dll", reinterpret_cast<const void*>(&CoCreateGuid)},
        {"GlobalAlloc", u"kernel32.dll", reinterpret_cast<const void*>(&GlobalAlloc)},
        {"GlobalLock", u"kernel32.dll", reinterpret_cast<const void*>(&GlobalLock)},
        {"GlobalUnlock", u"kernel32.dll", reinterpret_cast<const void*>(&GlobalUnlock)},
        {"GlobalSize", u"kernel32.dll", reinterpret_cast<const void*>(&GlobalSize)},
        {"GlobalFree", u"kernel32.dll", reinterpret_cast<const void*>(&GlobalFree)},
        {"RegisterClipboardFormatW", u"user32.dll",
         reinterpret_cast<const void*>(&RegisterClipboardFormatW)},
        {"MessageBoxW", u"user32.dll", reinterpret_cast<const void*>(&MessageBoxW)},
        {"OutputDebugStringW", u"kernel32.dll", reinterpret_cast<const void*>(&OutputDebugStringW)},
        {"Sleep", u"kernel32.dll", reinterpret_cast<const void*>(&Sleep)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HMODULE library = LoadLibraryW(row.library);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(Target(row.imported), GetProcAddress(library, row.name));
        FreeLibrary(library);
    }
}

} // namespace

// The device's calls that are ours in the Windows build (cemapi.dll,
// filedrm.dll) have the platform's convention, as the device declares them:
// the caller's references are decorated for stdcall with their argument bytes
// (a mismatch would not link), and each lands on the DLL's export under the
// undecorated name, the only name it is exported under.
TEST(PlatformImports, DeviceCallsOfOurDllsAreStdcallExportsByTheirOwnNames) {
    struct Row {
        const char* name;
        const char* decorated;
        const char16_t* library;
        const void* imported;
    };
    const Row rows[] = {
        {"MAPILogonEx", "MAPILogonEx@20", u"cemapi.dll",
         reinterpret_cast<const void*>(&MAPILogonEx)},
        {"MAPIFreeBuffer", "MAPIFreeBuffer@4", u"cemapi.dll",
         reinterpret_cast<const void*>(&MAPIFreeBuffer)},
        {"MailComposeMessage", "MailComposeMessage@4", u"cemapi.dll",
         reinterpret_cast<const void*>(&MailComposeMessage)},
        {"FileDrmIsDRM", "FileDrmIsDRM@8", u"filedrm.dll",
         reinterpret_cast<const void*>(&FileDrmIsDRM)},
        {"FileDrmVerifyRights", "FileDrmVerifyRights@20", u"filedrm.dll",
         reinterpret_cast<const void*>(&FileDrmVerifyRights)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HMODULE library = LoadLibraryW(row.library);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(Target(row.imported), GetProcAddress(library, row.name));
        EXPECT_EQ(GetProcAddress(library, row.decorated), nullptr);
        FreeLibrary(library);
    }
    // Called through a pointer of the platform's convention, each one returns
    // with the stack as it was (a cdecl callee would leave its arguments).
    using FreeBuffer = ULONG(__stdcall*)(void*);
    auto freeBuffer =
        reinterpret_cast<FreeBuffer>(Target(reinterpret_cast<const void*>(&MAPIFreeBuffer)));
    EXPECT_EQ(freeBuffer(nullptr), 0u);
    BOOL isDrm = TRUE;
    EXPECT_EQ(FileDrmIsDRM(u"C:\\no such file.dcf", &isDrm), S_OK);
    EXPECT_FALSE(isDrm);
}
