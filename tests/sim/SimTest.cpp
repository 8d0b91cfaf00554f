// ulcsim as a person uses it: commands, output, exit codes, the device folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SimRunner.h"

namespace {

using ulctest::SimRun;

// Drives the ulcsim program through Sim(), which hands back the exit status and the printed
// output, and then looks at what the run left in the device folder. That folder, device_, is the
// state the runs of one test share: what one command writes, the next one reads, so the order of
// the Sim() calls matters. Several tests make a plain run first to set the device up, and only
// then overwrite its registry or store file. In the refusals tried here, status 2 goes with a
// command line that is itself wrong, and status 1 with a well-formed request that cannot be
// carried out.
class SimTest : public ulctest::SimTestBase {
  protected:
    // A file of the device folder itself (its registry, its files/ tree).
    std::string DeviceFolderFile(const std::string& relative) {
        return ulctest::ReadHostFile(device_ + "/" + relative);
    }
};

// The demo names the device folder, and leaves the contact's vCard it showed
// where the contacts menu puts it, the simple one beside it.
TEST_F(SimTest, DemoWritesTheVcardOnAFreshDevice) {
    SimRun r = Sim({"demo"});
    ASSERT_EQ(r.status, 0) << r.out;
    // rfind(text, 0) can match only at index 0, so comparing it with 0u means "starts with". The
    // first line of the output is therefore fixed to the letter, while the checks below with
    // find() accept their text anywhere.
    EXPECT_EQ(r.out.rfind("Device: " + device_ + " (its files in " + device_ + "/files)\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("N:Ann Lee"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MaxSubject"), std::string::npos) << r.out;
    // The simple card is compared whole, CR LF line ends included, so one more property or a bare
    // LF fails here.
    EXPECT_EQ(DeviceFolderFile("files/Temp/Simple.vcf"),
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ann Lee\r\nTEL;CELL;VOICE:+44 7700 900123\r\n"
              "END:VCARD\r\n");
    std::string contact = DeviceFolderFile("files/Temp/vCard.vcf");
    // Only the head of the contact's card is fixed. N holds family name, given name, middle name
    // and prefix in that order, so the empty third part must keep its semicolon. Properties after
    // FN may change without failing this test.
    EXPECT_EQ(contact.rfind("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann;;Dr.\r\nFN:Lee, Ann\r\n", 0),
              0u)
        << contact;
    // The program prints device paths, while the test reads host paths: \Temp\vCard.vcf on the
    // device is files/Temp/vCard.vcf in the device folder.
    EXPECT_NE(r.out.find("Wrote \\Temp\\vCard.vcf"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Wrote \\Temp\\Simple.vcf"), std::string::npos) << r.out;
    EXPECT_EQ(DeviceFolderFile("registry.reg").rfind("REGEDIT4", 0), 0u) << "the registry is kept";
}

TEST_F(SimTest, Vcard) {
    // The name goes in as UTF-8, where the last letter is the two bytes C3 A9. The output must
    // show the same two bytes, but the file written below holds the single byte E9, so both
    // directions of the conversion are covered.
    SimRun r = Sim({"vcard", "--name", "Jos\xC3\xA9", "--number", "555", "--out", "\\Temp\\j.vcf"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("N:Jos\xC3\xA9"), std::string::npos) << "shown as UTF-8: " << r.out;
    EXPECT_EQ(DeviceFolderFile("files/Temp/j.vcf"),
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Jos\xE9\r\nTEL;CELL;VOICE:555\r\nEND:VCARD\r\n");

    struct Row {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Rows with status 2 fail on the command line itself: a required option left out, an option
    // without its value, an unknown word. Rows with status 1 parse well and fail on what they ask
    // for. An empty --name belongs to the second group, because the option does have a value, only
    // an empty one.
    std::vector<Row> rows = {
        {{"vcard", "--number", "1"}, 2, "--name is required"},
        {{"vcard", "--name"}, 2, "needs a value"},
        {{"vcard", "--name", "a", "--bogus", "x"}, 2, "unknown option"},
        {{"vcard", "--name", "a", "--out", "\\..\\..\\escape.vcf"}, 1, "on the device"},
        {{"vcard", "--name", "a", "--out", "\\NoFolder\\a.vcf"},
         1,
         "no folder \\NoFolder on the device"},
        {{"vcard", "--name", ""}, 1, "give a name or a number"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"--bogus", "demo"}, 2, "unknown option"},
    };
    for (auto& row : rows) {
        // The trace shows at most two arguments, and the size check is needed for the row that has
        // just one. Several rows begin with "vcard --name" and share a trace, so the printed
        // output tells them apart.
        SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
        SimRun bad = Sim(row.args);
        EXPECT_EQ(bad.status, row.status) << bad.out;
        EXPECT_NE(bad.out.find(row.says), std::string::npos) << bad.out;
    }
    // Device files live under device_/files, so two steps up from there would end beside the
    // device folder: files/../../escape.vcf is device_/../escape.vcf. The error message alone
    // would not prove that nothing was written there.
    EXPECT_FALSE(ulctest::HostFileExists(device_ + "/../escape.vcf"));
}

TEST_F(SimTest, HelpOnEveryLevel) {
    for (auto args : std::vector<std::vector<std::string>>{
             {"--help"}, {"vcard", "--help"}, {"settings", "--help"}, {"time", "--help"}}) {
        SimRun r = Sim(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Usage: ulcsim"), std::string::npos) << r.out;
    }
}

TEST_F(SimTest, SettingsFromARegistryFile) {
    std::string reg = device_ + "/my.reg";
    // A dword in a registry file is hexadecimal: 00000019 is 16 + 9 = 25, the number looked for
    // below. MaxPhoneChars is left out of the file on purpose, so that the same command also has
    // to report a default, 20.
    ulctest::WriteHostFile(reg,
                           "REGEDIT4\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI]\r\n"
                           "\"MaxSubject\"=dword:00000019\r\n"
                           "\"MMSAccountName\"=\"MMS\"\r\n"
                           "[HKEY_CURRENT_USER\\ControlPanel\\Volume]\r\n"
                           "\"Volume\"=dword:ffffffff\r\n");
    SimRun r =
        Sim({"--registry", reg, "settings", "get", "MaxSubject", "string:5", "MaxPhoneChars"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("25"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("registry"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"MMS\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("20  default"), std::string::npos) << r.out;

    // The file's Volume of ffffffff has to come out as level 5, which shows that --registry serves
    // the device commands as well as the settings ones.
    SimRun v = Sim({"--registry", reg, "device", "volume"});
    EXPECT_NE(v.out.find("system volume: level 5"), std::string::npos) << v.out;

    // From here on no --registry is given, so the device's own registry is used. A name that fits
    // more than one setting is refused as a command line mistake instead of picking one of them.
    SimRun ambiguous = Sim({"settings", "get", "Count"});
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_NE(ambiguous.out.find("names several settings"), std::string::npos) << ambiguous.out;

    SimRun list = Sim({"settings", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("PlayVoiceMailWithSpeaker"), std::string::npos);
}

TEST_F(SimTest, ABadRegistryFileIsRefusedWithItsLine) {
    std::string reg = device_ + "/bad.reg";
    ulctest::WriteHostFile(reg, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=dword:1\nnonsense\n");
    SimRun r = Sim({"--registry", reg, "settings", "get", "139"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("bad.reg:5"), std::string::npos) << r.out;
}

TEST_F(SimTest, RegistryExportRoundTrips) {
    // This run must come before the export: reading a setting is what creates the key that the
    // exported text is searched for.
    ASSERT_EQ(Sim({"settings", "get", "139"}).status, 0);
    std::string out = device_ + "/out.reg";
    SimRun r = Sim({"registry", "export", out});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string exported = ulctest::ReadHostFile(out);
    EXPECT_NE(exported.find("CorVane MMS UA\\Config\\UI]"), std::string::npos)
        << "reading a setting created its key:\n"
        << exported;
    // Loads the exported file as the registry and prints it again. The output must equal the
    // export byte for byte, so a value that is lost, reordered or written differently on the way
    // through the parser shows up here.
    SimRun again = Sim({"--registry", out, "registry", "show"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, exported);
}

// registry.reg is the user's file: reading settings leaves it alone, and keys
// the library creates as it reads go in after the user's own lines.
TEST_F(SimTest, TheDeviceRegistryKeepsTheUsersEdits) {
    // Sets the device up first, so that the rest of the test runs against an existing device whose
    // registry file was then edited, and not against a first start.
    ASSERT_EQ(Sim({"settings", "get", "139"}).status, 0);
    const std::string reg = device_ + "/registry.reg";
    // The text holds what parsing and writing out again would easily lose: comments, blank lines,
    // LF line ends and the short form dword:19, which is again hexadecimal for 25.
    const std::string byHand =
        "REGEDIT4\n"
        "\n"
        "; Ann's phone, set up by hand\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI]\n"
        "; longer subjects\n"
        "\"MaxSubject\"=dword:19\n"
        "\n"
        "; loud\n"
        "[HKEY_CURRENT_USER\\ControlPanel\\Volume]\n"
        "\"Volume\"=dword:ffffffff\n";
    ulctest::WriteHostFile(reg, byHand);
    // Comparing the content cannot tell an untouched file from one replaced by an identical copy.
    // A new file moved into place has another inode, so the two checks together catch both cases.
    // The result is 0 when stat fails.
    auto inode = [&] {
        struct stat st;
        return stat(reg.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto original = inode();

    // The key of MaxSubject already stands in the user's text, so this read has nothing to create
    // and the file must stay as it is. The full list further down does meet keys that are not
    // there yet.
    SimRun read = Sim({"settings", "get", "MaxSubject"});
    ASSERT_EQ(read.status, 0) << read.out;
    EXPECT_NE(read.out.find("25  registry"), std::string::npos) << read.out;
    EXPECT_EQ(DeviceFolderFile("registry.reg"), byHand);
    EXPECT_EQ(inode(), original) << "a command that only reads must not rewrite the file";

    // Reading every setting creates keys, as on the device.
    ASSERT_EQ(Sim({"settings", "list"}).status, 0);
    const std::string after = DeviceFolderFile("registry.reg");
    EXPECT_EQ(after.rfind(byHand, 0), 0u) << "the user's lines come first, as written:\n" << after;
    // The line breaks on both sides make this match a whole line, so the new key has to be written
    // with LF, like the user's own lines.
    EXPECT_NE(after.find("\n[HKEY_CURRENT_USER\\System\\State\\Messages\\MMS\\Unread]\n"),
              std::string::npos)
        << after;
    // The first list has created every key it needs, so a second one finds nothing to add. Taking
    // the inode here, after the one expected rewrite, lets the repeat be held to "no change at
    // all".
    const auto rewritten = inode();
    ASSERT_EQ(Sim({"settings", "list"}).status, 0);
    EXPECT_EQ(DeviceFolderFile("registry.reg"), after);
    EXPECT_EQ(inode(), rewritten) << "nothing new to write";
}

TEST_F(SimTest, TimeConversion) {
    struct Row {
        std::vector<std::string> args;
        const char* utc;
    };
    // The first number is the bias in minutes, and UTC is local time plus bias. With -60, 00:30
    // becomes 23:30 of the day before. In the second row July lies in the daylight period, so its
    // -60 is added to 300: 12:00 plus 240 minutes is 16:00. The third row gives the changeovers as
    // rules instead of dates; June lies between March and October, so 12:00 minus 60 minutes is
    // 11:00.
    std::vector<Row> rows = {
        {{"time", "--zone", "-60", "2007-03-05T00:30"}, "UTC   20070304T233000Z"},
        {{"time", "--zone", "300,0,-60,2007-10-28T02:00,2007-04-01T02:00", "2007-07-01T12:00"},
         "UTC   20070701T160000Z"},
        {{"time", "--zone", "0,0,-60,10.5.0@03:00,3.5.0@02:00", "2008-06-01T12:00"},
         "UTC   20080601T110000Z"},
    };
    for (auto& row : rows) {
        SimRun r = Sim(row.args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(row.utc), std::string::npos) << r.out;
    }
    // The zones above have one part or five; two parts are refused, and so is a time given as a
    // word.
    EXPECT_EQ(Sim({"time", "--zone", "1,2"}).status, 2);
    EXPECT_EQ(Sim({"time", "yesterday"}).status, 2);
}

TEST_F(SimTest, StoreItemsSurviveARestart) {
    // The two contacts a new device comes with are the base for the count at the end of this test.
    SimRun list = Sim({"store", "list"});
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("contacts (2)"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("appointments (2)"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("(done)"), std::string::npos) << list.out;

    std::string picture = device_ + "/face.png";
    // The explicit length is needed because the bytes contain a NUL: without it the string would
    // end after "PNG" with 4 bytes. All 7 must arrive, as "Picture: 7 bytes" checks below.
    ulctest::WriteHostFile(picture, std::string("\x89PNG\0\n\r", 7));
    SimRun add = Sim({"store", "add", "contact", "FirstName=Zo\xC3\xAB", "LastName=Park",
                      "Body=one\\ntwo", "Birthday=2000-02-29", "Picture=" + picture,
                      "IM2Address=zo@im.example", "HomeAddressCountry=Norway"});
    ASSERT_EQ(add.status, 0) << add.out;
    // The item number is the last word of the output: the text after the last space, with the line
    // end cut off. If 'store add' printed anything after the number, each later 'store show' in
    // this test would ask for the wrong item.
    std::string oid = add.out.substr(add.out.rfind(' ') + 1);
    oid.erase(oid.find_last_not_of("\n") + 1);

    SimRun show = Sim({"store", "show", oid}); // a new process: read back from the file
    ASSERT_EQ(show.status, 0) << show.out;
    for (const char* line :
         {"FirstName: Zo\xC3\xAB", "LastName: Park", "Body: one\\ntwo", "Birthday: 2000-02-29",
          "Picture: 7 bytes", "IM2Address: zo@im.example", "HomeAddressCountry: Norway"})
        EXPECT_NE(show.out.find(line), std::string::npos) << line << "\n" << show.out;

    SimRun meeting = Sim({"store", "add", "appointment", "Subject=Sync", "Start=2026-12-24T10:00",
                          "--attendee", "Ann Lee <ann@example.com>"});
    ASSERT_EQ(meeting.status, 0) << meeting.out;
    std::string moid = meeting.out.substr(meeting.out.rfind(' ') + 1);
    moid.erase(moid.find_last_not_of("\n") + 1);
    SimRun shown = Sim({"store", "show", moid});
    EXPECT_NE(shown.out.find("Attendee: Ann Lee <ann@example.com>"), std::string::npos)
        << shown.out;

    struct Row {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Field names are checked against the kind, so Subject is refused for a contact although an
    // appointment takes it. At least six items are stored by now, yet 5 is not one of them: item
    // numbers do not simply count up from 1.
    std::vector<Row> rows = {
        {{"store", "add", "task", "Bogus=1"}, 2, "no field"},
        {{"store", "add", "task", "DueDate=soon"}, 2, "'soon' is not a date and time"},
        {{"store", "add", "contact", "Subject=x"}, 2, "no field"},
        {{"store", "show", "5"}, 1, "no item 5"},
        {{"store", "show", "x"}, 2, "not an item number"},
        {{"store", "generate", "--contacts", "0"}, 2, "N from 1"},
    };
    for (auto& row : rows) {
        SimRun r = Sim(row.args);
        EXPECT_EQ(r.status, row.status) << r.out;
        EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
    }

    SimRun generated = Sim({"store", "generate", "--contacts", "25"});
    EXPECT_EQ(generated.status, 0) << generated.out;
    // 2 contacts from the start, 1 added and 25 generated make 28. The refused commands above must
    // not have left a contact behind, or the count would be higher.
    EXPECT_NE(Sim({"store", "list", "contacts"}).out.find("contacts (28)"), std::string::npos);
}

// 'store add' takes every property the PIM store keeps, by its name in
// platform/ce/pimstore.h (kPropName; a recurrence part kPropRecurrenceName
// as Name), for the kind whose section of the header defines it. A property
// added there without its row in the simulator's field table
// (sim/StoreAdd.cpp) fails here.
TEST_F(SimTest, StoreFieldsNameEveryStoredProperty) {
    // The simulator's own list of fields is compared with the header's source text, since the
    // constants' names cannot be read from a built program.
    SimRun fields = Sim({"store", "fields"});
    ASSERT_EQ(fields.status, 0) << fields.out;
    // Names are compared without regard to case. The cast to unsigned char is needed because
    // tolower is undefined for negative values, which a plain char can have.
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::map<std::string, std::string> kindsOf; // "firstname" -> "(contact )"
    std::istringstream listed(fields.out);
    // A listed line is the field's name up to the first space, and its kinds from the parenthesis
    // on. A line without "(" makes substr throw, which fails the test, so 'store fields' may not
    // print headings or notes of another form.
    for (std::string line; std::getline(listed, line);)
        kindsOf[lower(line.substr(0, line.find(' ')))] = line.substr(line.find('('));
    // Computed, or kept in rows of their own: not a field a person sets.
    const std::set<std::string> computed = {
        "oid",           "isrecurring",     "recurrencepattern", "recipients", "recipientcount",
        "recipientname", "recipientaddress"};
    // Matches a definition only when it is written on one line in exactly this form. A constant
    // declared in another way is passed over without a failure.
    const std::regex definition(R"(constexpr CEPROPID kProp(\w+) =)");
    std::istringstream header(
        ulctest::ReadHostFile(std::string(ULC_SOURCE_DIR) + "/platform/ce/pimstore.h"));
    std::string kind; // of the header's section; empty where it holds several kinds
    int properties = 0;
    for (std::string line; std::getline(header, line);) {
        // The header's section comments set the kind for the definitions that follow them, until
        // the next known title. When a section is renamed or added, this chain has to follow;
        // otherwise its properties are judged by the kind of the section before.
        if (line.rfind("// Numbered-only contact", 0) == 0 ||
            line.rfind("// Contact fields", 0) == 0)
            kind = "contact";
        else if (line.rfind("// Appointment fields", 0) == 0)
            kind = "appointment";
        else if (line.rfind("// Task fields", 0) == 0)
            kind = "task";
        else if (line.rfind("// Fields of more than one kind", 0) == 0 ||
                 line.rfind("// The recurrence", 0) == 0)
            kind.clear();
        std::smatch m;
        if (!std::regex_search(line, m, definition))
            continue;
        // Counted before the computed ones are left out, so the total at the end covers each
        // definition that was matched.
        ++properties;
        std::string name = lower(m[1]);
        if (computed.count(name))
            continue;
        // The full name is tried first, and only when it is not listed is "recurrence", 10
        // characters long, cut off. The shortened name must itself be listed, so a property
        // without a row is still reported under its own name.
        if (!kindsOf.count(name) && name.rfind("recurrence", 0) == 0 &&
            kindsOf.count(name.substr(10)))
            name = name.substr(10);
        auto it = kindsOf.find(name);
        if (it == kindsOf.end()) {
            // Reports and goes on, so that one run names all the properties that have no row.
            ADD_FAILURE() << "kProp" << m[1] << " has no row in 'store fields'";
            continue;
        }
        // In a section of several kinds the kind is empty, and an empty text is found in any
        // string: such a property needs a row, but its kinds are not checked.
        EXPECT_NE(it->second.find(kind), std::string::npos)
            << "kProp" << m[1] << " stands among the " << kind << " fields; 'store fields' says "
            << it->second;
    }
    // Without this the test would pass with nothing checked if the header could not be read or its
    // definitions changed their form.
    EXPECT_GT(properties, 70); // the header was read
}

// store show keeps each field on its line: the device's CR LF as "\n" (as
// store add takes it), a lone CR or LF and other control characters as \xHH,
// so that no value can look like further fields.
TEST_F(SimTest, StoreShowKeepsEachValueOnItsLine) {
    // In the values, "\\n" is a backslash and an n, the escape that 'store add' turns into a line
    // break, while "\n" is a real LF handed over in the argument. The disguised field copies the
    // layout of 'store show', a new line and two spaces before the name.
    struct Row {
        const char* label;
        std::string value; // as the command line hands it over
        std::string shown; // after "Body: "
    } rows[] = {
        {"CR LF", "one\\ntwo", "one\\ntwo"},
        {"LF", "one\ntwo", "one\\x0atwo"},
        {"CR", "one\rtwo", "one\\x0dtwo"},
        {"LF CR", "one\n\rtwo", "one\\x0a\\x0dtwo"},
        {"a field in disguise", "x\n  FirstName: Mallory", "x\\x0a  FirstName: Mallory"},
        {"escape and bell", "a\x1b[2Jb\x07", "a\\x1b[2Jb\\x07"},
        {"tab stays", "a\tb", "a\tb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string oid = Add({"store", "add", "task", "Subject=T", "Body=" + row.value});
        SimRun show = Sim({"store", "show", oid});
        ASSERT_EQ(show.status, 0) << show.out;
        // The line breaks around the text pin the whole line, so nothing may follow the value on
        // it.
        EXPECT_NE(show.out.find("\n  Body: " + row.shown + "\n"), std::string::npos) << show.out;
        EXPECT_EQ(show.out.find('\r'), std::string::npos) << show.out;
        EXPECT_EQ(show.out.find("\n  FirstName"), std::string::npos) << show.out;
        size_t lines = 0;
        for (char c : show.out)
            lines += c == '\n';
        // A single LF printed as it is would make this 4.
        EXPECT_EQ(lines, 3u) << "the kind line, Subject and Body: " << show.out;
    }
}

TEST_F(SimTest, AStoreFileThatIsNotAStoreIsRefused) {
    ASSERT_EQ(Sim({"store", "list"}).status, 0); // makes the device
    ulctest::WriteHostFile(device_ + "/files/pim.vol", "not a database at all");
    SimRun r = Sim({"store", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not an SQLite database"), std::string::npos) << r.out;
    // The refusal must leave the file's bytes alone: putting a new, empty store in its place would
    // destroy whatever the user had there.
    EXPECT_EQ(ulctest::ReadHostFile(device_ + "/files/pim.vol"), "not a database at all");
    // The demo reports the unusable store in its output but still ends with status 0, unlike
    // 'store list', which cannot do anything without it.
    SimRun demo = Sim({"demo"});
    EXPECT_EQ(demo.status, 0) << "other commands still work: " << demo.out;
    EXPECT_NE(demo.out.find("the store cannot be opened"), std::string::npos) << demo.out;
}

} // namespace
