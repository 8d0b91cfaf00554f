// The Contacts, Calendar and Tasks menu extensions as their hosts drive them.
#include <gtest/gtest.h>

#include "comserver/PimMenuExtensions.h"
#include "platform/ce/device.h"
#include "platform/ce/pimstore.h"
#include "tests/comserver/ComServerFixture.h"
#include "tests/support/RegistryHelpers.h"

namespace {

namespace ct = ce::testing;

// Runs the Contacts, Calendar and Tasks extensions against a small set of stored items and checks
// the menu, the compose requests and the message boxes. A test makes an extension for a selection
// of item identifiers, queries a menu and then invokes by identifier or by text. The query decides
// which items exist, and an invoke that matches none of them returns S_OK and does nothing. Errors
// in sending are therefore seen in the recorded requests and boxes, seldom in the return value.
// The last test repeats whole invokes with one fault at a time.
constexpr const char16_t* kUiKey = u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI";
constexpr const char16_t* kPolicyKey = u"\\Security\\Policies\\Policies";
constexpr const char16_t* kVoiceMailKey = u"\\Software\\Microsoft\\Inbox\\MsgTypes\\IPM\\VoiceMail";
// Identifiers 100 to 120 are 21 in all, more than the five that the fullest contacts menu needs,
// so the range is never the limit.
constexpr UINT kFirst = 100;
constexpr UINT kLast = 120;

class PimMenuTest : public ulctest::ComServerTest {
  protected:
    void SetUp() override {
        ComServerTest::SetUp();
        // The contacts cover the cases that choose menu items: Ann has only a number, Bo only an
        // address, and Cy both. The separators in Ann's number are there to be removed.
        ann_ = ct::PimBuilder()
                   .Contact()
                   .Set(kPropFirstName, u"Ann")
                   .Set(kPropMobileTelephoneNumber, u"+44 7700 900-123")
                   .Save();
        bo_ = ct::PimBuilder()
                  .Contact()
                  .Set(kPropFirstName, u"Bo")
                  .Set(kPropEmail1Address, u"bo@example.com")
                  .Save();
        cy_ = ct::PimBuilder()
                  .Contact()
                  .Set(kPropFirstName, u"Cy")
                  .Set(kPropMobileTelephoneNumber, u"07700 900456")
                  .Set(kPropEmail1Address, u"cy@example.com")
                  .Save();
        // The # is no separator, so this number is refused as a whole.
        bad_ = ct::PimBuilder()
                   .Contact()
                   .Set(kPropFirstName, u"Bad")
                   .Set(kPropMobileTelephoneNumber, u"12#45")
                   .Save();
        meeting_ = ct::PimBuilder()
                       .Appointment()
                       .Set(kPropSubject, u"Review")
                       .Set(kPropStart, 46388.5)
                       .Set(kPropEnd, 46388.55)
                       .Save();
        task_ = ct::PimBuilder().Task().Set(kPropSubject, u"Report").Save();
        // An identifier of 0 would mean that an item was not saved. The check stops the setup
        // before any test builds a selection from it.
        ASSERT_TRUE(ann_ && bo_ && cy_ && bad_ && meeting_ && task_);
        // The account and class names come back in the compose requests, so these values are what
        // the tests look for.
        ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kUiKey, u"MMSAccountName", u"MMS"));
        ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kUiKey, u"MMSClassName", u"IPM.MMS"));
        ASSERT_TRUE(Attach());
        menu_ = CreatePopupMenu();
        ASSERT_NE(menu_, nullptr);
    }
    void TearDown() override {
        DestroyMenu(menu_);
        ComServerTest::TearDown();
    }
    // The voice mail items appear only when this registry entry exists, so a test has to call this
    // before it queries the menu.
    void InstallVoiceMail() {
        ASSERT_TRUE(ulctest::SetString(HKEY_CURRENT_USER, kVoiceMailKey, u"Name", u"Voice Mail"));
    }

    long ann_ = 0, bo_ = 0, cy_ = 0, bad_ = 0, meeting_ = 0, task_ = 0;
    HMENU menu_ = nullptr;
};

TEST_F(PimMenuTest, CalendarAndTasksSendTheirOneItem) {
    struct Row {
        const char* name;
        const CLSID* clsid;
        long item;
        const char* component;
    } rows[] = {{"calendar", &CLSID_CalendarMenuExtension, meeting_, "BEGIN:VEVENT"},
                {"tasks", &CLSID_TasksMenuExtension, task_, "BEGIN:VTODO"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HMENU menu = CreatePopupMenu();
        IContextMenu* ext = CreateMenuExtension(*row.clsid, {row.item});
        ASSERT_NE(ext, nullptr);
        // The result is the number of items inserted, unlike the insert extension, whose query
        // returns S_OK.
        EXPECT_EQ(ext->QueryContextMenu(menu, 0, kFirst, kLast, 0), 1);
        EXPECT_EQ(Shown(menu), std::vector<std::u16string>{u"Send via MMS"});
        EXPECT_EQ(ce::MenuTree(menu)[0].id, kFirst);

        CMINVOKECOMMANDINFO info = InvokeId(kFirst);
        EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
        auto requests = ct::ComposeRequests();
        ASSERT_EQ(requests.size(), 1u);
        const ce::ComposeRequest& r = requests[0];
        EXPECT_EQ(r.result, S_OK);
        EXPECT_EQ(r.flags, 1u);
        EXPECT_FALSE(r.hasTo);
        // Appointments and tasks are written to the same file name, so only the component inside
        // tells which one was exported.
        EXPECT_EQ(r.attachments, u"\\Temp\\vCalendar.vcs");
        EXPECT_EQ(r.attachmentCount, 1u);
        EXPECT_TRUE(r.attachmentRead);
        // rfind with position 0 looks only at the start, so this means that the file begins with
        // the header.
        EXPECT_EQ(r.attachmentBytes.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
        EXPECT_NE(r.attachmentBytes.find(row.component), std::string::npos);
        EXPECT_EQ(r.account, u"MMS");
        EXPECT_EQ(r.messageClass, u"IPM.MMS");

        // By its text too; the invoke record must be the device's.
        info = Invoke(u"Send via MMS");
        EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
        EXPECT_EQ(ct::ComposeRequests().size(), 2u);
        // The text is still valid, so the size alone causes the refusal.
        info.size = 35;
        EXPECT_EQ(ext->InvokeCommand(&info), E_INVALIDARG);
        EXPECT_EQ(ext->InvokeCommand(nullptr), E_POINTER);
        info = Invoke(u"send via mms");
        EXPECT_EQ(ext->InvokeCommand(&info), S_OK) << "case matters: nothing runs";
        EXPECT_EQ(ct::ComposeRequests().size(), 2u);

        WCHAR buffer[32];
        EXPECT_EQ(ext->GetCommandString(kFirst, 0, nullptr, buffer, 32), S_OK);
        EXPECT_EQ(std::u16string(buffer), u"Send via MMS");
        // Only one item was inserted, so the next identifier has no text.
        EXPECT_EQ(ext->GetCommandString(kFirst + 1, 0, nullptr, buffer, 32), E_FAIL);
        EXPECT_EQ(ext->QueryContextMenu(menu, 0, kFirst, kFirst - 1, 0), E_INVALIDARG);
        ext->Release();
        DestroyMenu(menu);
        // Requests would carry over to the next row, which expects to find exactly one after its
        // first invoke.
        ct::ClearComposeRequests();
    }
}

TEST_F(PimMenuTest, TwoAppointmentsOrNoneInsertNothing) {
    long second = ct::PimBuilder().Appointment().Set(kPropSubject, u"Other").Save();
    // Three selections that leave no single appointment to send: two of them, none, and an
    // identifier that no item has.
    for (const std::vector<long>& oids :
         {std::vector<long>{meeting_, second}, std::vector<long>{}, std::vector<long>{999999}}) {
        SCOPED_TRACE(oids.size());
        IContextMenu* ext = CreateMenuExtension(CLSID_CalendarMenuExtension, oids);
        EXPECT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 0);
        EXPECT_TRUE(ce::MenuTree(menu_).empty());
        CMINVOKECOMMANDINFO info = InvokeId(kFirst);
        // No item was inserted, so identifier 100 matches nothing, and that counts as success.
        EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
        ext->Release();
    }
    EXPECT_TRUE(ct::ComposeRequests().empty());
}

TEST_F(PimMenuTest, AFailedExportShowsNothing) {
    IContextMenu* ext = CreateMenuExtension(CLSID_CalendarMenuExtension, {meeting_});
    ASSERT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 1);
    // The first file to be opened is the calendar file, so the export fails before there is
    // anything to attach. The user is not told, and no file stays behind.
    ct::ArmFault(ct::kFileOpen, 1);
    CMINVOKECOMMANDINFO info = InvokeId(kFirst);
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
    EXPECT_TRUE(ct::ComposeRequests().empty());
    EXPECT_TRUE(ct::MessageBoxes().empty());
    EXPECT_FALSE(DeviceFileExists(u"\\Temp\\vCalendar.vcs"));
    ext->Release();
}

TEST_F(PimMenuTest, AComposerThatCannotOpenIsTold) {
    IContextMenu* ext = CreateMenuExtension(CLSID_ContactsMenuExtension, {ann_});
    // The two items are the vCard and the message to the mobile number; Ann has no e-mail address.
    ASSERT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 2);
    // Not a real window. The value is only compared with the owner of the message box, which is
    // the foreground window at that moment.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    ce::SetForegroundWindow(owner);
    ct::ArmFault(ct::kMailCompose, 1);
    CMINVOKECOMMANDINFO info = Invoke(u"Send Contact as vCard");
    // The failed compose call is reported in a box and not to the host, which still gets S_OK.
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
    auto boxes = ct::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, u"The message composer could not be opened.");
    EXPECT_EQ(boxes[0].caption, u"Multimedia Messages");
    EXPECT_EQ(boxes[0].type, 0u);
    ext->Release();
}

TEST_F(PimMenuTest, OneContactWithANumber) {
    IContextMenu* ext = CreateMenuExtension(CLSID_ContactsMenuExtension, {ann_});
    EXPECT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 2);
    // Each item goes to the host's position: the later one shows above.
    EXPECT_EQ(Shown(menu_),
              (std::vector<std::u16string>{u"Send MMS to Mobile", u"Send Contact as vCard"}));
    auto tree = ce::MenuTree(menu_);
    // The vCard is inserted first and takes 100. The mobile item takes 101 and goes to the same
    // position 0, which pushes the vCard down to index 1.
    EXPECT_EQ(tree[1].id, kFirst) << "the vCard at the first identifier";
    EXPECT_EQ(tree[0].id, kFirst + 1);

    WCHAR buffer[10];
    // Filled with a visible character so that a missing terminator would show: the string below
    // would run on into the # signs.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // A capacity of 10 gives 5 characters here, as if it were counted in bytes. The insert
    // extension counts the same argument in characters.
    EXPECT_EQ(ext->GetCommandString(kFirst + 1, 0, nullptr, buffer, 10), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"Send ") << "at most half the capacity";
    EXPECT_EQ(ext->GetCommandString(kFirst + 2, 0, nullptr, buffer, 10), E_FAIL)
        << "no e-mail item";

    CMINVOKECOMMANDINFO info = Invoke(u"Send MMS to Mobile");
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
    auto requests = ct::ComposeRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The spaces and the hyphen go, while the leading plus sign stays.
    EXPECT_EQ(requests[0].to, u"+447700900123") << "separators removed";
    EXPECT_FALSE(requests[0].hasAttachments);
    EXPECT_EQ(requests[0].attachmentCount, 0u);
    EXPECT_EQ(requests[0].messageClass, u"IPM.MMS");

    // Identifier 100 is the vCard although it stands second in the menu: identifiers follow the
    // order of insertion and not the order shown.
    info = InvokeId(kFirst);
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
    requests = ct::ComposeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].attachments, u"\\Temp\\vCard.vcf");
    EXPECT_EQ(requests[1].attachmentBytes.rfind("BEGIN:VCARD\r\n", 0), 0u);
    EXPECT_NE(requests[1].attachmentBytes.find("Ann"), std::string::npos)
        << requests[1].attachmentBytes;
    ext->Release();
}

TEST_F(PimMenuTest, PolicyGraysAndVoiceMailAddsItems) {
    // With the policy at 0 the items are still inserted, but grayed.
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kPolicyKey, u"00001033", 0));
    InstallVoiceMail();
    IContextMenu* ext = CreateMenuExtension(CLSID_ContactsMenuExtension, {cy_});
    // One vCard item, plus two kinds of message for each of the two destinations, the number and
    // the address.
    EXPECT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 5);
    EXPECT_EQ(Shown(menu_), (std::vector<std::u16string>{u"Send Voice Mail to E-mail (grayed)",
                                                         u"Send MMS to E-mail (grayed)",
                                                         u"Send Voice Mail to Mobile (grayed)",
                                                         u"Send MMS to Mobile (grayed)",
                                                         u"Send Contact as vCard (grayed)"}));
    // Graying is a state of the menu only. An invoke by text still finds the item and sends.
    CMINVOKECOMMANDINFO info = Invoke(u"Send Voice Mail to E-mail");
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
    auto requests = ct::ComposeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].to, u"cy@example.com");
    EXPECT_EQ(requests[0].messageClass, u"IPM.VoiceMail");
    ext->Release();
}

// Every item of the full contacts menu, picked by identifier and by text:
// its command string is its text, and it sends what it says.
TEST_F(PimMenuTest, EachContactsItemSendsWhatItSays) {
    InstallVoiceMail();
    IContextMenu* ext = CreateMenuExtension(CLSID_ContactsMenuExtension, {cy_});
    ASSERT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 5);
    // The rows follow the order of insertion, so the identifiers rise from 100 to 104, while the
    // menu shows the items the other way round.
    const struct {
        UINT id;
        const char16_t* text;
        const char16_t* to; // null: the vCard, attached
        const char16_t* messageClass;
    } rows[] = {{kFirst, u"Send Contact as vCard", nullptr, u"IPM.MMS"},
                {kFirst + 1, u"Send MMS to Mobile", u"07700900456", u"IPM.MMS"},
                {kFirst + 2, u"Send Voice Mail to Mobile", u"07700900456", u"IPM.VoiceMail"},
                {kFirst + 3, u"Send MMS to E-mail", u"cy@example.com", u"IPM.MMS"},
                {kFirst + 4, u"Send Voice Mail to E-mail", u"cy@example.com", u"IPM.VoiceMail"}};
    // Counts over all rows. Each row sends twice, once by identifier and once by text, so the
    // total reaches 10.
    size_t sent = 0;
    for (const auto& row : rows) {
        // Copying each 16-bit character into a char works because the item texts are plain ASCII.
        SCOPED_TRACE(
            std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)));
        WCHAR buffer[64] = {};
        // The size is given in bytes. 64 two-byte characters make 128, and half of that covers the
        // buffer exactly.
        EXPECT_EQ(ext->GetCommandString(row.id, 0, nullptr, buffer, sizeof buffer), S_OK);
        EXPECT_EQ(std::u16string(buffer), row.text);
        for (CMINVOKECOMMANDINFO info : {InvokeId(row.id), Invoke(row.text)}) {
            EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
            auto requests = ct::ComposeRequests();
            ASSERT_EQ(requests.size(), ++sent);
            const auto& request = requests.back();
            EXPECT_EQ(request.messageClass, row.messageClass);
            if (row.to) {
                EXPECT_EQ(request.to, row.to);
                EXPECT_EQ(request.attachmentCount, 0u);
            } else {
                // The vCard row has no recipient, so it is recognised by its attachment.
                EXPECT_EQ(request.attachments, u"\\Temp\\vCard.vcf");
            }
        }
    }
    ext->Release();
}

TEST_F(PimMenuTest, SeveralContactsMakeOneMessage) {
    IContextMenu* ext = CreateMenuExtension(CLSID_ContactsMenuExtension, {ann_, bo_, cy_});
    // One item for numbers and one for addresses. Voice mail is not installed in this test, so it
    // adds none.
    EXPECT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 2) << "no vCard for several";
    CMINVOKECOMMANDINFO info = Invoke(u"Send MMS to Mobile");
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
    info = Invoke(u"Send MMS to E-mail");
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
    auto requests = ct::ComposeRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The recipients keep the order of the selection, and a contact without a number is passed
    // over without a message box.
    EXPECT_EQ(requests[0].to, u"+447700900123;07700900456") << "Bo has no number";
    // Ann has no address and is left out in the same way.
    EXPECT_EQ(requests[1].to, u"bo@example.com;cy@example.com");
    EXPECT_TRUE(ct::MessageBoxes().empty());
    ext->Release();

    // One bad number refuses the list instead of dropping a recipient.
    ext = CreateMenuExtension(CLSID_ContactsMenuExtension, {ann_, bad_});
    // The bad number still gets its menu item: numbers are checked when the message is sent and
    // not when the menu is built.
    EXPECT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 1);
    info = Invoke(u"Send MMS to Mobile");
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
    // The total is still the two requests from before, so Ann's good number was not sent alone.
    EXPECT_EQ(ct::ComposeRequests().size(), 2u);
    ASSERT_EQ(ct::MessageBoxes().size(), 1u);
    EXPECT_EQ(ct::MessageBoxes()[0].text, u"The phone number is not valid.");
    ext->Release();

    // A number of separators only normalises to nothing: refused and told,
    // alone or next to a good one.
    long dashes = ct::PimBuilder()
                      .Contact()
                      .Set(kPropFirstName, u"Dash")
                      .Set(kPropMobileTelephoneNumber, u" - ")
                      .Save();
    ASSERT_NE(dashes, 0);
    // The number is not empty before its separators are removed, so the menu offers the mobile
    // item for it.
    const std::vector<std::vector<long>> selections = {{dashes}, {ann_, dashes}};
    for (size_t i = 0; i < selections.size(); ++i) {
        SCOPED_TRACE(i);
        // The box for the bad number is already in the list, so each round is measured against the
        // count it starts with.
        const size_t shown = ct::MessageBoxes().size();
        ext = CreateMenuExtension(CLSID_ContactsMenuExtension, selections[i]);
        // A menu of its own for each round, since menu_ still holds the items of the earlier
        // queries.
        HMENU menu = CreatePopupMenu();
        // The number of items differs between the rounds: a single contact also gets the vCard
        // item, and two contacts do not.
        EXPECT_GE(ext->QueryContextMenu(menu, 0, kFirst, kLast, 0), 1);
        info = Invoke(u"Send MMS to Mobile");
        EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
        EXPECT_EQ(ct::ComposeRequests().size(), 2u) << "nothing sent";
        ASSERT_EQ(ct::MessageBoxes().size(), shown + 1);
        EXPECT_EQ(ct::MessageBoxes().back().text, u"The phone number is not valid.");
        DestroyMenu(menu);
        ext->Release();
    }
}

TEST_F(PimMenuTest, WithoutASelectionTheSendsShowTheirCheck) {
    // The site is there, but its selection block has no bytes, not even a count.
    IContextMenu* ext = Create<IContextMenu>(CLSID_ContactsMenuExtension, IID_IContextMenu, "");
    EXPECT_EQ(ext->QueryContextMenu(menu_, 0, kFirst, kLast, 0), 0);
    EXPECT_TRUE(ce::MenuTree(menu_).empty());
    CMINVOKECOMMANDINFO info = InvokeId(kFirst);
    EXPECT_EQ(ext->InvokeCommand(&info), S_OK) << "no item was inserted: nothing runs";
    EXPECT_TRUE(ct::MessageBoxes().empty());
    ext->Release();
}

TEST_F(PimMenuTest, InterfacesAndSite) {
    IContextMenu* ext = CreateMenuExtension(CLSID_ContactsMenuExtension, {ann_});
    IObjectWithSite* withSite = nullptr;
    // This reference is separate from ext and is released further down, before ext itself.
    ASSERT_EQ(ext->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)), S_OK);
    // The second table right after the first.
    EXPECT_EQ(reinterpret_cast<char*>(withSite), reinterpret_cast<char*>(ext) + sizeof(void*));
    IUnknown* unknown = nullptr;
    ASSERT_EQ(withSite->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // COM requires one IUnknown address per object, whichever interface is asked, because hosts
    // compare these pointers to recognise an object.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(ext));
    unknown->Release();
    // Starts as a non-null value, so that the check below proves that a refused query sets the
    // result to null.
    void* out = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(ext->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ext->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(withSite->GetSite(IID_IUnknown, nullptr), E_POINTER);
    // Passing null drops the site. After that GetSite has nothing to hand out, fails, and sets its
    // result to null.
    withSite->SetSite(nullptr);
    EXPECT_EQ(withSite->GetSite(IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    withSite->Release();

    // The downcast is valid because ext was created from the contacts class; OpenItem is not part
    // of IContextMenu.
    IContactsContextMenu* contacts = static_cast<IContactsContextMenu*>(ext);
    IDispatch* item = nullptr;
    // A missing result pointer gives E_INVALIDARG here, where QueryInterface and GetSite answer
    // E_POINTER.
    EXPECT_EQ(contacts->OpenItem(nullptr, ann_), E_INVALIDARG);
    EXPECT_EQ(contacts->OpenItem(&item, ann_), S_OK);
    ASSERT_NE(item, nullptr);
    item->Release();
    // item still holds the address released above, so the null check shows that a failed lookup
    // clears it.
    EXPECT_TRUE(FAILED(contacts->OpenItem(&item, 999999)));
    EXPECT_EQ(item, nullptr);
    ext->Release();
}

// One full invoke of each command under each fault: it sends or it does
// nothing, never a request without its attachment, and every object goes.
TEST_F(PimMenuTest, InvokeUnderFaults) {
    struct Command {
        const char* name;
        const CLSID* clsid;
        std::vector<long> oids;
        const char16_t* text;
        const char16_t* to; // the whole list; null for an attachment
    } commands[] = {
        {"vcard", &CLSID_ContactsMenuExtension, {ann_}, u"Send Contact as vCard", nullptr},
        {"numbers",
         &CLSID_ContactsMenuExtension,
         {ann_, cy_},
         u"Send MMS to Mobile",
         u"+447700900123;07700900456"},
        {"addresses",
         &CLSID_ContactsMenuExtension,
         {bo_},
         u"Send MMS to E-mail",
         u"bo@example.com"},
        {"calendar", &CLSID_CalendarMenuExtension, {meeting_}, u"Send via MMS", nullptr},
        {"tasks", &CLSID_TasksMenuExtension, {task_}, u"Send via MMS", nullptr},
        {"voice mail to numbers",
         &CLSID_ContactsMenuExtension,
         {cy_},
         u"Send Voice Mail to Mobile",
         u"07700900456"},
        {"voice mail to addresses",
         &CLSID_ContactsMenuExtension,
         {cy_},
         u"Send Voice Mail to E-mail",
         u"cy@example.com"},
    };
    // Needed by the two voice mail commands, whose items would otherwise not be in the menu.
    InstallVoiceMail();
    const char* points[] = {ct::kHeapAlloc,   ct::kFileOpen,    ct::kFileWrite,  ct::kFileClose,
                            ct::kStoreLookup, ct::kMailCompose, ct::kStringLoad, ct::kMenuInsert};
    for (const Command& c : commands) {
        for (const char* point : points) {
            for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
                // The fault moves one call further with each pass until a pass does not reach it.
                // That pass has to send normally, and it ends the loop.
                for (int nth = 1;; ++nth) {
                    SCOPED_TRACE(std::string(c.name) + " " + point + " call " +
                                 std::to_string(nth) +
                                 (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                    // A cap against a loop without end, higher than in the other fault tests.
                    ASSERT_LT(nth, 500);
                    const long blocks = ct::LiveHeapBlocks();
                    ct::ClearComposeRequests();
                    // Files left by an earlier pass are removed, so that they cannot pass for the
                    // attachment of this one.
                    DeleteFileW(u"\\Temp\\vCard.vcf");
                    DeleteFileW(u"\\Temp\\vCalendar.vcs");
                    HMENU menu = CreatePopupMenu();
                    // Armed before the extension is made, so creating it, giving it the site and
                    // querying the menu are tested as well as the invoke.
                    ct::ArmFault(point, nth, mode);
                    const long before = ct::FaultsInjected(point);
                    IContextMenu* ext = nullptr;
                    {
                        // The host's own calls may fail too.
                        IClassFactory* f = nullptr;
                        if (SUCCEEDED(DllGetClassObject(*c.clsid, IID_IClassFactory,
                                                        reinterpret_cast<void**>(&f)))) {
                            f->CreateInstance(nullptr, IID_IContextMenu,
                                              reinterpret_cast<void**>(&ext));
                            f->Release();
                        }
                    }
                    if (ext) {
                        std::string block = CeItemRefArrayBlock(c.oids);
                        // Under a heap fault the site can be null. The extension is then given a
                        // null site and has no selection.
                        IUnknown* site = CeCreateSelectionSite(g_moduleContext->itemRefFormat,
                                                               block.data(), block.size());
                        IObjectWithSite* ws = nullptr;
                        ext->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&ws));
                        if (ws) {
                            ws->SetSite(site);
                            ws->Release();
                        }
                        if (site)
                            site->Release();
                        // The count is ignored because a fault may leave items out. The invoke
                        // then finds no match for its text and still returns S_OK.
                        ext->QueryContextMenu(menu, 0, kFirst, kLast, 0);
                        CMINVOKECOMMANDINFO info = Invoke(c.text);
                        EXPECT_EQ(ext->InvokeCommand(&info), S_OK);
                        ext->Release();
                    }
                    const bool injected = ct::FaultsInjected(point) > before;
                    // The fault is taken away before the checks and the cleanup of the menu, so
                    // these run without it.
                    ct::DisarmFault(point);
                    DestroyMenu(menu);
                    for (const ce::ComposeRequest& r : ct::ComposeRequests()) {
                        // A lookup that fails says the contact is not there: it is
                        // skipped, as a deleted one would be.
                        const bool lookup = point == std::string(ct::kStoreLookup);
                        // A request that the composer refused is recorded too; its recipients are
                        // not checked, since nothing was sent.
                        if (r.result == S_OK) {
                            EXPECT_EQ(r.hasTo, c.to != nullptr);
                            // The list has to be complete, except when a lookup failed. If Ann's
                            // lookup fails in the two-number command, 07700900456 alone is
                            // accepted.
                            EXPECT_TRUE(!c.to || r.to == c.to ||
                                        (lookup &&
                                         c.to == std::u16string(u"+447700900123;07700900456") &&
                                         (r.to == u"+447700900123" || r.to == u"07700900456")))
                                << "every recipient or no message: " << ce::ToUtf8(r.to);
                        }
                        // This holds for refused requests too: the file must be readable at the
                        // moment the composer is called.
                        if (r.hasAttachments) {
                            EXPECT_TRUE(r.attachmentRead) << "no request without its attachment";
                            // Both formats close a component with an END: line, so a file that was
                            // cut off before it is caught here.
                            EXPECT_NE(r.attachmentBytes.find("END:"), std::string::npos);
                        }
                    }
                    // The extension, the class factory and any other counted object must be gone,
                    // whether the command sent or not.
                    EXPECT_EQ(moduleRefCount, 0);
                    if (ulctest::kHeapCountIsExact) {
                        EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                    }
                    if (!injected) {
                        // Without a fault, doing nothing is no longer accepted: there must be
                        // exactly one request.
                        EXPECT_EQ(ct::ComposeRequests().size(), 1u) << "a clean run sends";
                        ulctest::RecordCleanPass(std::string(c.name) + " " + point,
                                                 mode == ct::FaultMode::Persistent, nth);
                        break;
                    }
                }
            }
        }
    }
}

} // namespace
