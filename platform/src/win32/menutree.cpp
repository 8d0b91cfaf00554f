// The host's view of a menu in the Windows build: the menus are the
// platform's, read back through its own GetMenuItemCount and
// GetMenuItemInfoW (the device's 44-byte record, which the platform takes as
// its older one).
#include "platform/ce/shellhost.h"

namespace {

constexpr UINT kSeparatorType = 0x00000800; // MFT_SEPARATOR

std::vector<ce::MenuItem> Tree(HMENU menu) {
    std::vector<ce::MenuItem> out;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info))
            continue;
        std::u16string text;
        if (!(info.fType & kSeparatorType) && info.cch > 0) {
            text.resize(info.cch + 1);
            info.dwTypeData = text.data();
            info.cch = static_cast<UINT>(text.size());
            if (GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info))
                text.resize(info.cch);
            else
                text.clear();
        }
        const bool isSubmenu = info.hSubMenu != nullptr;
        ce::MenuItem item{isSubmenu ? 0u : info.wID,          text, (info.fState & MF_GRAYED) != 0,
                          (info.fType & kSeparatorType) != 0, {},   isSubmenu};
        if (isSubmenu)
            item.submenu = Tree(info.hSubMenu);
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace

namespace ce {

// An unknown menu has no items (GetMenuItemCount answers -1).
std::vector<MenuItem> MenuTree(HMENU menu) {
    return menu ? Tree(menu) : std::vector<MenuItem>{};
}

} // namespace ce
