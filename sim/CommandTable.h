// What each ulcsim command tells about itself: its help, its verbs and the
// words each takes. Every command file defines its own Command next to the
// code that runs it; sim/main.cpp only lists them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "sim/Commands.h"

namespace sim {

// What a command line gave after the command and verb, for a rule's check.
struct GivenWords {
    std::string where;                   // "contact export"
    std::vector<std::string> positional; // the words that are not options
    std::vector<std::string> options;    // the option names given
    bool Has(const char* option) const {
        return std::find(options.begin(), options.end(), option) != options.end();
    }
};

// A further check of the words after the verb; false with *error set.
using WordCheck = bool (*)(const GivenWords& given, std::string* error);

// The words a command (or verb) takes, checked in full before the device is
// opened, so that a command refused for its words makes no device.
// `options`: the option words, a name with '=' taking the next word as its
// value (of the form after the '=', when one is named). `pattern`: the other
// words in order, each a choice a|b|c, a form (OID, TIME, ZONE,
// WIDTHxHEIGHT, a string id ID, TEXT-ID or CAPTION-ID, an ENTRY number of the
// black list, a COUNT of contacts to generate, a device path: CE-PATH,
// CE-FOLDER, PATH, IN.yuv, OUT.yuv, OUT.bmp) or another NAME for any word,
// marked ? (optional), + (one or more) or * (any number); at most one word of
// a pattern repeats. The check sees which words go together; what only the
// device can tell (a file or folder on it, a menu item) the command itself
// finds when it runs.

// A command's verb: the function that runs it, its forms and its own help,
// shown by 'ulcsim COMMAND VERB --help' and 'ulcsim help COMMAND VERB', and
// its words. `run` is given the words after the verb, already checked; it
// returns the exit status.
struct Verb {
    const char* name;
    int (*run)(Args&);
    const char* synopsis; // after "ulcsim COMMAND "; a new form on each line
    const char* help;
    const char* options;
    const char* pattern;
    WordCheck check = nullptr;
};

// A command: its help, and its verbs when it has some (each verb's row then
// runs it; the table also serves help, the word check and error hints). A
// command without verbs carries its own words and the function that runs it
// (null for a command with verbs).
struct Command {
    const char* name;
    const char* synopsis; // without verbs: the forms after "ulcsim "
    const char* help;
    int (*run)(Args&);
    std::vector<Verb> verbs;
    const char* options = "";
    const char* pattern = "";
    WordCheck check = nullptr;
};

// The words of an export verb: one item (OID, --out, --show) or all of them
// (--all, --out-dir).
bool CheckExportWords(const GivenWords& given, std::string* error);

// The commands, each defined in the file that runs it.
extern const Command kDemoCommand;      // sim/VcardCommands.cpp
extern const Command kVcardCommand;     // sim/VcardCommands.cpp
extern const Command kSettingsCommand;  // sim/SettingsCommands.cpp
extern const Command kRegistryCommand;  // sim/SettingsCommands.cpp
extern const Command kTimeCommand;      // sim/TimeCommands.cpp
extern const Command kStoreCommand;     // sim/StoreCommands.cpp
extern const Command kContactCommand;   // sim/ContactCommands.cpp
extern const Command kCalendarCommand;  // sim/CalendarCommands.cpp
extern const Command kTaskCommand;      // sim/CalendarCommands.cpp
extern const Command kContactsCommand;  // sim/HostCommands.cpp
extern const Command kTasksCommand;     // sim/HostCommands.cpp
extern const Command kSmsCommand;       // sim/HostCommands.cpp
extern const Command kBlacklistCommand; // sim/GlobalCommands.cpp
extern const Command kStringsCommand;   // sim/GlobalCommands.cpp
extern const Command kMessageCommand;   // sim/GlobalCommands.cpp
extern const Command kGlobalCommand;    // sim/GlobalCommands.cpp
extern const Command kEngineCommand;    // sim/EngineCommands.cpp
extern const Command kMediaCommand;     // sim/EngineCommands.cpp
extern const Command kDrmCommand;       // sim/EngineCommands.cpp
extern const Command kWininetCommand;   // sim/EngineCommands.cpp
extern const Command kDeviceCommand;    // sim/SettingsCommands.cpp

} // namespace sim
