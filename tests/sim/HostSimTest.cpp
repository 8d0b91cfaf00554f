// ulcsim's host applications: every menu command run end to end as a host
// runs it, through the library loaded by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SimRunner.h"

namespace {

using ulctest::SimRun;

// Drives the contacts, calendar, tasks and text-message commands and judges each run by its exit
// status and by fragments of the text it printed. Sim() takes the command words and returns both;
// Has() is a plain, case-sensitive substring search, so a match may lie anywhere in the output,
// and a check that depends on order works with positions from find instead. Statuses carry meaning
// here: 0 for work done, 1 for a well-formed request whose item cannot be sent, 2 for words the
// command cannot use. Menu positions are part of what is tested, since items are invoked by number
// as well as by text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Adds no members: Sim() and device_ come from the base. The tests name items by the numbers
// below, so renumbering the demo store breaks them.
class HostSimTest : public ulctest::SimTestBase {
  protected:
    // The demo store: contacts 1001 (Ann Lee, a number and an address) and
    // 1002 (Bo Chen), appointments 1003-1004, tasks 1005-1007.
};

TEST_F(HostSimTest, ContactsMenuAndEveryCommand) {
    SimRun menu = Sim({"contacts", "menu", "1001"});
    ASSERT_EQ(menu.status, 0) << menu.out;
    // The three lines must stand next to each other, line ends and indent included, so an item
    // slipped in between fails. A further item after the third would still pass.
    EXPECT_TRUE(Has(menu.out, "1. Send MMS to E-mail\n  2. Send MMS to Mobile\n"
                              "  3. Send Contact as vCard\n"))
        << menu.out;

    // An item is named by its text or by its position in the menu checked above: "3" must reach
    // the vCard and "1" the e-mail command. Each expected fragment belongs to one command's
    // message, the phone number for Mobile and the mail address for E-mail, so running the wrong
    // command is noticed.
    struct Row {
        const char* item;
        const char* expected;
    } rows[] = {
        {"Send Contact as vCard", "attachment:  \\Temp\\vCard.vcf ("},
        {"3", "| BEGIN:VCARD"},
        {"Send MMS to Mobile", "to:          +447700900123"},
        {"1", "to:          ann.lee@example.com"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        SimRun r = Sim({"contacts", "invoke", "1001", row.item});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Has(r.out, "[composer] MailComposeMessage opened")) << r.out;
        EXPECT_TRUE(Has(r.out, row.expected)) << r.out;
        // In COM, S_FALSE from DllCanUnloadNow means that something still holds the library, so
        // this line would show a reference left over after the command.
        EXPECT_FALSE(Has(r.out, "DllCanUnloadNow S_FALSE")) << r.out;
    }
    // Words before the last are the selected items. Their addresses have to appear in the order
    // given, joined by a semicolon.
    SimRun several = Sim({"contacts", "invoke", "1001", "1002", "Send MMS to E-mail"});
    EXPECT_TRUE(Has(several.out, "to:          ann.lee@example.com;bo.chen@example.net"))
        << several.out;
    SimRun missing = Sim({"contacts", "invoke", "1001", "Beam"});
    EXPECT_NE(missing.status, 0);
    EXPECT_TRUE(Has(missing.out, "the menu has no item 'Beam'")) << missing.out;
    // "x1" is not an item number, so this is a usage error with status 2, unlike "Beam", which is
    // refused against the menu itself.
    SimRun bad = Sim({"contacts", "menu", "x1"});
    EXPECT_EQ(bad.status, 2) << bad.out;
}

TEST_F(HostSimTest, PolicyAndVoiceMailFromTheRegistry) {
    const std::string reg = device_ + "/policy.reg";
    // The file is written into the test's own device folder and handed over with --registry, which
    // as a global option has to precede the command.
    ulctest::WriteHostFile(
        reg, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Security\\Policies\\Policies]\n"
             "\"00001033\"=dword:00000000\n\n"
             "[HKEY_CURRENT_USER\\Software\\Microsoft\\Inbox\\MsgTypes\\IPM\\VoiceMail]\n"
             "\"Name\"=\"Voice Mail\"\n");
    SimRun r = Sim({"--registry", reg, "contacts", "menu", "1001"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The same contact gets three items without these registry entries, as the next test shows.
    // With them voice mail comes first, so position 1 no longer means "Send MMS to E-mail"; a
    // caller that uses numbers has to read the menu again.
    EXPECT_TRUE(Has(r.out, "(5 items from the library)")) << r.out;
    EXPECT_TRUE(Has(r.out, "1. Send Voice Mail to E-mail  (grayed)")) << r.out;
}

// 'settings list' reads every setting, the voice-mail type's name among
// them; the contacts menu afterwards still knows voice mail is not installed.
TEST_F(HostSimTest, ListingTheSettingsInstallsNoVoiceMail) {
    // Must run before the menu: the test is about what reading the settings leaves behind for
    // later commands.
    ASSERT_EQ(Sim({"settings", "list"}).status, 0);
    SimRun r = Sim({"contacts", "menu", "1001"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "(3 items from the library)")) << r.out;
    EXPECT_FALSE(Has(r.out, "Voice")) << r.out;
    // Two spaces: the trace of a title such as "Send Voice Mail to E-mail" built with an empty
    // type name.
    EXPECT_FALSE(Has(r.out, "Send  to")) << r.out;
    SimRun reg = Sim({"registry", "show"});
    // The closing bracket ties the match to the key's own heading, so a deeper key under it would
    // not count.
    EXPECT_FALSE(Has(reg.out, "MsgTypes\\IPM\\VoiceMail]")) << reg.out;
}

TEST_F(HostSimTest, CalendarAndTasks) {
    SimRun menu = Sim({"calendar", "menu", "1004"});
    EXPECT_TRUE(Has(menu.out, "(1 item from the library):\n  1. Send via MMS")) << menu.out;
    // Appointment 1004 alone gets one item, but selecting it together with 1003 has to give an
    // empty menu.
    SimRun two = Sim({"calendar", "menu", "1003", "1004"});
    EXPECT_TRUE(Has(two.out, "(no items")) << two.out;
    // Both spellings have to reach the same command with the same result.
    for (const char* command : {"task", "tasks"}) {
        SCOPED_TRACE(command);
        SimRun r = Sim({command, "invoke", "1005", "Send via MMS"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Has(r.out, "attachment:  \\Temp\\vCalendar.vcs (")) << r.out;
        EXPECT_TRUE(Has(r.out, "| BEGIN:VTODO")) << r.out;
    }
    SimRun calendar = Sim({"calendar", "invoke", "1004", "1"});
    EXPECT_TRUE(Has(calendar.out, "| BEGIN:VCALENDAR")) << calendar.out;
    // The old verbs still work beside the new ones.
    SimRun fields = Sim({"task", "fields", "1005"});
    EXPECT_EQ(fields.status, 0) << fields.out;
}

// The library's menu commands give up silently on an item they cannot send;
// the host says that nothing was sent, and why.
TEST_F(HostSimTest, AnItemThatCannotBeSentSaysSo) {
    // In each row the item exists but is of the wrong kind for the command, and the message has to
    // name both kinds.
    struct Row {
        std::vector<std::string> args;
        const char* says;
    } rows[] = {
        {{"contacts", "invoke", "1004", "1"},
         "nothing was sent: item 1004 is an appointment, not a contact"},
        {{"contacts", "invoke", "1005", "Send Contact as vCard"},
         "nothing was sent: item 1005 is a task, not a contact"},
        {{"tasks", "invoke", "1001", "1"}, "nothing was sent: item 1001 is a contact, not a task"},
        {{"calendar", "invoke", "1005", "1"},
         "nothing was sent: item 1005 is a task, not an appointment"},
    };
    for (const Row& row : rows) {
        // Command and item number make the label, so a row needs at least three words.
        SCOPED_TRACE(row.args[0] + " " + row.args[2]);
        SimRun r = Sim(row.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r.out, row.says)) << r.out;
        // The refusal has to come before the composer is opened, not after.
        EXPECT_FALSE(Has(r.out, "[composer]")) << r.out;
    }
    // What can be sent is sent, with no such line.
    SimRun sent = Sim({"contacts", "invoke", "1001", "Send Contact as vCard"});
    EXPECT_EQ(sent.status, 0) << sent.out;
    EXPECT_TRUE(Has(sent.out, "[composer]")) << sent.out;
    EXPECT_FALSE(Has(sent.out, "nothing was sent")) << sent.out;
}

TEST_F(HostSimTest, TextMessageComposer) {
    SimRun menu = Sim({"sms", "menu"});
    ASSERT_EQ(menu.status, 0) << menu.out;
    // The submenu is compared as one block, so its order and numbering are fixed as well as its
    // texts.
    EXPECT_TRUE(Has(menu.out, "3. Insert  >\n     1. My Text...\n     2. Signature\n"
                              "     3. Picture...\n     4. Sound...\n     5. Video...\n"
                              "     6. Record Video\n     7. Attachment...\n"))
        << menu.out;
    // The subject has 50 characters and the composer is expected to receive 40. The line end in
    // the check below matters, as without it a longer subject would match too.
    SimRun r = Sim({"sms", "insert", "Record Video", "--subject", std::string(50, 's'), "--to",
                    "a@example.com", "--to", "b@example.com"});
    ASSERT_EQ(r.status, 0) << r.out;
    // Each --to adds one address followed by a semicolon, the last one included.
    EXPECT_TRUE(Has(r.out, "to:          a@example.com;b@example.com;\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "switch:      /VR\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "subject:     " + std::string(40, 's') + "\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "class:       IPM.MMS")) << r.out;
    SimRun own = Sim({"sms", "insert", "1"});
    EXPECT_NE(own.status, 0) << own.out;
    // "x" is taken as the value of --subject, which leaves no item to insert: a usage error,
    // status 2.
    SimRun none = Sim({"sms", "insert", "--subject", "x"});
    EXPECT_EQ(none.status, 2) << none.out;
}

TEST_F(HostSimTest, DemoShowsTheRoadOfOneRequest) {
    SimRun r = Sim({"demo"});
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t road = r.out.find("8. The road of one request");
    ASSERT_NE(road, std::string::npos) << r.out;
    // The search starts at the section's heading, so the same text printed by an earlier section
    // of the demo does not count.
    EXPECT_NE(r.out.find("Contacts: \"Send Contact as vCard\"", road), std::string::npos);
    EXPECT_NE(r.out.find("| BEGIN:VCARD", road), std::string::npos);
}

TEST_F(HostSimTest, HelpOfTheHostCommands) {
    // Naming the type in the first element settles what the list holds, which lets the others be
    // bare braces.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"contacts", "--help"},
                                                  {"sms", "insert", "--help"},
                                                  {"calendar", "menu", "--help"},
                                                  {"tasks", "--help"}}) {
        SimRun r = Sim(words);
        EXPECT_EQ(r.status, 0) << r.out;
        // Just the first word is compared, so "sms insert --help" passes with any usage line that
        // begins with "ulcsim sms".
        EXPECT_TRUE(Has(r.out, "Usage: ulcsim " + words[0])) << r.out;
    }
}

} // namespace
