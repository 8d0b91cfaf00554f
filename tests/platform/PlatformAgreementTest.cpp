// The same platform calls, made the same way through our platform headers,
// in both builds: against our stand-in on Linux and against the platform's
// own functions (Wine's) in the Windows build. Where the device and Wine
// answer differently, a case names both answers (Answer(device, wine)); the
// library follows the device, and the Windows build adapts at its edge.
#include "platform/ce/codepage.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/menus.h"
#include "platform/ce/registry.h"
#include "platform/ce/time.h"
#if !defined(_WIN32)
#include "tests/support/DeviceFixture.h"
#endif
#define DEVICE_TEXT(text) u##text

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
constexpr long Answer(long, long wine) {
    return wine;
}
// Wine's own registry and the current drive's root, which cases running side
// by side share: each case keeps to keys and files of its own and names what
// it leaves, which the fixture removes (keys leaf first).
class PlatformAgreementTest : public ::testing::Test {
  protected:
    void Leaves(std::initializer_list<const char16_t*> keys,
                std::initializer_list<const char16_t*> files = {},
                const char16_t* folder = nullptr) {
        keys_ = keys;
        files_ = files;
        folder_ = folder;
    }
    void TearDown() override {
        for (const char16_t* key : keys_)
            RegDeleteKeyW(HKEY_CURRENT_USER, key);
        for (const char16_t* file : files_) {
            SetFileAttributesW(file, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(file);
        }
        if (folder_)
            RemoveDirectoryW(folder_);
    }

  private:
    std::vector<const char16_t*> keys_, files_;
    const char16_t* folder_ = nullptr;
};
#else
constexpr long Answer(long device, long) {
    return device;
}
// A fresh device for every case: nothing is left to remove.
class PlatformAgreementTest : public ulctest::DeviceTest {
  protected:
    void Leaves(std::initializer_list<const char16_t*>, std::initializer_list<const char16_t*> = {},
                const char16_t* = nullptr) {}
};
#endif

constexpr DWORD kUntouched = 0xDEADBEEF;

TEST_F(PlatformAgreementTest, RegistryKeysAndValues) {
    Leaves({u"Software\\UlcAgreement\\Sub", u"Software\\UlcAgreement"});
    HKEY key = nullptr;
    DWORD disposition = kUntouched;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, DEVICE_TEXT("Software\\UlcAgreement\\Sub"), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, DEVICE_TEXT("software\\ULCAGREEMENT"), 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS)
        << "keys match without regard to case";
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    const DWORD number = 10;
    EXPECT_EQ(RegSetValueExW(key, DEVICE_TEXT("Number"), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    const auto* text = DEVICE_TEXT("text");
    EXPECT_EQ(RegSetValueExW(key, DEVICE_TEXT("Text"), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text), 5 * 2),
              ERROR_SUCCESS);

    DWORD type = kUntouched, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, DEVICE_TEXT("Number"), nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    BYTE small[4] = {1, 2, 3, 4};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, DEVICE_TEXT("Text"), nullptr, &type, small, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u) << "the size needed, with the NUL";
    size = 4;
    EXPECT_EQ(RegQueryValueExW(key, DEVICE_TEXT("Missing"), nullptr, &type, small, &size),
              ERROR_FILE_NOT_FOUND);

    // Subkeys by index: past the last, and a name that does not fit.
    WCHAR name[8];
    DWORD length = 8;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(length, 3u);
    length = 3;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    length = 8;
    EXPECT_EQ(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    HKEY missing = reinterpret_cast<HKEY>(static_cast<uintptr_t>(kUntouched));
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, DEVICE_TEXT("Software\\UlcAgreement\\None"), 0,
                            KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr) << "a failed open stores null";

    // A leading backslash: the device's settings readers pass one. The
    // desktop refuses it; the Windows build's edge drops it.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, DEVICE_TEXT("\\Software\\UlcAgreement"), 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    if (key && key != missing)
        RegCloseKey(key);
    DWORD opened = kUntouched;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, DEVICE_TEXT("\\Software\\UlcAgreement\\Sub"), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &opened),
              ERROR_SUCCESS);
    EXPECT_EQ(opened, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
}

// Where the registry's rules differ between the device and the desktop.
TEST_F(PlatformAgreementTest, RegistryDeletesAndNames) {
    Leaves({u"Software\\UlcAgreementTree\\A\\B", u"Software\\UlcAgreementTree\\A",
            u"Software\\UlcAgreementTree"});
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, DEVICE_TEXT("Software\\UlcAgreementTree\\A\\B"), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A value name with a line break: the device takes it; our stand-in
    // refuses it, as its REGEDIT4 text form could not carry it.
    const DWORD number = 1;
    EXPECT_EQ(RegSetValueExW(key, DEVICE_TEXT("a\nb"), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof number),
              Answer(ERROR_INVALID_NAME, ERROR_SUCCESS));
    RegCloseKey(key);
    // No subkey named: refused by both.
    EXPECT_NE(RegDeleteKeyW(HKEY_CURRENT_USER, DEVICE_TEXT("")), ERROR_SUCCESS);
    // A key with subkeys: the device deletes the whole tree; the desktop
    // deletes only a key without subkeys.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, DEVICE_TEXT("Software\\UlcAgreementTree\\A")),
              Answer(ERROR_SUCCESS, ERROR_ACCESS_DENIED));
}

// A new device's zone and Wine's in a prefix with no zone set: UTC, and no
// daylight-saving rule known.
TEST_F(PlatformAgreementTest, ZoneOfANewDevice) {
    TIME_ZONE_INFORMATION zone;
    std::memset(&zone, 0xCC, sizeof zone);
    EXPECT_EQ(GetTimeZoneInformation(&zone), 0u) << "TIME_ZONE_ID_UNKNOWN";
    EXPECT_EQ(zone.Bias, 0);
    EXPECT_EQ(zone.StandardDate.wMonth, 0) << "no change to daylight saving";
    EXPECT_EQ(zone.StandardBias, 0);
}

TEST_F(PlatformAgreementTest, FilesByDisposition) {
    Leaves({}, {u"\\UlcAgreement\\a.txt", u"\\UlcAgreement\\b.txt"}, u"\\UlcAgreement");
    ASSERT_TRUE(CreateDirectoryW(DEVICE_TEXT("\\UlcAgreement"), nullptr));
    EXPECT_FALSE(CreateDirectoryW(DEVICE_TEXT("\\UlcAgreement"), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    HANDLE file = CreateFileW(DEVICE_TEXT("\\UlcAgreement\\a.txt"), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &wrote, nullptr));
    EXPECT_EQ(wrote, 3u);
    EXPECT_TRUE(CloseHandle(file));

    struct Row {
        const char* label;
        LPCWSTR path;
        DWORD disposition;
        bool opens;
        DWORD error; // the last error, after success too
    } rows[] = {
        {"a new file over one that is there", DEVICE_TEXT("\\UlcAgreement\\a.txt"), CREATE_NEW,
         false, ERROR_FILE_EXISTS},
        {"opening a missing file", DEVICE_TEXT("\\UlcAgreement\\none.txt"), OPEN_EXISTING, false,
         ERROR_FILE_NOT_FOUND},
        {"a file in a missing folder", DEVICE_TEXT("\\UlcAgreement\\none\\a.txt"), OPEN_EXISTING,
         false, ERROR_PATH_NOT_FOUND},
        {"opening what is there, or making it", DEVICE_TEXT("\\UlcAgreement\\a.txt"), OPEN_ALWAYS,
         true, ERROR_ALREADY_EXISTS},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        SetLastError(kUntouched);
        HANDLE h =
            CreateFileW(r.path, GENERIC_READ, FILE_SHARE_READ, nullptr, r.disposition, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, r.opens);
        EXPECT_EQ(GetLastError(), r.error);
        if (h != INVALID_HANDLE_VALUE) {
            char buffer[8];
            DWORD read = kUntouched;
            EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));
            EXPECT_EQ(read, 3u);
            EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr)) << "at the end";
            EXPECT_EQ(read, 0u);
            CloseHandle(h);
        }
    }

    SetLastError(kUntouched);
    EXPECT_EQ(GetFileAttributesW(DEVICE_TEXT("\\UlcAgreement\\none.txt")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A move never replaces; a folder with a file stays; a read-only file stays.
    HANDLE b = CreateFileW(DEVICE_TEXT("\\UlcAgreement\\b.txt"), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    CloseHandle(b);
    EXPECT_FALSE(
        MoveFileW(DEVICE_TEXT("\\UlcAgreement\\a.txt"), DEVICE_TEXT("\\UlcAgreement\\b.txt")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(RemoveDirectoryW(DEVICE_TEXT("\\UlcAgreement")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    ASSERT_TRUE(SetFileAttributesW(DEVICE_TEXT("\\UlcAgreement\\b.txt"), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileW(DEVICE_TEXT("\\UlcAgreement\\b.txt")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(GetFileAttributesW(DEVICE_TEXT("\\UlcAgreement\\b.txt")) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(PlatformAgreementTest, CodePageConversions) {
    // Windows-1252: 0x80-0x9F hold their letters, the five undefined bytes
    // stand for the same code points.
    WCHAR wide[8];
    ASSERT_EQ(MultiByteToWideChar(1252, 0, "\x80\x81\x8D\x9F\xE9", 5, wide, 8), 5);
    const WCHAR expected[] = {0x20AC, 0x81, 0x8D, 0x178, 0xE9};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wide[i], expected[i]) << i;
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4) << "the NUL is counted";
    SetLastError(kUntouched);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // UTF-8: a broken sequence becomes U+FFFD.
    ASSERT_EQ(MultiByteToWideChar(65001, 0, "\xC3(", 2, wide, 8), 2);
    EXPECT_EQ(wide[0], 0xFFFD);
    EXPECT_EQ(wide[1], u'(');

    // An encoded surrogate: one U+FFFD per byte that cannot go on a
    // character, as Unicode recommends and our stand-in does; Wine answers
    // two for the three bytes.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "\xED\xA0\x80", 3, wide, 8), Answer(3, 2));
    // A negative length other than -1: refused by the platform's rule, taken
    // as -1 by Wine.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -2, wide, 8), Answer(0, 4));

    // Back to 1252: a character it lacks becomes '?'. The desktop first
    // takes a look-alike where it knows one (U+0100 as "A"); the device's
    // stand-in does not. The library's streams convert with their own table.
    char narrow[8] = {};
    BOOL usedDefault = FALSE;
    const WCHAR lacking[] = {0x4E00, 0x0100};
    ASSERT_EQ(WideCharToMultiByte(1252, 0, lacking, 2, narrow, 8, nullptr, &usedDefault), 2);
    EXPECT_EQ(narrow[0], '?');
    EXPECT_EQ(narrow[1], static_cast<char>(Answer('?', 'A')));
    EXPECT_TRUE(usedDefault);
}

TEST_F(PlatformAgreementTest, PopupMenus) {
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 40, DEVICE_TEXT("First")));
    ASSERT_TRUE(InsertMenuW(menu, 9, MF_BYPOSITION | MF_STRING, 41, DEVICE_TEXT("Appended")));
    ASSERT_TRUE(InsertMenuW(menu, 40, MF_BYCOMMAND | MF_STRING, 42, DEVICE_TEXT("Before")));
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(EnableMenuItem(menu, 41, MF_BYCOMMAND | MF_GRAYED), static_cast<DWORD>(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(menu, 41, MF_BYCOMMAND | MF_ENABLED), static_cast<DWORD>(MF_GRAYED))
        << "the state before";
    EXPECT_EQ(EnableMenuItem(menu, 99, MF_BYCOMMAND | MF_GRAYED), 0xFFFFFFFFu);

    const UINT ids[] = {42, 40, 41};
    const char16_t* texts[] = {u"Before", u"First", u"Appended"};
    for (int position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        WCHAR text[16] = {};
        MENUITEMINFOW item = {};
        item.cbSize = 44; // the device's record
        item.fMask = MIIM_ID | MIIM_TYPE | MIIM_STATE;
        item.dwTypeData = text;
        item.cch = 16;
        ASSERT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &item));
        EXPECT_EQ(item.wID, ids[position]);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), texts[position]);
        EXPECT_EQ(item.cch, std::char_traits<char16_t>::length(texts[position]));
    }
    // A buffer too small: the text cut and terminated. The platform's
    // documentation has cch changed to the length of the item's text, as our
    // stand-in answers; Wine answers the length copied. The library reads
    // no length after a cut.
    WCHAR small[4];
    MENUITEMINFOW item = {};
    item.cbSize = 44;
    item.fMask = MIIM_TYPE;
    item.dwTypeData = small;
    item.cch = 4;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &item));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(small)), u"Bef");
    EXPECT_EQ(item.cch, static_cast<UINT>(Answer(6, 3)));
    EXPECT_TRUE(DestroyMenu(menu));
}

TEST_F(PlatformAgreementTest, HeapAndLocalMemory) {
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 7);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), 7u);
    EXPECT_EQ(static_cast<unsigned char*>(block)[6], 0);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
    void* local = LocalAlloc(LPTR, 10);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(local)[9], 0);
    EXPECT_EQ(LocalFree(local), nullptr) << "null on success";
}

TEST_F(PlatformAgreementTest, SystemTimesAndFileTimes) {
    // 2007-07-01 12:00:00.250 UTC, a Sunday.
    SYSTEMTIME time = {2007, 7, 3, 1, 12, 0, 0, 250};
    FILETIME file = {kUntouched, kUntouched};
    ASSERT_TRUE(SystemTimeToFileTime(&time, &file));
    const uint64_t ticks = (uint64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime;
    EXPECT_EQ(ticks, 128277648002500000ull);
    SYSTEMTIME back = {};
    ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
    EXPECT_EQ(back.wYear, 2007);
    EXPECT_EQ(back.wDayOfWeek, 0) << "the day of the week is computed";
    EXPECT_EQ(back.wMilliseconds, 250);

    SYSTEMTIME impossible = {2007, 2, 0, 30, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&impossible, &file));
}

} // namespace
