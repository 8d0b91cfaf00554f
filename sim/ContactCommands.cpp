// contact: what the messaging client does with the device's contacts, through
// the library's exported ULC_Poom on a connected contacts object: vCard files,
// the display strings, the picture and the ring tone.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/codepage.h"
#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Json.h"
#include "sim/Store.h"

namespace sim {
namespace {

// Carries out the contact verbs, each on a contacts object connected for that one run. A verb
// function enters through WithContacts, takes its words with TakeOid and TakePath (export has its
// own option loop), and passes them to a worker that looks the OID up before doing anything else;
// exporting all contacts walks them by position instead. MediaOf reads the store through the
// session the library is logged on to, so it needs a Contacts that is still open. What comes back
// is the exit status: kUsage for wrong words, kFailed when the device or library refuses, kOk
// otherwise.
const char16_t* const kDefaultFile = u"\\Temp\\vCard.vcf";
// Both defaults are also spelled out in the help text of kContactCommand, which has to change with
// them.
const char16_t* const kDefaultFolder = u"\\Temp\\vCards";

// The display fields by their number: the simulator's own words, one for
// each of the library's display strings.
const char* const kFieldLabels[] = {
    "File as",
    "Title",
    "First name",
    "Middle name",
    "Last name",
    "Nickname",
    "Suffix",
    "Job title",
    "Department",
    "Company",
    "Business phone",
    "Business fax",
    "Business address",
    "Business street",
    "Business city",
    "Business state",
    "Business postcode",
    "Business country",
    "IM address 1",
    "E-mail 1",
    "Mobile phone",
    "Web page",
    "Office location",
    "Home phone",
    "Home address",
    "Home street",
    "Home city",
    "Home state",
    "Home postcode",
    "Home country",
    "Categories",
    "Other address",
    "Other street",
    "Other city",
    "Other state",
    "Other postcode",
    "Other country",
    "Pager",
    "Car phone",
    "Home fax",
    "Company phone",
    "Business phone 2",
    "Home phone 2",
    "Radio phone",
    "IM address 2",
    "IM address 3",
    "E-mail 2",
    "E-mail 3",
    "Assistant",
    "Assistant phone",
    "Manager",
    "Government ID",
    "Account",
    "Customer ID",
    "Birthday",
    "Anniversary",
    "Spouse",
    "Children",
    "Notes",
};
// This checks the number of labels, not their order: the index of a label is the number of its
// display string, so a label moved or inserted in the wrong place still compiles and names the
// wrong field.
static_assert(std::size(kFieldLabels) == kContactDisplayStrings, "a label for every field");

// A null string gives an empty one, so callers can pass on a text that was never set.
std::string Utf8(const WCHAR* s) {
    return s ? ce::ToUtf8(s) : std::string();
}
// Names a file both ways, as the device path followed by its host path in brackets, so that the
// person can find it from the host.
std::string Shown(const std::u16string& path) {
    return ce::ToUtf8(path) + " (" + ce::HostPathOf(path.c_str()) + ")";
}

// The messaging client's contacts object, connected for one command.
class Contacts {
  public:
    Contacts() : poom_(POOM_CONTACT) {}
    // The store is checked before the library connects, and that check leaves its own reason in
    // *error. The other methods count on a successful Open; after a failure the object is just
    // dropped.
    bool Open(std::string* error) {
        if (!StoreReady(error))
            return false;
        if (!poom_.Initialize()) {
            *error = "the library cannot connect to the contacts";
            return false;
        }
        return true;
    }
    // Lets callers reach the library's own calls as contacts->Export(...), while Open and Find
    // stay on the wrapper with a dot.
    ULC_Poom* operator->() { return &poom_; }

    // Whether the identifier names a contact; *error tells the person why not.
    bool Find(long oid, std::string* error) {
        // The lookup is a real Get of the record, whose contents are then dropped. Only when it
        // fails is IsValidOID asked, to tell an OID of another kind of item from one the store
        // does not have.
        MMS_VCARD record;
        record.identifier = 0;
        if (poom_.Get(oid, &record))
            return true;
        *error = poom_.IsValidOID(oid) ? "item " + std::to_string(oid) + " is not a contact"
                                       : "no contact " + std::to_string(oid) + " in the store";
        return false;
    }

  private:
    ULC_Poom poom_;
};

// What the contact holds of media, read past the library from the store the
// library is logged on to: the ring tone's path and size, the picture's size.
struct Media {
    std::u16string ringTone;
    long long ringToneBytes = -1; // -1: no ring tone, or its file cannot be read
    // 0 stands both for no picture and for one that cannot be read; Photo takes it as "has no
    // picture".
    long long pictureBytes = 0;
};

// Failures are not reported: without a session or an item the result is the empty Media, and each
// part that cannot be read keeps its default. Callers look the contact up first, so they can take
// the defaults as "none".
Media MediaOf(long oid) {
    Media media;
    IPOutlookApp2* app = ULC_Poom::GetOutlookApp();
    ComRef<IItem> item;
    if (!app ||
        FAILED(item.KeepOnSuccess(app->GetItemFromOidEx(static_cast<LONG>(oid), 0, item.Out()))))
        return media;
    // With a null buffer and CEDB_ALLOWREALLOC, GetProps allocates the block on the given heap,
    // and the caller has to free it. The call can succeed for a contact without a ring tone, which
    // is why the not-found flag is tested too.
    CEPROPID id = kPropRingTone;
    CEPROPVAL* values = nullptr;
    ULONG size = 0;
    if (SUCCEEDED(item->GetProps(&id, CEDB_ALLOWREALLOC, 1, &values, &size, GetProcessHeap())) &&
        values && !(values->wFlags & CEDB_PROPNOTFOUND) && values->val.lpwstr)
        media.ringTone = values->val.lpwstr;
    // The path's characters lie inside this block, so it may be freed only after they are copied
    // into media.ringTone. The test stands apart from the success check so that a block is also
    // freed when no value was usable.
    if (values)
        HeapFree(GetProcessHeap(), 0, values);
    if (!media.ringTone.empty()) {
        HANDLE f = CreateFileW(media.ringTone.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        // A stored path whose file is gone leaves ringToneBytes at -1, and VcardText then falls
        // back to finding the end of SOUND by what follows it.
        if (f != INVALID_HANDLE_VALUE) {
            media.ringToneBytes = GetFileSize(f, nullptr);
            CloseHandle(f);
        }
    }
    ComRef<IStream> stream;
    if (SUCCEEDED(
            stream.KeepOnSuccess(item->OpenProperty(kPropPicture, GENERIC_READ, stream.Out())))) {
        // Seeking 0 bytes from the end (origin 2) gives the stream's length without reading the
        // picture.
        ULONGLONG end = 0;
        if (SUCCEEDED(stream->Seek(0, 2, &end)))
            media.pictureBytes = static_cast<long long>(end);
    }
    return media;
}

// Windows-1252 text as UTF-8, CR LF as LF: what ReadDeviceText makes of a
// whole file, here for the text between the raw bytes.
std::string TextOf(const std::string& bytes) {
    std::u16string wide;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF is dropped; the LF is added on the next turn, and a lone
        // CR stays in the text.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        WCHAR c = 0;
        // Each byte is converted by itself, which works because Windows-1252 has one byte to a
        // character.
        MultiByteToWideChar(CP_ACP, 0, &bytes[i], 1, &c, 1);
        wide += c;
    }
    return ce::ToUtf8(wide);
}

// An exported vCard for the terminal. SOUND and PHOTO carry the media files'
// bytes unencoded, CR and LF among them, so their lines are shown by size.
// SOUND holds exactly the ring-tone file (soundBytes, when known); PHOTO is
// the last line before END, so it runs up to it.
std::string VcardText(const std::string& bytes, long long soundBytes) {
    const std::string kEnd = "\r\nEND:VCARD\r\n";
    // Whether the file ends in the expected closing line. Without it there is no fixed point to
    // measure media data back from, and a SOUND of unknown size or a PHOTO is then cut at its
    // first CR LF.
    const bool ended = bytes.size() >= kEnd.size() &&
                       bytes.compare(bytes.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
    std::string text;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t eol = bytes.find("\r\n", at);
        if (eol == std::string::npos)
            eol = bytes.size();
        // Tested only at the start of a line. Once a media line is recognised, the position jumps
        // past its data, so bytes inside it that look like a line are not taken for one.
        const bool sound = bytes.compare(at, 6, "SOUND:") == 0;
        const bool photo = bytes.compare(at, 6, "PHOTO:") == 0;
        const size_t data = at + 6;
        size_t end = eol;
        // Meaningless when soundBytes is -1; the condition below tests for that before it uses the
        // value.
        const size_t soundEnd = data + static_cast<size_t>(soundBytes);
        // The known size is believed only if a CR LF stands right after that many bytes. With data
        // at 106 and soundBytes 5000, bytes 5106 and 5107 must be CR LF; the line then shows as
        // SOUND:<5000 bytes> and reading goes on at 5108.
        if (sound && soundBytes >= 0 && soundEnd + 2 <= bytes.size() &&
            bytes.compare(soundEnd, 2, "\r\n") == 0) {
            end = soundEnd;
        } else if ((sound || photo) && ended && data + kEnd.size() <= bytes.size()) {
            // The closing text is 13 bytes, so in a file of 1000 bytes it starts at 987. A PHOTO
            // line at 200 has its data at 206 and shows as 781 bytes, and reading goes on at 989
            // with the END line.
            end = bytes.size() - kEnd.size();
            // Without a PHOTO line find gives npos, the largest value, and min keeps the end
            // already set.
            if (sound) // the ring tone's size unknown: up to the picture, if any
                end = std::min(end, bytes.find("\r\nPHOTO:", data));
        }
        if (sound || photo) {
            text += bytes.substr(at, 6) + "<" + std::to_string(end - data) + " bytes>\n";
        } else {
            text += TextOf(bytes.substr(at, eol - at)) + "\n";
        }
        // Steps over the CR LF after the line. For a last line without one this lands beyond the
        // size, which ends the loop.
        at = end + 2;
    }
    return text;
}

bool ShowVcard(const std::u16string& path, long long soundBytes) {
    // Has to start empty, since ReadDeviceFile appends.
    std::string bytes;
    if (!ReadDeviceFile(path, &bytes)) {
        std::cerr << "ulcsim: cannot read " << ce::ToUtf8(path) << "\n";
        return false;
    }
    std::cout << VcardText(bytes, soundBytes);
    return true;
}

// The contact and the target folder are checked first so that each gets its own message; a failed
// Export says no more than that the file was not written.
int ExportOne(Contacts& contacts, long oid, const std::u16string& path, bool show) {
    std::string error;
    if (!contacts.Find(oid, &error) || !FolderThere(path, &error))
        return Fail(error);
    if (!contacts->Export(oid, path.c_str()))
        return Fail("the vCard of contact " + std::to_string(oid) + " could not be written to " +
                    ce::ToUtf8(path));
    std::cout << "Wrote " << Shown(path) << "\n";
    if (!show)
        return kOk;
    std::cout << "\n";
    // The ring tone's size is looked up only for showing. If the file cannot be read back the
    // status is kFailed, although "Wrote" has already been printed.
    return ShowVcard(path, MediaOf(oid).ringToneBytes) ? kOk : kFailed;
}

// One contact that fails does not stop the walk: it is reported, counted and turned into kFailed
// at the end. An empty store still gets its folder, prints "Exported 0 of 0" and returns kOk.
int ExportAll(Contacts& contacts, std::u16string folder) {
    // Trailing backslashes go so that the file paths get exactly one, but the root "\" keeps its
    // own; the path built below then adds no second one.
    while (folder.size() > 1 && folder.back() == u'\\')
        folder.pop_back();
    if (!MakeDeviceFolder(folder))
        return Fail("cannot make the folder " + ce::ToUtf8(folder) + " on the device");
    const int count = contacts->Count();
    if (count < 0)
        return Fail("cannot read the contacts");
    // Progress goes to stderr and only when that is a terminal, so redirected output holds no
    // carriage returns.
    const bool terminal = isatty(STDERR_FILENO);
    int failed = 0;
    // One read transaction for the whole walk.
    const bool batch = ce::BeginPimBatch(false);
    for (int i = 0; i < count; ++i) {
        MMS_VCARD record;
        // Cleared so that a failed Get still shows as 0, and the message then names the position
        // instead of an OID.
        record.identifier = 0;
        bool ok = contacts->Get(i, &record) != 0;
        std::u16string path = folder + (folder.size() > 1 ? u"\\" : u"") +
                              ce::FromUtf8(std::to_string(record.identifier)) + u".vcf";
        if (ok)
            ok = contacts->Export(record.identifier, path.c_str()) != 0;
        if (!ok) {
            ++failed;
            // Goes back to the start of the line so that the message overwrites the progress text
            // instead of following it.
            if (terminal)
                std::cerr << "\r";
            std::cerr << "ulcsim: contact "
                      << (record.identifier ? std::to_string(record.identifier)
                                            : "at position " + std::to_string(i + 1))
                      << " could not be exported\n";
        }
        // Written after every 50th contact and after the last: with 120 contacts, at 50, 100 and
        // 120.
        if (terminal && (i % 50 == 49 || i + 1 == count))
            std::cerr << "\rexported " << i + 1 << " of " << count << std::flush;
    }
    if (batch)
        ce::EndPimBatch(true);
    if (terminal && count > 0)
        std::cerr << "\n";
    std::cout << "Exported " << count - failed << " of " << count << " contacts to "
              << Shown(folder) << (failed ? "; " + std::to_string(failed) + " failed" : "") << "\n";
    return failed ? kFailed : kOk;
}

// Fills all the display strings in one call, then prints them as JSON or as numbered lines. Both
// forms use the index as the field's number, matching kFieldLabels.
int Fields(Contacts& contacts, long oid) {
    std::string error;
    if (!contacts.Find(oid, &error))
        return Fail(error);
    CString texts[kContactDisplayStrings];
    if (!contacts->GetPoomItemString(POOM_CONTACT, oid, texts))
        return Fail("cannot read the fields of contact " + std::to_string(oid));
    if (JsonOutput()) {
        std::u16string values[kContactDisplayStrings];
        // Copied by length as UTF-16, line breaks untouched; the indenting further down is for the
        // text form alone.
        for (int i = 0; i < kContactDisplayStrings; ++i)
            values[i].assign(texts[i].GetBuffer(), texts[i].Length());
        PrintDisplayStringsJson("contact", oid, kFieldLabels, values, kContactDisplayStrings);
        return kOk;
    }
    for (int i = 0; i < kContactDisplayStrings; ++i) {
        char head[40];
        // Gives 22 characters as long as the label fits in 18: two for the number, a space, the
        // padded label and a space. A longer label would push its value out of the column.
        std::snprintf(head, sizeof head, "%2d %-18s ", i, kFieldLabels[i]);
        std::string value = Utf8(texts[i]);
        // Notes keep their line breaks; later lines line up under the first.
        std::string indent(std::strlen(head) + 1, ' ');
        // The string was made one longer than the head, so turning its first space into the line
        // break leaves exactly 22 spaces before the next line of the value.
        indent[0] = '\n';
        for (size_t at; (at = value.find("\r\n")) != std::string::npos;)
            value.replace(at, 2, indent);
        std::string line = head + value;
        // Removes the padding after the label of an empty field. The number in front means the
        // line is never all spaces.
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << line << "\n";
    }
    return kOk;
}

// A device file that a media command takes; the person is told where to put
// it from the host when it is missing.
bool DeviceFileThere(const std::u16string& path, std::string* error) {
    // The folder comes first, so a missing folder is named as such and not reported as a missing
    // file.
    if (!FolderThere(path, error))
        return false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A directory of that name does not count as the file.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    // An empty host path means there is nowhere to point to, and the hint is left out.
    std::string host = ce::HostPathOf(path.c_str());
    *error = "no file " + ce::ToUtf8(path) + " on the device" +
             (host.empty() ? std::string() : " (copy it from the host to " + host + ")");
    return false;
}

// Any verb but "get" is treated as set, so the caller has to have checked the word; PhotoVerb
// does. For get the path is the file to write, for set the file to read.
int Photo(Contacts& contacts, const std::string& verb, long oid, const std::u16string& path) {
    std::string error;
    if (!contacts.Find(oid, &error))
        return Fail(error);
    const std::string who = "contact " + std::to_string(oid);
    if (verb == "get") {
        // Asked before the library is called, so that a contact without a picture gets its own
        // message and not the one for a failed copy.
        if (MediaOf(oid).pictureBytes == 0)
            return Fail(who + " has no picture");
        if (!FolderThere(path, &error))
            return Fail(error);
        if (!contacts->GetPhotoByContact(oid, path.c_str()))
            return Fail("the picture of " + who + " could not be copied to " + ce::ToUtf8(path));
        std::cout << "Wrote " << Shown(path) << ", the picture of " << who << "\n";
        return kOk;
    }
    if (!DeviceFileThere(path, &error))
        return Fail(error);
    if (!contacts->SavePhotoToContact(oid, CString(path.c_str())))
        return Fail("the picture of " + who + " could not be saved");
    // The size is read back from the store after saving, so it tells what the contact now holds,
    // not the size of the file given.
    std::cout << "The picture of " << who << " is now " << ce::ToUtf8(path) << " ("
              << MediaOf(oid).pictureBytes << " bytes)\n";
    return kOk;
}

int RingTone(Contacts& contacts, long oid, const std::u16string& path) {
    std::string error;
    if (!contacts.Find(oid, &error))
        return Fail(error);
    // The file has to be there at this moment, though the contact keeps its path and not its
    // bytes: deleting or moving the file later leaves the contact with a path that cannot be read.
    if (!DeviceFileThere(path, &error))
        return Fail(error);
    if (!contacts->SaveRingToneToContact(oid, CString(path.c_str())))
        return Fail("the ring tone of contact " + std::to_string(oid) + " could not be set");
    std::cout << "The ring tone of contact " << oid << " is now " << ce::ToUtf8(path) << "\n";
    return kOk;
}

// Sorts the words first and judges their combinations afterwards, so options may stand before or
// after the OID. Every refusal here is a kUsage returned before anything is written.
int Export(Contacts& contacts, Args& args) {
    std::string oidWord, out, outDir;
    // The have flags record that an option was given, whatever its value, so an empty value
    // reaches DevicePath and is not mistaken for a missing option.
    bool all = false, show = false, haveOut = false, haveOutDir = false;
    while (!args.Done()) {
        std::string word = args.Take();
        if (word == "--all") {
            all = true;
        } else if (word == "--show") {
            show = true;
        } else if (word == "--out" || word == "--out-dir") {
            if (args.Done())
                return Usage("contact export: " + word + " needs a value");
            (word == "--out" ? out : outDir) = args.Take();
            (word == "--out" ? haveOut : haveOutDir) = true;
        } else if (word.rfind("--", 0) == 0 || !oidWord.empty()) {
            return Usage("contact export: unexpected '" + word + "'");
        } else {
            oidWord = word;
        }
    }
    std::string error;
    std::u16string path;
    if (all) {
        if (!oidWord.empty() || haveOut || show)
            return Usage("contact export --all takes only --out-dir");
        if (haveOutDir && !DevicePath(outDir, &path, &error))
            return Usage("contact export --out-dir: " + error);
        return ExportAll(contacts, haveOutDir ? path : kDefaultFolder);
    }
    if (haveOutDir)
        return Usage("contact export: --out-dir goes with --all");
    if (oidWord.empty())
        return Usage("contact export OID or contact export --all");
    // Left unset until ParseItemNumber succeeds; the failing branch returns without reading it.
    long oid;
    if (!ParseItemNumber(oidWord, &oid, &error))
        return Usage("contact export: " + error);
    if (haveOut && !DevicePath(out, &path, &error))
        return Usage("contact export --out: " + error);
    return ExportOne(contacts, oid, haveOut ? path : kDefaultFile, show);
}

} // namespace

// The way in for code outside this file. It connects a contacts object of its own for the call, so
// the caller needs none, and it takes an OID and device path that are already parsed.
int ExportContact(long oid, const std::u16string& path, bool show) {
    Contacts contacts;
    std::string error;
    if (!contacts.Open(&error))
        return Fail(error);
    return ExportOne(contacts, oid, path, show);
}

namespace {

// The words of a verb that takes OID (and CE-PATH): false with *status set
// when one is missing or does not parse. `what` names the verb in the
// messages, `verb` where a word is one too many.
bool TakeOid(Args& args, const std::string& what, long* oid, int* status) {
    // An empty word counts as a missing OID. On success *status is left as it was, so callers may
    // read it only after a false; words after the OID are left for the caller to check.
    std::string error;
    const std::string word = args.Done() ? "" : args.Take();
    if (word.empty())
        *status = Usage(what + ": OID needed");
    else if (!ParseItemNumber(word, oid, &error))
        *status = Usage(what + ": " + error);
    else
        return true;
    return false;
}
// Takes the last word of a verb, so anything left after the path is refused here. For "contact
// photo get 5 a.jpg b" the message is "contact photo: unexpected 'b'".
bool TakePath(Args& args, const std::string& what, const std::string& verb, std::u16string* path,
              int* status) {
    std::string error;
    if (args.Done())
        *status = Usage(what + ": CE-PATH needed");
    else if (!DevicePath(args.Take(), path, &error))
        *status = Usage(what + ": " + error);
    else if (!args.Done())
        *status = Usage(verb + ": unexpected '" + args.Peek() + "'");
    else
        return true;
    return false;
}

// Runs `verb(contacts)` once the contacts are connected.
template <class Verb> int WithContacts(Verb verb) {
    // Lives until the verb has returned, which keeps the library's session open for MediaOf; the
    // verb itself is not called when connecting fails.
    Contacts contacts;
    std::string error;
    if (!contacts.Open(&error))
        return Fail(error);
    return verb(contacts);
}

int ExportVerb(Args& args) {
    return WithContacts([&](Contacts& contacts) { return Export(contacts, args); });
}

int FieldsVerb(Args& args) {
    return WithContacts([&](Contacts& contacts) {
        long oid;
        int status;
        if (!TakeOid(args, "contact fields", &oid, &status))
            return status;
        // TakeOid does not look beyond the OID, so extra words are refused here.
        return args.Done() ? Fields(contacts, oid) : Usage("contact fields takes one OID");
    });
}

int PhotoVerb(Args& args) {
    const std::string mediaVerb = args.Done() ? "" : args.Take();
    // Checked before the contacts are connected, so a wrong word is answered without touching the
    // store.
    if (mediaVerb != "get" && mediaVerb != "set")
        return Usage("contact photo get|set OID CE-PATH");
    return WithContacts([&](Contacts& contacts) {
        const std::string what = "contact photo " + mediaVerb;
        long oid;
        std::u16string path;
        int status;
        if (!TakeOid(args, what, &oid, &status) ||
            !TakePath(args, what, "contact photo", &path, &status))
            return status;
        return Photo(contacts, mediaVerb, oid, path);
    });
}

int RingToneVerb(Args& args) {
    return WithContacts([&](Contacts& contacts) {
        long oid;
        std::u16string path;
        int status;
        if (!TakeOid(args, "contact ringtone", &oid, &status) ||
            !TakePath(args, "contact ringtone", "contact ringtone", &path, &status))
            return status;
        return RingTone(contacts, oid, path);
    });
}

} // namespace

// The commands of this file: help, verbs and the words each takes.
const Command kContactCommand = {
    "contact",
    "",
    "Does with a contact what the messaging client does, through the library's\n"
    "ULC_Poom. Device paths are CE paths such as \\Temp\\a.vcf (the leading\n"
    "backslash may be left out); to bring a host file onto the device, copy it\n"
    "into the device folder's files/.",
    nullptr,
    {{"export", ExportVerb,
      "export OID [--out CE-PATH] [--show]\nexport --all [--out-dir CE-FOLDER]",
      "Writes the contact's vCard 2.1 (default \\Temp\\vCard.vcf), the file the\n"
      "contacts menu attaches; --show prints it, the raw SOUND and PHOTO bytes as\n"
      "their sizes. --all writes every contact to CE-FOLDER\\OID.vcf (default\n"
      "\\Temp\\vCards, made when missing), with progress on a terminal, and exits\n"
      "with 1 when any failed.",
      "--out=CE-PATH --show --all --out-dir=CE-FOLDER", "OID?", CheckExportWords},
     {"fields", FieldsVerb, "fields OID [--json]",
      "Shows the contact's 59 display strings, numbered and labelled.", "--json", "OID"},
     {"photo", PhotoVerb, "photo get OID CE-PATH\nphoto set OID CE-PATH",
      "get copies the contact's picture into a device file; set makes a device\n"
      "file the contact's picture (the bytes are copied into the store).",
      "", "get|set OID CE-PATH"},
     {"ringtone", RingToneVerb, "ringtone OID CE-PATH",
      "Makes a device file the contact's ring tone (the store keeps its path; the\n"
      "vCard carries its bytes).",
      "", "OID CE-PATH"}}};

} // namespace sim
