// Code page conversions. The device's ANSI code page is Windows-1252.
#pragma once

#include "platform/ce/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_1252 = 1252;
constexpr UINT CP_UTF8 = 65001;

extern "C" {
// As the platform's MultiByteToWideChar: cbMultiByte -1 reads through the
// NUL (which is converted and counted). With cchWideChar 0 returns the size
// needed; otherwise the characters written, or 0 with
// ERROR_INSUFFICIENT_BUFFER when they do not fit (what fits is written).
// Code pages: CP_ACP and 1252 (Windows-1252; the five bytes it leaves
// undefined map to the same code points), CP_UTF8 (invalid sequences become
// U+FFFD).
CE_PLATFORM_API int CE_WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte,
                                                  int cbMultiByte, WCHAR* wideChar,
                                                  int cchWideChar);
// The reverse direction. For CP_ACP/1252 a character without a mapping
// becomes '?'; for CP_UTF8 a lone surrogate becomes U+FFFD. The two last
// arguments of the platform (default char, used-default flag) are accepted
// and ignored, except that *usedDefault is set when given.
CE_PLATFORM_API int CE_WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wideChar,
                                                  int cchWideChar, char* multiByte, int cbMultiByte,
                                                  const char* defaultChar, BOOL* usedDefault);

// One character of Windows-1252, for the text streams' per-character work.
// Ce1252FromWide returns '?' for a character without a mapping and sets
// *mapped (when given) to whether there was one; CeWideFrom1252 maps every
// byte. A surrogate has no mapping, so a pair becomes "??".
CE_API char Ce1252FromWide(WCHAR c, bool* mapped);
CE_API WCHAR CeWideFrom1252(unsigned char b);
}
