// The PIM store's application object and folders: logon, the folders' kinds
// and shared identifiers, look-ups as copies of their own, batches of saves,
// another process's hold on the store and walks inside a batch.
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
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
using ulctest::PimStoreTest;
using ulctest::Read;

// Tries logon against no store, two files that must be refused and two stores that open, then
// checks what ends a logon: Logoff, or the store closing underneath it.
TEST_F(PimStoreTest, LogonNeedsOurOpenStore) {
    const std::string text = root_ + "/notes.txt";
    ulctest::WriteHostFile(text, "just some text, no database\n");
    // Another program's SQLite file: a store of ours with its marker changed.
    const std::string foreign = root_ + "/foreign.db";
    // A real store is made and closed first. Closing SQLite's last connection moves the log into
    // the main file, so the patch below works on complete bytes.
    ASSERT_TRUE(ce::OpenPimDatabase(foreign, nullptr));
    ce::ClosePimDatabase();
    {
        std::string bytes = ulctest::ReadHostFile(foreign);
        // Twelve characters in little-endian UTF-16 make 24 bytes. The length is given because the
        // text holds zero bytes, at the first of which a string built from the bare literal would
        // end.
        const std::string marker("u\0l\0c\0p\0i\0m\0-\0s\0t\0o\0r\0e\0", 24); // UTF-16
        const size_t at = bytes.find(marker);
        ASSERT_NE(at, std::string::npos);
        // One changed byte leaves a valid SQLite database, so the refusal has to come from the
        // marker check and not from the file format.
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
        // Each row starts with the store closed; otherwise the store of the row before could
        // answer for one that failed to open.
        ce::ClosePimDatabase();
        const std::string before = row.path.empty() ? "" : ulctest::ReadHostFile(row.path);
        // A known text, so that a refusal which sets no message fails the search for its reason
        // below.
        std::string error = "untouched";
        if (!row.path.empty()) {
            EXPECT_EQ(ce::OpenPimDatabase(row.path, &error), row.opens);
        }
        if (row.why) {
            EXPECT_NE(error.find(row.why), std::string::npos) << error;
            EXPECT_EQ(ulctest::ReadHostFile(row.path), before); // refused untouched
        }
        // Asks for the application without a logon, so that the failure before Logon can be seen.
        // App() without the argument is what the tests use when they go straight to folders.
        IPOutlookApp2* app = App(false);
        ASSERT_NE(app, nullptr);
        ComRef<IFolder> folder;
        EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, folder.Out()), E_FAIL); // before Logon
        EXPECT_EQ(folder.Get(), nullptr);
        EXPECT_EQ(app->Logon(0), row.opens ? S_OK : E_FAIL);
        EXPECT_EQ(ce::testing::ActiveStoreLogons(), row.opens ? 1 : 0);
    }

    // The fault point; Logoff and a closed store end the logon.
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    IPOutlookApp2* app = App(false);
    // The store is open here, so the first failure can come from the armed point alone. The second
    // call succeeds because the fault is spent.
    ce::testing::ArmFault(ce::testing::kStoreLogon, 1);
    EXPECT_EQ(app->Logon(0), E_FAIL);
    EXPECT_EQ(app->Logon(0), S_OK);
    EXPECT_EQ(app->Logoff(), S_OK);
    EXPECT_EQ(ce::testing::ActiveStoreLogons(), 0);
    EXPECT_EQ(ce::testing::StoreLogoffCalls(), 1);
    ComRef<IFolder> folder;
    EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, folder.Out()), E_FAIL);
    EXPECT_EQ(app->Logon(0), S_OK);
    ce::ClosePimDatabase();
    EXPECT_EQ(ce::testing::ActiveStoreLogons(), 0);
    // Nobody called Logoff this time: closing the store has to end the logon of an application
    // object that is still held.
    EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, folder.Out()), E_FAIL);
}

// The kinds are saved in mixed order, so a position in a folder differs from the order in the
// store: contact2 is the fourth item saved but the second of its folder.
TEST_F(PimStoreTest, FoldersHoldTheirKindAndIdentifiersAreShared) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    const long contact1 = PimBuilder().Contact().Set(kPropFirstName, u"Ann").Save();
    const long task1 = PimBuilder().Task().Set(kPropSubject, u"Pay").Save();
    const long appointment = PimBuilder().Appointment().Set(kPropSubject, u"Meet").Save();
    const long contact2 = PimBuilder().Contact().Set(kPropFirstName, u"Bo").Save();
    const long task2 = PimBuilder().Task().Set(kPropSubject, u"Call").Save();
    const std::vector<long> all = {contact1, task1, appointment, contact2, task2};
    for (size_t i = 0; i < all.size(); ++i) {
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
        // Positions count from 1, and the loop steps one past each end. The calendar, with one
        // item, is asked for 0, 1 and 2, and just 1 may succeed; position i must match entry i - 1
        // of the row.
        for (int i = 0; i <= count + 1; ++i) {
            ComRef<IDispatch> item;
            const bool inRange = i >= 1 && i <= count;
            EXPECT_EQ(items->Item(i, item.Out()), inRange ? S_OK : E_INVALIDARG) << i;
            if (!inRange)
                continue;
            ComRef<IItem> generic;
            ASSERT_EQ(item->QueryInterface(IID_IItem, reinterpret_cast<void**>(generic.Out())),
                      S_OK);
            LONG oid = 0;
            EXPECT_EQ(generic->get_Oid(&oid), S_OK);
            EXPECT_EQ(oid, row.oids[static_cast<size_t>(i) - 1]);
        }
    }
    ComRef<IFolder> none;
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
        // The interface is picked by the kind the item reports, since the loop runs over
        // identifiers of all three kinds.
        const IID& iid = kind == olContactItem       ? IID_IContact
                         : kind == olAppointmentItem ? IID_IAppointment
                                                     : IID_ITask;
        ComRef<IUnknown> same;
        ASSERT_EQ(item->QueryInterface(iid, reinterpret_cast<void**>(same.Out())), S_OK);
        // The pointers must be equal, not merely the same object: callers cast the IDispatch
        // straight to IContact or IAppointment, as this test does below, and a different pointer
        // would make that cast invalid.
        EXPECT_EQ(static_cast<void*>(same.Get()), static_cast<void*>(item.Get())) << oid;
    }
    ComRef<IDispatch> contact;
    EXPECT_EQ(Read(Lookup<IContact>(contact2, contact), &IContact::get_FirstName), u"Bo");
    ComRef<IDispatch> missing;
    // Zero is what an unsaved item reports as its identifier, so a look-up must refuse it and
    // leave the output null.
    EXPECT_EQ(app->GetItemFromOid(0, missing.Out()), E_INVALIDARG);
    EXPECT_EQ(missing.Get(), nullptr);

    // A new item gets its identifier at its first Save, and keeps it.
    IPOutlookItemCollection* contacts = Items(olFolderContacts);
    ComRef<IDispatch> added;
    ASSERT_EQ(contacts->Add(added.Out()), S_OK);
    auto* fresh = static_cast<IContact*>(added.Get());
    // Starts at -1 so that the 0 checked below is seen to be written by the call.
    LONG oid = -1;
    EXPECT_EQ(fresh->get_Oid(&oid), S_OK);
    EXPECT_EQ(oid, 0);
    EXPECT_EQ(fresh->Save(), S_OK);
    EXPECT_EQ(fresh->get_Oid(&oid), S_OK);
    // Identifiers grow across the kinds, so the new contact's must exceed that of the task saved
    // last before it.
    EXPECT_GT(oid, task2);
    EXPECT_EQ(fresh->Save(), S_OK);
    LONG again = 0;
    fresh->get_Oid(&again);
    EXPECT_EQ(again, oid);
    int count = 0;
    contacts->get_Count(&count);
    // Two contacts from the start and the new one: the second Save updated the item and did not
    // add another.
    EXPECT_EQ(count, 3);

    // Delete removes it from the store at once.
    EXPECT_EQ(fresh->Delete(), S_OK);
    EXPECT_FALSE(ce::testing::StoredItemExists(oid));
    // The object outlives its item, and a Save through it must fail rather than bring the item
    // back.
    EXPECT_EQ(fresh->Save(), E_FAIL);
    EXPECT_EQ(app->GetItemFromOid(oid, missing.Out()), E_INVALIDARG);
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
    // Both copies are taken before any change, so a difference between them later can come from
    // nothing but sharing or the lack of it.
    IAppointment* a = Lookup<IAppointment>(oid, first);
    IAppointment* b = Lookup<IAppointment>(oid, second);
    ASSERT_TRUE(a && b);

    ComRef<IRecipients> listA, listB;
    ASSERT_EQ(a->get_Recipients(listA.Out()), S_OK);
    ComRef<IRecipient> added;
    ASSERT_EQ(listA->Add(u"Bo", added.Out()), S_OK);
    ASSERT_EQ(a->put_Subject(u"Changed"), S_OK);
    ComRef<IRecipient> ann;
    ASSERT_EQ(listA->Item(1, ann.Out()), S_OK);
    // Changes the existing recipient as well as adding one. Two copies with separate lists could
    // still point at the same recipient objects, and the added name alone would not show that.
    ASSERT_EQ(ann->put_Address(u"ann@other.example"), S_OK);
    EXPECT_EQ(Read(b, &IAppointment::get_Subject), u"Sync") << "the copies share their fields";
    CEPROPVAL location = {};
    location.propid = kPropLocation;
    location.val.lpwstr = const_cast<WCHAR*>(u"Room 2");
    ComRef<IItem> generic;
    ASSERT_EQ(app_->GetItemFromOidEx(oid, 0, generic.Out()), S_OK);
    // The location is set through yet another look-up and not saved, so neither of the two earlier
    // copies may show it.
    ASSERT_EQ(generic->SetProps(0, 1, &location), S_OK);
    EXPECT_EQ(Read(b, &IAppointment::get_Location), u"");
    EXPECT_EQ(Read(a, &IAppointment::get_Location), u"");
    ASSERT_EQ(b->get_Recipients(listB.Out()), S_OK);
    int count = 0;
    ASSERT_EQ(listB->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1) << "an unsaved change of one copy reached the other";
    ComRef<IRecipient> annB;
    ASSERT_EQ(listB->Item(1, annB.Out()), S_OK);
    // The getter hands over a string that the caller owns, hence the SysFreeString after the
    // check.
    BSTR address = nullptr;
    ASSERT_EQ(annB->get_Address(&address), S_OK);
    EXPECT_EQ(std::u16string(address), u"ann@example.com") << "the copies share a recipient";
    SysFreeString(address);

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
    // Ann and the added Bo: the save carried the recipient list along with the subject.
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
    // Gives the new identifier, or 0 when the save fails, which the checks below rely on.
    auto contact = [](const char16_t* name) {
        return PimBuilder().Contact().Set(kPropFirstName, name).Save();
    };
    const long single = contact(u"Single");
    ASSERT_NE(single, 0);
    // The log stands beside the file while the store is open, which shows that write-ahead logging
    // is in use.
    EXPECT_TRUE(ulctest::HostFileExists(file + "-wal"));

    // Each run fills in the identifiers it saved, and kept says whether all of them must be there
    // after a reopen. The runs return nothing because a failing ASSERT leaves its function with a
    // plain return; it ends the run, not the test.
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
             // The inner end asks to commit but just closes its own level. G is saved after it and
             // still belongs to the outer batch, so the outer end with false undoes F and G alike.
             ASSERT_TRUE(ce::BeginPimBatch());
             ASSERT_TRUE(ce::BeginPimBatch());
             oids = {contact(u"F")};
             EXPECT_TRUE(ce::EndPimBatch(true));
             oids.push_back(contact(u"G"));
             EXPECT_TRUE(ce::EndPimBatch(false));
         },
         false},
        {"begun for reads, then a save",
         [&](std::vector<long>& oids) {
             // A batch begun for reads must still take a save and keep it. The read comes first,
             // so the change from reading to writing happens inside an open batch.
             ASSERT_TRUE(ce::BeginPimBatch(false));
             EXPECT_TRUE(ce::testing::StoredItemExists(single));
             oids = {contact(u"H")};
             EXPECT_TRUE(ce::EndPimBatch(true));
         },
         true},
        {"open at the close",
         [&](std::vector<long>& oids) {
             // Closing the store with a batch open undoes the save, and the later end has to
             // report failure, as the batch went with the store.
             ASSERT_TRUE(ce::BeginPimBatch());
             oids = {contact(u"I")};
             ce::ClosePimDatabase();
             EXPECT_FALSE(ce::EndPimBatch(true)); // nothing left to end
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<long> oids;
        row.run(oids);
        // Closed and opened again so that the checks read what reached the file, not what an open
        // connection still holds.
        ce::ClosePimDatabase();
        ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
        for (long oid : oids) {
            // Saves that are undone later must also have given an identifier; a 0 would mean the
            // save itself had failed and the row proved nothing.
            ASSERT_NE(oid, 0);
            EXPECT_EQ(ce::testing::StoredItemExists(oid), row.kept) << oid;
        }
        EXPECT_TRUE(ce::testing::StoredItemExists(single));
    }
    EXPECT_FALSE(ce::EndPimBatch(true)); // no batch open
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
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without a write, so the hold is in place
    // before the save is tried.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock has to be released from another thread, because the save below blocks this one. The
    // join comes before this thread uses the connection again.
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
    // Set while the store is closed, so that the connection opened next works with the short wait.
    // The lock is now held until this thread commits, so no wait could outlast it and 50 keeps the
    // test quick.
    ce::testing::SetStoreBusyWait(50);
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(contact(u"Busy"), 0);
    EXPECT_TRUE(ce::PimStoreWasBusy());
    // A batch takes the write lock when it begins unless told it is for reads, so it meets the
    // same hold as a single save and reports it in the same way.
    EXPECT_FALSE(ce::BeginPimBatch());
    EXPECT_TRUE(ce::PimStoreWasBusy());
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(contact(u"After"), 0);
    // The busy mark speaks of the latest attempt: a save that succeeds has to clear it.
    EXPECT_FALSE(ce::PimStoreWasBusy());

    // Read-only, with the other connection's log beside the file and without.
    for (bool logLeft : {true, false}) {
        SCOPED_TRACE(logLeft ? "with the log" : "without a log");
        // The order decides about the log. While the other connection is open, closing the store
        // leaves the log in place. In the second round the store is closed first, so the other
        // connection is the last one and, being able to write, folds the log into the file and
        // removes it.
        ce::ClosePimDatabase();
        if (!logLeft)
            sqlite3_close(other);
        EXPECT_EQ(ulctest::HostFileExists(file + "-wal"), logLeft);
        std::string error;
        ASSERT_TRUE(ce::OpenPimDatabase(file, &error, true)) << error;
        EXPECT_TRUE(ce::testing::StoredItemExists(kept));
        EXPECT_TRUE(ce::testing::StoredItemExists(waited));
        EXPECT_EQ(contact(u"Refused"), 0);
    }
    ce::ClosePimDatabase();
    std::string error;
    // Opening for reading must not create a file that is missing, and the message has to name it.
    EXPECT_FALSE(ce::OpenPimDatabase(root_ + "/none.db", &error, true));
    EXPECT_FALSE(ulctest::HostFileExists(root_ + "/none.db"));
    EXPECT_NE(error.find("none.db"), std::string::npos) << error;
}

} // namespace

namespace {

// A walk by position inside a batch reads its items in pages: every item
// comes out as a read of it alone gives it, with items of other kinds in
// between, a save during the walk, and a fault armed on an item ahead.
TEST_F(PimStoreTest, AWalkInABatchReadsWhatSingleLookUpsRead) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    std::vector<long> contacts, meetings;
    // 150 contacts need more than two pages of 64. Each third one has a body, and each odd number
    // adds a meeting, so items of another kind lie between the contacts.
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
            // Odd numbers leave a remainder of 1 or 3, so meeting 5 gets one attendee and meeting
            // 7 gets three.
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
            // Stays at -1 when the recipients cannot be read, so a failure gives a text that
            // differs from an empty list.
            int count = -1;
            if (SUCCEEDED(a->get_Recipients(list.Out())))
                list->get_Count(&count);
            text += u"|" + ce::FromUtf8(std::to_string(count));
        }
        return text;
    };
    // Reads one item by its identifier, with no batch open, as the measure for what the walk must
    // give.
    auto alone = [&](long oid, bool contact) {
        ComRef<IDispatch> item;
        EXPECT_EQ(app_->GetItemFromOid(oid, item.Out()), S_OK);
        return item.Get() ? describe(item.Get(), contact) : u"<none>";
    };
    const long changed = contacts[40];
    // Armed before the expected texts are gathered, so the single look-ups and the walk both meet
    // it and must report it alike.
    ce::testing::FailPropertyRead(contacts[70], kPropBody);
    std::vector<std::u16string> expected;
    // The changed contact's text is written by hand, since its save happens during the walk, after
    // these texts are gathered. Its body is empty, so nothing follows the bar.
    for (long oid : contacts)
        expected.push_back(oid == changed ? u"Changed|" : alone(oid, true));
    // Makes sure the fault really struck; contact 70 has an empty body, which would otherwise read
    // as nothing after the bar.
    EXPECT_EQ(expected[70], u"First 70|<failed>");

    IPOutlookItemCollection* items = Items(olFolderContacts);
    ASSERT_NE(items, nullptr);
    // Looked up before the batch begins, so the change is made through a copy that the walk did
    // not hand out.
    ComRef<IDispatch> early; // changed and saved while the walk's page holds it
    ASSERT_NE(Lookup<IContact>(changed, early), nullptr);
    ASSERT_TRUE(ce::BeginPimBatch(false));
    for (size_t i = 0; i < contacts.size(); ++i) {
        SCOPED_TRACE(i);
        ComRef<IDispatch> item;
        ASSERT_EQ(items->Item(static_cast<int>(i) + 1, item.Out()), S_OK);
        EXPECT_EQ(describe(item.Get(), true), expected[i]);
        if (i == 10) { // the page read at position 2 holds the next 64
            auto* c = static_cast<IContact*>(early.Get());
            // At this point the walk stands at position 11, while the changed contact is at
            // position 41, already read ahead in the same page. A page that missed the save would
            // later give "First 40|" instead of "Changed|".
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
        // Meetings were made for odd numbers, so the one at index 3 is number 7 and must read as
        // "Meeting 7|3", with 7 % 4 attendees.
        const int n = static_cast<int>(2 * i + 1);
        EXPECT_EQ(describe(item.Get(), false), u"Meeting " + ce::FromUtf8(std::to_string(n)) +
                                                   u"|" + ce::FromUtf8(std::to_string(n % 4)));
    }
    EXPECT_TRUE(ce::EndPimBatch(true));
}

} // namespace
