// The host applications: Contacts, Calendar, Tasks and the text-message
// composer load the library's menu extensions as the device's do (the class
// from the device registry, the library by name through the loader, the
// extension through DllGetClassObject), show the menu and run its commands.
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "comserver/ClassIds.h"
#include "platform/ce/comhost.h"
#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/modules.h"
#include "platform/ce/registry.h"
#include "platform/ce/shell.h"
#include "platform/ce/shellhost.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Device.h"
#include "sim/Library.h"
#include "sim/Store.h"

namespace sim {
namespace {

// Both key prefixes end in a backslash, so a class identifier or a menu key is appended to them
// directly.
constexpr const char16_t* kClassesKey = u"\\Software\\Classes\\CLSID\\";
constexpr const char16_t* kExtensionsKey =
    u"\\Software\\Microsoft\\Shell\\Extensions\\ContextMenus\\";
// The range offered to QueryContextMenu for the extension's items. The composer's own items (1, 2,
// 10 and 11) lie below it, which lets ComposerInsertVerb tell them from added ones by comparing
// with kFirstCommand.
constexpr UINT kFirstCommand = 1000;
constexpr UINT kLastCommand = 1999;

// One host as its commands need it. Host keeps a reference to its HostApp and WhyNothingSent
// compares addresses, so pass the constants below by reference; a copy of kContacts would no
// longer be recognised as Contacts.
struct HostApp {
    const char* command;     // the simulator's command
    const char* name;        // as the user knows it
    const char16_t* menuKey; // below kExtensionsKey
    const CLSID* clsid;      // what the device's set-up registers there
    // Written as the default value of both the class key and the menu entry, as a description;
    // lookups go by the class identifier.
    const char* className;
};

const HostApp kContacts = {"contacts", "Contacts", u"Contacts\\ItemContext",
                           &CLSID_ContactsMenuExtension, "Contacts menu extension"};
const HostApp kCalendar = {"calendar", "Calendar", u"Calendar\\ItemContext",
                           &CLSID_CalendarMenuExtension, "Calendar menu extension"};
const HostApp kTasks = {"tasks", "Tasks", u"Tasks\\ItemContext", &CLSID_TasksMenuExtension,
                        "Tasks menu extension"};
const HostApp kComposer = {"sms", "Text Messages", u"Inbox\\SMSCompose", &CLSID_InsertMenuExtension,
                           "Text message insert extension"};

// Gives the braced registry form in upper-case hex, the form ParseGuid reads back. It takes 38
// characters plus the terminator, so 40 bytes hold it.
std::u16string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return ce::FromUtf8(text);
}

// Reads the braced form: 32 digits, 4 hyphens and 2 braces make the 38 characters asked for, and
// all eleven fields must convert. On failure *g is left untouched.
bool ParseGuid(const std::u16string& text, GUID* g) {
    // sscanf's %x stores into unsigned int, so the narrower GUID fields are read here first and
    // then cast down one by one.
    unsigned d1, d2, d3, b[8];
    std::string s = ce::ToUtf8(text);
    if (s.size() != 38 ||
        std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0],
                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return false;
    g->Data1 = d1;
    g->Data2 = static_cast<uint16_t>(d2);
    g->Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i)
        g->Data4[i] = static_cast<uint8_t>(b[i]);
    return true;
}

// Creates the key when it is absent, then sets one string value; an empty name means the key's
// default value. False means that either step failed.
bool WriteString(const std::u16string& key, const char16_t* name, const std::u16string& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The registry counts REG_SZ data in bytes with the terminator: a value of 10 characters is
    // stored as (10 + 1) * 2 = 22 bytes.
    LONG s = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(k);
    return s == ERROR_SUCCESS;
}

// A missing key, a missing value, another type and a value too long for the buffer all come back
// as an empty string, so callers read empty as "not registered".
std::u16string ReadString(const std::u16string& key, const char16_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return {};
    WCHAR buffer[260] = {};
    // The query may fill 518 of the buffer's 520 bytes. The last character stays zero from the
    // initialiser, so the text is terminated even if it was stored without a terminator.
    DWORD size = sizeof buffer - sizeof(WCHAR);
    DWORD type = 0;
    LONG s = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(k);
    return s == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : std::u16string();
}

// What the device's set-up writes for the four classes; kept when there.
void RegisterClasses() {
    for (const HostApp* app : {&kContacts, &kCalendar, &kTasks, &kComposer}) {
        std::u16string clsid = GuidText(*app->clsid);
        std::u16string classKey = kClassesKey + clsid;
        // The server entry decides for the whole class: once InprocServer32 has a value, neither
        // the class name nor the menu entry is written again, and a module name set there by other
        // means stays.
        if (!ReadString(classKey + u"\\InprocServer32", u"").empty())
            continue;
        WriteString(classKey, u"", ce::FromUtf8(app->className));
        WriteString(classKey + u"\\InprocServer32", u"", kLibraryModuleName);
        WriteString(kExtensionsKey + std::u16string(app->menuKey) + u"\\" + clsid, u"",
                    ce::FromUtf8(app->className));
    }
}

// The first class registered for the host's menu, and its server's module.
bool FindExtension(const HostApp& app, CLSID* clsid, std::u16string* module, std::string* error) {
    // Below the menu key each extension is a subkey whose name is the class identifier, so the
    // lookup goes from menu key to subkey name, and from there to InprocServer32 under the class
    // key.
    std::u16string menuKey = kExtensionsKey + std::u16string(app.menuKey);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, menuKey.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
        *error = "no menu extension is registered for " + std::string(app.name);
        return false;
    }
    WCHAR name[64];
    // Counted in characters, not bytes; a braced class identifier needs 39 with its terminator.
    DWORD length = 64;
    // Index 0 takes the first subkey and further ones are not looked at. A menu key without
    // subkeys fails here too and gives the same error as a name that is not a class identifier.
    LONG s = RegEnumKeyExW(k, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    if (s != ERROR_SUCCESS || !ParseGuid(name, clsid)) {
        *error = "the menu extension of " + std::string(app.name) + " is not a class identifier";
        return false;
    }
    *module = ReadString(kClassesKey + std::u16string(name) + u"\\InprocServer32", u"");
    if (module->empty()) {
        *error = "class " + ce::ToUtf8(name) + " has no InprocServer32";
        return false;
    }
    return true;
}

// The presenter that Host::Open installs, also called by PimInvoke's own presenter. Recipients,
// account and class are printed even when absent; the switch, subject and body lines appear only
// when the request has them.
void PrintComposeRequest(const ce::ComposeRequest& r) {
    // Keeps a field that was not given, "(none)", apart from one given as an empty string,
    // "(empty)".
    auto field = [](const char* label, bool has, const std::u16string& value) {
        std::cout << "  " << label
                  << (!has            ? std::string("(none)")
                      : value.empty() ? std::string("(empty)")
                                      : ce::ToUtf8(value))
                  << "\n";
    };
    std::cout << "[composer] MailComposeMessage opened the messaging composer:\n";
    field("to:          ", r.hasTo, r.to);
    if (r.hasBcc)
        field("switch:      ", true, r.bcc);
    if (r.hasSubject)
        field("subject:     ", true, r.subject);
    if (r.hasBody)
        field("body:        ", true, r.body);
    if (r.hasAttachments) {
        std::cout << "  attachment:  " << ce::ToUtf8(r.attachments);
        if (r.attachmentRead) {
            std::cout << " (" << r.attachmentBytes.size() << " bytes)\n";
            std::istringstream lines(r.attachmentBytes);
            std::string line;
            // Shows at most the first six lines of the attachment.
            for (int n = 0; n < 6 && std::getline(lines, line); ++n) {
                // getline removes only the line feed, so for text with CR LF line ends the
                // carriage return is taken off here; otherwise it would reach the console.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::cout << "    | " << line << "\n";
            }
            if (r.attachmentBytes.size() > 6 * 10)
                std::cout << "    | ...\n";
        } else {
            std::cout << " (missing)\n";
        }
    }
    field("account:     ", r.hasAccount, r.account);
    field("class:       ", r.hasMessageClass, r.messageClass);
}

// Numbers start again at 1 in each submenu, which is indented three spaces further. They are the
// positions FindItem accepts when it is given that same level of the menu.
void PrintMenu(const std::vector<ce::MenuItem>& items, const std::string& indent) {
    int position = 1;
    for (const ce::MenuItem& item : items) {
        std::cout << indent << position++ << ". " << ce::ToUtf8(item.text)
                  << (item.grayed ? "  (grayed)" : "") << (item.isSubmenu ? "  >" : "") << "\n";
        if (item.isSubmenu)
            PrintMenu(item.submenu, indent + "   ");
    }
}

// One host application with the library loaded and one extension made,
// released again (and DllCanUnloadNow asked) at the end.
class Host {
  public:
    // Only notes the application; Open does the work that can fail.
    explicit Host(const HostApp& app) : app_(app) {}
    // Lets Open return at any point: what it had acquired by then is in the members, and Close
    // releases whatever is set.
    ~Host() { Close(); }
    // A copy would free the same library handle a second time in its own destructor.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Goes from registry to module, class factory, extension and finally site, each step needing
    // the one before. On false the host may be partly built and Menu() may be null, so callers
    // report the error and let Close clean up.
    bool Open(const std::string& block, std::string* error) {
        RegisterClasses();
        CLSID clsid;
        std::u16string module;
        if (!FindExtension(app_, &clsid, &module, error))
            return false;
        library_ = LoadDeviceModule(module, error);
        if (!library_)
            return false;
        // Through void (*)(): entries are looked up untyped, as on the device.
        auto getClassObject = reinterpret_cast<HRESULT(CE_WINAPI*)(REFCLSID, REFIID, void**)>(
            reinterpret_cast<void (*)()>(GetProcAddressW(library_, u"DllGetClassObject")));
        canUnload_ = reinterpret_cast<HRESULT(CE_WINAPI*)()>(
            reinterpret_cast<void (*)()>(GetProcAddressW(library_, u"DllCanUnloadNow")));
        // Both exports are required before an object is made, because Close needs DllCanUnloadNow
        // to ask about the objects created here.
        if (!getClassObject || !canUnload_) {
            *error = ce::ToUtf8(module) + " is not a COM server";
            return false;
        }
        ComRef<IClassFactory> factory;
        HRESULT hr =
            factory.KeepOnSuccess(getClassObject(clsid, IID_IClassFactory, factory.OutVoid()));
        // The pointer is tested as well as the result, so a success code that brings no object is
        // refused instead of being called through.
        if (FAILED(hr) || !factory) {
            *error = "DllGetClassObject answered " + Hex(hr);
            return false;
        }
        // The null first argument means no aggregation: the extension is created as an object of
        // its own.
        hr = factory->CreateInstance(nullptr, IID_IContextMenu, menu_.OutVoid());
        factory.Reset();
        if (FAILED(hr) || !menu_) {
            *error = "CreateInstance answered " + Hex(hr);
            return false;
        }
        *site_.Out() = CeCreateSelectionSite(RegisterClipboardFormatW(u"ItemRefArray"),
                                             block.data(), block.size());
        // A second reference to the extension, for the length of this call; menu_ is the one that
        // keeps it alive afterwards.
        ComRef<IObjectWithSite> withSite;
        if (!site_ || FAILED(withSite.QueryFrom(menu_.Get(), IID_IObjectWithSite))) {
            *error = "the extension's site could not be set";
            return false;
        }
        // The site carries the selection block under the ItemRefArray format. It is set before
        // Open returns, so the extension has its selection by the time the callers ask it for menu
        // items.
        withSite->SetSite(site_.Get());
        // The presenter is set through a free function and not held by this object, so Close has
        // to take it away again.
        ce::SetComposePresenter(PrintComposeRequest);
        return true;
    }

    // A borrowed pointer, valid until Close; callers do not release it.
    IContextMenu* Menu() { return menu_.Get(); }

    // Releases everything; the host asks whether the library may go.
    void Close() {
        // The site is taken back first so that the extension drops its reference to it. Every
        // reference to the extension must then be gone before DllCanUnloadNow is asked, and before
        // FreeLibrary, since Release runs code inside the library.
        if (menu_) {
            ComRef<IObjectWithSite> withSite;
            if (SUCCEEDED(withSite.QueryFrom(menu_.Get(), IID_IObjectWithSite)))
                withSite->SetSite(nullptr);
            withSite.Reset();
            menu_.Reset();
        }
        site_.Reset();
        ce::SetComposePresenter(nullptr);
        if (library_) {
            // The answer only decides whether the warning is printed; the library is freed either
            // way.
            if (canUnload_ && canUnload_() != S_OK)
                std::cerr
                    << "ulcsim: the library still has live objects (DllCanUnloadNow S_FALSE)\n";
            FreeLibrary(library_);
            // Makes a second Close harmless: the With... functions call it themselves and the
            // destructor calls it again.
            library_ = nullptr;
        }
    }

    // Static and public because the verbs outside the class report results with it too. "0x",
    // eight digits and the terminator take 11 of the 16 bytes.
    static std::string Hex(HRESULT hr) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
        return text;
    }

  private:
    // Held by reference, so the HostApp must outlive the host; the constants at the top do.
    const HostApp& app_;
    HMODULE library_ = nullptr;
    // Points into the library, so it is meaningful only while library_ is set, which Close tests
    // first.
    HRESULT(CE_WINAPI* canUnload_)() = nullptr;
    ComRef<IContextMenu> menu_; // released before site_, and both before the library goes
    ComRef<IUnknown> site_;
};

// Takes all the words that are left. With needItem the last one is the item and the rest are OIDs:
// "12 15 2" selects items 12 and 15 and picks item 2. On false, *status is what the verb must
// return.
bool ReadOids(Args& args, const std::string& command, bool needItem, std::vector<long>* oids,
              std::string* item, int* status) {
    std::vector<std::string> words;
    while (!args.Done())
        words.push_back(args.Take());
    if (needItem) {
        // One word cannot be both the selection and the item, so at least two are needed.
        if (words.size() < 2) {
            *status = Usage(command + " invoke needs OID... ITEM");
            return false;
        }
        *item = words.back();
        words.pop_back();
    } else if (words.empty()) {
        *status = Usage(command + " menu needs at least one OID");
        return false;
    }
    for (const std::string& w : words) {
        long oid;
        std::string error;
        // Stops at the first word that is not an item number. The OIDs before it are already in
        // *oids, but callers return without using them.
        if (!ParseItemNumber(w, &oid, &error)) {
            *status = Usage(command + ": " + error);
            return false;
        }
        oids->push_back(oid);
    }
    return true;
}

// The item named by its text or its position (1 at the top).
bool FindItem(const std::vector<ce::MenuItem>& items, const std::string& word, UINT* id,
              std::u16string* text) {
    // Looks at the given level only and does not go down into submenus. A word that strtol reads
    // to its end counts as a position and is not tried as text: "2" is the second item, "2nd" is
    // compared as text.
    char* end = nullptr;
    long n = std::strtol(word.c_str(), &end, 10);
    if (!word.empty() && !*end) {
        // Testing n < 1 first keeps zero and negative numbers away from the cast to size_t, where
        // -1 would become a huge index.
        if (n < 1 || static_cast<size_t>(n) > items.size())
            return false;
        *id = items[static_cast<size_t>(n - 1)].id;
        *text = items[static_cast<size_t>(n - 1)].text;
        return true;
    }
    // The text must match the whole item exactly; of two items with the same text the upper one is
    // taken.
    for (const ce::MenuItem& item : items)
        if (item.text == ce::FromUtf8(word)) {
            *id = item.id;
            *text = item.text;
            return true;
        }
    return false;
}

// Why an invoked item sent nothing and showed nothing: the library's menu
// commands give up silently on a selection they cannot send (an item of
// another kind, one that is gone, several for a one-item command).
std::string WhyNothingSent(const HostApp& app, const std::vector<long>& oids) {
    // Found by address. Only PimInvoke asks, and it runs for Contacts, Calendar and Tasks, so what
    // is neither of the first two is Tasks.
    const std::string kind = &app == &kContacts   ? "contact"
                             : &app == &kCalendar ? "appointment"
                                                  : "task";
    // The first item that explains the failure gives the reason. With items 5 (a contact) and 9 (a
    // task) selected in Contacts, the message is about item 9.
    for (long oid : oids) {
        const std::string stored = StoredKindOf(oid);
        if (stored.empty())
            return "there is no item " + std::to_string(oid) + " in the store";
        if (stored != kind)
            return "item " + std::to_string(oid) + " is " +
                   (stored == "appointment" ? "an " : "a ") + stored + ", not " +
                   (kind == "appointment" ? "an " : "a ") + kind +
                   ", so the library did not send it";
    }
    // Reached only when every selected item exists and is of the right kind, so the number
    // selected is the next thing to blame.
    if (oids.size() > 1)
        return "this item sends one " + kind + " at a time and " + std::to_string(oids.size()) +
               " were selected";
    return "the library neither opened the composer nor showed a message";
}

// The menu the host builds for the selection, handed to one verb's action
// (`action(host, items, added)` gives the status); the host's start-up
// failure otherwise.
template <class Action>
int WithPimMenu(const HostApp& app, const std::vector<long>& oids, Action action) {
    std::string error;
    if (!StoreReady(&error))
        return Fail(error);

    // The menu belongs to this function, so the early return below has to destroy it as well.
    HMENU menu = CreatePopupMenu();
    int result = kOk;
    {
        // The inner scope ends the host before the menu is destroyed. On the early return the
        // host's destructor closes it.
        Host host(app);
        if (!host.Open(CeItemRefArrayBlock(oids), &error)) {
            DestroyMenu(menu);
            return Fail(error);
        }
        // The result is handed to the action unchecked: PimMenu prints it as a count, while
        // PimInvoke ignores it and goes by the items found.
        HRESULT added = host.Menu()->QueryContextMenu(menu, 0, kFirstCommand, kLastCommand, 0);
        // The action runs while the host is still open, because InvokeCommand needs the live
        // extension. It must not keep the host or its menu pointer for later.
        result = action(host, ce::MenuTree(menu), added);
        host.Close();
    }
    DestroyMenu(menu);
    return result;
}

// 'menu': the menu the extension builds, top to bottom.
int PimMenu(const HostApp& app, Args& args) {
    std::vector<long> oids;
    // Required by ReadOids but left empty, since 'menu' names no item.
    std::string itemWord;
    int status = kOk;
    if (!ReadOids(args, app.command, false, &oids, &itemWord, &status))
        return status;
    return WithPimMenu(
        app, oids, [&](Host&, const std::vector<ce::MenuItem>& items, HRESULT added) {
            std::cout << app.name << " menu for item" << (oids.size() == 1 ? " " : "s ");
            for (size_t i = 0; i < oids.size(); ++i)
                std::cout << (i ? ", " : "") << oids[i];
            // A successful QueryContextMenu carries a number in its result, so a value of 3 prints
            // "3 items". A failure code is negative and is shown as 0.
            const HRESULT n = FAILED(added) ? 0 : added;
            std::cout << " (" << n << (n == 1 ? " item" : " items") << " from the library):\n";
            if (items.empty())
                std::cout << "  (no items: the selection does not suit this menu)\n";
            PrintMenu(items, "  ");
            return kOk;
        });
}

// 'invoke': runs one item of that menu and shows what follows.
int PimInvoke(const HostApp& app, Args& args) {
    const std::string command = app.command;
    std::vector<long> oids;
    std::string itemWord;
    int status = kOk;
    if (!ReadOids(args, command, true, &oids, &itemWord, &status))
        return status;
    return WithPimMenu(app, oids, [&](Host& host, const std::vector<ce::MenuItem>& items, HRESULT) {
        UINT id = 0;
        std::u16string text;
        if (!FindItem(items, itemWord, &id, &text))
            return Fail("the menu has no item '" + itemWord + "' (see '" + command + " menu')");
        std::cout << app.name << ": \"" << ce::ToUtf8(text) << "\"\n";
        // A position is handed over as the command identifier, a text as
        // the item's text, as hosts do either.
        CMINVOKECOMMANDINFO info{};
        info.size = kInvokeRecordSize;
        // info.verb may point into this string, so it has to live until InvokeCommand has
        // returned.
        std::u16string verbText = text;
        // FindItem has already refused "0", so a zero from strtol means the word was not a
        // position. "2" is sent as the identifier of the second item, "Send Contact as vCard" as
        // text.
        bool byText = itemWord.empty() || std::strtol(itemWord.c_str(), nullptr, 10) == 0;
        // The number is the item's full command identifier, from kFirstCommand up, and not an
        // offset from it. It travels in the pointer itself, so it must not be read as a string.
        info.verb =
            byText ? verbText.c_str() : reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(id));
        // Taken before the call, so that a message box shown by the command can be told from
        // earlier ones.
        const int boxes = MessageBoxesShown();
        bool composed = false;
        // Replaces the plain presenter for this one call to note that the composer was asked for.
        // It holds a reference to the local flag, so it must be replaced again before this
        // function returns.
        ce::SetComposePresenter([&composed](const ce::ComposeRequest& r) {
            composed = true;
            PrintComposeRequest(r);
        });
        HRESULT hr = host.Menu()->InvokeCommand(&info);
        // Comes before the result is tested, so that the failure return does not leave a presenter
        // pointing at a dead local.
        ce::SetComposePresenter(PrintComposeRequest);
        if (FAILED(hr))
            return Fail("InvokeCommand answered " + Host::Hex(hr));
        // InvokeCommand can succeed without any effect. A composer request or a new message box
        // counts as an effect; with neither, the verb fails and gives the likely reason.
        if (!composed && MessageBoxesShown() == boxes)
            return Fail("nothing was sent: " + WhyNothingSent(app, oids));
        return kOk;
    });
}

// The composer's softkey menu: Send, Cancel and its insert submenu.
HMENU ComposerMenu(HMENU* insert) {
    // Only the outer menu needs destroying: once appended with MF_POPUP, the insert menu goes with
    // it. The identifiers stay below kFirstCommand so that they cannot meet the extension's.
    HMENU menu = CreatePopupMenu();
    *insert = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, u"Send");
    AppendMenuW(menu, MF_STRING, 2, u"Cancel");
    // With MF_POPUP the identifier argument carries the submenu's handle.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(*insert), u"Insert");
    AppendMenuW(*insert, MF_STRING, 10, u"My Text...");
    AppendMenuW(*insert, MF_STRING, 11, u"Signature");
    return menu;
}

// The composer writing a message of that subject to those recipients, with
// its menu built, handed to one verb's action (`action(host, menu, insert)`
// gives the status; a failed QueryContextMenu fails the command as well).
template <class Action>
int WithComposer(const std::string& subject, const std::vector<std::u16string>& to, Action action) {
    std::string error;
    if (!StoreReady(&error))
        return Fail(error);

    // The message being written, as the messaging subsystem holds it.
    std::string entry = ce::AddMessage(ce::FromUtf8(subject), to);
    // Declared outside the host's scope, so this reference keeps the form alive until the
    // extension and the library are gone.
    ComRef<IComposerForm> form(ce::CreateComposerForm());
    if (!form)
        return Fail("the text-message form could not be made (out of memory)");
    // Ties the new message and its form into one block, which Host::Open passes on through the
    // site as it does the OID block of the other applications.
    ce::ComposerSelection selection;
    ce::BuildComposerSelection(entry, form.Get(), selection);
    HMENU insert = nullptr;
    HMENU menu = ComposerMenu(&insert);
    int result = kOk;
    {
        Host host(kComposer);
        if (!host.Open(selection.block, &error)) {
            result = Fail(error);
        } else {
            HRESULT hr = host.Menu()->QueryContextMenu(menu, 0, kFirstCommand, kLastCommand, 0);
            if (FAILED(hr))
                result = Fail("QueryContextMenu answered " + Host::Hex(hr));
            // The action runs even when QueryContextMenu failed, so the menu can still be shown.
            // Its own failure replaces the earlier one; if it succeeds, the earlier failure
            // remains the status.
            if (int acted = action(host, menu, insert, form.Get()); acted != kOk)
                result = acted;
        }
        host.Close();
    }
    DestroyMenu(menu);
    return result;
}

// 'sms menu': the composer's menu with what the extension added.
int ComposerMenuVerb(Args& args) {
    if (!args.Done())
        return Usage("sms menu takes no arguments");
    // The menu needs a message to be built for, so one is made with an empty subject and no
    // recipients.
    return WithComposer("", {}, [](Host&, HMENU menu, HMENU, IComposerForm*) {
        std::cout << "Text message composer menu:\n";
        PrintMenu(ce::MenuTree(menu), "  ");
        return kOk;
    });
}

// 'sms insert': runs one item of the insert submenu.
int ComposerInsertVerb(Args& args) {
    std::string itemWord, subject;
    std::vector<std::u16string> to;
    // Options and ITEM may come in any order. Each --to adds a recipient, while a later --subject
    // replaces the earlier one.
    while (!args.Done()) {
        std::string w = args.Take();
        if (w == "--subject" || w == "--to") {
            if (args.Done())
                return Usage("sms insert: " + w + " needs a value");
            // The word after an option is its value whatever it looks like, even if it starts with
            // two hyphens.
            std::string value = args.Take();
            if (w == "--subject")
                subject = value;
            else
                to.push_back(ce::FromUtf8(value));
        } else if (itemWord.empty() && w.rfind("--", 0) != 0) {
            // One word only, so an item text with spaces must arrive as a single argument; a
            // second plain word is refused as unexpected.
            itemWord = w;
        } else {
            return Usage("sms insert: unexpected '" + w + "'");
        }
    }
    if (itemWord.empty())
        return Usage("sms insert needs ITEM");
    return WithComposer(subject, to, [&](Host& host, HMENU, HMENU insert, IComposerForm* form) {
        UINT id = 0;
        std::u16string text;
        // Only the insert submenu is searched, so positions count within it, and Send or Cancel
        // cannot be picked.
        if (!FindItem(ce::MenuTree(insert), itemWord, &id, &text))
            return Fail("the insert menu has no item '" + itemWord + "' (see 'sms menu')");
        std::cout << "Text Messages: Insert > \"" << ce::ToUtf8(text) << "\"\n";
        CMINVOKECOMMANDINFO info{};
        info.size = kInvokeRecordSize;
        // The item goes over by its text even when it was picked by position, unlike in PimInvoke.
        // The local string outlives the call.
        info.verb = text.c_str();
        HRESULT hr = host.Menu()->InvokeCommand(&info);
        // "My Text..." has identifier 10, below kFirstCommand: it is not the extension's, and the
        // added words tell the user so.
        if (FAILED(hr))
            return Fail("InvokeCommand answered " + Host::Hex(hr) +
                        (id >= kFirstCommand ? "" : " (an item of the composer's own)"));
        // Asked while WithComposer still holds the form, so the count can be read whatever the
        // extension has released.
        if (ce::ComposerFormDetachCalls(form))
            std::cout << "[composer] the text-message form let go of its message\n";
        return kOk;
    });
}

// Binds the application to the verb, because the command table calls its functions with the
// arguments alone.
int ContactsMenu(Args& args) {
    return PimMenu(kContacts, args);
}
int ContactsInvoke(Args& args) {
    return PimInvoke(kContacts, args);
}

} // namespace

// These four stand outside the unnamed namespace so that other source files can link to them.
int CalendarMenu(Args& args) {
    return PimMenu(kCalendar, args);
}
int CalendarInvoke(Args& args) {
    return PimInvoke(kCalendar, args);
}
int TasksMenu(Args& args) {
    return PimMenu(kTasks, args);
}
int TasksInvoke(Args& args) {
    return PimInvoke(kTasks, args);
}

// Runs both verbs on one contact, each loading and releasing the library by itself. If the menu
// fails, its status is returned and nothing is invoked.
int ShowDemoContactsRequest(long oid) {
    Args menu{{std::to_string(oid)}};
    int status = PimMenu(kContacts, menu);
    if (status != kOk)
        return status;
    std::cout << "\n";
    // A fresh Args, since a verb uses up the words it takes. The item text is one word here and
    // must equal the menu's text exactly for FindItem.
    Args invoke{{std::to_string(oid), "Send Contact as vCard"}};
    return PimInvoke(kContacts, invoke);
}

// The commands of this file: help, verbs and the words each takes.
const Command kContactsCommand = {
    "contacts",
    "",
    "Plays the Contacts application with the library's contacts menu extension,\n"
    "loaded as the device loads it ('contact' is the messaging client's side).",
    nullptr,
    {{"menu", ContactsMenu, "menu OID...",
      "Prints the menu the extension builds for the selected contacts, top to\n"
      "bottom, grayed items marked (setting 181 0 grays them; a voice-mail message\n"
      "type adds two items).",
      "", "OID+"},
     {"invoke", ContactsInvoke, "invoke OID... ITEM",
      "Picks ITEM (its text, or its position from the top) and prints what follows:\n"
      "the composer's request (recipients, the vCard attachment's first lines) or\n"
      "the message box. Several contacts make one message to all of them.",
      "", "OID+ ITEM"}}};

// Uses the Tasks functions above directly; OID and ITEM are read as for Contacts, through PimMenu
// and PimInvoke.
const Command kTasksCommand = {
    "tasks",
    "",
    "Plays the Tasks application with the library's tasks menu extension.",
    nullptr,
    {{"menu", TasksMenu, "menu OID...",
      "Prints the menu the extension builds for the selected tasks.", "", "OID+"},
     {"invoke", TasksInvoke, "invoke OID... ITEM",
      "Picks ITEM (its text or position) and prints the composer's request.", "", "OID+ ITEM"}}};

// The switches listed for insert have to stay in step with those ComposerInsertVerb accepts, as
// that function does its own parsing.
const Command kSmsCommand = {
    "sms",
    "",
    "Plays the text-message composer with the library's insert extension: the\n"
    "message being written is made in the messaging subsystem.",
    nullptr,
    {{"menu", ComposerMenuVerb, "menu",
      "Prints the composer's menu with the five items the extension adds.", "", ""},
     {"insert", ComposerInsertVerb, "insert ITEM --subject TEXT --to ADDRESS...",
      "Picks an item of the insert submenu (its text or position) for a text\n"
      "message with that subject and those recipients, and prints the request\n"
      "that opens the multimedia composer (subject cut to MaxSubject).",
      "--subject= --to=", "ITEM"}}};

} // namespace sim
