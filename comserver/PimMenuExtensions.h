// The menu extensions of Contacts, Calendar and Tasks: commands that send the
// selected item by MMS (as a vCard or vCalendar attachment) or start a
// message to the selected contacts' numbers or addresses.
//
// Each object starts with its two interface tables, the menu interface first
// (also its IUnknown), then its fields in their fixed order.
#pragma once

#include <cstdint>

#include "platform/ce/com.h"
#include "platform/ce/shell.h"
#include "platform/ce/comref.h"
#include "strings/CString.h"
#include "itemstore/ULC_Poom.h"

class ULC_TestAccess;

// The contacts extension's menu interface: IContextMenu and a seventh slot.
struct IContactsContextMenu : IContextMenu {
    // Opens the item by object identifier through the store's application
    // object into *item (with a reference). E_INVALIDARG for a null out
    // pointer; E_FAIL without an application object or on any fault inside.
    virtual HRESULT OpenItem(IDispatch** item, long oid) = 0;
};

// The identifiers of one selection: the site's "ItemRefArray" block read
// through the object's GetSite. *oids (freed by the caller with ce_free in
// every case) holds *count identifiers on success. E_INVALIDARG for a null
// object or array; a failure for no data object, no block, a count below 1
// or one the block cannot hold; E_OUTOFMEMORY.
HRESULT GetSelectedItems(IObjectWithSite* object, unsigned long** oids, int* count);

// Fills the compose record (attachment and recipients may be null) and calls
// MailComposeMessage; true when it answered S_OK.
bool ComposeMessage(bool voiceMail, const WCHAR* attachment, const WCHAR* recipients);

// Both extensions of a single item: the calendar's (appointments) and the
// tasks' (tasks), identical but for the store they export from.
template <poom_type Kind>
class SingleItemMenuExtension final : public IContextMenu, public IObjectWithSite {
  public:
    SingleItemMenuExtension();
    ~SingleItemMenuExtension();

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG CE_STDMETHODCALLTYPE AddRef() override;
    ULONG CE_STDMETHODCALLTYPE Release() override;
    HRESULT CE_STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT position, UINT firstId,
                                                  UINT lastId, UINT flags) override;
    HRESULT CE_STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    HRESULT CE_STDMETHODCALLTYPE GetCommandString(UINT_PTR id, UINT type, UINT* reserved,
                                                  WCHAR* buffer, UINT capacity) override;
    HRESULT CE_STDMETHODCALLTYPE SetSite(IUnknown* site) override;
    HRESULT CE_STDMETHODCALLTYPE GetSite(REFIID iid, void** site) override;

  private:
    friend class ULC_TestAccess;
    void SendItem();

    int32_t refCount;
    ComRef<IUnknown> site;
    uint32_t commandId;
    CString menuText;
};

using CalendarMenuExtension = SingleItemMenuExtension<POOM_APPOINTMENT>;
using TasksMenuExtension = SingleItemMenuExtension<POOM_TASK>;

class ContactsMenuExtension final : public IContactsContextMenu, public IObjectWithSite {
  public:
    ContactsMenuExtension();
    ~ContactsMenuExtension();

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG CE_STDMETHODCALLTYPE AddRef() override;
    ULONG CE_STDMETHODCALLTYPE Release() override;
    HRESULT CE_STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT position, UINT firstId,
                                                  UINT lastId, UINT flags) override;
    HRESULT CE_STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    HRESULT CE_STDMETHODCALLTYPE GetCommandString(UINT_PTR id, UINT type, UINT* reserved,
                                                  WCHAR* buffer, UINT capacity) override;
    HRESULT OpenItem(IDispatch** item, long oid) override;
    HRESULT CE_STDMETHODCALLTYPE SetSite(IUnknown* site) override;
    HRESULT CE_STDMETHODCALLTYPE GetSite(REFIID iid, void** site) override;

  private:
    friend class ULC_TestAccess;
    enum class Field { Mobile, Email };
    // The contact's mobile number and first e-mail address (either out may
    // be null), opened once; a text that cannot be read stays empty.
    // *copied (when given) turns false when memory ran out on the way.
    void ReadContactFields(long oid, CString* mobile, CString* email, bool* copied);
    void SendVcard();
    void SendToRecipients(Field field, bool voiceMail);

    // One row per menu item: the members keeping its identifier and text,
    // and what picking it sends. Defined with the code that uses it.
    struct Item;
    static const Item kItems[];

    int32_t refCount;
    ComRef<IUnknown> site;
    uint32_t phoneCommandId;
    uint32_t emailCommandId;
    uint32_t vcardCommandId;
    uint32_t voicePhoneCommandId;
    uint32_t voiceEmailCommandId;
    CString phoneText;
    CString emailText;
    CString vcardText;
    CString voicePhoneText;
    CString voiceEmailText;
};

#if UINTPTR_MAX == 0xFFFFFFFF
// Two interface tables, then the fields, as the hosts' debuggers show them.
static_assert(sizeof(CalendarMenuExtension) == 24);
static_assert(sizeof(TasksMenuExtension) == 24);
static_assert(sizeof(ContactsMenuExtension) == 56);
#endif

// A new extension of each class with reference count 0 (the first
// QueryInterface takes the first reference); null when memory runs out.
IContextMenu* NewContactsMenuExtension();
IContextMenu* NewCalendarMenuExtension();
IContextMenu* NewTasksMenuExtension();
