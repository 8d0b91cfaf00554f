// A host application of the device under Wine, as the device's Contacts,
// Calendar and Tasks are: the library's classes registered as the device's
// set-up has them, the menu extension found under the host's menu key and
// made by the platform's CoCreateInstance, a real popup menu filled, an item
// invoked by its text, everything released and the library let go.
#pragma once

#include <string>
#include <vector>

#include "platform/ce/com.h"
#include "platform/ce/menus.h"
#include "platform/ce/shell.h"

namespace ulctest {

// The host applications and the menu key each reads its extension from.
enum class HostApp { Contacts, Calendar, Tasks };

// Writes what the device's set-up writes for the library's four classes:
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 "ulcpim.dll" with
// ThreadingModel "Free", and each host's menu-extension key (under
// HKEY_LOCAL_MACHINE) naming its class. False when a key cannot be written.
bool RegisterLibraryClasses();

// The class registered under the host's menu key; false when none is.
bool FindMenuExtension(HostApp app, CLSID* clsid);

// One host with one menu extension over a selection of store items.
class MenuHost {
  public:
    MenuHost() = default;
    ~MenuHost() { Close(); }
    MenuHost(const MenuHost&) = delete;
    MenuHost& operator=(const MenuHost&) = delete;

    // Finds and makes the extension (CoCreateInstance, IID_IContextMenu),
    // hands it a site whose data object carries the "ItemRefArray" block of
    // `oids`, and fills a new popup menu (QueryContextMenu, ids from 1000).
    // The failing step's HRESULT, or S_OK.
    HRESULT Open(HostApp app, const std::vector<long>& oids);
    HMENU Menu() const { return menu_; }
    // The texts of the menu's items, by position (GetMenuItemInfoW).
    std::vector<std::u16string> Items() const;
    // InvokeCommand with the item's text as the verb, as a host may.
    HRESULT Invoke(const std::u16string& text);
    // Releases the extension and its site (SetSite(null) first), destroys
    // the menu.
    void Close();

  private:
    IContextMenu* extension_ = nullptr;
    IUnknown* site_ = nullptr;
    HMENU menu_ = nullptr;
};

// The library's module while loaded, else null.
HMODULE LoadedLibrary();
// What the loaded library's DllCanUnloadNow answers (E_FAIL when it is not
// loaded), then the platform's unloading of the servers that can go: true
// when the library is no longer loaded afterwards.
bool LetTheLibraryGo(HRESULT* canUnload);

} // namespace ulctest
