// Host-side control of the window manager and the messaging stand-ins: what
// a host application shows (menus as a tree, the composer's requests), the
// screen's DPI, the foreground window, and the messages and composer form
// that the text-message composer hands its extensions. Used by the simulator
// and tests; library code never calls it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ce/menus.h"
#include "platform/ce/messaging.h"

namespace ce {

// One item of a menu, top to bottom; a submenu carries its own items.
struct MenuItem {
    UINT id; // 0 for a submenu or separator
    std::u16string text;
    bool grayed;
    bool separator;
    std::vector<MenuItem> submenu;
    bool isSubmenu;
};
// The items of a menu, empty for an unknown one.
CE_API std::vector<MenuItem> MenuTree(HMENU menu);
// Menus made and not destroyed.
CE_API long LiveMenus();

// One MailComposeMessage call as the composer saw it. Texts that were null
// are empty with the matching flag false.
struct ComposeRequest {
    DWORD size = 0;
    DWORD flags = 0;
    std::u16string to, cc, bcc, subject, body, attachments, account, messageClass;
    bool hasTo = false, hasCc = false, hasBcc = false, hasSubject = false, hasBody = false,
         hasAttachments = false, hasAccount = false, hasMessageClass = false;
    DWORD attachmentCount = 0;
    bool attachmentRead = false; // the attachment file was there
    std::string attachmentBytes; // its bytes at the time of the call
    HRESULT result = S_OK;       // what the call answered
};
// The presenter sees each request that opened the composer.
using ComposePresenter = std::function<void(const ComposeRequest& request)>;
CE_API void SetComposePresenter(ComposePresenter presenter);

// The screen's logical pixels per inch, both axes (96 until set).
CE_API void SetScreenDpi(int x, int y);
// What GetForegroundWindow answers (null until set).
CE_API void SetForegroundWindow(HWND window);

// A message of the messaging subsystem, found by its entry identifier
// (returned, 8 bytes) until the reset.
CE_API std::string AddMessage(const std::u16string& subject,
                              const std::vector<std::u16string>& recipients);
// Sessions and messaging objects alive now (sessions, messages, tables);
// each MAPILogonEx/OpenEntry/GetRecipientTable object counts until released.
CE_API long LiveMessagingObjects();
// Buffers handed out and not yet given to MAPIFreeBuffer.
CE_API long LiveMessagingBuffers();

// The text-message composer's form, with one reference; counts its Detach
// calls.
CE_API IComposerForm* CreateComposerForm();
CE_API int ComposerFormDetachCalls(IComposerForm* form);

// The text-message composer's selection block: a count of 2, then entry 0
// (the message of that entry identifier, whose reference record and
// identifier bytes are kept in `storage`, which must outlive the block) and
// entry 1 (the form).
struct ComposerSelection {
    std::string idBytes;
    ComposerMessageRef ref{};
    std::string block;
};
CE_API void BuildComposerSelection(const std::string& entryId, IComposerForm* form,
                                   ComposerSelection& selection);

} // namespace ce
