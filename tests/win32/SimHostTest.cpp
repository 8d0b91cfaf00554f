// The Windows build's host side of the simulated device (coredll.dll): host
// locks over the platform's byte-range locks, import slots bound and given
// back, host paths read against the starting folder, the device's replace
// in one step, and a menu's items read through the platform's menu calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/menus.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/ce/shellhost.h"
#include "platform/ce/ui.h"
#include "platform/src/internal.h"
#include "platform/src/win32/hostpathform.h"
#include "platform/src/win32/importslots.h"

extern "C" {
__declspec(dllimport) DWORD __stdcall GetCurrentProcessId();
__declspec(dllimport) DWORD __stdcall GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
__declspec(dllimport) DWORD __stdcall GetTempPathW(DWORD size, LPWSTR buffer);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) void __stdcall Sleep(DWORD milliseconds);
}

namespace {

std::string TempFolder() {
    WCHAR buffer[260];
    const DWORD n = GetTempPathW(260, buffer);
    return ce::ToUtf8(std::u16string(buffer, n));
}

std::string TempFile(const char* name) {
    return TempFolder() + "ulcsimhost-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

TEST(SimHost, AnExclusiveHostLockWaitsForTheHolderAndSharedOnesGoTogether) {
    const std::string file = TempFile("a.lock");
    ce::HostLock first;
    ASSERT_TRUE(first.Lock(file));
    std::atomic<bool> granted{false};
    std::thread second([&] {
        ce::HostLock lock;
        granted = lock.Lock(file);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(granted) << "a second exclusive lock was granted while the first was held";
    first.Unlock();
    second.join();
    EXPECT_TRUE(granted);

    ce::HostLock a, b;
    ASSERT_TRUE(a.Lock(file, true));
    EXPECT_TRUE(b.Lock(file, true)); // would wait forever if refused
    EXPECT_TRUE(a.Held() && b.Held());
    a.Unlock();
    b.Unlock();
    EXPECT_FALSE(a.Held());
    EXPECT_FALSE(ce::HostLock().Lock(TempFolder() + "no-such-folder\\x.lock"));
    DeleteFileW(ce::FromUtf8(file).c_str());
}

std::u16string g_seen;

void __stdcall SeeDebugLine(LPCWSTR text) {
    g_seen = text;
}

// coredll.dll's own calls of the platform's debug output, as the simulator's
// --debug binds them.
TEST(SimHost, AnImportSlotIsBoundAndGivenBack) {
    HMODULE core = GetModuleHandleW(u"coredll.dll");
    ASSERT_NE(core, nullptr);
    ASSERT_GE(
        ce::detail::BindImport(core, "OutputDebugStringW", reinterpret_cast<void*>(&SeeDebugLine)),
        1);
    CeDebugPrintf(u"line %d", 5);
    EXPECT_EQ(ce::ToUtf8(g_seen), "line 5");
    EXPECT_EQ(ce::detail::BindImport(core, "NoSuchImport", reinterpret_cast<void*>(&SeeDebugLine)),
              0);
    EXPECT_EQ(ce::detail::BindImport(nullptr, "OutputDebugStringW",
                                     reinterpret_cast<void*>(&SeeDebugLine)),
              0);
    // Given back: the platform's own function, found by name in its DLL.
    void* own = GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "OutputDebugStringW");
    ASSERT_NE(own, nullptr);
    ASSERT_GE(ce::detail::BindImport(core, "OutputDebugStringW", own), 1);
    g_seen.clear();
    CeDebugPrintf(u"line %d", 6);
    EXPECT_TRUE(g_seen.empty());
}

TEST(SimHost, HostPathsAreReadAgainstTheStartingFolder) {
    WCHAR buffer[1024];
    std::u16string start(buffer, GetCurrentDirectoryW(1024, buffer));
    ASSERT_GE(start.size(), 2u);
    if (start.back() == u'\\')
        start.pop_back();
    const std::u16string drive = start.substr(0, 2);
    struct Case {
        const char* given;
        std::u16string expected;
    };
    const Case cases[] = {
        {"my.reg", start + u"\\my.reg"},
        {"sub/dir", start + u"\\sub/dir"},
        {"/tmp/device", drive + u"/tmp/device"},
        {"\\Temp\\x", drive + u"\\Temp\\x"},
        {"Q:\\x", u"Q:\\x"},
        {"\\\\server\\share", u"\\\\server\\share"},
        {"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ce::ToUtf8(ce::detail::HostPathW(c.given)), ce::ToUtf8(c.expected)) << c.given;
}

bool WriteText(const std::u16string& path, const char* text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const bool ok =
        WriteFile(f, text, static_cast<DWORD>(std::char_traits<char>::length(text)), &n, nullptr);
    return CloseHandle(f) && ok;
}

std::string ReadText(const std::u16string& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return "(none)";
    char buffer[64];
    DWORD n = 0;
    ReadFile(f, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(f);
    return std::string(buffer, n);
}

TEST(SimHost, DeleteAndRenameFileReplacesAnExistingWritableFileOnly) {
    const std::u16string target = ce::FromUtf8(TempFile("target.txt"));
    const std::u16string source = ce::FromUtf8(TempFile("source.txt"));
    DeleteFileW(target.c_str());
    ASSERT_TRUE(WriteText(source, "new"));
    SetLastError(0);
    EXPECT_FALSE(DeleteAndRenameFile(target.c_str(), source.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(WriteText(target, "old"));
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteAndRenameFile(target.c_str(), source.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadText(target), "old");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL));

    EXPECT_TRUE(DeleteAndRenameFile(target.c_str(), source.c_str()));
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(target.c_str());
}

TEST(SimHost, MenuTreeShowsThePlatformsMenuTopToBottom) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(menu && sub);
    ASSERT_TRUE(AppendMenuW(sub, 0, 1003, u"Inner"));
    ASSERT_TRUE(AppendMenuW(menu, 0, 1001, u"First"));
    ASSERT_TRUE(AppendMenuW(menu, MF_GRAYED, 1002, u"Grayed"));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More"));
    const std::vector<ce::MenuItem> items = ce::MenuTree(menu);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(ce::ToUtf8(items[0].text), "First");
    EXPECT_EQ(items[0].id, 1001u);
    EXPECT_FALSE(items[0].grayed);
    EXPECT_TRUE(items[1].grayed);
    EXPECT_TRUE(items[2].separator);
    EXPECT_TRUE(items[3].isSubmenu);
    EXPECT_EQ(items[3].id, 0u);
    ASSERT_EQ(items[3].submenu.size(), 1u);
    EXPECT_EQ(ce::ToUtf8(items[3].submenu[0].text), "Inner");
    EXPECT_EQ(items[3].submenu[0].id, 1003u);
    DestroyMenu(menu);
    EXPECT_TRUE(ce::MenuTree(nullptr).empty());
}

// Run by tests/win32/interrupt-removes-unfinished.sh, which interrupts it
// (SIGINT, as Ctrl+C in a terminal, which Wine hands to the console's control
// handlers): the file named by ULC_UNFINISHED is noted as being written, the
// one named by ULC_FINISHED as written whole, then the program waits.
TEST(SimHostInterrupted, DISABLED_WaitsWithAFileBeingWritten) {
    const char* unfinished = std::getenv("ULC_UNFINISHED");
    const char* finished = std::getenv("ULC_FINISHED");
    ASSERT_TRUE(unfinished && finished);
    ce::RemoveUnfinishedFilesOnSignals();
    ASSERT_GE(ce::detail::NoteUnfinished(unfinished), 0);
    ce::detail::NoteFinished(ce::detail::NoteUnfinished(finished));
    std::printf("waiting\n");
    std::fflush(stdout);
    Sleep(20000);
    ADD_FAILURE() << "not interrupted";
}

} // namespace
