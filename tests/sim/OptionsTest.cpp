// What ulcsim takes on its command line: every word checked before the
// device is opened, usage errors with exit 2 and the help hint, the nearest
// known word for a slip, global options only before the command.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"
#include "tests/support/SimRunner.h"

namespace {

using ulctest::RunProgram;
using ulctest::SimRun;

// Runs the ulcsim program with good and bad command lines and checks the exit status, the message
// and whether a device folder appeared. Tests of refused words call RunProgram directly, because
// they supply their own --device or leave it out, and then look for folders that must not exist.
// The test of accepted words uses Sim(), which works on the fixture's device and its demo items.
// Each table row is a separate run, so a row depends on its own words and not on the rows before
// it.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Needs nothing beyond the base: device_ gives the tests a private place in which to look for
// files that should not be there.
class OptionsTest : public ulctest::SimTestBase {};

// A command refused for its words makes no device: each row runs on a device
// folder that does not exist yet, and it must still not exist afterwards.
TEST_F(OptionsTest, UsageErrorsExitTwoWithTheHintAndMakeNoDevice) {
    // The text in says is a fragment of the message, long enough to tell which rule refused the
    // words.
    struct Row {
        std::vector<std::string> args;
        std::string says;
    };
    // A slip close to a known word expects a suggestion, "lsit" giving 'list', while "Zzzzzz"
    // resembles no field and expects none. Limits are tried one step outside: 65536 against
    // 0-65535, 1000001 against 1 to 1000000, and 0 as an entry number. 2007-02-30 has the right
    // form but names no real day. The row with --json followed by --jsno shows that a valid option
    // does not end the checking. A new command or option should get its refusals here.
    const std::vector<Row> rows = {
        {{"store", "lsit"}, "store: unknown verb 'lsit' (did you mean 'list'?)"},
        {{"stor", "list"}, "unknown command 'stor' (did you mean 'store'?)"},
        {{"store", "list", "contacts", "--bogus"}, "store list: unknown option '--bogus'"},
        {{"store", "list", "contact"}, "(did you mean 'contacts'?)"},
        {{"store", "list", "contacts", "tasks"}, "takes at most one word; unexpected 'tasks'"},
        {{"store", "list", "contacts", "--device", "OTHER"},
         "'--device' is a global option; global options go first"},
        {{"contact", "export", "1001", "--debug"}, "global options go first"},
        {{"store", "add", "contact", "FirstNam=A"},
         "no field 'FirstNam' for this kind (did you mean 'FirstName'?)"},
        {{"store", "add", "task", "subjetc=A"}, "(did you mean 'Subject'?)"},
        {{"store", "add", "contact", "Zzzzzz=A"}, "no field 'Zzzzzz' for this kind (see"},
        {{"store", "add", "contact", "Birthday=2007-02-30"}, "does not exist"},
        {{"store", "add", "contact", "FirstName"}, "'FirstName' is not FIELD=VALUE"},
        {{"store", "add", "appointment", "Recurrence=hourly"}, "Recurrence: daily"},
        {{"store", "add", "appointment", "AllDayEvent=maybe"}, "AllDayEvent: yes or no"},
        {{"store", "add", "note", "Subject=A"}, "'note' is not contact, appointment or task"},
        {{"store", "show"}, "store show: OID needed (store show OID)"},
        {{"store", "show", "12a"}, "'12a' is not an item number"},
        {{"store", "show", "1001", "--json", "--jsno"},
         "unknown option '--jsno' (did you mean '--json'?)"},
        {{"contact", "fields", "1001", "1002"}, "unexpected '1002'"},
        {{"contacts", "invoke", "1001"}, "ITEM needed"},
        {{"contacts", "menu", "--json", "1001"}, "unknown option '--json'"},
        {{"blacklist", "show", "extra"}, "blacklist show takes no words"},
        {{"engine", "init", "audoi"}, "(did you mean 'audio'?)"},
        {{"media", "convert", "a.yuv", "2x2"}, "OUT.bmp needed"},
        {{"sms", "insert", "1", "--subject"}, "--subject needs a value"},
        {{"settings", "get", "MaxSubjekt"}, "no setting is named 'MaxSubjekt'"},
        {{"settings", "lits"}, "(did you mean 'list'?)"},
        {{"--devcie", "x", "store", "list"},
         "unknown option '--devcie' (did you mean '--device'?)"},
        {{"time", "--zone"}, "--zone needs a value"},
        {{"time", "2007-02-30T12:00"}, "names a day or time that does not exist"},
        {{"time", "--zone", "0,0,-60,2007-02-30T02:00,3.5.0@02:00"}, "time --zone: "},
        {{"contact", "export", "1001", "--out", "/tmp/a.vcf"},
         "contact export --out: '/tmp/a.vcf' is a host path"},
        {{"calendar", "export", "--all", "--out-dir", "/tmp"}, "is a host path"},
        {{"contact", "export", "1001", "--all"}, "contact export --all takes only --out-dir"},
        {{"task", "export", "--out-dir", "x"}, "task export: --out-dir goes with --all"},
        {{"calendar", "export"}, "calendar export OID or calendar export --all"},
        {{"contact", "photo", "get", "1001", "/tmp/x.png"}, "is a host path"},
        {{"media", "type", "/etc/passwd"}, "media type: '/etc/passwd' is a host path"},
        {{"media", "convert", "a.yuv", "7by5", "b.bmp"}, "'7by5' is not a size such as 176x144"},
        {{"drm", "protect", "/etc/passwd"}, "is a host path"},
        {{"vcard", "--number", "1"}, "vcard: --name is required"},
        {{"blacklist", "add", ""}, "the first text must not be empty"},
        {{"blacklist", "remove", "0"}, "'0' is not an entry number"},
        {{"strings", "show", "65536"}, "'65536' is not a string id (0-65535)"},
        {{"message", "1", "x"}, "'x' is not a string id"},
        {{"store", "generate", "--contacts", "1000001"}, "N from 1 to 1000000"},
        {{"store", "generate"}, "store generate --contacts N"},
        {{"store", "add", "appointment", "BusyStatus=abc"}, "BusyStatus: a number"},
        {{"help", "stor"}, "help: no command 'stor' (did you mean 'store'?)"},
        {{"help", "store", "ad"}, "(did you mean 'add'?)"},
    };
    // Numbers the rows so that each gets a folder name of its own.
    int n = 0;
    for (const Row& row : rows) {
        std::string label;
        for (const std::string& a : row.args)
            label += a + " ";
        SCOPED_TRACE(label);
        // The test does not create this folder, so finding it afterwards means the program did.
        // With one name for all rows, a folder made by one row would make the later ones fail as
        // well.
        const std::string fresh = device_ + "/fresh" + std::to_string(++n);
        // --device comes first because global options are refused after the command. The row's
        // words follow it, so a row may itself begin with a global option, as the one with
        // --devcie does.
        std::vector<std::string> words{"--device", fresh};
        words.insert(words.end(), row.args.begin(), row.args.end());
        SimRun r = RunProgram(ULCSIM_PATH, words);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(Has(r.out, row.says)) << r.out;
        // The fragment stops after the program's name and leaves open which help the hint points
        // to.
        EXPECT_TRUE(Has(r.out, "Try 'ulcsim ")) << r.out;
        // Status and message alone would not show this: a program could open the device first and
        // refuse the words later.
        EXPECT_FALSE(ulctest::HostFileExists(fresh)) << "a refused command made the device";
    }
}

// An empty device name never stands for a folder (it would have put the
// device's files in the host's root folder).
TEST_F(OptionsTest, AnEmptyDeviceNameIsRefused) {
    // Covers an empty value and a missing one. The --version row matters because that option needs
    // no device, yet an empty name before it must still be refused.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--device", "", "store", "list"},
          std::vector<std::string>{"--device", "", "--version"},
          std::vector<std::string>{"--registry", "", "store", "list"},
          std::vector<std::string>{"--device"}}) {
        SimRun r = RunProgram(ULCSIM_PATH, words);
        EXPECT_EQ(r.status, 2) << r.out;
        // This short fragment is shared by the messages for an empty device, an empty registry
        // file and a missing value.
        EXPECT_TRUE(Has(r.out, "needs a")) << r.out;
    }
    // Checked once after the loop, which is enough because none of the four runs may create it.
    EXPECT_FALSE(ulctest::HostFileExists(device_ + "/files"));
}

TEST_F(OptionsTest, VersionIsPrinted) {
    SimRun r = RunProgram(ULCSIM_PATH, {"--version"});
    EXPECT_EQ(r.status, 0) << r.out;
    // regex_match has to cover the whole output, so "ulcsim 1.2.3" with one line end passes, while
    // an extra line or a missing line end fails.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("ulcsim [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    // Before the command it needs no device.
    EXPECT_FALSE(ulctest::HostFileExists(device_ + "/files"));
}

// The words a command does take still work in any order among its own.
TEST_F(OptionsTest, OptionsOfTheCommandTakeTheirPlaces) {
    // Here says is a piece of the command's real result, so a run that accepts the words but
    // ignores them does not pass.
    struct Row {
        std::vector<std::string> args;
        std::string says;
    };
    // The two store rows differ just in where --json stands and must give the same JSON. --out
    // takes a device path with backslashes; a host path such as /tmp/a.vcf is refused in the table
    // of usage errors. In the engine row, status follows init in the same run and has to show the
    // handle that init opened. --zone counts the minutes added to local time to reach UTC: 12:00
    // with 60 gives 13:00, printed as 20270101T130000Z.
    const std::vector<Row> rows = {
        {{"store", "list", "--json", "contacts"}, "{\"contacts\":[{\"oid\":1001"},
        {{"store", "list", "contacts", "--json"}, "{\"contacts\":[{\"oid\":1001"},
        {{"contact", "export", "--show", "1001", "--out", "\\Temp\\a.vcf"}, "BEGIN:VCARD"},
        {{"engine", "init", "audio", "status", "--json"}, "\"audio\":{\"handle\":1}"},
        {{"time", "--zone", "60", "2027-01-01T12:00"}, "UTC   20270101T130000Z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        // Goes through Sim() because these commands read real items, such as contact 1001 of the
        // demo store.
        SimRun r = Sim(row.args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Has(r.out, row.says)) << r.out;
    }
}

} // namespace
