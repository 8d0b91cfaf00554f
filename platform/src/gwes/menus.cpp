// Menus, the foreground window and the screen's device context. Menus are
// plain host objects (not on the process heap): a host's menus are not the
// library's blocks.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ce/menus.h"
#include "platform/ce/shellhost.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

using ce::detail::Fault;
using ce::detail::ShouldFail;

// Keeps menus as trees of items and answers for the foreground window and the screen's device
// context. A menu handle is the object's own address, and the shared state holds a set of the live
// ones; the menu calls look a handle up there before they follow it. Inserting a popup links an
// existing menu into its parent, which from then on destroys it too. All of the state sits behind
// one lock that the entry points take first, so the helpers that receive the state or a menu
// expect it to be held already.
struct CeMenu {
    struct Item {
        UINT id = 0;
        std::u16string text;
        UINT state = MF_ENABLED; // MF_GRAYED | MF_DISABLED bits
        bool separator = false;
        CeMenu* submenu = nullptr; // owned
    };
    std::vector<Item> items;
};

struct CeDeviceContext {
    int unused;
};

namespace {

struct WindowState {
    // Recursive because InsertMenuW holds it while calling Insert, which locks again; the index it
    // found therefore still fits the items when Insert uses it.
    std::recursive_mutex lock;
    // Submenus stay in this set after they are linked into a parent, so their handles keep working
    // on their own.
    std::set<CeMenu*> menus;
    HWND foreground = nullptr;
    int dpiX = 96;
    int dpiY = 96;
    CeDeviceContext screen{0};
    // GetDC calls not yet matched by ReleaseDC. They all share the one screen object, so this
    // count is the only trace of them.
    int screenTaken = 0;
};

WindowState& State() {
    static WindowState* state = new WindowState; // outlives static destructors
    return *state;
}

// The pointer is only compared, not followed, so a handle that is not in the set is turned down
// without reading its memory.
bool Known(WindowState& s, HMENU menu) {
    return menu && s.menus.count(menu) != 0;
}

// The menu leaves the set before its items are walked. A submenu reached a second time, through
// two parents or a loop, is then no longer found and is skipped instead of being deleted twice.
void Destroy(WindowState& s, CeMenu* menu) {
    if (!s.menus.erase(menu))
        return;
    for (auto& item : menu->items)
        if (item.submenu)
            Destroy(s, item.submenu);
    delete menu;
}

HMENU Create() {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    auto* menu = new (std::nothrow) CeMenu;
    if (menu)
        s.menus.insert(menu);
    return menu;
}

// Every insertion ends here. All checks come before the item list is touched, so a failed call
// leaves the menu as it was and sets the last error.
BOOL Insert(HMENU menu, size_t index, UINT flags, UINT_PTR item, LPCWSTR text) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Known(s, menu)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (ShouldFail(Fault::MenuInsert)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    CeMenu::Item entry;
    entry.state = flags & (MF_GRAYED | MF_DISABLED);
    entry.separator = (flags & MF_SEPARATOR) != 0;
    // For a popup the item argument carries a menu handle instead of a command number, so it must
    // be in the set too. The entry's id then stays 0.
    if (flags & MF_POPUP) {
        auto* sub = reinterpret_cast<CeMenu*>(item);
        if (!Known(s, sub)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        entry.submenu = sub;
    } else {
        entry.id = static_cast<UINT>(item);
    }
    if (text && !entry.separator)
        entry.text = text;
    // An index past the end means append: with 3 items, index 7 becomes 3.
    if (index > menu->items.size())
        index = menu->items.size();
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
    return TRUE;
}

// The item with the command, depth first; null when none.
CeMenu::Item* FindCommand(CeMenu* menu, UINT id) {
    for (auto& item : menu->items) {
        if (!item.submenu && !item.separator && item.id == id)
            return &item;
        if (item.submenu)
            if (CeMenu::Item* found = FindCommand(item.submenu, id))
                return found;
    }
    return nullptr;
}

// Copies the whole tree by value, so the caller can read it after the lock is gone and the menus
// have changed. Only MF_GRAYED counts as grayed; an item with MF_DISABLED alone does not.
std::vector<ce::MenuItem> Tree(const CeMenu* menu) {
    std::vector<ce::MenuItem> out;
    for (const auto& item : menu->items) {
        ce::MenuItem m{item.id,        item.text, (item.state & MF_GRAYED) != 0,
                       item.separator, {},        item.submenu != nullptr};
        if (item.submenu)
            m.submenu = Tree(item.submenu);
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace

extern "C" {

HMENU CreateMenu() {
    return Create();
}
HMENU CreatePopupMenu() {
    return Create();
}

// Takes the submenus down with the menu. Unlike the insert calls, it does not set the last error
// for an unknown handle.
BOOL DestroyMenu(HMENU menu) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Known(s, menu))
        return FALSE;
    Destroy(s, menu);
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Known(s, menu)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    size_t index = position;
    // By command, only this menu's own items are searched, not its submenus, and popups are passed
    // over. With no match the new item goes to the end.
    if (!(flags & MF_BYPOSITION)) {
        index = menu->items.size();
        for (size_t i = 0; i < menu->items.size(); ++i)
            if (!menu->items[i].submenu && menu->items[i].id == position) {
                index = i;
                break;
            }
    }
    return Insert(menu, index, flags, item, text);
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text) {
    // The largest size_t is past any real end, so Insert clamps it to the item count.
    return Insert(menu, static_cast<size_t>(-1), flags & ~MF_BYPOSITION, item, text);
}

// Returns the state bits from before the change, or 0xFFFFFFFF when the menu or item is not found.
// By position only this menu is searched; by command the submenus are too.
DWORD EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Known(s, menu))
        return 0xFFFFFFFF;
    CeMenu::Item* target = nullptr;
    if (enable & MF_BYPOSITION) {
        if (item < menu->items.size())
            target = &menu->items[item];
    } else {
        target = FindCommand(menu, item);
    }
    if (!target)
        return 0xFFFFFFFF;
    DWORD previous = target->state;
    // Both bits are replaced, not added to, so passing neither enables the item again.
    target->state = enable & (MF_GRAYED | MF_DISABLED);
    return previous;
}

// An ordinary item gives null, the same answer as a bad handle or position. The parent still owns
// the menu returned.
HMENU GetSubMenu(HMENU menu, int position) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Known(s, menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size())
        return nullptr;
    return menu->items[static_cast<size_t>(position)].submenu;
}

int GetMenuItemCount(HMENU menu) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return Known(s, menu) ? static_cast<int>(menu->items.size()) : -1;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Known(s, menu) || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CeMenu::Item* target = nullptr;
    if (byPosition) {
        if (item < menu->items.size())
            target = &menu->items[item];
    } else {
        target = FindCommand(menu, item);
    }
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->fMask & MIIM_STATE)
        info->fState = target->state;
    if (info->fMask & MIIM_ID)
        info->wID = target->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = target->submenu;
    // cch goes in as the buffer's capacity and comes out as the full text length, even when the
    // copy was cut. For "Open" with cch 3 the buffer gets "Op" and a terminator, and cch becomes
    // 4. A null buffer just asks for the length.
    if (info->fMask & MIIM_TYPE) {
        info->fType = target->separator ? MF_SEPARATOR : MFT_STRING;
        if (info->dwTypeData && info->cch > 0)
            ce_wcscpyn(info->dwTypeData, target->text.c_str(), info->cch);
        info->cch = static_cast<UINT>(target->text.size());
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.foreground;
}

HDC GetDC(HWND window) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (window || ShouldFail(Fault::ScreenDc))
        return nullptr; // only the screen's context is offered
    ++s.screenTaken;
    return &s.screen;
}

// Returns 0 for a foreign context or when nothing is outstanding, which keeps the count from going
// below zero.
int ReleaseDC(HWND, HDC context) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (context != &s.screen || s.screenTaken == 0)
        return 0;
    --s.screenTaken;
    return 1;
}

int GetDeviceCaps(HDC context, int index) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (context != &s.screen)
        return 0;
    if (index == LOGPIXELSX)
        return s.dpiX;
    if (index == LOGPIXELSY)
        return s.dpiY;
    return 0;
}

} // extern "C"

namespace ce {

std::vector<MenuItem> MenuTree(HMENU menu) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return Known(s, menu) ? Tree(menu) : std::vector<MenuItem>{};
}

long LiveMenus() {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return static_cast<long>(s.menus.size());
}

void SetScreenDpi(int x, int y) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.dpiX = x;
    s.dpiY = y;
}

void SetForegroundWindow(HWND window) {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.foreground = window;
}

namespace detail {
void ResetWindows() {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Each live menu is in the set once, submenus included, and deleting a menu does not touch its
    // submenus. A flat loop therefore frees each exactly once, without Destroy's recursion.
    for (CeMenu* m : std::set<CeMenu*>(s.menus))
        delete m;
    s.menus.clear();
    s.foreground = nullptr;
    s.dpiX = s.dpiY = 96;
    s.screenTaken = 0;
}
} // namespace detail

namespace testing {
int ScreenContextsTaken() {
    WindowState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.screenTaken;
}
} // namespace testing

} // namespace ce
