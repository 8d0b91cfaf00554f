// Every fault point of the PIM store fails its one call, and property faults
// fail their reads only.
#include <functional>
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
using ulctest::kUntouchedText;
using ulctest::PimStoreTest;
using ulctest::Read;

// Two tables of lambdas drive these tests: a loop arms a fault, runs a row's call and checks the
// status that comes back. The first test arms a named fault point for one call, so the same lambda
// must fail and then succeed when run again. The second arms faults tied to a property of one
// stored item, and pairs the failing read with a neighbouring read that must still work. Both save
// their items through PimBuilder before App creates the application object, and the lambdas
// capture the test's locals by reference, so the tables must stay inside the test body.
TEST_F(PimStoreTest, EachFaultPointFailsItsCallOnce) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    const long oid =
        PimBuilder().Contact().Set(kPropFirstName, u"Ann").Set(kPropPicture, "ab").Save();
    // App must come before Items, because Items asks the application object held in app_ for the
    // folder.
    IPOutlookApp2* app = App();
    IPOutlookItemCollection* contacts = Items(olFolderContacts);
    ComRef<IItem> item;
    ASSERT_EQ(app->GetItemFromOidEx(oid, 0, item.Out()), S_OK);
    // The second interface on the same object: rows edit and save through contact, and open
    // picture streams through item.
    ComRef<IContact> contact;
    ASSERT_EQ(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(contact.Out())), S_OK);

    // The loop runs call twice, so a lambda must be repeatable: it makes its own holders and
    // leaves nothing behind that would make the second run fail.
    struct Row {
        const char* point;
        HRESULT failure;
        std::function<HRESULT()> call;
    };
    // The caller supplies the holder, and the returned pointer is borrowed from it, so s has to
    // outlive the use of the stream.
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
             // This step passes while kStoreItems is armed, since folders have a fault point of
             // their own; the failure must come from get_Items below.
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
             // Positions count from 1, so this asks for the one contact saved above.
             ComRef<IDispatch> first;
             return contacts->Item(1, first.Out());
         }},
        {ce::testing::kStoreItems, E_FAIL,
         [&] {
             // The second run succeeds and gives a new contact, which is released without a Save.
             // That is why the count at the end of the test is still 1.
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
             // The setter is outside the fault. The first run fails in Save, the second sets the
             // same name again and stores it, which the check after the loop relies on.
             contact->put_FirstName(u"Changed");
             return contact->Save();
         }},
        {ce::testing::kStreamRead, STG_E_READFAULT,
         [&] {
             // A new stream for each run starts at the first byte, so the second run again finds
             // the two bytes "ab".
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
             // The write has to succeed here, because the armed point is the commit; its own fault
             // is covered by the row before.
             newStream(GENERIC_WRITE, s)->Write("cd", 2, nullptr);
             return s->Commit(STGC_DEFAULT);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.point);
        ASSERT_TRUE(ce::testing::ArmFault(row.point, 1));
        // The count is compared with its value just before the call, since four rows share
        // kStoreItems and the test makes no assumption that arming resets the counter.
        const long injected = ce::testing::FaultsInjected(row.point);
        EXPECT_EQ(row.call(), row.failure);
        EXPECT_EQ(ce::testing::FaultsInjected(row.point), injected + 1);
        EXPECT_EQ(row.call(), S_OK); // transient: the next call runs clean
    }
    EXPECT_EQ(ce::testing::StoredText(oid, kPropFirstName), u"Changed");

    // A failed Save writes nothing: no identifier, no row.
    ComRef<IDispatch> added;
    ASSERT_EQ(contacts->Add(added.Out()), S_OK);
    // Borrowed from added, which must stay in scope until the last use of fresh.
    auto* fresh = static_cast<IContact*>(added.Get());
    fresh->put_FirstName(u"Never");
    ce::testing::ArmFault(ce::testing::kStoreSave, 1);
    EXPECT_EQ(fresh->Save(), E_FAIL);
    // Starting at -1 shows that get_Oid really wrote the 0 expected of an unsaved item.
    LONG freshOid = -1;
    fresh->get_Oid(&freshOid);
    EXPECT_EQ(freshOid, 0);
    int count = 0;
    contacts->get_Count(&count);
    EXPECT_EQ(count, 1);
}

TEST_F(PimStoreTest, PropertyFaultsFailTheirReadsOnly) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    // The pattern has both an interval and an instance, and there are two attendees, so that one
    // value of a pair can fail while the other is still read.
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
    // Returns the first failing status, whether it came from getting the pattern or from f. The
    // pattern is held by p, so f must not keep the pointer it is given.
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
    // The failure may come from Item, when that recipient is made to fail, or from get_Name, when
    // the name property is. Freeing a null name after a failed get_Name does nothing.
    auto recipientName = [&](IAppointment* a, int i) {
        return recipients(a, [i](IRecipients* r) {
            ComRef<IRecipient> one;
            HRESULT hr = r->Item(i, one.Out());
            if (FAILED(hr))
                return hr;
            BSTR name = nullptr;
            hr = one->get_Name(&name);
            SysFreeString(name);
            return hr;
        });
    };
    // Turns a text getter into a Call. The output starts as a marker that is compared but not
    // dereferenced: a failed getter must leave it in place, and a successful one must replace it
    // with a string to free.
    auto text = [](HRESULT (CE_STDMETHODCALLTYPE IAppointment::*get)(BSTR*)) {
        return [get](IAppointment* a) {
            BSTR t = kUntouchedText;
            HRESULT hr = (a->*get)(&t);
            if (FAILED(hr))
                EXPECT_EQ(t, kUntouchedText);
            else
                SysFreeString(t);
            return hr;
        };
    };
    // arm is a separate step, so the loop can first show that the read works without the fault.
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
             // The pattern must be reachable while the flag that says there is one fails; the next
             // row checks the opposite direction.
             return pattern(a, [](IRecurrencePattern* p) {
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
                 LONG v;
                 return p->get_Instance(&v);
             });
         },
         [&](IAppointment* a) {
             // Interval and Instance are read from the same pattern, so a fault on one must not
             // spoil the whole object.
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
             // The name fault must not reach the address of the same recipient.
             return recipients(a, [](IRecipients* r) {
                 ComRef<IRecipient> one;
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
        // Removes the faults of the row before, which would otherwise still be armed and could
        // fail this row's first read.
        ce::testing::ClearPropertyFaults();
        ComRef<IDispatch> item;
        auto* a = Lookup<IAppointment>(oid, item);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(row.fails(a), S_OK); // not before it is armed
        // The object a has already been read without error, so the fault must also take effect on
        // an item that was opened before arming.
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
    // A write fault on another property; the read fault on the picture stays armed until both are
    // cleared together, after which the same two calls succeed.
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

} // namespace
