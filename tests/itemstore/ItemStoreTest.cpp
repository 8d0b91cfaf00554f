#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/comhost.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/SiteDouble.h"
#include "tests/support/StringHelpers.h"
#include "tests/support/ULC_TestAccess.h"

using ulctest::Text;
namespace ct = ce::testing;

namespace {

class ItemStoreTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The store has to be fresh before the three saves, because tests rely on exact numbers,
        // such as a contact count of 1.
        ASSERT_TRUE(ct::OpenFreshPimStore());
        contact_ = ct::PimBuilder().Contact().Set(kPropFirstName, u"Ann").Save();
        appointment_ = ct::PimBuilder().Appointment().Set(kPropSubject, u"Lunch").Save();
        task_ = ct::PimBuilder().Task().Set(kPropSubject, u"Call").Save();
        ASSERT_NE(contact_, 0);
        ASSERT_NE(appointment_, 0);
        ASSERT_NE(task_, 0);
    }
    // Objects local to a test body are destroyed before this runs, so connections their
    // destructors give back are already off the count.
    void TearDown() override {
        // Every test leaves the process without a logon.
        EXPECT_EQ(ULC_TestAccess::LogonCount(), 0);
        EXPECT_EQ(ULC_TestAccess::App(), nullptr);
        DeviceTest::TearDown();
    }
    long contact_ = 0, appointment_ = 0, task_ = 0;
};

TEST_F(ItemStoreTest, OneLogonForAllObjects) {
    {
        ULC_Poom contacts(POOM_CONTACT), calendar(POOM_APPOINTMENT);
        EXPECT_EQ(contacts.Count(), -1) << "not connected";
        ASSERT_EQ(contacts.Initialize(), 1);
        ASSERT_EQ(calendar.Initialize(), 1);
        EXPECT_EQ(ct::CallCount(ct::kStoreLogon), 1);
        EXPECT_EQ(ULC_TestAccess::LogonCount(), 2);
        EXPECT_EQ(contacts.Count(), 1);

        contacts.UnInitialize();
        EXPECT_EQ(ct::StoreLogoffCalls(), 0);
        calendar.UnInitialize();
        EXPECT_EQ(ct::StoreLogoffCalls(), 1);
        EXPECT_EQ(ct::ActiveStoreLogons(), 0);
        EXPECT_EQ(ULC_TestAccess::App(), nullptr);
    } // destroying disconnected objects touches nothing
    EXPECT_EQ(ULC_TestAccess::LogonCount(), 0);

    // A later connection makes a new application object.
    ULC_Poom tasks(POOM_TASK);
    ASSERT_EQ(tasks.Initialize(), 1);
    EXPECT_EQ(ct::CallCount(ct::kStoreLogon), 2);
} // the destructor disconnects

// Walking the collection by position, also while items come and go.
TEST_F(ItemStoreTest, PositionsFollowTheStore) {
    ULC_Poom contacts(POOM_CONTACT);
    ASSERT_EQ(contacts.Initialize(), 1);
    // The expected order, with the fixture's contact first. The four contacts added next are saved
    // after Initialize, so the open connection has to show items that did not exist when it was
    // made.
    std::vector<long> oids = {contact_};
    for (int i = 0; i < 4; ++i)
        oids.push_back(ct::PimBuilder().Contact().Set(kPropFileAs, u"x").Save());
    // Count is asked again on each pass. A position that Get refuses is left out, so it shows up
    // as a shorter list when compared with oids.
    auto walk = [&]() {
        std::vector<long> seen;
        for (int i = 0; i < contacts.Count(); ++i) {
            MMS_VCARD record;
            // A Get that reports success without filling the record would leave -1 in the list.
            record.identifier = -1;
            if (contacts.Get(i, &record))
                seen.push_back(record.identifier);
        }
        return seen;
    };
    EXPECT_EQ(walk(), oids);
    MMS_VCARD record;
    // Five contacts occupy positions 0 to 4, so position 5 is the first one that does not exist.
    EXPECT_EQ(contacts.Get(static_cast<int>(oids.size()), &record), 0) << "past the last";

    IItem* second = ULC_TestAccess::GetItemFromOid(contacts, oids[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Delete(), S_OK);
    // The item reference belongs to the caller and has to be released even after the item is
    // deleted from the store.
    second->Release();
    // Later items move down by one after the deletion and the new contact goes to the end, so
    // there are five positions again.
    oids.erase(oids.begin() + 1);
    oids.push_back(ct::PimBuilder().Contact().Save());
    EXPECT_EQ(walk(), oids);
    record.identifier = -1;
    // The walk has just ended at position 4. Position 2 now holds the contact that was at position
    // 3 before the deletion.
    ASSERT_EQ(contacts.Get(2, &record), 1) << "a jump back";
    EXPECT_EQ(record.identifier, oids[2]);
}

// An unsupported kind is refused before any logon is tried, so both the shared count and the
// platform's logon calls stay at 0. Type still returns the value the object was built with.
TEST_F(ItemStoreTest, KindsOutOfRangeTakeNothing) {
    ULC_Poom odd(static_cast<poom_type>(5));
    EXPECT_EQ(odd.Initialize(), 0);
    EXPECT_EQ(ULC_TestAccess::LogonCount(), 0);
    EXPECT_EQ(ct::CallCount(ct::kStoreLogon), 0);
    EXPECT_EQ(odd.Type(), static_cast<poom_type>(5));
}

TEST_F(ItemStoreTest, FailedConnections) {
    struct Row {
        const char* point;
        bool appLeft; // the logon reference stays taken
    };
    std::vector<Row> rows = {
        {ct::kComInitialize, false}, {ct::kComCreateInstance, false}, {ct::kStoreLogon, false},
        {ct::kStoreFolder, true},    {ct::kStoreItems, true},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.point);
        ULC_Poom contacts(POOM_CONTACT);
        ct::ArmFault(row.point, 1);
        EXPECT_EQ(contacts.Initialize(), 0);
        ct::DisarmAllFaults();
        EXPECT_EQ(ULC_TestAccess::App() != nullptr, row.appLeft);
        EXPECT_EQ(ULC_TestAccess::LogonCount(), row.appLeft ? 1 : 0);
        if (row.appLeft)
            contacts.UnInitialize(); // gives the reference back, as start-up does
        EXPECT_EQ(ct::ActiveStoreLogons(), 0);
    }
}

TEST_F(ItemStoreTest, UnInitializeThenDestroyCountsOnce) {
    ULC_Poom a(POOM_CONTACT), b(POOM_TASK);
    ASSERT_EQ(a.Initialize(), 1);
    {
        ULC_Poom c(POOM_APPOINTMENT);
        ASSERT_EQ(c.Initialize(), 1);
        c.UnInitialize();
    }
    // The count goes from 1 to 2 with c and back to 1 with its UnInitialize. Had c's destructor
    // subtracted again, it would be 0 while a is still connected. The unconnected b must not
    // subtract either when it is destroyed.
    EXPECT_EQ(ULC_TestAccess::LogonCount(), 1);
    a.UnInitialize();
}

TEST_F(ItemStoreTest, AssignmentSharesTheConnectionSafely) {
    for (bool copyFirst : {true, false}) {
        SCOPED_TRACE(copyFirst ? "copy let go first" : "original let go first");
        ULC_Poom original(POOM_CONTACT);
        ASSERT_EQ(original.Initialize(), 1);
        ULC_Poom copy(POOM_TASK);
        ASSERT_EQ(copy.Initialize(), 1);
        copy = original; // its own task connection is given up
        EXPECT_EQ(copy.Type(), POOM_CONTACT);
        EXPECT_EQ(ULC_TestAccess::Folder(copy), ULC_TestAccess::Folder(original));
        EXPECT_EQ(ULC_TestAccess::LogonCount(), 2);
        (copyFirst ? copy : original).UnInitialize();
        EXPECT_EQ((copyFirst ? original : copy).Count(), 1) << "the other still works";
        (copyFirst ? original : copy).UnInitialize();
        EXPECT_EQ(ct::ActiveStoreLogons(), 0);
    }
}

// Here the copy constructor takes the extra reference and the destructors return it, whereas the
// assignment test lets go through UnInitialize.
TEST_F(ItemStoreTest, CopiesShareTheConnectionSafely) {
    for (bool copyFirst : {true, false}) {
        SCOPED_TRACE(copyFirst ? "copy let go first" : "original let go first");
        // Held by pointer so that reset can run the two destructors in either order.
        auto original = std::make_unique<ULC_Poom>(POOM_CONTACT);
        ASSERT_EQ(original->Initialize(), 1);
        auto copy = std::make_unique<ULC_Poom>(*original);
        EXPECT_EQ(copy->Type(), POOM_CONTACT);
        EXPECT_EQ(ULC_TestAccess::Items(*copy), ULC_TestAccess::Items(*original));
        // The copy did not call Initialize, yet it counts as a second holder of the logon.
        EXPECT_EQ(ULC_TestAccess::LogonCount(), 2);
        (copyFirst ? copy : original).reset();
        EXPECT_EQ((copyFirst ? original : copy)->Count(), 1) << "the other still works";
        (copyFirst ? original : copy).reset();
        EXPECT_EQ(ct::ActiveStoreLogons(), 0);
    }
    // Copying an unconnected object carries over its kind but takes no logon reference.
    const ULC_Poom unconnected(POOM_TASK);
    ULC_Poom copy(unconnected);
    EXPECT_EQ(copy.Type(), POOM_TASK);
    EXPECT_EQ(copy.Count(), -1);
    EXPECT_EQ(ULC_TestAccess::LogonCount(), 0);
}

TEST_F(ItemStoreTest, LookUpsCoverEveryKind) {
    ULC_Poom calendar(POOM_APPOINTMENT);
    EXPECT_EQ(calendar.IsValidOID(contact_), 0) << "not connected";
    ASSERT_EQ(calendar.Initialize(), 1);
    // An object connected to one folder can check identifiers of the other kinds, here a contact
    // and a task from the calendar.
    EXPECT_EQ(calendar.IsValidOID(contact_), 1);
    EXPECT_EQ(calendar.IsValidOID(task_), 1);
    EXPECT_EQ(calendar.IsValidOID(999999), 0);
    // The appointment does exist, so the 0 comes from the failed lookup alone. Callers cannot tell
    // a failed lookup from a missing item.
    ct::ArmFault(ct::kStoreLookup, 1);
    EXPECT_EQ(calendar.IsValidOID(appointment_), 0);
    ct::DisarmAllFaults();
    // Applies where long is 64 bits wide. The value 2^32 + contact_ has the contact's identifier
    // in its low 32 bits, so cutting it down to 32 bits would wrongly find the contact.
    if constexpr (sizeof(long) > sizeof(LONG)) {
        // Only the 32 bits of a store identifier name an item.
        const long wide = static_cast<long>((int64_t{1} << 32) + contact_);
        EXPECT_EQ(calendar.IsValidOID(wide), 0);
        EXPECT_EQ(ULC_TestAccess::GetItemFromOid(calendar, wide), nullptr);
        char record[512] = {};
        ULC_Poom contacts(POOM_CONTACT);
        ASSERT_EQ(contacts.Initialize(), 1);
        EXPECT_EQ(contacts.Get(wide, record), 0);
        EXPECT_EQ(contacts.Export(wide, u"\\Temp\\x.vcf"), 0);
    }

    // The generic item needs no connection of the object itself.
    ULC_Poom unconnected(POOM_TASK);
    IItem* item = ULC_TestAccess::GetItemFromOid(unconnected, contact_);
    ASSERT_NE(item, nullptr);
    item->Release();
    // The typed lookup returns null on the same unconnected task object for which the generic
    // lookup has just found the contact.
    EXPECT_EQ(ULC_TestAccess::GetIFromOid(unconnected, contact_), nullptr);
}

TEST_F(ItemStoreTest, ItemProperties) {
    long oid =
        ct::PimBuilder().Contact().Set(kPropNickname, u"Annie").Set(kPropBirthday, 29280.0).Save();
    ULC_Poom contacts(POOM_CONTACT);
    ASSERT_EQ(contacts.Initialize(), 1);
    IItem* item = ULC_TestAccess::GetItemFromOid(contacts, oid);
    ASSERT_NE(item, nullptr);

    CString value(u"stale");
    EXPECT_EQ(ULC_TestAccess::GetItemProps(contacts, item, kPropNickname, value), S_OK);
    EXPECT_EQ(Text(value), u"Annie");
    struct Row {
        const char* label;
        CEPROPID property;
    };
    std::vector<Row> failing = {
        {"a number", kPropBirthday},
        {"not set", kPropIm1Address},
    };
    for (auto& row : failing) {
        SCOPED_TRACE(row.label);
        value = u"stale";
        EXPECT_EQ(ULC_TestAccess::GetItemProps(contacts, item, row.property, value), E_FAIL);
        EXPECT_TRUE(value.IsEmpty());
    }
    ct::FailPropertyRead(oid, kPropNickname);
    EXPECT_TRUE(FAILED(ULC_TestAccess::GetItemProps(contacts, item, kPropNickname, value)));
    EXPECT_TRUE(value.IsEmpty());
    ct::ClearPropertyFaults();
    EXPECT_EQ(ULC_TestAccess::GetItemProps(contacts, nullptr, kPropNickname, value), E_FAIL);

    WCHAR ring[] = u"\\My Documents\\ring.wav";
    EXPECT_EQ(ULC_TestAccess::SetItemProps(contacts, item, kPropRingTone, ring), S_OK);
    EXPECT_EQ(ULC_TestAccess::GetItemProps(contacts, item, kPropRingTone, value), S_OK);
    EXPECT_EQ(Text(value), ring);
    EXPECT_EQ(ULC_TestAccess::SetItemProps(contacts, item, kPropRingTone, nullptr), 0);
    EXPECT_EQ(ULC_TestAccess::SetItemProps(contacts, nullptr, kPropRingTone, ring), 0);
    item->Release();
}

TEST_F(ItemStoreTest, DispatchersAndTheirGuards) {
    ULC_Poom contacts(POOM_CONTACT);
    char record[512] = {};
    EXPECT_EQ(contacts.Get(0, record), 0) << "not connected";
    ASSERT_EQ(contacts.Initialize(), 1);
    // The object is connected by now, so the refusal is due to the null record.
    EXPECT_EQ(contacts.Get(0, nullptr), 0);
    EXPECT_EQ(contacts.Get(5, record), 0) << "no such position";
    EXPECT_EQ(contacts.Get(-1, record), 0) << "before the first";
    // Adding one to INT_MAX overflows an int, which makes it the edge case for arithmetic on
    // positions.
    EXPECT_EQ(contacts.Get(INT_MAX, record), 0) << "the last position";
    // The cast to long selects the overload that takes an identifier; the int arguments above are
    // positions.
    EXPECT_EQ(contacts.Get(static_cast<long>(999999), record), 0);

    // Only the difference is checked, since earlier calls may already have made lookups.
    long lookups = ct::CallCount(ct::kStoreLookup);
    EXPECT_EQ(contacts.Export(contact_, nullptr), 0);
    EXPECT_EQ(ct::CallCount(ct::kStoreLookup), lookups) << "nothing looked up";
    EXPECT_EQ(contacts.Export(999999, u"\\Temp\\x.vcf"), 0);

    CString text(u"keep");
    // A result of 1 does not mean that text was written: for the appointment and the task the
    // string still holds "keep" afterwards.
    EXPECT_EQ(contacts.GetSinglePoomItemString(POOM_APPOINTMENT, appointment_, &text, 3), 1);
    EXPECT_EQ(contacts.GetSinglePoomItemString(POOM_TASK, task_, &text, 3), 1);
    EXPECT_EQ(Text(text), u"keep");
    EXPECT_EQ(contacts.GetSinglePoomItemString(POOM_TASK, task_, nullptr, 3), 0);
    // The kind is checked as well as the item, so an existing task does not help when the kind is
    // 9.
    EXPECT_EQ(contacts.GetSinglePoomItemString(static_cast<poom_type>(9), task_, &text, 3), 0);
    EXPECT_EQ(contacts.GetPoomItemString(static_cast<poom_type>(9), task_, &text), 0);
}

class SelectionTest : public ulctest::DeviceTest {
  protected:
    // Has to be non-zero, because GetCurrentOID rejects a format of 0 as an invalid argument.
    static constexpr UINT kFormat = 0xC123;

    // Reads a selection the host holds as `block`.
    long Read(const std::string& block, unsigned long** oids, int& count) {
        IUnknown* site = CeCreateSelectionSite(kFormat, block.data(), block.size());
        // The site can be null when an allocation fault is armed, hence the check below. The
        // release drops only the local reference; GetCurrentOID still reaches the site through the
        // extension.
        ulctest::ExtensionDouble extension(site);
        if (site)
            site->Release();
        return ULC_Poom::GetCurrentOID(&extension, oids, count, kFormat);
    }
};

TEST_F(SelectionTest, ReadsTheIdentifiers) {
    unsigned long* oids = nullptr;
    int count = -7;
    EXPECT_EQ(Read(CeItemRefArrayBlock({31, 7, 0x7FFFFFFF}), &oids, count), S_OK);
    ASSERT_EQ(count, 3);
    ASSERT_NE(oids, nullptr);
    EXPECT_EQ(oids[0], 31u);
    EXPECT_EQ(oids[1], 7u);
    EXPECT_EQ(oids[2], 0x7FFFFFFFu);
    // On success the array belongs to the caller, who returns it with ce_free.
    ce_free(oids);
}

TEST_F(SelectionTest, BadSelections) {
    std::string empty = CeItemRefArrayBlock({});
    std::string negative = CeItemRefArrayBlock({1});
    negative[0] = '\xFF', negative[1] = '\xFF', negative[2] = '\xFF', negative[3] = '\xFF';
    std::string overlong = CeItemRefArrayBlock({1, 2});
    overlong[0] = 3; // claims a third entry it does not hold
    struct Row {
        const char* label;
        std::string block;
        long result;
        int count;
    };
    std::vector<Row> rows = {
        {"no items", empty, E_FAIL, 0},
        {"negative count", negative, E_FAIL, -1},
        {"count beyond the block", overlong, E_FAIL, 0},
        {"block shorter than a count", std::string("\x01\x00", 2), E_FAIL, 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        unsigned long* oids = reinterpret_cast<unsigned long*>(0x1);
        int count = 99;
        EXPECT_EQ(Read(row.block, &oids, count), row.result);
        EXPECT_EQ(oids, nullptr);
        EXPECT_EQ(count, row.count);
    }

    // Fail each allocation in turn: the host's objects, its block, our array.
    bool arrayFailed = false;
    for (int nth = 1; nth < 20; ++nth) {
        SCOPED_TRACE(nth);
        unsigned long* oids = nullptr;
        int count = 0;
        ct::ArmFault(ct::kHeapAlloc, nth);
        long hr = Read(CeItemRefArrayBlock({1, 2}), &oids, count);
        bool fired = ct::FaultsInjected(ct::kHeapAlloc) == 1;
        ct::ResetPlatform();
        if (hr == S_OK) {
            ASSERT_NE(oids, nullptr);
            EXPECT_EQ(oids[1], 2u);
            ce_free(oids);
        } else {
            EXPECT_EQ(oids, nullptr);
        }
        arrayFailed |= hr == E_OUTOFMEMORY && count == 2;
        if (!fired)
            break;
    }
    EXPECT_TRUE(arrayFailed) << "no pass failed the identifiers' array";
}

TEST_F(SelectionTest, ArgumentsAndFailingHosts) {
    unsigned long* oids = nullptr;
    int count = 0;
    ulctest::ExtensionDouble noSite(nullptr);
    EXPECT_EQ(ULC_Poom::GetCurrentOID(nullptr, &oids, count, kFormat), E_INVALIDARG);
    EXPECT_EQ(ULC_Poom::GetCurrentOID(&noSite, nullptr, count, kFormat), E_INVALIDARG);
    EXPECT_EQ(ULC_Poom::GetCurrentOID(&noSite, &oids, count, 0), E_INVALIDARG);
    EXPECT_EQ(ULC_Poom::GetCurrentOID(&noSite, &oids, count, kFormat),
              static_cast<long>(CO_E_NO_DATA_OBJECT));

    IUnknown* withoutData = CeCreateSelectionSite(0, nullptr, 0);
    ulctest::ExtensionDouble a(withoutData);
    withoutData->Release();
    EXPECT_EQ(ULC_Poom::GetCurrentOID(&a, &oids, count, kFormat),
              static_cast<long>(CO_E_NO_DATA_OBJECT));

    IUnknown* failing = CeCreateFailingSelectionSite(DV_E_FORMATETC);
    ulctest::ExtensionDouble b(failing);
    failing->Release();
    EXPECT_EQ(ULC_Poom::GetCurrentOID(&b, &oids, count, kFormat), DV_E_FORMATETC);
    EXPECT_EQ(oids, nullptr);
}

} // namespace
