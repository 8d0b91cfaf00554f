// What the platform (Wine) answers where our stand-in's answer differs, or
// where the device's platform differs from the desktop one. Each case pins
// the platform's answer that the Windows build has to live with; the comment
// says which side the library follows and where the build adapts.
// The platform's C runtime (msvcrt) itself, not mingw-w64's own printf family.
#define __USE_MINGW_ANSI_STDIO 0
#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "sqlite3.h"

namespace {

// A fresh folder under the prefix's temporary folder, removed with its files.
class TempFolder {
  public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path_ = std::wstring(base) + L"ulc-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((path_ + L"\\" + entry.cFileName).c_str());
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(path_.c_str());
    }
    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(absent)";
    char chunk[256];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

// The settings readers and the voice-mail check pass their key with a
// leading backslash, and read their values on the device: the device takes
// it (our stand-in ignores one leading backslash). The desktop refuses it,
// so the Windows build's registry edge drops it before calling advapi32.
TEST(WinePlatform, RegistryPathWithLeadingBackslashIsRefused) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"\\Software\\UlcWineProbe", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"\\Software", 0, KEY_READ, &key),
              ERROR_BAD_PATHNAME);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\UlcWineProbe", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\UlcWineProbe"), ERROR_SUCCESS);
}

// The C runtime's wide text stream converts through the locale's code page,
// and loses text where the device's C library writes "?": in the C locale a
// character past U+00FF ends what the call writes (the rest of the call is
// dropped, and the call does not answer -1); with the device's code page
// (1252) set, a character outside it is written as a look-alike ("A" for
// U+0100) or ends the call likewise. So the Windows build keeps our stream
// layer's own conversion (Windows-1252, "?" for the unmappable, CR LF) and
// hands the C runtime bytes only.
TEST(WinePlatform, WideTextStreamLosesWhatTheCodePageLacks) {
    TempFolder folder;
    struct Case {
        const char* label;
        const char* locale;
        const wchar_t* text;
        bool whole; // the call wrote all of its text
        std::string bytes;
    };
    const Case cases[] = {
        {"C locale, e acute", "C", L"A\nB\u00e9C", true,
         "A\r\nB\xe9"
         "C"},
        {"C locale, euro sign", "C", L"A\u20acB", false, "A"},
        {"1252, euro sign", ".1252", L"A\u20acB", true,
         "A\x80"
         "B"},
        {"1252, A macron", ".1252", L"A\u0100B", true, "AAB"},
        {"1252, CJK", ".1252", L"A\u4e00B", false, "A"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(setlocale(LC_ALL, c.locale), nullptr);
        std::wstring path = folder.File((L"stream" + std::to_wstring(row++) + L".txt").c_str());
        FILE* file = _wfopen(path.c_str(), L"w");
        ASSERT_NE(file, nullptr);
        int wrote = fwprintf(file, L"%ls", c.text);
        fclose(file);
        EXPECT_EQ(wrote == static_cast<int>(wcslen(c.text)), c.whole) << wrote;
        EXPECT_NE(wrote, -1) << "a cut is not answered as a failure";
        EXPECT_EQ(FileBytes(path), c.bytes);
    }
    setlocale(LC_ALL, "C");
}

// The C runtime's _snwprintf: a text that fits exactly is written without a
// terminator and its length answered; one longer answers -1. Our formatter
// is not this function: ce_vsnwprintf always terminates and answers -1 when
// the text and its NUL do not fit, and the library's callers rely on that,
// so the Windows build keeps our formatter.
TEST(WinePlatform, SnwprintfThatFitsExactlyLeavesNoTerminator) {
    wchar_t buffer[5];
    wmemset(buffer, L'#', 5);
    EXPECT_EQ(_snwprintf(buffer, 3, L"%ls", L"abc"), 3);
    EXPECT_EQ(std::wstring(buffer, 5), L"abc##");
    wmemset(buffer, L'#', 5);
    EXPECT_EQ(_snwprintf(buffer, 3, L"%ls", L"abcd"), -1);
    EXPECT_EQ(std::wstring(buffer, 5), L"abc##");
}

// Share modes: a second open that the first one's share mode does not allow,
// and a delete of a file open without FILE_SHARE_DELETE, fail with
// ERROR_SHARING_VIOLATION, as the device's file system documents too. Our
// stand-in honours no share mode yet: a difference to mend in the stand-in.
TEST(WinePlatform, ShareModesRefuseASecondOpenAndADelete) {
    TempFolder folder;
    std::wstring path = folder.File(L"shared.txt");
    HANDLE first = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(first);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// The device's kernel looks up an entry by a wide name (GetProcAddressW);
// the desktop has only the narrow GetProcAddress. The Windows build gives
// GetProcAddressW at its edge, over GetProcAddress.
TEST(WinePlatform, KernelHasNoWideEntryLookup) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "GetProcAddressW"), nullptr);
    EXPECT_NE(GetProcAddress(kernel, "GetProcAddress"), nullptr);
}

// The device's record without hbmpItem (44 bytes) is the desktop's older
// record: Wine takes it for a menu item's text and state.
TEST(WinePlatform, MenuTakesTheDevicesItemRecord) {
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 40, L"Send Contact as vCard"));
    EXPECT_NE(EnableMenuItem(menu, 40, MF_BYCOMMAND | MF_GRAYED), -1);
    wchar_t text[64] = {};
    MENUITEMINFOW item = {};
    item.cbSize = 44;
    item.fMask = MIIM_TYPE | MIIM_STATE | MIIM_ID;
    item.dwTypeData = text;
    item.cch = 64;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &item));
    EXPECT_EQ(item.wID, 40u);
    EXPECT_TRUE(item.fState & MFS_GRAYED);
    EXPECT_EQ(std::wstring(text), L"Send Contact as vCard");
    DestroyMenu(menu);
}

// The headless screen answers 96 dots per inch, as our stand-in's default.
TEST(WinePlatform, ScreenAnswers96DotsPerInch) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    ReleaseDC(nullptr, screen);
}

// The real InternetCrackUrlW, on the forms the engine hands it. Asked for
// no extra part, the path keeps it (our stand-in module was mended to do so).
TEST(WinePlatform, CracksAUrlIntoItsParts) {
    struct Case {
        bool askExtra;
        const wchar_t* path;
        const wchar_t* extra;
    };
    for (const Case& c :
         {Case{true, L"/servlets/mms", L"?x=1#top"}, Case{false, L"/servlets/mms?x=1#top", L""}}) {
        SCOPED_TRACE(c.askExtra ? "extra asked for" : "no extra asked for");
        URL_COMPONENTSW parts = {};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = parts.dwUrlPathLength = 1;
        parts.dwExtraInfoLength = c.askExtra ? 1 : 0;
        ASSERT_TRUE(
            InternetCrackUrlW(L"http://mms.example.com:8080/servlets/mms?x=1#top", 0, 0, &parts));
        EXPECT_EQ(std::wstring(parts.lpszHostName, parts.dwHostNameLength), L"mms.example.com");
        EXPECT_EQ(parts.nPort, 8080);
        EXPECT_EQ(parts.nScheme, INTERNET_SCHEME_HTTP);
        EXPECT_EQ(std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength), c.path);
        EXPECT_EQ(parts.lpszExtraInfo ? std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength)
                                      : std::wstring(),
                  c.extra);
    }
}

// The cross-built SQLite (from Debian's source package) keeps a database
// file through Wine's file system, locks included.
TEST(WinePlatform, SqliteKeepsADatabaseFile) {
    TempFolder folder;
    std::wstring wide = folder.File(L"pim.db");
    std::string path(wide.begin(), wide.end());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(db, "CREATE TABLE t(v); INSERT INTO t VALUES(42);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(query, 0), 42);
    sqlite3_finalize(query);
    sqlite3_close(db);
}

} // namespace
