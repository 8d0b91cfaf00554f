// The device registry: keys without regard to case, the open records, the
// query size rules, enumeration, deletion, the fault points and the limits of
// key names and depth. Its text form is tested in RegistryFileTest.cpp.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/registry.h"
#include "platform/testing/testing.h"
#include "tests/platform/RegistryFixture.h"

namespace {

using ulctest::kCanary;
using ulctest::kUntouched;
using ulctest::kUntouchedHandle;
using ulctest::RegistryTest;
using ulctest::Stored;
using ulctest::Sz;

// Exercises the registry calls themselves: how names are matched, what the create, open, query,
// enumerate and delete calls return, and what they leave in their outputs when they fail. Tables
// of calls run against one shared registry, and in places a row relies on the keys that earlier
// rows made. Besides the return codes, the tests read the platform's own records of opens and
// created keys, and compare the rendered registry text to show that a refused call changed
// nothing.
TEST_F(RegistryTest, KeysMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    HKEY made = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Tavistra\\Caf\u00E9");
    Set(made, u"Volume", REG_DWORD, std::string("\x05\0\0\0", 4));

    struct Row {
        const char* label;
        HKEY root;
        const char16_t* path;
        bool found;
    };
    // Empty parts of a path are skipped, so leading, doubled and trailing backslashes make no
    // difference. The accented letter is matched in both cases, so folding is not limited to
    // ASCII. A part has to match a whole name, and the roots are separate trees.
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
            // Every open gives a handle of its own even for the same key, so each one has to be
            // closed separately.
            EXPECT_NE(again, key);
            EXPECT_TRUE(Get(again, u"volume").has_value());
        }
    }
    // Opened in other capitals, yet listed as first created: opening a key never changes how it is
    // spelled.
    EXPECT_EQ(Subkeys(Open(HKEY_LOCAL_MACHINE, u"software")),
              std::vector<std::u16string>{u"Tavistra"});
    EXPECT_EQ(Subkeys(Open(HKEY_LOCAL_MACHINE, u"software\\TAVISTRA")),
              std::vector<std::u16string>{u"Caf\u00E9"});
}

// Walks through a chain of opens and creates, checking after each call the return code, the
// disposition, the one record it added and the keys it made. A plain open of a missing key must
// fail without making anything.
TEST_F(RegistryTest, OpensAreRecordedAndOnlyCreateMakesKeys) {
    using Keys = std::vector<std::u16string>;
    struct Row {
        const char* label;
        bool create;
        HKEY base; // null: the handle the row before opened
        const char16_t* path;
        DWORD access;
        LSTATUS status;
        DWORD disposition;
        // The path as it is recorded: the full name of the root, then the parts as the caller
        // spelled them, with the empty ones dropped. A path relative to a handle is recorded in
        // full, with the path of the handle's key in front.
        const char16_t* recorded;
        // The keys that this call added, parents first. For `Software\TAVISTRA\\Settings\Sounds\`
        // that is a single key, because the upper three were already there in other capitals.
        Keys made;
    };
    // The order matters: later rows open what earlier ones created, and the two relative rows use
    // the handle that the row before them opened. In the second of those the path is a lone
    // backslash, so it has no parts and opens the key of the handle itself.
    const Row rows[] = {
        {"plain open of a missing key",
         false,
         HKEY_LOCAL_MACHINE,
         u"\\SOFTWARE\\Tavistra",
         KEY_READ,
         ERROR_FILE_NOT_FOUND,
         kUntouched,
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra",
         {}},
        {"create with its parents",
         true,
         HKEY_LOCAL_MACHINE,
         u"\\SOFTWARE\\Tavistra\\Settings",
         KEY_ALL_ACCESS,
         ERROR_SUCCESS,
         REG_CREATED_NEW_KEY,
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Settings",
         {u"HKEY_LOCAL_MACHINE\\SOFTWARE", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra",
          u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Settings"}},
        {"create below, other capitals",
         true,
         HKEY_LOCAL_MACHINE,
         u"Software\\TAVISTRA\\\\Settings\\Sounds\\",
         KEY_WRITE,
         ERROR_SUCCESS,
         REG_CREATED_NEW_KEY,
         u"HKEY_LOCAL_MACHINE\\Software\\TAVISTRA\\Settings\\Sounds",
         {u"HKEY_LOCAL_MACHINE\\Software\\TAVISTRA\\Settings\\Sounds"}},
        {"create of an existing key",
         true,
         HKEY_LOCAL_MACHINE,
         u"\\SoftWare\\tavistra\\settings",
         KEY_QUERY_VALUE,
         ERROR_SUCCESS,
         REG_OPENED_EXISTING_KEY,
         u"HKEY_LOCAL_MACHINE\\SoftWare\\tavistra\\settings",
         {}},
        {"plain open of an existing key",
         false,
         HKEY_LOCAL_MACHINE,
         u"\\SOFTWARE\\Tavistra",
         KEY_READ,
         ERROR_SUCCESS,
         kUntouched,
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra",
         {}},
        {"create relative to a handle",
         true,
         nullptr,
         u"Log",
         KEY_SET_VALUE,
         ERROR_SUCCESS,
         REG_CREATED_NEW_KEY,
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Log",
         {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Log"}},
        {"plain open relative to a handle",
         false,
         nullptr,
         u"\\",
         KEY_READ,
         ERROR_SUCCESS,
         kUntouched,
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavistra\\Log",
         {}},
        {"a line break in a name",
         true,
         HKEY_CURRENT_USER,
         u"\\Parent\\a\nb",
         KEY_WRITE,
         ERROR_INVALID_NAME,
         kUntouched,
         u"HKEY_CURRENT_USER\\Parent\\a\nb",
         {}},
        {"classes root",
         true,
         HKEY_CLASSES_ROOT,
         u"\\.vcf",
         KEY_WRITE,
         ERROR_SUCCESS,
         REG_CREATED_NEW_KEY,
         u"HKEY_CLASSES_ROOT\\.vcf",
         {u"HKEY_CLASSES_ROOT\\.vcf"}},
    };
    HKEY last = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The records grow over the whole test, so their sizes are noted here and only what this
        // call adds is compared.
        const size_t opensBefore = ce::testing::RegistryOpens().size();
        const Keys keysBefore = ce::testing::KeysCreated();
        HKEY key = kUntouchedHandle;
        // Stays as it is when a create fails, and in the open rows too, since a plain open has no
        // disposition to report.
        DWORD disposition = kUntouched;
        LSTATUS status =
            row.create ? RegCreateKeyExW(row.base ? row.base : last, row.path, 0, nullptr, 0,
                                         row.access, nullptr, &key, &disposition)
                       : RegOpenKeyExW(row.base ? row.base : last, row.path, 0, row.access, &key);
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(disposition, row.disposition);
        if (status == ERROR_SUCCESS) {
            open_.push_back(key);
            // Kept for the rows with a null base. A failed call leaves it alone, so it is always
            // the last handle that was really opened.
            last = key;
        } else {
            EXPECT_EQ(key, nullptr);
        }

        auto opens = ce::testing::RegistryOpens();
        // A call leaves exactly one record whether it succeeds or not. The check also guards the
        // reads of the last record below.
        ASSERT_EQ(opens.size(), opensBefore + 1);
        EXPECT_EQ(ce::ToUtf8(opens.back().path), ce::ToUtf8(row.recorded));
        EXPECT_EQ(opens.back().access, row.access);
        EXPECT_EQ(opens.back().create, row.create);
        EXPECT_EQ(opens.back().created, !row.made.empty());
        EXPECT_EQ(opens.back().succeeded, row.status == ERROR_SUCCESS);
        Keys made = ce::testing::KeysCreated();
        ASSERT_GE(made.size(), keysBefore.size());
        // Keys are recorded in the order they are made, so the new ones are the tail behind the
        // old count.
        EXPECT_EQ(Keys(made.begin() + keysBefore.size(), made.end()), row.made);
    }
    // The create with the line break failed as a whole: its valid first part, `Parent`, was not
    // left behind.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Parent"), nullptr);
    // The rows spelled this key in three ways, and still there is just one of it.
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), Keys{u"SOFTWARE"});

    // A reset empties the registry and forgets the records.
    ce::testing::ResetPlatform();
    // The reset has already made these handles invalid, as the failing close at the end shows, so
    // TearDown must not go through them.
    open_.clear();
    EXPECT_TRUE(ce::testing::RegistryOpens().empty());
    EXPECT_TRUE(ce::testing::KeysCreated().empty());
    EXPECT_TRUE(Subkeys(HKEY_LOCAL_MACHINE).empty());
    EXPECT_EQ(RegCloseKey(last), ERROR_INVALID_HANDLE);
}

// Covers how a query treats its three optional outputs. The buffer is filled with a marker byte
// beforehand, so the rows can tell how many bytes were copied and that nothing was written beyond
// them.
TEST_F(RegistryTest, QueryFollowsTheSizeRules) {
    HKEY key = Create(HKEY_CURRENT_USER, u"\\Settings");
    // Three characters and the NUL, two bytes apiece, make the 8 bytes that the rows below expect.
    Set(key, u"Text", REG_SZ, Sz(u"abc"));
    Set(key, u"Number", REG_DWORD, std::string("\x2A\0\0\0", 4));
    Set(key, u"Empty", REG_BINARY, "");
    Set(key, nullptr, REG_SZ, Sz(u"d"));

    struct Row {
        const char* label;
        const char16_t* name;
        bool withData;
        bool withSize;
        // What the caller claims as its buffer size. The real buffer is always 12 bytes, so a
        // write past a smaller claim lands in marked bytes and is seen.
        DWORD capacity;
        bool withType;
        LSTATUS status;
        DWORD size;         // what *dataSize must hold afterwards
        DWORD type;         // what *type must hold afterwards
        std::string copied; // the bytes at the buffer's start afterwards
    };
    const std::string untouched(12, static_cast<char>(kCanary));
    // A buffer that is too small still learns the type and the needed size: with 7 bytes offered,
    // the size becomes 8 and nothing is copied. Asking for the size without a buffer is a success,
    // but a buffer without a size is refused. A missing value leaves the size at the 12 passed in.
    // An empty value succeeds even with a capacity of 0.
    const Row rows[] = {
        {"exact fit", u"Text", true, true, 8, true, ERROR_SUCCESS, 8, REG_SZ, Sz(u"abc")},
        {"larger buffer", u"TEXT", true, true, 12, true, ERROR_SUCCESS, 8, REG_SZ, Sz(u"abc")},
        {"one byte short", u"Text", true, true, 7, true, ERROR_MORE_DATA, 8, REG_SZ, untouched},
        {"zero capacity", u"Text", true, true, 0, true, ERROR_MORE_DATA, 8, REG_SZ, untouched},
        {"size only", u"Text", false, true, 0, true, ERROR_SUCCESS, 8, REG_SZ, untouched},
        {"type only", u"Number", false, false, 0, true, ERROR_SUCCESS, kUntouched, REG_DWORD,
         untouched},
        {"data without a size", u"Text", true, false, 0, true, ERROR_INVALID_PARAMETER, kUntouched,
         kUntouched, untouched},
        {"no type asked", u"Number", true, true, 4, false, ERROR_SUCCESS, 4, kUntouched,
         std::string("\x2A\0\0\0", 4)},
        {"dword read as text", u"number", true, true, 12, true, ERROR_SUCCESS, 4, REG_DWORD,
         std::string("\x2A\0\0\0", 4)},
        {"empty value", u"Empty", true, true, 0, true, ERROR_SUCCESS, 0, REG_BINARY, untouched},
        {"default by null name", nullptr, true, true, 12, true, ERROR_SUCCESS, 4, REG_SZ, Sz(u"d")},
        {"default by empty name", u"", true, true, 12, true, ERROR_SUCCESS, 4, REG_SZ, Sz(u"d")},
        {"missing value", u"Missing", true, true, 12, true, ERROR_FILE_NOT_FOUND, 12, kUntouched,
         untouched},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string buffer = untouched;
        // Where the row passes no size, the marker stays in the variable, and the row lists the
        // marker as its expected size.
        DWORD size = row.withSize ? row.capacity : kUntouched;
        DWORD type = kUntouched;
        EXPECT_EQ(RegQueryValueExW(key, row.name, nullptr, row.withType ? &type : nullptr,
                                   row.withData ? reinterpret_cast<BYTE*>(buffer.data()) : nullptr,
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
    // Overwrites the caller's string after the value was set; if the registry had kept a pointer
    // to it, the next query would return these letters.
    text.assign(text.size(), 'x');
    EXPECT_EQ(Get(key, u"Text"), (Stored{REG_SZ, Sz(u"longer text")}));
    EXPECT_EQ(RegDeleteValueW(key, u"TEXT"), ERROR_SUCCESS);
    // `Text` and `text` were one value, so after a single delete there is no second one to find.
    EXPECT_EQ(RegDeleteValueW(key, u"Text"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(Get(key, u"Text").has_value());
}

TEST_F(RegistryTest, EnumeratesAndDeletesKeys) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\List");
    // Created out of alphabetical order, and one of them with two levels below it. The list must
    // keep this order and show `alpha` alone, not the keys under it.
    for (const char16_t* name : {u"Zeta", u"alpha\\Child\\Grandchild", u"Mid"})
        Create(key, name);

    struct Row {
        const char* label;
        DWORD index;
        DWORD capacity;
        LSTATUS status;
        const char16_t* name; // null: buffer and length untouched
    };
    // The capacity counts characters with the terminating NUL. `Zeta` has four letters and fits in
    // 5; `alpha` has five, so 5 is too small and 6 is an exact fit.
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
        EXPECT_EQ(
            RegEnumKeyExW(key, row.index, buffer, &length, nullptr, nullptr, nullptr, nullptr),
            row.status);
        if (row.name) {
            EXPECT_EQ(std::u16string(buffer), row.name);
            // The length that comes back leaves out the NUL, unlike the capacity passed in: 6 goes
            // in for `alpha` and 5 comes out.
            EXPECT_EQ(length, std::u16string(row.name).size());
        } else {
            EXPECT_EQ(buffer[0], u'#');
            // On failure the length is not changed, so it does not tell how much room the name
            // would need.
            EXPECT_EQ(length, row.capacity);
        }
    }

    // Deleting is recursive; a handle below the deleted key fails cleanly.
    HKEY child = Open(key, u"ALPHA\\child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"software\\list\\Alpha"), ERROR_SUCCESS);
    EXPECT_EQ(Subkeys(key), (std::vector<std::u16string>{u"Zeta", u"Mid"}));
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\List\\alpha\\Child"), nullptr);
    // The handle itself is still valid, which is why the error names a deleted key and not a bad
    // handle.
    EXPECT_EQ(RegSetValueExW(child, u"x", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
    EXPECT_EQ(Get(child, u"x"), std::nullopt);
    HKEY orphan = kUntouchedHandle;
    // Nothing can be created below a deleted key either, as the new key would hang from a parent
    // that is no longer in the tree.
    EXPECT_EQ(RegCreateKeyExW(child, u"New", 0, nullptr, 0, KEY_WRITE, nullptr, &orphan, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(key, u"alpha"), ERROR_FILE_NOT_FOUND);

    // Closing: a root is a no-op, a handle once, anything else is refused.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // A handle to a deleted key still has to be closed, and closing it succeeds.
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    // Taken off the list because it has just been closed; TearDown would otherwise close it again.
    std::erase(open_, child);
    EXPECT_EQ(RegCloseKey(child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(kUntouchedHandle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

// Makes the platform refuse one call at a time and checks that a refused call returns access
// denied, changes no key and, for an open or create, still leaves its record.
TEST_F(RegistryTest, FaultPointsDenyAccessAndChangeNothing) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Faults");
    Set(key, u"Value", REG_DWORD, std::string("\x01\0\0\0", 4));

    struct Row {
        const char* label;
        const char* point;
        std::function<LSTATUS(HKEY*)> call;
        // True where the call goes through the open path. Such a call adds a record and writes a
        // handle; a query does neither.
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
             // This function runs twice, first with the fault armed and then without it, so it
             // checks both outcomes: outputs left alone on failure, the stored 1 on success.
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
        // The count is compared as a difference, so faults injected earlier do not disturb it.
        const long injectedBefore = ce::testing::FaultsInjected(row.point);
        // Armed for a single call: the next one is refused, and the repeat at the end of the loop
        // goes through.
        ASSERT_TRUE(ce::testing::ArmFault(row.point, 1));

        HKEY out = kUntouchedHandle;
        EXPECT_EQ(row.call(&out), ERROR_ACCESS_DENIED);
        EXPECT_EQ(ce::testing::FaultsInjected(row.point), injectedBefore + 1);
        // For the create row this shows that neither `New` nor the key below it was made before
        // the refusal.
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
        // The query row leaves the marker in `out`, which is not a handle and must not reach the
        // list.
        if (row.isOpen)
            open_.push_back(out);
    }
}

// A key path of `depth` levels below HKEY_LOCAL_MACHINE, each named `name`.
std::string DeepPath(size_t depth, const std::string& name = "k") {
    std::string path = "HKEY_LOCAL_MACHINE";
    // The root does not count as a level: a depth of 2 gives the root followed by `\k\k`.
    for (size_t i = 0; i < depth; ++i)
        path += "\\" + name;
    return path;
}

// Tries the loader just inside and just outside its limits of 512 levels and 255 characters a
// name. What is accepted must also survive a save and a reload.
TEST_F(RegistryTest, KeysStayWithinTheRegistrysLimits) {
    const std::string longest(REG_MAX_KEY_NAME_LENGTH, 'n');
    struct Row {
        const char* label;
        std::string section;
        bool loads;
        const char* says;
    };
    // The long name passes at 255 characters and fails with one `x` added. A section that merely
    // deletes a key is held to the same depth, although it would create nothing.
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
        const std::string text = "REGEDIT4\n\n; limits\n[HKEY_CURRENT_USER\\Before]\n\n[" +
                                 row.section + "]\n\"v\"=dword:1\n";
        int line = -1;
        std::string message;
        ASSERT_EQ(ce::LoadRegistryText(text, &line, &message), row.loads) << message;
        if (!row.loads) {
            EXPECT_EQ(line, 6);
            EXPECT_NE(message.find(row.says), std::string::npos) << message;
            // `Before` stood ahead of the bad section and is valid, yet it is missing here: a
            // refused load applies nothing.
            EXPECT_EQ(ce::RegistryText(), "REGEDIT4\n\n");
            continue;
        }
        // What loads saves and loads back the same.
        const std::string saved = ce::RegistryText();
        // The value must follow directly below the full path, so a deep key is written as one
        // section with its whole name.
        EXPECT_NE(saved.find("[" + row.section + "]\n\"v\"=dword:00000001\n"), std::string::npos);
        ASSERT_TRUE(ce::SaveRegistryFile(root_ + "/deep.reg"));
        ASSERT_TRUE(ce::LoadRegistryFile(root_ + "/deep.reg", &line, &message)) << message;
        EXPECT_EQ(ce::RegistryText(), saved);
    }
}

// Checks the same limits for keys made by call instead of loaded from text. Depth and name length
// are refused with different codes.
TEST_F(RegistryTest, CreatingAKeyBeyondTheLimitsFails) {
    std::u16string deep;
    // Stops one short of the limit, leaving room for a single level below `parent`.
    for (size_t i = 0; i < REG_MAX_KEY_DEPTH - 1; ++i)
        deep += u"\\d";
    HKEY parent = Create(HKEY_LOCAL_MACHINE, deep.c_str()); // 511 levels
    const std::u16string longest(REG_MAX_KEY_NAME_LENGTH, u'n');
    struct Row {
        const char* label;
        HKEY base;
        std::u16string path;
        LSTATUS status;
    };
    // Depth is counted from the root, not from the handle: `parent` is at 511, so `last` reaches
    // 512 and passes, while `a\b` would reach 513. The row from the root arrives at the same 513
    // by its full path.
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
            // The rendered text would show `a` or `ok`, the valid first parts of two refused
            // paths, had they been created before the limit was noticed.
            EXPECT_EQ(ce::RegistryText(), before) << "no part of the path was made";
        }
    }
}

} // namespace
