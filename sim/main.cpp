// ulcsim: plays the device's host applications and the messaging client's
// other modules around the library, so that every feature can be run from a
// shell.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/shellhost.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Device.h"

namespace sim {
namespace {

// What 'Try ...' points to: the help of the command (and verb) being run.
std::string g_helpTopic;
// CheckWords sets this when it takes --json out of the words. It is not reset, as main runs one
// command per process.
bool g_json = false;

} // namespace

// The answer holds only after CheckWords has gone through the words; before that it is false.
bool JsonOutput() {
    return g_json;
}

// The topic is either empty or ends in a blank, so the hint reads 'ulcsim --help' or 'ulcsim vcard
// --help' without further care. Returning kUsage lets a caller report and leave in one statement.
int Usage(const std::string& message) {
    std::cerr << "ulcsim: " << message << "\nTry 'ulcsim " << g_helpTopic << "--help'.\n";
    return kUsage;
}

// For a command that was understood but could not be done, so there is no pointer to the help. It
// returns kFailed for use in a return statement.
int Fail(const std::string& message) {
    std::cerr << "ulcsim: " << message << "\n";
    return kFailed;
}

// An export names either its items or --all. With --all, words, --out and --show are refused;
// without it, --out-dir is refused and at least one word is needed. *error must be empty on entry,
// because the result is read from it.
bool CheckExportWords(const GivenWords& given, std::string* error) {
    const std::string& w = given.where;
    if (given.Has("--all")) {
        if (!given.positional.empty() || given.Has("--out") || given.Has("--show"))
            *error = w + " --all takes only --out-dir";
    } else if (given.Has("--out-dir")) {
        *error = w + ": --out-dir goes with --all";
    } else if (given.positional.empty()) {
        *error = w + " OID or " + w + " --all";
    }
    return error->empty();
}

} // namespace sim

namespace {

using namespace sim;

// The commands, in the order of the help's list.
const std::vector<const Command*> kCommands = {
    &kDemoCommand,   &kVcardCommand,   &kSettingsCommand,  &kRegistryCommand, &kTimeCommand,
    &kStoreCommand,  &kContactCommand, &kCalendarCommand,  &kTaskCommand,     &kContactsCommand,
    &kTasksCommand,  &kSmsCommand,     &kBlacklistCommand, &kStringsCommand,  &kMessageCommand,
    &kGlobalCommand, &kEngineCommand,  &kMediaCommand,     &kDrmCommand,      &kWininetCommand,
    &kDeviceCommand};

// Names have to match exactly. The pointer refers to one of the constant commands, so nobody frees
// it; null means there is no such command.
const Command* FindCommand(const std::string& name) {
    for (const Command* c : kCommands)
        if (name == c->name)
            return c;
    return nullptr;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const Command* c : kCommands)
        names.push_back(c->name);
    return names;
}

// The pointer leads into the command's own verb list and must not outlive it. A command without
// verbs gives null for each name.
const Verb* FindVerb(const Command& c, const std::string& name) {
    for (const Verb& v : c.verbs)
        if (name == v.name)
            return &v;
    return nullptr;
}

// Each line of a synopsis as a "Usage:" line (or an indented one after it).
void PrintForms(std::ostream& out, const std::string& prefix, const std::string& forms) {
    std::istringstream lines(forms);
    std::string line;
    // Later lines are indented by seven blanks, the width of "Usage: ", so that the forms stand in
    // one column.
    for (bool first = true; std::getline(lines, line); first = false)
        out << (first ? "Usage: " : "       ") << prefix << line << "\n";
}

void PrintIndented(std::ostream& out, const std::string& text) {
    std::istringstream lines(text);
    // getline splits at line breaks and drops them, so the last line comes out the same whether or
    // not the text ends with one.
    for (std::string line; std::getline(lines, line);)
        out << "  " << line << "\n";
}

// The stream is the caller's choice: main prints to stdout when help was asked for and to stderr
// when the command is missing.
void PrintHelp(std::ostream& out) {
    out << "Usage: ulcsim [--device DIR] [--registry FILE.reg] [--debug] [--zone ZONE]\n"
           "              [--zone-name NAME] [--no-zone-info] [--clock YYYY-MM-DDTHH:MM[:SS]] "
           "[--fixed-guids]\n"
           "              [--dpi X[,Y]]\n"
           "              COMMAND [ARGS...]\n\n"
           "Runs the messaging library on a simulated device.\n\n"
           "Options:\n"
           "  --device DIR         the device folder (default: "
        << DefaultDeviceFolder()
        << ";\n"
           "                       created on first use)\n"
           "  --registry FILE.reg  run with this registry instead of the device's own\n"
           "                       registry.reg (which is saved back after each command);\n"
           "                       'ulcsim registry export FILE.reg' makes one to start from\n"
           "  --debug              show the library's debug output\n"
           "  --zone ZONE          the device's time zone for this command, as 'time'\n"
           "                       takes it (default: UTC)\n"
           "  --zone-name NAME     the zone's standard-time name (TZNAME, at most 31\n"
           "                       characters), with --zone\n"
           "  --no-zone-info       the device has no zone information: its zone query\n"
           "                       answers 0 with an empty zone\n"
           "  --clock TIME         freeze the device clock at this local time\n"
           "  --dpi X[,Y]          the screen's logical pixels per inch (default 96), which\n"
           "                       the library's start-up reads from the screen's context\n"
           "  --fixed-guids        new GUIDs count up from 00000001-0000-4000-8000-000000000000\n"
           "                       (with --clock, exports come out byte for byte the same)\n"
           "  --version            the version of ulcsim\n"
           "  -h, --help           this text\n\n"
           "Global options go before the command. --json after a listing or showing\n"
           "command prints one JSON document instead (see the README). Exit status:\n"
           "0 done, 1 failed, 2 a usage error.\n\n"
           "Commands:\n";
    for (const Command* command : kCommands) {
        const Command& c = *command;
        if (c.verbs.empty()) {
            // A command without verbs has its own name in its synopsis, while the lines of a
            // verb's synopsis get the command's name put in front below. A new entry must follow
            // the same rule or its name shows twice or not at all.
            out << "  " << c.synopsis << "\n";
            continue;
        }
        for (const Verb& v : c.verbs) {
            std::istringstream lines(v.synopsis);
            for (std::string line; std::getline(lines, line);)
                out << "  " << c.name << " " << line << "\n";
        }
    }
    out << "\n'ulcsim help COMMAND [VERB]' or 'ulcsim COMMAND [VERB] --help' tells more.\n";
}

void PrintCommandHelp(std::ostream& out, const Command& c) {
    if (c.verbs.empty()) {
        PrintForms(out, "ulcsim ", c.synopsis);
        out << "\n";
        PrintIndented(out, c.help);
        return;
    }
    std::string forms;
    // Each synopsis is closed with a line break, so PrintForms can split the whole text and writes
    // "Usage:" just once, before the first verb.
    for (const Verb& v : c.verbs)
        forms += std::string(v.synopsis) + "\n";
    PrintForms(out, std::string("ulcsim ") + c.name + " ", forms);
    out << "\n";
    PrintIndented(out, c.help);
    out << "\n'ulcsim " << c.name << " VERB --help' tells about one verb.\n";
}

// The prefix adds only the command's name, so the verb's synopsis has to begin with the verb
// itself.
void PrintVerbHelp(std::ostream& out, const Command& c, const Verb& v) {
    PrintForms(out, std::string("ulcsim ") + c.name + " ", v.synopsis);
    out << "\n";
    PrintIndented(out, v.help);
}

// The options that go before the command.
const std::vector<std::string> kGlobalOptions = {
    "--device",       "--registry", "--debug",       "--zone", "--zone-name",
    "--no-zone-info", "--clock",    "--fixed-guids", "--dpi",  "--version"};

// Splits at white space, and several blanks count as one. No word is ever empty, which FormOf and
// MatchPattern rely on when they look at the last character, and an empty text gives no words.
std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Declared ahead because MatchesWord, which comes first, hands tokens such as a|b|c to it.
bool MatchesChoice(const std::string& token, const std::string& word, const std::string& where,
                   std::string* error);

// "a, b or c".
std::string OneOf(const std::vector<std::string>& words) {
    std::string text;
    // The first word is tested before the last, so a single word stands alone without "or". No
    // words give an empty text.
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// One word of a pattern against one word of the command line.
bool MatchesWord(const std::string& token, const std::string& word, const std::string& where,
                 std::string* error) {
    // The words of a known form are checked here as the commands take them.
    static const std::vector<std::string> kDevicePaths = {"CE-PATH", "CE-FOLDER", "PATH",
                                                          "IN.yuv",  "OUT.yuv",   "OUT.bmp"};
    // These only receive the parsed values, which are then dropped. The point is the check; the
    // command gets the words as text and reads them again.
    long oid, count;
    int32_t id;
    int width, height;
    std::u16string path;
    SYSTEMTIME time;
    TIME_ZONE_INFORMATION zone;
    bool ok = true;
    if (token == "OID")
        ok = ParseItemNumber(word, &oid, error);
    else if (std::find(kDevicePaths.begin(), kDevicePaths.end(), token) != kDevicePaths.end())
        ok = DevicePath(word, &path, error);
    else if (token == "WIDTHxHEIGHT")
        ok = ParseSize(word, &width, &height, error);
    else if (token == "TIME")
        ok = ParseLocalTime(word, &time, error);
    else if (token == "ZONE")
        ok = ParseZone(word, &zone, error);
    else if (token == "ID" || token == "TEXT-ID" || token == "CAPTION-ID") {
        // ParseStringId reports no reason of its own, so the message is made here. ParseCount
        // below is treated the same way.
        if (!(ok = ParseStringId(word, &id)))
            *error = "'" + word + "' is not a string id (0-65535)";
    } else if (token == "ENTRY") {
        if (!(ok = ParseCount(word, INT32_MAX, &count)))
            *error = "'" + word + "' is not an entry number from 'blacklist show'";
    } else if (token == "COUNT") {
        if (!(ok = ParseCount(word, kMostGenerated, &count)))
            *error = "N from 1 to " + std::to_string(kMostGenerated) + ", not '" + word + "'";
    } else if (token.find('|') == std::string::npos)
        return true; // any word
    else
        return MatchesChoice(token, word, where, error);
    // The parsers' messages do not say where the word stood, so the place is put in front here.
    // MatchesChoice adds it itself and its result is returned directly, which keeps the place from
    // appearing twice.
    if (!ok)
        *error = where + ": " + *error;
    return ok;
}

// A choice a|b|c; false with *error naming the choices (and the nearest).
bool MatchesChoice(const std::string& token, const std::string& word, const std::string& where,
                   std::string* error) {
    // The token carries its own list: "get|set" gives the choices get and set, and the word must
    // equal one of them exactly.
    std::vector<std::string> choices;
    std::stringstream list(token);
    for (std::string c; std::getline(list, c, '|');)
        choices.push_back(c);
    for (const std::string& c : choices)
        if (word == c)
            return true;
    *error = where + ": '" + word + "' is not " + OneOf(choices) + DidYouMean(word, choices);
    return false;
}

// The pattern as a usage form: "FIRST [SECOND]", "OID... ITEM".
std::string FormOf(const std::string& pattern) {
    std::string form;
    for (std::string t : Split(pattern)) {
        // The last character may be a mark for how often the word can occur. "TIME?" becomes
        // "[TIME]", "OID+" becomes "OID..." and "OID*" becomes "[OID...]"; without a mark the word
        // stays as it is.
        const char mark = t.back();
        if (mark == '?' || mark == '+' || mark == '*')
            t.pop_back();
        const std::string word = mark == '?'   ? "[" + t + "]"
                                 : mark == '+' ? t + "..."
                                 : mark == '*' ? "[" + t + "...]"
                                               : t;
        form += (form.empty() ? "" : " ") + word;
    }
    return form;
}

std::string CountWord(size_t n) {
    static const char* const kWords[] = {"no", "one", "two", "three", "four"};
    // The table covers 0 to 4, so 1 gives "one" and 5 gives "5". The limit in the test has to grow
    // with the table.
    return n < 5 ? kWords[n] : std::to_string(n);
}

// The words other than options against the pattern; false with *error.
bool MatchPattern(const std::string& pattern, const std::vector<std::string>& words,
                  const std::string& where, std::string* error) {
    // A word of the pattern without its mark, and the range of how many given words it may take.
    struct Token {
        std::string word;
        size_t least, most;
    };
    std::vector<Token> tokens;
    size_t least = 0;
    for (std::string t : Split(pattern)) {
        const char mark = t.back();
        size_t lo = 1, hi = 1;
        // '?' allows 0 or 1 words, '+' at least 1 and '*' any number; without a mark it is exactly
        // 1. SIZE_MAX serves as "no limit".
        if (mark == '?' || mark == '+' || mark == '*') {
            t.pop_back();
            lo = mark == '+' ? 1 : 0;
            hi = mark == '?' ? 1 : SIZE_MAX;
        }
        tokens.push_back({t, lo, hi});
        least += lo;
    }
    const std::string form = " (" + where + (pattern.empty() ? "" : " ") + FormOf(pattern) + ")";
    if (words.size() < least) {
        // The first word that is missing, by its name.
        size_t have = words.size();
        // Hands out the words that are there until one token falls short. For "OID+ ITEM" with one
        // word, OID uses it up, none is left for ITEM, and the message says that ITEM is needed. A
        // token is always found, as there are fewer words than the tokens need together.
        for (const Token& t : tokens) {
            if (have < t.least) {
                *error = where + ": " + t.word + " needed" + form;
                return false;
            }
            have -= t.least;
        }
    }
    // Each token is sure of its least number of words; spare counts those beyond that. The
    // subtraction cannot wrap, because too few words have already been refused above.
    size_t at = 0, spare = words.size() - least;
    for (const Token& t : tokens) {
        // Earlier tokens take spare words first. For "OID+ ITEM" with four words, least is 2 and
        // spare is 2, so OID takes 1 + 2 = 3 and the last word is left for ITEM.
        const size_t take = t.least + std::min(spare, t.most - t.least);
        spare -= take - t.least;
        for (size_t i = 0; i < take; ++i, ++at)
            if (!MatchesWord(t.word, words[at], where, error)) {
                // For a choice, the form of the whole command is added, so the message shows where
                // the choice belongs.
                if (t.word.find('|') != std::string::npos)
                    *error += form;
                return false;
            }
    }
    // Words are left over only when each token has taken its most. For "TIME?" with two words, one
    // is taken and the second is named as unexpected; with an empty pattern, the first word
    // already is.
    if (at < words.size()) {
        *error = where +
                 (at == 0 ? " takes no words"
                          : " takes at most " + CountWord(at) + (at == 1 ? " word" : " words")) +
                 "; unexpected '" + words[at] + "'" + form;
        return false;
    }
    return true;
}

// Checks the words after the command (and its verb) against the command's
// rule and takes --json out of them. kOk, or the usage error's status.
int CheckWords(const Command& c, std::vector<std::string>* words) {
    const std::string command = c.name;
    const Verb* verb = nullptr;
    if (!c.verbs.empty()) {
        std::vector<std::string> verbs;
        for (const Verb& v : c.verbs)
            verbs.push_back(v.name);
        if (words->empty())
            return Usage(command + " needs " + OneOf(verbs));
        // The verb has to be the first word; an option before it is taken for an unknown verb.
        verb = FindVerb(c, (*words)[0]);
        if (!verb)
            return Usage(command + ": unknown verb '" + (*words)[0] + "'" +
                         DidYouMean((*words)[0], verbs) + "; it takes " + OneOf(verbs));
    }
    // With a verb, its options, pattern and check replace the command's own; the two sets are not
    // joined.
    const char* optionWords = verb ? verb->options : c.options;
    const char* pattern = verb ? verb->pattern : c.pattern;
    const WordCheck check = verb ? verb->check : c.check;
    const std::string where = verb ? command + " " + verb->name : command;
    const std::vector<std::string> options = Split(optionWords);
    // names runs parallel to options, so one index serves both. kept is what the command will
    // read, positional goes to the pattern, and given holds the option names for the command's own
    // check.
    std::vector<std::string> names, kept, positional, given;
    for (const std::string& o : options)
        names.push_back(o.substr(0, o.find('=')));
    for (size_t i = verb ? 1 : 0; i < words->size(); ++i) {
        const std::string& w = (*words)[i];
        // Only words that start with two dashes and go on after them are options. A value such as
        // -60 and a bare "--" count as ordinary words.
        if (w.rfind("--", 0) != 0 || w.size() == 2) {
            positional.push_back(w);
            kept.push_back(w);
            continue;
        }
        size_t n = 0;
        while (n < names.size() && names[n] != w)
            ++n;
        // The command's own options are searched first, so 'time --zone' is accepted although
        // --zone is a global option too. Only a word the command does not know gets the hint about
        // its place.
        if (n == names.size()) {
            for (const std::string& g : kGlobalOptions)
                if (w == g)
                    return Usage(where + ": '" + w +
                                 "' is a global option; global options go "
                                 "first, before the command (ulcsim " +
                                 w +
                                 (w == "--debug" || w == "--no-zone-info" || w == "--fixed-guids" ||
                                          w == "--version"
                                      ? ""
                                      : " VALUE") +
                                 " " + where + " ...)");
            return Usage(where + ": unknown option '" + w + "'" + DidYouMean(w, names));
        }
        // Reached only if the command lists --json among its options. It goes into neither kept
        // nor given, so the command and its check do not see it; JsonOutput tells instead.
        if (w == "--json") {
            g_json = true;
            continue;
        }
        given.push_back(w);
        kept.push_back(w);
        const size_t eq = options[n].find('=');
        if (eq != std::string::npos) {
            if (i + 1 == words->size())
                return Usage(where + ": " + w + " needs a value");
            // The next word is the value whatever it looks like, even with leading dashes. Moving
            // i on keeps it from being read again as an option or a positional word.
            const std::string& value = (*words)[++i];
            std::string error;
            // "--out=CE-PATH": the value is of that form.
            if (eq + 1 < options[n].size() &&
                !MatchesWord(options[n].substr(eq + 1), value, where + " " + w, &error))
                return Usage(error);
            kept.push_back(value);
        }
    }
    std::string error;
    // The command's own check runs last, on words that already fit the pattern, and with error
    // still free for its message.
    if (!MatchPattern(pattern, positional, where, &error) ||
        (check && !check({where, positional, given}, &error)))
        return Usage(error);
    // The loop skipped the verb, but main takes one word off before it runs a verb, so it has to
    // be back in front.
    if (verb)
        kept.insert(kept.begin(), (*words)[0]);
    *words = kept;
    return kOk;
}

bool IsHelpWord(const std::string& w) {
    return w == "--help" || w == "-h";
}

// 'help [COMMAND [VERB]]': the help of that topic, on stdout.
int Help(const std::vector<std::string>& topic) {
    if (topic.empty()) {
        PrintHelp(std::cout);
        return kOk;
    }
    const Command* c = FindCommand(topic[0]);
    // The help topic is still empty here, so the hint points to the general help, which lists the
    // commands.
    if (!c)
        return Usage("help: no command '" + topic[0] + "'" + DidYouMean(topic[0], CommandNames()));
    if (topic.size() == 1) {
        PrintCommandHelp(std::cout, *c);
        return kOk;
    }
    // Set before the verb is looked up, so that an unknown verb's message points to this command's
    // help.
    g_helpTopic = std::string(c->name) + " ";
    // Words after the verb (photo's get or set) ask for the verb's help, as
    // 'COMMAND VERB WORDS --help' does.
    const Verb* v = FindVerb(*c, topic[1]);
    if (!v) {
        std::vector<std::string> verbs;
        for (const Verb& known : c->verbs)
            verbs.push_back(known.name);
        return Usage("help: " + std::string(c->name) + " has no verb '" + topic[1] + "'" +
                     DidYouMean(topic[1], verbs));
    }
    PrintVerbHelp(std::cout, *c, *v);
    return kOk;
}

} // namespace

// Works in a fixed order: global options, requests for help, the check of the words, and only then
// the device. The command runs between OpenDevice and CloseDevice. Errors found before that leave
// through Usage without the device having been opened.
int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i)
        args.words.emplace_back(argv[i]);

    DeviceOptions options;
    options.folder = DefaultDeviceFolder();
    DeviceClock clock;
    // Global options end at the first word without a leading dash, which is the command. What
    // follows belongs to the command, even if it looks like an option.
    while (!args.Done() && args.Peek().rfind("-", 0) == 0) {
        std::string option = args.Take();
        if (IsHelpWord(option)) {
            PrintHelp(std::cout);
            return kOk;
        }
        if (option == "--version") {
            std::cout << "ulcsim " << ULC_VERSION << "\n";
            return kOk;
        }
        if (option == "--debug") {
            options.debug = true;
        } else if (option == "--no-zone-info") {
            clock.noZoneInfo = true;
        } else if (option == "--fixed-guids") {
            clock.fixedGuids = true;
        } else if (option == "--dpi") {
            int x = 0, y = 0;
            char extra = 0;
            // A missing value becomes an empty text, which yields no number and so ends in the
            // same message as a bad one.
            const std::string value = args.Done() ? std::string() : args.Take();
            const int n = std::sscanf(value.c_str(), "%d,%d%c", &x, &y, &extra);
            if ((n != 1 && n != 2) || x < 1 || x > 10000 || (n == 2 && (y < 1 || y > 10000)))
                return Usage("--dpi needs X or X,Y (1 to 10000)");
            // One number stands for both directions: "96" sets 96 by 96 and "96,120" sets 96 by
            // 120.
            ce::SetScreenDpi(x, n == 2 ? y : x);
        } else if (option == "--zone-name") {
            if (args.Done())
                return Usage(option + " needs a value");
            // Only stored here. Whether it is short enough and has a zone beside it is judged
            // after the loop.
            clock.zoneName = ce::FromUtf8(args.Take());
        } else if (option == "--zone" || option == "--clock") {
            if (args.Done())
                return Usage(option + " needs a value");
            std::string error;
            // --zone and --clock differ only in the parser, the field it fills and the flag that
            // marks the field as given. The flag is set after a successful parse.
            std::string value = args.Take();
            if (option == "--zone" ? !ParseZone(value, &clock.zone, &error)
                                   : !ParseLocalTime(value, &clock.local, &error))
                return Usage(option + ": " + error);
            (option == "--zone" ? clock.haveZone : clock.haveClock) = true;
        } else if (option == "--device" || option == "--registry") {
            // An empty name would put the device's files in the host's root.
            if (args.Done() || args.Peek().empty())
                return Usage(
                    option +
                    (option == "--device" ? " needs a folder name" : " needs a file name") +
                    (args.Done() ? "" : " (an empty one is refused)"));
            (option == "--device" ? options.folder : options.registryFile) = args.Take();
        } else {
            return Usage("unknown option '" + option + "'" + DidYouMean(option, kGlobalOptions));
        }
    }
    // Has to wait for the end of the loop, because --zone-name may come before the --zone it
    // belongs to.
    if (std::string error; !CheckDeviceClock(clock, &error))
        return Usage(error);
    // Only global options were given. The help goes to stderr with the usage status, so a script
    // does not take it for a result.
    if (args.Done()) {
        PrintHelp(std::cerr);
        return kUsage;
    }

    std::string name = args.Take();
    if (name == "help")
        return Help(std::vector<std::string>(args.words.begin() + args.next, args.words.end()));
    const Command* c = FindCommand(name);
    if (!c)
        return Usage("unknown command '" + name + "'" + DidYouMean(name, CommandNames()));

    // "COMMAND help [VERB]", "COMMAND [VERB] --help", "COMMAND -h": help.
    std::vector<std::string> rest(args.words.begin() + args.next, args.words.end());
    // The verb is looked up before the words are checked, so that help and messages can already
    // refer to it. Null means no verb was given or it is unknown.
    const Verb* verb = rest.empty() ? nullptr : FindVerb(*c, rest[0]);
    if (!rest.empty() && rest[0] == "help") {
        rest.erase(rest.begin());
        // The command's name takes the place of "help", which makes 'store help list' the same
        // topic as 'help store list'.
        rest.insert(rest.begin(), c->name);
        return Help(rest);
    }
    // A help word counts at any place after the command and is looked for before the check, so the
    // help appears even when other words are wrong or missing.
    for (const std::string& w : rest)
        if (IsHelpWord(w)) {
            if (verb)
                PrintVerbHelp(std::cout, *c, *verb);
            else
                PrintCommandHelp(std::cout, *c);
            return kOk;
        }
    // From here on, each usage error points to this command or verb. The closing blank is needed,
    // since Usage puts "--help" directly after the topic.
    g_helpTopic = std::string(c->name) + " " + (verb ? std::string(verb->name) + " " : "");
    // Every word is checked before the device is opened (or made).
    NameDeviceFolder(options.folder);
    // On success rest comes back without --json and with the verb still in front.
    if (int status = CheckWords(*c, &rest); status != kOk)
        return status;
    // Replaces the words after the command's name by the checked ones. args.next stays correct
    // because the words before it are left alone.
    args.words.resize(args.next);
    args.words.insert(args.words.end(), rest.begin(), rest.end());

    std::string error;
    if (!OpenDevice(options, &error))
        return Fail(error);
    if (!BeginCommand(c->name, rest, &error)) {
        // Closing gets its own string, so that a second failure does not overwrite the reason that
        // is about to be reported.
        std::string closing;
        CloseDevice(&closing);
        return Fail(error);
    }
    // Done before the command runs, so that the command meets the given zone, clock and GUID start
    // from its first step.
    ApplyDeviceClock(clock);
    // Counted after the device is open, so blocks taken for opening it are not blamed on the
    // command. A negative count turns the comparison below off.
    const long blocks = ce::HeapBlocksInUse();
    int status;
    if (verb) {
        args.Take(); // the verb's function reads the words after it
        status = verb->run(args);
    } else {
        status = c->run(args);
    }
    // A command frees what it allocates; --debug says when one did not.
    if (options.debug && blocks >= 0 && ce::HeapBlocksInUse() > blocks)
        std::cerr << "[debug] the command left " << ce::HeapBlocksInUse() - blocks
                  << " heap blocks allocated\n";
    // CloseDevice stands first in the condition because it has to run whatever the status is. Its
    // failure sets the exit status only after a command that succeeded; otherwise the command's
    // own status is returned.
    if (!CloseDevice(&error) && status == kOk)
        return Fail(error);
    return status;
}
