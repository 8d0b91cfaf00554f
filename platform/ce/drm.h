// The shell's DRM calls: whether a file is DRM-protected and the check of a
// right on it.
//
// Stand-in: a device file is protected when the device registry lists it
// under HKEY_LOCAL_MACHINE\Software\CeStandIn\Drm, a REG_DWORD named by its
// device path (matched without regard to case): 1 for a file whose rights
// are granted, 2 for one whose rights are refused. Tests can set the answer
// of the rights check and see every request (ce::testing::DrmRequests).
#pragma once

#include "platform/ce/types.h"

// Rights a caller asks for.
constexpr DWORD FDRRF_PLAY = 0x00000001;
constexpr DWORD FDRRF_DISPLAY = 0x00000002;
constexpr DWORD FDRRF_EXECUTE = 0x00000004;
constexpr DWORD FDRRF_PRINT = 0x00000008;
constexpr DWORD FDRRF_FORWARD = 0x00000010;
// Flags of the rights check: FDRVF_NOUI shows no dialogue.
constexpr DWORD FDRVF_NOUI = 0x00000001;
constexpr DWORD FDRVF_NORENEW = 0x00000002;

// The key and the values of the stand-in's list.
inline constexpr const char16_t* kDrmListKey = u"\\Software\\CeStandIn\\Drm";
constexpr DWORD DRM_LISTED_GRANTED = 1;
constexpr DWORD DRM_LISTED_REFUSED = 2;

extern "C" {
// S_OK and *isDrm TRUE or FALSE; E_INVALIDARG for a null argument. A file
// that is not there is not protected.
CE_API HRESULT CE_WINAPI FileDrmIsDRM(LPCWSTR path, BOOL* isDrm);
// Not negative when `right` may be used on the file: S_OK for a listed
// file whose rights are granted, E_ACCESSDENIED for one whose rights are
// refused, E_FAIL for a file not listed. *status (when given) receives the
// right granted, 0 when none.
CE_API HRESULT CE_WINAPI FileDrmVerifyRights(HWND owner, LPCWSTR path, DWORD right, DWORD flags,
                                             DWORD* status);
}
