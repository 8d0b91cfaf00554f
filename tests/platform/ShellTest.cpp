// The window manager's and the messaging subsystem's stand-ins: menus as a
// tree, the screen's context, the compose call's record of each request, and
// the messages, sessions and buffers of the messaging subsystem.
#include <gtest/gtest.h>

#include "platform/ce/files.h"
#include "platform/ce/shellhost.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace ct = ce::testing;

// Adds nothing to the device fixture; the suite name only groups the cases, which reach device
// files through the fixture's Host().
class ShellTest : public ulctest::DeviceTest {};

TEST_F(ShellTest, MenusByPositionAndByCommand) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, u"one"));
    // The order grows from "one" to "two, one" here, then to "two, three, one", and the popup
    // lands at position 3.
    ASSERT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION, 2, u"two"));
    ASSERT_TRUE(InsertMenuW(menu, 1, MF_BYCOMMAND, 3, u"three")); // before command 1
    // For a popup the id argument carries the submenu's handle. The submenu is still empty when it
    // is attached, so finding item 7 in the tree later shows that the parent refers to the same
    // menu and not to a snapshot.
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"sub"));
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 7, u"seven"));
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    auto tree = ce::MenuTree(menu);
    ASSERT_EQ(tree.size(), 4u);
    EXPECT_EQ(tree[0].text, u"two");
    EXPECT_EQ(tree[1].text, u"three");
    EXPECT_EQ(tree[2].text, u"one");
    ASSERT_TRUE(tree[3].isSubmenu);
    EXPECT_EQ(tree[3].submenu[0].id, 7u);
    EXPECT_EQ(GetSubMenu(menu, 3), sub);
    EXPECT_EQ(GetSubMenu(menu, 0), nullptr);

    // EnableMenuItem returns the state before the call, so graying answers MF_ENABLED and the next
    // call, which enables the item again, answers MF_GRAYED.
    EXPECT_EQ(EnableMenuItem(menu, 7, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED)
        << "found in the submenu";
    EXPECT_EQ(EnableMenuItem(menu, 7, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(menu, 99, MF_GRAYED), 0xFFFFFFFFu);
    EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
    EXPECT_TRUE(ce::MenuTree(menu)[0].grayed);

    // Filled with '#' so that a terminator in the result must come from the call. With cch at 4
    // there is room for three characters and the null: "three" becomes "thr", while cch comes back
    // as the full length, 5.
    WCHAR text[4] = {u'#', u'#', u'#', u'#'};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_ID;
    info.dwTypeData = text;
    info.cch = 4;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &info));
    EXPECT_EQ(std::u16string(text), u"thr") << "cut and terminated";
    EXPECT_EQ(info.cch, 5u);
    EXPECT_EQ(info.wID, 3u);
    EXPECT_FALSE(GetMenuItemInfoW(menu, 9, TRUE, &info));

    // The armed fault hits the next insert only; the count of 4 after it shows that a failed
    // append leaves no half-made item.
    ct::ArmFault(ct::kMenuInsert, 1);
    EXPECT_FALSE(AppendMenuW(menu, MF_STRING, 8, u"eight"));
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    // Taken while both menus exist, so destroying the parent must lower it by two. After that the
    // handles of both are dead: destroying the submenu fails and counting the parent's items gives
    // -1.
    const long live = ce::LiveMenus();
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(ce::LiveMenus(), live - 2) << "the submenu goes with it";
    EXPECT_FALSE(DestroyMenu(sub));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

TEST_F(ShellTest, TheScreensContext) {
    // The two values differ so that a mix-up of the horizontal and vertical resolution shows.
    ce::SetScreenDpi(192, 180);
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 192);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 180);
    EXPECT_EQ(GetDeviceCaps(dc, 8), 0);
    EXPECT_EQ(ct::ScreenContextsTaken(), 1);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "given back once";
    ct::ArmFault(ct::kScreenDc, 1);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    // The handle is only a value to compare; the test never uses it as a window.
    ce::SetForegroundWindow(reinterpret_cast<HWND>(0x10));
    EXPECT_EQ(GetForegroundWindow(), reinterpret_cast<HWND>(0x10));
}

TEST_F(ShellTest, ComposeRecordsTheAttachmentAsItWasThen) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr));
    ulctest::WriteHostFile(Host(u"\\Temp\\a.vcf"), "BEGIN:VCARD\r\nEND:VCARD\r\n");
    MAILCOMPOSEFIELDS fields{};
    fields.size = sizeof fields;
    fields.flags = 1;
    fields.to = u"+4412";
    fields.attachments = u"\\Temp\\a.vcf";
    fields.attachmentCount = 1;
    fields.messageClass = u"IPM.MMS";
    EXPECT_EQ(MailComposeMessage(&fields), S_OK);
    // Rewriting the file between the two calls tells a copy taken at compose time from a read made
    // later: request 0 must keep the vCard and request 1 must hold "changed".
    ulctest::WriteHostFile(Host(u"\\Temp\\a.vcf"), "changed");
    ct::ArmFault(ct::kMailCompose, 1);
    EXPECT_EQ(MailComposeMessage(&fields), E_FAIL);
    // A wrong size and a null pointer are refused before anything is recorded, whereas the
    // injected failure is recorded with its result. Four calls therefore leave two requests.
    fields.size = 40;
    EXPECT_EQ(MailComposeMessage(&fields), E_INVALIDARG);
    EXPECT_EQ(MailComposeMessage(nullptr), E_POINTER);
    auto requests = ct::ComposeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].attachmentBytes, "BEGIN:VCARD\r\nEND:VCARD\r\n");
    EXPECT_TRUE(requests[0].hasTo);
    EXPECT_FALSE(requests[0].hasSubject);
    EXPECT_EQ(requests[0].messageClass, u"IPM.MMS");
    EXPECT_EQ(requests[1].result, E_FAIL);
    EXPECT_EQ(requests[1].attachmentBytes, "changed");
}

TEST_F(ShellTest, MessagingSessionsMessagesAndBuffers) {
    std::string id = ce::AddMessage(u"Hello", {u"a@example.com", u"b@example.com"});
    IMAPISession* session = nullptr;
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), S_OK);
    IUnknown* object = nullptr;
    // The entry id is a run of bytes held in a string, so its length goes along with the pointer.
    ASSERT_EQ(session->OpenEntry(static_cast<ULONG>(id.size()),
                                 reinterpret_cast<const ENTRYID*>(id.data()), nullptr, 0, nullptr,
                                 &object),
              S_OK);
    auto* message = static_cast<IMessage*>(object);
    SPropTagArray tags = {1, {PR_SUBJECT_W}};
    ULONG count = 0;
    SPropValue* values = nullptr;
    ASSERT_EQ(message->GetProps(&tags, MAPI_UNICODE, &count, &values), S_OK);
    EXPECT_EQ(std::u16string(values[0].value.text), u"Hello");
    MAPIFreeBuffer(values);
    // A property the message lacks gives a warning, not a failure: the value array is still
    // allocated and must be freed. The tag's upper half stays 0x1000 and its lower half, the type,
    // changes from 0x001F to 0x000A.
    tags.tags[0] = 0x1000001F;
    EXPECT_EQ(message->GetProps(&tags, MAPI_UNICODE, &count, &values), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(values[0].tag, 0x1000000Au);
    MAPIFreeBuffer(values);

    IMAPITable* table = nullptr;
    ASSERT_EQ(message->GetRecipientTable(0, &table), S_OK);
    std::vector<std::u16string> seen;
    // Reads one row at a time until a successful call returns an empty set. That last set is a
    // buffer too, so it is freed before the loop ends.
    for (;;) {
        SRowSet* rows = nullptr;
        ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
        // Copied out because the set is freed before the count is tested for the end.
        const ULONG n = rows->count;
        for (ULONG r = 0; r < n; ++r) {
            seen.push_back(rows->rows[r].props[0].value.text);
            // Each row's properties are a buffer of their own and are reached through the set, so
            // they go first; the text was already copied into the vector.
            MAPIFreeBuffer(rows->rows[r].props);
        }
        MAPIFreeBuffer(rows);
        if (n == 0)
            break;
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a@example.com", u"b@example.com"}));
    EXPECT_EQ(ce::LiveMessagingBuffers(), 0);
    table->Release();
    message->Release();

    // The explicit length keeps the zero bytes; without it the string would end at the first one
    // and be empty.
    const std::string unknown("\0\0\0\0\x63\0\0\0", 8);
    EXPECT_EQ(session->OpenEntry(8, reinterpret_cast<const ENTRYID*>(unknown.data()), nullptr, 0,
                                 nullptr, &object),
              MAPI_E_NOT_FOUND);
    EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
    session->Release();
    EXPECT_EQ(ce::LiveMessagingObjects(), 0);
    ct::ArmFault(ct::kMapiLogon, 1);
    // The session variable still holds the released pointer here, so the null afterwards must have
    // been written by the failed logon.
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), MAPI_E_LOGON_FAILED);
    EXPECT_EQ(session, nullptr);
}

} // namespace
