// ulcsim's global services: the black list, the library's texts, message
// boxes and the singleton.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/SimRunner.h"

namespace {

using ulctest::SimRun;

class GlobalSimTest : public ulctest::SimTestBase {
  protected:
    std::string BlackListFile() { return device_ + "/files/My Documents/UAContents/Blacklist.txt"; }
    static bool Has(const SimRun& r, const std::string& text) {
        return r.out.find(text) != std::string::npos;
    }
};

// "abc" as a count and UTF-16LE units.
std::string Text(const std::string& ascii) {
    // The count is in characters, not bytes, stored low byte first in four bytes: "abc" gives 03
    // 00 00 00 61 00 62 00 63 00. Only the lowest byte is filled, so the text must be shorter than
    // 256 characters.
    std::string b{static_cast<char>(ascii.size()), 0, 0, 0};
    // The braces matter: std::string{c, 0} holds the two characters c and NUL, while parentheses
    // would ask for c copies of NUL.
    for (char c : ascii)
        b += std::string{c, 0};
    return b;
}

TEST_F(GlobalSimTest, BlackListAddShowRemove) {
    SimRun r = Sim({"blacklist", "show"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "(no entries)")) << r.out;
    EXPECT_TRUE(Has(r, "the file is empty")) << r.out;

    ASSERT_EQ(Sim({"blacklist", "add", "+44 7700 900999"}).status, 0);
    r = Sim({"blacklist", "add", "spam@example.com", "Spam"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Added entry 2")) << r.out;
    EXPECT_EQ(ulctest::ReadHostFile(BlackListFile()), "\xEE" + Text("+44 7700 900999") +
                                                          Text("\r\n") + Text("spam@example.com") +
                                                          Text("Spam"))
        << "the client's format, CR LF for an empty second text";

    r = Sim({"blacklist", "show"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "1. \"+44 7700 900999\"\n")) << r.out;
    EXPECT_TRUE(Has(r, "2. \"spam@example.com\"  \"Spam\"")) << r.out;
    EXPECT_TRUE(Has(r, "2 entries; the whole file loaded.")) << r.out;

    ASSERT_EQ(Sim({"blacklist", "remove", "1"}).status, 0);
    r = Sim({"blacklist", "show"});
    EXPECT_TRUE(Has(r, "1. \"spam@example.com\"")) << r.out;
    EXPECT_TRUE(Has(r, "1 entry; the whole file loaded.")) << r.out;

    struct Row {
        std::vector<std::string> args;
        int status;
        const char* says;
    } rows[] = {
        {{"blacklist", "remove", "2"}, 1, "has 1 entry"},
        {{"blacklist", "remove", "x"}, 2, "entry number"},
        {{"blacklist", "add", ""}, 2, "must not be empty"},
        {{"blacklist", "add", "a", "b", "c"}, 2, "at most two"},
        {{"blacklist", "frob"}, 2, "unknown verb 'frob'"},
        {{"blacklist"}, 2, "needs show"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        SimRun bad = Sim(row.args);
        EXPECT_EQ(bad.status, row.status) << bad.out;
        EXPECT_TRUE(Has(bad, row.says)) << bad.out;
    }
}

TEST_F(GlobalSimTest, ABrokenBlackListLoadsItsWholeEntries) {
    ASSERT_EQ(Sim({"blacklist", "show"}).status, 0); // makes the device
    ulctest::WriteHostFile(BlackListFile(), "\xEE" + Text("abc") + Text("\r\n") +
                                                std::string("\xFF\xFF\xFF\xFF", 4) + "xy");
    SimRun r = Sim({"blacklist", "show"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "1. \"abc\"")) << r.out;
    EXPECT_TRUE(Has(r, "the load stopped after entry 1: the first text's count (4294967295) is "
                       "larger than the rest of the file"))
        << r.out;
    r = Sim({"blacklist", "add", "x"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r, "is broken after entry 1")) << r.out;
}

// A file that is not a black list is the user's: add and remove refuse it
// and keep it byte for byte, as they refuse a broken list; the demo leaves it.
TEST_F(GlobalSimTest, AFileThatIsNotABlackListIsKept) {
    ASSERT_EQ(Sim({"blacklist", "show"}).status, 0); // makes the device
    const std::string theirs = "hello world\n";
    ulctest::WriteHostFile(BlackListFile(), theirs);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"blacklist", "add", "+44 7700 900999"},
          {"blacklist", "add", "spam@example.com", "Spam"},
          {"blacklist", "remove", "1"}}) {
        SCOPED_TRACE(args[1]);
        SimRun r = Sim(args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r, "Blacklist.txt is not a black list (its first byte is not the "
                           "signature 0xEE); it is left as it is"))
            << r.out;
        EXPECT_EQ(ulctest::ReadHostFile(BlackListFile()), theirs);
    }
    SimRun show = Sim({"blacklist", "show"});
    EXPECT_TRUE(Has(show, "no black-list signature")) << show.out;
    EXPECT_EQ(Sim({"demo"}).status, 0);
    EXPECT_EQ(ulctest::ReadHostFile(BlackListFile()), theirs) << "the demo keeps it too";
    EXPECT_FALSE(ulctest::HostFileExists(BlackListFile() + ".new"));
}

// A language file the loader cannot read names its line and what is wrong
// there, rather than saying it is missing.
TEST_F(GlobalSimTest, ALanguageFileThatDoesNotParseSaysWhere) {
    ASSERT_EQ(Sim({"strings", "show", "40461"}).status, 0); // makes the device
    const std::string file = device_ + "/files/Windows/Tavistra.dll.0409.mui";
    const std::string good = ulctest::ReadHostFile(file);
    struct Row {
        const char* from;
        const char* to;
        const char* says;
    };
    const Row rows[] = {
        {"\"Multimedia Messages\"", "\"Multimedia Messages",
         "the text has no closing double quote on its line"},
        {"\"Multimedia Messages\"", "Multimedia Messages\"",
         "a text in double quotes expected after the string id"},
        {"\"Multimedia Messages\"", "\"Multimedia \\q Messages\"", "unknown escape \\q"},
        {"\nEND", "\n", "the file ends before the block's END"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        std::string broken = good;
        const size_t at = broken.find(row.from);
        ASSERT_NE(at, std::string::npos);
        broken.replace(at, std::string(row.from).size(), row.to);
        ulctest::WriteHostFile(file, broken);
        // The line of the change, counted as the file's lines are.
        const int line =
            1 + static_cast<int>(std::count(broken.begin(), broken.begin() + at, '\n'));
        SimRun r = Sim({"strings", "show", "40461"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r, "which cannot be loaded (\\Windows\\Tavistra.dll.0409.mui, line "))
            << r.out;
        EXPECT_TRUE(Has(r, std::string(row.says) + ")")) << r.out;
        if (std::string(row.from) != "\nEND") {
            EXPECT_TRUE(Has(r, "line " + std::to_string(line) + ": ")) << r.out;
        }
        EXPECT_FALSE(Has(r, "not in \\Windows")) << r.out;
    }
}

TEST_F(GlobalSimTest, StringsAndMessages) {
    SimRun r = Sim({"strings", "show", "40461", "40269"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "the library's own module (ulcpim.dll)")) << r.out;
    EXPECT_TRUE(Has(r, "40461  \"Send via MMS\"")) << r.out;
    EXPECT_TRUE(Has(r, "40269  \"Multimedia Messages\"")) << r.out;
    EXPECT_EQ(ulctest::ReadHostFile(device_ + "/files/Windows/Tavistra.dll.0409.mui"),
              ulctest::ReadHostFile(std::string(ULC_SOURCE_DIR) + "/global/Tavistra.dll.0409.mui"))
        << "a new device gets the language file";

    r = Sim({"message", "40462", "40269"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "[message box] Multimedia Messages: The message composer could not be "
                       "opened.  [ OK ]"))
        << r.out;
    r = Sim({"message", "40462", "7"});
    EXPECT_TRUE(Has(r, "[message box] : The message composer could not be opened.\n"
                       "Load caption failed!  [ OK ]"))
        << r.out;

    // With the voice-mail message type installed the caption is 40253.
    std::string reg = device_ + "/voicemail.reg";
    ulctest::WriteHostFile(reg, "REGEDIT4\r\n\r\n[HKEY_CURRENT_"
                                "USER\\Software\\Microsoft\\Inbox\\MsgTypes\\IPM\\VoiceMail]\r\n"
                                "\"Name\"=\"Voice Mail\"\r\n");
    r = Sim({"--registry", reg, "strings", "show", "40269"});
    EXPECT_TRUE(Has(r, "40269  \"Multimedia and Voice Messages\"")) << r.out;

    // Without the language file nothing loads, and the message box says so.
    ASSERT_EQ(std::remove((device_ + "/files/Windows/Tavistra.dll.0409.mui").c_str()), 0);
    r = Sim({"strings", "show", "40461"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r, "which cannot be loaded")) << r.out;
    EXPECT_TRUE(Has(r, "40461  (not loaded)")) << r.out;
    r = Sim({"message", "40462", "40269"});
    EXPECT_TRUE(Has(r, "[message box] : Load text failed!\nLoad caption failed!")) << r.out;

    for (auto args : std::vector<std::vector<std::string>>{{"strings", "show"},
                                                           {"strings", "show", "x"},
                                                           {"strings", "show", "70000"},
                                                           {"message", "1"},
                                                           {"strings"}}) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(Sim(args).status, 2);
    }
}

// Checks that each command's usage line names that command, and that the general help lists the
// black list's subcommand with its arguments.
TEST_F(GlobalSimTest, HelpOfEachCommand) {
    for (const char* command : {"blacklist", "strings", "message", "global"}) {
        SCOPED_TRACE(command);
        SimRun r = Sim({command, "--help"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Has(r, std::string("Usage: ulcsim ") + command)) << r.out;
    }
    EXPECT_TRUE(Has(Sim({"--help"}), "blacklist add FIRST [SECOND]"));
}

TEST_F(GlobalSimTest, GlobalShowAndDemo) {
    SimRun r = Sim({"global", "show"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The column spacing is part of these strings, so a change to the table's layout has to be
    // made here too.
    EXPECT_TRUE(Has(r, "28 rightsTemplate      {0, 0, 2}")) << r.out;
    EXPECT_TRUE(Has(r, "42 blackList           null")) << r.out;
    EXPECT_TRUE(Has(r, "39 itemEntryFormat     0xc")) << r.out;

    r = Sim({"demo"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "40461  \"Send via MMS\"")) << r.out;
    // Nothing earlier in this test adds to the black list, so the two entries come from the demo
    // itself.
    EXPECT_TRUE(Has(r, "2 entries; the whole file loaded.")) << r.out;

    // The demo gives a device without its language file the English one.
    ASSERT_EQ(std::remove((device_ + "/files/Windows/Tavistra.dll.0409.mui").c_str()), 0);
    // The second run uses the same device, now without its language file, and has to end with the
    // same text as the first.
    r = Sim({"demo"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "the English one was installed")) << r.out;
    EXPECT_TRUE(Has(r, "40461  \"Send via MMS\"")) << r.out;
}

} // namespace
