// store: list, show, add and generate items, as the device's Contacts,
// Calendar and Tasks applications do, through the store's object model. This
// file holds the device's store (a new device gets the demo store), what the
// verbs share and the command's table; listing and showing are in
// StoreList.cpp, adding and the fields in StoreAdd.cpp, generating in
// StoreGenerate.cpp.
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Device.h"
#include "sim/Store.h"
#include "sim/StoreItems.h"

namespace sim {
namespace {

// These two are shared by OpenDeviceStore, which sets them, and StoreReady, which reports them.
// The first text is what a command gets when no open has been tried yet.
std::string g_storeError = "the store is not open";
bool g_storeOpen = false;

} // namespace

namespace store {

std::string BusyStore(const std::string& outcome) {
    return "the store is busy: another command on this device kept it for 10 seconds (a bulk "
           "'store generate', say), so " +
           outcome + "; run it again when that one ends";
}

int MaskOf(int storeKind) {
    return storeKind == olContactItem       ? kContact
           : storeKind == olAppointmentItem ? kAppointment
                                            : kTask;
}

const char* KindWord(int storeKind) {
    return storeKind == olContactItem       ? "contact"
           : storeKind == olAppointmentItem ? "appointment"
                                            : "task";
}

// QueryInterface hands out a reference of its own, so the caller releases both the result and the
// object it came from. Null means that the object has no IItem.
IItem* AsItem(IDispatch* object) {
    IItem* item = nullptr;
    if (FAILED(object->QueryInterface(IID_IItem, reinterpret_cast<void**>(&item))))
        return nullptr;
    return item;
}

// Set when a read ran out of memory, so that a command does not show what it
// could not read as if it were not there.
bool g_outOfMemory = false;

// Stands in for SUCCEEDED where a read fills a listing, and remembers a lack of memory on the way.
// The command can then skip the item, go on, and let Finished decide the exit status.
bool Succeeded(HRESULT hr) {
    if (hr == E_OUTOFMEMORY)
        g_outOfMemory = true;
    return SUCCEEDED(hr);
}

// A listing that lacks what memory did not allow fails instead.
int Finished() {
    return g_outOfMemory ? Fail("out of memory: what was shown is incomplete") : kOk;
}

} // namespace store

namespace {

using namespace store;

// Replaces any file already at the path. The bytes are written with their length, so zeros among
// them are kept.
void WriteDeviceFile(const char16_t* path, const std::string& bytes) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

// A tiny WAV file and a tiny PNG, so that the demo contact has a ring tone
// and a picture to send.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
    // Built from a range, not from a C string, which would end at the first zero byte.
    return std::string(bytes.begin(), bytes.end());
}

std::string DemoWave() {
    // RIFF header of 8-bit mono PCM at 8000 Hz, then eight samples.
    return Bytes({'R', 'I', 'F',  'F',  0x2c, 0,    0,    0,    'W',  'A',  'V',  'E',  'f',
                  'm', 't', ' ',  0x10, 0,    0,    0,    1,    0,    1,    0,    0x40, 0x1f,
                  0,   0,   0x40, 0x1f, 0,    0,    1,    0,    8,    0,    'd',  'a',  't',
                  'a', 8,   0,    0,    0,    0x80, 0xa0, 0xc0, 0xa0, 0x80, 0x60, 0x40, 0x60});
}

std::string DemoPicture() {
    // The signature and header chunk of a 1x1 PNG.
    return Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0,    0,
                  0x0d, 'I', 'H', 'D', 'R',  0,    0,    0,    1,    0,    0,
                  0,    1,   8,   6,   0,    0,    0,    0x1f, 0x15, 0xc4, 0x89});
}

bool FillDemoStore(std::string* error) {
    Session session;
    if (!session.Open(error))
        return false;
    CreateDirectoryW(u"\\My Documents\\My Ringtones", nullptr);
    WriteDeviceFile(u"\\My Documents\\My Ringtones\\chime.wav", DemoWave());
    std::string picture = ce::DeviceRoot() + "/Temp/.demo-picture.png";
    {
        std::ofstream out(picture, std::ios::binary);
        out << DemoPicture();
    }
    struct Item {
        int folder;
        std::vector<std::string> fields;
        std::vector<std::pair<std::u16string, std::u16string>> attendees;
    };
    std::vector<Item> items = {
        {olFolderContacts,
         {"FirstName=Ann",
          "LastName=Lee",
          "FileAs=Lee, Ann",
          "Title=Dr.",
          "Nickname=Annie",
          "CompanyName=Corvane Ltd;",
          "Department=Research",
          "JobTitle=Engineer",
          "OfficeLocation=Building 4",
          "BusinessTelephoneNumber=+44 20 7946 0001",
          "MobileTelephoneNumber=+44 7700 900123",
          "HomeTelephoneNumber=+44 20 7946 0002",
          "Email1Address=ann.lee@example.com",
          "Email2Address=ann@example.org",
          "IM1Address=ann.lee@im.example.com",
          "CompanyTelephoneNumber=+44 20 7946 0000",
          "BusinessAddressStreet=1 Dock Road",
          "BusinessAddressCity=London",
          "BusinessAddressState=Greater London",
          "BusinessAddressPostalCode=E16 2AA",
          "BusinessAddressCountry=United Kingdom",
          "HomeAddressStreet=2 Elm Street",
          "HomeAddressCity=Leeds",
          "HomeAddressPostalCode=LS1 4AP",
          "Body=Met at the MMS workshop.\\nPrefers e-mail.",
          "Birthday=1980-02-15",
          "Anniversary=2005-06-18",
          "WebPage=http://www.example.com/ann",
          "Spouse=Sam",
          "Categories=Business",
          "RingTone=\\My Documents\\My Ringtones\\chime.wav",
          "Picture=" + picture},
         {}},
        {olFolderContacts,
         {"FirstName=Bo", "LastName=Chen", "MobileTelephoneNumber=(0161) 496-0000",
          "Email1Address=bo.chen@example.net"},
         {}},
        {olFolderCalendar,
         {"Subject=Team stand-up", "Location=Room 2", "Start=2026-12-21T09:30",
          "End=2026-12-21T09:45", "RecurrenceType=1", "Interval=1", "DayOfWeekMask=62",
          "PatternStartDate=2026-12-21", "NoEndDate=yes", "Body=Daily round.\\nBe brief."},
         {}},
        {olFolderCalendar,
         {"Subject=Design review", "Location=Board room", "Start=2026-12-23T14:00",
          "End=2026-12-23T15:30", "Reminder=15", "BusyStatus=2", "Categories=Project",
          "Body=Slides first.\\nThen the demo.", "Recurrence=weekly", "Interval=2", "Days=MO,WE",
          "Until=2027-06-30"},
         {{u"Ann Lee", u"ann.lee@example.com"}, {u"Bo Chen", u"bo.chen@example.net"}}},
        {olFolderTasks,
         {"Subject=Send the quarterly report", "StartDate=2026-12-20", "DueDate=2026-12-31",
          "Importance=2", "ReminderSet=yes", "ReminderTime=2026-12-30T09:00"},
         {}},
        {olFolderTasks,
         {"Subject=Book the venue", "DueDate=2026-12-01", "Complete=yes",
          "DateCompleted=2026-11-28"},
         {}},
        {olFolderTasks,
         {"Subject=Back up the phone", "StartDate=2027-01-04T18:00", "DueDate=2027-01-04T19:00",
          "Importance=1", "Categories=Home", "Reminder=2027-01-04T17:45", "Recurrence=monthly",
          "Interval=1", "DayOfMonth=4", "Count=12"},
         {}},
    };
    for (auto& item : items)
        if (!AddItem(session, item.folder, item.fields, item.attendees, error))
            return false;
    DeleteFileW(ce::FromUtf8("\\Temp\\.demo-picture.png").c_str());
    return true;
}

} // namespace

bool OpenDeviceStore(std::string* error) {
    const std::string host = ce::HostPathOf(kStoreFile);
    const bool fresh = !ce::HostFileExists(host);
    g_storeOpen = ce::OpenPimDatabase(host, &g_storeError, DeviceReadOnly());
    if (!g_storeOpen) {
        *error = g_storeError;
        return false;
    }
    if (fresh && !FillDemoStore(error)) {
        ce::ClosePimDatabase();
        DeleteFileW(kStoreFile);
        g_storeOpen = false;
        g_storeError = *error;
        return false;
    }
    return true;
}

std::string StoredKindOf(long oid) {
    Session session;
    std::string error;
    ComRef<IItem> item; // declared after the session: released before it
    if (!session.Open(&error) || FAILED(item.KeepOnSuccess(session.App()->GetItemFromOidEx(
                                     static_cast<LONG>(oid), 0, item.Out()))))
        return std::string();
    int kind = 0;
    const bool known = SUCCEEDED(item->get_DefaultItemType(&kind));
    return known ? KindWord(kind) : std::string();
}

// Opens nothing itself: it hands on what OpenDeviceStore left. *error is untouched when the store
// is open.
bool StoreReady(std::string* error) {
    if (!g_storeOpen)
        *error = g_storeError;
    return g_storeOpen;
}

namespace {

// A verb that works on the open store.
template <int (*Verb)(store::Session&, Args&)> int InSession(Args& args) {
    store::Session session;
    std::string error;
    if (!session.Open(&error))
        return Fail(error);
    return Verb(session, args);
}

int ListVerb(store::Session& session, Args& args) {
    return store::List(session, args.Done() ? std::string() : args.Take());
}

int FieldsVerb(Args&) {
    return store::RunFields();
}

} // namespace

using store::CheckGenerate;
using store::CheckStoreAdd;

// The commands of this file: help, verbs and the words each takes.
const Command kStoreCommand = {
    "store",
    "",
    "Works on the device's PIM store (\\pim.vol) as Contacts, Calendar and Tasks\n"
    "do. A new device gets a demo store.",
    nullptr,
    {{"list", InSession<ListVerb>, "list [contacts|appointments|tasks] [--json]",
      "Lists the items with their identifiers (OIDs), by folder.", "--json",
      "contacts|appointments|tasks?"},
     {"show", InSession<store::RunShow>, "show OID [--json]",
      "Shows every field of one item that is set, one line each: a CR LF in a value\n"
      "as \\n, a lone CR or LF and other control characters as \\xHH.",
      "--json", "OID"},
     {"fields", FieldsVerb, "fields",
      "Lists the field names that 'store add' takes, and for which kinds.", "", ""},
     {"add", InSession<store::RunAdd>,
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
      "  Recurrence=weekly Interval=2 Days=MO,WE Until=2027-06-30 Reminder=15",
      "--json --attendee=", "contact|appointment|task FIELD=VALUE*", CheckStoreAdd},
     {"generate", InSession<store::RunGenerate>, "generate --contacts N",
      "Adds N contacts (1 to 1000000) for bulk runs: rotating first and last\n"
      "names, a mobile number, an e-mail address, a home street in York and a\n"
      "two-line note each. Shows progress on a terminal.",
      "--contacts=COUNT", "", CheckGenerate}}};

} // namespace sim
