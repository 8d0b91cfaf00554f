/*
 * Writes the registry keys for the classes of ulcpim.dll, then drives one of its menu extensions
 * through real registry, COM and menu calls. The keys of RegisterLibraryClasses must exist before
 * MenuHost::Open, which reads the class from the host's menu key and lets CoCreateInstance find
 * the library through HKEY_CLASSES_ROOT. Open leaves the extension, site and menu in members that
 * Items and Invoke use and Close gives up. LetTheLibraryGo belongs last, once the hosts are
 * closed.
 */
#include "tests/win32/WineHost.h"

#include "platform/ce/comhost.h"
#include "platform/ce/modules.h"
#include "platform/ce/registry.h"
#include "platform/ce/resources.h"
#include "platform/ce/wstring.h"

extern "C" {
// ole32's, in the platform's own signatures (the library calls none).
__declspec(dllimport) HRESULT __stdcall CLSIDFromString(LPCWSTR text, CLSID* clsid);
__declspec(dllimport) void __stdcall CoFreeUnusedLibrariesEx(DWORD delay, DWORD reserved);
}

namespace ulctest {
namespace {

constexpr const WCHAR* kClassesKey = u"CLSID\\"; // under HKEY_CLASSES_ROOT
constexpr const WCHAR* kExtensionsKey = u"Software\\Microsoft\\Shell\\Extensions\\ContextMenus\\";
constexpr const WCHAR* kLibrary = u"ulcpim.dll";
// Both ends count, so the extension may use 1999 - 1000 + 1 = 1000 command ids.
constexpr UINT kFirstCommand = 1000;
constexpr UINT kLastCommand = 1999;

// The library's class identifiers ({7C3A1E0n-5B2D-4F60-9A1B-2C3D4E5F600n},
// comserver/ClassIds.h) and the host keys that name them.
struct LibraryClass {
    const WCHAR* clsid;
    const WCHAR* menuKey; // below kExtensionsKey; null: no host menu here
    const WCHAR* name;
};
// The first three rows must keep the order of HostApp, whose value is the index: HostApp::Tasks is
// 2 and gives "Tasks\\ItemContext". The Inbox row has no HostApp value and is only registered.
constexpr LibraryClass kClasses[] = {
    {u"{7C3A1E01-5B2D-4F60-9A1B-2C3D4E5F6001}", u"Contacts\\ItemContext",
     u"Contacts menu extension"},
    {u"{7C3A1E02-5B2D-4F60-9A1B-2C3D4E5F6002}", u"Calendar\\ItemContext",
     u"Calendar menu extension"},
    {u"{7C3A1E03-5B2D-4F60-9A1B-2C3D4E5F6003}", u"Tasks\\ItemContext", u"Tasks menu extension"},
    {u"{7C3A1E04-5B2D-4F60-9A1B-2C3D4E5F6004}", u"Inbox\\SMSCompose",
     u"Text message insert extension"},
};

const WCHAR* MenuKeyOf(HostApp app) {
    return kClasses[static_cast<int>(app)].menuKey;
}

// A null name sets the key's default value. RegCreateKeyExW also makes missing parent keys and
// opens a key that exists, so writing twice is harmless.
bool WriteText(HKEY root, const std::u16string& key, const WCHAR* name, const WCHAR* text) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // REG_SZ data is sized in bytes with its terminator: "Free" takes (4 + 1) * 2 = 10.
    const DWORD bytes = static_cast<DWORD>((ce_wcslen(text) + 1) * sizeof(WCHAR));
    const LSTATUS s =
        RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    RegCloseKey(k);
    return s == ERROR_SUCCESS;
}

} // namespace

bool RegisterLibraryClasses() {
    bool written = true;
    for (const LibraryClass& c : kClasses) {
        const std::u16string classKey = std::u16string(kClassesKey) + c.clsid;
        // The call stands before "&& written" so that one failed write does not skip the later
        // ones, yet still makes the result false.
        written = WriteText(HKEY_CLASSES_ROOT, classKey, nullptr, c.name) && written;
        written = WriteText(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", nullptr, kLibrary) &&
                  written;
        written = WriteText(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", u"ThreadingModel",
                            u"Free") &&
                  written;
        written = WriteText(HKEY_LOCAL_MACHINE,
                            std::u16string(kExtensionsKey) + c.menuKey + u"\\" + c.clsid, nullptr,
                            c.name) &&
                  written;
    }
    return written;
}

bool FindMenuExtension(HostApp app, CLSID* clsid) {
    HKEY k = nullptr;
    const std::u16string key = std::u16string(kExtensionsKey) + MenuKeyOf(app);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    // A class identifier in braces has 38 characters, 39 with its terminator, so 64 is enough.
    WCHAR name[64];
    DWORD length = 64;
    // The class is the name of the subkey, not a value. Only index 0 is read, so with several
    // extensions under one menu key the first one enumerated is taken.
    const LSTATUS s = RegEnumKeyExW(k, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    return s == ERROR_SUCCESS && SUCCEEDED(CLSIDFromString(name, clsid));
}

// A failing step returns at once and leaves what was already made in the members, for the next
// Close, Open or the destructor to release. COM must already be initialised on the calling thread.
HRESULT MenuHost::Open(HostApp app, const std::vector<long>& oids) {
    Close();
    CLSID clsid;
    if (!FindMenuExtension(app, &clsid))
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                                  reinterpret_cast<void**>(&extension_));
    if (FAILED(hr))
        return hr;
    const std::string block = CeItemRefArrayBlock(oids);
    site_ = CeCreateSelectionSite(RegisterClipboardFormatW(u"ItemRefArray"), block.data(),
                                  block.size());
    if (!site_)
        return E_OUTOFMEMORY;
    IObjectWithSite* withSite = nullptr;
    hr = extension_->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite));
    if (FAILED(hr))
        return hr;
    // The site has to be set before QueryContextMenu, so that the extension can reach the
    // selection while it fills the menu.
    hr = withSite->SetSite(site_);
    withSite->Release();
    if (FAILED(hr))
        return hr;
    menu_ = CreatePopupMenu();
    if (!menu_)
        return E_FAIL;
    hr = extension_->QueryContextMenu(menu_, 0, kFirstCommand, kLastCommand, 0);
    // QueryContextMenu may answer a success code that carries an id offset, such as 3; callers get
    // plain S_OK for it.
    return FAILED(hr) ? hr : S_OK;
}

std::vector<std::u16string> MenuHost::Items() const {
    std::vector<std::u16string> texts;
    // GetMenuItemCount answers -1 on failure, which leaves the list empty just as no menu does.
    const int count = menu_ ? GetMenuItemCount(menu_) : 0;
    for (int i = 0; i < count; ++i) {
        WCHAR text[128] = {};
        // Set up afresh for each item, because GetMenuItemInfoW writes the text's length back into
        // cch.
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE;
        info.dwTypeData = text;
        info.cch = 127;
        // An item that cannot be read still adds an empty text, so that indexes stay equal to menu
        // positions.
        texts.push_back(GetMenuItemInfoW(menu_, static_cast<UINT>(i), TRUE, &info) ? text : u"");
    }
    return texts;
}

HRESULT MenuHost::Invoke(const std::u16string& text) {
    if (!extension_)
        return E_FAIL;
    CMINVOKECOMMANDINFO info = {};
    info.size = kInvokeRecordSize;
    info.verb = text.c_str();
    return extension_->InvokeCommand(&info);
}

void MenuHost::Close() {
    if (extension_) {
        IObjectWithSite* withSite = nullptr;
        // SetSite(nullptr) makes the extension drop its hold on the site before our own references
        // go. Each pointer is nulled after release, so a second Close does nothing.
        if (SUCCEEDED(extension_->QueryInterface(IID_IObjectWithSite,
                                                 reinterpret_cast<void**>(&withSite)))) {
            withSite->SetSite(nullptr);
            withSite->Release();
        }
        extension_->Release();
        extension_ = nullptr;
    }
    if (site_) {
        site_->Release();
        site_ = nullptr;
    }
    if (menu_) {
        DestroyMenu(menu_);
        menu_ = nullptr;
    }
}

HMODULE LoadedLibrary() {
    // GetModuleHandleW adds no reference: the handle must not be freed and does not keep the
    // library loaded.
    return GetModuleHandleW(kLibrary);
}

bool LetTheLibraryGo(HRESULT* canUnload) {
    *canUnload = E_FAIL;
    HMODULE library = LoadedLibrary();
    if (!library)
        return true;
    // Asked while the library is still loaded, since the entry's address is void once it goes. The
    // answer is only reported; it does not decide whether unloading is tried.
    auto entry =
        reinterpret_cast<HRESULT(__stdcall*)()>(GetProcAddressW(library, u"DllCanUnloadNow"));
    if (entry)
        *canUnload = entry();
    // Without a delay: the platform frees every server that answers S_OK.
    CoFreeUnusedLibrariesEx(0, 0);
    return LoadedLibrary() == nullptr;
}

} // namespace ulctest
