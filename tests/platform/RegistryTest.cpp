// The device registry: keys without regard to case, the open records, the
// query size rules, enumeration, deletion, the fault points and the REGEDIT4
// text form.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/registry.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

using ulctest::DeviceTest;

constexpr DWORD kUntouched = 0xDEADBEEF;
constexpr BYTE kCanary = 0xCC;
const auto kUntouchedHandle = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x5EED));

// The bytes a REG_SZ holds for text: UTF-16LE with the terminating NUL.
std::string Sz(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out + std::string(2, '\0');
}

struct Stored {
    DWORD type;
    std::string bytes;
    bool operator==(const Stored&) const = default;
};

class RegistryTest : public DeviceTest {
  protected:
    void TearDown() override {
        for (HKEY key : open_)
            RegCloseKey(key);
        DeviceTest::TearDown();
    }

    HKEY Create(HKEY root, const char16_t* path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        open_.push_back(key);
        return key;
    }

    // The key, or null when it cannot be opened.
    HKEY Open(HKEY root, const char16_t* path) {
        HKEY key = kUntouchedHandle;
        LSTATUS status = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(key, nullptr) << "a failed open leaves a null handle";
            return nullptr;
        }
        open_.push_back(key);
        return key;
    }

    static void Set(HKEY key, const char16_t* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }

    static std::optional<Stored> Get(HKEY key, const char16_t* name) {
        DWORD type = kUntouched, size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::string bytes(size, '\0');
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type,
                                   reinterpret_cast<BYTE*>(bytes.data()), &size),
                  ERROR_SUCCESS);
        return Stored{type, bytes};
    }

    static std::vector<std::u16string> Subkeys(HKEY key) {
        std::vector<std::u16string> names;
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            LSTATUS status =
                RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) {
                EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.emplace_back(name, length);
        }
    }

    std::vector<HKEY> open_;
};

TEST_F(RegistryTest, KeysMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    HKEY made = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavistra\\Caf\u00E9");
    Set(made, u"Volume", REG_DWORD, std::string("\x05\0\0\0", 4));

    struct Row {
        const char* label;
        HKEY root;
        const char16_t* path;
        bool found;
    };
    const Row rows[] = {
        {"as created", HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavistra\\Caf\u00E9", true},
        {"Software", HKEY_LOCAL_MACHINE, u"\\Software\\tavistra\\CAF\u00C9", true},
        {"SoftWare", HKEY_LOCAL_MACHINE, u"\\SoftWare\\TAVISTRA\\caf\u00E9", true},
        {"no leading backslash", HKEY_LOCAL_MACHINE, u"software\\Tavistra\\Caf\u00E9", true},
        {"empty components", HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\\\Tavistra\\Caf\u00E9\\", true},
        {"other root", HKEY_CURRENT_USER, u"\\SOFTWARE\\Tavistra\\Caf\u00E9", false},
        {"prefix of a name", HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavi", false},
        {"slash is not a separator", HKEY_LOCAL_MACHINE, u"SOFTWARE/Tavistra", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        HKEY key = Open(row.root, row.path);
        ASSERT_EQ(key != nullptr, row.found);
        if (!key)
            continue;
        EXPECT_EQ(Get(key, u"VOLUME"), (Stored{REG_DWORD, std::string("\x05\0\0\0", 4)}));
        // A null or empty path opens the same key again.
        for (const char16_t* same : {static_cast<const char16_t*>(nullptr), u""}) {
            HKEY again = Open(key, same);
            ASSERT_NE(again, nullptr);
            EXPECT_NE(again, key);
            EXPECT_TRUE(Get(again, u"volume").has_value());
        }
    }
    EXPECT_EQ(Subkeys(Open(HKEY_LOCAL_MACHINE, u"software")),
              std::vector<std::u16string>{u"Tavistra"});
    EXPECT_EQ(Subkeys(Open(HKEY_LOCAL_MACHINE, u"software\\TAVISTRA")),
              std::vector<std::u16string>{u"Caf\u00E9"});
}

TEST_F(RegistryTest, OpensAreRecordedAndOnlyCreateMakesKeys) {
    using Keys = std::vector<std::u16string>;
    struct Row {
        const char* label;
        bool create;
        HKEY base;  // null: the handle the row before opened
        const char16_t* path;
        DWORD access;
        LSTATUS status;
        DWORD disposition;
        const char16_t* recorded;
        Keys made;
    };
    const Row rows[] = {
        {"plain open of a missing key", false, HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavistra",
         KEY_READ, ERROR_FILE_NOT_FOUND, kUntouched, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra",
         {}},
        {"create with its parents", true, HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavistra\\Settings",
         KEY_ALL_ACCESS, ERROR_SUCCESS, REG_CREATED_NEW_KEY,
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Settings",
         {u"HKEY_LOCAL_MACHINE\\SOFTWARE", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra",
          u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Settings"}},
        {"create below, other capitals", true, HKEY_LOCAL_MACHINE,
         u"Software\\TAVISTRA\\\\Settings\\Sounds\\", KEY_WRITE, ERROR_SUCCESS,
         REG_CREATED_NEW_KEY, u"HKEY_LOCAL_MACHINE\\Software\\TAVISTRA\\Settings\\Sounds",
         {u"HKEY_LOCAL_MACHINE\\Software\\TAVISTRA\\Settings\\Sounds"}},
        {"create of an existing key", true, HKEY_LOCAL_MACHINE, u"\\SoftWare\\tavistra\\settings",
         KEY_QUERY_VALUE, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY,
         u"HKEY_LOCAL_MACHINE\\SoftWare\\tavistra\\settings", {}},
        {"plain open of an existing key", false, HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavistra",
         KEY_READ, ERROR_SUCCESS, kUntouched, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra", {}},
        {"create relative to a handle", true, nullptr, u"Log", KEY_SET_VALUE, ERROR_SUCCESS,
         REG_CREATED_NEW_KEY, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Log",
         {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Log"}},
        {"plain open relative to a handle", false, nullptr, u"\\", KEY_READ, ERROR_SUCCESS,
         kUntouched, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Log", {}},
        {"a line break in a name", true, HKEY_CURRENT_USER, u"\\Parent\\a\nb", KEY_WRITE,
         ERROR_INVALID_NAME, kUntouched, u"HKEY_CURRENT_USER\\Parent\\a\nb", {}},
        {"classes root", true, HKEY_CLASSES_ROOT, u"\\.vcf", KEY_WRITE, ERROR_SUCCESS,
         REG_CREATED_NEW_KEY, u"HKEY_CLASSES_ROOT\\.vcf", {u"HKEY_CLASSES_ROOT\\.vcf"}},
    };
    HKEY last = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const size_t opensBefore = ce::testing::RegistryOpens().size();
        const Keys keysBefore = ce::testing::KeysCreated();
        HKEY key = kUntouchedHandle;
        DWORD disposition = kUntouched;
        LSTATUS status =
            row.create ? RegCreateKeyExW(row.base ? row.base : last, row.path, 0, nullptr, 0,
                                         row.access, nullptr, &key, &disposition)
                       : RegOpenKeyExW(row.base ? row.base : last, row.path, 0, row.access, &key);
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(disposition, row.disposition);
        if (status == ERROR_SUCCESS) {
            open_.push_back(key);
            last = key;
        } else {
            EXPECT_EQ(key, nullptr);
        }

        auto opens = ce::testing::RegistryOpens();
        ASSERT_EQ(opens.size(), opensBefore + 1);
        EXPECT_EQ(ce::ToUtf8(opens.back().path), ce::ToUtf8(row.recorded));
        EXPECT_EQ(opens.back().access, row.access);
        EXPECT_EQ(opens.back().create, row.create);
        EXPECT_EQ(opens.back().created, !row.made.empty());
        EXPECT_EQ(opens.back().succeeded, row.status == ERROR_SUCCESS);
        Keys made = ce::testing::KeysCreated();
        ASSERT_GE(made.size(), keysBefore.size());
        EXPECT_EQ(Keys(made.begin() + keysBefore.size(), made.end()), row.made);
    }
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Parent"), nullptr);
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), Keys{u"SOFTWARE"});

    // A reset empties the registry and forgets the records.
    ce::testing::ResetPlatform();
    open_.clear();
    EXPECT_TRUE(ce::testing::RegistryOpens().empty());
    EXPECT_TRUE(ce::testing::KeysCreated().empty());
    EXPECT_TRUE(Subkeys(HKEY_LOCAL_MACHINE).empty());
    EXPECT_EQ(RegCloseKey(last), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryFollowsTheSizeRules) {
    HKEY key = Create(HKEY_CURRENT_USER, u"\\Settings");
    Set(key, u"Text", REG_SZ, Sz(u"abc"));
    Set(key, u"Number", REG_DWORD, std::string("\x2A\0\0\0", 4));
    Set(key, u"Empty", REG_BINARY, "");
    Set(key, nullptr, REG_SZ, Sz(u"d"));

    struct Row {
        const char* label;
        const char16_t* name;
        bool withData;
        bool withSize;
        DWORD capacity;
        bool withType;
        LSTATUS status;
        DWORD size;  // what *dataSize must hold afterwards
        DWORD type;  // what *type must hold afterwards
        std::string copied;  // the bytes at the buffer's start afterwards
    };
    const std::string untouched(12, static_cast<char>(kCanary));
    const Row rows[] = {
        {"exact fit", u"Text", true, true, 8, true, ERROR_SUCCESS, 8, REG_SZ, Sz(u"abc")},
        {"larger buffer", u"TEXT", true, true, 12, true, ERROR_SUCCESS, 8, REG_SZ, Sz(u"abc")},
        {"one byte short", u"Text", true, true, 7, true, ERROR_MORE_DATA, 8, REG_SZ, untouched},
        {"zero capacity", u"Text", true, true, 0, true, ERROR_MORE_DATA, 8, REG_SZ, untouched},
        {"size only", u"Text", false, true, 0, true, ERROR_SUCCESS, 8, REG_SZ, untouched},
        {"type only", u"Number", false, false, 0, true, ERROR_SUCCESS, kUntouched, REG_DWORD,
         untouched},
        {"data without a size", u"Text", true, false, 0, true, ERROR_INVALID_PARAMETER,
         kUntouched, kUntouched, untouched},
        {"no type asked", u"Number", true, true, 4, false, ERROR_SUCCESS, 4, kUntouched,
         std::string("\x2A\0\0\0", 4)},
        {"dword read as text", u"number", true, true, 12, true, ERROR_SUCCESS, 4, REG_DWORD,
         std::string("\x2A\0\0\0", 4)},
        {"empty value", u"Empty", true, true, 0, true, ERROR_SUCCESS, 0, REG_BINARY, untouched},
        {"default by null name", nullptr, true, true, 12, true, ERROR_SUCCESS, 4, REG_SZ,
         Sz(u"d")},
        {"default by empty name", u"", true, true, 12, true, ERROR_SUCCESS, 4, REG_SZ, Sz(u"d")},
        {"missing value", u"Missing", true, true, 12, true, ERROR_FILE_NOT_FOUND, 12, kUntouched,
         untouched},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string buffer = untouched;
        DWORD size = row.withSize ? row.capacity : kUntouched;
        DWORD type = kUntouched;
        EXPECT_EQ(RegQueryValueExW(key, row.name, nullptr, row.withType ? &type : nullptr,
                                   row.withData ? reinterpret_cast<BYTE*>(buffer.data())
                                                : nullptr,
                                   row.withSize ? &size : nullptr),
                  row.status);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(buffer.substr(0, row.copied.size()), row.copied);
        // Nothing past what was copied, nor past the capacity, is written.
        EXPECT_EQ(buffer.substr(row.copied.size()), untouched.substr(row.copied.size()));
    }

    // Setting again replaces the value; a stored string is a copy.
    std::string text = Sz(u"longer text");
    Set(key, u"text", REG_SZ, text);
    text.assign(text.size(), 'x');
    EXPECT_EQ(Get(key, u"Text"), (Stored{REG_SZ, Sz(u"longer text")}));
    EXPECT_EQ(RegDeleteValueW(key, u"TEXT"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"Text"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(Get(key, u"Text").has_value());
}

TEST_F(RegistryTest, EnumeratesAndDeletesKeys) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\List");
    for (const char16_t* name : {u"Zeta", u"alpha\\Child\\Grandchild", u"Mid"})
        Create(key, name);

    struct Row {
        const char* label;
        DWORD index;
        DWORD capacity;
        LSTATUS status;
        const char16_t* name;  // null: buffer and length untouched
    };
    const Row rows[] = {
        {"first", 0, 5, ERROR_SUCCESS, u"Zeta"},
        {"name plus NUL does not fit", 1, 5, ERROR_MORE_DATA, nullptr},
        {"exact fit", 1, 6, ERROR_SUCCESS, u"alpha"},
        {"last", 2, 64, ERROR_SUCCESS, u"Mid"},
        {"past the end", 3, 64, ERROR_NO_MORE_ITEMS, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        WCHAR buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        DWORD length = row.capacity;
        EXPECT_EQ(RegEnumKeyExW(key, row.index, buffer, &length, nullptr, nullptr, nullptr,
                                nullptr),
                  row.status);
        if (row.name) {
            EXPECT_EQ(std::u16string(buffer), row.name);
            EXPECT_EQ(length, std::u16string(row.name).size());
        } else {
            EXPECT_EQ(buffer[0], u'#');
            EXPECT_EQ(length, row.capacity);
        }
    }

    // Deleting is recursive; a handle below the deleted key fails cleanly.
    HKEY child = Open(key, u"ALPHA\\child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"software\\list\\Alpha"), ERROR_SUCCESS);
    EXPECT_EQ(Subkeys(key), (std::vector<std::u16string>{u"Zeta", u"Mid"}));
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\List\\alpha\\Child"), nullptr);
    EXPECT_EQ(RegSetValueExW(child, u"x", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
    EXPECT_EQ(Get(child, u"x"), std::nullopt);
    HKEY orphan = kUntouchedHandle;
    EXPECT_EQ(RegCreateKeyExW(child, u"New", 0, nullptr, 0, KEY_WRITE, nullptr, &orphan, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(key, u"alpha"), ERROR_FILE_NOT_FOUND);

    // Closing: a root is a no-op, a handle once, anything else is refused.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    std::erase(open_, child);
    EXPECT_EQ(RegCloseKey(child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(kUntouchedHandle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, FaultPointsDenyAccessAndChangeNothing) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Faults");
    Set(key, u"Value", REG_DWORD, std::string("\x01\0\0\0", 4));

    struct Row {
        const char* label;
        const char* point;
        std::function<LSTATUS(HKEY*)> call;
        bool isOpen;
    };
    const Row rows[] = {
        {"open", ce::testing::kRegistryOpen,
         [](HKEY* out) {
             return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Faults", 0, KEY_READ, out);
         },
         true},
        {"create", ce::testing::kRegistryOpen,
         [](HKEY* out) {
             return RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New\\Key", 0, nullptr, 0,
                                    KEY_WRITE, nullptr, out, nullptr);
         },
         true},
        {"query", ce::testing::kRegistryQuery,
         [key](HKEY*) {
             DWORD type = kUntouched, size = 4, data = kUntouched;
             LSTATUS status = RegQueryValueExW(key, u"Value", nullptr, &type,
                                               reinterpret_cast<BYTE*>(&data), &size);
             if (status != ERROR_SUCCESS) {
                 EXPECT_EQ(type, kUntouched);
                 EXPECT_EQ(size, 4u);
                 EXPECT_EQ(data, kUntouched);
             } else {
                 EXPECT_EQ(data, 1u);
             }
             return status;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string before = ce::RegistryText();
        const size_t opensBefore = ce::testing::RegistryOpens().size();
        const size_t keysBefore = ce::testing::KeysCreated().size();
        const long injectedBefore = ce::testing::FaultsInjected(row.point);
        ASSERT_TRUE(ce::testing::ArmFault(row.point, 1));

        HKEY out = kUntouchedHandle;
        EXPECT_EQ(row.call(&out), ERROR_ACCESS_DENIED);
        EXPECT_EQ(ce::testing::FaultsInjected(row.point), injectedBefore + 1);
        EXPECT_EQ(ce::RegistryText(), before);
        EXPECT_EQ(ce::testing::KeysCreated().size(), keysBefore);
        auto opens = ce::testing::RegistryOpens();
        ASSERT_EQ(opens.size(), opensBefore + (row.isOpen ? 1 : 0));
        if (row.isOpen) {
            EXPECT_EQ(out, nullptr);
            EXPECT_FALSE(opens.back().succeeded);
            EXPECT_FALSE(opens.back().created);
        }

        // The fault was transient: the same call now works.
        EXPECT_EQ(row.call(&out), ERROR_SUCCESS);
        if (row.isOpen)
            open_.push_back(out);
    }
}

TEST_F(RegistryTest, LoadsEachKindOfLine) {
    const std::string dword10("\x0A\0\0\0", 4);
    struct Row {
        const char* label;
        std::string text;
        HKEY root;
        const char16_t* key;
        const char16_t* name;
        std::optional<Stored> value;  // nullopt: the value must be missing
        bool keyExists = true;
    };
    const Row rows[] = {
        {"dword", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"n\"=dword:0000000a\n",
         HKEY_LOCAL_MACHINE, u"software\\a", u"N", Stored{REG_DWORD, dword10}},
        {"short dword, capitals", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=DWORD:A\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_DWORD, dword10}},
        {"largest dword", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=dword:FFFFFFFF\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_DWORD, std::string(4, '\xFF')}},
        {"text with escapes", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=\"a\\\\b \\\"c\\\"\"\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_SZ, Sz(u"a\\b \"c\"")}},
        {"UTF-8 text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=\"Caf\xC3\xA9 \xE2\x82\xAC\"\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_SZ, Sz(u"Caf\u00E9 \u20AC")}},
        {"empty text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=\"\"\n", HKEY_LOCAL_MACHINE,
         u"A", u"n", Stored{REG_SZ, Sz(u"")}},
        {"quoted name", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a \\\"b\\\" \\\\c\"=dword:1\n",
         HKEY_LOCAL_MACHINE, u"A", u"A \"B\" \\C", Stored{REG_DWORD, std::string("\1\0\0\0", 4)}},
        {"binary", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=hex:01,02,fF\n", HKEY_LOCAL_MACHINE,
         u"A", u"n", Stored{REG_BINARY, "\x01\x02\xFF"}},
        {"empty binary", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=hex:\n", HKEY_LOCAL_MACHINE,
         u"A", u"n", Stored{REG_BINARY, ""}},
        {"continued hex", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=hex:01,02,\\\n  03,\\\n04\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_BINARY, "\x01\x02\x03\x04"}},
        {"expandable", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=hex(2):25,00,00,00\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_EXPAND_SZ, Sz(u"%")}},
        {"multi", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=hex(7):61,00,00,00,00,00\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_MULTI_SZ, Sz(u"a") + std::string(2, '\0')}},
        {"odd type", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=hex(1a2b):07\n", HKEY_LOCAL_MACHINE,
         u"A", u"n", Stored{0x1A2B, "\x07"}},
        {"default value", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n@=\"d\"\n", HKEY_LOCAL_MACHINE,
         u"A", nullptr, Stored{REG_SZ, Sz(u"d")}},
        {"later line wins", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=\"x\"\n\"N\"=dword:a\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_DWORD, dword10}},
        {"value deleted", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=dword:1\n\"N\"=-\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", std::nullopt},
        {"key deleted", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"n\"=dword:1\n[-hkey_local_machine\\a\\b]\n",
         HKEY_LOCAL_MACHINE, u"A\\B", u"n", std::nullopt, false},
        {"short roots, any case, CR LF, comments, version 5 header",
         "\r\n\r\nWindows Registry Editor Version 5.00\r\n; a comment\r\n\r\n[hkcu\\Sub]\r\n"
         "  \"n\"=dword:0000000a  \r\n[HKCR\\x]\r\n",
         HKEY_CURRENT_USER, u"SUB", u"n", Stored{REG_DWORD, dword10}},
        {"classes root", "\xEF\xBB\xBFREGEDIT4\n[HKEY_CLASSES_ROOT\\.vcf]\n@=\"vcard\"\n",
         HKEY_CLASSES_ROOT, u".VCF", u"", Stored{REG_SZ, Sz(u"vcard")}},
        {"bracket in a key name", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]b]\n\"n\"=dword:a\n",
         HKEY_LOCAL_MACHINE, u"A]B", u"n", Stored{REG_DWORD, dword10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        int line = -1;
        std::string message = "untouched";
        ASSERT_TRUE(ce::LoadRegistryText(row.text, &line, &message)) << line << ": " << message;
        HKEY key = Open(row.root, row.key);
        ASSERT_EQ(key != nullptr, row.keyExists);
        if (key) {
            EXPECT_EQ(Get(key, row.name), row.value);
        }
    }
    // Each load replaced the whole registry: only the last row's keys remain.
    EXPECT_TRUE(Subkeys(HKEY_CURRENT_USER).empty());
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"a]b"});
}

TEST_F(RegistryTest, RefusesABadLineAndKeepsTheRegistry) {
    HKEY kept = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Kept");
    Set(kept, u"Value", REG_DWORD, std::string("\x07\0\0\0", 4));
    const std::string before = ce::RegistryText();

    // Good lines come first, so a load that applied them as it read would show.
    const std::string good = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"Value\"=dword:1\n"
                             "[-HKEY_LOCAL_MACHINE\\SOFTWARE]\n[HKEY_CURRENT_USER\\New]\n";
    struct Row {
        const char* label;
        std::string text;
        int line;
    };
    const Row rows[] = {
        {"empty text", "", 1},
        {"no header", "[HKEY_LOCAL_MACHINE\\A]\n", 1},
        {"comment before the header", "\n; note\nREGEDIT4\n", 2},
        {"value before any section", "REGEDIT4\n\"n\"=dword:1\n", 2},
        {"value after a deleted key", good + "[-HKEY_CURRENT_USER\\New]\n\"n\"=dword:1\n", 8},
        {"unknown root", good + "[HKEY_USERS\\A]\n", 7},
        {"root missing", good + "[SOFTWARE\\A]\n", 7},
        {"section not closed", good + "[HKEY_LOCAL_MACHINE\\A\n", 7},
        {"stray text", good + "n=dword:1\n", 7},
        {"nine dword digits", good + "\"n\"=dword:000000001\n", 7},
        {"empty dword", good + "\"n\"=dword:\n", 7},
        {"not a hex dword", good + "\"n\"=dword:1g\n", 7},
        {"unknown type", good + "\"n\"=string:x\n", 7},
        {"no equals sign", good + "\"n\" dword:1\n", 7},
        {"unterminated name", good + "\"n=dword:1\n", 7},
        {"unterminated text", good + "\"n\"=\"abc\n", 7},
        {"unknown escape", good + "\"n\"=\"\\Temp\"\n", 7},
        {"text after the quote", good + "\"n\"=\"a\"b\n", 7},
        {"bad hex byte", good + "\"n\"=hex:01,zz\n", 7},
        {"three hex digits", good + "\"n\"=hex:012\n", 7},
        {"empty hex byte", good + "\"n\"=hex:01,,02\n", 7},
        {"trailing comma", good + "\"n\"=hex:01,\n", 7},
        {"bad type number", good + "\"n\"=hex(z):01\n", 7},
        {"bad hex on a continued line", good + "\"n\"=hex:01,\\\n  0x,\\\n  02\n", 8},
        {"hex continued past the end", good + "\"n\"=hex:01,\\", 7},
        {"good lines after a bad one", good + "junk\n[HKEY_LOCAL_MACHINE\\B]\n", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        int line = -1;
        std::string message;
        EXPECT_FALSE(ce::LoadRegistryText(row.text, &line, &message));
        EXPECT_EQ(line, row.line);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(ce::RegistryText(), before);
        // The open handle still reaches the same, living key.
        EXPECT_EQ(Get(kept, u"value"), (Stored{REG_DWORD, std::string("\x07\0\0\0", 4)}));
    }
    ASSERT_TRUE(ce::LoadRegistryText(good, nullptr, nullptr));
    EXPECT_EQ(Get(kept, u"value"), std::nullopt) << "a load replaces the keys behind old handles";
}

TEST_F(RegistryTest, WritesRegeditText) {
    // HKEY_CURRENT_USER first, to show the roots are written in their own order.
    Create(HKEY_CURRENT_USER, u"Empty");
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavistra");
    Set(key, u"Volume", REG_DWORD, std::string("\x0A\x01\0\0", 4));
    Set(key, nullptr, REG_SZ, Sz(u"C:\\a \"b\""));
    Set(key, u"Path", REG_EXPAND_SZ, Sz(u"%"));
    std::string blob;
    for (int i = 0; i < 26; ++i)
        blob += static_cast<char>(i * 10);
    Set(key, u"Blob", REG_BINARY, blob);
    Create(key, u"Only\\Leaf");

    EXPECT_EQ(ce::RegistryText(),
              "REGEDIT4\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra]\n"
              "\"Volume\"=dword:0000010a\n"
              "@=\"C:\\\\a \\\"b\\\"\"\n"
              "\"Path\"=hex(2):25,00,00,00\n"
              "\"Blob\"=hex:00,0a,14,1e,28,32,3c,46,50,5a,64,6e,78,82,8c,96,a0,aa,b4,be,c8,d2,"
              "dc,e6,f0,\\\n"
              "  fa\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Only\\Leaf]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Empty]\n"
              "\n");
}

TEST_F(RegistryTest, SavedTextLoadsBackExactly) {
    const std::u16string nul(1, u'\0');
    std::string blob;
    for (int i = 0; i < 60; ++i)
        blob += static_cast<char>(255 - i);
    struct Row {
        const char16_t* name;
        DWORD type;
        std::string bytes;
    };
    const Row values[] = {
        {u"Volume", REG_DWORD, std::string("\x0A\0\0\x80", 4)},
        {u"Text", REG_SZ, Sz(u"plain")},
        {u"Quote \"and\" back\\slash\\", REG_SZ, Sz(u"C:\\Path \"x\"\\")},
        {u"Caf\u00E9 \U0001F600", REG_SZ, Sz(u"\u00FC\u20AC\U0001F600\t")},
        {u"@", REG_SZ, Sz(u"at")},
        {nullptr, REG_SZ, Sz(u"")},
        {u" ;padded ", REG_SZ, Sz(u" padded ")},
        {u"Line breaks", REG_SZ, Sz(u"a\r\nb")},
        {u"No NUL", REG_SZ, std::string("a\0b\0", 4)},
        {u"Odd length", REG_SZ, "abc"},
        {u"Inner NUL", REG_SZ, Sz(u"a" + nul + u"b")},
        {u"Lone surrogate", REG_SZ, Sz(u"\xD800")},
        {u"Empty text", REG_SZ, ""},
        {u"Expand", REG_EXPAND_SZ, Sz(u"%TEMP%\\x")},
        {u"Multi", REG_MULTI_SZ, Sz(u"one") + Sz(u"two") + std::string(2, '\0')},
        {u"Blob", REG_BINARY, blob},
        {u"Empty blob", REG_BINARY, ""},
        {u"None", REG_NONE, ""},
        {u"Short dword", REG_DWORD, "\x01\x02\x03"},
        {u"Big type", 0xFFFFFFFF, "\x01"},
    };
    HKEY settings = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavistra\\Settings");
    for (const Row& v : values)
        Set(settings, v.name, v.type, v.bytes);
    Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavistra\\Empty");
    Set(Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Name [x] \"\u00FC\"\\Child"), u"n", REG_SZ,
        Sz(u"v"));
    Set(HKEY_LOCAL_MACHINE, u"At the root", REG_DWORD, std::string(4, '\0'));
    Create(HKEY_CURRENT_USER, u"-Dash\\;Semi");
    Set(Create(HKEY_CLASSES_ROOT, u".vcf"), nullptr, REG_SZ, Sz(u"vcard"));

    const std::string text = ce::RegistryText();
    const std::string path = root_ + "/registry.txt";
    ASSERT_TRUE(ce::SaveRegistryFile(path));
    EXPECT_EQ(ulctest::ReadHostFile(path), text);
    ce::ClearRegistry();
    ASSERT_EQ(ce::RegistryText(), "REGEDIT4\n\n");
    int line = -1;
    std::string message;
    ASSERT_TRUE(ce::LoadRegistryFile(path, &line, &message)) << line << ": " << message;
    EXPECT_EQ(ce::RegistryText(), text);

    // The text could lose something in both directions alike; the values say
    // it did not.
    settings = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavistra\\Settings");
    ASSERT_NE(settings, nullptr);
    for (const Row& v : values) {
        SCOPED_TRACE(ce::ToUtf8(v.name ? v.name : u"(default)"));
        EXPECT_EQ(Get(settings, v.name), (Stored{v.type, v.bytes}));
    }
    using Names = std::vector<std::u16string>;
    EXPECT_EQ(Subkeys(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE")),
              (Names{u"Tavistra", u"Name [x] \"\u00FC\""}));
    EXPECT_EQ(Subkeys(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavistra")),
              (Names{u"Settings", u"Empty"}));
    EXPECT_EQ(Get(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Name [x] \"\u00DC\"\\child"), u"N"),
              (Stored{REG_SZ, Sz(u"v")}));
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, u"At the root"), (Stored{REG_DWORD, std::string(4, '\0')}));
    EXPECT_NE(Open(HKEY_CURRENT_USER, u"-dash\\;semi"), nullptr);
    EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u".vcf"), std::nullopt);
    EXPECT_EQ(Get(Open(HKEY_CLASSES_ROOT, u".vcf"), u""), (Stored{REG_SZ, Sz(u"vcard")}));
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(RegistryTest, SavedFileIsCompleteOrAbsent) {
    Set(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\A"), u"n", REG_DWORD, std::string(4, '\1'));
    ASSERT_EQ(mkdir((root_ + "/folder").c_str(), 0777), 0);
    ulctest::WriteHostFile(root_ + "/old.txt", "old");

    using Names = std::vector<std::string>;
    struct Row {
        const char* label;
        std::string path;
        bool saved;
        Names entries;  // of the root folder afterwards
    };
    const Row rows[] = {
        {"missing folder", root_ + "/missing/registry.txt", false, {"folder", "old.txt"}},
        {"a folder in the way", root_ + "/folder", false, {"folder", "old.txt"}},
        {"empty path", "", false, {"folder", "old.txt"}},
        {"replaces a file", root_ + "/old.txt", true, {"folder", "old.txt"}},
        {"new file", root_ + "/new.txt", true, {"folder", "new.txt", "old.txt"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ce::SaveRegistryFile(row.path), row.saved);
        EXPECT_EQ(Entries(root_), row.entries);
        EXPECT_TRUE(Entries(root_ + "/folder").empty());
        if (row.saved) {
            EXPECT_EQ(ulctest::ReadHostFile(row.path), ce::RegistryText());
        }
    }

    int line = -1;
    std::string message;
    for (const std::string& unreadable : {root_ + "/missing.txt", root_ + "/folder"}) {
        SCOPED_TRACE(unreadable);
        line = -1;
        message.clear();
        EXPECT_FALSE(ce::LoadRegistryFile(unreadable, &line, &message));
        EXPECT_EQ(line, 0);
        EXPECT_FALSE(message.empty());
    }
    EXPECT_NE(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\A"), nullptr);
}


// A key path of `depth` levels below HKEY_LOCAL_MACHINE, each named `name`.
std::string DeepPath(size_t depth, const std::string& name = "k") {
    std::string path = "HKEY_LOCAL_MACHINE";
    for (size_t i = 0; i < depth; ++i)
        path += "\\" + name;
    return path;
}

TEST_F(RegistryTest, KeysStayWithinTheRegistrysLimits) {
    const std::string longest(REG_MAX_KEY_NAME_LENGTH, 'n');
    struct Row {
        const char* label;
        std::string section;
        bool loads;
        const char* says;
    };
    const Row rows[] = {
        {"512 levels", DeepPath(512), true, ""},
        {"513 levels", DeepPath(513), false, "deeper than 512 levels"},
        // Saving such a key once took stack and memory in the square of its depth.
        {"40,000 levels", DeepPath(40000), false, "deeper than 512 levels"},
        {"a name of 255", DeepPath(3, longest), true, ""},
        {"a name of 256", DeepPath(2) + "\\" + longest + "x", false, "longer than 255 characters"},
        {"a deleted key past the limit", "-" + DeepPath(513), false, "deeper than 512 levels"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ce::ClearRegistry();
        const std::string text =
            "REGEDIT4\n\n; limits\n[HKEY_CURRENT_USER\\Before]\n\n[" + row.section + "]\n\"v\"=dword:1\n";
        int line = -1;
        std::string message;
        ASSERT_EQ(ce::LoadRegistryText(text, &line, &message), row.loads) << message;
        if (!row.loads) {
            EXPECT_EQ(line, 6);
            EXPECT_NE(message.find(row.says), std::string::npos) << message;
            EXPECT_EQ(ce::RegistryText(), "REGEDIT4\n\n");
            continue;
        }
        // What loads saves and loads back the same.
        const std::string saved = ce::RegistryText();
        EXPECT_NE(saved.find("[" + row.section + "]\n\"v\"=dword:00000001\n"), std::string::npos);
        ASSERT_TRUE(ce::SaveRegistryFile(root_ + "/deep.reg"));
        ASSERT_TRUE(ce::LoadRegistryFile(root_ + "/deep.reg", &line, &message)) << message;
        EXPECT_EQ(ce::RegistryText(), saved);
    }
}

TEST_F(RegistryTest, CreatingAKeyBeyondTheLimitsFails) {
    std::u16string deep;
    for (size_t i = 0; i < REG_MAX_KEY_DEPTH - 1; ++i)
        deep += u"\\d";
    HKEY parent = Create(HKEY_LOCAL_MACHINE, deep.c_str());  // 511 levels
    const std::u16string longest(REG_MAX_KEY_NAME_LENGTH, u'n');
    struct Row {
        const char* label;
        HKEY base;
        std::u16string path;
        LSTATUS status;
    };
    const Row rows[] = {
        {"one more level, to 512", parent, u"last", ERROR_SUCCESS},
        {"two more, to 513", parent, u"a\\b", ERROR_INVALID_PARAMETER},
        {"513 from the root", HKEY_LOCAL_MACHINE, deep + u"\\e\\f", ERROR_INVALID_PARAMETER},
        {"a name of 255", HKEY_CURRENT_USER, longest, ERROR_SUCCESS},
        {"a name of 256", HKEY_CURRENT_USER, u"ok\\" + longest + u"x", ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string before = ce::RegistryText();
        HKEY key = kUntouchedHandle;
        EXPECT_EQ(RegCreateKeyExW(row.base, row.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  row.status);
        if (row.status == ERROR_SUCCESS) {
            open_.push_back(key);
        } else {
            EXPECT_EQ(key, nullptr);
            EXPECT_EQ(ce::RegistryText(), before) << "no part of the path was made";
        }
    }
}

// The user's file, loaded, changed through the registry calls, and written back.
TEST_F(RegistryTest, UpdateKeepsTheUsersLines) {
    const std::string file =
        "REGEDIT4\n"
        "\n"
        "; My device: set up by hand.\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI]\n"
        "; the subject may be long\n"
        "\"MaxSubject\" = dword:19\n"
        "\"Gone\"=\"drop me\"\n"
        "\"Blob\"=hex:01,02,\\\n"
        "  03\n"
        "; end of UI\n"
        "\n"
        "[HKEY_CURRENT_USER\\ControlPanel\\Volume]\n"
        "\"Volume\"=dword:ffffffff\n"
        "\n"
        "[HKEY_CURRENT_USER\\Removed]\n"
        "\"x\"=dword:1\n"
        "; kept although its key went\n";
    struct Row {
        const char* label;
        std::function<void()> change;
        std::string expected;  // "" for: the file is not written
    };
    const std::string ui = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI";
    const Row rows[] = {
        {"nothing changed, keys only opened",
         [this] { Open(HKEY_CURRENT_USER, u"ControlPanel\\Volume"); }, ""},
        {"an existing key opened by create",
         [this] { Create(HKEY_CURRENT_USER, u"ControlPanel\\Volume"); }, ""},
        {"a key created by a read",
         [this] {
             Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\Paths");
         },
         file + "\n[" + "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\Paths]\n\n"},
        {"values changed, added and removed",
         [this] {
             HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI");
             Set(key, u"maxsubject", REG_DWORD, std::string("\x28\0\0\0", 4));
             Set(key, u"Added", REG_SZ, Sz(u"new"));
             ASSERT_EQ(RegDeleteValueW(key, u"Gone"), ERROR_SUCCESS);
             ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Removed"), ERROR_SUCCESS);
             Set(HKEY_CURRENT_USER, u"AtRoot", REG_DWORD, std::string(4, '\0'));
         },
         "REGEDIT4\n"
         "\n"
         "; My device: set up by hand.\n"
         "[" + ui + "]\n"
         "; the subject may be long\n"
         "\"MaxSubject\"=dword:00000028\n"
         "\"Blob\"=hex:01,02,\\\n"
         "  03\n"
         "\"Added\"=\"new\"\n"
         "; end of UI\n"
         "\n"
         "[HKEY_CURRENT_USER\\ControlPanel\\Volume]\n"
         "\"Volume\"=dword:ffffffff\n"
         "\n"
         "; kept although its key went\n"
         "\n"
         "[HKEY_CURRENT_USER]\n"
         "\"AtRoot\"=dword:00000000\n"
         "\n"},
        // Edited in place it would load back with the keys in another order, so
        // the whole text is written.
        {"a key deleted and made again",
         [this] {
             ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"ControlPanel"), ERROR_SUCCESS);
             Set(Create(HKEY_CURRENT_USER, u"ControlPanel\\Volume"), u"Volume", REG_DWORD,
                 std::string(4, '\1'));
         },
         "REGEDIT4\n"
         "\n"
         "[" + ui + "]\n"
         "\"MaxSubject\"=dword:00000019\n"
         "\"Gone\"=\"drop me\"\n"
         "\"Blob\"=hex:01,02,03\n"
         "\n"
         "[HKEY_CURRENT_USER\\Removed]\n"
         "\"x\"=dword:00000001\n"
         "\n"
         "[HKEY_CURRENT_USER\\ControlPanel\\Volume]\n"
         "\"Volume\"=dword:01010101\n"
         "\n"},
    };
    const std::string path = root_ + "/registry.reg";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ulctest::WriteHostFile(path, file);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        int line = -1;
        std::string message;
        ASSERT_TRUE(ce::LoadRegistryFile(path, &line, &message)) << line << ": " << message;
        row.change();
        const std::string now = ce::RegistryText();
        bool written = true;
        ASSERT_TRUE(ce::UpdateRegistryFile(path, &written));
        const std::string after = ulctest::ReadHostFile(path);
        if (row.expected.empty()) {
            EXPECT_FALSE(written);
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, before.st_ino) << "the file was not replaced";
            EXPECT_EQ(after, file);
        } else {
            EXPECT_TRUE(written);
            EXPECT_EQ(after, row.expected);
        }
        // Whatever was written loads back as the registry was.
        ASSERT_TRUE(ce::LoadRegistryFile(path, &line, &message)) << line << ": " << message;
        EXPECT_EQ(ce::RegistryText(), now);
        // And a second update with no change leaves it alone.
        ASSERT_TRUE(ce::UpdateRegistryFile(path, &written));
        EXPECT_FALSE(written);
        for (HKEY key : open_)
            RegCloseKey(key);
        open_.clear();
    }
}

// Two processes on one registry file: each loads it, changes what it
// changes, and saves. The second save finds the file rewritten by the first
// and puts only its own changes into it.
TEST_F(RegistryTest, UpdateMergesOwnChangesIntoAFileRewrittenSince) {
    const std::string loaded =
        "REGEDIT4\n\n; by hand\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n\"y\"=dword:2\n\n"
        "[HKEY_CURRENT_USER\\B]\n\"z\"=dword:3\n";
    // What the other process saved meanwhile: a new value and key, a value
    // changed, and for the last rows key A removed.
    const std::string theirs =
        "REGEDIT4\n\n; by hand\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n\"y\"=dword:5\n"
        "\"w\"=dword:7\n\n[HKEY_CURRENT_USER\\B]\n\"z\"=dword:3\n\n[HKEY_CURRENT_USER\\D]\n";
    const std::string theirsWithoutA =
        "REGEDIT4\n\n; by hand\n[HKEY_CURRENT_USER\\B]\n\"z\"=dword:3\n";
    struct Row {
        const char* label;
        const std::string* onDisk;
        std::function<void()> change;
        std::string expected;  // the registry the file then holds; "" for: not written
    };
    const Row rows[] = {
        {"nothing changed here: their file stays", &theirs,
         [this] { Open(HKEY_CURRENT_USER, u"A"); }, ""},
        {"values set, removed and a key made and removed", &theirs,
         [this] {
             HKEY a = Open(HKEY_CURRENT_USER, u"A");
             Set(a, u"x", REG_DWORD, std::string("\x0a\0\0\0", 4));
             ASSERT_EQ(RegDeleteValueW(a, u"y"), ERROR_SUCCESS);
             ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"B"), ERROR_SUCCESS);
             Set(Create(HKEY_CURRENT_USER, u"C"), u"new", REG_SZ, Sz(u"n"));
         },
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:0000000a\n\"w\"=dword:00000007\n\n"
         "[HKEY_CURRENT_USER\\D]\n\n[HKEY_CURRENT_USER\\C]\n\"new\"=\"n\"\n\n"},
        {"a key they removed comes back with only what changed in it here", &theirsWithoutA,
         [this] { Set(Open(HKEY_CURRENT_USER, u"A"), u"y", REG_DWORD, std::string(4, '\0')); },
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\B]\n\"z\"=dword:00000003\n\n"
         "[HKEY_CURRENT_USER\\A]\n\"y\"=dword:00000000\n\n"},
        {"a key they removed and only read here stays removed", &theirsWithoutA,
         [this] {
             ASSERT_NE(Open(HKEY_CURRENT_USER, u"A"), nullptr);
             Set(Create(HKEY_CURRENT_USER, u"E"), u"e", REG_DWORD, std::string(4, '\1'));
         },
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\B]\n\"z\"=dword:00000003\n\n"
         "[HKEY_CURRENT_USER\\E]\n\"e\"=dword:01010101\n\n"},
    };
    const std::string path = root_ + "/registry.reg";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ulctest::WriteHostFile(path, loaded);
        ASSERT_TRUE(ce::LoadRegistryFile(path, nullptr, nullptr));
        row.change();
        const std::string now = ce::RegistryText();
        ulctest::WriteHostFile(path, *row.onDisk);
        bool written = false;
        ASSERT_TRUE(ce::UpdateRegistryFile(path, &written));
        const std::string after = ulctest::ReadHostFile(path);
        if (row.expected.empty()) {
            EXPECT_FALSE(written);
            EXPECT_EQ(after, *row.onDisk);
        } else {
            EXPECT_TRUE(written);
            EXPECT_NE(after.find("; by hand"), std::string::npos) << "their lines stay: " << after;
            ASSERT_TRUE(ce::LoadRegistryFile(path, nullptr, nullptr));
            EXPECT_EQ(ce::RegistryText(), row.expected);
        }
        for (HKEY key : open_)
            RegCloseKey(key);
        open_.clear();
    }

    // A file edited into a bad line meanwhile is left as it is, and the save fails.
    ulctest::WriteHostFile(path, loaded);
    ASSERT_TRUE(ce::LoadRegistryFile(path, nullptr, nullptr));
    Set(Create(HKEY_CURRENT_USER, u"F"), u"f", REG_DWORD, std::string(4, '\0'));
    ulctest::WriteHostFile(path, "REGEDIT4\n\nnot a line\n");
    EXPECT_FALSE(ce::UpdateRegistryFile(path));
    EXPECT_EQ(ulctest::ReadHostFile(path), "REGEDIT4\n\nnot a line\n");
}

TEST_F(RegistryTest, UpdateKeepsCrLfAndWritesAMissingFile) {
    const std::string path = root_ + "/registry.reg";
    ulctest::WriteHostFile(path, "REGEDIT4\r\n\r\n; crlf\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:1\r\n");
    ASSERT_TRUE(ce::LoadRegistryFile(path, nullptr, nullptr));
    Set(Create(HKEY_CURRENT_USER, u"A"), u"m", REG_SZ, Sz(u"x"));
    ASSERT_TRUE(ce::UpdateRegistryFile(path));
    EXPECT_EQ(ulctest::ReadHostFile(path),
              "REGEDIT4\r\n\r\n; crlf\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:1\r\n\"m\"=\"x\"\r\n");

    // A fresh registry with no file yet gets its file, whole.
    ce::ClearRegistry();
    const std::string fresh = root_ + "/fresh.reg";
    bool written = false;
    ASSERT_TRUE(ce::UpdateRegistryFile(fresh, &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(ulctest::ReadHostFile(fresh), "REGEDIT4\n\n");
    EXPECT_FALSE(ce::UpdateRegistryFile(root_ + "/missing/x.reg"));
}

}  // namespace
