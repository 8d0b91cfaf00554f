// The shell's menu-extension interface and its invoke record, and the bounded
// string copy of the platform's safe string functions.
#pragma once

#include <cstddef>

#include "platform/ce/com.h"
#include "platform/ce/menus.h"
#include "platform/ce/wstring.h"

// {000214E4-0000-0000-C000-000000000046}
constexpr IID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// What the host hands InvokeCommand: nine words on the device. The verb is a
// command offset (upper 16 bits zero) or a pointer to the item's text.
struct CMINVOKECOMMANDINFO {
    DWORD size; // 36 on the device
    DWORD mask;
    HWND window;
    LPCWSTR verb;
    LPCWSTR parameters;
    LPCWSTR directory;
    int show;
    DWORD hotKey;
    HANDLE icon;
};
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(CMINVOKECOMMANDINFO) == 36 && offsetof(CMINVOKECOMMANDINFO, verb) == 12);
#endif
// The size the extensions accept: the record of the device.
constexpr DWORD kInvokeRecordSize = 36;

struct IContextMenu : IUnknown {
    // Adds the extension's items; a count of items (or S_OK) or a failure.
    virtual HRESULT CE_STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT position, UINT firstId,
                                                          UINT lastId, UINT flags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
    // The item's text into `buffer` (wide characters), `capacity` characters.
    virtual HRESULT CE_STDMETHODCALLTYPE GetCommandString(UINT_PTR id, UINT type, UINT* reserved,
                                                          WCHAR* buffer, UINT capacity) = 0;
};

constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
constexpr HRESULT STRSAFE_E_INVALID_PARAMETER = HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);

// Copies `source` into `dest` of `capacity` characters, always terminated:
// S_OK when it fit, STRSAFE_E_INSUFFICIENT_BUFFER when it was cut,
// STRSAFE_E_INVALID_PARAMETER for no room at all (nothing written).
inline HRESULT StringCchCopyW(WCHAR* dest, size_t capacity, const WCHAR* source) {
    if (!dest || capacity == 0 || capacity > 0x7FFFFFFF)
        return STRSAFE_E_INVALID_PARAMETER;
    const WCHAR* text = source ? source : u"";
    size_t length = ce_wcsnlen(text, capacity);
    ce_wcscpyn(dest, text, capacity);
    return length < capacity ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}
