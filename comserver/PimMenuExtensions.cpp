/*
 * Adds send commands to the context menus of Contacts, Calendar and Tasks and carries them out
 * when one is picked. An extension is given a site, builds its items in QueryContextMenu while
 * noting the identifiers it used, and InvokeCommand maps the picked verb back to one of them. The
 * selection is not kept between those calls: each reads it afresh through the site, using the
 * clipboard format held in g_moduleContext. From there a command either exports one item to a file
 * and attaches it, or gathers recipients, and both ways end in ComposeMessage. An identifier
 * member of 0 means that the item is not in the menu, and the lookups rely on this.
 */
#include "comserver/PimMenuExtensions.h"

#include <iterator>
#include <new>

#include "comserver/ModuleContext.h"
#include "platform/ce/comref.h"
#include "global/ResourceModule.h"
#include "global/Settings.h"
#include "global/ULC_Global.h"
#include "platform/ce/heap.h"
#include "platform/ce/menus.h"
#include "platform/ce/messaging.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/ui.h"
#include "strings/TextUtil.h"

namespace {

// Export writes to these fixed paths and the composer is handed the same path, so a later export
// of the same sort reuses the file name.
constexpr const WCHAR* kVcardPath = u"\\Temp\\vCard.vcf";
constexpr const WCHAR* kVcalendarPath = u"\\Temp\\vCalendar.vcs";

// The resource module the library's start-up made, or null outside attach
// (and after a refused one). Asking never creates the ULC_Global singleton.
ResourceModule* Resources() {
    ULC_Global* global = ULC_Global::GetExistingGlobal();
    return global ? global->resourceModule : nullptr;
}

// Without a resource module the text stays empty, and CommandOf skips empty texts, so such an item
// can be picked by number but not by text.
CString LoadMenuText(int32_t id) {
    CString text;
    if (ResourceModule* r = Resources())
        r->LoadText(text, id);
    return text;
}

void ShowMessage(int32_t textId) {
    if (ResourceModule* r = Resources())
        r->ShowMessage(GetForegroundWindow(), textId, ulc_text::kSendMenu, MB_OK);
}

// Inserts one item at the host's position (so a later one shows above it)
// and grays it when the policy says so. False when the menu refused it.
bool InsertItem(HMENU menu, UINT position, UINT id, const CString& text, bool enabled) {
    if (!InsertMenuW(menu, position, MF_BYPOSITION, id, text))
        return false;
    // Graying finds the item by its identifier, so it has to follow the insertion. A grayed item
    // still counts as inserted and uses up its identifier.
    if (!enabled)
        EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
    return true;
}

// The command identifier of the verb: its lower 16 bits when it is a number,
// else the identifier of the first item text equal to it (0 for none).
UINT CommandOf(const CMINVOKECOMMANDINFO* info, const CString* const* texts, const uint32_t* ids,
               int count) {
    // The verb field holds either a small number or a pointer to text, told apart by the upper
    // bits: 0x00000065 is command 101, while 0x00010004 has a nonzero upper part and is read as a
    // string.
    const UINT_PTR verb = reinterpret_cast<UINT_PTR>(info->verb);
    if ((verb >> 16) == 0)
        return static_cast<UINT>(verb & 0xFFFF);
    // texts and ids run in parallel. The first equal text decides even if its identifier is 0,
    // which callers take as no command.
    for (int i = 0; i < count; ++i)
        if (!texts[i]->IsEmpty() && ce_wcscmp(texts[i]->GetBuffer(), info->verb) == 0)
            return ids[i];
    return 0;
}

// The item's text into the host's buffer: at most capacity / 2 characters.
HRESULT CopyCommandText(const CString& text, WCHAR* buffer, UINT capacity) {
    if (!buffer || capacity == 0)
        return E_INVALIDARG;
    ce_wcscpyn(buffer, text, capacity / 2 + 1);
    return S_OK;
}

// The two interface pointers of an object differ, so the caller passes both. IUnknown is answered
// with the menu pointer whichever interface was asked, because COM compares objects by that
// pointer. The output is cleared before the identifier is tested, so an unsupported interface
// leaves null behind.
HRESULT AnswerInterface(REFIID iid, void** object, IUnknown* menu, IUnknown* withSite) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IContextMenu)
        *object = menu;
    else if (iid == IID_IObjectWithSite)
        *object = withSite;
    else
        return E_NOINTERFACE;
    // The cast from void* works because a COM interface begins with the IUnknown slots. For a new
    // object this takes the count from 0 to 1.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

HRESULT AskSite(IUnknown* site, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    // With no site set there is nobody to ask, so GetSelectedItems cannot reach the host's
    // selection through the object.
    if (!site) {
        *object = nullptr;
        return E_FAIL;
    }
    return site->QueryInterface(iid, object);
}

// Sends one selected item of the store as an attachment at `path`.
void SendSelectedItem(IObjectWithSite* object, ULC_Poom* store, const WCHAR* path) {
    unsigned long* oids = nullptr;
    int count = 0;
    // The order of the tests matters: oids[0] may be read only once the call has succeeded and
    // count is 1, and the store must be present before Export is called on it.
    if (SUCCEEDED(GetSelectedItems(object, &oids, &count)) && count == 1 && store &&
        store->Export(static_cast<long>(oids[0]), path)) {
        if (!ComposeMessage(false, path, nullptr))
            ShowMessage(ulc_text::kComposerFailed);
    }
    // Reached on success and failure alike, since the caller owns the array in both cases.
    ce_free(oids);
}

} // namespace

HRESULT GetSelectedItems(IObjectWithSite* object, unsigned long** oids, int* count) {
    if (!object || !oids || !count)
        return E_INVALIDARG;
    *oids = nullptr;
    *count = 0;
    // The format needed to find the selection lives in the context. The outputs are already
    // cleared here, so the caller can still free the array after this failure.
    if (!g_moduleContext)
        return E_FAIL;
    return static_cast<HRESULT>(
        ULC_Poom::GetCurrentOID(object, oids, *count, g_moduleContext->itemRefFormat));
}

// The account comes from the settings in both cases; the message class does so only for ordinary
// messages, as voice mail has a fixed one.
bool ComposeMessage(bool voiceMail, const WCHAR* attachment, const WCHAR* recipients) {
    CString account, messageClass;
    GetStringSetting(ulc_setting::string::kAccountName, account);
    if (voiceMail)
        messageClass = u"IPM.VoiceMail";
    else
        GetStringSetting(ulc_setting::string::kMessageClass, messageClass);
    // Starting from zero leaves the members not set below empty. The record points into account
    // and messageClass, so both strings must outlive the MailComposeMessage call.
    MAILCOMPOSEFIELDS fields{};
    fields.size = sizeof fields;
    fields.flags = 1;
    fields.to = recipients;
    fields.attachments = attachment;
    fields.attachmentCount = attachment ? 1 : 0;
    fields.account = account;
    fields.messageClass = messageClass;
    return MailComposeMessage(&fields) == S_OK;
}

// --- calendar and tasks ------------------------------------------------------

template <poom_type Kind>
SingleItemMenuExtension<Kind>::SingleItemMenuExtension()
    : refCount(0), commandId(0), menuText(LoadMenuText(ulc_text::kCalendarMenu)) {
    // Counted from construction, not from the first AddRef, so DllCanUnloadNow answers S_FALSE
    // even while refCount is still 0.
    AddServerReference();
}

template <poom_type Kind> SingleItemMenuExtension<Kind>::~SingleItemMenuExtension() {
    // The site is let go while this object still counts as live; once the server count drops,
    // DllCanUnloadNow may answer S_OK.
    site.Reset();
    DropServerReference();
}

template <poom_type Kind>
HRESULT SingleItemMenuExtension<Kind>::QueryInterface(REFIID iid, void** object) {
    return AnswerInterface(iid, object, static_cast<IContextMenu*>(this),
                           static_cast<IObjectWithSite*>(this));
}

template <poom_type Kind> ULONG SingleItemMenuExtension<Kind>::AddRef() {
    // A plain increment, unlike moduleRefCount: it relies on the object being used on one thread
    // at a time.
    return static_cast<ULONG>(++refCount);
}

template <poom_type Kind> ULONG SingleItemMenuExtension<Kind>::Release() {
    if (--refCount != 0)
        return static_cast<ULONG>(refCount);
    // The object is gone after this, so the result below is a literal and not a read of refCount.
    HeapDelete(this);
    return 0;
}

template <poom_type Kind> HRESULT SingleItemMenuExtension<Kind>::SetSite(IUnknown* next) {
    site.Assign(next);
    return S_OK;
}

template <poom_type Kind>
HRESULT SingleItemMenuExtension<Kind>::GetSite(REFIID iid, void** object) {
    return AskSite(site.Get(), iid, object);
}

template <poom_type Kind>
HRESULT SingleItemMenuExtension<Kind>::QueryContextMenu(HMENU menu, UINT position, UINT firstId,
                                                        UINT lastId, UINT) {
    // Equal bounds are accepted, as they leave room for exactly one item.
    if (lastId < firstId)
        return E_INVALIDARG;
    const bool enabled = GetDwordSetting(ulc_setting::dword::kMenuPolicy) != 0;
    unsigned long* oids = nullptr;
    int count = 0;
    if (FAILED(GetSelectedItems(this, &oids, &count))) {
        // A selection that cannot be read is not reported as an error: 0 says that no items were
        // added, and the host can go on with its menu.
        ce_free(oids);
        return 0;
    }
    HRESULT inserted = 0;
    // The application object is asked for only with a single selection, which also guards the read
    // of oids[0] below.
    IPOutlookApp2* app = count == 1 ? ULC_Poom::GetOutlookApp() : nullptr;
    if (app) {
        // The item is opened only to learn that it can be; nothing is read from it. With firstId
        // 100, a successful insertion stores commandId 100 and returns 1.
        ComRef<IDispatch> item;
        if (SUCCEEDED(
                item.KeepOnSuccess(app->GetItemFromOid(static_cast<LONG>(oids[0]), item.Out()))) &&
            item) {
            commandId = firstId;
            if (InsertItem(menu, position, commandId, menuText, enabled))
                inserted = 1;
            else
                commandId = 0;
        }
    }
    ce_free(oids);
    return inserted;
}

template <poom_type Kind>
HRESULT SingleItemMenuExtension<Kind>::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    if (!info)
        return E_POINTER;
    // The size is checked before the verb is read, so a record of another layout is turned away.
    if (info->size != kInvokeRecordSize)
        return E_INVALIDARG;
    const CString* texts[] = {&menuText};
    const uint32_t ids[] = {commandId};
    // A numeric verb is compared with the identifier given to the menu, not with an offset from
    // firstId: for an item inserted as 100, verb 100 matches and verb 0 does not.
    const UINT id = CommandOf(info, texts, ids, 1);
    // An identifier of 0 is an item never inserted.
    if (id != 0 && id == commandId)
        SendItem();
    return S_OK;
}

template <poom_type Kind> void SingleItemMenuExtension<Kind>::SendItem() {
    if (!g_moduleContext)
        return;
    // The only point where the two kinds differ. Both export to the vCalendar path.
    ULC_Poom* store =
        Kind == POOM_APPOINTMENT ? g_moduleContext->appointmentsStore : g_moduleContext->tasksStore;
    SendSelectedItem(this, store, kVcalendarPath);
}

template <poom_type Kind>
HRESULT SingleItemMenuExtension<Kind>::GetCommandString(UINT_PTR id, UINT, UINT*, WCHAR* buffer,
                                                        UINT capacity) {
    // The test for 0 is needed because commandId is 0 too when no item was inserted, and the two
    // would match.
    if (id == 0 || id != commandId)
        return E_FAIL;
    return CopyCommandText(menuText, buffer, capacity);
}

// The member bodies are defined in this source file, so other units can link only to the kinds
// instantiated here. A further kind needs its own line.
template class SingleItemMenuExtension<POOM_APPOINTMENT>;
template class SingleItemMenuExtension<POOM_TASK>;

// --- contacts ----------------------------------------------------------------

ContactsMenuExtension::ContactsMenuExtension()
    : refCount(0), phoneCommandId(0), emailCommandId(0), vcardCommandId(0), voicePhoneCommandId(0),
      voiceEmailCommandId(0), phoneText(LoadMenuText(ulc_text::kContactPhoneMenu)),
      emailText(LoadMenuText(ulc_text::kContactEmailMenu)),
      vcardText(LoadMenuText(ulc_text::kContactVcardMenu)) {
    // The two voice-mail texts start empty, because they depend on a type name from the settings;
    // QueryContextMenu builds them.
    AddServerReference();
}

ContactsMenuExtension::~ContactsMenuExtension() {
    site.Reset();
    DropServerReference();
}

// The contacts menu's items, in the order a verb given as text is matched.
struct ContactsMenuExtension::Item {
    // Pointers to members let one static table serve all the objects: a row is applied to an
    // object with this->*.
    uint32_t ContactsMenuExtension::*commandId;
    CString ContactsMenuExtension::*text;
    // When this is set, InvokeCommand does not look at field or voiceMail.
    bool vcard; // sends the contact's vCard; else a message to `field`
    Field field;
    bool voiceMail;
};

// Row order decides which command wins when two items have the same text, as CommandOf stops at
// the first match.
const ContactsMenuExtension::Item ContactsMenuExtension::kItems[] = {
    {&ContactsMenuExtension::vcardCommandId, &ContactsMenuExtension::vcardText, true, Field::Mobile,
     false},
    {&ContactsMenuExtension::phoneCommandId, &ContactsMenuExtension::phoneText, false,
     Field::Mobile, false},
    {&ContactsMenuExtension::emailCommandId, &ContactsMenuExtension::emailText, false, Field::Email,
     false},
    {&ContactsMenuExtension::voicePhoneCommandId, &ContactsMenuExtension::voicePhoneText, false,
     Field::Mobile, true},
    {&ContactsMenuExtension::voiceEmailCommandId, &ContactsMenuExtension::voiceEmailText, false,
     Field::Email, true},
};

HRESULT ContactsMenuExtension::QueryInterface(REFIID iid, void** object) {
    // The contacts interface extends IContextMenu, so this one pointer serves as IUnknown, as
    // IContextMenu and for the extra OpenItem slot.
    return AnswerInterface(iid, object, static_cast<IContactsContextMenu*>(this),
                           static_cast<IObjectWithSite*>(this));
}

ULONG ContactsMenuExtension::AddRef() {
    return static_cast<ULONG>(++refCount);
}

ULONG ContactsMenuExtension::Release() {
    if (--refCount != 0)
        return static_cast<ULONG>(refCount);
    HeapDelete(this);
    return 0;
}

HRESULT ContactsMenuExtension::SetSite(IUnknown* next) {
    site.Assign(next);
    return S_OK;
}

HRESULT ContactsMenuExtension::GetSite(REFIID iid, void** object) {
    return AskSite(site.Get(), iid, object);
}

HRESULT ContactsMenuExtension::OpenItem(IDispatch** item, long oid) {
    if (!item)
        return E_INVALIDARG;
    *item = nullptr;
    // Nothing in this call throws here; the guard stays because the store's
    // object model is outside code, and no exception may leave the host's call.
    try {
        IPOutlookApp2* app = ULC_Poom::GetOutlookApp();
        if (!app)
            return E_FAIL;
        // The store's own result is passed on unchanged, which lets ReadContactFields tell a lack
        // of memory from a contact that is gone.
        return app->GetItemFromOid(static_cast<LONG>(oid), item);
    } catch (...) {
        *item = nullptr;
        return E_FAIL;
    }
}

void ContactsMenuExtension::ReadContactFields(long oid, CString* mobile, CString* email,
                                              bool* copied) {
    bool whole = true;
    ComRef<IDispatch> item;
    // A contact that is gone is skipped; one that memory could not open is
    // a recipient lost.
    HRESULT opened = OpenItem(item.Out(), oid);
    whole = opened != E_OUTOFMEMORY;
    ComRef<IContact> contact;
    if (SUCCEEDED(opened) && item) {
        HRESULT asked = contact.QueryFrom(item.Get(), IID_IContact);
        // Overwriting the flag loses nothing: this branch needs a successful open, so it was still
        // true.
        whole = asked != E_OUTOFMEMORY;
    }
    // Shared by both properties, with the getter passed in. It does nothing for a field the caller
    // did not ask for or when no contact was obtained.
    auto read = [&](CString* out, HRESULT (CE_STDMETHODCALLTYPE IContact::*get)(BSTR*)) {
        if (!out || !contact)
            return;
        BSTR value = nullptr;
        HRESULT hr = (contact.Get()->*get)(&value);
        if (hr == E_OUTOFMEMORY)
            whole = false;
        if (SUCCEEDED(hr) && value) {
            *out = value;
            // Detects a failed copy: a value of "555" that leaves the string empty was lost,
            // whereas an empty value simply means the contact has no such entry.
            if (out->IsEmpty() && value[0])
                whole = false;
        }
        // The getter hands over ownership of the string; SysFreeString accepts null, so the
        // failure path needs no test.
        SysFreeString(value);
    };
    read(mobile, &IContact::get_MobileTelephoneNumber);
    read(email, &IContact::get_Email1Address);
    // The flag is only ever lowered, so a caller can pass the same one for a series of contacts
    // and test it once at the end.
    if (!whole && copied)
        *copied = false;
}

HRESULT ContactsMenuExtension::QueryContextMenu(HMENU menu, UINT position, UINT firstId,
                                                UINT lastId, UINT) {
    if (lastId < firstId)
        return E_INVALIDARG;
    const bool enabled = GetDwordSetting(ulc_setting::dword::kMenuPolicy) != 0;
    unsigned long* oids = nullptr;
    int count = 0;
    if (FAILED(GetSelectedItems(this, &oids, &count))) {
        ce_free(oids);
        return 0;
    }
    // Identifiers are handed out in the order of the add calls. With firstId 10, enough range, and
    // one valid contact with number and address while voice mail is installed, vCard gets 10,
    // phone 11, voice to phone 12, e-mail 13 and voice to e-mail 14, and 5 is returned. On screen
    // they appear in reverse, as each goes in at the same position.
    UINT next = firstId;
    HRESULT inserted = 0;
    // One item inserted at the host's position; its identifier stays 0 when
    // the menu refused it.
    auto add = [&](uint32_t& id, const CString& text) {
        id = 0;
        // With firstId 10 and lastId 11 a third item is dropped and keeps identifier 0. The
        // counter moves only on success, so the used identifiers have no gaps.
        if (next > lastId || !InsertItem(menu, position, next, text, enabled))
            return;
        id = next++;
        ++inserted;
    };

    vcardCommandId = 0;
    // The vCard command needs exactly one contact, and count is tested first so that oids[0]
    // exists.
    if (count == 1 && g_moduleContext && g_moduleContext->contactsStore &&
        g_moduleContext->contactsStore->IsValidOID(static_cast<long>(oids[0])))
        add(vcardCommandId, vcardText);

    // One contact with a number, or with an address, is enough to offer that command for the whole
    // selection. No copied flag is passed, as a lost text here only affects which items appear.
    bool someNumber = false, someAddress = false;
    for (int i = 0; i < count; ++i) {
        CString mobile, email;
        ReadContactFields(static_cast<long>(oids[i]), &mobile, &email, nullptr);
        someNumber = someNumber || !mobile.IsEmpty();
        someAddress = someAddress || !email.IsEmpty();
    }
    ce_free(oids);

    const bool voiceMail = GetDwordSetting(ulc_setting::dword::kVoiceMailInstalled) != 0;
    CString typeName;
    if (voiceMail)
        GetStringSetting(ulc_setting::string::kVoiceMailTypeName, typeName);
    // The voice-mail texts come from the language file: only a format of one
    // text is given the type's name.
    auto voiceText = [&](CString& out, int32_t id) {
        CString format = LoadMenuText(id);
        if (FormatTakesOnlyStrings(format, 1))
            out.Format(format, typeName.GetBuffer());
        else
            out = format;
    };

    // Cleared before the condition, so identifiers from an earlier menu cannot match when the
    // items are not offered this time.
    phoneCommandId = voicePhoneCommandId = 0;
    if (someNumber) {
        add(phoneCommandId, phoneText);
        if (voiceMail) {
            voiceText(voicePhoneText, ulc_text::kVoicePhoneMenu);
            add(voicePhoneCommandId, voicePhoneText);
        }
    }
    emailCommandId = voiceEmailCommandId = 0;
    if (someAddress) {
        add(emailCommandId, emailText);
        if (voiceMail) {
            voiceText(voiceEmailText, ulc_text::kVoiceEmailMenu);
            add(voiceEmailCommandId, voiceEmailText);
        }
    }
    return inserted;
}

HRESULT ContactsMenuExtension::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    if (!info)
        return E_POINTER;
    if (info->size != kInvokeRecordSize)
        return E_INVALIDARG;
    // The arrays take their size from the table, so a new row takes part in the lookup without a
    // change here.
    constexpr int kContactsMenuItems = static_cast<int>(std::size(kItems));
    const CString* texts[kContactsMenuItems];
    uint32_t ids[kContactsMenuItems];
    for (int i = 0; i < kContactsMenuItems; ++i) {
        texts[i] = &(this->*kItems[i].text);
        ids[i] = this->*kItems[i].commandId;
    }
    const UINT id = CommandOf(info, texts, ids, kContactsMenuItems);
    if (id == 0)
        return S_OK; // no item, or one never inserted
    // The identifiers of one menu are distinct, so at most one item matches.
    for (const Item& item : kItems) {
        if (this->*item.commandId != id)
            continue;
        if (item.vcard)
            SendVcard();
        else
            SendToRecipients(item.field, item.voiceMail);
        break;
    }
    return S_OK;
}

void ContactsMenuExtension::SendVcard() {
    if (g_moduleContext)
        SendSelectedItem(this, g_moduleContext->contactsStore, kVcardPath);
}

void ContactsMenuExtension::SendToRecipients(Field field, bool voiceMail) {
    // Each recipient is checked on its own, so that several contacts make one
    // message to all of them; one bad entry refuses the whole list rather than
    // dropping a recipient unseen.
    CString list;
    // Two separate outcomes: an invalid entry is reported to the user, while an incomplete list
    // ends the command without a message.
    bool allValid = true;
    bool complete = true; // no recipient lost to a copy that could not be made
    unsigned long* oids = nullptr;
    int count = 0;
    if (SUCCEEDED(GetSelectedItems(this, &oids, &count))) {
        for (int i = 0; i < count; ++i) {
            CString entry;
            ReadContactFields(static_cast<long>(oids[i]), field == Field::Mobile ? &entry : nullptr,
                              field == Field::Email ? &entry : nullptr, &complete);
            // A contact without the wanted field is passed over and does not invalidate the
            // others.
            if (entry.IsEmpty())
                continue;
            // An entry of separators only normalises to nothing: it fails
            // its check like any other bad entry, and the user is told.
            NormalizeRecipientList(entry);
            if (!(field == Field::Mobile ? CheckPhoneNumber(entry, true)
                                         : CheckEmailAddress(entry, true)))
                allValid = false;
            // The length shows whether both appends worked: "123;" plus "456" and a separator must
            // give 4 + 3 + 1 = 8. Anything else means text was lost.
            const int expected = list.Length() + entry.Length() + 1;
            list += entry;
            list += u';';
            if (list.Length() != expected)
                complete = false;
        }
    }
    ce_free(oids);
    // Tested before the empty check below, otherwise a list emptied by lost copies would be
    // reported as a bad number or address.
    if (!complete)
        return; // memory ran out: nothing rather than a message to fewer people
    // Each entry brought its own separator, so the last is surplus: "123;456;" becomes "123;456".
    if (!list.IsEmpty() && list[list.Length() - 1] == u';')
        list.Delete(list.Length() - 1);
    // An empty list also arises when the selection could not be read or no contact had the field;
    // the user gets the same message as for a bad entry.
    if (list.IsEmpty() || !allValid) {
        ShowMessage(field == Field::Mobile ? ulc_text::kBadPhoneNumber
                                           : ulc_text::kBadEmailAddress);
        return;
    }
    if (!ComposeMessage(voiceMail, nullptr, list))
        ShowMessage(ulc_text::kComposerFailed);
}

HRESULT ContactsMenuExtension::GetCommandString(UINT_PTR id, UINT, UINT*, WCHAR* buffer,
                                                UINT capacity) {
    // Voice-mail texts are safe to use here because QueryContextMenu fills them before it gives
    // their items a nonzero identifier.
    for (const Item& item : kItems)
        if (id != 0 && this->*item.commandId == id)
            return CopyCommandText(this->*item.text, buffer, capacity);
    return E_FAIL;
}

// Allocated with HeapNew to pair with the HeapDelete in Release. The three makers have the
// signature of MenuExtensionMaker, which PimClassObject takes.
IContextMenu* NewContactsMenuExtension() {
    return HeapNew<ContactsMenuExtension>();
}
IContextMenu* NewCalendarMenuExtension() {
    return HeapNew<CalendarMenuExtension>();
}
IContextMenu* NewTasksMenuExtension() {
    return HeapNew<TasksMenuExtension>();
}
