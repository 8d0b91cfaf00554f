// The binary layouts that the library shares with the platform, as the
// 32-bit platform lays them out: one table, checked against our own headers
// (platform/ce, in every 32-bit build) and against the platform's own headers
// (the Windows build, run under Wine). Where the device and the desktop
// platform differ, the row says so and the Windows build adapts at its edge.
#pragma once

// X(type, our member, the platform's member, offset on the 32-bit platform)
#define ULC_PLATFORM_MEMBERS(X)                                                                    \
    X(SYSTEMTIME, wYear, wYear, 0)                                                                 \
    X(SYSTEMTIME, wDayOfWeek, wDayOfWeek, 4)                                                       \
    X(SYSTEMTIME, wMilliseconds, wMilliseconds, 14)                                                \
    X(FILETIME, dwLowDateTime, dwLowDateTime, 0)                                                   \
    X(FILETIME, dwHighDateTime, dwHighDateTime, 4)                                                 \
    X(TIME_ZONE_INFORMATION, Bias, Bias, 0)                                                        \
    X(TIME_ZONE_INFORMATION, StandardName, StandardName, 4)                                        \
    X(TIME_ZONE_INFORMATION, StandardDate, StandardDate, 68)                                       \
    X(TIME_ZONE_INFORMATION, StandardBias, StandardBias, 84)                                       \
    X(TIME_ZONE_INFORMATION, DaylightName, DaylightName, 88)                                       \
    X(TIME_ZONE_INFORMATION, DaylightDate, DaylightDate, 152)                                      \
    X(TIME_ZONE_INFORMATION, DaylightBias, DaylightBias, 168)                                      \
    X(GUID, Data1, Data1, 0)                                                                       \
    X(GUID, Data2, Data2, 4)                                                                       \
    X(GUID, Data3, Data3, 6)                                                                       \
    X(GUID, Data4, Data4, 8)                                                                       \
    X(FORMATETC, cfFormat, cfFormat, 0)                                                            \
    X(FORMATETC, ptd, ptd, 4)                                                                      \
    X(FORMATETC, dwAspect, dwAspect, 8)                                                            \
    X(FORMATETC, lindex, lindex, 12)                                                               \
    X(FORMATETC, tymed, tymed, 16)                                                                 \
    X(STGMEDIUM, tymed, tymed, 0)                                                                  \
    X(STGMEDIUM, hGlobal, hGlobal, 4)                                                              \
    X(STGMEDIUM, pUnkForRelease, pUnkForRelease, 8)                                                \
    X(MENUITEMINFOW, cbSize, cbSize, 0)                                                            \
    X(MENUITEMINFOW, fMask, fMask, 4)                                                              \
    X(MENUITEMINFOW, fState, fState, 12)                                                           \
    X(MENUITEMINFOW, wID, wID, 16)                                                                 \
    X(MENUITEMINFOW, hSubMenu, hSubMenu, 20)                                                       \
    X(MENUITEMINFOW, dwItemData, dwItemData, 32)                                                   \
    X(MENUITEMINFOW, dwTypeData, dwTypeData, 36)                                                   \
    X(MENUITEMINFOW, cch, cch, 40)                                                                 \
    X(CMINVOKECOMMANDINFO, size, cbSize, 0)                                                        \
    X(CMINVOKECOMMANDINFO, mask, fMask, 4)                                                         \
    X(CMINVOKECOMMANDINFO, window, hwnd, 8)                                                        \
    X(CMINVOKECOMMANDINFO, verb, lpVerb, 12)                                                       \
    X(CMINVOKECOMMANDINFO, parameters, lpParameters, 16)                                           \
    X(CMINVOKECOMMANDINFO, directory, lpDirectory, 20)                                             \
    X(CMINVOKECOMMANDINFO, show, nShow, 24)                                                        \
    X(CMINVOKECOMMANDINFO, hotKey, dwHotKey, 28)                                                   \
    X(CMINVOKECOMMANDINFO, icon, hIcon, 32)                                                        \
    X(URL_COMPONENTSW, dwStructSize, dwStructSize, 0)                                              \
    X(URL_COMPONENTSW, lpszScheme, lpszScheme, 4)                                                  \
    X(URL_COMPONENTSW, nScheme, nScheme, 12)                                                       \
    X(URL_COMPONENTSW, lpszHostName, lpszHostName, 16)                                             \
    X(URL_COMPONENTSW, nPort, nPort, 24)                                                           \
    X(URL_COMPONENTSW, lpszUserName, lpszUserName, 28)                                             \
    X(URL_COMPONENTSW, lpszUrlPath, lpszUrlPath, 44)                                               \
    X(URL_COMPONENTSW, lpszExtraInfo, lpszExtraInfo, 52)                                           \
    X(URL_COMPONENTSW, dwExtraInfoLength, dwExtraInfoLength, 56)                                   \
    X(BITMAPINFOHEADER, biSize, biSize, 0)                                                         \
    X(BITMAPINFOHEADER, biBitCount, biBitCount, 14)                                                \
    X(BITMAPINFOHEADER, biClrImportant, biClrImportant, 36)

// X(type, size on the 32-bit platform). MENUITEMINFOW is the record without
// hbmpItem, as the device has it; the desktop platform takes that size too
// (its older record) when cbSize says so.
#define ULC_PLATFORM_SIZES(X)                                                                      \
    X(SYSTEMTIME, 16)                                                                              \
    X(FILETIME, 8)                                                                                 \
    X(TIME_ZONE_INFORMATION, 172)                                                                  \
    X(GUID, 16)                                                                                    \
    X(FORMATETC, 20)                                                                               \
    X(STGMEDIUM, 12)                                                                               \
    X(CMINVOKECOMMANDINFO, 36)                                                                     \
    X(URL_COMPONENTSW, 60)                                                                         \
    X(BITMAPINFOHEADER, 40)

// The device's own sizes where the desktop platform's differ: a critical
// section is five words on the device and six on the desktop (the Windows
// build keeps the device's record; see platform/ce/sync.h), and the desktop's
// MENUITEMINFOW adds hbmpItem.
constexpr unsigned kDeviceCriticalSectionSize = 20;
// Six 32-bit words, 6 * 4 = 24 bytes, against 5 * 4 = 20 for the device's record. The four bytes
// matter wherever a critical section is embedded in a larger record: members behind it would move
// by 4, and code that initialises the larger form in room for the smaller one would write past its
// end. The figure holds for 32-bit builds only, since the record contains pointers and handles.
constexpr unsigned kDesktopCriticalSectionSize = 24;
// The last member, cch, starts at offset 40 and takes 4 bytes, which gives 44. This is also the
// value that cbSize carries for the record without hbmpItem. The type has no row in
// ULC_PLATFORM_SIZES because that table gives one size for both platforms, while its member rows
// can be shared: hbmpItem comes after cch, so offsets 0 to 40 are the same in both forms.
constexpr unsigned kDeviceMenuItemInfoSize = 44;
// The device's 44 bytes plus a 4-byte bitmap handle, hbmpItem, at offset 44. As the handle is
// appended at the end, the two records differ in length but not in the place of a shared member.
// Code must therefore go by cbSize to know whether the last four bytes exist: with 44 there, the
// record ends before hbmpItem.
constexpr unsigned kDesktopMenuItemInfoSize = 48;

// X(interface, method, slot in its table: QueryInterface, AddRef, Release first)
#define ULC_PLATFORM_SLOTS(X)                                                                      \
    X(IUnknown, QueryInterface, 0)                                                                 \
    X(IUnknown, Release, 2)                                                                        \
    X(IClassFactory, CreateInstance, 3)                                                            \
    X(IClassFactory, LockServer, 4)                                                                \
    X(IDispatch, GetTypeInfoCount, 3)                                                              \
    X(IDispatch, Invoke, 6)                                                                        \
    X(ISequentialStream, Read, 3)                                                                  \
    X(ISequentialStream, Write, 4)                                                                 \
    X(IStream, Seek, 5)                                                                            \
    X(IStream, Commit, 8)                                                                          \
    X(IStream, Stat, 12)                                                                           \
    X(IStream, Clone, 13)                                                                          \
    X(IDataObject, GetData, 3)                                                                     \
    X(IDataObject, SetData, 7)                                                                     \
    X(IDataObject, EnumDAdvise, 11)                                                                \
    X(IObjectWithSite, SetSite, 3)                                                                 \
    X(IObjectWithSite, GetSite, 4)                                                                 \
    X(IContextMenu, QueryContextMenu, 3)                                                           \
    X(IContextMenu, InvokeCommand, 4)                                                              \
    X(IContextMenu, GetCommandString, 5)
