// Message boxes and debug output.
#pragma once

#include "platform/ce/types.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = 0x00000040;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

extern "C" {
// Shows a box and returns the button the user chose. The stand-in records the
// box (tests observe it), hands it to the presenter (the simulator prints it)
// and answers the presenter's choice, IDOK by default.
CE_PLATFORM_API int CE_WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// One debug line; recorded, and passed to the debug sink when one is set.
CE_PLATFORM_API void CE_WINAPI OutputDebugStringW(LPCWSTR text);
// Formats with ce_vsnwprintf into a 1024-character line and outputs it.
CE_API void CeDebugPrintf(LPCWSTR format, ...);
}
