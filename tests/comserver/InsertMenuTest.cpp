// The text-message composer's insert extension as the composer drives it:
// its submenu, the message read through the messaging subsystem, the
// composer's request and the debug lines.
#include <gtest/gtest.h>

#include <regex>

#include "comserver/SkMnuInsert.h"
#include "platform/ce/device.h"
#include "tests/comserver/ComServerFixture.h"
#include "tests/support/RegistryHelpers.h"

namespace {

namespace ct = ce::testing;

// Drives the insert extension through its COM interfaces, as the composer would, and checks three
// results: the items in the menu, the compose requests recorded by the platform, and the last
// debug line. Each test starts with the library attached, a menu whose third entry is the insert
// submenu, one stored message, and an extension whose site carries that message and the form.
// Tests that need another selection release the extension and make a new one, or create their own
// beside it. Everything taken must be given back before the base fixture's TearDown, which expects
// no live server objects or messaging objects.
constexpr UINT kFirst = 200;
const std::u16string kItems[] = {u"Picture...", u"Sound...", u"Video...", u"Record Video",
                                 u"Attachment..."};

class InsertMenuTest : public ulctest::ComServerTest {
  protected:
    void SetUp() override {
        ComServerTest::SetUp();
        // Attach must come before the extension is made: Create takes the clipboard format for the
        // site from g_moduleContext and uses 0 when there is no context.
        ASSERT_TRUE(Attach());
        // The composer's softkey menu: its insert submenu at position 2.
        menu_ = CreatePopupMenu();
        insert_ = CreatePopupMenu();
        AppendMenuW(menu_, MF_STRING, 1, u"Send");
        AppendMenuW(menu_, MF_STRING, 2, u"Cancel");
        AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(insert_), u"Insert");
        // This one item is there before the extension runs, so appended items start at index 1 of
        // the submenu.
        AppendMenuW(insert_, MF_STRING, 10, u"Text Template");
        form_ = ce::CreateComposerForm();
        // The subject is 50 characters, longer than the limit of 40 that the invoke test expects.
        // Its first letter differs from the rest, so a subject cut from the wrong end would show.
        std::u16string subject(50, u'S');
        subject[0] = u'T';
        entry_ = ce::AddMessage(subject, {u"a", u"b"});
        ext_ = MakeExtension(entry_);
        ASSERT_NE(ext_, nullptr);
    }
    void TearDown() override {
        // ext_ is still null when SetUp stopped at an earlier assertion. The extension and the
        // form go before the base TearDown, which counts what is left alive.
        if (ext_)
            ext_->Release();
        form_->Release();
        DestroyMenu(menu_);
        ComServerTest::TearDown();
    }
    IContextMenu* MakeExtension(const std::string& entry) {
        // Building overwrites selection_, so tests that switch to another message release the old
        // extension first. The caller owns the reference that comes back.
        ce::BuildComposerSelection(entry, form_, selection_);
        return Create<IContextMenu>(CLSID_InsertMenuExtension, IID_IContextMenu, selection_.block);
    }
    // The cast holds because ext_ is made from CLSID_InsertMenuExtension. It reaches methods that
    // IContextMenu does not have, such as ReadSubject.
    InsertMenuExtension* Object() { return static_cast<InsertMenuExtension*>(ext_); }
    static std::string Utf8(const std::u16string& s) { return ce::ToUtf8(s); }
    // The last debug line names the unit and a line.
    static void ExpectLastLine(const char* pattern) {
        // regex_match needs the whole line to fit, so each pattern ends with the newline. The line
        // number is matched as \d+ so that edits to the source do not break the tests.
        auto lines = ct::DebugLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::regex_match(Utf8(lines.back()), std::regex(pattern)))
            << Utf8(lines.back());
    }

    HMENU menu_ = nullptr, insert_ = nullptr;
    IComposerForm* form_ = nullptr;
    std::string entry_;
    ce::ComposerSelection selection_;
    IContextMenu* ext_ = nullptr;
};

TEST_F(InsertMenuTest, AppendsItsFiveItemsOnce) {
    EXPECT_EQ(ext_->QueryContextMenu(menu_, 0, kFirst, kFirst + 10, 0), S_OK);
    auto tree = ce::MenuTree(insert_);
    // One item was there before and five were added. Item i sits at index i + 1 with identifier
    // 200 + i, so the last is 204.
    ASSERT_EQ(tree.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tree[i + 1].text, kItems[i]);
        EXPECT_EQ(tree[i + 1].id, kFirst + i);
        EXPECT_FALSE(tree[i + 1].grayed);
    }
    // The composer keeps its menu: a menu that already starts with the
    // first item gets nothing more, only the states.
    HMENU own = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuW(own, MF_STRING, 1, u"a");
    AppendMenuW(own, MF_STRING, 2, u"b");
    AppendMenuW(own, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Insert");
    // Only two of the five items are present. The size staying at 2 shows that the first item
    // alone decides, and that missing ones are not filled in.
    AppendMenuW(sub, MF_STRING, 300, u"Picture...");
    AppendMenuW(sub, MF_STRING, 301, u"Sound...");
    // Grayed on purpose, so that the next query has a state to change back.
    EnableMenuItem(sub, 300, MF_GRAYED);
    EXPECT_EQ(ext_->QueryContextMenu(own, 0, 300, 310, 0), S_OK);
    EXPECT_EQ(ce::MenuTree(sub).size(), 2u);
    EXPECT_FALSE(ce::MenuTree(sub)[0].grayed) << "enabled again";

    // With this policy value at 0, the same query grays the items it finds and still adds none.
    ASSERT_TRUE(
        ulctest::SetDword(HKEY_LOCAL_MACHINE, u"\\Security\\Policies\\Policies", u"00001033", 0));
    EXPECT_EQ(ext_->QueryContextMenu(own, 0, 300, 310, 0), S_OK);
    EXPECT_EQ(ce::MenuTree(sub).size(), 2u);
    EXPECT_TRUE(ce::MenuTree(sub)[0].grayed);
    EXPECT_TRUE(ce::MenuTree(sub)[1].grayed);
    // Destroying a menu also destroys the submenus attached to it, so sub needs no call of its
    // own.
    DestroyMenu(own);
}

TEST_F(InsertMenuTest, ThreadingOffLeavesTheMenu) {
    // The setting is read during the query, so it takes effect on an extension that already
    // exists. Only the template item from SetUp stays in the submenu.
    ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER, u"\\Software\\Microsoft\\Inbox\\Settings\\OEM",
                                  u"SMSInboxThreadingDisabled", 1));
    EXPECT_EQ(ext_->QueryContextMenu(menu_, 0, kFirst, kFirst + 10, 0), S_OK);
    EXPECT_EQ(ce::MenuTree(insert_).size(), 1u);
    // Even a range that is wrong: the setting is looked at first.
    EXPECT_EQ(ext_->QueryContextMenu(menu_, 0, kFirst, kFirst - 1, 0), S_OK);
}

TEST_F(InsertMenuTest, MenuFailures) {
    // The last identifier lies below the first, so the range is empty. 0x80070057 in the debug
    // line is the value of E_INVALIDARG.
    EXPECT_EQ(ext_->QueryContextMenu(menu_, 0, kFirst, kFirst - 1, 0), E_INVALIDARG);
    ExpectLastLine(R"(FAILED\(0x80070057\) at comserver\\SkMnuInsert\.cpp:\d+\n)");
    // An empty menu has nothing at position 2, so no insert submenu is found and the failure is
    // logged as a null pointer.
    HMENU flat = CreatePopupMenu();
    EXPECT_EQ(ext_->QueryContextMenu(flat, 0, kFirst, kFirst + 10, 0), E_FAIL);
    ExpectLastLine(R"(NULL pointer comserver\\SkMnuInsert\.cpp:\d+\n)");
    DestroyMenu(flat);
    // The third insertion fails after two items went in. With the template item that makes three,
    // so items already added are not taken out again.
    ct::ArmFault(ct::kMenuInsert, 3);
    EXPECT_EQ(ext_->QueryContextMenu(menu_, 0, kFirst, kFirst + 10, 0), E_FAIL);
    ExpectLastLine(R"(Failed at comserver\\SkMnuInsert\.cpp:\d+\n)");
    EXPECT_EQ(ce::MenuTree(insert_).size(), 3u) << "the rest is not appended";
}

TEST_F(InsertMenuTest, InvokeOpensTheMultimediaComposer) {
    ASSERT_EQ(ext_->QueryContextMenu(menu_, 0, kFirst, kFirst + 10, 0), S_OK);
    CMINVOKECOMMANDINFO info = Invoke(u"Video...");
    EXPECT_EQ(ext_->InvokeCommand(&info), S_OK);
    auto requests = ct::ComposeRequests();
    ASSERT_EQ(requests.size(), 1u);
    const ce::ComposeRequest& r = requests[0];
    EXPECT_EQ(r.flags, 1u);
    EXPECT_EQ(r.bcc, u"/VC");
    // Every recipient is followed by a semicolon, the last one too.
    EXPECT_EQ(r.to, u"a;b;");
    EXPECT_EQ(r.subject, u"T" + std::u16string(39, u'S')) << "cut to MaxSubject (40)";
    EXPECT_EQ(r.body, u"/C-C");
    EXPECT_EQ(r.account, u"SMS");
    EXPECT_EQ(r.messageClass, u"IPM.MMS");
    EXPECT_FALSE(r.hasAttachments);
    EXPECT_EQ(ce::ComposerFormDetachCalls(form_), 1);

    // Each item's switch.
    const char16_t* switches[] = {u"/PV", u"/AU", u"/VC", u"/VR", u"/AT"};
    // switches runs parallel to kItems: entry i is the switch expected for item i. Requests pile
    // up over the test, so the newest one is read with back().
    for (int i = 0; i < 5; ++i) {
        info = Invoke(kItems[i].c_str());
        EXPECT_EQ(ext_->InvokeCommand(&info), S_OK);
        EXPECT_EQ(ct::ComposeRequests().back().bcc, switches[i]);
    }
    // The same extension obeys the new limit, so the value is read at each invoke. Three
    // characters of the subject leave T and two S.
    ASSERT_TRUE(ulctest::SetDword(
        HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI", u"MaxSubject", 3));
    info = Invoke(u"Sound...");
    EXPECT_EQ(ext_->InvokeCommand(&info), S_OK);
    EXPECT_EQ(ct::ComposeRequests().back().subject, u"TSS");
}

TEST_F(InsertMenuTest, VerbsThatNameNoItem) {
    // The menu is never queried in this test, so the verbs are judged without any items having
    // been inserted. A null verb succeeds but sends nothing, as the empty request list at the end
    // shows.
    struct Row {
        const char* name;
        CMINVOKECOMMANDINFO info;
        HRESULT result;
    } rows[] = {
        {"unknown text", Invoke(u"Pictures"), E_INVALIDARG},
        {"a number", InvokeId(kFirst), E_INVALIDARG},
        {"null verb", Invoke(nullptr), S_OK},
    };
    // The verb is a valid one, so only the record's size can be the cause of the refusal.
    CMINVOKECOMMANDINFO wrongSize = Invoke(u"Video...");
    wrongSize.size = 40;
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ext_->InvokeCommand(&row.info), row.result);
    }
    EXPECT_EQ(ext_->InvokeCommand(&wrongSize), E_INVALIDARG);
    EXPECT_EQ(ext_->InvokeCommand(nullptr), E_POINTER);
    ExpectLastLine(R"(NULL pointer comserver\\SkMnuInsert\.cpp:\d+\n)");
    EXPECT_TRUE(ct::ComposeRequests().empty());
    EXPECT_EQ(ce::ComposerFormDetachCalls(form_), 0);
}

TEST_F(InsertMenuTest, CommandStrings) {
    ASSERT_EQ(ext_->QueryContextMenu(menu_, 0, kFirst, kFirst + 10, 0), S_OK);
    WCHAR buffer[20];
    // Offset 3 from the first identifier picks the fourth item, whose 12 characters and terminator
    // fit into 20.
    EXPECT_EQ(ext_->GetCommandString(kFirst + 3, 0, nullptr, buffer, 20), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"Record Video");
    // This capacity counts characters, terminator included: 6 leaves room for 5 letters. The text
    // is still written although the call reports an error.
    EXPECT_EQ(ext_->GetCommandString(kFirst + 3, 0, nullptr, buffer, 6),
              STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buffer), u"Recor") << "cut and terminated";
    ExpectLastLine(R"(FAILED\(0x8007007a\) at comserver\\SkMnuInsert\.cpp:\d+\n)");
    // The offsets of the five items run from 0 to 4, so 7 names none.
    EXPECT_EQ(ext_->GetCommandString(kFirst + 7, 0, nullptr, buffer, 20), E_INVALIDARG);
}

TEST_F(InsertMenuTest, TheMessageAndFormFromTheSite) {
    IMessage* message = nullptr;
    IComposerForm* form = nullptr;
    // 87 is ERROR_INVALID_PARAMETER as a plain Win32 code and not an HRESULT, so the number itself
    // is compared.
    EXPECT_EQ(Object()->GetCurrentMessage(nullptr, &form), 87);
    ExpectLastLine(R"(Invalid parameter passed at comserver\\SkMnuInsert\.cpp:\d+\n)");
    ASSERT_EQ(Object()->GetCurrentMessage(&message, &form), S_OK);
    // The form comes back without a reference for the caller. Only the message is released below.
    EXPECT_EQ(form, form_);
    CString subject, recipients;
    EXPECT_EQ(Object()->ReadSubject(message, subject), S_OK);
    // ReadSubject gives the full 50 characters; the limit is applied later, on the way to the
    // compose request.
    EXPECT_EQ(subject.Length(), 50);
    EXPECT_EQ(Object()->ReadRecipients(message, recipients), S_OK);
    EXPECT_EQ(std::u16string(recipients), u"a;b;");
    message->Release();

    // A message without subject or recipients.
    ext_->Release();
    // An absent subject or recipient list is a success with an empty string. The strings still
    // hold the first message's values, so this also shows that they are cleared.
    ext_ = MakeExtension(ce::AddMessage(u"", {}));
    ASSERT_EQ(Object()->GetCurrentMessage(&message, &form), S_OK);
    EXPECT_EQ(Object()->ReadSubject(message, subject), S_OK);
    EXPECT_TRUE(subject.IsEmpty());
    EXPECT_EQ(Object()->ReadRecipients(message, recipients), S_OK);
    EXPECT_TRUE(recipients.IsEmpty());
    message->Release();

    // A message the subsystem does not know.
    ext_->Release();
    // The length is given because the identifier contains zero bytes, which would end a plain C
    // string at once.
    ext_ = MakeExtension(std::string("\0\0\0\0\x7f\0\0\0", 8));
    EXPECT_EQ(Object()->GetCurrentMessage(&message, &form), MAPI_E_NOT_FOUND);
    // The pointer still held the released message before the call, so a failed call must set it to
    // null itself.
    EXPECT_EQ(message, nullptr);
}

TEST_F(InsertMenuTest, SelectionBlocksTheComposerMightHand) {
    struct Row {
        const char* name;
        std::string block;
    };
    ce::ComposerSelection good;
    ce::BuildComposerSelection(entry_, form_, good);
    std::string oneEntry = good.block;
    const int32_t one = 1;
    // A block starts with a 4-byte count, followed by the entries. Here the count says one while
    // the bytes of both entries stay, so the count decides and not the block's size.
    oneEntry.replace(0, 4, reinterpret_cast<const char*>(&one), 4);
    std::string swapped = good.block;
    const size_t entry = sizeof(ComposerEntry);
    std::string first = swapped.substr(4, entry);
    // The two entries trade places, so each is found where the other is expected.
    swapped.replace(4, entry, swapped.substr(4 + entry, entry));
    swapped.replace(4 + entry, entry, first);
    // A reference with length 0 and no bytes. The block stores only its address, so it has to live
    // until the loop below is done.
    ComposerMessageRef empty{0, nullptr};
    std::string emptyRef = good.block;
    void* ref = &empty;
    // The pointer to the message reference is in the first entry, one pointer's width after the
    // count.
    emptyRef.replace(4 + sizeof(void*), sizeof ref, reinterpret_cast<const char*>(&ref),
                     sizeof ref);
    // The block is cut to a single entry while the count claims 2147483647. Multiplying that by
    // the entry size does not fit 32 bits.
    const int32_t huge = 0x7FFFFFFF;
    std::string countTooBig = good.block.substr(0, 4 + entry);
    countTooBig.replace(0, 4, reinterpret_cast<const char*>(&huge), 4);
    Row rows[] = {{"one entry", oneEntry},
                  {"entries swapped", swapped},
                  {"empty identifier", emptyRef},
                  {"count beyond the block", countTooBig},
                  {"empty", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IContextMenu* ext =
            Create<IContextMenu>(CLSID_InsertMenuExtension, IID_IContextMenu, row.block);
        CMINVOKECOMMANDINFO info = Invoke(u"Picture...");
        // Which error comes back is left open; what matters is that nothing is composed and the
        // form is not detached.
        EXPECT_TRUE(FAILED(ext->InvokeCommand(&info)));
        ext->Release();
    }
    EXPECT_TRUE(ct::ComposeRequests().empty());
    EXPECT_EQ(ce::ComposerFormDetachCalls(form_), 0);
}

// One full invoke under each fault: the composer opens with the whole
// request, or the command fails with nothing opened; every object and
// buffer of the messaging subsystem goes.
TEST_F(InsertMenuTest, InvokeUnderFaults) {
    // The fixture's form is alive during the whole test, so later counts are compared with this
    // number and not with zero.
    const long formObjects = ce::LiveMessagingObjects();
    const char* points[] = {ct::kHeapAlloc,        ct::kMapiLogon,      ct::kMapiOpenEntry,
                            ct::kMapiProps,        ct::kMapiRecipients, ct::kMailCompose,
                            ct::kClipboardRegister};
    for (const char* point : points) {
        for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            // Each pass moves the fault one call further. If an invoke reaches a point three
            // times, passes 1 to 3 fail there and pass 4 runs clean, which ends the loop.
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(point) + " call " + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                // Stops a run in which the fault is injected every time and the loop would never
                // end.
                ASSERT_LT(nth, 200);
                ct::ClearComposeRequests();
                const long blocks = ct::LiveHeapBlocks();
                ct::ArmFault(point, nth, mode);
                const long before = ct::FaultsInjected(point);
                CMINVOKECOMMANDINFO info = Invoke(u"Sound...");
                const HRESULT hr = ext_->InvokeCommand(&info);
                const bool injected = ct::FaultsInjected(point) > before;
                // Disarmed before the checks, so that a persistent fault cannot hit the calls they
                // make.
                ct::DisarmFault(point);
                auto requests = ct::ComposeRequests();
                if (SUCCEEDED(hr)) {
                    ASSERT_EQ(requests.size(), 1u);
                    EXPECT_EQ(requests[0].to, u"a;b;");
                    EXPECT_EQ(requests[0].subject.size(), 40u);
                } else {
                    // A failed compose call may still be recorded, so the requests are judged by
                    // their result and not by their number.
                    for (const auto& r : requests)
                        EXPECT_NE(r.result, S_OK) << "nothing opened";
                }
                EXPECT_EQ(ce::LiveMessagingObjects(), formObjects) << "the form alone";
                EXPECT_EQ(ce::LiveMessagingBuffers(), 0);
                if (ulctest::kHeapCountIsExact) {
                    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                }
                EXPECT_EQ(moduleRefCount, 1) << "the extension alone";
                if (!injected) {
                    EXPECT_EQ(hr, S_OK);
                    ulctest::RecordCleanPass(std::string(point), mode == ct::FaultMode::Persistent,
                                             nth);
                    break;
                }
            }
        }
    }
}

} // namespace
