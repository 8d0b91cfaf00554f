// The PIM store's properties: every field of every kind through Save and a
// fresh logon, read by name and by number, the blocks of property records,
// and an item read as its rows in the database hold it.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/platform/PimStoreFixture.h"

namespace {

using ce::testing::PimBuilder;
using ulctest::kInsufficientBuffer;
using ulctest::kUntouchedText;
using ulctest::PimStoreTest;
using ulctest::Read;
using ulctest::Take;

// Every field of every kind, through Save, a closed file and a fresh logon;
// and the same value read by number through IItem.
template <class I> struct TextField {
    // The caller owns the returned string; Read and Take free it after copying.
    HRESULT (CE_STDMETHODCALLTYPE I::*get)(BSTR*);
    // Takes a plain pointer to terminated text, so a temporary's c_str() is enough for the length
    // of the call.
    HRESULT (CE_STDMETHODCALLTYPE I::*put)(LPCWSTR);
    // The number under which GetProps must give the same value as get.
    CEPROPID id;
};
// Dates travel as DATE, a double counting days, with the time of day in the fraction.
template <class I> struct DateField {
    HRESULT (CE_STDMETHODCALLTYPE I::*get)(DATE*);
    HRESULT (CE_STDMETHODCALLTYPE I::*put)(DATE);
    CEPROPID id;
};
template <class I> struct LongField {
    HRESULT (CE_STDMETHODCALLTYPE I::*get)(LONG*);
    HRESULT (CE_STDMETHODCALLTYPE I::*put)(LONG);
    CEPROPID id;
};
// A setter may be given any non-zero value for true, while the getter is expected to answer
// VARIANT_TRUE; PutAll and CheckAll rely on that difference.
template <class I> struct FlagField {
    HRESULT (CE_STDMETHODCALLTYPE I::*get)(VARIANT_BOOL*);
    HRESULT (CE_STDMETHODCALLTYPE I::*put)(VARIANT_BOOL);
    CEPROPID id;
};

// Builds the getter, setter and number from one name, so that a table entry cannot mix two fields.
// TEXT(IContact, FirstName) becomes get_FirstName, put_FirstName and kPropFirstName; a field whose
// three names do not match this pattern cannot be listed this way.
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

// The position in a table is part of the expected value, so PutAll and CheckAll must be given the
// same table in the same order. Adding a field in the middle is fine, as both sides shift
// together.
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
// By position, Birthday is written as 39000.25 and Anniversary as 39001.25.
const DateField<IContact> kContactDates[] = {DATEF(IContact, Birthday),
                                             DATEF(IContact, Anniversary)};
const TextField<IAppointment> kAppointmentTexts[] = {
    TEXT(IAppointment, Subject), TEXT(IAppointment, Location), TEXT(IAppointment, Categories),
    TEXT(IAppointment, Body)};
const DateField<IAppointment> kAppointmentDates[] = {DATEF(IAppointment, Start),
                                                     DATEF(IAppointment, End)};
// PutAll writes 2, 3, 4 and 5 here in table order, so ReminderMinutesBeforeStart is expected back
// as 5.
const LongField<IAppointment> kAppointmentLongs[] = {
    LONGF(IAppointment, BusyStatus), LONGF(IAppointment, Sensitivity),
    LONGF(IAppointment, MeetingStatus), LONGF(IAppointment, ReminderMinutesBeforeStart)};
// AllDayEvent, at position 0, is set to true and ReminderSet, at position 1, to false, so both
// values make the trip.
const FlagField<IAppointment> kAppointmentFlags[] = {FLAG(IAppointment, AllDayEvent),
                                                     FLAG(IAppointment, ReminderSet)};
const TextField<ITask> kTaskTexts[] = {TEXT(ITask, Subject), TEXT(ITask, Categories),
                                       TEXT(ITask, Body)};
// DateCompleted is at position 2 and so is written as 39002.25. PutAll sets Complete to true
// afterwards, and that must leave this date as it was.
const DateField<ITask> kTaskDates[] = {DATEF(ITask, StartDate), DATEF(ITask, DueDate),
                                       DATEF(ITask, DateCompleted), DATEF(ITask, ReminderTime)};
const LongField<ITask> kTaskLongs[] = {LONGF(ITask, Importance), LONGF(ITask, Sensitivity)};
const FlagField<ITask> kTaskFlags[] = {FLAG(ITask, Complete), FLAG(ITask, ReminderSet)};

// A distinct value per field: its number in the text, with a character
// outside Latin-1 and a lone surrogate, which must survive as they are.
std::u16string ValueOf(CEPROPID id, size_t salt) {
    // The number makes the texts differ even where their last letters repeat, so a getter wired to
    // another field's property is caught.
    std::u16string s = u"v";
    // Writes eight hex digits, highest first. The shift is unsigned: after 0, taking away 4 wraps
    // to 4294967292, which is not below 32 and ends the loop. With a signed type the condition
    // would stay true at -4.
    for (unsigned shift = 28; shift < 32; shift -= 4)
        s += u"0123456789ABCDEF"[(id >> shift) & 0xF];
    // The hyphen ends the hex escape; a hex digit in its place would be read as part of the
    // character number.
    s += u"\u4E2D\xD800-";
    // The contact table has 45 texts, so the letters wrap: positions 0 and 26 both end in 'a' and
    // are told apart by the number.
    s += static_cast<char16_t>(u'a' + salt % 26);
    return s;
}

// Expects an item that has just been added, since it checks that texts and dates are still unset
// before writing them. The values go to the item in memory and the caller has to Save. A kind
// without some sort of field passes a null table with a count of 0.
template <class I>
void PutAll(I* item, const TextField<I>* texts, size_t nTexts, const DateField<I>* dates,
            size_t nDates, const LongField<I>* longs, size_t nLongs, const FlagField<I>* flags,
            size_t nFlags) {
    for (size_t i = 0; i < nTexts; ++i) {
        // Starts from the marker so that a getter which succeeds without writing is noticed. Take
        // turns a null string into an empty one, so either answer counts as empty.
        BSTR empty = kUntouchedText;
        EXPECT_EQ((item->*texts[i].get)(&empty), S_OK); // never set: empty
        EXPECT_EQ(Take(empty), u"");
        EXPECT_EQ((item->*texts[i].put)(ValueOf(texts[i].id, i).c_str()), S_OK);
    }
    for (size_t i = 0; i < nDates; ++i) {
        // Starts at 0, so an unset date has to be reported as kNoDate by the getter itself.
        DATE d = 0;
        EXPECT_EQ((item->*dates[i].get)(&d), S_OK);
        EXPECT_EQ(d, kNoDate);
        // A quarter of a day is 06:00. These sums are exact in a double, so CheckAll can compare
        // them with plain equality after the trip through the database.
        EXPECT_EQ((item->*dates[i].put)(39000.25 + static_cast<double>(i)), S_OK);
    }
    // Starting at 2 keeps the values clear of 0 and 1, which a default or a flag could give, and
    // of the -1 that CheckAll starts from.
    for (size_t i = 0; i < nLongs; ++i)
        EXPECT_EQ((item->*longs[i].put)(static_cast<LONG>(i) + 2), S_OK);
    // True is passed as 1, not as VARIANT_TRUE, which is -1. CheckAll expects -1 back, so the
    // store has to bring the flag to its proper form.
    for (size_t i = 0; i < nFlags; ++i)
        EXPECT_EQ((item->*flags[i].put)(static_cast<VARIANT_BOOL>(i % 2 ? 0 : 1)), S_OK);
}

// The counterpart of PutAll: it rebuilds the expected values from number and position, so nothing
// has to be carried across the reopen. An ASSERT that fails in here ends this helper but not the
// test that called it.
template <class I>
void CheckAll(I* item, const TextField<I>* texts, size_t nTexts, const DateField<I>* dates,
              size_t nDates, const LongField<I>* longs, size_t nLongs, const FlagField<I>* flags,
              size_t nFlags) {
    // The same object seen through IItem, so that texts can be read by number as well as through
    // their own getters.
    ComRef<IItem> generic;
    ASSERT_EQ(item->QueryInterface(IID_IItem, reinterpret_cast<void**>(generic.Out())), S_OK);
    for (size_t i = 0; i < nTexts; ++i) {
        SCOPED_TRACE(texts[i].id);
        // A getter that fails makes Read return "<failed>", which no ValueOf result equals, so no
        // separate status check is needed.
        EXPECT_EQ(Read(item, texts[i].get), ValueOf(texts[i].id, i));
        CEPROPVAL* record = nullptr;
        ULONG size = 0;
        // With a null record and CEDB_ALLOWREALLOC the call allocates the block from the given
        // heap, and the caller has to free it.
        ASSERT_EQ(
            generic->GetProps(&texts[i].id, CEDB_ALLOWREALLOC, 1, &record, &size, GetProcessHeap()),
            S_OK);
        // The text lies inside the record's block, so it must be compared before the block is
        // freed.
        EXPECT_EQ(std::u16string(record->val.lpwstr), ValueOf(texts[i].id, i));
        HeapFree(GetProcessHeap(), 0, record);
    }
    for (size_t i = 0; i < nDates; ++i) {
        DATE d = 0;
        EXPECT_EQ((item->*dates[i].get)(&d), S_OK);
        EXPECT_EQ(d, 39000.25 + static_cast<double>(i)) << dates[i].id;
    }
    for (size_t i = 0; i < nLongs; ++i) {
        // -1 is not among the expected values, so a getter that writes nothing is caught.
        LONG v = -1;
        EXPECT_EQ((item->*longs[i].get)(&v), S_OK);
        EXPECT_EQ(v, static_cast<LONG>(i) + 2) << longs[i].id;
    }
    for (size_t i = 0; i < nFlags; ++i) {
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so an unwritten output fails for both kinds
        // of expected flag.
        VARIANT_BOOL v = 7;
        EXPECT_EQ((item->*flags[i].get)(&v), S_OK);
        EXPECT_EQ(v, i % 2 ? VARIANT_FALSE : VARIANT_TRUE) << flags[i].id;
    }
}

// Works on true arrays only; given a pointer it would divide the pointer's size instead. That is
// why PutAll and CheckAll take the counts as arguments.
#define N(a) (sizeof(a) / sizeof((a)[0]))

TEST_F(PimStoreTest, EveryFieldSurvivesSaveAndReopen) {
    // A named file, because the test closes the database and opens the same one again.
    const std::string file = root_ + "/pim.db";
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    App();
    LONG oids[3] = {};
    const int folders[3] = {olFolderContacts, olFolderCalendar, olFolderTasks};
    // The index k links the folder, the kind of item that Add gives for it, and the slot in oids
    // that the second half looks up.
    for (int k = 0; k < 3; ++k) {
        ComRef<IDispatch> item;
        ASSERT_EQ(Items(folders[k])->Add(item.Out()), S_OK);
        if (k == 0) {
            auto* c = static_cast<IContact*>(item.Get());
            // Contacts have no number or flag table. The casts are needed because a bare nullptr
            // has no type from which the compiler could deduce I.
            PutAll(c, kContactTexts, N(kContactTexts), kContactDates, N(kContactDates),
                   static_cast<const LongField<IContact>*>(nullptr), 0,
                   static_cast<const FlagField<IContact>*>(nullptr), 0);
            // Save comes first, because an unsaved item has the identifier 0.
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
    // Collections and application are let go before the database closes; the item holders already
    // ended with their loop passes. What is read next therefore has to come from the file.
    collections_.clear();
    app_.Reset();
    ce::ClosePimDatabase();

    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    App();
    // These holders own the objects whose bare pointers Lookup returns, so they have to live
    // through the CheckAll calls.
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
    // A number made up for the test, to show that a property without a name of its own is stored
    // and read by its type.
    constexpr CEPROPID kCustomNumber = PimPropId(0x0123, CEVT_I4);
    // The first name is set to empty text and Im1Address is not set at all; the answers must tell
    // these two cases apart.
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

    // The order matters: records must come back in the order asked, and their texts are packed in
    // that order too.
    const CEPROPID ids[] = {kPropNickname, kPropIm1Address, kPropBirthday,
                            kPropOid,      kCustomNumber,   kPropFirstName};
    // Counted after the look-up, so that the difference is due to GetProps alone.
    const long blocksBefore = ce::testing::LiveHeapBlocks();
    CEPROPVAL* values = nullptr;
    ULONG size = 0;
    ASSERT_EQ(item->GetProps(ids, CEDB_ALLOWREALLOC, 6, &values, &size, GetProcessHeap()), S_OK);
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocksBefore + 1); // one block
    ASSERT_NE(values, nullptr);
    // Six records, then "Annie" and "" with their terminators.
    EXPECT_EQ(size, 6 * 16 + 6 * 2 + 1 * 2);
    // 96 bytes of records, 12 for "Annie" with its terminator and 2 for the empty text make 110,
    // and the block must be exactly that long.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, values), size);
    const auto* begin = reinterpret_cast<const BYTE*>(values);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i].propid, ids[i]) << i;
    EXPECT_EQ(values[0].wFlags, 0);
    EXPECT_EQ(TypeFromPropId(values[0].propid), CEVT_LPWSTR);
    // The first text starts right behind the sixth record, at byte 96.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(values[0].val.lpwstr), begin + 6 * 16);
    EXPECT_EQ(std::u16string(values[0].val.lpwstr), u"Annie");
    // A missing property is marked in its own record, while the call as a whole still succeeds.
    EXPECT_EQ(values[1].wFlags, CEDB_PROPNOTFOUND);
    EXPECT_EQ(values[2].val.dblVal, 29000.5);
    // The identifier can be asked for like a property, though SetProps refuses to write it.
    EXPECT_EQ(values[3].val.lVal, oid);
    EXPECT_EQ(values[4].val.lVal, -42);
    EXPECT_EQ(values[5].wFlags, 0);
    // The second text follows the first without a gap, at byte 96 + 12 = 108. The missing property
    // between them takes no text space.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(values[5].val.lpwstr), begin + 6 * 16 + 12);
    EXPECT_EQ(values[5].val.lpwstr[0], 0);
    // One free releases records and texts together; the text pointers must not be freed or used on
    // their own.
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, values));

    // A buffer of the caller's that is too small, without leave to allocate.
    CEPROPVAL small[1];
    // The call receives the address of this pointer, so the test can see whether it was replaced.
    CEPROPVAL* given = small;
    ULONG givenSize = sizeof small;
    EXPECT_EQ(item->GetProps(ids, 0, 6, &given, &givenSize, GetProcessHeap()), kInsufficientBuffer);
    // The caller's pointer stays, and the size becomes the 110 bytes needed, so a caller can
    // allocate and ask again.
    EXPECT_EQ(given, small);
    EXPECT_EQ(givenSize, size);

    // A property made to fail fails the whole call, and nothing is allocated.
    ce::testing::FailPropertyRead(oid, kPropBirthday);
    // Cleared first, because the pointer still holds the address of the block freed above and the
    // null check would be meaningless.
    values = nullptr;
    EXPECT_EQ(item->GetProps(ids, CEDB_ALLOWREALLOC, 6, &values, &size, GetProcessHeap()), E_FAIL);
    EXPECT_EQ(values, nullptr);
    // The failing property is third of six, behind a text that could be read, so this also shows
    // that no half-filled block is left on the heap.
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocksBefore);
}

TEST_F(PimStoreTest, SetPropsReachesTheNamedFieldsAndSave) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    // One field to overwrite and one to delete; the ring tone set below has no earlier value.
    const long oid =
        PimBuilder().Contact().Set(kPropLastName, u"Old").Set(kPropSpouse, u"X").Save();
    IPOutlookApp2* app = App();
    ComRef<IItem> item;
    ASSERT_EQ(app->GetItemFromOidEx(oid, 0, item.Out()), S_OK);

    // Writable arrays, because the record's text pointer is not const and a literal cannot be
    // assigned to it.
    WCHAR path[] = u"\\Sounds\\ring.wav";
    WCHAR last[] = u"New";
    // Zeroed, so that a record without CEDB_PROPDELETE in wFlags means a value to set.
    CEPROPVAL set[3] = {};
    set[0].propid = kPropRingTone;
    set[0].val.lpwstr = path;
    set[1].propid = kPropLastName;
    set[1].val.lpwstr = last;
    set[2].propid = kPropSpouse;
    // A deletion needs the number and the flag; the value is left at zero.
    set[2].wFlags = CEDB_PROPDELETE;
    EXPECT_EQ(item->SetProps(0, 3, set), S_OK);

    // Refused as a whole: a stream property and a computed one.
    CEPROPVAL refused[2] = {};
    // The first record would be acceptable alone. It stands before the refused one so that a call
    // applying records as it goes would leave a nickname behind, which the last check of the test
    // looks for.
    refused[0].propid = kPropNickname;
    refused[0].val.lpwstr = last;
    refused[1].propid = kPropPicture;
    EXPECT_EQ(item->SetProps(0, 2, refused), E_INVALIDARG);
    refused[1].propid = kPropOid;
    EXPECT_EQ(item->SetProps(0, 2, refused), E_INVALIDARG);

    ComRef<IContact> contact;
    ASSERT_EQ(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(contact.Out())), S_OK);
    // The contact interface shows the change at once, as it shares its values with the item that
    // SetProps changed.
    EXPECT_EQ(Read(contact.Get(), &IContact::get_LastName), u"New");
    EXPECT_EQ(Read(contact.Get(), &IContact::get_Spouse), u"");
    EXPECT_EQ(ce::testing::StoredText(oid, kPropLastName), u"Old"); // not before Save

    EXPECT_EQ(item->Save(), S_OK);
    EXPECT_EQ(ce::testing::StoredText(oid, kPropLastName), u"New");
    EXPECT_EQ(ce::testing::StoredText(oid, kPropRingTone), u"\\Sounds\\ring.wav");
    // A deleted property has no stored value at all, which is different from a stored empty text.
    EXPECT_FALSE(ce::testing::StoredText(oid, kPropSpouse).has_value());
    // Both refused calls carried this nickname. Its absence after a successful Save shows that
    // neither applied its first record.
    EXPECT_FALSE(ce::testing::StoredText(oid, kPropNickname).has_value());
}

} // namespace

namespace {

// Decides which rows ReadRows keeps. A row of another type, such as the 0x0042 inserted by a test
// below, is left out of the expected values.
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
    switch (type) {
    case CEVT_I2:
        // The casts cut a 64-bit database number down to the width of its property. 4000000000
        // stays itself as CEVT_UI4, but as CEVT_I4 it would read -294967296.
        return "i" + std::to_string(static_cast<int16_t>(number));
    case CEVT_UI2:
        return "i" + std::to_string(static_cast<uint16_t>(number));
    case CEVT_I4:
        return "i" + std::to_string(static_cast<int32_t>(number));
    case CEVT_UI4:
        return "i" + std::to_string(static_cast<uint32_t>(number));
    case CEVT_BOOL:
        // Only zero or not zero counts, since the row may hold 1 where the interface gives
        // VARIANT_TRUE, which is -1.
        return number ? "yes" : "no";
    case CEVT_FILETIME:
        return "i" + std::to_string(static_cast<uint64_t>(number));
    case CEVT_R8:
        // The bytes of the double itself, so the comparison is exact and loses nothing to decimal
        // formatting.
        return "r" + std::string(reinterpret_cast<const char*>(&real), sizeof real);
    default:
        return "b" + std::string(static_cast<const char*>(data), bytes);
    }
}

// An item as its rows hold it, read by the three statements the store once
// read one with: its kind, its properties, its recipients by position.
struct RowsOfItem {
    int kind = -1;                                       // -1: no item row
    std::vector<std::pair<CEPROPID, std::string>> props; // the storable ones
    std::vector<std::u16string> recipients;              // "name <address>"
};

// Copies the column, because SQLite's pointer does not outlast the next step or finalize. The
// length comes from the byte count, asked for after the text so that it counts UTF-16 bytes; two
// bytes make one unit. NULL gives an empty text.
std::u16string Text16(sqlite3_stmt* st, int column) {
    const void* text = sqlite3_column_text16(st, column);
    return text ? std::u16string(static_cast<const char16_t*>(text),
                                 size_t(sqlite3_column_bytes16(st, column)) / 2)
                : u"";
}

// Reads the tables through a connection of its own, so that the expected values do not pass
// through the store being tested. Properties and recipients are collected even when there is no
// item row; callers tell that case by a kind of -1.
RowsOfItem ReadRows(sqlite3* db, long oid) {
    RowsOfItem rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT kind FROM items WHERE oid = ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, oid);
    if (sqlite3_step(st) == SQLITE_ROW)
        rows.kind = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    // Sorted by the full stored number, before the cast below shortens it to a property number.
    sqlite3_prepare_v2(db, "SELECT propid, value FROM props WHERE oid = ? ORDER BY propid", -1, &st,
                       nullptr);
    sqlite3_bind_int64(st, 1, oid);
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto id = static_cast<CEPROPID>(sqlite3_column_int64(st, 0));
        const uint16_t type = TypeFromPropId(id);
        if (!StorableType(type))
            continue;
        std::string bytes;
        // The property's type decides how the value is read, not how the row stores it. A text
        // property whose row holds the number 42 becomes the text "42", which is what the store
        // must give too.
        if (type == CEVT_LPWSTR) {
            std::u16string text = Text16(st, 1);
            bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        } else if (sqlite3_column_blob(st, 1)) {
            // A null pointer from the column means NULL or no bytes, and then bytes stays empty.
            // The length is asked for after the blob, so that it belongs to the form just fetched.
            bytes.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                         size_t(sqlite3_column_bytes(st, 1)));
        }
        // The column is also read as integer and as real, and Described uses the one that fits the
        // type. The bytes were copied before, so these conversions cannot disturb them.
        rows.props.emplace_back(id, Described(type, sqlite3_column_int64(st, 1),
                                              sqlite3_column_double(st, 1), bytes.data(),
                                              bytes.size()));
    }
    sqlite3_finalize(st);
    // The position is used for the order and then dropped: positions 1, 2 and 10 become entries 0,
    // 1 and 2, matching recipients 1, 2 and 3 of the interface.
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
    // Returns without freeing, as a failed call allocates nothing; the GetProps test above checks
    // that.
    if (FAILED(item->GetProps(&id, CEDB_ALLOWREALLOC, 1, &v, &size, GetProcessHeap())))
        return "<failed>";
    // Stays when the record is marked CEDB_PROPNOTFOUND, so a missing property is not confused
    // with an empty or zero value.
    std::string text = "<none>";
    const uint16_t type = TypeFromPropId(id);
    if (!(v->wFlags & CEDB_PROPNOTFOUND)) {
        switch (type) {
        case CEVT_LPWSTR:
            // The record carries no length for text, so it is counted up to the terminator; two
            // bytes per unit match what ReadRows stores.
            text = Described(type, 0, 0, v->val.lpwstr,
                             std::char_traits<char16_t>::length(v->val.lpwstr) * 2);
            break;
        case CEVT_BLOB:
        case CEVT_PIM_STREAM:
            // Binary data is found by its offset in bytes from the start of the record. With one
            // property asked for, that is also the start of the block.
            text = Described(type, 0, 0, reinterpret_cast<const char*>(v) + v->val.blob.blobOffset,
                             v->val.blob.dwCount);
            break;
        case CEVT_R8:
            text = Described(type, 0, v->val.dblVal, nullptr, 0);
            break;
        case CEVT_I2:
            // Each type is read from its own member of the value, as the other members' bytes need
            // not be meaningful.
            text = Described(type, v->val.iVal, 0, nullptr, 0);
            break;
        case CEVT_UI2:
            text = Described(type, v->val.uiVal, 0, nullptr, 0);
            break;
        case CEVT_UI4:
            text = Described(type, v->val.ulVal, 0, nullptr, 0);
            break;
        case CEVT_BOOL:
            text = Described(type, v->val.boolVal, 0, nullptr, 0);
            break;
        case CEVT_FILETIME:
            text = Described(type, static_cast<int64_t>(v->val.filetime), 0, nullptr, 0);
            break;
        default:
            // What remains of the storable types is CEVT_I4.
            text = Described(type, v->val.lVal, 0, nullptr, 0);
            break;
        }
    }
    // Described has copied what it needs, so the block can go; it was allocated for a missing
    // property as well.
    HeapFree(GetProcessHeap(), 0, v);
    return text;
}

// The item against its rows: kind, every stored property (the one armed to
// fail fails), nothing where a row read as the wrong part would put a
// property, and the number of recipients.
void ExpectItemIsItsRows(IItem* item, const RowsOfItem& rows, CEPROPID failing) {
    // The kind is compared first. If it cannot be read, the helper stops here, as the rest would
    // add nothing.
    int kind = 0;
    ASSERT_EQ(item->get_DefaultItemType(&kind), S_OK);
    EXPECT_EQ(kind, rows.kind);
    // Goes through the rows and asks the item for each. A failing number of 0 matches no stored
    // property, so it stands for an item without a fault.
    for (const auto& [id, value] : rows.props) {
        SCOPED_TRACE(id);
        EXPECT_EQ(PropertyOf(item, id), id == failing ? "<failed>" : value);
    }
    // Small numbers are what a recipient's position or a kind would look like if taken for a
    // property number. The second recipient read as a property, for example, would turn up under
    // id 2.
    for (CEPROPID id = 1; id <= 16; ++id)
        EXPECT_EQ(PropertyOf(item, id), "<none>") << id;
    // The count is asked for as a property, so it can be checked for kinds without a recipients
    // interface, such as the contact that has one.
    EXPECT_EQ(PropertyOf(item, kPropRecipientCount),
              Described(CEVT_I4, int64_t(rows.recipients.size()), 0, nullptr, 0));
}

} // namespace

// One look-up and a walk in a batch read an item as its rows hold it, for
// items of every kind and the rows a store written elsewhere may hold: a
// contact with recipients, a text property holding a number, a row of a type
// the store cannot hold, recipients written out of order, an item without
// properties, properties of an identifier that has no item.
TEST_F(PimStoreTest, AnItemReadsAsItsRowsHold) {
    // The same file is opened by the store and then directly by SQLite, so its path has to be
    // known here.
    const std::string file = root_ + "/pim.db";
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    // The first of each kind, so that a walk reads the items below in pages
    // (a page starts at the second position).
    const long firsts[] = {PimBuilder().Contact().Set(kPropFirstName, u"First").Save(),
                           PimBuilder().Appointment().Set(kPropSubject, u"First").Save(),
                           PimBuilder().Task().Set(kPropSubject, u"First").Save()};
    // Save gives 0 when it fails, so three non-zero identifiers mean three stored items.
    ASSERT_TRUE(firsts[0] && firsts[1] && firsts[2]);
    // Covers several value types at once. The unsigned 4000000000 lies above the signed 32-bit
    // limit of 2147483647, and the picture's first part is built with an explicit length of 9
    // because it contains zero bytes that would otherwise end it early.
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
    // The builder is kept in a variable so that the loop can go on adding attendees before the one
    // Save.
    PimBuilder meetingBuilder;
    meetingBuilder.Appointment().Set(kPropSubject, u"Review").Set(kPropStart, 45000.5);
    // Sorted as text, 10 to 12 would come before 2, and P10 would be returned as the second
    // recipient.
    for (int i = 1; i <= 12; ++i) // positions past 9 order as numbers
        meetingBuilder.Attendee(ce::FromUtf8("P" + std::to_string(i)), u"p@example.com");
    const long meeting = meetingBuilder.Save();
    const long task = PimBuilder().Task().Set(kPropSubject, u"Report").Set(kPropComplete, 1).Save();
    // Has an item row but no property rows, so a reader that finds items through their properties
    // would miss it.
    const long bare = PimBuilder().Task().Save();
    const long outOfOrder = PimBuilder().Appointment().Set(kPropSubject, u"Later").Save();
    ASSERT_TRUE(contact && addressed && meeting && task && bare && outOfOrder);
    // The store is closed while foreign rows are inserted, so the reopened store has to read them
    // from the file.
    ce::ClosePimDatabase();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The property rows are given as identifier, property number and value. The recipients of one
    // item are inserted as 10, 2, 1, so insertion order gives the wrong answer, and 900000 gets a
    // property and a recipient but no item row.
    const std::string rows = "INSERT INTO props VALUES(" + std::to_string(contact) + ", " +
                             std::to_string(PimPropId(0x9006, 0x0042)) +
                             ", 'not a type of ours');"
                             "INSERT INTO props VALUES(" +
                             std::to_string(contact) + ", " + std::to_string(kPropNickname) +
                             ", 42);"
                             "INSERT INTO recipients VALUES(" +
                             std::to_string(outOfOrder) +
                             ", 10, 'Ten', 't@x');"
                             "INSERT INTO recipients VALUES(" +
                             std::to_string(outOfOrder) +
                             ", 2, 'Two', 'w@x');"
                             "INSERT INTO recipients VALUES(" +
                             std::to_string(outOfOrder) +
                             ", 1, 'One', 'o@x');"
                             "INSERT INTO props VALUES(900000, " +
                             std::to_string(kPropFirstName) +
                             ", 'orphan');"
                             "INSERT INTO recipients VALUES(900000, 1, 'Orphan', 'o@x');";
    // Runs the whole chain of statements; the first one refused ends it with an error and stops
    // the test.
    ASSERT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);

    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    App();
    // Armed after the reopen and before the first look-up, and left in place, because the walk at
    // the end expects the same failures again.
    ce::testing::FailPropertyRead(contact, kPropLastName);
    ce::testing::FailPropertyRead(meeting, kPropStart);
    // Recipient 11 lies past position 9, so it also shows that the fault finds its recipient by
    // number.
    ce::testing::FailRecipient(meeting, 11);
    // What each item is expected to fail on, with 0 for nothing. The walk below searches this
    // table by identifier.
    const struct {
        long oid;
        CEPROPID failing;
        int failingRecipient;
    } items[] = {{contact, kPropLastName, 0},
                 {addressed, 0, 0},
                 {meeting, kPropStart, 11},
                 {task, 0, 0},
                 {bare, 0, 0},
                 {outOfOrder, 0, 0}};
    for (const auto& row : items) {
        SCOPED_TRACE(row.oid);
        // Read from the connection that stays open beside the store, so both see the same file.
        const RowsOfItem expected = ReadRows(db, row.oid);
        // Without an item row there would be nothing to compare; this catches a mistake in the
        // setup before it looks like a fault in the store.
        ASSERT_NE(expected.kind, -1);
        ComRef<IItem> item;
        ASSERT_EQ(app_->GetItemFromOidEx(row.oid, 0, item.Out()), S_OK);
        ExpectItemIsItsRows(item.Get(), expected, row.failing);
        // The recipients interface is reached through IAppointment, so the contact with a
        // recipient has just its count compared, in the helper above.
        if (expected.kind == olAppointmentItem) {
            ComRef<IDispatch> object;
            auto* a = Lookup<IAppointment>(row.oid, object);
            ComRef<IRecipients> list;
            ASSERT_EQ(a->get_Recipients(list.Out()), S_OK);
            int count = 0;
            ASSERT_EQ(list->get_Count(&count), S_OK);
            // Must stop the test on a mismatch, because the loop below uses the position as an
            // index into the expected recipients.
            ASSERT_EQ(size_t(count), expected.recipients.size());
            for (int i = 1; i <= count; ++i) {
                SCOPED_TRACE(i);
                ComRef<IRecipient> r;
                // The armed recipient must fail by itself; the ones before and after it are still
                // compared. There is no object to read here, hence the continue.
                if (i == row.failingRecipient) {
                    EXPECT_EQ(list->Item(i, r.Out()), E_FAIL);
                    continue;
                }
                ASSERT_EQ(list->Item(i, r.Out()), S_OK);
                BSTR name = nullptr, address = nullptr;
                ASSERT_EQ(r->get_Name(&name), S_OK);
                ASSERT_EQ(r->get_Address(&address), S_OK);
                // Take copies and frees both strings. Recipients count from 1 and the vector from
                // 0, so recipient 1 is compared with entry 0.
                EXPECT_EQ(Take(name) + u" <" + Take(address) + u">",
                          expected.recipients[size_t(i) - 1]);
            }
        }
    }
    // Shows that the setup worked: the rows are there, but no item owns them.
    EXPECT_EQ(ReadRows(db, 900000).kind, -1);
    ComRef<IItem> orphan;
    // Rows without an item must not bring one into being, so the look-up refuses the identifier.
    EXPECT_EQ(app_->GetItemFromOidEx(900000, 0, orphan.Out()), E_INVALIDARG);

    // The same items reached by position in a batch, read in pages.
    ASSERT_TRUE(ce::BeginPimBatch(false));
    // Counts the items compared, so that a walk over empty collections cannot pass unnoticed.
    int walked = 0;
    for (int folder : {olFolderContacts, olFolderCalendar, olFolderTasks}) {
        IPOutlookItemCollection* collection = Items(folder);
        ASSERT_NE(collection, nullptr);
        int count = 0;
        ASSERT_EQ(collection->get_Count(&count), S_OK);
        // Goes from position 1 upwards. The item saved first in each folder takes the single read,
        // and the ones under test follow from position 2, where paging starts.
        for (int i = 1; i <= count; ++i) {
            ComRef<IDispatch> object;
            ASSERT_EQ(collection->Item(i, object.Out()), S_OK);
            ComRef<IItem> item;
            ASSERT_EQ(object->QueryInterface(IID_IItem, reinterpret_cast<void**>(item.Out())),
                      S_OK);
            LONG oid = 0;
            ASSERT_EQ(item->get_Oid(&oid), S_OK);
            SCOPED_TRACE(oid);
            // The walk also meets the three items saved first, which are not in the table; they
            // are compared with a failing number of 0.
            const auto* armed = std::find_if(std::begin(items), std::end(items),
                                             [&](const auto& row) { return row.oid == oid; });
            ExpectItemIsItsRows(item.Get(), ReadRows(db, oid),
                                armed != std::end(items) ? armed->failing : 0);
            ++walked;
        }
    }
    EXPECT_TRUE(ce::EndPimBatch(true));
    // Three items in each of three folders: the first ones and the six under test. The orphan rows
    // add nothing.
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
    // Two properties, so the test can change one and see what happens to the doubled one.
    const long contact =
        PimBuilder().Contact().Set(kPropFirstName, u"Ann").Set(kPropLastName, u"Lee").Save();
    ASSERT_NE(contact, 0);
    ce::ClosePimDatabase();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The stored number is 4294967296 plus that of the first name. Cut to 32 bits it is the first
    // name again, yet the table sees a different number and accepts it as a second row.
    const std::string twin = "INSERT INTO props VALUES(" + std::to_string(contact) + ", " +
                             std::to_string((int64_t{1} << 32) + kPropFirstName) + ", 'Twin');";
    ASSERT_EQ(sqlite3_exec(db, twin.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The extra connection has done its work and is closed before the store opens the file again.
    sqlite3_close(db);

    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    App();
    ComRef<IDispatch> alone;
    // Borrowed from alone, and used again further down for the Save, so alone has to stay in scope
    // until then.
    auto* c = Lookup<IContact>(contact, alone);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Read(c, &IContact::get_FirstName), u"Twin");
    {
        IPOutlookItemCollection* items = Items(olFolderContacts);
        ASSERT_NE(items, nullptr);
        ASSERT_TRUE(ce::BeginPimBatch(false));
        ComRef<IDispatch> walked;
        // The first position is read before the second so that the second comes from a page, the
        // other way of reading that must also settle on the later row.
        ASSERT_EQ(items->Item(1, walked.Out()), S_OK);
        ASSERT_EQ(items->Item(2, walked.Out()), S_OK);
        EXPECT_EQ(Read(static_cast<IContact*>(walked.Get()), &IContact::get_FirstName), u"Twin");
        EXPECT_TRUE(ce::EndPimBatch(true));
    }

    // Deleted from a second copy of the item, it is gone; saved from the first,
    // it is one row again.
    ComRef<IDispatch> other;
    // A separate look-up gives a second object for the same contact, with values of its own.
    ASSERT_NE(Lookup<IContact>(contact, other), nullptr);
    ComRef<IItem> item;
    ASSERT_EQ(other->QueryInterface(IID_IItem, reinterpret_cast<void**>(item.Out())), S_OK);
    CEPROPVAL drop{};
    drop.propid = kPropFirstName;
    drop.wFlags = CEDB_PROPDELETE;
    ASSERT_EQ(item->SetProps(0, 1, &drop), S_OK);
    // One deletion has to remove the property completely; if the item had kept both rows, the
    // other value would show up here.
    EXPECT_EQ(PropertyOf(item.Get(), kPropFirstName), "<none>");
    // Changes another field, so that Save has to deal with the doubled first name without being
    // given a new value for it.
    ASSERT_EQ(c->put_LastName(u"Kim"), S_OK);
    ASSERT_EQ(c->Save(), S_OK);

    ComRef<IDispatch> again;
    // Looked up anew after the Save. The deletion was made in the other object and not saved, so
    // the first name is still "Twin", next to the changed last name.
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
    // Long enough that the values of the next items are far shorter, so leftovers of this text
    // would be visible.
    const std::u16string longBody(3000, u'b');
    const std::string picture(6000, 'p');
    const long full = PimBuilder()
                          .Contact()
                          .Set(kPropFirstName, u"Annabelle")
                          .Set(kPropLastName, u"Lee-Smith")
                          .Set(kPropBody, longBody)
                          .Set(kPropBirthday, 29266.0)
                          .Set(kPropPicture, picture)
                          .Save();
    const long bare = PimBuilder().Contact().Set(kPropFirstName, u"Bo").Save();
    // Has a body again, but of one character: a length kept from the 3000 before it would show.
    const long shortOne =
        PimBuilder().Contact().Set(kPropFirstName, u"Cy").Set(kPropBody, u"x").Save();
    ASSERT_TRUE(full && bare && shortOne);
    App();
    // The order ties this list to the expected array of a row: entry 0 is the first name, entry 4
    // the picture.
    const CEPROPID ids[] = {kPropFirstName, kPropLastName, kPropBody, kPropBirthday, kPropPicture};
    // Gives the form PropertyOf returns for text, with the length in bytes at two per unit.
    auto text = [](std::u16string_view t) {
        return Described(CEVT_LPWSTR, 0, 0, t.data(), t.size() * 2);
    };
    struct Row {
        long oid;
        std::string expected[5];
    };
    // The expected values come from the strings the items were built with, not from a first read,
    // so an error repeated in every round is still found.
    const Row rows[] = {
        {full,
         {text(u"Annabelle"), text(u"Lee-Smith"), text(longBody),
          Described(CEVT_R8, 0, 29266.0, nullptr, 0),
          Described(TypeFromPropId(kPropPicture), 0, 0, picture.data(), picture.size())}},
        {bare, {text(u"Bo"), "<none>", "<none>", "<none>", "<none>"}},
        {shortOne, {text(u"Cy"), "<none>", text(u"x"), "<none>", "<none>"}},
    };
    // Compares the missing properties too, since a value where none belongs is the error this test
    // looks for.
    auto check = [&](IItem* item, const Row& row) {
        for (size_t i = 0; i < std::size(ids); ++i)
            EXPECT_EQ(PropertyOf(item, ids[i]), row.expected[i]) << "property " << i;
    };
    // Twice round, so that each item also follows each of the others.
    for (int round = 0; round < 2; ++round)
        for (const Row& row : rows) {
            SCOPED_TRACE(row.oid);
            // Declared inside the loop, so the item is released before the next look-up; held
            // outside, its values could not be reused and the test would miss its point.
            ComRef<IItem> item;
            ASSERT_EQ(app_->GetItemFromOidEx(row.oid, 0, item.Out()), S_OK);
            check(item.Get(), row);
        }
    // Now the opposite case: the fullest item is held while the two smaller ones are read and
    // released.
    ComRef<IItem> held;
    ASSERT_EQ(app_->GetItemFromOidEx(full, 0, held.Out()), S_OK);
    for (const Row& row : {rows[1], rows[2]}) {
        ComRef<IItem> item;
        ASSERT_EQ(app_->GetItemFromOidEx(row.oid, 0, item.Out()), S_OK);
        check(item.Get(), row);
    }
    // Checked last, after the other reads, so that values overwritten by either of them would be
    // found.
    check(held.Get(), rows[0]);
}
