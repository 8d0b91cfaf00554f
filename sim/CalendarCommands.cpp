// calendar and task: what the messaging client does with the device's
// appointments and tasks, through the library's exported ULC_Poom on a
// connected object of the kind: vCalendar files, the display strings and the
// info record.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/codepage.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Json.h"
#include "sim/Store.h"

namespace sim {
namespace {

// Used for one item of either kind when --out is absent, so a second export without --out goes to
// the same path. The help texts of both commands spell this path and the two --all folders out
// again, so a change here must be made there too.
const char16_t* const kDefaultFile = u"\\Temp\\vCalendar.vcs";

// The order is that of the strings GetPoomItemString fills in: label i names texts[i]. Other code
// reads two of them by number, 5 for the recurrence and 7 for the attendees, so the rows cannot be
// reordered on their own.
const char* const kAppointmentLabels[] = {
    "Subject",    "Location",  "Start",       "End",         "All day", "Recurrence",
    "Categories", "Attendees", "Busy status", "Sensitivity", "Notes",
};
// Recurrence stands at index 5 here as well, which lets ExportOne test texts[5] without asking the
// kind. Index 7 differs: it is the sensitivity of a task but the attendees of an appointment.
const char* const kTaskLabels[] = {
    "Subject",    "Importance", "Complete",    "Start date", "Due date",
    "Recurrence", "Categories", "Sensitivity", "Notes",
};
// Fields walks the labels up to the kind's string count, so a table one label short would be read
// past its end; the build stops instead.
static_assert(std::size(kAppointmentLabels) == kAppointmentDisplayStrings, "a label for each");
static_assert(std::size(kTaskLabels) == kTaskDisplayStrings, "a label for each");
// Arrays of display strings are sized for the kind with more.
static_assert(kAppointmentDisplayStrings >= kTaskDisplayStrings);

// What differs between the two kinds.
struct Kind {
    // Chooses both the mode ULC_Poom is constructed in and the member of Record that its Get
    // fills; the two must agree, because the record is passed as an untyped pointer.
    poom_type kind;
    const char* command; // "calendar" or "task"
    const char* item;    // "appointment" or "task"
    const char16_t* folder;
    const char* const* labels;
    int fields;
};
const Kind kAppointments = {POOM_APPOINTMENT,      "calendar",         "appointment",
                            u"\\Temp\\vCalendars", kAppointmentLabels, kAppointmentDisplayStrings};
const Kind kTasks = {POOM_TASK,         "task",      "task",
                     u"\\Temp\\vTasks", kTaskLabels, kTaskDisplayStrings};

std::string Utf8(const WCHAR* s) {
    return s ? ce::ToUtf8(s) : std::string();
}
// Gives the device path with the host path in parentheses, so the user can find the file outside
// the simulator. The parentheses are empty when HostPathOf has no host path for it.
std::string Shown(const std::u16string& path) {
    return ce::ToUtf8(path) + " (" + ce::HostPathOf(path.c_str()) + ")";
}

// The whole word must be a decimal number: "12x" stops strtol at the x and is refused. The empty
// word needs its own test, since there strtol also ends on the terminator. A sign is accepted, and
// *oid is written even when the result is false.
bool ParseOid(const std::string& word, long* oid) {
    char* end = nullptr;
    *oid = std::strtol(word.c_str(), &end, 10);
    return !word.empty() && !*end;
}

// The kind's info record, whichever it is.
struct Record {
    // Both records are present, but a Get fills only the one that For returns. Identifier must
    // therefore be asked with the same kind.
    MMS_APPOINTMENT appointment;
    MMS_TASK task;
    void* For(poom_type kind) {
        return kind == POOM_APPOINTMENT ? static_cast<void*>(&appointment)
                                        : static_cast<void*>(&task);
    }
    long Identifier(poom_type kind) const {
        return kind == POOM_APPOINTMENT ? appointment.identifier : task.identifier;
    }
};

// The messaging client's object of the kind, connected for one command.
class Items {
  public:
    // Construction only notes the kind, by reference, so the Kind must outlive the object; the two
    // constants above do. Open has to succeed before any other use.
    explicit Items(const Kind& kind) : kind_(kind), poom_(kind.kind) {}
    bool Open(std::string* error) {
        if (!StoreReady(error))
            return false;
        if (!poom_.Initialize()) {
            *error = std::string("the library cannot connect to the ") + kind_.item + "s";
            return false;
        }
        return true;
    }
    // Passes calls straight to the library object, so items->Export is ULC_Poom's method, while
    // items.Find and items.Of are this class's own.
    ULC_Poom* operator->() { return &poom_; }
    const Kind& Of() const { return kind_; }

    // Whether the identifier names an item of the kind; *error tells why not.
    bool Find(long oid, std::string* error) {
        // Reads the item as this kind and drops the record; only success matters. After a failure
        // IsValidOID picks the message: if 7 is a task's identifier and the appointment read
        // refuses it, the user sees "item 7 is not an appointment" rather than "no appointment 7
        // in the store".
        Record record;
        if (poom_.Get(oid, record.For(kind_.kind)))
            return true;
        *error =
            poom_.IsValidOID(oid)
                ? "item " + std::to_string(oid) + " is not " +
                      (kind_.kind == POOM_APPOINTMENT ? "an appointment" : "a task")
                : std::string("no ") + kind_.item + " " + std::to_string(oid) + " in the store";
        return false;
    }

  private:
    const Kind& kind_;
    ULC_Poom poom_;
};

// A line of the file for the terminal: the text properties hold UTF-8
// bytes, every other line Windows-1252.
std::string LineText(const std::string& bytes) {
    // The line is taken as UTF-8 only if every sequence in it is well formed; one bad byte sends
    // the whole line through the code page conversion. Bytes C3 A9 pass: C3 >> 5 is 6, so two
    // bytes are expected, and A9 >> 6 is 2. A lone E9 at the end of a line asks for three bytes,
    // does not have them, and the line is converted.
    bool utf8 = true;
    for (size_t i = 0; i < bytes.size() && utf8;) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length, 1 to 3. Zero means it cannot start a sequence accepted
        // here, which covers stray continuation bytes and the leads of four-byte sequences.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 0;
        // The length is checked against the end of the line before the continuation bytes are
        // read, which keeps bytes[i + k] in range below.
        utf8 = n > 0 && i + n <= bytes.size();
        for (size_t k = 1; utf8 && k < n; ++k)
            utf8 = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
        i += n ? n : 1;
    }
    if (utf8)
        return bytes;
    std::u16string wide;
    for (char b : bytes) {
        // Converting byte by byte works because the code page has one byte per character.
        WCHAR c = 0;
        MultiByteToWideChar(CP_ACP, 0, &b, 1, &c, 1);
        wide += c;
    }
    return ce::ToUtf8(wide);
}

bool ShowCalendar(const std::u16string& path) {
    std::string bytes;
    if (!ReadDeviceFile(path, &bytes)) {
        std::cerr << "ulcsim: cannot read " << ce::ToUtf8(path) << "\n";
        return false;
    }
    // The last line may lack its CR LF: eol then becomes the size and at passes it, which ends the
    // loop. "A\r\nB" prints A, moves at to 3, prints B and stops with at at 6. A file that ends in
    // CR LF gives no extra empty line.
    for (size_t at = 0; at < bytes.size();) {
        size_t eol = bytes.find("\r\n", at);
        if (eol == std::string::npos)
            eol = bytes.size();
        std::cout << LineText(bytes.substr(at, eol - at)) << "\n";
        at = eol + 2;
    }
    return true;
}

int ExportOne(Items& items, long oid, const std::u16string& path, bool show) {
    std::string error;
    // Looking the item up first separates a wrong identifier from a failed write, which get
    // different messages.
    if (!items.Find(oid, &error))
        return Fail(error);
    if (!items->Export(oid, path.c_str())) {
        // The failed export gives no cause, so the item's strings are read to see whether it
        // recurs; an empty recurrence or "-1" counts as not recurring. The array has the
        // appointment size for both kinds, which is the larger.
        CString texts[kAppointmentDisplayStrings];
        const bool recurring = items->GetPoomItemString(items.Of().kind, oid, texts) &&
                               !texts[5].IsEmpty() && Utf8(texts[5]) != "-1";
        return Fail(std::string("the vCalendar of ") + items.Of().item + " " + std::to_string(oid) +
                    " could not be written to " + ce::ToUtf8(path) +
                    (recurring ? " (it recurs: the device's zone information is needed)" : ""));
    }
    std::cout << "Wrote " << Shown(path) << "\n";
    if (!show)
        return kOk;
    std::cout << "\n";
    // With --show the command also fails if the file just written cannot be read back.
    return ShowCalendar(path) ? kOk : kFailed;
}

int ExportAll(Items& items, std::u16string folder) {
    const Kind& kind = items.Of();
    // Trailing backslashes go, so "\Temp\" becomes "\Temp", but the last character stays: "\"
    // alone remains the root folder.
    while (folder.size() > 1 && folder.back() == u'\\')
        folder.pop_back();
    if (folder.empty() || folder[0] != u'\\')
        return Usage(std::string(kind.command) +
                     " export --all: the folder is a device path such as " +
                     ce::ToUtf8(kind.folder));
    if (!MakeDeviceFolder(folder))
        return Fail("cannot make the folder " + ce::ToUtf8(folder) + " on the device");
    // A negative count is a failure to read the store. Zero is not: the loop is skipped, "Exported
    // 0 of 0" is printed and the result is kOk.
    const int count = items->Count();
    if (count < 0)
        return Fail(std::string("cannot read the ") + kind.item + "s");
    // Progress goes to the error stream, and only when that is a terminal, so redirected output
    // gets no carriage returns.
    const bool terminal = isatty(STDERR_FILENO);
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        Record record;
        // Here Get is given an int position from 0 to count - 1, while Find and ShowRecord give it
        // a long identifier. The argument's type is all that tells the two calls apart, so i must
        // stay an int.
        bool ok = items->Get(i, record.For(kind.kind)) != 0;
        const long oid = record.Identifier(kind.kind);
        // The separator is left out for the root folder: item 12 becomes "\12.vcs" there, and
        // "\Temp\12.vcs" in "\Temp". Without the test the root would give two leading backslashes,
        // the start of a network path.
        std::u16string path = folder + (folder.size() > 1 ? u"\\" : u"") +
                              ce::FromUtf8(std::to_string(oid)) + u".vcs";
        if (ok)
            ok = items->Export(oid, path.c_str()) != 0;
        // One failing item is counted and reported, and the loop goes on. An item whose identifier
        // is 0 is named by its position, counted from 1.
        if (!ok) {
            ++failed;
            // Returns to the start of the progress line so that the message is written over it.
            if (terminal)
                std::cerr << "\r";
            std::cerr << "ulcsim: " << kind.item << " "
                      << (oid ? std::to_string(oid) : "at position " + std::to_string(i + 1))
                      << " could not be exported\n";
        }
        // Shown after each 50th item and after the last: for 120 items at 50, 100 and 120. The
        // number is of items handled, so failed ones are in it.
        if (terminal && (i % 50 == 49 || i + 1 == count))
            std::cerr << "\rexported " << i + 1 << " of " << count << std::flush;
    }
    if (terminal && count > 0)
        std::cerr << "\n";
    std::cout << "Exported " << count - failed << " of " << count << " " << kind.item << "s to "
              << Shown(folder) << (failed ? "; " + std::to_string(failed) + " failed" : "") << "\n";
    return failed ? kFailed : kOk;
}

int Fields(Items& items, long oid) {
    std::string error;
    if (!items.Find(oid, &error))
        return Fail(error);
    const Kind& kind = items.Of();
    CString texts[kAppointmentDisplayStrings];
    if (!items->GetPoomItemString(kind.kind, oid, texts))
        return Fail("cannot read the fields of " + std::string(kind.item) + " " +
                    std::to_string(oid));
    if (JsonOutput()) {
        // Copied with the explicit length, so the text does not depend on where a terminator
        // stands.
        std::u16string values[kAppointmentDisplayStrings];
        for (int i = 0; i < kind.fields; ++i)
            values[i].assign(texts[i].GetBuffer(), texts[i].Length());
        PrintDisplayStringsJson(kind.item, oid, kind.labels, values, kind.fields);
        return kOk;
    }
    for (int i = 0; i < kind.fields; ++i) {
        char head[40];
        // The head is 16 characters wide: two for the number, a space, twelve for the label and a
        // space. A label longer than 12 characters would push its value out of the column.
        std::snprintf(head, sizeof head, "%2d %-12s ", i, kind.labels[i]);
        std::string value = Utf8(texts[i]);
        // One longer than the head because its first character becomes the line break; the other
        // 16 blanks put the continuation lines of a value, such as notes, under its first. The
        // replacement holds no CR LF, so the loop below ends.
        std::string indent(std::string(head).size() + 1, ' ');
        indent[0] = '\n';
        for (size_t at; (at = value.find("\r\n")) != std::string::npos;)
            value.replace(at, 2, indent);
        std::string line = head + value;
        // An empty value would leave the label's padding at the end of the line; the label itself
        // keeps the line from vanishing.
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << line << "\n";
    }
    return kOk;
}

std::string When(const SYSTEMTIME& t) {
    // A year of 0 marks a time that is not set.
    if (t.wYear == 0)
        return "(none)";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

std::string Quoted(const CString& s) {
    return "\"" + Utf8(s) + "\"";
}

int ShowRecord(Items& items, long oid) {
    const Kind& kind = items.Of();
    Record record;
    // Reads the record at once and turns to Find only after a failure, for the message it makes.
    if (!items->Get(oid, record.For(kind.kind))) {
        std::string error;
        items.Find(oid, &error);
        return Fail(error);
    }
    if (JsonOutput()) {
        // --json: the record's members by name; a time that is not set is null.
        JsonWriter json;
        auto text = [&json](const char* name, const CString& s) {
            json.Member(name, std::u16string_view(s.GetBuffer(), s.Length()));
        };
        // The year is tested before When is called because "(none)" has only 6 characters, and
        // replacing at position 10 would throw. For a set time, position 10 is the blank between
        // date and time: "2009-05-04 10:30:00" becomes "2009-05-04T10:30:00".
        auto time = [&json](const char* name, const SYSTEMTIME& t) {
            if (t.wYear == 0)
                json.Key(name).Null();
            else
                json.Member(name, When(t).replace(10, 1, "T"));
        };
        json.BeginObject();
        if (kind.kind == POOM_APPOINTMENT) {
            const MMS_APPOINTMENT& r = record.appointment;
            json.Member("record", "MMS_APPOINTMENT").Member("identifier", long(r.identifier));
            text("subject", r.subject);
            text("location", r.location);
            text("categories", r.categories);
            text("notes", r.notes);
            time("start", r.start);
            time("end", r.end);
            json.Member("busyCode", long(r.busyCode));
        } else {
            const MMS_TASK& r = record.task;
            json.Member("record", "MMS_TASK").Member("identifier", long(r.identifier));
            text("subject", r.subject);
            text("categories", r.categories);
            text("notes", r.notes);
            time("startDate", r.startDate);
            time("dueDate", r.dueDate);
            time("completionDate", r.completionDate);
            json.Member("importance", long(r.importance)).Member("complete", long(r.complete));
        }
        json.EndObject().Print();
        return kOk;
    }
    if (kind.kind == POOM_APPOINTMENT) {
        const MMS_APPOINTMENT& r = record.appointment;
        // Indexed by the busy code, so 2 prints as "2 (out of office)". A code outside 0 to 3 is
        // shown as its number alone and never reaches the table.
        static const char* const kBusy[] = {"busy", "free", "out of office", "tentative"};
        std::cout << "MMS_APPOINTMENT\n  identifier  " << r.identifier << "\n  subject     "
                  << Quoted(r.subject) << "\n  location    " << Quoted(r.location)
                  << "\n  categories  " << Quoted(r.categories) << "\n  notes       "
                  << Quoted(r.notes) << "\n  start       " << When(r.start) << "\n  end         "
                  << When(r.end) << "\n  busy code   " << r.busyCode
                  << (r.busyCode >= 0 && r.busyCode <= 3
                          ? std::string(" (") + kBusy[r.busyCode] + ")"
                          : std::string())
                  << "\n";
        return kOk;
    }
    const MMS_TASK& r = record.task;
    // Indexed by the importance, with the same guard: outside 0 to 2 only the number is printed.
    static const char* const kImportance[] = {"low", "normal", "high"};
    std::cout << "MMS_TASK\n  identifier  " << r.identifier << "\n  subject     "
              << Quoted(r.subject) << "\n  categories  " << Quoted(r.categories)
              << "\n  notes       " << Quoted(r.notes) << "\n  start date  " << When(r.startDate)
              << "\n  due date    " << When(r.dueDate) << "\n  completed   "
              << When(r.completionDate) << "\n  importance  " << r.importance
              << (r.importance >= 0 && r.importance <= 2
                      ? std::string(" (") + kImportance[r.importance] + ")"
                      : std::string())
              << "\n  complete    " << r.complete << "\n";
    return kOk;
}

int Export(Items& items, Args& args) {
    const std::string command = items.Of().command;
    std::string oidWord, out, outDir;
    // Separate flags record that an option was given, since its value may be an empty string. An
    // empty --out-dir thus reaches ExportAll, which refuses it, instead of turning into the
    // default folder.
    bool all = false, show = false, haveOut = false, haveOutDir = false;
    while (!args.Done()) {
        // Options and the OID may come in any order. A repeated --out keeps its last value, while
        // a second plain word is refused as unexpected.
        std::string word = args.Take();
        if (word == "--all") {
            all = true;
        } else if (word == "--show") {
            show = true;
        } else if (word == "--out" || word == "--out-dir") {
            // The next word is the value whatever it looks like, so "--out --show" names a file
            // "--show".
            if (args.Done())
                return Usage(command + " export: " + word + " needs a value");
            (word == "--out" ? out : outDir) = args.Take();
            (word == "--out" ? haveOut : haveOutDir) = true;
        } else if (word.rfind("--", 0) == 0 || !oidWord.empty()) {
            return Usage(command + " export: unexpected '" + word + "'");
        } else {
            oidWord = word;
        }
    }
    // The combinations are checked after all words are read, so the order in which they were typed
    // does not matter.
    if (all) {
        if (!oidWord.empty() || haveOut || show)
            return Usage(command + " export --all takes only --out-dir");
        return ExportAll(items, haveOutDir ? ce::FromUtf8(outDir) : items.Of().folder);
    }
    if (haveOutDir)
        return Usage(command + " export: --out-dir goes with --all");
    if (oidWord.empty())
        return Usage(command + " export OID or " + command + " export --all");
    long oid;
    if (!ParseOid(oidWord, &oid))
        return Usage(command + " export: '" + oidWord + "' is not an item number");
    return ExportOne(items, oid, haveOut ? ce::FromUtf8(out) : kDefaultFile, show);
}

// One verb on the kind's items, once they are open.
int WithItems(const Kind& kind, int (*verb)(Items&, Args&), Args& args) {
    // The store is opened before the verb looks at its words, so a store that cannot be opened is
    // reported ahead of a mistake in them. The object lives until the verb returns.
    Items items(kind);
    std::string error;
    if (!items.Open(&error))
        return Fail(error);
    return verb(items, args);
}

// The words of 'fields' and 'record': one OID.
bool TakeOid(Items& items, const char* verb, Args& args, long* oid, int* status) {
    // On false *status holds the exit code to return; on true it is left unset, so callers may
    // read it only after a failure.
    const std::string where = std::string(items.Of().command) + " " + verb;
    if (args.Done()) {
        *status = Usage(where + ": OID needed");
        return false;
    }
    std::string oidWord = args.Take();
    if (!ParseOid(oidWord, oid)) {
        *status = Usage(where + ": '" + oidWord + "' is not an item number");
        return false;
    }
    // A word after the OID is an error, --json included: that option has to be gone from args by
    // now, and the verbs learn of it through JsonOutput.
    if (!args.Done()) {
        *status = Usage(where + " takes one OID");
        return false;
    }
    return true;
}

int FieldsVerb(Items& items, Args& args) {
    long oid;
    int status;
    return TakeOid(items, "fields", args, &oid, &status) ? Fields(items, oid) : status;
}

int RecordVerb(Items& items, Args& args) {
    long oid;
    int status;
    return TakeOid(items, "record", args, &oid, &status) ? ShowRecord(items, oid) : status;
}

int CalendarExport(Args& args) {
    return WithItems(kAppointments, Export, args);
}
int CalendarFields(Args& args) {
    return WithItems(kAppointments, FieldsVerb, args);
}
int CalendarRecord(Args& args) {
    return WithItems(kAppointments, RecordVerb, args);
}
int TaskExport(Args& args) {
    return WithItems(kTasks, Export, args);
}
int TaskFields(Args& args) {
    return WithItems(kTasks, FieldsVerb, args);
}
int TaskRecord(Args& args) {
    return WithItems(kTasks, RecordVerb, args);
}

} // namespace

// Lets other commands export an item without going through the word parsing: it opens its own
// connection, uses the path as given and returns the exit code.
int ExportCalendarItem(bool task, long oid, const std::u16string& path, bool show) {
    Items items(task ? kTasks : kAppointments);
    std::string error;
    if (!items.Open(&error))
        return Fail(error);
    return ExportOne(items, oid, path, show);
}

// Returns the identifier of the first appointment, in store order, whose recurrence string is not
// "-1" and whose attendee string is not empty. 0 stands for none found and equally for a store
// that could not be opened or counted, as the error text is dropped.
long FindRecurringMeeting() {
    Items items(kAppointments);
    std::string error;
    if (!items.Open(&error))
        return 0;
    const int count = items->Count();
    for (int i = 0; i < count; ++i) {
        MMS_APPOINTMENT record;
        // An appointment that cannot be read is passed over, so it does not hide a later match.
        if (!items->Get(i, &record))
            continue;
        CString texts[kAppointmentDisplayStrings];
        if (items->GetPoomItemString(POOM_APPOINTMENT, record.identifier, texts) &&
            Utf8(texts[5]) != "-1" && !texts[7].IsEmpty())
            return record.identifier;
    }
    return 0;
}

// The commands of this file: help, verbs and the words each takes.
const Command kCalendarCommand = {
    "calendar",
    "",
    "Does with an appointment what the messaging client does, through the\n"
    "library's ULC_Poom.",
    nullptr,
    {{"export", CalendarExport,
      "export OID [--out CE-PATH] [--show]\nexport --all [--out-dir CE-FOLDER]",
      "Writes the appointment's vCalendar 2.0 file (default \\Temp\\vCalendar.vcs),\n"
      "the file the calendar menu attaches; --show prints it. A recurring one\n"
      "carries the device's zone as a VTIMEZONE, and fails on a device without\n"
      "zone information (see --no-zone-info). --all writes every appointment to\n"
      "CE-FOLDER\\OID.vcs (default \\Temp\\vCalendars), with progress on a terminal.",
      "--out=CE-PATH --show --all --out-dir=CE-FOLDER", "OID?", CheckExportWords},
     {"fields", CalendarFields, "fields OID [--json]",
      "Shows the appointment's 11 display strings, numbered and labelled.", "--json", "OID"},
     {"record", CalendarRecord, "record OID [--json]", "Shows the appointment's info record.",
      "--json", "OID"},
     {"menu", CalendarMenu, "menu OID...",
      "Plays the Calendar application: loads the library's calendar menu extension\n"
      "as the device does (class from the registry, ulcpim.dll through the loader,\n"
      "DllGetClassObject), hands it the selected appointments and prints the menu it\n"
      "builds, top to bottom, grayed items marked.",
      "", "OID+"},
     {"invoke", CalendarInvoke, "invoke OID... ITEM",
      "As 'menu', then picks ITEM (its text, or its position from the top) and\n"
      "prints what follows: the composer's request with the attachment's first\n"
      "lines, or the message box.",
      "", "OID+ ITEM"}}};

// Shares Export, and with it the option rules, with the calendar command; only the Kind bound in
// TaskExport differs. The OID is optional in the word pattern because --all takes none.
const Command kTaskCommand = {
    "task",
    "",
    "Does with a task what the messaging client does, through the library's\n"
    "ULC_Poom: as 'calendar', with a VTODO.",
    nullptr,
    {{"export", TaskExport,
      "export OID [--out CE-PATH] [--show]\nexport --all [--out-dir CE-FOLDER]",
      "Writes the task's vCalendar 2.0 file (default \\Temp\\vCalendar.vcs), the\n"
      "file the tasks menu attaches; --show prints it. --all writes every task to\n"
      "CE-FOLDER\\OID.vcs (default \\Temp\\vTasks), with progress on a terminal.",
      "--out=CE-PATH --show --all --out-dir=CE-FOLDER", "OID?", CheckExportWords},
     {"fields", TaskFields, "fields OID [--json]",
      "Shows the task's display strings, numbered and labelled.", "--json", "OID"},
     {"record", TaskRecord, "record OID [--json]", "Shows the task's info record.", "--json",
      "OID"},
     {"menu", TasksMenu, "menu OID...", "The Tasks application's menu, as 'tasks menu'.", "",
      "OID+"},
     {"invoke", TasksInvoke, "invoke OID... ITEM", "Runs a Tasks menu item, as 'tasks invoke'.", "",
      "OID+ ITEM"}}};

} // namespace sim
