// Menus, the foreground window and the screen's device context: what a menu
// extension and the start-up ask of the window manager.
#pragma once

#include "platform/ce/types.h"

typedef struct CeMenu* HMENU;
typedef struct CeDeviceContext* HDC;

// Item flags of InsertMenuW / AppendMenuW and the enable states.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

// What GetMenuItemInfoW fills.
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFS_GRAYED = 0x0003;

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    void* hbmpChecked;
    void* hbmpUnchecked;
    UINT_PTR dwItemData;
    LPWSTR dwTypeData; // with MIIM_TYPE: the text buffer, cch characters
    UINT cch;
};

// Device capability indexes of GetDeviceCaps.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

extern "C" {
// Menus live until DestroyMenu (which takes their submenus along) or the
// platform's reset. Null when memory runs out.
CE_PLATFORM_API HMENU CE_WINAPI CreateMenu();
CE_PLATFORM_API HMENU CE_WINAPI CreatePopupMenu();
CE_PLATFORM_API BOOL CE_WINAPI DestroyMenu(HMENU menu);
// Inserts before the item at `position` (MF_BYPOSITION; a position past the
// end appends) or before the item with that command (MF_BYCOMMAND). With
// MF_POPUP `item` is the submenu, which the menu then owns; else the command
// identifier. FALSE for an unknown menu or a fault of menu.insert.
CE_PLATFORM_API BOOL CE_WINAPI InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item,
                                           LPCWSTR text);
CE_PLATFORM_API BOOL CE_WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text);
// MF_GRAYED / MF_DISABLED / MF_ENABLED, by command (the first item with it,
// searched through submenus too) or by position. The previous state, or
// 0xFFFFFFFF when there is no such item.
CE_PLATFORM_API DWORD CE_WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The submenu at a position; null when the item is not a submenu.
CE_PLATFORM_API HMENU CE_WINAPI GetSubMenu(HMENU menu, int position);
// -1 for an unknown menu.
CE_PLATFORM_API int CE_WINAPI GetMenuItemCount(HMENU menu);
// Fills what fMask asks for. With MIIM_TYPE and a buffer the text is copied
// (cut to cch - 1 and terminated) and cch set to its length; FALSE when there
// is no such item.
CE_PLATFORM_API BOOL CE_WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition,
                                                MENUITEMINFOW* info);

// The window the user works in; the host sets it (see ce::SetForegroundWindow).
CE_PLATFORM_API HWND CE_WINAPI GetForegroundWindow();

// A device context of the whole screen for a null window; null when the
// stand-in's screen.dc fault fires. Give it back with ReleaseDC (1 when it was
// one of ours).
CE_PLATFORM_API HDC CE_WINAPI GetDC(HWND window);
CE_PLATFORM_API int CE_WINAPI ReleaseDC(HWND window, HDC context);
// LOGPIXELSX and LOGPIXELSY answer the screen's DPI (96 unless set); other
// indexes 0.
CE_PLATFORM_API int CE_WINAPI GetDeviceCaps(HDC context, int index);
}
