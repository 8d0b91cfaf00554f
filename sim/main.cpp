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
#include "sim/Commands.h"
#include "sim/Device.h"

namespace sim {
namespace {

// What 'Try ...' points to: the help of the command (and verb) being run.
std::string g_helpTopic;
bool g_json = false;

}  // namespace

bool JsonOutput() { return g_json; }

int Usage(const std::string& message) {
    std::cerr << "ulcsim: " << message << "\nTry 'ulcsim " << g_helpTopic << "--help'.\n";
    return kUsage;
}

int Fail(const std::string& message) {
    std::cerr << "ulcsim: " << message << "\n";
    return kFailed;
}

}  // namespace sim

namespace {

using namespace sim;

// A command's verb: its forms and its own help, shown by
// 'ulcsim COMMAND VERB --help' and 'ulcsim help COMMAND VERB'.
struct Verb {
    const char* name;
    const char* synopsis;  // after "ulcsim COMMAND "; a new form on each line
    const char* help;
};

// A command: its help, and its verbs when it has some (the command then
// reads its verb itself; the table only serves help and error hints).
struct Command {
    const char* name;
    const char* synopsis;  // without verbs: the forms after "ulcsim "
    const char* help;
    int (*run)(Args&);
    std::vector<Verb> verbs;
};

const std::vector<Command> kCommands = {
    {"demo", "demo",
     "Shows what the library does on the device, step by step: settings from the\n"
     "registry, the PIM store, the first contact's vCard as the contacts menu\n"
     "attaches it (\\Temp\\vCard.vcf), the recurring meeting as the calendar menu\n"
     "attaches it (\\Temp\\vCalendar.vcs), a simple vCard (\\Temp\\Simple.vcf), menu\n"
     "texts from the language file, the black list, Contacts sending a contact\n"
     "through the library's menu extension, and a test picture that the video\n"
     "engine converts into \\Temp\\TestPicture.bmp.",
     RunDemo, {}},
    {"vcard", "vcard --name NAME [--number NUMBER] [--out CE-PATH]",
     "Writes a simple vCard 2.1 for a name and a mobile number (default\n"
     "\\Temp\\vCard.vcf) with the library's simple exporter, and shows it.",
     RunVcard, {}},
    {"settings", "",
     "Shows settings as the library reads them, and whether the registry or the\n"
     "built-in default gave each.",
     RunSettings,
     {{"get", "get ID-OR-NAME... [--json]",
       "Shows each setting. A setting is a value name (MaxSubject), a number (139,\n"
       "a numeric setting) or KIND:NUMBER (dword:139, string:5, path:8). As on the\n"
       "device, reading a setting whose key is missing creates the key, and path\n"
       "settings create their folders."},
      {"list", "list [--json]",
       "Shows every setting of the three tables (numeric, string, path)."}}},
    {"registry", "",
     "The device registry, as the library sees it (registry.reg in the device\n"
     "folder, or the file given with --registry).",
     RunRegistry,
     {{"export", "export FILE.reg",
       "Writes the registry as a REGEDIT4 file on the host, for example to start a\n"
       "file for --registry."},
      {"show", "show", "Prints the registry as REGEDIT4 text."}}},
    {"time", "time [--zone ZONE] [--no-zone-info] [YYYY-MM-DDTHH:MM[:SS]]",
     "Converts a local time (default: now) to UTC as the exports do. ZONE is\n"
     "BIAS (minutes, UTC = local + BIAS) or\n"
     "BIAS,STANDARD-BIAS,DAYLIGHT-BIAS,STANDARD-WHEN,DAYLIGHT-WHEN where WHEN is\n"
     "a local time or a yearly rule M.W.D@HH:MM (month, week 1-5 with 5 the\n"
     "last, weekday 0 = Sunday), e.g. 0,0,-60,10.5.0@03:00,3.5.0@02:00.\n"
     "--no-zone-info makes the zone query answer 0, so that the platform's own\n"
     "conversion is used. A time that does not exist (2007-02-30T12:00, 25:99)\n"
     "is refused.",
     RunTime, {}},
    {"store", "",
     "Works on the device's PIM store (\\pim.vol) as Contacts, Calendar and Tasks\n"
     "do. A new device gets a demo store.",
     RunStore,
     {{"list", "list [contacts|appointments|tasks] [--json]",
       "Lists the items with their identifiers (OIDs), by folder."},
      {"show", "show OID [--json]",
       "Shows every field of one item that is set, one line each: a CR LF in a value\n"
       "as \\n, a lone CR or LF and other control characters as \\xHH."},
      {"fields", "fields", "Lists the field names that 'store add' takes, and for which kinds."},
      {"add",
       "add contact|appointment|task FIELD=VALUE... [--attendee 'NAME <ADDRESS>']... [--json]",
       "Adds an item with the fields given (at least one) and prints its OID.\n"
       "FIELD is a name of 'store fields'; dates are YYYY-MM-DD[THH:MM[:SS]] and\n"
       "must exist, an End not before its Start; numbers are decimal and what\n"
       "their field can mean (BusyStatus 0-3, Interval and Count 1 or more, ...);\n"
       "flags yes or no, \\n in a text is a line break, and\n"
       "Picture=FILE takes the picture from a host file. --attendee (appointments\n"
       "only) adds a meeting attendee with a name and an e-mail address.\n"
       "Appointments and tasks also take\n"
       "Recurrence=daily|weekly|monthly|monthnth|yearly|yearnth, Days=MO,WE,\n"
       "Until=DATE, Count=N (no Until or Count: no end) and Reminder=MINUTES\n"
       "(appointments, before the start) or Reminder=DATE (tasks), e.g.\n"
       "store add appointment Subject=Review Start=2027-01-04T10:00 End=2027-01-04T11:00\n"
       "  Recurrence=weekly Interval=2 Days=MO,WE Until=2027-06-30 Reminder=15"},
      {"generate", "generate --contacts N",
       "Adds N contacts (1 to 1000000) for bulk runs: rotating first and last\n"
       "names, a mobile number, an e-mail address, a home street in York and a\n"
       "two-line note each. Shows progress on a terminal."}}},
    {"contact", "",
     "Does with a contact what the messaging client does, through the library's\n"
     "ULC_Poom. Device paths are CE paths such as \\Temp\\a.vcf (the leading\n"
     "backslash may be left out); to bring a host file onto the device, copy it\n"
     "into the device folder's files/.",
     RunContact,
     {{"export", "export OID [--out CE-PATH] [--show]\nexport --all [--out-dir CE-FOLDER]",
       "Writes the contact's vCard 2.1 (default \\Temp\\vCard.vcf), the file the\n"
       "contacts menu attaches; --show prints it, the raw SOUND and PHOTO bytes as\n"
       "their sizes. --all writes every contact to CE-FOLDER\\OID.vcf (default\n"
       "\\Temp\\vCards, made when missing), with progress on a terminal, and exits\n"
       "with 1 when any failed."},
      {"fields", "fields OID [--json]", "Shows the contact's 59 display strings, numbered and labelled."},
      {"photo", "photo get OID CE-PATH\nphoto set OID CE-PATH",
       "get copies the contact's picture into a device file; set makes a device\n"
       "file the contact's picture (the bytes are copied into the store)."},
      {"ringtone", "ringtone OID CE-PATH",
       "Makes a device file the contact's ring tone (the store keeps its path; the\n"
       "vCard carries its bytes)."}}},
    {"calendar", "",
     "Does with an appointment what the messaging client does, through the\n"
     "library's ULC_Poom.",
     RunCalendar,
     {{"export", "export OID [--out CE-PATH] [--show]\nexport --all [--out-dir CE-FOLDER]",
       "Writes the appointment's vCalendar 2.0 file (default \\Temp\\vCalendar.vcs),\n"
       "the file the calendar menu attaches; --show prints it. A recurring one\n"
       "carries the device's zone as a VTIMEZONE, and fails on a device without\n"
       "zone information (see --no-zone-info). --all writes every appointment to\n"
       "CE-FOLDER\\OID.vcs (default \\Temp\\vCalendars), with progress on a terminal."},
      {"fields", "fields OID [--json]", "Shows the appointment's 11 display strings, numbered and labelled."},
      {"record", "record OID [--json]", "Shows the appointment's info record."},
      {"menu", "menu OID...",
       "Plays the Calendar application: loads the library's calendar menu extension\n"
       "as the device does (class from the registry, ulcpim.dll through the loader,\n"
       "DllGetClassObject), hands it the selected appointments and prints the menu it\n"
       "builds, top to bottom, grayed items marked."},
      {"invoke", "invoke OID... ITEM",
       "As 'menu', then picks ITEM (its text, or its position from the top) and\n"
       "prints what follows: the composer's request with the attachment's first\n"
       "lines, or the message box."}}},
    {"task", "",
     "Does with a task what the messaging client does, through the library's\n"
     "ULC_Poom: as 'calendar', with a VTODO.",
     RunTask,
     {{"export", "export OID [--out CE-PATH] [--show]\nexport --all [--out-dir CE-FOLDER]",
       "Writes the task's vCalendar 2.0 file (default \\Temp\\vCalendar.vcs), the\n"
       "file the tasks menu attaches; --show prints it. --all writes every task to\n"
       "CE-FOLDER\\OID.vcs (default \\Temp\\vTasks), with progress on a terminal."},
      {"fields", "fields OID [--json]", "Shows the task's display strings, numbered and labelled."},
      {"record", "record OID [--json]", "Shows the task's info record."},
      {"menu", "menu OID...", "The Tasks application's menu, as 'tasks menu'."},
      {"invoke", "invoke OID... ITEM", "Runs a Tasks menu item, as 'tasks invoke'."}}},
    {"contacts", "",
     "Plays the Contacts application with the library's contacts menu extension,\n"
     "loaded as the device loads it ('contact' is the messaging client's side).",
     RunContactsHost,
     {{"menu", "menu OID...",
       "Prints the menu the extension builds for the selected contacts, top to\n"
       "bottom, grayed items marked (setting 181 0 grays them; a voice-mail message\n"
       "type adds two items)."},
      {"invoke", "invoke OID... ITEM",
       "Picks ITEM (its text, or its position from the top) and prints what follows:\n"
       "the composer's request (recipients, the vCard attachment's first lines) or\n"
       "the message box. Several contacts make one message to all of them."}}},
    {"tasks", "",
     "Plays the Tasks application with the library's tasks menu extension.",
     RunTasksHost,
     {{"menu", "menu OID...", "Prints the menu the extension builds for the selected tasks."},
      {"invoke", "invoke OID... ITEM",
       "Picks ITEM (its text or position) and prints the composer's request."}}},
    {"sms", "",
     "Plays the text-message composer with the library's insert extension: the\n"
     "message being written is made in the messaging subsystem.",
     RunSms,
     {{"menu", "menu", "Prints the composer's menu with the five items the extension adds."},
      {"insert", "insert ITEM --subject TEXT --to ADDRESS...",
       "Picks an item of the insert submenu (its text or position) for a text\n"
       "message with that subject and those recipients, and prints the request\n"
       "that opens the multimedia composer (subject cut to MaxSubject)."}}},
    {"blacklist", "",
     "The messaging client's black list (path setting 8). The library only reads\n"
     "it; add and remove change the file as the messaging client, which owns it,\n"
     "does.",
     RunBlacklist,
     {{"show", "show [--json]",
       "Loads the black list through ULC_Global::GetBlackList and prints each\n"
       "entry's texts and whether the whole file loaded."},
      {"add", "add FIRST [SECOND]", "Appends an entry of one or two texts to the file."},
      {"remove", "remove N", "Removes entry N, its number in 'blacklist show'."}}},
    {"strings", "",
     "Texts by string id as the library loads them (ResourceModule::LoadText).",
     RunStrings,
     {{"show", "show ID...",
       "Loads each text and says where it came from: the library's module, whose\n"
       "string loads go to \\Windows\\Tavistra.dll.0409.mui, or that language file\n"
       "loaded by name."}}},
    {"message", "message TEXT-ID CAPTION-ID",
     "Shows the message box of a text id and a caption id as the device would\n"
     "(ResourceModule::ShowMessage), with its stand-ins for texts that are missing.",
     RunMessage, {}},
    {"global", "",
     "The ULC_Global singleton.",
     RunGlobal,
     {{"show", "show [--json]", "Shows the members of ULC_Global that this library sets or reads."}}},
    {"engine", "",
     "The media engines of the engine module Quorvex.dll, as the messaging client\n"
     "creates them through ULC_Global. The instances live as long as the command:\n"
     "chain the steps in one command, e.g. 'engine init audio video status uninit\n"
     "audio status'; what is still live at the end is released.",
     RunEngine,
     {{"init", "init audio|notify|video...",
       "Creates the instance (InitAudioInstance, InitAudioNotifyInstance,\n"
       "InitVideoInstance): the engine module is loaded, the engine created and\n"
       "initialised with its decoder folder and the callback table. HKEY_LOCAL_MACHINE\n"
       "\\Software\\Quorvex \"FailCreate\" or \"FailInit\"=dword:1 makes the engine refuse."},
      {"status", "status [--json]",
       "Shows the instances, the loaded modules, and what each engine was handed:\n"
       "its decoder folder, the library's instance and the callback slots set."},
      {"uninit", "uninit audio|notify|video...",
       "Releases the instance through the engine; the last one takes the engine\n"
       "module with it (after a 150 ms pause)."},
      {"unload", "unload", "Releases the engine module (UnloadEngineModule)."}}},
    {"media", "",
     "What the engines ask the library about media, through their callback table.",
     RunMedia,
     {{"type", "type PATH... [--filter LIST] [--hide LIST] [--json]",
       "The media type code of each path and its category, as the audio engine's\n"
       "GetMediaType callback answers. --filter sets the client's generic filter\n"
       "(extensions with dot and ';', e.g. '.dat;.log;', or '*' for all); --hide\n"
       "sets the hide filter (string setting FilterForGenericObjPickerHide) for\n"
       "this command."},
      {"convert", "convert IN.yuv WIDTHxHEIGHT OUT.bmp [--bottom-up]",
       "Converts an I420 file (Y, U, V planes; chroma (WIDTH+1)/2 by (HEIGHT+1)/2)\n"
       "into a 24-bit .bmp: the video engine takes a bitmap from its table's\n"
       "CreateBitmap and fills it through ConvertYuvToBgr. --bottom-up: the file's\n"
       "rows are stored last row first. An odd last row or column stays black."},
      {"picture", "picture OUT.yuv WIDTHxHEIGHT",
       "Writes a test picture as an I420 file: colour bars over a grey ramp."}}},
    {"drm", "",
     "The device's DRM stand-in: a device file is protected when the registry\n"
     "lists it (HKEY_LOCAL_MACHINE\\Software\\CeStandIn\\Drm).",
     RunDrm,
     {{"protect", "protect PATH [--refuse]",
       "Lists the file as DRM-protected, its rights granted (or refused)."},
      {"check", "check PATH",
       "Asks the callbacks an engine would: IsDrmSupported, CheckDrmFile,\n"
       "VerifyDrmUse and QueryRights (mode 0, with the client's DRM checks on)."}}},
    {"wininet", "",
     "The platform's Wininet.Dll as ULC_Global loads it (LoadWinINet).",
     RunWininet,
     {{"crack", "crack URL",
       "Splits the URL with InternetCrackUrlW and shows InternetCanonicalizeUrlW's\n"
       "form. A password in the URL is not shown."}}},
    {"device", "",
     "Reads the device state as the library's exported readers do.", RunDevice,
     {{"volume", "volume", "The system and ringer volume levels (0-5) from the registry."},
      {"3g", "3g", "Whether the radio is on a 3G network."}}},
};

const Command* FindCommand(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const Command& c : kCommands)
        names.push_back(c.name);
    return names;
}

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
    for (bool first = true; std::getline(lines, line); first = false)
        out << (first ? "Usage: " : "       ") << prefix << line << "\n";
}

void PrintIndented(std::ostream& out, const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        out << "  " << line << "\n";
}

void PrintHelp(std::ostream& out) {
    out << "Usage: ulcsim [--device DIR] [--registry FILE.reg] [--debug] [--zone ZONE]\n"
           "              [--zone-name NAME] [--no-zone-info] [--clock YYYY-MM-DDTHH:MM[:SS]] [--fixed-guids]\n"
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
    for (const Command& c : kCommands) {
        if (c.verbs.empty()) {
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
    for (const Verb& v : c.verbs)
        forms += std::string(v.synopsis) + "\n";
    PrintForms(out, std::string("ulcsim ") + c.name + " ", forms);
    out << "\n";
    PrintIndented(out, c.help);
    out << "\n'ulcsim " << c.name << " VERB --help' tells about one verb.\n";
}

void PrintVerbHelp(std::ostream& out, const Command& c, const Verb& v) {
    PrintForms(out, std::string("ulcsim ") + c.name + " ", v.synopsis);
    out << "\n";
    PrintIndented(out, v.help);
}

// The words each command (and verb) takes, checked in full before the device
// is opened, so that a command refused for its words makes no device.
// `options`: the option words, a name with '=' taking the next word as its
// value (of the form after the '=', when one is named). `pattern`: the other
// words in order, each a choice a|b|c, a form (OID, TIME, ZONE,
// WIDTHxHEIGHT, a string id ID, TEXT-ID or CAPTION-ID, an ENTRY number of the
// black list, a COUNT of contacts to generate, a device path: CE-PATH,
// CE-FOLDER, PATH, IN.yuv, OUT.yuv, OUT.bmp) or another NAME for any word,
// marked ? (optional), + (one or more) or * (any number); at most one word of
// a pattern repeats. A rule's check sees which words go together; what only
// the device can tell (a file or folder on it, a menu item) the command
// itself finds when it runs.

// What a command line gave after the command and verb, for a rule's check.
struct GivenWords {
    std::string where;                    // "contact export"
    std::vector<std::string> positional;  // the words that are not options
    std::vector<std::string> options;     // the option names given
    bool Has(const char* option) const {
        return std::find(options.begin(), options.end(), option) != options.end();
    }
};

struct WordRule {
    const char* command;
    const char* verb;  // "" for a command without verbs
    const char* options;
    const char* pattern;
    // A further check of the words after the verb; false with *error set.
    bool (*check)(const GivenWords& given, std::string* error) = nullptr;
};

bool CheckVcard(const GivenWords& given, std::string* error) {
    if (!given.Has("--name"))
        *error = "vcard: --name is required";
    return error->empty();
}

bool CheckGenerate(const GivenWords& given, std::string* error) {
    if (!given.Has("--contacts"))
        *error = "store generate --contacts N";
    return error->empty();
}

bool CheckBlacklistAdd(const GivenWords& given, std::string* error) {
    if (given.positional[0].empty())
        *error = "blacklist add: the first text must not be empty (the loader stops at one)";
    return error->empty();
}

bool CheckStoreAdd(const GivenWords& given, std::string* error) {
    return CheckStoreAddWords(given.positional, error);
}

bool CheckSettingsGet(const GivenWords& given, std::string* error) {
    return CheckSettingWords(given.positional, error);
}

// export: one item (OID, --out, --show) or all of them (--all, --out-dir).
bool CheckExport(const GivenWords& given, std::string* error) {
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

const char kEngineSteps[] = "init|uninit|status|unload|audio|notify|video*";

const WordRule kWordRules[] = {
    {"demo", "", "", ""},
    {"vcard", "", "--name= --number= --out=CE-PATH", "", CheckVcard},
    {"settings", "get", "--json", "ID-OR-NAME+", CheckSettingsGet},
    {"settings", "list", "--json", ""},
    {"registry", "export", "", "FILE.reg"},
    {"registry", "show", "", ""},
    {"time", "", "--zone=ZONE --no-zone-info", "TIME?"},
    {"store", "list", "--json", "contacts|appointments|tasks?"},
    {"store", "show", "--json", "OID"},
    {"store", "fields", "", ""},
    {"store", "add", "--json --attendee=", "contact|appointment|task FIELD=VALUE*", CheckStoreAdd},
    {"store", "generate", "--contacts=COUNT", "", CheckGenerate},
    {"contact", "export", "--out=CE-PATH --show --all --out-dir=CE-FOLDER", "OID?",
     CheckExport},
    {"contact", "fields", "--json", "OID"},
    {"contact", "photo", "", "get|set OID CE-PATH"},
    {"contact", "ringtone", "", "OID CE-PATH"},
    {"calendar", "export", "--out=CE-PATH --show --all --out-dir=CE-FOLDER", "OID?",
     CheckExport},
    {"calendar", "fields", "--json", "OID"},
    {"calendar", "record", "--json", "OID"},
    {"calendar", "menu", "", "OID+"},
    {"calendar", "invoke", "", "OID+ ITEM"},
    {"task", "export", "--out=CE-PATH --show --all --out-dir=CE-FOLDER", "OID?",
     CheckExport},
    {"task", "fields", "--json", "OID"},
    {"task", "record", "--json", "OID"},
    {"task", "menu", "", "OID+"},
    {"task", "invoke", "", "OID+ ITEM"},
    {"contacts", "menu", "", "OID+"},
    {"contacts", "invoke", "", "OID+ ITEM"},
    {"tasks", "menu", "", "OID+"},
    {"tasks", "invoke", "", "OID+ ITEM"},
    {"sms", "menu", "", ""},
    {"sms", "insert", "--subject= --to=", "ITEM"},
    {"blacklist", "show", "--json", ""},
    {"blacklist", "add", "", "FIRST SECOND?", CheckBlacklistAdd},
    {"blacklist", "remove", "", "ENTRY"},
    {"strings", "show", "", "ID+"},
    {"message", "", "", "TEXT-ID CAPTION-ID"},
    {"global", "show", "--json", ""},
    {"engine", "init", "--json", kEngineSteps},
    {"engine", "status", "--json", kEngineSteps},
    {"engine", "uninit", "--json", kEngineSteps},
    {"engine", "unload", "--json", kEngineSteps},
    {"media", "type", "--filter= --hide= --json", "PATH+"},
    {"media", "convert", "--bottom-up", "IN.yuv WIDTHxHEIGHT OUT.bmp"},
    {"media", "picture", "", "OUT.yuv WIDTHxHEIGHT"},
    {"drm", "protect", "--refuse", "PATH"},
    {"drm", "check", "", "PATH"},
    {"wininet", "crack", "", "URL"},
    {"device", "volume", "", ""},
    {"device", "3g", "", ""},
};

// The options that go before the command.
const std::vector<std::string> kGlobalOptions = {
    "--device", "--registry", "--debug", "--zone", "--zone-name", "--no-zone-info",
    "--clock", "--fixed-guids", "--dpi", "--version"};

std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool MatchesChoice(const std::string& token, const std::string& word, const std::string& where,
                   std::string* error);

// "a, b or c".
std::string OneOf(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// One word of a pattern against one word of the command line.
bool MatchesWord(const std::string& token, const std::string& word, const std::string& where,
                 std::string* error) {
    // The words of a known form are checked here as the commands take them.
    static const std::vector<std::string> kDevicePaths = {"CE-PATH", "CE-FOLDER", "PATH",
                                                          "IN.yuv", "OUT.yuv", "OUT.bmp"};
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
        if (!(ok = ParseStringId(word, &id)))
            *error = "'" + word + "' is not a string id (0-65535)";
    } else if (token == "ENTRY") {
        if (!(ok = ParseCount(word, INT32_MAX, &count)))
            *error = "'" + word + "' is not an entry number from 'blacklist show'";
    } else if (token == "COUNT") {
        if (!(ok = ParseCount(word, kMostGenerated, &count)))
            *error = "N from 1 to " + std::to_string(kMostGenerated) + ", not '" + word + "'";
    }
    else if (token.find('|') == std::string::npos)
        return true;  // any word
    else
        return MatchesChoice(token, word, where, error);
    if (!ok)
        *error = where + ": " + *error;
    return ok;
}

// A choice a|b|c; false with *error naming the choices (and the nearest).
bool MatchesChoice(const std::string& token, const std::string& word, const std::string& where,
                   std::string* error) {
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
    return n < 5 ? kWords[n] : std::to_string(n);
}

// The words other than options against the pattern; false with *error.
bool MatchPattern(const std::string& pattern, const std::vector<std::string>& words,
                  const std::string& where, std::string* error) {
    struct Token {
        std::string word;
        size_t least, most;
    };
    std::vector<Token> tokens;
    size_t least = 0;
    for (std::string t : Split(pattern)) {
        const char mark = t.back();
        size_t lo = 1, hi = 1;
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
        for (const Token& t : tokens) {
            if (have < t.least) {
                *error = where + ": " + t.word + " needed" + form;
                return false;
            }
            have -= t.least;
        }
    }
    size_t at = 0, spare = words.size() - least;
    for (const Token& t : tokens) {
        const size_t take = t.least + std::min(spare, t.most - t.least);
        spare -= take - t.least;
        for (size_t i = 0; i < take; ++i, ++at)
            if (!MatchesWord(t.word, words[at], where, error)) {
                if (t.word.find('|') != std::string::npos)
                    *error += form;
                return false;
            }
    }
    if (at < words.size()) {
        *error = where + (at == 0 ? " takes no words" : " takes at most " + CountWord(at) +
                                                            (at == 1 ? " word" : " words")) +
                 "; unexpected '" + words[at] + "'" + form;
        return false;
    }
    return true;
}

// Checks the words after the command (and its verb) against the command's
// rule and takes --json out of them. kOk, or the usage error's status.
int CheckWords(const std::string& command, std::vector<std::string>* words) {
    const WordRule* rule = nullptr;
    std::vector<std::string> verbs;
    for (const WordRule& r : kWordRules) {
        if (command != r.command)
            continue;
        if (!*r.verb) {
            rule = &r;
            break;
        }
        verbs.push_back(r.verb);
        if (!words->empty() && (*words)[0] == r.verb)
            rule = &r;
    }
    if (!rule) {
        if (words->empty())
            return Usage(command + " needs " + OneOf(verbs));
        return Usage(command + ": unknown verb '" + (*words)[0] + "'" +
                     DidYouMean((*words)[0], verbs) + "; it takes " + OneOf(verbs));
    }
    const std::string where = *rule->verb ? command + " " + rule->verb : command;
    const std::vector<std::string> options = Split(rule->options);
    std::vector<std::string> names, kept, positional, given;
    for (const std::string& o : options)
        names.push_back(o.substr(0, o.find('=')));
    for (size_t i = *rule->verb ? 1 : 0; i < words->size(); ++i) {
        const std::string& w = (*words)[i];
        if (w.rfind("--", 0) != 0 || w.size() == 2) {
            positional.push_back(w);
            kept.push_back(w);
            continue;
        }
        size_t n = 0;
        while (n < names.size() && names[n] != w)
            ++n;
        if (n == names.size()) {
            for (const std::string& g : kGlobalOptions)
                if (w == g)
                    return Usage(where + ": '" + w + "' is a global option; global options go "
                                 "first, before the command (ulcsim " + w +
                                 (w == "--debug" || w == "--no-zone-info" ||
                                          w == "--fixed-guids" || w == "--version"
                                      ? ""
                                      : " VALUE") +
                                 " " + where + " ...)");
            return Usage(where + ": unknown option '" + w + "'" + DidYouMean(w, names));
        }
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
    if (!MatchPattern(rule->pattern, positional, where, &error) ||
        (rule->check && !rule->check({where, positional, given}, &error)))
        return Usage(error);
    if (*rule->verb)
        kept.insert(kept.begin(), (*words)[0]);
    *words = kept;
    return kOk;
}

bool IsHelpWord(const std::string& w) { return w == "--help" || w == "-h"; }

// 'help [COMMAND [VERB]]': the help of that topic, on stdout.
int Help(const std::vector<std::string>& topic) {
    if (topic.empty()) {
        PrintHelp(std::cout);
        return kOk;
    }
    const Command* c = FindCommand(topic[0]);
    if (!c)
        return Usage("help: no command '" + topic[0] + "'" + DidYouMean(topic[0], CommandNames()));
    if (topic.size() == 1) {
        PrintCommandHelp(std::cout, *c);
        return kOk;
    }
    g_helpTopic = std::string(c->name) + " ";
    const Verb* v = FindVerb(*c, topic[1]);
    if (!v || topic.size() > 2) {
        std::vector<std::string> verbs;
        for (const Verb& known : c->verbs)
            verbs.push_back(known.name);
        return Usage("help: " + std::string(c->name) + " has no verb '" + topic[1] + "'" +
                     DidYouMean(topic[1], verbs));
    }
    PrintVerbHelp(std::cout, *c, *v);
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i)
        args.words.emplace_back(argv[i]);

    DeviceOptions options;
    options.folder = DefaultDeviceFolder();
    DeviceClock clock;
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
            const std::string value = args.Done() ? std::string() : args.Take();
            const int n = std::sscanf(value.c_str(), "%d,%d%c", &x, &y, &extra);
            if ((n != 1 && n != 2) || x < 1 || x > 10000 || (n == 2 && (y < 1 || y > 10000)))
                return Usage("--dpi needs X or X,Y (1 to 10000)");
            ce::SetScreenDpi(x, n == 2 ? y : x);
        } else if (option == "--zone-name") {
            if (args.Done())
                return Usage(option + " needs a value");
            clock.zoneName = ce::FromUtf8(args.Take());
        } else if (option == "--zone" || option == "--clock") {
            if (args.Done())
                return Usage(option + " needs a value");
            std::string error;
            std::string value = args.Take();
            if (option == "--zone" ? !ParseZone(value, &clock.zone, &error)
                                   : !ParseLocalTime(value, &clock.local, &error))
                return Usage(option + ": " + error);
            (option == "--zone" ? clock.haveZone : clock.haveClock) = true;
        } else if (option == "--device" || option == "--registry") {
            // An empty name would put the device's files in the host's root.
            if (args.Done() || args.Peek().empty())
                return Usage(option + (option == "--device" ? " needs a folder name"
                                                             : " needs a file name") +
                             (args.Done() ? "" : " (an empty one is refused)"));
            (option == "--device" ? options.folder : options.registryFile) = args.Take();
        } else {
            return Usage("unknown option '" + option + "'" + DidYouMean(option, kGlobalOptions));
        }
    }
    if (std::string error; !CheckDeviceClock(clock, &error))
        return Usage(error);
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
    const Verb* verb = rest.empty() ? nullptr : FindVerb(*c, rest[0]);
    if (!rest.empty() && rest[0] == "help") {
        rest.erase(rest.begin());
        rest.insert(rest.begin(), c->name);
        return Help(rest);
    }
    for (const std::string& w : rest)
        if (IsHelpWord(w)) {
            if (verb)
                PrintVerbHelp(std::cout, *c, *verb);
            else
                PrintCommandHelp(std::cout, *c);
            return kOk;
        }
    g_helpTopic = std::string(c->name) + " " + (verb ? std::string(verb->name) + " " : "");
    // Every word is checked before the device is opened (or made).
    NameDeviceFolder(options.folder);
    if (int status = CheckWords(c->name, &rest); status != kOk)
        return status;
    args.words.resize(args.next);
    args.words.insert(args.words.end(), rest.begin(), rest.end());

    std::string error;
    if (!OpenDevice(options, &error))
        return Fail(error);
    if (!BeginCommand(c->name, rest, &error)) {
        std::string closing;
        CloseDevice(&closing);
        return Fail(error);
    }
    ApplyDeviceClock(clock);
    const long blocks = ce::HeapBlocksInUse();
    int status = c->run(args);
    // A command frees what it allocates; --debug says when one did not.
    if (options.debug && ce::HeapBlocksInUse() > blocks)
        std::cerr << "[debug] the command left " << ce::HeapBlocksInUse() - blocks
                  << " heap blocks allocated\n";
    if (!CloseDevice(&error) && status == kOk)
        return Fail(error);
    return status;
}
