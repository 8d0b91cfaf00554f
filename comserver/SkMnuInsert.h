// The text-message composer's insert extension: five items on the insert
// submenu that turn the text message being written into a multimedia
// message, carrying over its subject and recipients.
#pragma once

#include <cstdint>

#include "platform/ce/com.h"
#include "platform/ce/messaging.h"
#include "platform/ce/shell.h"
#include "strings/CString.h"

class ULC_TestAccess;

constexpr int kInsertItemCount = 5;

// The site's table first (also its IUnknown, with a sixth slot that destroys
// the object), the menu's second. The count is atomic: the composer may hand
// the object to other threads.
class InsertMenuExtension final : public IObjectWithSite, public IContextMenu {
  public:
    // Count 1; counted in moduleRefCount until destroyed.
    InsertMenuExtension();

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG CE_STDMETHODCALLTYPE AddRef() override;
    ULONG CE_STDMETHODCALLTYPE Release() override;
    HRESULT CE_STDMETHODCALLTYPE SetSite(IUnknown* site) override;
    HRESULT CE_STDMETHODCALLTYPE GetSite(REFIID iid, void** site) override;
    // Releases the site and the texts, leaves moduleRefCount; frees the
    // memory when asked.
    virtual void Destroy(BOOL freeMemory);

    HRESULT CE_STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT position, UINT firstId,
                                                  UINT lastId, UINT flags) override;
    HRESULT CE_STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    HRESULT CE_STDMETHODCALLTYPE GetCommandString(UINT_PTR id, UINT type, UINT* reserved,
                                                  WCHAR* buffer, UINT capacity) override;

    // The message being composed and the composer's form, from the site's
    // selection block; *message carries a reference, *form is borrowed.
    // 87 for a null out pointer; failures as HRESULTs.
    HRESULT GetCurrentMessage(IMessage** message, IComposerForm** form);
    // The message's subject (empty when it has none).
    HRESULT ReadSubject(IMessage* message, CString& subject);
    // The recipients' addresses, each followed by ";".
    HRESULT ReadRecipients(IMessage* message, CString& recipients);

  private:
    friend class ULC_TestAccess;
    ~InsertMenuExtension();

    volatile LONG refCount;
    IUnknown* site;
    uint32_t commandIds[kInsertItemCount];
    CString itemTexts[kInsertItemCount];
};

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(InsertMenuExtension) == 56, "two tables, count, site, five ids, five texts");
#endif

// The text of the first item of `menu` at `position` into `text`; false when
// the menu has no such item.
bool ReadMenuItemText(HMENU menu, UINT position, CString& text);

// A new extension with count 1; null when memory runs out.
InsertMenuExtension* NewInsertMenuExtension();
