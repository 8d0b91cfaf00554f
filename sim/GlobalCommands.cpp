// blacklist, strings, message and global: the library's global services as
// the messaging client sees them.
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "global/ResourceModule.h"
#include "global/Settings.h"
#include "global/ULC_BlackList.h"
#include "global/ULC_Global.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/ce/ui.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Json.h"
#include "sim/Device.h"
#include "sim/Library.h"

namespace sim {
namespace {

// Takes the length rather than looking for a terminator, so a zero unit inside the text is
// converted along with the rest.
std::string Utf8(const WCHAR* s, int length) {
    return ce::ToUtf8(std::u16string(s, static_cast<size_t>(length)));
}
std::string Utf8(const CString& s) {
    return Utf8(s.GetBuffer(), s.Length());
}

// Puts the text in double quotes for the terminal, with a backslash before a quote or backslash
// and CR and LF as \r and \n, so one text stays on one line: a"b prints as "a\"b". Other bytes
// pass unchanged, which keeps multi-byte UTF-8 characters whole.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

// --- The black-list file, as the client that owns it reads and writes it --

struct BlackListFile {
    // Missing is the starting value: ParseBlackList returns without touching the state when there
    // is no file. It also stays in place when the read fails, so code that goes on to change the
    // file has to look at the return value first.
    enum class State { Missing, Empty, NoSignature, Complete, Broken } state = State::Missing;
    // Pairs of first and second text in file order. For a Broken file these are the records read
    // in full before the fault, and entry N of the commands is index N - 1.
    std::vector<std::pair<std::u16string, std::u16string>> records;
    std::string problem; // for Broken: what is wrong after the last record
};

CString BlackListPath() {
    CString path;
    GetPathSetting(ulc_setting::path::kBlackList, path);
    return path;
}

// Separates "no file" from "cannot read": a missing file is a success with *missing set and *bytes
// untouched, and false is left for a file that is there but could not be read.
bool ReadWholeFile(const CString& path, std::string* bytes, bool* missing) {
    *missing = GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
    if (*missing)
        return true;
    return ReadDeviceFile(static_cast<const char16_t*>(path), bytes);
}

// Four bytes, lowest first: 05 01 00 00 gives 5 + 256 = 261. The uint8_t casts stop a byte such as
// 0xEE from being sign-extended where char is signed, and the top byte is widened to uint32_t so
// that its shift by 24 cannot reach the sign bit of an int. The caller must have checked that at +
// 4 is within the string.
uint32_t ReadCount(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The records of the file and whether it ends cleanly, by the same rules the
// library's loader follows.
bool ParseBlackList(const CString& path, BlackListFile* out) {
    // The layout is one signature byte, then records of two texts, each a four-byte count of
    // UTF-16 units followed by the units, low byte first. False means only that the file could not
    // be read; what is wrong with its contents is reported through out->state and out->problem.
    std::string b;
    bool missing = false;
    if (!ReadWholeFile(path, &b, &missing))
        return false;
    if (missing)
        return true;
    if (b.empty()) {
        out->state = BlackListFile::State::Empty;
        return true;
    }
    if (static_cast<uint8_t>(b[0]) != ULC_BlackList::kSignature) {
        out->state = BlackListFile::State::NoSignature;
        return true;
    }
    size_t at = 1;
    // Reads one text at the shared position and moves the position past it. On a fault it fills in
    // out->problem and returns false, and the caller then gives up on the whole rest of the file,
    // since the start of the next record can no longer be known.
    auto text = [&](std::u16string* t, bool mayBeEmpty, const char* which) -> bool {
        // The subtraction cannot wrap, because the position is advanced only over bytes already
        // checked to be there and so stays at or below the size.
        if (b.size() - at < 4) {
            out->problem = std::string("the count of the ") + which + " text is cut short";
            return false;
        }
        // Held in 64 bits so that doubling it cannot overflow: a count of 0x80000000 times 2 would
        // be 0 in 32 bits and would pass the size check below.
        uint64_t units = ReadCount(b, at);
        at += 4;
        if (units * 2 > b.size() - at) {
            out->problem = std::string("the ") + which + " text's count (" + std::to_string(units) +
                           ") is larger than the rest of the file";
            return false;
        }
        // A zero count ends the parse for a first text but is accepted for a second one, where it
        // simply means no text.
        if (units == 0 && !mayBeEmpty) {
            out->problem = std::string("the ") + which + " text is empty";
            return false;
        }
        t->clear();
        for (uint64_t i = 0; i < units; ++i, at += 2) {
            char16_t c = static_cast<char16_t>(static_cast<uint8_t>(b[at]) |
                                               static_cast<uint8_t>(b[at + 1]) << 8);
            // The text ends at a zero unit, but its stored length still decides where the next one
            // starts. With 5 units and a zero at i = 2, the position skips 2 * 3 = 6 bytes: the
            // zero and the two units after it. The break bypasses the loop's own step, so nothing
            // is counted twice.
            if (c == 0) {
                at += 2 * (units - i);
                break;
            }
            *t += c;
        }
        return true;
    };
    // A clean end is one that falls exactly on a record boundary. A file holding just the
    // signature byte never enters the loop and is Complete with no records.
    while (at < b.size()) {
        std::u16string first, second;
        // The || fixes the order: the second text is read after the first, and not at all if the
        // first fails. A record with a faulty second text is dropped whole, while the records
        // before it are kept.
        if (!text(&first, false, "first") || !text(&second, true, "second")) {
            out->state = BlackListFile::State::Broken;
            return true;
        }
        // A lone line break stands for "no second text" in the file. It is turned into an empty
        // string here and back again by WriteBlackList, so rewriting the list keeps such entries
        // the same.
        if (second == u"\r\n")
            second.clear();
        out->records.emplace_back(first, second);
    }
    out->state = BlackListFile::State::Complete;
    return true;
}

// Writes what the parser's text step reads: the count in UTF-16 units, not bytes, then the units,
// low byte first. "AB" becomes 02 00 00 00 41 00 42 00.
void AppendRecordText(std::string& b, const std::u16string& t) {
    uint32_t n = static_cast<uint32_t>(t.size());
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((n >> (8 * i)) & 0xFF);
    for (char16_t c : t) {
        b += static_cast<char>(c & 0xFF);
        b += static_cast<char>(c >> 8);
    }
}

// Writes the whole list anew: to a new file beside it, which then takes the
// old one's place in one step, so that the file is the old list or the new
// one. The caller holds the black list's lock, so the new file's fixed name
// is this process's alone.
bool WriteBlackList(const CString& path,
                    const std::vector<std::pair<std::u16string, std::u16string>>& records,
                    std::string* error) {
    // The signature goes in even when there are no records, so removing the last entry leaves a
    // one-byte file that parses as a complete, empty list.
    std::string b(1, static_cast<char>(ULC_BlackList::kSignature));
    for (auto& r : records) {
        AppendRecordText(b, r.first);
        // The client's form of an empty second text.
        AppendRecordText(b, r.second.empty() ? u"\r\n" : r.second);
    }
    // The new file has the list's own path plus a suffix, so it lies in the same folder and can
    // take the list's place by a rename.
    CString temporary = path + u".new";
    // CREATE_ALWAYS overwrites a copy left behind by an earlier change that did not finish, and
    // the share mode of 0 keeps others from opening the file while it is being written.
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Nothing was created, so this returns without going through the clean-up at the end.
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot write " + Utf8(temporary);
        return false;
    }
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked counts as a failure; otherwise a
    // cut-off list would replace the good one.
    bool ok = WriteFile(file, b.data(), static_cast<DWORD>(b.size()), &written, nullptr) &&
              written == b.size();
    // CloseHandle stands first in the && so that the handle is closed even after a failed write.
    // It must also be closed before the rename below, as it was opened without sharing.
    ok = CloseHandle(file) && ok;
    // In place of the old list; where there is none, made from the new file.
    // A reader may make an empty list meanwhile (the library's load creates
    // a missing one), which is then replaced too.
    for (int attempt = 0; ok && attempt < 2; ++attempt) {
        // The first argument is the file to be replaced and the second the one that takes its
        // place. On success the temporary name is gone, so no clean-up is needed.
        if (DeleteAndRenameFile(path, temporary))
            break;
        // Having no old list is the one failure that is worked around, by a plain move. Any other
        // error clears ok and ends the loop with the old list untouched.
        ok = GetLastError() == ERROR_FILE_NOT_FOUND;
        if (ok && MoveFileW(temporary, path))
            break;
        // A second round is allowed only if a list appeared between the two calls. For example,
        // the replace finds no file, the move then finds one, and round two replaces it. A failure
        // in round two always clears ok, so the loop cannot run out while ok is still true.
        ok = ok && GetLastError() == ERROR_ALREADY_EXISTS && attempt == 0;
    }
    if (!ok) {
        *error = "cannot write the black list " + Utf8(path);
        if (!DeleteFileW(temporary))
            *error += "; its unfinished copy " + Utf8(temporary) +
                      " could not be removed either (the next change replaces it)";
    }
    return ok;
}

// Holds the black list's lock for one change: another process's change waits
// until this one's file is in place, so none is lost.
class BlackListChange {
  public:
    // To be called before the list is read, not just before it is written: both commands parse,
    // change and write under the one lock, so the records they write back are current. When it
    // returns false, *error is set and the caller must not go on.
    bool Begin(std::string* error) {
        if (DeviceReadOnly()) {
            *error = "the device " + DeviceFolder() + " is read-only";
            return false;
        }
        if (!LockDevice(lock_, "blacklist")) {
            *error = "cannot lock the black list of the device " + DeviceFolder();
            return false;
        }
        return true;
    }

  private:
    // A member rather than a local of Begin, so that the lock lasts as long as the BlackListChange
    // object in the calling command.
    ce::HostLock lock_;
};

// 'blacklist show --json': {"path": P, "count": N, "entries": [{"first": T,
// "second": T}, ...], "file": "complete"|"broken"|"empty"|"no-signature"|
// "missing"} and, for a broken file, "problem": TEXT.
int ShowBlackListJson(const ULC_BlackList& list, const CString& path) {
    // Gives a view into the CString's own buffer without copying it, so it may be used only while
    // the list is alive and unchanged.
    auto wide = [](const CString& s) { return std::u16string_view(s.GetBuffer(), s.Length()); };
    JsonWriter json;
    json.BeginObject().Member("path", wide(list.path)).Member("count", long(list.count));
    json.Key("entries").BeginArray();
    for (BlackListNode* node = list.head; node; node = node->next)
        json.BeginObject()
            .Member("first", wide(node->entry->firstText))
            .Member("second", wide(node->entry->secondText))
            .EndObject();
    json.EndArray();
    // The entries above come from the library's list in memory, while the file's state comes from
    // this separate parse, whose own records are not printed.
    BlackListFile file;
    ParseBlackList(path, &file);
    using State = BlackListFile::State;
    switch (file.state) {
    case State::Complete:
        json.Member("file", "complete");
        break;
    case State::Broken:
        json.Member("file", "broken").Member("problem", file.problem);
        break;
    case State::Empty:
        json.Member("file", "empty");
        break;
    case State::NoSignature:
        json.Member("file", "no-signature");
        break;
    case State::Missing:
        json.Member("file", "missing");
        break;
    }
    json.EndObject().Print();
    return kOk;
}

int ShowLoadedBlackList() {
    CString path = BlackListPath();
    // The load comes before the file is parsed below. Since it can create a missing list, the
    // state reported is the one after the load: a file that was absent at first is usually seen as
    // empty, and Missing is left for when it could not be made.
    ULC_BlackList* list = ULC_Global::GetBlackList();
    if (!list)
        return Fail("the black list could not be allocated");
    if (JsonOutput())
        return ShowBlackListJson(*list, path);
    std::cout << "Black list " << Utf8(list->path) << " (path setting 8), through "
              << "ULC_Global::GetBlackList:\n";
    int index = 0;
    for (BlackListNode* node = list->head; node; node = node->next) {
        std::cout << "  " << std::setw(3) << ++index << ". "
                  << Quoted(Utf8(node->entry->firstText));
        if (!node->entry->secondText.IsEmpty())
            std::cout << "  " << Quoted(Utf8(node->entry->secondText));
        std::cout << "\n";
    }
    if (list->count == 0)
        std::cout << "  (no entries)\n";
    // What the loader read against what the file holds.
    BlackListFile file;
    ParseBlackList(path, &file);
    std::cout << list->count << (list->count == 1 ? " entry" : " entries") << "; ";
    switch (file.state) {
    case BlackListFile::State::Complete:
        std::cout << "the whole file loaded.\n";
        break;
    case BlackListFile::State::Broken:
        // The number of records parsed is also the number of the last good entry, so a file whose
        // third record is damaged reports a stop after entry 2.
        std::cout << "the load stopped after entry " << file.records.size() << ": " << file.problem
                  << ".\n";
        break;
    case BlackListFile::State::Empty:
        std::cout << "the file is empty, so nothing loaded ('blacklist add' makes a list).\n";
        break;
    case BlackListFile::State::NoSignature:
        std::cout << "the file has no black-list signature (byte 0xEE), so nothing loaded.\n";
        break;
    case BlackListFile::State::Missing:
        std::cout << "there is no file (its folder is missing).\n";
        break;
    }
    return kOk;
}

// As the messaging client sees it, with the library attached.
int ShowBlackList() {
    return WithLibrary(ShowLoadedBlackList);
}

std::string NotABlackList(const CString& path) {
    return Utf8(path) + " is not a black list (its first byte is not the signature 0xEE); it is "
                        "left as it is: move it away, or set path setting 8 to another file";
}

// Reads the whole list, appends one record and writes everything back. A Missing or Empty file
// simply gives no records to start from, so the first add creates the list.
int AddToBlackList(const std::string& first, const std::string& second) {
    if (first.empty())
        return Usage("blacklist add: the first text must not be empty (the loader stops at one)");
    BlackListChange change;
    std::string error;
    if (!change.Begin(&error))
        return Fail(error);
    CString path = BlackListPath();
    BlackListFile file;
    if (!ParseBlackList(path, &file))
        return Fail("cannot read the black list " + Utf8(path));
    // Refused because the rewrite would contain just the records that parsed, and adding an entry
    // would silently discard everything after the fault.
    if (file.state == BlackListFile::State::Broken)
        return Fail("the black list " + Utf8(path) + " is broken after entry " +
                    std::to_string(file.records.size()) + " (" + file.problem +
                    "); 'blacklist remove' of a later entry rewrites what loads");
    // A file of something else is the user's: it is kept as it is.
    if (file.state == BlackListFile::State::NoSignature)
        return Fail(NotABlackList(path));
    file.records.emplace_back(ce::FromUtf8(first), ce::FromUtf8(second));
    if (!WriteBlackList(path, file.records, &error))
        return Fail(error);
    std::cout << "Added entry " << file.records.size() << " to " << Utf8(path) << "\n";
    return kOk;
}

// Unlike add, this accepts a Broken file: the records that parsed are written back without entry
// N, and the unreadable rest is dropped, which the closing message says.
int RemoveFromBlackList(const std::string& which) {
    long n = 0;
    if (!ParseCount(which, INT32_MAX, &n))
        return Usage("blacklist remove: N is an entry number from 'blacklist show'");
    BlackListChange change;
    std::string error;
    if (!change.Begin(&error))
        return Fail(error);
    CString path = BlackListPath();
    BlackListFile file;
    if (!ParseBlackList(path, &file))
        return Fail("cannot read the black list " + Utf8(path));
    if (file.state == BlackListFile::State::NoSignature)
        return Fail(NotABlackList(path));
    // A missing or empty file has no records, so every entry number from 1 up is refused here and
    // nothing is written.
    if (static_cast<size_t>(n) > file.records.size())
        return Fail("the black list has " + std::to_string(file.records.size()) +
                    (file.records.size() == 1 ? " entry" : " entries"));
    // Entries are numbered from 1 as in the listing, so entry 3 is index 2. This needs n to be at
    // least 1, which rests on ParseCount, as the check above covers the upper end.
    file.records.erase(file.records.begin() + (n - 1));
    if (!WriteBlackList(path, file.records, &error))
        return Fail(error);
    std::cout << "Removed entry " << n << " from " << Utf8(path)
              << (file.state == BlackListFile::State::Broken ? " (and the broken rest of the file)"
                                                             : "")
              << "\n";
    return kOk;
}

// --- Where the library's texts come from --------------------------------

// The resource holder as the library's start-up sets it up: the library's own
// module when its string loads reach the language file, else the language
// file loaded by name.
class TextSource {
  public:
    // Chooses the holder once, in order of preference: the running library's own, then ulcpim.dll
    // if a string loaded through it comes back, then the language file by name. Whatever decides
    // this, such as installing the language file, has to happen before the object is built.
    TextSource() {
        ULC_Global* global = ULC_Global::GetGlobal();
        if (global && global->resourceModule) {
            // The holder is borrowed from the library here. own_ stays unused and library_ null,
            // so the destructor frees nothing of the library's.
            holder_ = global->resourceModule;
            return;
        }
        holder_ = &own_;
        library_ = LoadLibraryW(u"ulcpim.dll");
        // A trial load: the formatted text is thrown away, and only whether it arrived non-empty
        // matters. That the module loads is not enough, since its strings may still be out of
        // reach.
        CString formatted;
        if (library_ &&
            FormatResourceString(library_, ulc_text::kLanguageFormat, ulc_text::kLanguageArgument,
                                 formatted) &&
            !formatted.IsEmpty())
            own_.SetModule(library_, ulc_text::kResourceDllName);
        else
            own_.SetFile(ulc_text::kLanguageFileName, ulc_text::kResourceDllName);
    }
    // own_ may be set to library_, so it lets go of the module before the reference taken by
    // LoadLibraryW is given back.
    ~TextSource() {
        own_.Unload();
        if (library_)
            FreeLibrary(library_);
    }
    // Not copyable, because holder_ may point at the object's own own_, and a copy would also free
    // library_ a second time.
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    ResourceModule& Holder() { return *holder_; }

    std::string Describe() {
        // A module that the holder does not own is the library's. One that it loaded itself, or
        // none yet, goes on to the language file below.
        if (holder_->Module() && !holder_->OwnsModule())
            return "the library's own module (ulcpim.dll), whose string loads the platform "
                   "sends to \\Windows\\Tavistra.dll.0409.mui";
        std::string file = Utf8(holder_->FileName());
        if (holder_->GetHandle()) {
            // A data module may have no file name to give (the desktop's
            // loader keeps none): then the name it was loaded by.
            WCHAR path[260];
            // A return of 0 means no name, and a return equal to the buffer size means the name
            // was cut off. In both cases the name the file was asked for by is shown instead.
            const DWORD n = GetModuleFileNameW(holder_->GetHandle(), path, 260);
            const std::string name = n > 0 && n < 260 ? ce::ToUtf8(std::u16string(path, n)) : file;
            return "the language file " + name + ", loaded as a data module";
        }
        // Say why: missing, or a line of it that the loader cannot read.
        const std::u16string path = u"\\Windows\\" + std::u16string(holder_->FileName());
        // The causes are tried from the plainest on: the file is absent, then the file passes the
        // check and no cause can be given, then the check names a problem, with a line number
        // unless that is 0.
        if (!HasLanguageFile())
            return "the language file " + file + ", which cannot be loaded (not in \\Windows)";
        int line = 0;
        std::string problem;
        if (ce::CheckStringTableFile(path.c_str(), &line, &problem))
            return "the language file " + file + ", which cannot be loaded";
        return "the language file " + file + ", which cannot be loaded (" + ce::ToUtf8(path) +
               (line ? ", line " + std::to_string(line) : std::string()) + ": " + problem + ")";
    }

  private:
    ResourceModule own_;
    // Points either at the library's holder or at own_, and is set on both paths of the
    // constructor, so Holder() can return a reference.
    ResourceModule* holder_ = nullptr;
    HMODULE library_ = nullptr;
};

// The word "null" for a null pointer is more than display text: ShowGlobalJson compares against it
// to write a JSON null, so the two must change together.
std::string Hex(const void* p) {
    if (!p)
        return "null";
    std::ostringstream s;
    s << p;
    return s.str();
}

// Falls back to the module's address when the platform gives no file name, so a loaded module is
// still told apart from one that is not set.
std::string ModuleName(HMODULE m) {
    if (!m)
        return "null";
    WCHAR path[260];
    if (!GetModuleFileNameW(m, path, 260))
        return Hex(m);
    return ce::ToUtf8(path);
}

// 'global show --json': {"size": BYTES, "members": {NAME: VALUE, ...}} with
// the members that 'global show' lists; a pointer or module that is not set
// is null, a module is its file name, another pointer its address as text.
int ShowGlobalJson(const ULC_Global& g) {
    JsonWriter json;
    // Hex and ModuleName return text for both outputs. This turns their "null" back into a real
    // JSON null, so a reader of the JSON need not compare strings.
    auto text = [&json](const char* name, const std::string& value) {
        if (value == "null")
            json.Key(name).Null();
        else
            json.Member(name, value);
    };
    json.BeginObject().Member("size", sizeof(ULC_Global)).Key("members").BeginObject();
    text("resourceModule", Hex(g.resourceModule));
    text("moduleInstance", ModuleName(g.moduleInstance));
    text("wininetModule", ModuleName(g.wininetModule));
    text("imageDecoderModule", ModuleName(g.imageDecoderModule));
    json.Member("genericTypeFilter",
                std::u16string_view(g.genericTypeFilter.GetBuffer(), g.genericTypeFilter.Length()));
    json.Member("drmCheckEnabled", long(g.drmCheckEnabled));
    const RightsStatus* r = g.rightsTemplate;
    json.Key("rightsTemplate").BeginArray().Number(r->first).Number(r->second).Number(r->third);
    json.EndArray();
    json.Member("crackUrl", g.crackUrl != nullptr)
        .Member("canonicalizeUrl", g.canonicalizeUrl != nullptr);
    text("audioEngine", Hex(g.audioEngine));
    text("audioNotifyEngine", Hex(g.audioNotifyEngine));
    text("videoEngine", Hex(g.videoEngine));
    json.Member("itemEntryFormat", static_cast<unsigned long>(g.itemEntryFormat));
    text("cdmaModule", ModuleName(g.cdmaModule));
    text("engineModule", ModuleName(g.engineModule));
    // Looks at the pointer instead of calling GetBlackList, so that showing the singleton does not
    // itself load the list and change what is being shown.
    if (g.blackList)
        json.Key("blackList").BeginObject().Member("count", long(g.blackList->count)).EndObject();
    else
        json.Key("blackList").Null();
    json.EndObject().EndObject().Print();
    return kOk;
}

} // namespace

namespace {

int BlacklistShow(Args& args) {
    if (!args.Done())
        return Usage("blacklist show takes no arguments");
    return ShowBlackList();
}

int BlacklistAdd(Args& args) {
    if (args.Done())
        return Usage("blacklist add needs FIRST [SECOND]");
    std::string first = args.Take();
    // Leaving out the second text and giving an empty one come to the same thing: both are stored
    // in the client's form of an empty text.
    std::string second = args.Done() ? std::string() : args.Take();
    if (!args.Done())
        return Usage("blacklist add takes at most two texts");
    return AddToBlackList(first, second);
}

int BlacklistRemove(Args& args) {
    if (args.Done())
        return Usage("blacklist remove needs N");
    std::string n = args.Take();
    if (!args.Done())
        return Usage("blacklist remove takes one entry number");
    return RemoveFromBlackList(n);
}

int StringsShow(Args& args) {
    if (args.Done())
        return Usage("strings show needs at least one ID");
    // All the words are checked before any text is loaded, so one bad id gives the usage message
    // without a partial listing.
    std::vector<int32_t> ids;
    while (!args.Done()) {
        std::string word = args.Take();
        int32_t id;
        if (!ParseStringId(word, &id))
            return Usage("strings show: '" + word + "' is not a string id (0-65535)");
        ids.push_back(id);
    }
    TextSource source;
    std::cout << "Texts from " << source.Describe() << ":\n";
    int missing = 0;
    for (int32_t id : ids) {
        CString text;
        bool loaded = source.Holder().LoadText(text, id);
        std::cout << "  " << id << "  " << (loaded ? Quoted(Utf8(text)) : "(not loaded)");
        if (id == ulc_text::kSendMenu && GetDwordSetting(ulc_setting::dword::kVoiceMailInstalled))
            std::cout << "  [string 40253: the voice-mail message type is installed]";
        std::cout << "\n";
        // A text that does not load does not stop the listing. The misses are counted, and a
        // single one makes the whole command return kFailed.
        missing += loaded ? 0 : 1;
    }
    return missing ? kFailed : kOk;
}

} // namespace

int RunMessage(Args& args) {
    int32_t text, caption;
    if (args.Done())
        return Usage("message needs TEXT-ID CAPTION-ID");
    std::string t = args.Take();
    if (args.Done())
        return Usage("message needs TEXT-ID CAPTION-ID");
    std::string c = args.Take();
    if (!args.Done())
        return Usage("message takes two string ids");
    // Both variables are set only when both parses succeed, so this test has to come before either
    // is used.
    if (!ParseStringId(t, &text) || !ParseStringId(c, &caption))
        return Usage("message: string ids are numbers 0-65535");
    TextSource source;
    int answer = source.Holder().ShowMessage(nullptr, text, caption, MB_OK);
    std::cout << "(answer " << answer << ")\n";
    return kOk;
}

namespace {

int ShowGlobal() {
    ULC_Global* g = ULC_Global::GetGlobal();
    if (!g)
        return Fail("the singleton could not be allocated");
    // Called for its effect, with the result dropped: itemEntryFormat is to be filled in before
    // either form of output reads it.
    ULC_Global::GetItemEntryCF();
    if (JsonOutput())
        return ShowGlobalJson(*g);
    const RightsStatus* r = g->rightsTemplate;
    // The stream keeps its number base, so std::hex for itemEntryFormat is followed at once by
    // std::dec; without it, later numbers on std::cout would come out in hexadecimal.
    std::cout << "ULC_Global::GetGlobal() of this process (" << sizeof(ULC_Global)
              << " bytes here, 216 on the device):\n"
              << "   1 resourceModule      " << Hex(g->resourceModule) << "\n"
              << "  12 moduleInstance      " << ModuleName(g->moduleInstance) << "\n"
              << "  13 wininetModule       " << ModuleName(g->wininetModule) << "\n"
              << "  15 imageDecoderModule  " << ModuleName(g->imageDecoderModule) << "\n"
              << "  17 genericTypeFilter   " << Quoted(Utf8(g->genericTypeFilter)) << "\n"
              << "  24 drmCheckEnabled     " << g->drmCheckEnabled << "\n"
              << "  28 rightsTemplate      {" << r->first << ", " << r->second << ", " << r->third
              << "}\n"
              << "  29 crackUrl            " << (g->crackUrl ? "set" : "null") << "\n"
              << "  30 canonicalizeUrl     " << (g->canonicalizeUrl ? "set" : "null") << "\n"
              << "  33 audioEngine         " << Hex(g->audioEngine) << "\n"
              << "  34 audioNotifyEngine   " << Hex(g->audioNotifyEngine) << "\n"
              << "  35 videoEngine         " << Hex(g->videoEngine) << "\n"
              << "  39 itemEntryFormat     0x" << std::hex << g->itemEntryFormat << std::dec
              << " (\"ItemRefArray\", GetItemEntryCF)\n"
              << "  40 cdmaModule          " << ModuleName(g->cdmaModule) << "\n"
              << "  41 engineModule        " << ModuleName(g->engineModule) << "\n"
              << "  42 blackList           "
              << (g->blackList ? std::to_string(g->blackList->count) + " entries" : "null")
              << " ('blacklist show' loads it)\n";
    return kOk;
}

int GlobalShow(Args& args) {
    if (!args.Done())
        return Usage("global needs show");
    return WithLibrary(ShowGlobal);
}

} // namespace

void ShowDemoTexts() {
    // The file is installed only if it is missing, and the line is printed only if that worked. It
    // must come before the TextSource below, whose constructor decides where the texts come from.
    if (!HasLanguageFile() && InstallLanguageFile())
        std::cout << "  (the device had no language file; the English one was installed)\n";
    TextSource source;
    std::cout << "  From " << source.Describe() << ":\n";
    for (int32_t id : {ulc_text::kCalendarMenu, ulc_text::kContactPhoneMenu}) {
        CString text;
        bool loaded = source.Holder().LoadText(text, id);
        std::cout << "    " << id << "  " << (loaded ? Quoted(Utf8(text)) : "(not loaded)") << "\n";
    }
}

int ShowDemoBlackList() {
    CString path = BlackListPath();
    BlackListFile file;
    // The demo entries go only into a list with nothing to lose: a missing file, an empty one, or
    // a complete one with no records. A broken file or one without the signature may hold
    // someone's data and is left alone, as is a list that already has entries.
    if (ParseBlackList(path, &file) && file.records.empty() &&
        file.state != BlackListFile::State::Broken &&
        file.state != BlackListFile::State::NoSignature) {
        std::string error;
        if (WriteBlackList(path, {{u"+44 7700 900999", u""}, {u"spam@example.com", u"Spam"}},
                           &error))
            std::cout << "  (a demo list of two entries was written, as the client would)\n";
    }
    return ShowBlackList();
}

namespace {

// Makes the same test as AddToBlackList, but on the words alone, before the device is touched. The
// index relies on FIRST being given, and *error must be empty on entry, because the result is read
// from it.
bool CheckBlacklistAdd(const GivenWords& given, std::string* error) {
    if (given.positional[0].empty())
        *error = "blacklist add: the first text must not be empty (the loader stops at one)";
    return error->empty();
}

} // namespace

// The commands of this file: help, verbs and the words each takes.
const Command kBlacklistCommand = {
    "blacklist",
    "",
    "The messaging client's black list (path setting 8). The library only reads\n"
    "it; add and remove change the file as the messaging client, which owns it,\n"
    "does.",
    nullptr,
    {{"show", BlacklistShow, "show [--json]",
      "Loads the black list through ULC_Global::GetBlackList and prints each\n"
      "entry's texts and whether the whole file loaded.",
      "--json", ""},
     {"add", BlacklistAdd, "add FIRST [SECOND]",
      "Appends an entry of one or two texts to the file.", "", "FIRST SECOND?", CheckBlacklistAdd},
     {"remove", BlacklistRemove, "remove N", "Removes entry N, its number in 'blacklist show'.", "",
      "ENTRY"}}};

// The "ID+" pattern and the check at the top of StringsShow state the same rule, at least one id,
// and should be kept in step.
const Command kStringsCommand = {
    "strings",
    "",
    "Texts by string id as the library loads them (ResourceModule::LoadText).",
    nullptr,
    {{"show", StringsShow, "show ID...",
      "Loads each text and says where it came from: the library's module, whose\n"
      "string loads go to \\Windows\\Tavistra.dll.0409.mui, or that language file\n"
      "loaded by name.",
      "", "ID+"}}};

// This command has no verbs: RunMessage takes its words directly, where the other tables here have
// a null handler and leave the work to their verbs.
const Command kMessageCommand = {
    "message",
    "message TEXT-ID CAPTION-ID",
    "Shows the message box of a text id and a caption id as the device would\n"
    "(ResourceModule::ShowMessage), with its stand-ins for texts that are missing.",
    RunMessage,
    {},
    "",
    "TEXT-ID CAPTION-ID"};

const Command kGlobalCommand = {
    "global",
    "",
    "The ULC_Global singleton.",
    nullptr,
    {{"show", GlobalShow, "show [--json]",
      "Shows the members of ULC_Global that this library sets or reads.", "--json", ""}}};

} // namespace sim
