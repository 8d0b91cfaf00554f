// A menu's items as the host shows them, read through the platform's own
// menu calls (the Windows build's menus are the platform's).
#include "platform/ce/shellhost.h"

namespace ce {
namespace {

constexpr UINT kSeparatorType = 0x0800; // MFT_SEPARATOR
constexpr UINT kDisabledState = 0x0003; // MFS_GRAYED | MFS_DISABLED

std::vector<MenuItem> Items(HMENU menu, int depth) {
    std::vector<MenuItem> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        WCHAR text[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 255;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info))
            continue;
        MenuItem item{};
        item.separator = (info.fType & kSeparatorType) != 0;
        item.text = item.separator ? std::u16string() : std::u16string(text);
        item.grayed = (info.fState & kDisabledState) != 0;
        item.isSubmenu = info.hSubMenu != nullptr;
        item.id = item.isSubmenu || item.separator ? 0 : info.wID;
        // A menu holding itself is shown once.
        if (item.isSubmenu && depth < 16)
            item.submenu = Items(info.hSubMenu, depth + 1);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

std::vector<MenuItem> MenuTree(HMENU menu) {
    return menu ? Items(menu, 0) : std::vector<MenuItem>{};
}

} // namespace ce
