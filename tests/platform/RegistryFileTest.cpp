// The registry's REGEDIT4 text form: each kind of line loaded, a bad line
// refused, the text written and loaded back, a saved file complete or absent,
// and an update that keeps the user's lines and merges into a file another
// process rewrote.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/registry.h"
#include "platform/testing/testing.h"
#include "tests/platform/RegistryFixture.h"

namespace {

using ulctest::RegistryTest;
using ulctest::Stored;
using ulctest::Sz;

// Drives the registry's text form through its whole cycle: text is parsed into keys, the keys are
// checked through the registry calls, and the registry is rendered, saved to a file or merged into
// one. The registry is a single shared store, so a load or a clear replaces what the row before
// left, and handles have to be opened again afterwards. The update tests depend on a strict order:
// write the file, load it, change the registry, then update, because an update carries over what
// changed since the load.
TEST_F(RegistryTest, LoadsEachKindOfLine) {
    // The length is passed explicitly because a string built from the bare literal would end at
    // its first zero byte. The four bytes are little-endian, so 0A 00 00 00 is the number 10 that
    // `dword:0000000a` spells.
    const std::string dword10("\x0A\0\0\0", 4);
    // The text of a row is a complete file with its own header, since a load starts from an empty
    // registry and nothing carries over from the row before.
    struct Row {
        const char* label;
        std::string text;
        HKEY root;
        const char16_t* key;
        // Null and the empty string both name the default value, the one the text writes as `@`;
        // one row asks with null and another with the empty string.
        const char16_t* name;
        std::optional<Stored> value; // nullopt: the value must be missing
        // Tells a deleted key from a deleted value: both rows expect no value, but after a value
        // is deleted its key must still open.
        bool keyExists = true;
    };
    // Several rows look a key or value up in other capitals than the text uses, so they test
    // matching as well as parsing. The hex rows are raw bytes: `hex(2):25,00,00,00` holds the
    // UTF-16LE units 0x0025 and 0, which is what Sz gives for a single percent sign. In the
    // continued rows the backslash joins the lines, and blanks before the next byte are skipped.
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
        {"empty text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=\"\"\n", HKEY_LOCAL_MACHINE, u"A",
         u"n", Stored{REG_SZ, Sz(u"")}},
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
        {"default value", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n@=\"d\"\n", HKEY_LOCAL_MACHINE, u"A",
         nullptr, Stored{REG_SZ, Sz(u"d")}},
        {"later line wins", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=\"x\"\n\"N\"=dword:a\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", Stored{REG_DWORD, dword10}},
        {"value deleted", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"n\"=dword:1\n\"N\"=-\n",
         HKEY_LOCAL_MACHINE, u"A", u"n", std::nullopt},
        {"key deleted",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"n\"=dword:1\n[-hkey_local_machine\\a\\b]\n",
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
        // A marker, so that the output of a failed load shows whether the loader wrote a message
        // of its own.
        std::string message = "untouched";
        ASSERT_TRUE(ce::LoadRegistryText(row.text, &line, &message)) << line << ": " << message;
        HKEY key = Open(row.root, row.key);
        // Stops the test on a mismatch; the value is then looked up only if the row expects the
        // key to be there.
        ASSERT_EQ(key != nullptr, row.keyExists);
        if (key) {
            // Get returns nullopt for a missing value, so the row with a deleted value passes by
            // comparing two empty optionals.
            EXPECT_EQ(Get(key, row.name), row.value);
        }
    }
    // Each load replaced the whole registry: only the last row's keys remain.
    EXPECT_TRUE(Subkeys(HKEY_CURRENT_USER).empty());
    // The key was opened as `A]B` but is listed as `a]b`: the spelling in the text is kept, and
    // the section name ends at the last bracket of the line, not the first.
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"a]b"});
}

// A load takes effect as a whole or not at all. The rows put a bad line behind lines that would
// change a value, delete a key and create another, and then check that none of this happened and
// that the bad line was the one reported.
TEST_F(RegistryTest, RefusesABadLineAndKeepsTheRegistry) {
    // This handle stays open across every refused load below. It would stop working if a refused
    // load swapped in new keys, even ones with equal contents.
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
        // No row expects -1, so a load that fails without setting the line number is caught.
        int line = -1;
        std::string message;
        EXPECT_FALSE(ce::LoadRegistryText(row.text, &line, &message));
        EXPECT_EQ(line, row.line);
        // The wording is left free; a refused load just has to say something.
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(ce::RegistryText(), before);
        // The open handle still reaches the same, living key.
        EXPECT_EQ(Get(kept, u"value"), (Stored{REG_DWORD, std::string("\x07\0\0\0", 4)}));
    }
    // Shows that `good` loads when nothing bad follows it, so the rows above failed because of the
    // lines they added. The null arguments show that the line and message outputs are optional.
    ASSERT_TRUE(ce::LoadRegistryText(good, nullptr, nullptr));
    EXPECT_EQ(Get(kept, u"value"), std::nullopt) << "a load replaces the keys behind old handles";
}

// Compares the exact text. A key gets a section when it has values or has no subkeys, so `Leaf`
// and `Empty` appear although they hold nothing, while `SOFTWARE` and `Only` are merely implied by
// the paths below them. Values come out in the order they were set, which is why the default value
// stands second.
TEST_F(RegistryTest, WritesRegeditText) {
    // HKEY_CURRENT_USER first, to show the roots are written in their own order.
    Create(HKEY_CURRENT_USER, u"Empty");
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavistra");
    // Stored little-endian as 0A 01 00 00 and written as a number, padded to eight digits:
    // `0000010a`.
    Set(key, u"Volume", REG_DWORD, std::string("\x0A\x01\0\0", 4));
    // The null name is written as `@`, and inside the quotes both the backslash and the quote get
    // a backslash in front.
    Set(key, nullptr, REG_SZ, Sz(u"C:\\a \"b\""));
    // Quoted text always loads as REG_SZ, so this type has to be written as hex with its type
    // number, or it would come back as a plain string.
    Set(key, u"Path", REG_EXPAND_SZ, Sz(u"%"));
    std::string blob;
    // Twenty-six bytes, one more than the first line of this value holds. They run from 0 to 250,
    // so the last, `fa`, lands alone on the continuation line and shows the wrap, its backslash
    // and the two-space indent.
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

// Saves the registry, empties it, loads the file and compares twice, first the rendered text and
// then the values through the registry calls. The values are picked to strain the format: quotes,
// line breaks, text without its terminator and sizes that do not suit their type.
TEST_F(RegistryTest, SavedTextLoadsBackExactly) {
    // A NUL inside a literal would end the string built from it; joining this one-character string
    // in keeps it.
    const std::u16string nul(1, u'\0');
    std::string blob;
    // Counts down from 255 to 196, so the high bit is set in every byte and the hex needs more
    // than one line.
    for (int i = 0; i < 60; ++i)
        blob += static_cast<char>(255 - i);
    struct Row {
        const char16_t* name;
        DWORD type;
        std::string bytes;
    };
    // The value named `@` and the default value sit in the same key and must not become one. `No
    // NUL`, `Odd length` and `Short dword` carry bytes that quoted text or a four-byte dword
    // cannot express, yet must come back unchanged with their type. The first row is 0x8000000A, a
    // dword with its top bit set.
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
    // Brackets and quotes in a key name, which the section line must carry without ending early; a
    // value in the child makes sure that the whole path was read.
    Set(Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Name [x] \"\u00FC\"\\Child"), u"n", REG_SZ,
        Sz(u"v"));
    // A predefined root can hold values itself, and then needs a section with no path after its
    // name.
    Set(HKEY_LOCAL_MACHINE, u"At the root", REG_DWORD, std::string(4, '\0'));
    // A dash marks a deletion and a semicolon a comment, but only at the start of a section or
    // line; at the start of a key name they are ordinary characters.
    Create(HKEY_CURRENT_USER, u"-Dash\\;Semi");
    Set(Create(HKEY_CLASSES_ROOT, u".vcf"), nullptr, REG_SZ, Sz(u"vcard"));

    const std::string text = ce::RegistryText();
    const std::string path = root_ + "/registry.txt";
    ASSERT_TRUE(ce::SaveRegistryFile(path));
    EXPECT_EQ(ulctest::ReadHostFile(path), text);
    // Emptied first, so that what is found later can only have come from the file.
    ce::ClearRegistry();
    ASSERT_EQ(ce::RegistryText(), "REGEDIT4\n\n");
    int line = -1;
    std::string message;
    ASSERT_TRUE(ce::LoadRegistryFile(path, &line, &message)) << line << ": " << message;
    EXPECT_EQ(ce::RegistryText(), text);

    // The text could lose something in both directions alike; the values say
    // it did not.
    settings = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavistra\\Settings");
    // The handle from before the clear no longer leads to the loaded keys, so `settings` was
    // opened anew, and the loop below relies on it.
    ASSERT_NE(settings, nullptr);
    for (const Row& v : values) {
        SCOPED_TRACE(ce::ToUtf8(v.name ? v.name : u"(default)"));
        EXPECT_EQ(Get(settings, v.name), (Stored{v.type, v.bytes}));
    }
    using Names = std::vector<std::u16string>;
    // Subkeys come back in the order they were created, not sorted: `Name` follows the key made
    // before it.
    EXPECT_EQ(Subkeys(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE")),
              (Names{u"Tavistra", u"Name [x] \"\u00FC\""}));
    EXPECT_EQ(Subkeys(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavistra")),
              (Names{u"Settings", u"Empty"}));
    // The key was made with a small u-umlaut and is opened with the capital one, so case folding
    // has to reach beyond ASCII after a load too.
    EXPECT_EQ(Get(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Name [x] \"\u00DC\"\\child"), u"N"),
              (Stored{REG_SZ, Sz(u"v")}));
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, u"At the root"), (Stored{REG_DWORD, std::string(4, '\0')}));
    EXPECT_NE(Open(HKEY_CURRENT_USER, u"-dash\\;semi"), nullptr);
    // `.vcf` is a key under the classes root, not a value of it; the text it was given is the
    // default value of that key, read on the next line.
    EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u".vcf"), std::nullopt);
    EXPECT_EQ(Get(Open(HKEY_CLASSES_ROOT, u".vcf"), u""), (Stored{REG_SZ, Sz(u"vcard")}));
}

// Lists a folder so that a test can compare its whole contents, which also reveals stray files. A
// folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, and the rows compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Tries saves that must fail and saves that must succeed, and after each compares the full listing
// of the folder. A half-written file or a leftover working file would show up as an extra name.
TEST_F(RegistryTest, SavedFileIsCompleteOrAbsent) {
    Set(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\A"), u"n", REG_DWORD, std::string(4, '\1'));
    ASSERT_EQ(mkdir((root_ + "/folder").c_str(), 0777), 0);
    ulctest::WriteHostFile(root_ + "/old.txt", "old");

    using Names = std::vector<std::string>;
    struct Row {
        const char* label;
        std::string path;
        bool saved;
        Names entries; // of the root folder afterwards
    };
    // The rows share one folder and run in this order: `new.txt` is listed only in the last row,
    // which creates it. The failing rows come first and must leave `old.txt` and the folder in
    // place.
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
        // When the target path is itself a folder, nothing may be left inside it either.
        EXPECT_TRUE(Entries(root_ + "/folder").empty());
        if (row.saved) {
            EXPECT_EQ(ulctest::ReadHostFile(row.path), ce::RegistryText());
        }
    }

    int line = -1;
    std::string message;
    // One path does not exist and the other is a folder, so neither gives any text to parse.
    for (const std::string& unreadable : {root_ + "/missing.txt", root_ + "/folder"}) {
        SCOPED_TRACE(unreadable);
        line = -1;
        message.clear();
        EXPECT_FALSE(ce::LoadRegistryFile(unreadable, &line, &message));
        // Zero means that the file could not be read at all; a bad line in a readable file is
        // reported by its number, counted from 1.
        EXPECT_EQ(line, 0);
        EXPECT_FALSE(message.empty());
    }
    // A load that fails to read its file keeps the registry as it was, just as one with a bad line
    // does.
    EXPECT_NE(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\A"), nullptr);
}

// An update edits the file's own lines instead of writing the registry afresh. Untouched lines
// keep their comments, spacing and spelling, a changed value has its line rewritten, and with no
// change the file is not written. Every row then reloads the file and expects the same registry as
// before the update.
TEST_F(RegistryTest, UpdateKeepsTheUsersLines) {
    // Written as a person might and the writer would not: spaces around an equals sign, a dword of
    // two digits, three hex bytes split over two lines, and comments in between. If the file were
    // simply rendered again, these would be lost.
    const std::string file = "REGEDIT4\n"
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
        // Runs between the load and the update, so what it does is the whole difference that the
        // update has to find.
        std::function<void()> change;
        std::string expected; // "" for: the file is not written
    };
    const std::string ui = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI";
    const Row rows[] = {
        {"nothing changed, keys only opened",
         [this] { Open(HKEY_CURRENT_USER, u"ControlPanel\\Volume"); }, ""},
        {"an existing key opened by create",
         [this] { Create(HKEY_CURRENT_USER, u"ControlPanel\\Volume"); }, ""},
        {"a key created by a read",
         [this] {
             // A key without values still counts as a change. It gets a section of its own at the
             // end of the file, set off by a blank line.
             Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\Paths");
         },
         file + "\n[" +
             "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\Paths]\n\n"},
        {"values changed, added and removed",
         [this] {
             HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI");
             // Matches `MaxSubject` without regard to case. The line is rewritten in the standard
             // form with the new number, 0x28 in place of 0x19, but keeps the name as the file
             // spelled it.
             Set(key, u"maxsubject", REG_DWORD, std::string("\x28\0\0\0", 4));
             // A new value goes right after the last value of its key, ahead of the closing
             // comment `; end of UI`.
             Set(key, u"Added", REG_SZ, Sz(u"new"));
             ASSERT_EQ(RegDeleteValueW(key, u"Gone"), ERROR_SUCCESS);
             // Removes the section line and its values from the file; the comment that stood below
             // them stays, since it belongs to the user.
             ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Removed"), ERROR_SUCCESS);
             // No section for the bare root exists in the file yet, so one is added at the end.
             Set(HKEY_CURRENT_USER, u"AtRoot", REG_DWORD, std::string(4, '\0'));
         },
         "REGEDIT4\n"
         "\n"
         "; My device: set up by hand.\n"
         "[" +
             ui +
             "]\n"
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
             // Making the key again moves it behind `Removed` in the registry's order. With the
             // whole text written, the comments go, `dword:19` becomes `dword:00000019` and the
             // split hex is joined into one line.
             ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"ControlPanel"), ERROR_SUCCESS);
             Set(Create(HKEY_CURRENT_USER, u"ControlPanel\\Volume"), u"Volume", REG_DWORD,
                 std::string(4, '\1'));
         },
         "REGEDIT4\n"
         "\n"
         "[" +
             ui +
             "]\n"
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
        // Keeps the inode number. Equal contents alone could not tell an untouched file from one
        // replaced by an identical copy.
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        int line = -1;
        std::string message;
        ASSERT_TRUE(ce::LoadRegistryFile(path, &line, &message)) << line << ": " << message;
        row.change();
        // Taken before the update, so that the reload at the end of the row is measured against
        // what the program held in memory.
        const std::string now = ce::RegistryText();
        // Starts as the opposite of what an unchanged row expects, so the update has to clear it
        // itself.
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
        // The reload above replaced the keys behind these handles. They are closed here and the
        // list is emptied, so that the next row starts afresh and TearDown does not close them a
        // second time.
        for (HKEY key : open_)
            RegCloseKey(key);
        open_.clear();
    }
}

// Two processes on one registry file: each loads it, changes what it
// changes, and saves. The second save finds the file rewritten by the first
// and puts only its own changes into it.
TEST_F(RegistryTest, UpdateMergesOwnChangesIntoAFileRewrittenSince) {
    // The common starting point of both processes. A difference between this text and the registry
    // is a change made here; a difference between this text and the file on disk is theirs.
    const std::string loaded =
        "REGEDIT4\n\n; by hand\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n\"y\"=dword:2\n\n"
        "[HKEY_CURRENT_USER\\B]\n\"z\"=dword:3\n";
    // What the other process saved meanwhile: a new value and key, a value
    // changed, and for the last rows key A removed.
    const std::string theirs =
        "REGEDIT4\n\n; by hand\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n\"y\"=dword:5\n"
        "\"w\"=dword:7\n\n[HKEY_CURRENT_USER\\B]\n\"z\"=dword:3\n\n[HKEY_CURRENT_USER\\D]\n";
    // The same starting text with the whole of key `A` gone, for the rows about a key that the
    // other process deleted.
    const std::string theirsWithoutA =
        "REGEDIT4\n\n; by hand\n[HKEY_CURRENT_USER\\B]\n\"z\"=dword:3\n";
    struct Row {
        const char* label;
        // Points at one of the two texts above, which outlive the rows.
        const std::string* onDisk;
        std::function<void()> change;
        std::string expected; // the registry the file then holds; "" for: not written
    };
    // In the second row `x` is set here, so it becomes 0x0a; `y` is removed here, so it goes
    // although they changed it to 5; `w` and `D` are theirs and stay; `B` goes, and `C` is added
    // behind `D`. In the third row `A` returns with `y` alone: `x` was not changed here, so their
    // removal of it stands.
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
             // Opening `A` is not a change and must not bring it back. The new key `E` gives the
             // update something to write, so that this is put to the test.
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
        // Has to come after the load and the change: overwriting the file at this point plays the
        // other process saving while this one still works from the older text.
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
            // The file is loaded and rendered again before the comparison, so this checks keys,
            // values and their order, not the layout of the lines; the search for the comment
            // above covers that side.
            EXPECT_EQ(ce::RegistryText(), row.expected);
        }
        for (HKEY key : open_)
            RegCloseKey(key);
        open_.clear();
    }

    // A file edited into a bad line meanwhile is left as it is, and the save fails.
    ulctest::WriteHostFile(path, loaded);
    ASSERT_TRUE(ce::LoadRegistryFile(path, nullptr, nullptr));
    // A pending change, without which the update would have no reason to write the file.
    Set(Create(HKEY_CURRENT_USER, u"F"), u"f", REG_DWORD, std::string(4, '\0'));
    ulctest::WriteHostFile(path, "REGEDIT4\n\nnot a line\n");
    EXPECT_FALSE(ce::UpdateRegistryFile(path));
    // The broken file may hold someone's unfinished edit, so it stays byte for byte as it was.
    EXPECT_EQ(ulctest::ReadHostFile(path), "REGEDIT4\n\nnot a line\n");
}

// Checks that added lines take the line ending of the file, and that a missing file is created
// even when the registry is empty.
TEST_F(RegistryTest, UpdateKeepsCrLfAndWritesAMissingFile) {
    const std::string path = root_ + "/registry.reg";
    ulctest::WriteHostFile(path,
                           "REGEDIT4\r\n\r\n; crlf\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:1\r\n");
    ASSERT_TRUE(ce::LoadRegistryFile(path, nullptr, nullptr));
    // The key exists, so Create just opens it and the value `m` is the one change. The old line
    // keeps its short `dword:1`, since it was not touched.
    Set(Create(HKEY_CURRENT_USER, u"A"), u"m", REG_SZ, Sz(u"x"));
    ASSERT_TRUE(ce::UpdateRegistryFile(path));
    EXPECT_EQ(
        ulctest::ReadHostFile(path),
        "REGEDIT4\r\n\r\n; crlf\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:1\r\n\"m\"=\"x\"\r\n");

    // A fresh registry with no file yet gets its file, whole.
    ce::ClearRegistry();
    const std::string fresh = root_ + "/fresh.reg";
    bool written = false;
    ASSERT_TRUE(ce::UpdateRegistryFile(fresh, &written));
    EXPECT_TRUE(written);
    // Just the header and a blank line: for a missing file, having nothing to change is no reason
    // to skip the write.
    EXPECT_EQ(ulctest::ReadHostFile(fresh), "REGEDIT4\n\n");
    // A missing file is created, but not a missing folder, so this save fails.
    EXPECT_FALSE(ce::UpdateRegistryFile(root_ + "/missing/x.reg"));
}

} // namespace
