// ulcsim as a new user meets it: the README's commands, help on every level,
// the one rule for device paths, dates and item numbers, and clear refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Programs.h"
#include "tests/support/SimRunner.h"

namespace {

using ulctest::ShellQuote;
using ulctest::SimRun;

// Matches plain text, case-sensitively and with no patterns. An empty part is found in any text,
// so a table row with an empty expected message would check nothing but the status.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Hands the text to the shell through popen, so operators such as && work and callers must quote
// paths themselves. The result is the exit code, or -1 when the pipe could not be opened or the
// shell did not exit normally.
SimRun Shell(const std::string& command) {
    // Starting at -1 keeps a popen that failed from looking like a command that succeeded with no
    // output.
    SimRun run{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    // The pipe is read to its end before pclose: a child with more output than the pipe holds
    // would otherwise block, or be ended by writing to a closed pipe. Appending n bytes keeps zero
    // bytes too.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class CommandLineTest : public ulctest::SimTestBase {
  protected:
    // Turns a path below the device's root into the host path that backs it: "Temp/a.vcf" is what
    // the simulator calls \Temp\a.vcf. The argument takes forward slashes and no leading one.
    std::string Host(const std::string& relative) const { return device_ + "/files/" + relative; }
};

// Every ulcsim line of the README's "Using the simulator" block, as written,
// in order, on a fresh default device from a fresh folder. Only the size of
// the bulk run is cut (its speed is the benchmarks' business), and the
// example device folder is one of the test's own.
TEST_F(CommandLineTest, TheReadmeCommandsWorkAsWritten) {
    std::ifstream in(std::string(ULC_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in.good());
    std::vector<std::string> commands;
    // The state of the line scan: section is true under the wanted heading, inBlock between two
    // code fences there, and continued when the previous command line ended in a backslash.
    bool inBlock = false, section = false, continued = false;
    for (std::string line; std::getline(in, line);) {
        // Any second-level heading switches the section on or off. A "### " heading does not
        // match, since its third character is no space, so subsections stay part of the section.
        if (line.rfind("## ", 0) == 0)
            section = line == "## Using the simulator";
        // Fences are counted only inside the section, so blocks elsewhere in the README cannot
        // turn the toggle the wrong way round.
        if (section && line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!section || !inBlock)
            continue;
        // A line ending in a backslash goes on on the next one, as in a shell.
        bool more = !line.empty() && line.back() == '\\';
        // The backslash is dropped and the next line joined without a newline, so "a \" followed
        // by "  b" becomes one command, "a   b".
        if (more)
            line.pop_back();
        if (continued)
            commands.back() += line;
        else if (line.rfind("build/release/ulcsim", 0) == 0)
            commands.push_back(line);
        else
            more = false;
        // For a line that is no ulcsim command, more has been cleared above. Its continuation is
        // then not glued to the end of the last ulcsim command collected.
        continued = more;
    }
    // Without a lower bound, a renamed heading would leave the list empty and the loop below would
    // pass without running anything.
    ASSERT_GE(commands.size(), 20u) << "the README's simulator block was not found";

    const std::string work = device_ + "/cwd", phone = device_ + "/phone";
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(work)).status, 0);
    // The commands run in README order and share one folder and one default device, so a later one
    // may use what an earlier one made. Each is a copy because it is rewritten below, while the
    // trace keeps the README's wording.
    for (std::string command : commands) {
        SCOPED_TRACE(command);
        // The build's simulator, behind its emulator in a cross build.
        std::string sim;
        for (const std::string& word : ulctest::ProgramCommand(ULCSIM_PATH))
            sim += (sim.empty() ? "" : " ") + ShellQuote(word);
        // Replacing by length alone is enough: a line entered the list only if it began with
        // exactly this prefix.
        command.replace(0, std::string("build/release/ulcsim").size(), sim);
        // Only the first match of each text is replaced, and a command without it is left as it
        // stands. If the README changed its bulk size from 10000, the full number would be run.
        for (auto [from, to] : {std::pair<std::string, std::string>{"/tmp/phone", phone},
                                {"--contacts 10000", "--contacts 20"}})
            if (size_t at = command.find(from); at != std::string::npos)
                command.replace(at, from.size(), to);
        // The && keeps the simulator from running in the wrong folder if cd fails. The variable is
        // set for this command alone and does not touch the test's own environment.
        SimRun r = Shell("cd " + ShellQuote(work) +
                         " && ULCSIM_DEVICE=" + ShellQuote(device_ + "/default") + " " + command);
        // A line the README marks "# fails" shows a refusal.
        if (Has(command, "# fails"))
            EXPECT_EQ(r.status, 1) << r.out;
        else
            EXPECT_EQ(r.status, 0) << r.out;
    }
    // The first check shows that a relative host file name lands in the folder the command ran in,
    // the second that the example device was really created at the replaced path.
    EXPECT_TRUE(ulctest::HostFileExists(work + "/my.reg"));
    EXPECT_TRUE(ulctest::HostFileExists(phone + "/registry.reg"));
}

// -h, --help and help on every level, for every command and verb that the
// top help lists; each verb has a help text of its own.
TEST_F(CommandLineTest, HelpOnEveryLevel) {
    SimRun top = Sim({"--help"});
    ASSERT_EQ(top.status, 0) << top.out;
    for (auto args : std::vector<std::vector<std::string>>{{"-h"}, {"help"}})
        EXPECT_EQ(Sim(args).out, top.out);

    // The topics are read from the help text itself, so a command added to the list is tested
    // without a change here.
    std::vector<std::pair<std::string, std::string>> topics; // command, verb ("" for none)
    // If the heading is missing, find returns npos and substr throws, which fails the test. The
    // getline that follows drops the heading line.
    std::istringstream lines(top.out.substr(top.out.find("Commands:\n")));
    std::string line;
    std::getline(lines, line);
    // The list ends at the first line not indented by two spaces, such as a blank one.
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
        std::istringstream words(line);
        std::string command, verb;
        // A line with a single word leaves verb empty, which is why the condition below tests for
        // empty before it looks at verb[0].
        words >> command >> verb;
        // A placeholder (TEXT-ID) or an option is no verb.
        if (verb.empty() || verb[0] == '-' || verb[0] == '[' ||
            std::isupper((unsigned char)verb[0]))
            verb.clear();
        // Only neighbours are compared, so several lines in a row for one verb make one topic. The
        // same verb listed again further down would be a second topic and fail below, as its text
        // repeats.
        if (topics.empty() || topics.back() != std::pair{command, verb})
            topics.push_back({command, verb});
    }
    ASSERT_GE(topics.size(), 15u) << top.out;

    std::vector<std::string> verbTexts;
    for (auto& [command, verb] : topics) {
        SCOPED_TRACE(command + " " + verb);
        SimRun help = verb.empty() ? Sim({"help", command}) : Sim({"help", command, verb});
        ASSERT_EQ(help.status, 0) << help.out;
        EXPECT_EQ(help.out.rfind("Usage: ulcsim " + command + (verb.empty() ? "" : " " + verb), 0),
                  0u)
            << help.out;
        // The other spellings that must print exactly what the help command printed. Only a topic
        // with a verb has the third form, with help between command and verb.
        std::vector<std::vector<std::string>> same;
        if (verb.empty())
            same = {{command, "--help"}, {command, "-h"}};
        else
            same = {{command, verb, "--help"}, {command, verb, "-h"}, {command, "help", verb}};
        for (auto& args : same)
            EXPECT_EQ(Sim(args).out, help.out) << args.back();
        if (!verb.empty()) {
            // The text is taken from the first blank line on. The usage line before it names the
            // verb and so would make any two texts differ, even if the rest were copied.
            std::string text = help.out.substr(help.out.find("\n\n"));
            EXPECT_GT(text.size(), 20u) << "no text of its own:\n" << help.out;
            for (auto& other : verbTexts)
                EXPECT_NE(other, text) << "the same text as another verb";
            verbTexts.push_back(text);
            SimRun group = Sim({command, "--help"});
            EXPECT_TRUE(Has(group.out, "ulcsim " + command + " " + verb)) << group.out;
        }
    }
    EXPECT_TRUE(Has(Sim({"help", "store", "generate"}).out, "Adds N contacts"));
    EXPECT_TRUE(Has(Sim({"contact", "photo", "--help"}).out, "picture"));
    // Words after the verb: its help, as with --help.
    for (std::vector<std::string> words :
         {std::vector<std::string>{"photo", "set"}, {"export", "x1"}}) {
        // The same words are asked about in two ways: "help contact photo set" and "contact photo
        // set --help". Here x1 must not be judged as an item number, though the table below shows
        // it refused without the help request.
        std::vector<std::string> viaHelp = {"help", "contact"}, viaOption = {"contact"};
        viaHelp.insert(viaHelp.end(), words.begin(), words.end());
        viaOption.insert(viaOption.end(), words.begin(), words.end());
        viaOption.push_back("--help");
        SimRun asked = Sim(viaHelp);
        EXPECT_EQ(asked.status, 0) << asked.out;
        EXPECT_EQ(asked.out, Sim(viaOption).out) << words[0];
    }

    struct Row {
        std::vector<std::string> args;
        const char* points;
    };
    // Wrong usage exits with 2, and the hint names the deepest level that was understood: "contact
    // photo copy" points to contact photo, while "contact frob" points only to contact.
    std::vector<Row> rows = {
        {{"contact", "export", "x1"}, "Try 'ulcsim contact export --help'."},
        {{"contact", "photo", "copy"}, "Try 'ulcsim contact photo --help'."},
        {{"contact", "frob"}, "Try 'ulcsim contact --help'."},
        {{"store", "generate", "--contacts", "0"}, "Try 'ulcsim store generate --help'."},
        {{"time", "yesterday"}, "Try 'ulcsim time --help'."},
        {{"settings", "get"}, "Try 'ulcsim settings get --help'."},
        {{"help", "frob"}, "no command 'frob'"},
        {{"help", "store", "frob"}, "store has no verb 'frob'"},
        {{"frobnicate"}, "Try 'ulcsim --help'."},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + (row.args.size() > 1 ? row.args[1] : ""));
        SimRun r = Sim(row.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(Has(r.out, row.points)) << r.out;
    }
}

// Every option that takes a device path takes it by one rule.
TEST_F(CommandLineTest, DevicePathsByOneRule) {
    // Writes the picture that the "contact photo set" row reads later, as the tone file below
    // serves the ringtone row. Both must exist before the loop.
    ASSERT_EQ(Sim({"contact", "photo", "get", "1001", "\\Temp\\ann.png"}).status, 0);
    ulctest::WriteHostFile(Host("Temp/tone.wav"), "RIFF");
    struct Option {
        const char* label;
        std::vector<std::string> before; // the path goes after these
        std::string file;                // what the path names, under \Temp
        std::string wrote;               // the host file it writes, if any
    };
    std::vector<Option> options = {
        {"vcard --out", {"vcard", "--name", "Bo", "--out"}, "bo.vcf", "Temp/bo.vcf"},
        {"contact export --out", {"contact", "export", "1001", "--out"}, "a.vcf", "Temp/a.vcf"},
        {"contact export --out-dir",
         {"contact", "export", "--all", "--out-dir"},
         "cards",
         "Temp/cards/1001.vcf"},
        {"contact photo get", {"contact", "photo", "get", "1001"}, "got.png", "Temp/got.png"},
        {"contact photo set", {"contact", "photo", "set", "1002"}, "ann.png", ""},
        {"contact ringtone", {"contact", "ringtone", "1002"}, "tone.wav", ""},
    };
    for (auto& o : options) {
        SCOPED_TRACE(o.label);
        // Three spellings of one place: with a leading backslash, without it, and with a forward
        // slash. Each has to reach the same host file.
        for (const std::string& path : {"\\Temp\\" + o.file, "Temp\\" + o.file, "Temp/" + o.file}) {
            SCOPED_TRACE(path);
            // The file left by the previous spelling is removed first; otherwise the existence
            // check below would pass on the old file.
            if (!o.wrote.empty()) {
                std::remove(Host(o.wrote).c_str());
            }
            auto args = o.before;
            args.push_back(path);
            SimRun r = Sim(args);
            EXPECT_EQ(r.status, 0) << r.out;
            if (!o.wrote.empty()) {
                EXPECT_TRUE(ulctest::HostFileExists(Host(o.wrote)));
            }
        }
        // A host path is wrong usage, status 2, and the message must also show the way out: for
        // a.vcf, that \Temp\a.vcf is the file under files/Temp on the host.
        auto host = o.before;
        host.push_back("/tmp/" + o.file);
        SimRun h = Sim(host);
        EXPECT_EQ(h.status, 2) << h.out;
        EXPECT_TRUE(Has(h.out, "'/tmp/" + o.file + "' is a host path; a device path is wanted"))
            << h.out;
        EXPECT_TRUE(Has(h.out, "\\Temp\\" + o.file + " is " + device_ + "/files/Temp/" + o.file))
            << h.out;
        // The label is a character pointer, so it is compared with a std::string to compare the
        // text and not the address.
        if (o.label == std::string("contact export --out-dir"))
            continue; // makes the folders it needs
        // This path is well formed but its folder does not exist, so the command fails with 1 and
        // not with the 2 of wrong usage.
        auto missing = o.before;
        missing.push_back("\\NoFolder\\" + o.file);
        SimRun m = Sim(missing);
        EXPECT_EQ(m.status, 1) << m.out;
        EXPECT_TRUE(Has(m.out, "no folder \\NoFolder on the device (" + Host("NoFolder") + ")"))
            << m.out;
    }
    // The last spelling accepted was "Temp/tone.wav", yet the store holds the full backslash form:
    // the path is normalised before it is saved. The refused paths after it left the value alone.
    EXPECT_TRUE(Has(Sim({"store", "show", "1002"}).out, "RingTone: \\Temp\\tone.wav"));
}

// Dates and times exist or are refused, by time and store add alike; item
// numbers fit the device's long; what cannot be meant is refused.
TEST_F(CommandLineTest, ImpossibleInputIsRefused) {
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::string range = "does not fit an item number (a long on the device: "
                              "-2147483648 to 2147483647)";
    // The large numbers are picked to expose wrapping. 4294968297 is 4294967296 + 1001, so cut to
    // 32 bits it would quietly mean contact 1001, and -2147483649 would become 2147483647.
    std::vector<Row> rows = {
        {{"time", "2007-02-30T12:00"},
         2,
         "'2007-02-30T12:00' names a day or time that does not exist"},
        {{"time", "2007-07-01T25:99"}, 2, "'2007-07-01T25:99' names a day or time"},
        {{"time", "2007-07-01T12:60"}, 2, "does not exist"},
        {{"time", "2007-07-01"}, 2, "is not a date and time of the form YYYY-MM-DDTHH:MM[:SS]"},
        {{"time", "2007-07-01T12:00x"}, 2, "is not a date and time"},
        {{"time", "--zone", "0,0,-60,2007-02-30T02:00,3.5.0@02:00", "2007-07-01T12:00"},
         2,
         "does not exist"},
        {{"time", "--zone", "0,0,-60,10.5.0@25:00,3.5.0@02:00", "2007-07-01T12:00"},
         2,
         "names no real month, week, day or time"},
        {{"store", "add", "contact", "Birthday=2007-02-30"}, 2, "does not exist"},
        {{"store", "add", "appointment", "Start=2026-12-24T24:00"}, 2, "does not exist"},
        {{"store", "add", "task", "DueDate=2026-12-01junk"}, 2, "is not a date and time"},
        {{"store", "show", "99999999999"}, 2, "'99999999999' " + range},
        {{"store", "show", "4294968297"}, 2, range},
        {{"contact", "export", "4294968297"}, 2, range},
        {{"contact", "fields", "-2147483649"}, 2, range},
        {{"contact", "ringtone", "12a", "\\Temp\\x"}, 2, "'12a' is not an item number"},
        {{"store", "add", "contact"}, 2, "store add contact: no fields given"},
        {{"store", "add", "appointment", "Subject=Sync", "--attendee", "Ann Lee"},
         2,
         "the attendee 'Ann Lee' has no address; give 'NAME <ADDRESS>'"},
        {{"store", "add", "appointment", "Subject=Sync", "--attendee", "Ann <>"}, 2, "no address"},
        {{"store", "add", "appointment", "Subject=Sync", "--attendee"}, 2, "--attendee needs"},
        {{"store", "add", "contact", "FirstName=A", "--attendee", "A <a@x>"},
         2,
         "--attendee goes with appointments"},
    };
    for (auto& row : rows) {
        std::string label;
        for (auto& a : row.args)
            label += a + " ";
        SCOPED_TRACE(label);
        SimRun r = Sim(row.args);
        EXPECT_EQ(r.status, row.status) << r.out;
        EXPECT_TRUE(Has(r.out, row.says)) << r.out;
    }
    // Position 0 means the output begins with this count, so the refused contact rows stored
    // nothing.
    EXPECT_EQ(Sim({"store", "list", "contacts"}).out.find("contacts (2)"), 0u)
        << "nothing was added";
    // The counterpart to the refusals: 2008 is a leap year, so 29 February exists, and with a zone
    // of 0 the UTC time equals the time given.
    SimRun ok = Sim({"time", "--zone", "0", "2008-02-29T23:59:59"});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(Has(ok.out, "UTC   20080229T235959Z")) << ok.out;
}

// Numbers are what their fields can mean and zones what a device can have:
// nothing wraps to another number or is cut without a word.
TEST_F(CommandLineTest, NumbersAndZonesOutOfRangeAreRefused) {
    struct Row {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string start = "Start=2027-01-04T10:00";
    const std::string longName(32, 'z');
    // Some values would look valid once cut to 32 bits: 4294967311 would become 15 minutes and
    // 4294967298 would become busy status 2. In the zone 1000,500 each number fits within a day,
    // but their sum of 1500 passes 1439.
    const std::vector<Row> rows = {
        {{"store", "add", "appointment", start, "Reminder=99999999999"},
         "Reminder: '99999999999' is out of range: 0 to 2147483647"},
        {{"store", "add", "appointment", start, "Reminder=-5"}, "Reminder: '-5' is out of range"},
        {{"store", "add", "appointment", "ReminderMinutesBeforeStart=4294967311"}, "out of range"},
        {{"store", "add", "appointment", "BusyStatus=4294967298"}, "BusyStatus: '4294967298'"},
        {{"store", "add", "appointment", "BusyStatus=4"}, "0 to 3 (0 free, 1 tentative"},
        {{"store", "add", "appointment", "MeetingStatus=2"}, "one of 0 not a meeting"},
        {{"store", "add", "task", "Importance=3"}, "Importance: '3' is out of range: 0 to 2"},
        {{"store", "add", "task", "Sensitivity=-1"}, "Sensitivity: '-1' is out of range"},
        {{"store", "add", "task", "Importance=0x1"}, "'0x1' is not a number"},
        {{"store", "add", "appointment", start, "Recurrence=daily", "Interval=0"},
         "Interval: '0' is out of range: 1 to"},
        {{"store", "add", "appointment", start, "Recurrence=weekly", "Interval=-1"},
         "Interval: '-1'"},
        {{"store", "add", "task", "Recurrence=daily", "Count=0"}, "Count: '0' is out of range"},
        {{"store", "add", "task", "Recurrence=monthly", "DayOfMonth=32"},
         "DayOfMonth: '32' is out of range: 1 to 31"},
        {{"store", "add", "task", "Recurrence=monthly", "DayOfMonth=0"}, "DayOfMonth: '0'"},
        {{"store", "add", "task", "Recurrence=yearnth", "Instance=6"}, "Instance: '6'"},
        {{"store", "add", "task", "Recurrence=yearly", "MonthOfYear=13"}, "MonthOfYear: '13'"},
        {{"store", "add", "task", "DayOfWeekMask=128"}, "DayOfWeekMask: '128'"},
        {{"store", "add", "task", "RecurrenceType=4"}, "one of 0 daily, 1 weekly"},
        {{"store", "add", "appointment", start, "End=2027-01-04T09:59"}, "End is before Start"},
        {{"store", "add", "task", "StartDate=2027-01-05", "DueDate=2027-01-04"},
         "DueDate is before StartDate"},
        {{"store", "add", "appointment", start, "Recurrence=daily", "Until=2027-01-03"},
         "the recurrence ends (Until, PatternEndDate) before the day of Start"},
        {{"time", "--zone", "300,", "2007-07-01T12:00"}, "a zone is BIAS or"},
        {{"time", "--zone", ",300", "2007-07-01T12:00"}, "a zone is BIAS or"},
        {{"time", "--zone", "100000", "2007-07-01T12:00"},
         "'100000': a zone's biases, and its offsets from UTC, are minutes within a day"},
        {{"time", "--zone", "1000,500,-60,10.5.0@03:00,3.5.0@02:00", "2007-07-01T12:00"},
         "-1439 to 1439"},
        {{"--zone", "1440", "time"}, "--zone: '1440'"},
        {{"--zone-name", "Eastern Standard Time", "time"},
         "--zone-name names the zone given with --zone; give --zone as well"},
        {{"--zone", "300", "--zone-name", longName, "time"},
         "--zone-name: the zone's name holds at most 31 characters; '" + longName + "' has 32"},
    };
    // The whole listing is kept, not just a count, so an appointment or task slipped in by a
    // refused command shows up as well.
    const std::string before = Sim({"store", "list"}).out;
    for (const Row& row : rows) {
        std::string label;
        for (auto& a : row.args)
            label += a + " ";
        SCOPED_TRACE(label);
        SimRun r = Sim(row.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(Has(r.out, row.says)) << r.out;
    }
    EXPECT_EQ(Sim({"store", "list"}).out, before) << "nothing was added";

    // The edges of each range are taken, and a zone name of 31 characters is
    // the zone's whole name.
    for (const std::vector<std::string>& good :
         {std::vector<std::string>{"store", "add", "appointment", start, "End=2027-01-04T10:00",
                                   "Reminder=0", "BusyStatus=3", "MeetingStatus=5",
                                   "Recurrence=daily", "Until=2027-01-04"},
          {"store", "add", "task", "Recurrence=monthly", "DayOfMonth=31", "Count=1", "Importance=2",
           "Sensitivity=3"},
          {"store", "add", "task", "Recurrence=yearnth", "Instance=5", "MonthOfYear=12",
           "DayOfWeekMask=127", "Interval=2147483647"}}) {
        SCOPED_TRACE(good[2]);
        // End equal to Start and Until on the day of Start must pass, since the refused rows above
        // cover only values that lie before them.
        SimRun r = Sim(good);
        EXPECT_EQ(r.status, 0) << r.out;
    }
    // The bias is added to local time to get UTC: 12:00 on 1 July less 23 hours 59 minutes is
    // 12:01 on 30 June.
    SimRun zone = Sim({"--zone", "-1439", "time", "2007-07-01T12:00"});
    EXPECT_TRUE(Has(zone.out, "UTC   20070630T120100Z")) << zone.out;
    const std::string name(31, 'n');
    // The zone is given along with its name because a name alone is refused, as a row above shows.
    // The newline in the check below proves that the name ends after its 31 characters.
    SimRun named = Sim({"--zone", "300,0,-60,11.1.0@02:00,3.2.0@02:00", "--zone-name", name,
                        "calendar", "export", "1004", "--show"});
    EXPECT_EQ(named.status, 0) << named.out;
    EXPECT_TRUE(Has(named.out, "TZNAME:" + name + "\n")) << named.out;
}

// Each label is sought together with its number, so names shifted by one entry fail too: "51
// Account" would not satisfy "52 Account".
TEST_F(CommandLineTest, EveryDisplayFieldHasAName) {
    SimRun r = Sim({"contact", "fields", "1001"});
    ASSERT_EQ(r.status, 0) << r.out;
    // On empty output this check would pass by itself; the labels required below rule that out.
    EXPECT_FALSE(Has(r.out, "Property")) << r.out;
    for (const char* label : {"12 Business address", "24 Home address", "31 Other address",
                              "50 Manager", "51 Government ID", "52 Account", "53 Customer ID"})
        EXPECT_TRUE(Has(r.out, label)) << label << "\n" << r.out;
}

} // namespace
