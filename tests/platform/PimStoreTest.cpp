// The PIM store: logon, folders, look-ups, every field through Save and a
// fresh logon, the property records, the picture stream, recipients and
// recurrence, and every fault point of the store.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "global/ComRef.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

using ce::testing::PimBuilder;
using ulctest::DeviceTest;

// The HRESULT form of the Win32 error 122 (0x7A), facility 7. The literal does not fit a signed
// 32-bit value, hence the cast. GetProps answers it when the caller's buffer is too small and
// CEDB_ALLOWREALLOC was not given.
constexpr HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007A);
// A marker for "the getter has not written here". It points at no string, so it may be compared
// but must not be read or passed to SysFreeString; a getter that returns S_OK has to replace it
// first.
BSTR const kUntouchedText = reinterpret_cast<BSTR>(uintptr_t{0xDEADBEEF});

// Takes over ownership: the text is copied and the BSTR freed, so the caller must not use or free
// it afterwards. A null BSTR gives an empty string, and freeing null is allowed. The copy stops at
// the first zero unit, so a text with an embedded zero would come back cut short.
std::u16string Take(BSTR text) {
    std::u16string s = text ? text : u"";
    SysFreeString(text);
    return s;
}

// Reads one text field; "<failed>" when the getter fails.
template <class I> std::u16string Read(I* object, HRESULT (I::*getter)(BSTR*)) {
    // Starts at null so that a getter which succeeds without storing anything reads as empty
    // instead of handing Take a wild pointer. After a failure nothing is taken and nothing is
    // freed.
    BSTR text = nullptr;
    return SUCCEEDED((object->*getter)(&text)) ? Take(text) : u"<failed>";
}

// The shared fixture. It owns the application object and the collections handed out, while tests
// mostly work with borrowed raw pointers. A test opens a store first, then calls App, and only
// then Items or Lookup, because those two go through app_ without checking it for null.
class PimStoreTest : public DeviceTest {
  protected:
    // The base fixture is set up first, since tests build their file paths from its root_.
    // SUCCEEDED is used instead of a comparison with S_OK because CoInitializeEx answers S_FALSE
    // when the thread is already initialised, which is fine here.
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    void TearDown() override {
        collections_.clear(); // before the heap check
        // The application goes after the collections that were obtained through it, and both go
        // before the base's TearDown, so that no holder of this fixture still owns an object when
        // the base looks at the heap.
        app_.Reset();
        DeviceTest::TearDown();
    }

    // A new application object, logged on when `logon`.
    IPOutlookApp2* App(bool logon = true) {
        // The object is kept in app_ and the caller gets a borrowed pointer. A second call stores
        // a new object in the same holder, so a pointer from an earlier call must not be used
        // after it.
        EXPECT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPOutlookApp2, reinterpret_cast<void**>(app_.Out())),
                  S_OK);
        // Skipped when the creation failed: the failure is already recorded by then, and the
        // caller gets null to test instead of a crash in this helper.
        if (logon && app_.Get()) {
            EXPECT_EQ(app_->Logon(0), S_OK);
        }
        return app_.Get();
    }

    // Returns the collection of one default folder, borrowed from collections_. It stays usable
    // until the holders are cleared, by the test itself or in TearDown. When the folder or its
    // items cannot be had, the failure is recorded and null comes back.
    IPOutlookItemCollection* Items(int folder) {
        ComRef<IFolder> f;
        EXPECT_EQ(app_->GetDefaultFolder(folder, f.Out()), S_OK);
        // The slot is made before the folder is tested, so there is something to return from on
        // failure: an empty holder, which gives null. The folder itself is released at the end of
        // this call, so a collection has to work without the caller keeping its folder.
        auto& slot = collections_.emplace_back();
        if (f.Get()) {
            EXPECT_EQ(f->get_Items(slot.Out()), S_OK);
        }
        return slot.Get();
    }

    template <class I> I* Lookup(long oid, ComRef<IDispatch>& holder) {
        EXPECT_EQ(app_->GetItemFromOid(oid, holder.Out()), S_OK);
        return static_cast<I*>(holder.Get());
    }

    ComRef<IPOutlookApp2> app_;
    std::deque<ComRef<IPOutlookItemCollection>> collections_; // holders stay in place
};

// Logon depends on what is open at that moment. The table runs through no store, two files that
// must be refused and two stores that open; after it, the same application object is taken through
// a failing logon, a logoff and a close of the store under it.
TEST_F(PimStoreTest, LogonNeedsOurOpenStore) {
    const std::string text = root_ + "/notes.txt";
    ulctest::WriteHostFile(text, "just some text, no database\n");
    // Another program's SQLite file: a store of ours with its marker changed.
    const std::string foreign = root_ + "/foreign.db";
    // A real store is made and closed before its bytes are touched. SQLite folds the write-ahead
    // log into the main file when the last connection closes, so the marker can then be looked for
    // in that one file.
    ASSERT_TRUE(ce::OpenPimDatabase(foreign, nullptr));
    ce::ClosePimDatabase();
    {
        std::string bytes = ulctest::ReadHostFile(foreign);
        // Twelve characters of two bytes each, low byte first, make the 24 bytes. The length has
        // to be given: without it the constructor would stop at the first zero byte and search for
        // a lone "u", which could match almost anywhere in the file.
        const std::string marker("u\0l\0c\0p\0i\0m\0-\0s\0t\0o\0r\0e\0", 24); // UTF-16
        const size_t at = bytes.find(marker);
        // An ASSERT, because the next line indexes with the result and npos would write far
        // outside the string.
        ASSERT_NE(at, std::string::npos);
        // One byte is changed and none added or removed, so the file remains a well-formed SQLite
        // database and only the marker differs. That makes the refusal come from the marker check
        // and not from a broken file, as the differing message of the text file's row shows.
        bytes[at] = 'x';
        ulctest::WriteHostFile(foreign, bytes);
    }

    struct Row {
        const char* label;
        std::string path; // "" opens nothing
        bool opens;
        const char* why; // in the message of a refusal
    };
    const Row rows[] = {
        {"no store open", "", false, nullptr},
        {"a text file", text, false, "not an SQLite database"},
        {"another program's database", foreign, false, "not a PIM store"},
        {"a new file", root_ + "/new.db", true, nullptr},
        {"memory", ":memory:", true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ce::ClosePimDatabase();
        const std::string before = row.path.empty() ? "" : ulctest::ReadHostFile(row.path);
        // Filled with a word that matches neither reason, so the search below succeeds only if
        // OpenPimDatabase really wrote its message.
        std::string error = "untouched";
        if (!row.path.empty()) {
            EXPECT_EQ(ce::OpenPimDatabase(row.path, &error), row.opens);
        }
        if (row.why) {
            EXPECT_NE(error.find(row.why), std::string::npos) << error;
            EXPECT_EQ(ulctest::ReadHostFile(row.path), before); // refused untouched
        }
        IPOutlookApp2* app = App(false);
        ASSERT_NE(app, nullptr);
        ComRef<IFolder> folder;
        EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, folder.Out()), E_FAIL); // before Logon
        EXPECT_EQ(folder.Get(), nullptr);
        EXPECT_EQ(app->Logon(0), row.opens ? S_OK : E_FAIL);
        // For the memory row the count is 1 and not 2, although the row before it logged on as
        // well and did not log off: that earlier logon has to be gone by the time this one is
        // counted.
        EXPECT_EQ(ce::testing::ActiveStoreLogons(), row.opens ? 1 : 0);
    }

    // The fault point; Logoff and a closed store end the logon.
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    IPOutlookApp2* app = App(false);
    // Armed for one hit: the first Logon uses the fault up and fails, and the second, on the same
    // object, must succeed. A failed logon therefore may not leave the object in a state that
    // blocks a retry.
    ce::testing::ArmFault(ce::testing::kStoreLogon, 1);
    EXPECT_EQ(app->Logon(0), E_FAIL);
    EXPECT_EQ(app->Logon(0), S_OK);
    EXPECT_EQ(app->Logoff(), S_OK);
    EXPECT_EQ(ce::testing::ActiveStoreLogons(), 0);
    EXPECT_EQ(ce::testing::StoreLogoffCalls(), 1);
    ComRef<IFolder> folder;
    EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, folder.Out()), E_FAIL);
    EXPECT_EQ(app->Logon(0), S_OK);
    // The store is closed while the application object is still logged on. The object stays alive
    // and callable, but its logon is over, so the folder request below must answer E_FAIL instead
    // of reaching for a closed database.
    ce::ClosePimDatabase();
    EXPECT_EQ(ce::testing::ActiveStoreLogons(), 0);
    EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, folder.Out()), E_FAIL);
}

// Contacts, tasks and appointments draw their identifiers from one sequence, while each folder
// lists just its own kind. The test then checks look-ups across the folders and the life of a new
// item from Add through Save to Delete.
TEST_F(PimStoreTest, FoldersHoldTheirKindAndIdentifiersAreShared) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    // The kinds are interleaved on purpose. With contact, task, appointment, contact, task, the
    // contacts folder must give the first and fourth item saved, so a listing that ignored the
    // kind or counted rows straight through would show up.
    const long contact1 = PimBuilder().Contact().Set(kPropFirstName, u"Ann").Save();
    const long task1 = PimBuilder().Task().Set(kPropSubject, u"Pay").Save();
    const long appointment = PimBuilder().Appointment().Set(kPropSubject, u"Meet").Save();
    const long contact2 = PimBuilder().Contact().Set(kPropFirstName, u"Bo").Save();
    const long task2 = PimBuilder().Task().Set(kPropSubject, u"Call").Save();
    const std::vector<long> all = {contact1, task1, appointment, contact2, task2};
    for (size_t i = 0; i < all.size(); ++i) {
        // Zero is what Save of the builder gives when nothing was saved, and what an unsaved item
        // reports as its identifier, so no stored item may carry it.
        EXPECT_NE(all[i], 0);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(all[i], all[j]) << "identifiers are shared by the kinds";
    }
    IPOutlookApp2* app = App();

    struct Row {
        int folder;
        int kind;
        std::vector<long> oids; // in folder order
    };
    const Row rows[] = {{olFolderContacts, olContactItem, {contact1, contact2}},
                        {olFolderCalendar, olAppointmentItem, {appointment}},
                        {olFolderTasks, olTaskItem, {task1, task2}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        ComRef<IFolder> folder;
        ASSERT_EQ(app->GetDefaultFolder(row.folder, folder.Out()), S_OK);
        int kind = 0;
        EXPECT_EQ(folder->get_DefaultItemType(&kind), S_OK);
        EXPECT_EQ(kind, row.kind);
        IPOutlookItemCollection* items = Items(row.folder);
        int count = -1;
        EXPECT_EQ(items->get_Count(&count), S_OK);
        EXPECT_EQ(count, static_cast<int>(row.oids.size()));
        // Positions start at 1, and the loop deliberately steps over both ends. For the contacts
        // with their count of 2 it asks for 0, 1, 2 and 3: the outer two must be refused with
        // E_INVALIDARG and the inner two give the items.
        for (int i = 0; i <= count + 1; ++i) {
            ComRef<IDispatch> item;
            const bool inRange = i >= 1 && i <= count;
            EXPECT_EQ(items->Item(i, item.Out()), inRange ? S_OK : E_INVALIDARG) << i;
            if (!inRange)
                continue;
            ComRef<IItem> generic;
            // IItem is implemented by items of each kind, so the identifier can be read here
            // without knowing which kind the folder holds.
            ASSERT_EQ(item->QueryInterface(IID_IItem, reinterpret_cast<void**>(generic.Out())),
                      S_OK);
            LONG oid = 0;
            EXPECT_EQ(generic->get_Oid(&oid), S_OK);
            EXPECT_EQ(oid, row.oids[static_cast<size_t>(i) - 1]);
        }
    }
    ComRef<IFolder> none;
    // A folder number outside the three used above is a bad argument, E_INVALIDARG. That is a
    // different answer from the E_FAIL given for a valid folder without a logon.
    EXPECT_EQ(app->GetDefaultFolder(11, none.Out()), E_INVALIDARG);

    // Any kind is found through the application, whatever folder it is in,
    // and the dispatch handed out is the kind's own interface.
    for (long oid : all) {
        ComRef<IDispatch> item;
        ASSERT_EQ(app->GetItemFromOid(oid, item.Out()), S_OK);
        ComRef<IItem> generic;
        ASSERT_EQ(app->GetItemFromOidEx(oid, 0, generic.Out()), S_OK);
        int kind = 0;
        generic->get_DefaultItemType(&kind);
        // The kind reported by the generic interface picks the interface to ask for. With three
        // kinds in the store, whatever is neither a contact nor an appointment is a task.
        const IID& iid = kind == olContactItem       ? IID_IContact
                         : kind == olAppointmentItem ? IID_IAppointment
                                                     : IID_ITask;
        ComRef<IUnknown> same;
        ASSERT_EQ(item->QueryInterface(iid, reinterpret_cast<void**>(same.Out())), S_OK);
        // Equal addresses are what Lookup relies on: it turns the IDispatch pointer into the
        // kind's interface by a plain static_cast. If an item handed out another of its interfaces
        // here, QueryInterface would still work but that cast would call through the wrong table.
        EXPECT_EQ(static_cast<void*>(same.Get()), static_cast<void*>(item.Get())) << oid;
    }
    ComRef<IDispatch> contact;
    EXPECT_EQ(Read(Lookup<IContact>(contact2, contact), &IContact::get_FirstName), u"Bo");
    ComRef<IDispatch> missing;
    EXPECT_EQ(app->GetItemFromOid(0, missing.Out()), E_INVALIDARG);
    EXPECT_EQ(missing.Get(), nullptr);

    // A new item gets its identifier at its first Save, and keeps it.
    IPOutlookItemCollection* contacts = Items(olFolderContacts);
    ComRef<IDispatch> added;
    ASSERT_EQ(contacts->Add(added.Out()), S_OK);
    auto* fresh = static_cast<IContact*>(added.Get());
    // Starts at -1 so that the 0 of an unsaved item is seen to be written by the getter and not
    // merely left over.
    LONG oid = -1;
    EXPECT_EQ(fresh->get_Oid(&oid), S_OK);
    EXPECT_EQ(oid, 0);
    EXPECT_EQ(fresh->Save(), S_OK);
    EXPECT_EQ(fresh->get_Oid(&oid), S_OK);
    // The new identifier is larger than that of the last item the builder saved, so the sequence
    // goes on through the object model as well. The second Save below must then update the same
    // row instead of taking another number.
    EXPECT_GT(oid, task2);
    EXPECT_EQ(fresh->Save(), S_OK);
    LONG again = 0;
    fresh->get_Oid(&again);
    EXPECT_EQ(again, oid);
    int count = 0;
    contacts->get_Count(&count);
    // The collection was fetched before the item was added, and still counts it: Ann, Bo and the
    // new contact. The count reflects the store at the time of the call, not at the time the
    // collection was made.
    EXPECT_EQ(count, 3);

    // Delete removes it from the store at once.
    EXPECT_EQ(fresh->Delete(), S_OK);
    EXPECT_FALSE(ce::testing::StoredItemExists(oid));
    // The object outlives its row. Its Save must fail after Delete, because otherwise a holder
    // that was not told of the deletion would bring the item back.
    EXPECT_EQ(fresh->Save(), E_FAIL);
    EXPECT_EQ(app->GetItemFromOid(oid, missing.Out()), E_INVALIDARG);
}

// Every field of every kind, through Save, a closed file and a fresh logon;
// and the same value read by number through IItem.
template <class I> struct TextField {
    // The getter, the setter and the property number of one text field. Keeping the three together
    // lets CheckAll read the same value by both routes, through the named getter and through
    // GetProps.
    HRESULT (I::*get)(BSTR*);
    HRESULT (I::*put)(LPCWSTR);
    CEPROPID id;
};
// The same triple for a date. Unlike texts, dates are read back through the getter alone; the
// number serves to name the field in a failure message.
template <class I> struct DateField {
    HRESULT (I::*get)(DATE*);
    HRESULT (I::*put)(DATE);
    CEPROPID id;
};
// The same triple for a whole number. Its id, too, is only printed when a check fails.
template <class I> struct LongField {
    HRESULT (I::*get)(LONG*);
    HRESULT (I::*put)(LONG);
    CEPROPID id;
};
// The same triple for a yes or no value. The getter's type is VARIANT_BOOL, a 16-bit number, so
// more than two values can be passed in; PutAll makes use of that.
template <class I> struct FlagField {
    HRESULT (I::*get)(VARIANT_BOOL*);
    HRESULT (I::*put)(VARIANT_BOOL);
    CEPROPID id;
};

// Builds the triple from a single name, so a getter cannot be paired with another field's setter
// or number by a slip. TEXT(IContact, Spouse) becomes get_Spouse, put_Spouse and kPropSpouse, and
// a name that lacks one of the three does not compile.
#define TEXT(I, Name)                                                                              \
    TextField<I> {                                                                                 \
        &I::get_##Name, &I::put_##Name, kProp##Name                                                \
    }
#define DATEF(I, Name)                                                                             \
    DateField<I> {                                                                                 \
        &I::get_##Name, &I::put_##Name, kProp##Name                                                \
    }
#define LONGF(I, Name)                                                                             \
    LongField<I> {                                                                                 \
        &I::get_##Name, &I::put_##Name, kProp##Name                                                \
    }
#define FLAG(I, Name)                                                                              \
    FlagField<I> {                                                                                 \
        &I::get_##Name, &I::put_##Name, kProp##Name                                                \
    }

// A field's place in the table is part of its expected text, since the index is passed to ValueOf
// as the salt. Entries may be added or moved freely as long as PutAll and CheckAll are given the
// same table within one run.
const TextField<IContact> kContactTexts[] = {TEXT(IContact, FirstName),
                                             TEXT(IContact, MiddleName),
                                             TEXT(IContact, LastName),
                                             TEXT(IContact, Title),
                                             TEXT(IContact, Suffix),
                                             TEXT(IContact, FileAs),
                                             TEXT(IContact, JobTitle),
                                             TEXT(IContact, Department),
                                             TEXT(IContact, CompanyName),
                                             TEXT(IContact, OfficeLocation),
                                             TEXT(IContact, AssistantName),
                                             TEXT(IContact, Spouse),
                                             TEXT(IContact, Children),
                                             TEXT(IContact, WebPage),
                                             TEXT(IContact, Categories),
                                             TEXT(IContact, Body),
                                             TEXT(IContact, BusinessTelephoneNumber),
                                             TEXT(IContact, Business2TelephoneNumber),
                                             TEXT(IContact, HomeTelephoneNumber),
                                             TEXT(IContact, Home2TelephoneNumber),
                                             TEXT(IContact, MobileTelephoneNumber),
                                             TEXT(IContact, CarTelephoneNumber),
                                             TEXT(IContact, PagerNumber),
                                             TEXT(IContact, RadioTelephoneNumber),
                                             TEXT(IContact, BusinessFaxNumber),
                                             TEXT(IContact, HomeFaxNumber),
                                             TEXT(IContact, AssistantTelephoneNumber),
                                             TEXT(IContact, Email1Address),
                                             TEXT(IContact, Email2Address),
                                             TEXT(IContact, Email3Address),
                                             TEXT(IContact, BusinessAddressStreet),
                                             TEXT(IContact, BusinessAddressCity),
                                             TEXT(IContact, BusinessAddressState),
                                             TEXT(IContact, BusinessAddressPostalCode),
                                             TEXT(IContact, BusinessAddressCountry),
                                             TEXT(IContact, HomeAddressStreet),
                                             TEXT(IContact, HomeAddressCity),
                                             TEXT(IContact, HomeAddressState),
                                             TEXT(IContact, HomeAddressPostalCode),
                                             TEXT(IContact, HomeAddressCountry),
                                             TEXT(IContact, OtherAddressStreet),
                                             TEXT(IContact, OtherAddressCity),
                                             TEXT(IContact, OtherAddressState),
                                             TEXT(IContact, OtherAddressPostalCode),
                                             TEXT(IContact, OtherAddressCountry)};
// The index also sets the value: Birthday gets 39000.25 and Anniversary 39001.25, so two dates
// swapped in the store would be noticed.
const DateField<IContact> kContactDates[] = {DATEF(IContact, Birthday),
                                             DATEF(IContact, Anniversary)};
const TextField<IAppointment> kAppointmentTexts[] = {
    TEXT(IAppointment, Subject), TEXT(IAppointment, Location), TEXT(IAppointment, Categories),
    TEXT(IAppointment, Body)};
const DateField<IAppointment> kAppointmentDates[] = {DATEF(IAppointment, Start),
                                                     DATEF(IAppointment, End)};
// The values written are simply 2, 3, 4 and 5 in this order. They are chosen to differ from each
// other, not to make sense as a status, so the test expects the store to keep a number as given.
const LongField<IAppointment> kAppointmentLongs[] = {
    LONGF(IAppointment, BusyStatus), LONGF(IAppointment, Sensitivity),
    LONGF(IAppointment, MeetingStatus), LONGF(IAppointment, ReminderMinutesBeforeStart)};
// Flags alternate by index: AllDayEvent is written as set and ReminderSet as clear, so both states
// make the round trip for appointments.
const FlagField<IAppointment> kAppointmentFlags[] = {FLAG(IAppointment, AllDayEvent),
                                                     FLAG(IAppointment, ReminderSet)};
const TextField<ITask> kTaskTexts[] = {TEXT(ITask, Subject), TEXT(ITask, Categories),
                                       TEXT(ITask, Body)};
// Four dates in a row, 39000.25 up to 39003.25. The completion date is set by hand here, before
// the Complete flag is written, because PutAll goes through the dates first and the flags last; it
// must still read back as given.
const DateField<ITask> kTaskDates[] = {DATEF(ITask, StartDate), DATEF(ITask, DueDate),
                                       DATEF(ITask, DateCompleted), DATEF(ITask, ReminderTime)};
const LongField<ITask> kTaskLongs[] = {LONGF(ITask, Importance), LONGF(ITask, Sensitivity)};
const FlagField<ITask> kTaskFlags[] = {FLAG(ITask, Complete), FLAG(ITask, ReminderSet)};

// A distinct value per field: its number in the text, with a character
// outside Latin-1 and a lone surrogate, which must survive as they are.
std::u16string ValueOf(CEPROPID id, size_t salt) {
    std::u16string s = u"v";
    // Writes the number as eight hexadecimal digits, highest first. The counter is unsigned: after
    // the digit at shift 0, subtracting 4 wraps round to 4294967292, which is not below 32, and so
    // ends the loop. A signed counter would need another condition.
    for (unsigned shift = 28; shift < 32; shift -= 4)
        s += u"0123456789ABCDEF"[(id >> shift) & 0xF];
    // The hyphen is there to end the escape: a hexadecimal escape takes in as many hex digits as
    // follow it, so a letter from a to f placed directly behind it would become part of the
    // number.
    s += u"\u4E2D\xD800-";
    // The letter repeats after 26 fields, and the contact table has more than that: index 0 and
    // index 26 both give "a". The texts still differ, because the property number in front
    // differs.
    s += static_cast<char16_t>(u'a' + salt % 26);
    return s;
}

// Expects an item fresh from Add: each text and date is first checked to be unset, then written.
// Calling it twice on one item would therefore fail at those checks. The tables come as pointer
// and count so that a kind without numbers or flags can pass null and 0.
template <class I>
void PutAll(I* item, const TextField<I>* texts, size_t nTexts, const DateField<I>* dates,
            size_t nDates, const LongField<I>* longs, size_t nLongs, const FlagField<I>* flags,
            size_t nFlags) {
    for (size_t i = 0; i < nTexts; ++i) {
        // The getter must store a real, possibly empty, BSTR even for a field that was not set.
        // Starting from the marker shows that it did, where starting from null would let a getter
        // that writes nothing pass as empty.
        BSTR empty = kUntouchedText;
        EXPECT_EQ((item->*texts[i].get)(&empty), S_OK); // never set: empty
        EXPECT_EQ(Take(empty), u"");
        EXPECT_EQ((item->*texts[i].put)(ValueOf(texts[i].id, i).c_str()), S_OK);
    }
    for (size_t i = 0; i < nDates; ++i) {
        DATE d = 0;
        EXPECT_EQ((item->*dates[i].get)(&d), S_OK);
        // An unset date is not 0 but the special value kNoDate, and the getter succeeds with it.
        // Code that tests a date for zero would take an unset one for a real day.
        EXPECT_EQ(d, kNoDate);
        // A quarter of a day is exact in binary floating point, so CheckAll can compare the stored
        // dates with plain equality. A fraction such as 0.1 would still survive storage bit for
        // bit but make the expected value harder to state.
        EXPECT_EQ((item->*dates[i].put)(39000.25 + static_cast<double>(i)), S_OK);
    }
    // Counting starts at 2 so that no field gets 0 or 1, which could pass for a default or for a
    // flag.
    for (size_t i = 0; i < nLongs; ++i)
        EXPECT_EQ((item->*longs[i].put)(static_cast<LONG>(i) + 2), S_OK);
    // The set flags are written as 1, which is not VARIANT_TRUE; that constant is -1. CheckAll
    // expects VARIANT_TRUE back, so a nonzero input has to come out in the canonical form.
    for (size_t i = 0; i < nFlags; ++i)
        EXPECT_EQ((item->*flags[i].put)(static_cast<VARIANT_BOOL>(i % 2 ? 0 : 1)), S_OK);
}

// The counterpart of PutAll: it recomputes each value from the table index and compares. Nothing
// is passed on between the two, so the item may come from another logon, as it does here. It
// returns void because the ASSERT macros need that.
template <class I>
void CheckAll(I* item, const TextField<I>* texts, size_t nTexts, const DateField<I>* dates,
              size_t nDates, const LongField<I>* longs, size_t nLongs, const FlagField<I>* flags,
              size_t nFlags) {
    ComRef<IItem> generic;
    ASSERT_EQ(item->QueryInterface(IID_IItem, reinterpret_cast<void**>(generic.Out())), S_OK);
    for (size_t i = 0; i < nTexts; ++i) {
        SCOPED_TRACE(texts[i].id);
        EXPECT_EQ(Read(item, texts[i].get), ValueOf(texts[i].id, i));
        // With a null pointer, size 0 and leave to reallocate, GetProps allocates the answer on
        // the heap it is given, and the caller has to free it there. The text lies inside that
        // same block, so it must be compared before HeapFree.
        CEPROPVAL* record = nullptr;
        ULONG size = 0;
        ASSERT_EQ(
            generic->GetProps(&texts[i].id, CEDB_ALLOWREALLOC, 1, &record, &size, GetProcessHeap()),
            S_OK);
        EXPECT_EQ(std::u16string(record->val.lpwstr), ValueOf(texts[i].id, i));
        HeapFree(GetProcessHeap(), 0, record);
    }
    for (size_t i = 0; i < nDates; ++i) {
        DATE d = 0;
        EXPECT_EQ((item->*dates[i].get)(&d), S_OK);
        EXPECT_EQ(d, 39000.25 + static_cast<double>(i)) << dates[i].id;
    }
    for (size_t i = 0; i < nLongs; ++i) {
        LONG v = -1;
        EXPECT_EQ((item->*longs[i].get)(&v), S_OK);
        EXPECT_EQ(v, static_cast<LONG>(i) + 2) << longs[i].id;
    }
    for (size_t i = 0; i < nFlags; ++i) {
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE. Starting from 0 would hide a getter that
        // does not write, because the flags at odd indexes are expected to be false.
        VARIANT_BOOL v = 7;
        EXPECT_EQ((item->*flags[i].get)(&v), S_OK);
        EXPECT_EQ(v, i % 2 ? VARIANT_FALSE : VARIANT_TRUE) << flags[i].id;
    }
}

// Counts the elements of a real array. Given a pointer it would still compile and yield a wrong
// number, so it must be applied to the tables themselves and not inside PutAll or CheckAll, where
// they have become pointers.
#define N(a) (sizeof(a) / sizeof((a)[0]))

TEST_F(PimStoreTest, EveryFieldSurvivesSaveAndReopen) {
    const std::string file = root_ + "/pim.db";
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    App();
    LONG oids[3] = {};
    const int folders[3] = {olFolderContacts, olFolderCalendar, olFolderTasks};
    for (int k = 0; k < 3; ++k) {
        ComRef<IDispatch> item;
        ASSERT_EQ(Items(folders[k])->Add(item.Out()), S_OK);
        if (k == 0) {
            auto* c = static_cast<IContact*>(item.Get());
            // The empty tables are passed as typed null pointers: from a bare nullptr the compiler
            // cannot deduce the template parameter I. The count of 0 beside each keeps the loops
            // from touching it.
            PutAll(c, kContactTexts, N(kContactTexts), kContactDates, N(kContactDates),
                   static_cast<const LongField<IContact>*>(nullptr), 0,
                   static_cast<const FlagField<IContact>*>(nullptr), 0);
            EXPECT_EQ(c->Save(), S_OK);
            c->get_Oid(&oids[k]);
        } else if (k == 1) {
            auto* a = static_cast<IAppointment*>(item.Get());
            PutAll(a, kAppointmentTexts, N(kAppointmentTexts), kAppointmentDates,
                   N(kAppointmentDates), kAppointmentLongs, N(kAppointmentLongs), kAppointmentFlags,
                   N(kAppointmentFlags));
            EXPECT_EQ(a->Save(), S_OK);
            a->get_Oid(&oids[k]);
        } else {
            auto* t = static_cast<ITask*>(item.Get());
            PutAll(t, kTaskTexts, N(kTaskTexts), kTaskDates, N(kTaskDates), kTaskLongs,
                   N(kTaskLongs), kTaskFlags, N(kTaskFlags));
            EXPECT_EQ(t->Save(), S_OK);
            t->get_Oid(&oids[k]);
        }
    }
    // The collections, the application and the store all go before the file is opened again; the
    // items were released at the end of each turn. What is read afterwards can come from nothing
    // but the file.
    collections_.clear();
    app_.Reset();
    ce::ClosePimDatabase();

    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    App();
    // Three separate holders, declared here so that each item lives through its own check. A
    // temporary holder inside the call would also do, but a Lookup needs a named one to fill.
    ComRef<IDispatch> c, a, t;
    CheckAll(Lookup<IContact>(oids[0], c), kContactTexts, N(kContactTexts), kContactDates,
             N(kContactDates), static_cast<const LongField<IContact>*>(nullptr), 0,
             static_cast<const FlagField<IContact>*>(nullptr), 0);
    CheckAll(Lookup<IAppointment>(oids[1], a), kAppointmentTexts, N(kAppointmentTexts),
             kAppointmentDates, N(kAppointmentDates), kAppointmentLongs, N(kAppointmentLongs),
             kAppointmentFlags, N(kAppointmentFlags));
    CheckAll(Lookup<ITask>(oids[2], t), kTaskTexts, N(kTaskTexts), kTaskDates, N(kTaskDates),
             kTaskLongs, N(kTaskLongs), kTaskFlags, N(kTaskFlags));
}

TEST_F(PimStoreTest, GetPropsAnswersOneBlockOfRecords) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    // A number and a type combined into one identifier, with no named field behind it. It shows
    // that properties the object model has no getter for are stored and answered like the others.
    constexpr CEPROPID kCustomNumber = PimPropId(0x0123, CEVT_I4);
    // The first name is set to an empty text while no messenger address is set at all. The two
    // must stay distinguishable in the answer: the first as a present, empty value and the second
    // as not found.
    const long oid = PimBuilder()
                         .Contact()
                         .Set(kPropNickname, u"Annie")
                         .Set(kPropFirstName, u"")
                         .Set(kPropBirthday, 29000.5)
                         .Set(kCustomNumber, -42)
                         .Save();
    IPOutlookApp2* app = App();
    ComRef<IItem> item;
    ASSERT_EQ(app->GetItemFromOidEx(oid, 0, item.Out()), S_OK);

    // The order differs from that in which the values were set, and it includes one unset and one
    // computed property. The records have to come back in the order asked, one for each number, so
    // that callers can index them.
    const CEPROPID ids[] = {kPropNickname, kPropIm1Address, kPropBirthday,
                            kPropOid,      kCustomNumber,   kPropFirstName};
    const long blocksBefore = ce::testing::LiveHeapBlocks();
    CEPROPVAL* values = nullptr;
    ULONG size = 0;
    ASSERT_EQ(item->GetProps(ids, CEDB_ALLOWREALLOC, 6, &values, &size, GetProcessHeap()), S_OK);
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocksBefore + 1); // one block
    ASSERT_NE(values, nullptr);
    // Six records, then "Annie" and "" with their terminators.
    EXPECT_EQ(size, 6 * 16 + 6 * 2 + 1 * 2);
    // The size is exact: 96 bytes of records, 12 for "Annie" with its terminator and 2 for the
    // empty text make 110, and the heap block is no larger than what was reported.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, values), size);
    const auto* begin = reinterpret_cast<const BYTE*>(values);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i].propid, ids[i]) << i;
    EXPECT_EQ(values[0].wFlags, 0);
    EXPECT_EQ(TypeFromPropId(values[0].propid), CEVT_LPWSTR);
    // The first text begins directly behind the six records, at offset 96. The pointers lead into
    // the block itself, so freeing the block ends the texts as well and they must not be freed on
    // their own.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(values[0].val.lpwstr), begin + 6 * 16);
    EXPECT_EQ(std::u16string(values[0].val.lpwstr), u"Annie");
    // A property that is not there does not fail the call. Its record keeps the number asked for
    // and carries this flag, so a caller has to test the flag before using the value.
    EXPECT_EQ(values[1].wFlags, CEDB_PROPNOTFOUND);
    EXPECT_EQ(values[2].val.dblVal, 29000.5);
    // The identifier is not among the values that were set; it is answered from the item itself.
    EXPECT_EQ(values[3].val.lVal, oid);
    EXPECT_EQ(values[4].val.lVal, -42);
    EXPECT_EQ(values[5].wFlags, 0);
    // "Annie" takes five units and a terminator, 12 bytes, so the next text starts at offset 108.
    // The birthday and the number between the two need no room behind the records, as their values
    // sit inside them.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(values[5].val.lpwstr), begin + 6 * 16 + 12);
    EXPECT_EQ(values[5].val.lpwstr[0], 0);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, values));

    // A buffer of the caller's that is too small, without leave to allocate.
    CEPROPVAL small[1];
    // Room for one record of 16 bytes where 110 are needed. The pointer must come back unchanged,
    // and the size is raised to the full need, so the caller can allocate that much and ask again.
    CEPROPVAL* given = small;
    ULONG givenSize = sizeof small;
    EXPECT_EQ(item->GetProps(ids, 0, 6, &given, &givenSize, GetProcessHeap()), kInsufficientBuffer);
    EXPECT_EQ(given, small);
    EXPECT_EQ(givenSize, size);

    // A property made to fail fails the whole call, and nothing is allocated.
    ce::testing::FailPropertyRead(oid, kPropBirthday);
    // Cleared because the block it pointed to was freed above. It also makes the check below
    // meaningful: after a failed call it must still be null, and the heap count must be back at
    // its level from before the first call.
    values = nullptr;
    EXPECT_EQ(item->GetProps(ids, CEDB_ALLOWREALLOC, 6, &values, &size, GetProcessHeap()), E_FAIL);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocksBefore);
}

TEST_F(PimStoreTest, SetPropsReachesTheNamedFieldsAndSave) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    const long oid =
        PimBuilder().Contact().Set(kPropLastName, u"Old").Set(kPropSpouse, u"X").Save();
    IPOutlookApp2* app = App();
    ComRef<IItem> item;
    ASSERT_EQ(app->GetItemFromOidEx(oid, 0, item.Out()), S_OK);

    // These are writable arrays because the record holds a pointer to non-const text; a string
    // literal could not be assigned to it directly.
    WCHAR path[] = u"\\Sounds\\ring.wav";
    WCHAR last[] = u"New";
    // Zeroing the records leaves wFlags at 0, which means "set this value". The third record alone
    // carries the delete flag and needs no value.
    CEPROPVAL set[3] = {};
    set[0].propid = kPropRingTone;
    set[0].val.lpwstr = path;
    set[1].propid = kPropLastName;
    set[1].val.lpwstr = last;
    set[2].propid = kPropSpouse;
    set[2].wFlags = CEDB_PROPDELETE;
    EXPECT_EQ(item->SetProps(0, 3, set), S_OK);

    // Refused as a whole: a stream property and a computed one.
    CEPROPVAL refused[2] = {};
    // The first record is valid by itself and the second is not. Had the records been applied one
    // by one until the error, the nickname would have been changed; the last line of the test
    // checks that the store did not receive it.
    refused[0].propid = kPropNickname;
    refused[0].val.lpwstr = last;
    refused[1].propid = kPropPicture;
    EXPECT_EQ(item->SetProps(0, 2, refused), E_INVALIDARG);
    refused[1].propid = kPropOid;
    EXPECT_EQ(item->SetProps(0, 2, refused), E_INVALIDARG);

    ComRef<IContact> contact;
    // Another interface of the same item, so it sees the changes made through SetProps at once,
    // before they are saved. The store, asked directly below, still has the old name.
    ASSERT_EQ(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(contact.Out())), S_OK);
    EXPECT_EQ(Read(contact.Get(), &IContact::get_LastName), u"New");
    EXPECT_EQ(Read(contact.Get(), &IContact::get_Spouse), u"");
    EXPECT_EQ(ce::testing::StoredText(oid, kPropLastName), u"Old"); // not before Save

    EXPECT_EQ(item->Save(), S_OK);
    EXPECT_EQ(ce::testing::StoredText(oid, kPropLastName), u"New");
    EXPECT_EQ(ce::testing::StoredText(oid, kPropRingTone), u"\\Sounds\\ring.wav");
    // Deleting removes the row and does not store an empty text. The getter above cannot tell the
    // two apart, since it reads an absent text as empty, so the store is asked directly.
    EXPECT_FALSE(ce::testing::StoredText(oid, kPropSpouse).has_value());
    EXPECT_FALSE(ce::testing::StoredText(oid, kPropNickname).has_value());
}

TEST_F(PimStoreTest, PictureStreamReadsInChunksAndWritesAtCommit) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    std::string picture(5000, '\0');
    // The factor 7 is odd, so the bytes run through all 256 values before they repeat. Zero bytes
    // and bytes above 127 are among them, which a picture treated as text would lose.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7 + 1);
    const long withPicture = PimBuilder().Contact().Set(kPropPicture, picture).Save();
    const long without = PimBuilder().Contact().Set(kPropFirstName, u"Bare").Save();
    IPOutlookApp2* app = App();

    ComRef<IItem> item;
    ASSERT_EQ(app->GetItemFromOidEx(withPicture, 0, item.Out()), S_OK);
    ComRef<IStream> stream;
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ, stream.Out()), S_OK);
    std::string read;
    std::vector<ULONG> chunks;
    for (;;) {
        char buffer[4096];
        ULONG got = 0xDEADBEEF;
        ASSERT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
        chunks.push_back(got);
        read.append(buffer, got);
        // A short read marks the end: 5000 bytes come as 4096 and then 904, and the loop stops
        // without a further call. For a length that is a multiple of 4096, one more read giving 0
        // would end it.
        if (got < sizeof buffer)
            break;
    }
    EXPECT_EQ(chunks, (std::vector<ULONG>{4096, 904}));
    EXPECT_EQ(read, picture);
    // Starts at 9 to show that a refused write sets the count to 0, so a caller that looks at the
    // count alone does not believe that something was written.
    ULONG written = 9;
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);
    // A text property cannot be opened as a stream, not even for reading. It is refused as a bad
    // argument, unlike an absent picture, which gives E_FAIL further down.
    EXPECT_EQ(item->OpenProperty(kPropFirstName, GENERIC_READ, stream.Out()), E_INVALIDARG);

    // Writing from the start replaces the picture, at Commit and Save.
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, stream.Out()), S_OK);
    // Five bytes written at the start leave a picture of five bytes, not the old 5000 with a new
    // beginning: the final check finds just "short".
    EXPECT_EQ(stream->Write("short", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    // A change passes two stages. Commit moves the stream's bytes into the item, and Save moves
    // the item into the store. This Save comes before the Commit and so still writes the old
    // picture; the Commit alone changes nothing in the store; the second Save brings the new bytes
    // there.
    EXPECT_EQ(item->Save(), S_OK);
    EXPECT_EQ(ce::testing::StoredBytes(withPicture, kPropPicture), picture); // not committed
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(ce::testing::StoredBytes(withPicture, kPropPicture), picture); // not saved
    EXPECT_EQ(item->Save(), S_OK);
    EXPECT_EQ(ce::testing::StoredBytes(withPicture, kPropPicture), "short");

    // A contact without a picture: none to read, an empty one to write.
    ASSERT_EQ(app->GetItemFromOidEx(without, 0, item.Out()), S_OK);
    // The access asked for decides: for reading, an absent picture is an error and the pointer
    // comes back null; with writing allowed, the stream opens empty so that a picture can be
    // created.
    EXPECT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ, stream.Out()), E_FAIL);
    EXPECT_EQ(stream.Get(), nullptr);
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, stream.Out()), S_OK);
    char buffer[16];
    ULONG got = 9;
    // Reading at the end is a success with a count of 0, not an error, so a read loop like the one
    // above also works on an empty stream.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream->Write("\x89PNG", 4, nullptr), S_OK);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    // The stream is let go after the item's last direct reference, and its bytes were committed to
    // the item but the item was not saved. The store must therefore hold no picture when both are
    // gone.
    item.Reset(); // the stream keeps its item alive
    stream.Reset();
    EXPECT_FALSE(ce::testing::StoredBytes(without, kPropPicture).has_value());
}

// A stream gives the bytes as they were at its open, whatever the item's
// other streams commit meanwhile; its own first change starts from them too.
TEST_F(PimStoreTest, AStreamKeepsThePictureOfItsOpen) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    const std::string first(5000, 'a');
    const long oid = PimBuilder().Contact().Set(kPropPicture, first).Save();
    ComRef<IItem> item;
    ASSERT_EQ(App()->GetItemFromOidEx(oid, 0, item.Out()), S_OK);
    // All three are opened while the picture is still the stored one. The first only reads, the
    // second changes it after the third has committed, and the third makes that first commit.
    ComRef<IStream> reader, later, changer;
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ, reader.Out()), S_OK);
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, later.Out()), S_OK);
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, changer.Out()), S_OK);
    ASSERT_EQ(changer->Write("new", 3, nullptr), S_OK);
    ASSERT_EQ(changer->Commit(STGC_DEFAULT), S_OK);

    // Reads until a call gives less than a full buffer. The count starts at the full size to enter
    // the loop and is cleared before each call, so a failing read ends the loop instead of running
    // on with an old count.
    auto readAll = [](IStream* s) {
        std::string bytes;
        char buffer[4096];
        for (ULONG got = sizeof buffer; got == sizeof buffer;) {
            got = 0;
            EXPECT_EQ(s->Read(buffer, sizeof buffer, &got), S_OK);
            bytes.append(buffer, got);
        }
        return bytes;
    };
    EXPECT_EQ(readAll(reader.Get()), first);
    ULONGLONG end = 0;
    // Origin 2 counts from the end of the stream, so this moves to position 5000 and reports it.
    // Origin 0, used after the write, counts from the start.
    ASSERT_EQ(later->Seek(0, 2, &end), S_OK);
    EXPECT_EQ(end, first.size());
    ASSERT_EQ(later->Write("!", 1, nullptr), S_OK); // appends to the bytes of its open
    ASSERT_EQ(later->Seek(0, 0, nullptr), S_OK);
    EXPECT_EQ(readAll(later.Get()), first + "!");
    ComRef<IStream> fresh;
    // Opened after the commit, this stream sees the three new bytes, though the item has not been
    // saved: streams are opened on the item's current state, not on the store's.
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ, fresh.Out()), S_OK);
    EXPECT_EQ(readAll(fresh.Get()), "new");
    // The later commit replaces the picture as a whole. The store ends with the 5000 bytes and the
    // "!" of this stream, and nothing of "new" remains; two changes are not merged.
    ASSERT_EQ(later->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(item->Save(), S_OK);
    EXPECT_EQ(ce::testing::StoredBytes(oid, kPropPicture), first + "!");
}

// Each call is made twice, first with its fault armed and then without. The calls therefore have
// to be repeatable, which is why those that create something keep it in local holders and let it
// go unsaved.
TEST_F(PimStoreTest, EachFaultPointFailsItsCallOnce) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    const long oid =
        PimBuilder().Contact().Set(kPropFirstName, u"Ann").Set(kPropPicture, "ab").Save();
    IPOutlookApp2* app = App();
    IPOutlookItemCollection* contacts = Items(olFolderContacts);
    ComRef<IItem> item;
    ASSERT_EQ(app->GetItemFromOidEx(oid, 0, item.Out()), S_OK);
    ComRef<IContact> contact;
    ASSERT_EQ(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(contact.Out())), S_OK);

    struct Row {
        const char* point;
        HRESULT failure;
        std::function<HRESULT()> call;
    };
    // The stream is stored in the caller's holder and only borrowed by the return value. It must
    // outlive the read or write made on it in the same expression.
    auto newStream = [&](DWORD access, ComRef<IStream>& s) {
        EXPECT_EQ(item->OpenProperty(kPropPicture, access, s.Out()), S_OK);
        return s.Get();
    };
    const Row rows[] = {
        {ce::testing::kStoreFolder, E_FAIL,
         [&] {
             ComRef<IFolder> f;
             return app->GetDefaultFolder(olFolderTasks, f.Out());
         }},
        {ce::testing::kStoreItems, E_FAIL,
         [&] {
             ComRef<IFolder> f;
             // The fault armed for this row belongs to the item lists and not to the folders, so
             // this call succeeds and the failure falls on get_Items, whose result is what the row
             // returns.
             app->GetDefaultFolder(olFolderTasks, f.Out());
             ComRef<IPOutlookItemCollection> items;
             return f->get_Items(items.Out());
         }},
        {ce::testing::kStoreItems, E_FAIL,
         [&] {
             int count = 0;
             return contacts->get_Count(&count);
         }},
        {ce::testing::kStoreItems, E_FAIL,
         [&] {
             ComRef<IDispatch> first;
             return contacts->Item(1, first.Out());
         }},
        {ce::testing::kStoreItems, E_FAIL,
         [&] {
             // The added item is dropped without a Save, so it leaves no row behind. The count of
             // 1 at the end of the test depends on that.
             ComRef<IDispatch> added;
             return contacts->Add(added.Out());
         }},
        {ce::testing::kStoreLookup, E_FAIL,
         [&] {
             ComRef<IDispatch> found;
             return app->GetItemFromOid(oid, found.Out());
         }},
        {ce::testing::kStoreLookup, E_FAIL,
         [&] {
             ComRef<IItem> found;
             return app->GetItemFromOidEx(oid, 0, found.Out());
         }},
        {ce::testing::kStoreSave, E_FAIL,
         [&] {
             // The name is set again on each run. The first Save fails and the second succeeds on
             // the same object, so the change has to survive the failure; the stored name is
             // checked after the loop.
             contact->put_FirstName(u"Changed");
             return contact->Save();
         }},
        {ce::testing::kStreamRead, STG_E_READFAULT,
         [&] {
             ComRef<IStream> s;
             char b[2];
             return newStream(GENERIC_READ, s)->Read(b, 2, nullptr);
         }},
        {ce::testing::kStreamWrite, STG_E_WRITEFAULT,
         [&] {
             ComRef<IStream> s;
             return newStream(GENERIC_WRITE, s)->Write("cd", 2, nullptr);
         }},
        {ce::testing::kStreamCommit, E_FAIL,
         [&] {
             ComRef<IStream> s;
             // The write has its own fault point, which is not armed in this row, so it goes
             // through and the error comes from the Commit.
             newStream(GENERIC_WRITE, s)->Write("cd", 2, nullptr);
             return s->Commit(STGC_DEFAULT);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.point);
        ASSERT_TRUE(ce::testing::ArmFault(row.point, 1));
        // The counter is compared before and after the call. An E_FAIL alone could have another
        // cause; the counter going up by one shows that it was this fault.
        const long injected = ce::testing::FaultsInjected(row.point);
        EXPECT_EQ(row.call(), row.failure);
        EXPECT_EQ(ce::testing::FaultsInjected(row.point), injected + 1);
        EXPECT_EQ(row.call(), S_OK); // transient: the next call runs clean
    }
    EXPECT_EQ(ce::testing::StoredText(oid, kPropFirstName), u"Changed");

    // A failed Save writes nothing: no identifier, no row.
    ComRef<IDispatch> added;
    // A new item shows more than a changed one: after the failed Save it must still have
    // identifier 0, and the folder must still count just the contact from the beginning of the
    // test.
    ASSERT_EQ(contacts->Add(added.Out()), S_OK);
    auto* fresh = static_cast<IContact*>(added.Get());
    fresh->put_FirstName(u"Never");
    ce::testing::ArmFault(ce::testing::kStoreSave, 1);
    EXPECT_EQ(fresh->Save(), E_FAIL);
    LONG freshOid = -1;
    fresh->get_Oid(&freshOid);
    EXPECT_EQ(freshOid, 0);
    int count = 0;
    contacts->get_Count(&count);
    EXPECT_EQ(count, 1);
}

// Property faults are tied to an item and a property, and stay until cleared, unlike the one-time
// fault points of the test before. Each one must stop its own read and leave the neighbouring
// reads of the same item working.
TEST_F(PimStoreTest, PropertyFaultsFailTheirReadsOnly) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    const long oid = PimBuilder()
                         .Appointment()
                         .Set(kPropSubject, u"Plan")
                         .Set(kPropLocation, u"Room")
                         .Set(kPropRecurrenceType, olRecursMonthNth)
                         .Set(kPropRecurrenceInterval, 2)
                         .Set(kPropRecurrenceInstance, 3)
                         .Attendee(u"Ann", u"ann@example.com")
                         .Attendee(u"Bo", u"bo@example.com")
                         .Save();
    const long contactOid = PimBuilder().Contact().Set(kPropPicture, "p").Save();
    IPOutlookApp2* app = App();

    // Each row: the property made to fail, the read that must fail, and a
    // neighbouring read that must not.
    using Call = std::function<HRESULT(IAppointment*)>;
    // Fetches the pattern and applies f to it, giving back whichever error comes first. A row can
    // thus fail either at fetching the pattern or at reading a part of it, and the pattern is
    // released when the call returns.
    auto pattern = [](IAppointment* a, std::function<HRESULT(IRecurrencePattern*)> f) {
        ComRef<IRecurrencePattern> p;
        HRESULT hr = a->GetRecurrencePattern(p.Out());
        return FAILED(hr) ? hr : f(p.Get());
    };
    auto recipients = [](IAppointment* a, std::function<HRESULT(IRecipients*)> f) {
        ComRef<IRecipients> r;
        HRESULT hr = a->get_Recipients(r.Out());
        return FAILED(hr) ? hr : f(r.Get());
    };
    // Reads the name of the recipient at a position counted from 1. Reaching it takes three steps,
    // the list, the recipient and the name, and a fault on one of them shows as the result.
    auto recipientName = [&](IAppointment* a, int i) {
        return recipients(a, [i](IRecipients* r) {
            ComRef<IRecipient> one;
            HRESULT hr = r->Item(i, one.Out());
            if (FAILED(hr))
                return hr;
            BSTR name = nullptr;
            hr = one->get_Name(&name);
            // Freed without looking at the result: the name is null if the getter failed, and
            // freeing null does nothing.
            SysFreeString(name);
            return hr;
        });
    };
    auto text = [](HRESULT (IAppointment::*get)(BSTR*)) {
        return [get](IAppointment* a) {
            // A failing getter must leave the caller's variable alone, so the marker has to be
            // still there. After a success the marker has been replaced by a real text, which is
            // freed.
            BSTR t = kUntouchedText;
            HRESULT hr = (a->*get)(&t);
            if (FAILED(hr))
                EXPECT_EQ(t, kUntouchedText);
            else
                SysFreeString(t);
            return hr;
        };
    };
    struct Row {
        const char* label;
        std::function<void()> arm;
        Call fails;
        Call works;
    };
    const Row rows[] = {
        {"subject", [&] { ce::testing::FailPropertyRead(oid, kPropSubject); },
         text(&IAppointment::get_Subject), text(&IAppointment::get_Location)},
        {"identifier", [&] { ce::testing::FailPropertyRead(oid, kPropOid); },
         [](IAppointment* a) {
             LONG o;
             return a->get_Oid(&o);
         },
         text(&IAppointment::get_Subject)},
        {"recurring flag", [&] { ce::testing::FailPropertyRead(oid, kPropIsRecurring); },
         [](IAppointment* a) {
             VARIANT_BOOL v;
             return a->get_IsRecurring(&v);
         },
         [&](IAppointment* a) {
             return pattern(a, [](IRecurrencePattern* p) {
                 // The recurring flag and the pattern are separate properties. With the flag made
                 // to fail, the pattern can still be fetched and read, and the row after this one
                 // checks the reverse.
                 LONG t;
                 return p->get_RecurrenceType(&t);
             });
         }},
        {"pattern", [&] { ce::testing::FailPropertyRead(oid, kPropRecurrencePattern); },
         [&](IAppointment* a) { return pattern(a, [](IRecurrencePattern*) { return S_OK; }); },
         [](IAppointment* a) {
             VARIANT_BOOL v;
             return a->get_IsRecurring(&v);
         }},
        {"pattern instance", [&] { ce::testing::FailPropertyRead(oid, kPropRecurrenceInstance); },
         [&](IAppointment* a) {
             return pattern(a, [](IRecurrencePattern* p) {
                 // The fault strikes when this part is read, not when the pattern is fetched. The
                 // interval of the same pattern, used as the neighbouring read, still answers.
                 LONG v;
                 return p->get_Instance(&v);
             });
         },
         [&](IAppointment* a) {
             return pattern(a, [](IRecurrencePattern* p) {
                 LONG v;
                 return p->get_Interval(&v);
             });
         }},
        {"recipient list", [&] { ce::testing::FailPropertyRead(oid, kPropRecipients); },
         [&](IAppointment* a) { return recipients(a, [](IRecipients*) { return S_OK; }); },
         text(&IAppointment::get_Subject)},
        {"recipient count", [&] { ce::testing::FailPropertyRead(oid, kPropRecipientCount); },
         [&](IAppointment* a) {
             return recipients(a, [](IRecipients* r) {
                 // Only the count fails. The second recipient can still be reached by its
                 // position, so Item may not depend on a readable count.
                 int n;
                 return r->get_Count(&n);
             });
         },
         [&](IAppointment* a) { return recipientName(a, 2); }},
        {"second recipient", [&] { ce::testing::FailRecipient(oid, 2); },
         [&](IAppointment* a) { return recipientName(a, 2); },
         [&](IAppointment* a) { return recipientName(a, 1); }},
        {"recipient names", [&] { ce::testing::FailPropertyRead(oid, kPropRecipientName); },
         [&](IAppointment* a) { return recipientName(a, 1); },
         [&](IAppointment* a) {
             return recipients(a, [](IRecipients* r) {
                 ComRef<IRecipient> one;
                 // With the names made unreadable, the recipient itself and its address must
                 // remain available.
                 r->Item(1, one.Out());
                 BSTR address = nullptr;
                 HRESULT hr = one->get_Address(&address);
                 SysFreeString(address);
                 return hr;
             });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Faults last until they are cleared, so the one of the row before is lifted first;
        // otherwise the check made before arming would fail for the wrong reason.
        ce::testing::ClearPropertyFaults();
        ComRef<IDispatch> item;
        auto* a = Lookup<IAppointment>(oid, item);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(row.fails(a), S_OK); // not before it is armed
        // Armed after the item was looked up and read once. The same object must fail from now on,
        // so a fault is looked for at each read and not only when an item is loaded from the
        // store.
        row.arm();
        EXPECT_EQ(row.fails(a), E_FAIL);
        EXPECT_EQ(row.works(a), S_OK);
    }

    // The picture stream, and a write fault.
    ComRef<IItem> contact;
    ASSERT_EQ(app->GetItemFromOidEx(contactOid, 0, contact.Out()), S_OK);
    ce::testing::FailPropertyRead(contactOid, kPropPicture);
    ComRef<IStream> stream;
    EXPECT_EQ(contact->OpenProperty(kPropPicture, GENERIC_READ, stream.Out()), E_FAIL);
    // A write fault is separate from a read fault: it makes SetProps fail when the value is put
    // into the item, before there is a Save. ClearPropertyFaults below lifts both this one and the
    // read fault on the picture.
    ce::testing::FailPropertyWrite(contactOid, kPropRingTone);
    WCHAR path[] = u"\\r.wav";
    CEPROPVAL record = {};
    record.propid = kPropRingTone;
    record.val.lpwstr = path;
    EXPECT_EQ(contact->SetProps(0, 1, &record), E_FAIL);
    ce::testing::ClearPropertyFaults();
    EXPECT_EQ(contact->SetProps(0, 1, &record), S_OK);
    EXPECT_EQ(contact->OpenProperty(kPropPicture, GENERIC_READ, stream.Out()), S_OK);
}

TEST_F(PimStoreTest, RecipientsAndRecurrenceRoundTrip) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    IPOutlookApp2* app = App();
    // A plain copy of a pattern's parts, so that one comparison covers them all. Its values are
    // given by position, so the order of the members must match the lists that fill want and got.
    struct Pattern {
        LONG type, interval, mask, dayOfMonth, instance, month, occurrences;
        DATE start, end;
        VARIANT_BOOL noEnd;
        bool operator==(const Pattern&) const = default;
    };
    // Each part gets a value of its own, even parts that would hardly be used together, such as a
    // day of the month beside an instance. The parts are kept independently, and a mix-up of two
    // would show in the comparison.
    const Pattern want = {olRecursYearNth, 2,       olMonday | olFriday, 4, 3, 11, 10,
                          39000.0,         39365.5, VARIANT_FALSE};
    auto read = [](IRecurrencePattern* p) {
        // No starting value equals the expected one: -1 for numbers and dates, and 7 for the flag,
        // where -1 would be VARIANT_TRUE. A getter that succeeds without writing cannot go
        // unnoticed.
        Pattern got = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 7};
        EXPECT_EQ(p->get_RecurrenceType(&got.type), S_OK);
        EXPECT_EQ(p->get_Interval(&got.interval), S_OK);
        EXPECT_EQ(p->get_DayOfWeekMask(&got.mask), S_OK);
        EXPECT_EQ(p->get_DayOfMonth(&got.dayOfMonth), S_OK);
        EXPECT_EQ(p->get_Instance(&got.instance), S_OK);
        EXPECT_EQ(p->get_MonthOfYear(&got.month), S_OK);
        EXPECT_EQ(p->get_Occurrences(&got.occurrences), S_OK);
        EXPECT_EQ(p->get_PatternStartDate(&got.start), S_OK);
        EXPECT_EQ(p->get_PatternEndDate(&got.end), S_OK);
        EXPECT_EQ(p->get_NoEndDate(&got.noEnd), S_OK);
        return got;
    };
    // The two kinds with a pattern, reached through their own interfaces.
    struct Kind {
        // The appointment and the task offer the same three methods on separate interfaces, so
        // each entry wraps them with the cast its kind needs. The cast is valid because the folder
        // in the entry decides which kind is added.
        int folder;
        std::function<HRESULT(IDispatch*, VARIANT_BOOL*)> recurring;
        std::function<HRESULT(IDispatch*, IRecurrencePattern**)> pattern;
        std::function<HRESULT(IDispatch*)> clear;
    };
    const Kind kinds[] = {
        {olFolderCalendar,
         [](IDispatch* i, VARIANT_BOOL* v) {
             return static_cast<IAppointment*>(i)->get_IsRecurring(v);
         },
         [](IDispatch* i, IRecurrencePattern** p) {
             return static_cast<IAppointment*>(i)->GetRecurrencePattern(p);
         },
         [](IDispatch* i) { return static_cast<IAppointment*>(i)->ClearRecurrencePattern(); }},
        {olFolderTasks,
         [](IDispatch* i, VARIANT_BOOL* v) { return static_cast<ITask*>(i)->get_IsRecurring(v); },
         [](IDispatch* i, IRecurrencePattern** p) {
             return static_cast<ITask*>(i)->GetRecurrencePattern(p);
         },
         [](IDispatch* i) { return static_cast<ITask*>(i)->ClearRecurrencePattern(); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.folder);
        LONG oid = 0;
        // Declared outside the block in which the item is added and released. When the block ends,
        // this pattern is the last holder, and the test goes on to read from it.
        ComRef<IRecurrencePattern> p;
        {
            ComRef<IDispatch> added;
            ASSERT_EQ(Items(kind.folder)->Add(added.Out()), S_OK);
            VARIANT_BOOL recurring = 7;
            EXPECT_EQ(kind.recurring(added.Get(), &recurring), S_OK);
            EXPECT_EQ(recurring, VARIANT_FALSE);
            // Asking a new item for its pattern succeeds although it is not recurring: the call
            // creates one. Code that just wants to know whether an item recurs should ask for the
            // flag instead.
            ASSERT_EQ(kind.pattern(added.Get(), p.Out()), S_OK);
            // A new pattern is daily and endless; the parts it was not given
            // are not there to read.
            LONG type = -1, interval = -1, part = -7;
            VARIANT_BOOL noEnd = 0;
            DATE start = 0, end = -7;
            EXPECT_EQ(p->get_RecurrenceType(&type), S_OK);
            EXPECT_EQ(p->get_Interval(&interval), S_OK);
            EXPECT_EQ(p->get_NoEndDate(&noEnd), S_OK);
            EXPECT_EQ(p->get_PatternStartDate(&start), S_OK);
            EXPECT_EQ(type, olRecursDaily);
            EXPECT_EQ(interval, 1);
            EXPECT_EQ(noEnd, VARIANT_TRUE);
            EXPECT_EQ(start, kNoDate);
            // The five getters share one signature and can be walked as member pointers. Each must
            // fail and leave the variable at -7, so a part that was not given cannot be mistaken
            // for a real value.
            for (auto get : {&IRecurrencePattern::get_DayOfWeekMask,
                             &IRecurrencePattern::get_DayOfMonth, &IRecurrencePattern::get_Instance,
                             &IRecurrencePattern::get_MonthOfYear,
                             &IRecurrencePattern::get_Occurrences})
                EXPECT_EQ((p.Get()->*get)(&part), E_FAIL);
            EXPECT_EQ(part, -7);
            EXPECT_EQ(p->get_PatternEndDate(&end), E_FAIL);
            EXPECT_EQ(end, -7);
            p->put_RecurrenceType(want.type);
            p->put_Interval(want.interval);
            p->put_DayOfWeekMask(want.mask);
            p->put_DayOfMonth(want.dayOfMonth);
            p->put_Instance(want.instance);
            p->put_MonthOfYear(want.month);
            p->put_Occurrences(want.occurrences);
            p->put_PatternStartDate(want.start);
            p->put_PatternEndDate(want.end);
            p->put_NoEndDate(want.noEnd);
            if (kind.folder == olFolderCalendar) {
                ComRef<IRecipients> list;
                ASSERT_EQ(static_cast<IAppointment*>(added.Get())->get_Recipients(list.Out()),
                          S_OK);
                // The quotation marks in the first name must come back unchanged, in the name and
                // in the address built from it.
                for (const char16_t* name : {u"Ann \"A\"", u"Bo", u"Cy"}) {
                    ComRef<IRecipient> r;
                    ASSERT_EQ(list->Add(name, r.Out()), S_OK);
                    r->put_Address((std::u16string(name) + u"@example.com").c_str());
                }
                // Removing the second closes the gap: Cy moves from position 3 to 2, so a removal
                // at 3 is then out of range. The look-up after the save expects the two remaining
                // names at 1 and 2.
                EXPECT_EQ(list->Remove(2), S_OK);
                EXPECT_EQ(list->Remove(3), E_INVALIDARG);
            }
            ComRef<IItem> generic;
            ASSERT_EQ(added->QueryInterface(IID_IItem, reinterpret_cast<void**>(generic.Out())),
                      S_OK);
            // Saved through the generic interface, which works for either kind and stores the
            // pattern and the recipients along with the item. None of the parts was saved on its
            // own.
            EXPECT_EQ(generic->Save(), S_OK);
            generic->get_Oid(&oid);
        }
        EXPECT_EQ(read(p.Get()), want); // the pattern kept its item alive
        // Releasing the pattern gives up the last holder of the first item, so what follows reads
        // a newly looked-up one from the store.
        p.Reset();

        ComRef<IDispatch> item;
        ASSERT_EQ(app->GetItemFromOid(oid, item.Out()), S_OK);
        VARIANT_BOOL recurring = 0;
        EXPECT_EQ(kind.recurring(item.Get(), &recurring), S_OK);
        EXPECT_EQ(recurring, VARIANT_TRUE);
        ASSERT_EQ(kind.pattern(item.Get(), p.Out()), S_OK);
        EXPECT_EQ(read(p.Get()), want);
        p.Reset();
        if (kind.folder == olFolderCalendar) {
            ComRef<IRecipients> list;
            ASSERT_EQ(static_cast<IAppointment*>(item.Get())->get_Recipients(list.Out()), S_OK);
            int count = 0;
            EXPECT_EQ(list->get_Count(&count), S_OK);
            ASSERT_EQ(count, 2);
            const char16_t* names[] = {u"Ann \"A\"", u"Cy"};
            for (int i = 1; i <= 2; ++i) {
                ComRef<IRecipient> r;
                ASSERT_EQ(list->Item(i, r.Out()), S_OK);
                EXPECT_EQ(Read(r.Get(), &IRecipient::get_Name), names[i - 1]);
                EXPECT_EQ(Read(r.Get(), &IRecipient::get_Address),
                          std::u16string(names[i - 1]) + u"@example.com");
            }
        }

        EXPECT_EQ(kind.clear(item.Get()), S_OK);
        ComRef<IItem> generic;
        ASSERT_EQ(item->QueryInterface(IID_IItem, reinterpret_cast<void**>(generic.Out())), S_OK);
        EXPECT_EQ(generic->Save(), S_OK);
        // Clearing and saving removes the rows of the pattern instead of setting them to 0, so the
        // store answers "no value" and a later look-up would not find a recurrence of type 0.
        EXPECT_FALSE(ce::testing::StoredNumber(oid, kPropRecurrenceType).has_value());
        EXPECT_FALSE(ce::testing::StoredNumber(oid, kPropRecurrenceInterval).has_value());
    }
}

// Look-ups of one item are copies of their own, also when they come one
// right after the other, and a save shows at the next look-up.
TEST_F(PimStoreTest, LookUpsAreIndependentCopies) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    long oid = ce::testing::PimBuilder()
                   .Appointment()
                   .Set(kPropSubject, u"Sync")
                   .Attendee(u"Ann", u"ann@example.com")
                   .Save();
    ASSERT_NE(oid, 0);
    App();
    ComRef<IDispatch> first, second;
    IAppointment* a = Lookup<IAppointment>(oid, first);
    IAppointment* b = Lookup<IAppointment>(oid, second);
    ASSERT_TRUE(a && b);

    // Three changes are made to the first copy and left unsaved: an added recipient, a new subject
    // and a new address on a recipient that both copies have. The last one matters most, since a
    // copied list could still share its entries.
    ComRef<IRecipients> listA, listB;
    ASSERT_EQ(a->get_Recipients(listA.Out()), S_OK);
    ComRef<IRecipient> added;
    ASSERT_EQ(listA->Add(u"Bo", added.Out()), S_OK);
    ASSERT_EQ(a->put_Subject(u"Changed"), S_OK);
    ComRef<IRecipient> ann;
    ASSERT_EQ(listA->Item(1, ann.Out()), S_OK);
    ASSERT_EQ(ann->put_Address(u"ann@other.example"), S_OK);
    EXPECT_EQ(Read(b, &IAppointment::get_Subject), u"Sync") << "the copies share their fields";
    CEPROPVAL location = {};
    location.propid = kPropLocation;
    location.val.lpwstr = const_cast<WCHAR*>(u"Room 2");
    ComRef<IItem> generic;
    // A third copy, changed through SetProps and not saved. Neither of the two earlier copies may
    // show its location, so the by-number route has to keep copies apart as well.
    ASSERT_EQ(app_->GetItemFromOidEx(oid, 0, generic.Out()), S_OK);
    ASSERT_EQ(generic->SetProps(0, 1, &location), S_OK);
    EXPECT_EQ(Read(b, &IAppointment::get_Location), u"");
    EXPECT_EQ(Read(a, &IAppointment::get_Location), u"");
    ASSERT_EQ(b->get_Recipients(listB.Out()), S_OK);
    int count = 0;
    ASSERT_EQ(listB->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1) << "an unsaved change of one copy reached the other";
    ComRef<IRecipient> annB;
    ASSERT_EQ(listB->Item(1, annB.Out()), S_OK);
    BSTR address = nullptr;
    ASSERT_EQ(annB->get_Address(&address), S_OK);
    EXPECT_EQ(std::u16string(address), u"ann@example.com") << "the copies share a recipient";
    SysFreeString(address);

    // Only the first copy is saved. The next look-up has its subject and both recipients, while
    // the location set on the third copy is lost with it.
    ASSERT_EQ(a->Save(), S_OK);
    ComRef<IDispatch> third;
    IAppointment* c = Lookup<IAppointment>(oid, third);
    ASSERT_NE(c, nullptr);
    BSTR subject = nullptr;
    ASSERT_EQ(c->get_Subject(&subject), S_OK);
    EXPECT_EQ(std::u16string(subject), u"Changed");
    SysFreeString(subject);
    ComRef<IRecipients> listC;
    ASSERT_EQ(c->get_Recipients(listC.Out()), S_OK);
    ASSERT_EQ(listC->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
}

} // namespace

namespace {

// A bulk add shares one transaction: kept whole at a committing end, undone
// whole when abandoned, by a failed commit's caller, or by a close. Saves
// outside a batch are committed one by one, through the write-ahead log.
TEST_F(PimStoreTest, BatchesKeepOrUndoTheirSavesTogether) {
    const std::string file = root_ + "/pim.db";
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    auto contact = [](const char16_t* name) {
        return PimBuilder().Contact().Set(kPropFirstName, name).Save();
    };
    const long single = contact(u"Single");
    ASSERT_NE(single, 0);
    // SQLite keeps this file beside the database while a store in write-ahead mode is open, so its
    // presence shows the mode in use.
    EXPECT_TRUE(ulctest::HostFileExists(file + "-wal"));

    // A row runs one way of ending a batch and notes the identifiers it saved; kept then says
    // whether those items must be in the store after a reopen. The runs return void because they
    // use ASSERT.
    struct Row {
        const char* label;
        std::function<void(std::vector<long>&)> run;
        bool kept;
    };
    const Row rows[] = {
        {"committed",
         [&](std::vector<long>& oids) {
             ASSERT_TRUE(ce::BeginPimBatch());
             oids = {contact(u"A"), contact(u"B"), contact(u"C")};
             EXPECT_TRUE(ce::EndPimBatch(true));
         },
         true},
        {"abandoned",
         [&](std::vector<long>& oids) {
             ASSERT_TRUE(ce::BeginPimBatch());
             oids = {contact(u"D"), contact(u"E")};
             EXPECT_TRUE(ce::EndPimBatch(false));
         },
         false},
        {"nested: the outer end counts",
         [&](std::vector<long>& oids) {
             ASSERT_TRUE(ce::BeginPimBatch());
             // An inner batch only counts. Its committing end writes nothing yet, so F and the
             // later G both still belong to the outer batch, and the outer end with false undoes
             // the two together.
             ASSERT_TRUE(ce::BeginPimBatch());
             oids = {contact(u"F")};
             EXPECT_TRUE(ce::EndPimBatch(true));
             oids.push_back(contact(u"G"));
             EXPECT_TRUE(ce::EndPimBatch(false));
         },
         false},
        {"begun for reads, then a save",
         [&](std::vector<long>& oids) {
             // Begun for reads, the batch starts without claiming the right to write. The read
             // that follows comes first on purpose: the save after it then has to turn a batch
             // that is already reading into a writing one.
             ASSERT_TRUE(ce::BeginPimBatch(false));
             EXPECT_TRUE(ce::testing::StoredItemExists(single));
             oids = {contact(u"H")};
             EXPECT_TRUE(ce::EndPimBatch(true));
         },
         true},
        {"open at the close",
         [&](std::vector<long>& oids) {
             // The close comes with the batch still open and must undo it. The loop then closes
             // the store a second time, so closing an already closed store has to be allowed.
             ASSERT_TRUE(ce::BeginPimBatch());
             oids = {contact(u"I")};
             ce::ClosePimDatabase();
             EXPECT_FALSE(ce::EndPimBatch(true));  // nothing left to end
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<long> oids;
        row.run(oids);
        // Closed and opened again before the check, so that what counts is what reached the file
        // and not what the connection still held.
        ce::ClosePimDatabase();
        ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
        for (long oid : oids) {
            // The identifier is nonzero even for items that are undone afterwards: inside a batch
            // each Save succeeds, and their fate is settled only at the end. A caller may not take
            // a nonzero identifier for a lasting one before the batch has been committed.
            ASSERT_NE(oid, 0);
            EXPECT_EQ(ce::testing::StoredItemExists(oid), row.kept) << oid;
        }
        EXPECT_TRUE(ce::testing::StoredItemExists(single));
    }
    EXPECT_FALSE(ce::EndPimBatch(true));  // no batch open
}

// Another process's hold on the store is waited for, not taken for a broken
// file; a store opened for reading only reads, and refuses every save.
TEST_F(PimStoreTest, AnotherHoldIsWaitedForAndAReadOnlyStoreReads) {
    const std::string file = root_ + "/pim.db";
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    auto contact = [](const char16_t* name) {
        return PimBuilder().Contact().Set(kPropFirstName, name).Save();
    };
    const long kept = contact(u"Kept");
    ASSERT_NE(kept, 0);

    // Another connection, as another process, holds the write lock a moment.
    sqlite3* other = nullptr;
    // A bare SQLite connection to the same file stands in for the other process. BEGIN IMMEDIATE
    // takes the write lock at once, where a plain BEGIN would wait until the first statement that
    // needs it.
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock is let go by a second thread, because this one is held up inside the save
    // meanwhile. The connection is not used here again until that thread has been joined.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    const long waited = contact(u"Waited");
    release.join();
    EXPECT_NE(waited, 0) << "the save waits for the other's commit";
    EXPECT_FALSE(ce::PimStoreWasBusy());

    // A hold past the wait: the save fails and says the store was busy.
    ce::ClosePimDatabase();
    // Set while the store is closed and before it is opened again. With 50 milliseconds the save
    // gives up quickly, and since this time the lock is released further down on this same thread,
    // waiting longer would not help.
    ce::testing::SetStoreBusyWait(50);
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(contact(u"Busy"), 0);
    EXPECT_TRUE(ce::PimStoreWasBusy());
    // A batch begun without an argument wants to write, so it meets the same lock and fails in the
    // same way as the save.
    EXPECT_FALSE(ce::BeginPimBatch());
    EXPECT_TRUE(ce::PimStoreWasBusy());
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(contact(u"After"), 0);
    // The busy mark describes the latest attempt: once the lock is gone and a save has succeeded,
    // it is false again.
    EXPECT_FALSE(ce::PimStoreWasBusy());

    // Read-only, with the other connection's log beside the file and without.
    for (bool logLeft : {true, false}) {
        SCOPED_TRACE(logLeft ? "with the log" : "without a log");
        ce::ClosePimDatabase();
        if (!logLeft)
            sqlite3_close(other);
        EXPECT_EQ(ulctest::HostFileExists(file + "-wal"), logLeft);
        std::string error;
        ASSERT_TRUE(ce::OpenPimDatabase(file, &error, true)) << error;
        EXPECT_TRUE(ce::testing::StoredItemExists(kept));
        EXPECT_TRUE(ce::testing::StoredItemExists(waited));
        // The builder reports the refusal as identifier 0, the same answer as for a busy store.
        EXPECT_EQ(contact(u"Refused"), 0);
    }
    ce::ClosePimDatabase();
    std::string error;
    // Opening for reading must not create a file, unlike the normal opening, which makes a new
    // store. The message names the file that could not be opened.
    EXPECT_FALSE(ce::OpenPimDatabase(root_ + "/none.db", &error, true));
    EXPECT_FALSE(ulctest::HostFileExists(root_ + "/none.db"));
    EXPECT_NE(error.find("none.db"), std::string::npos) << error;
}

}  // namespace

namespace {

// A walk by position inside a batch reads its items in pages: every item
// comes out as a read of it alone gives it, with items of other kinds in
// between, a save during the walk, and a fault armed on an item ahead.
TEST_F(PimStoreTest, AWalkInABatchReadsWhatSingleLookUpsRead) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    std::vector<long> contacts, meetings;
    // 150 contacts are more than two pages of 64 hold, and a meeting is saved after every second
    // one. The rows of one folder are thus not consecutive in the store, and a page has to pick
    // out its own kind.
    for (int i = 0; i < 150; ++i) {
        std::u16string n = ce::FromUtf8(std::to_string(i));
        contacts.push_back(PimBuilder()
                               .Contact()
                               .Set(kPropFirstName, u"First " + n)
                               .Set(kPropBody, i % 3 ? u"" : u"Note\r\n" + n)
                               .Save());
        if (i % 2) {
            PimBuilder b;
            b.Appointment().Set(kPropSubject, u"Meeting " + n);
            // The odd numbers used here give either 1 or 3 attendees: number 5 has one and number
            // 7 has three. Neighbouring meetings differ, so recipients assigned to the wrong item
            // would change a count.
            for (int k = 0; k < i % 4; ++k)
                b.Attendee(u"P" + ce::FromUtf8(std::to_string(k)), u"p@example.com");
            meetings.push_back(b.Save());
        }
        ASSERT_NE(contacts.back(), 0);
    }
    App();
    // What one item reads as, each read through the object model.
    auto describe = [](IDispatch* object, bool contact) {
        std::u16string text;
        if (contact) {
            auto* c = static_cast<IContact*>(object);
            text = Read(c, &IContact::get_FirstName) + u"|" + Read(c, &IContact::get_Body);
        } else {
            auto* a = static_cast<IAppointment*>(object);
            text = Read(a, &IAppointment::get_Subject);
            ComRef<IRecipients> list;
            int count = -1;
            if (SUCCEEDED(a->get_Recipients(list.Out())))
                list->get_Count(&count);
            text += u"|" + ce::FromUtf8(std::to_string(count));
        }
        return text;
    };
    auto alone = [&](long oid, bool contact) {
        ComRef<IDispatch> item;
        EXPECT_EQ(app_->GetItemFromOid(oid, item.Out()), S_OK);
        return item.Get() ? describe(item.Get(), contact) : u"<none>";
    };
    const long changed = contacts[40];
    ce::testing::FailPropertyRead(contacts[70], kPropBody);
    std::vector<std::u16string> expected;
    // The expected texts are taken by single look-ups before the batch begins. The contact at
    // index 40 is the exception: the walk itself will change it, so its later text is written down
    // in advance.
    for (long oid : contacts)
        expected.push_back(oid == changed ? u"Changed|" : alone(oid, true));
    EXPECT_EQ(expected[70], u"First 70|<failed>");

    IPOutlookItemCollection* items = Items(olFolderContacts);
    ASSERT_NE(items, nullptr);
    ComRef<IDispatch> early; // changed and saved while the walk's page holds it
    // Looked up before the walk and held until the change, so the save comes from a copy that has
    // nothing to do with the page.
    ASSERT_NE(Lookup<IContact>(changed, early), nullptr);
    ASSERT_TRUE(ce::BeginPimBatch(false));
    for (size_t i = 0; i < contacts.size(); ++i) {
        SCOPED_TRACE(i);
        ComRef<IDispatch> item;
        ASSERT_EQ(items->Item(static_cast<int>(i) + 1, item.Out()), S_OK);
        EXPECT_EQ(describe(item.Get(), true), expected[i]);
        // Index 10 is position 11. The page that started at position 2 reaches to position 65, and
        // the changed contact stands at position 41, already read but not yet handed out. The walk
        // must still deliver the saved text and not the page's older one.
        if (i == 10) { // the page read at position 2 holds the next 64
            auto* c = static_cast<IContact*>(early.Get());
            ASSERT_EQ(c->put_FirstName(u"Changed"), S_OK);
            ASSERT_EQ(c->put_Body(u""), S_OK);
            ComRef<IItem> saver;
            ASSERT_EQ(c->QueryInterface(IID_IItem, reinterpret_cast<void**>(saver.Out())), S_OK);
            ASSERT_EQ(saver->Save(), S_OK);
        }
    }
    IPOutlookItemCollection* calendar = Items(olFolderCalendar);
    ASSERT_NE(calendar, nullptr);
    for (size_t i = 0; i < meetings.size(); ++i) {
        SCOPED_TRACE(i);
        ComRef<IDispatch> item;
        ASSERT_EQ(calendar->Item(static_cast<int>(i) + 1, item.Out()), S_OK);
        // Meetings were saved for the odd numbers, so the one at index i has the number 2i + 1.
        // Index 3 is "Meeting 7" and must have 7 % 4 = 3 recipients.
        const int n = static_cast<int>(2 * i + 1);
        EXPECT_EQ(describe(item.Get(), false), u"Meeting " + ce::FromUtf8(std::to_string(n)) +
                                                   u"|" + ce::FromUtf8(std::to_string(n % 4)));
    }
    EXPECT_TRUE(ce::EndPimBatch(true));
}

}  // namespace

namespace {

// The types an item is expected to hold. ReadRows leaves out rows of other types, so a type added
// to the store has to be added here too, or its rows would be skipped without a failure.
bool StorableType(uint16_t type) {
    for (uint16_t t : {CEVT_I2, CEVT_I4, CEVT_R8, CEVT_BOOL, CEVT_UI2, CEVT_UI4, CEVT_LPWSTR,
                       CEVT_FILETIME, CEVT_BLOB, CEVT_PIM_STREAM})
        if (t == type)
            return true;
    return false;
}

// A value as bytes, so that texts compare code unit by code unit (lone
// surrogates included) and numbers as the property's type holds them.
std::string Described(uint16_t type, int64_t number, double real, const void* data, size_t bytes) {
    // Numbers are cut to the width and sign of their type before they are printed, so a stored
    // 64-bit number and the field of a record give the same text. 4000000000 stays as it is for
    // CEVT_UI4 but would become -294967296 for CEVT_I4.
    switch (type) {
    case CEVT_I2: return "i" + std::to_string(static_cast<int16_t>(number));
    case CEVT_UI2: return "i" + std::to_string(static_cast<uint16_t>(number));
    case CEVT_I4: return "i" + std::to_string(static_cast<int32_t>(number));
    case CEVT_UI4: return "i" + std::to_string(static_cast<uint32_t>(number));
    // Whatever is not zero counts as set, so a stored 1 and a VARIANT_TRUE of -1 come out the
    // same.
    case CEVT_BOOL: return number ? "yes" : "no";
    case CEVT_FILETIME: return "i" + std::to_string(static_cast<uint64_t>(number));
    // The eight bytes themselves, not a decimal rendering, so that two values must agree in every
    // bit to be equal.
    case CEVT_R8: return "r" + std::string(reinterpret_cast<const char*>(&real), sizeof real);
    default: return "b" + std::string(static_cast<const char*>(data), bytes);
    }
}

// An item as its rows hold it, read by the three statements the store once
// read one with: its kind, its properties, its recipients by position.
struct RowsOfItem {
    int kind = -1; // -1: no item row
    std::vector<std::pair<CEPROPID, std::string>> props; // the storable ones
    std::vector<std::u16string> recipients;               // "name <address>"
};

std::u16string Text16(sqlite3_stmt* st, int column) {
    // The text is fetched before its length on purpose: the first call converts the value to
    // UTF-16, and only then does the byte count below belong to that form. Halved, it gives the
    // number of units. An SQL NULL reads as empty.
    const void* text = sqlite3_column_text16(st, column);
    return text ? std::u16string(static_cast<const char16_t*>(text),
                                 size_t(sqlite3_column_bytes16(st, column)) / 2)
                : u"";
}

// Reads through a connection of its own and not through the store under test, so an error in the
// store's reading cannot appear on both sides of the comparison. An identifier without an item row
// keeps kind -1, though its properties and recipients are still collected.
RowsOfItem ReadRows(sqlite3* db, long oid) {
    RowsOfItem rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT kind FROM items WHERE oid = ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, oid);
    if (sqlite3_step(st) == SQLITE_ROW)
        rows.kind = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT propid, value FROM props WHERE oid = ? ORDER BY propid", -1,
                       &st, nullptr);
    sqlite3_bind_int64(st, 1, oid);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The column holds 64 bits and the identifier 32, so higher bits are dropped here.
        auto id = static_cast<CEPROPID>(sqlite3_column_int64(st, 0));
        const uint16_t type = TypeFromPropId(id);
        if (!StorableType(type))
            continue;
        std::string bytes;
        // Texts are asked for as UTF-16, which also turns a number stored under a text property
        // into its digits: a stored 42 is expected as the text "42". Other values are taken as raw
        // bytes, and an empty or NULL value leaves the bytes empty.
        if (type == CEVT_LPWSTR) {
            std::u16string text = Text16(st, 1);
            bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        } else if (sqlite3_column_blob(st, 1)) {
            bytes.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                         size_t(sqlite3_column_bytes(st, 1)));
        }
        // The value is offered as a number, as a real and as bytes; the type decides which of them
        // Described uses, and the others are ignored.
        rows.props.emplace_back(id, Described(type, sqlite3_column_int64(st, 1),
                                              sqlite3_column_double(st, 1), bytes.data(),
                                              bytes.size()));
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT name, address FROM recipients WHERE oid = ? ORDER BY position",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, oid);
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.recipients.push_back(Text16(st, 0) + u" <" + Text16(st, 1) + u">");
    sqlite3_finalize(st);
    return rows;
}

// One property through GetProps, described as ReadRows describes it;
// "<failed>" or "<none>".
std::string PropertyOf(IItem* item, CEPROPID id) {
    CEPROPVAL* v = nullptr;
    ULONG size = 0;
    if (FAILED(item->GetProps(&id, CEDB_ALLOWREALLOC, 1, &v, &size, GetProcessHeap())))
        return "<failed>";
    std::string text = "<none>";
    const uint16_t type = TypeFromPropId(id);
    if (!(v->wFlags & CEDB_PROPNOTFOUND)) {
        switch (type) {
        case CEVT_LPWSTR:
            // Counted up to the terminator and doubled, because Described takes bytes and not
            // units.
            text = Described(type, 0, 0, v->val.lpwstr,
                             std::char_traits<char16_t>::length(v->val.lpwstr) * 2);
            break;
        case CEVT_BLOB:
        case CEVT_PIM_STREAM:
            // A blob is found by its offset from the start of its record, not by a pointer as a
            // text is, so the address has to be formed from v.
            text = Described(type, 0, 0, reinterpret_cast<const char*>(v) + v->val.blob.blobOffset,
                             v->val.blob.dwCount);
            break;
        case CEVT_R8: text = Described(type, 0, v->val.dblVal, nullptr, 0); break;
        case CEVT_I2: text = Described(type, v->val.iVal, 0, nullptr, 0); break;
        case CEVT_UI2: text = Described(type, v->val.uiVal, 0, nullptr, 0); break;
        case CEVT_UI4: text = Described(type, v->val.ulVal, 0, nullptr, 0); break;
        case CEVT_BOOL: text = Described(type, v->val.boolVal, 0, nullptr, 0); break;
        case CEVT_FILETIME:
            text = Described(type, static_cast<int64_t>(v->val.filetime), 0, nullptr, 0);
            break;
        default: text = Described(type, v->val.lVal, 0, nullptr, 0); break;
        }
    }
    HeapFree(GetProcessHeap(), 0, v);
    return text;
}

// The item against its rows: kind, every stored property (the one armed to
// fail fails), nothing where a row read as the wrong part would put a
// property, and the number of recipients.
void ExpectItemIsItsRows(IItem* item, const RowsOfItem& rows, CEPROPID failing) {
    // Filled by an ASSERT, which only leaves this function when it fails; the caller goes on with
    // its next item. A failing of 0 means that no property was armed, as no stored property has
    // that number here.
    int kind = 0;
    ASSERT_EQ(item->get_DefaultItemType(&kind), S_OK);
    EXPECT_EQ(kind, rows.kind);
    for (const auto& [id, value] : rows.props) {
        SCOPED_TRACE(id);
        EXPECT_EQ(PropertyOf(item, id), id == failing ? "<failed>" : value);
    }
    // Recipients are numbered by position, up to 12 in this file's test, and kinds are small
    // numbers too. If a reader took one of those columns for a property number, the stray property
    // would appear among these sixteen.
    for (CEPROPID id = 1; id <= 16; ++id)
        EXPECT_EQ(PropertyOf(item, id), "<none>") << id;
    EXPECT_EQ(PropertyOf(item, kPropRecipientCount),
              Described(CEVT_I4, int64_t(rows.recipients.size()), 0, nullptr, 0));
}

}  // namespace

// One look-up and a walk in a batch read an item as its rows hold it, for
// items of every kind and the rows a store written elsewhere may hold: a
// contact with recipients, a text property holding a number, a row of a type
// the store cannot hold, recipients written out of order, an item without
// properties, properties of an identifier that has no item.
TEST_F(PimStoreTest, AnItemReadsAsItsRowsHold) {
    const std::string file = root_ + "/pim.db";
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    // The first of each kind, so that a walk reads the items below in pages
    // (a page starts at the second position).
    const long firsts[] = {PimBuilder().Contact().Set(kPropFirstName, u"First").Save(),
                           PimBuilder().Appointment().Set(kPropSubject, u"First").Save(),
                           PimBuilder().Task().Set(kPropSubject, u"First").Save()};
    ASSERT_TRUE(firsts[0] && firsts[1] && firsts[2]);
    PimBuilder full;
    full.Contact()
        .Set(kPropFirstName, u"Ann")
        .Set(kPropLastName, u"Lee")
        .Set(kPropFileAs, u"Lee, Ann")
        .Set(kPropBody, u"Line\r\nnext \U0001F600 and a lone \xD800 unit")
        .Set(kPropBirthday, 29266.0)
        .Set(kPropPicture, std::string("\x89PNG\0\r\n\x1A\0", 9) + std::string(6000, 'p'))
        .Set(PimPropId(0x9001, CEVT_I4), -7)
        .Set(PimPropId(0x9002, CEVT_I2), 12345)
        .Set(PimPropId(0x9003, CEVT_UI4), 4000000000LL)
        .Set(PimPropId(0x9004, CEVT_BOOL), 1)
        .Set(PimPropId(0x9005, CEVT_FILETIME), 133000000000000000LL);
    const long contact = full.Save();
    const long addressed = PimBuilder()
                               .Contact()
                               .Set(kPropFirstName, u"Bo")
                               .Attendee(u"Kept", u"kept@example.com")
                               .Save();
    PimBuilder meetingBuilder;
    meetingBuilder.Appointment().Set(kPropSubject, u"Review").Set(kPropStart, 45000.5);
    // Twelve attendees, so that positions compared as text would put 10, 11 and 12 before 2 and
    // the names would no longer match.
    for (int i = 1; i <= 12; ++i) // positions past 9 order as numbers
        meetingBuilder.Attendee(ce::FromUtf8("P" + std::to_string(i)), u"p@example.com");
    const long meeting = meetingBuilder.Save();
    const long task =
        PimBuilder().Task().Set(kPropSubject, u"Report").Set(kPropComplete, 1).Save();
    // An item row without a single property: it must still be found, with its kind and with no
    // values.
    const long bare = PimBuilder().Task().Save();
    const long outOfOrder = PimBuilder().Appointment().Set(kPropSubject, u"Later").Save();
    ASSERT_TRUE(contact && addressed && meeting && task && bare && outOfOrder);
    // Closed before the second connection writes its rows, so that the store meets them when it is
    // opened again, as it would with a file written elsewhere.
    ce::ClosePimDatabase();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The recipients go in as 10, 2, 1 and must be listed as One, Two, Ten. Their positions have
    // gaps, so Ten, stored at 10, is the third in the list. The rows under 900000 belong to no
    // item, and the number 42 stands under a text property.
    const std::string rows =
        "INSERT INTO props VALUES(" + std::to_string(contact) + ", " +
        std::to_string(PimPropId(0x9006, 0x0042)) + ", 'not a type of ours');"
        "INSERT INTO props VALUES(" + std::to_string(contact) + ", " +
        std::to_string(kPropNickname) + ", 42);"
        "INSERT INTO recipients VALUES(" + std::to_string(outOfOrder) + ", 10, 'Ten', 't@x');"
        "INSERT INTO recipients VALUES(" + std::to_string(outOfOrder) + ", 2, 'Two', 'w@x');"
        "INSERT INTO recipients VALUES(" + std::to_string(outOfOrder) + ", 1, 'One', 'o@x');"
        "INSERT INTO props VALUES(900000, " + std::to_string(kPropFirstName) + ", 'orphan');"
        "INSERT INTO recipients VALUES(900000, 1, 'Orphan', 'o@x');";
    ASSERT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);

    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    App();
    // Armed before the items are looked up, so the faults apply to single reads and to the paged
    // walk alike. The walk must reproduce them although it reads many items at once.
    ce::testing::FailPropertyRead(contact, kPropLastName);
    ce::testing::FailPropertyRead(meeting, kPropStart);
    ce::testing::FailRecipient(meeting, 11);
    // The oid, the property armed to fail and the recipient armed to fail, with 0 for none.
    // Positions of recipients start at 1, so 0 cannot match one.
    const struct {
        long oid;
        CEPROPID failing;
        int failingRecipient;
    } items[] = {{contact, kPropLastName, 0}, {addressed, 0, 0}, {meeting, kPropStart, 11},
                 {task, 0, 0},              {bare, 0, 0},      {outOfOrder, 0, 0}};
    for (const auto& row : items) {
        SCOPED_TRACE(row.oid);
        const RowsOfItem expected = ReadRows(db, row.oid);
        ASSERT_NE(expected.kind, -1);
        ComRef<IItem> item;
        ASSERT_EQ(app_->GetItemFromOidEx(row.oid, 0, item.Out()), S_OK);
        ExpectItemIsItsRows(item.Get(), expected, row.failing);
        // The recipients can be walked only through an appointment. For the contact that has one,
        // the comparison of the count in ExpectItemIsItsRows is the whole check.
        if (expected.kind == olAppointmentItem) {
            ComRef<IDispatch> object;
            auto* a = Lookup<IAppointment>(row.oid, object);
            ComRef<IRecipients> list;
            ASSERT_EQ(a->get_Recipients(list.Out()), S_OK);
            int count = 0;
            ASSERT_EQ(list->get_Count(&count), S_OK);
            ASSERT_EQ(size_t(count), expected.recipients.size());
            for (int i = 1; i <= count; ++i) {
                SCOPED_TRACE(i);
                ComRef<IRecipient> r;
                // The armed recipient fails by itself while the loop goes on: the ones before it
                // and the twelfth after it must still be readable, and the count still includes
                // it.
                if (i == row.failingRecipient) {
                    EXPECT_EQ(list->Item(i, r.Out()), E_FAIL);
                    continue;
                }
                ASSERT_EQ(list->Item(i, r.Out()), S_OK);
                BSTR name = nullptr, address = nullptr;
                ASSERT_EQ(r->get_Name(&name), S_OK);
                ASSERT_EQ(r->get_Address(&address), S_OK);
                EXPECT_EQ(Take(name) + u" <" + Take(address) + u">",
                          expected.recipients[size_t(i) - 1]);
            }
        }
    }
    // Properties and recipients alone do not make an item. The look-up must answer as for an
    // unknown identifier, even though rows with that number exist.
    EXPECT_EQ(ReadRows(db, 900000).kind, -1);
    ComRef<IItem> orphan;
    EXPECT_EQ(app_->GetItemFromOidEx(900000, 0, orphan.Out()), E_INVALIDARG);

    // The same items reached by position in a batch, read in pages.
    ASSERT_TRUE(ce::BeginPimBatch(false));
    int walked = 0;
    for (int folder : {olFolderContacts, olFolderCalendar, olFolderTasks}) {
        IPOutlookItemCollection* collection = Items(folder);
        ASSERT_NE(collection, nullptr);
        int count = 0;
        ASSERT_EQ(collection->get_Count(&count), S_OK);
        for (int i = 1; i <= count; ++i) {
            ComRef<IDispatch> object;
            ASSERT_EQ(collection->Item(i, object.Out()), S_OK);
            ComRef<IItem> item;
            ASSERT_EQ(object->QueryInterface(IID_IItem, reinterpret_cast<void**>(item.Out())),
                      S_OK);
            LONG oid = 0;
            ASSERT_EQ(item->get_Oid(&oid), S_OK);
            SCOPED_TRACE(oid);
            // The walk also meets the three items saved first, which are not in the table; for
            // those, as for rows without a fault, 0 is passed and every property must be readable.
            const auto* armed = std::find_if(std::begin(items), std::end(items),
                                             [&](const auto& row) { return row.oid == oid; });
            ExpectItemIsItsRows(item.Get(), ReadRows(db, oid),
                                armed != std::end(items) ? armed->failing : 0);
            ++walked;
        }
    }
    EXPECT_TRUE(ce::EndPimBatch(true));
    // Three first items and the six of the table, which is three in each folder. It guards against
    // a walk that checks nothing because a folder came back short or empty.
    EXPECT_EQ(walked, 9);
    sqlite3_close(db);
}

// A stored number past 32 bits reads as the property of its low 32 bits, so
// a store written elsewhere can hold one property in two rows: the item holds
// it once (the later row, as a look-up always read it), the same by look-up
// and by a walk, and it still saves and deletes as one.
TEST_F(PimStoreTest, APropertyStoredInTwoRowsIsOneProperty) {
    const std::string file = root_ + "/pim.db";
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    // The first contact, so that a walk reads the second in a page.
    ASSERT_NE(PimBuilder().Contact().Set(kPropFirstName, u"First").Save(), 0);
    const long contact =
        PimBuilder().Contact().Set(kPropFirstName, u"Ann").Set(kPropLastName, u"Lee").Save();
    ASSERT_NE(contact, 0);
    ce::ClosePimDatabase();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Adding 2 to the 32nd power gives a different number in the 64-bit column but the same low 32
    // bits. The table therefore takes both rows, while a reader that keeps 32 bits sees the first
    // name twice. Sorted by number, the twin comes second.
    const std::string twin = "INSERT INTO props VALUES(" + std::to_string(contact) + ", " +
                             std::to_string((int64_t{1} << 32) + kPropFirstName) + ", 'Twin');";
    ASSERT_EQ(sqlite3_exec(db, twin.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    App();
    ComRef<IDispatch> alone;
    auto* c = Lookup<IContact>(contact, alone);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Read(c, &IContact::get_FirstName), u"Twin");
    {
        IPOutlookItemCollection* items = Items(olFolderContacts);
        ASSERT_NE(items, nullptr);
        ASSERT_TRUE(ce::BeginPimBatch(false));
        ComRef<IDispatch> walked;
        // The first position is read only to get the walk going: the page begins with the second,
        // and that is the read under test. Both results go through the same holder, and the second
        // is the one examined.
        ASSERT_EQ(items->Item(1, walked.Out()), S_OK);
        ASSERT_EQ(items->Item(2, walked.Out()), S_OK);
        EXPECT_EQ(Read(static_cast<IContact*>(walked.Get()), &IContact::get_FirstName), u"Twin");
        EXPECT_TRUE(ce::EndPimBatch(true));
    }

    // Deleted from a second copy of the item, it is gone; saved from the first,
    // it is one row again.
    ComRef<IDispatch> other;
    ASSERT_NE(Lookup<IContact>(contact, other), nullptr);
    ComRef<IItem> item;
    ASSERT_EQ(other->QueryInterface(IID_IItem, reinterpret_cast<void**>(item.Out())), S_OK);
    CEPROPVAL drop{};
    drop.propid = kPropFirstName;
    drop.wFlags = CEDB_PROPDELETE;
    // One deletion has to remove the property entirely. If the item kept both rows, deleting one
    // would bring the other to light and the next line would read "Ann" or "Twin". This copy is
    // not saved, so the store is not changed by it.
    ASSERT_EQ(item->SetProps(0, 1, &drop), S_OK);
    EXPECT_EQ(PropertyOf(item.Get(), kPropFirstName), "<none>");
    ASSERT_EQ(c->put_LastName(u"Kim"), S_OK);
    // The first copy still has its first name and is saved with another field changed. Writing the
    // doubled property must not fail, and the next look-up must find the value the item had shown,
    // not the older "Ann".
    ASSERT_EQ(c->Save(), S_OK);

    ComRef<IDispatch> again;
    auto* saved = Lookup<IContact>(contact, again);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(Read(saved, &IContact::get_FirstName), u"Twin");
    EXPECT_EQ(Read(saved, &IContact::get_LastName), u"Kim");
}

// Items read one after another, each let go before the next, so that each
// read fills the values of the one before it again: every item reads exactly
// its own values, whatever the one before held (more properties, longer
// texts, a picture and a date where it has none); and an item still held
// when another is read keeps its own.
TEST_F(PimStoreTest, ItemsReadInTurnHoldOnlyTheirOwnValues) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    const std::u16string longBody(3000, u'b');
    const std::string picture(6000, 'p');
    // The item with the most and longest values. Whatever a following read failed to clear would
    // come from here: a long body, a date or a picture.
    const long full = PimBuilder()
                          .Contact()
                          .Set(kPropFirstName, u"Annabelle")
                          .Set(kPropLastName, u"Lee-Smith")
                          .Set(kPropBody, longBody)
                          .Set(kPropBirthday, 29266.0)
                          .Set(kPropPicture, picture)
                          .Save();
    const long bare = PimBuilder().Contact().Set(kPropFirstName, u"Bo").Save();
    const long shortOne =
        PimBuilder().Contact().Set(kPropFirstName, u"Cy").Set(kPropBody, u"x").Save();
    ASSERT_TRUE(full && bare && shortOne);
    App();
    // The order matches that of the expected values in each row, which are compared by index.
    const CEPROPID ids[] = {kPropFirstName, kPropLastName, kPropBody, kPropBirthday, kPropPicture};
    auto text = [](std::u16string_view t) {
        return Described(CEVT_LPWSTR, 0, 0, t.data(), t.size() * 2);
    };
    struct Row {
        long oid;
        std::string expected[5];
    };
    const Row rows[] = {
        {full,
         {text(u"Annabelle"), text(u"Lee-Smith"), text(longBody),
          Described(CEVT_R8, 0, 29266.0, nullptr, 0),
          Described(TypeFromPropId(kPropPicture), 0, 0, picture.data(), picture.size())}},
        {bare, {text(u"Bo"), "<none>", "<none>", "<none>", "<none>"}},
        {shortOne, {text(u"Cy"), "<none>", text(u"x"), "<none>", "<none>"}},
    };
    auto check = [&](IItem* item, const Row& row) {
        for (size_t i = 0; i < std::size(ids); ++i)
            EXPECT_EQ(PropertyOf(item, ids[i]), row.expected[i]) << "property " << i;
    };
    // Twice round, so that each item also follows each of the others.
    for (int round = 0; round < 2; ++round)
        for (const Row& row : rows) {
            SCOPED_TRACE(row.oid);
            ComRef<IItem> item;
            ASSERT_EQ(app_->GetItemFromOidEx(row.oid, 0, item.Out()), S_OK);
            check(item.Get(), row);
        }
    // The reverse case: this item is still held while the two others are read, so its memory may
    // not be reused for them. It is checked only at the end, after both reads have had the chance
    // to overwrite it.
    ComRef<IItem> held;
    ASSERT_EQ(app_->GetItemFromOidEx(full, 0, held.Out()), S_OK);
    for (const Row& row : {rows[1], rows[2]}) {
        ComRef<IItem> item;
        ASSERT_EQ(app_->GetItemFromOidEx(row.oid, 0, item.Out()), S_OK);
        check(item.Get(), row);
    }
    check(held.Get(), rows[0]);
}
