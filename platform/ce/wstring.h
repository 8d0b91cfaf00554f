// Wide string functions and character classification of the device's C
// library, on 16-bit characters. Named ce_* so nothing collides with the
// host's wchar_t functions, which are never used.
#pragma once

#include "platform/ce/types.h"

extern "C" {
// Characters before the first NUL.
CE_API size_t ce_wcslen(const WCHAR* s);
// Characters before the first NUL, but at most `max`.
CE_API size_t ce_wcsnlen(const WCHAR* s, size_t max);
// Unsigned 16-bit comparison: <0, 0, >0.
CE_API int ce_wcscmp(const WCHAR* a, const WCHAR* b);
CE_API int ce_wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
// Comparison that ignores ASCII and Latin-1 letter case (ce_towlower).
CE_API int ce_wcsicmp(const WCHAR* a, const WCHAR* b);
// Bounded copy: copies at most capacity - 1 characters and always terminates
// (when capacity > 0). Returns the number of characters copied.
CE_API size_t ce_wcscpyn(WCHAR* dest, const WCHAR* src, size_t capacity);
// First / last occurrence of c before the NUL, or null. c may not be NUL.
CE_API const WCHAR* ce_wcschr(const WCHAR* s, WCHAR c);
// Characters before the first that is in `set` (or before the NUL).
CE_API size_t ce_wcscspn(const WCHAR* s, const WCHAR* set);
CE_API const WCHAR* ce_wcsrchr(const WCHAR* s, WCHAR c);
// First occurrence of pattern in s; an empty pattern matches at s.
CE_API const WCHAR* ce_wcsstr(const WCHAR* s, const WCHAR* pattern);
// Leading white space skipped, optional sign, decimal digits; 0 if none.
// Saturates at the 32-bit limits instead of wrapping.
CE_API int ce_wtoi(const WCHAR* s);

// Classification in the device's default "C" locale: decimal digits are
// '0'..'9' only; white space is space, \t \n \v \f \r, U+0085, U+00A0 and the
// Unicode space separators.
CE_API int ce_iswdigit(WCHAR c);
CE_API int ce_iswspace(WCHAR c);
// Case mapping of ASCII and Latin-1 letters; others are returned unchanged.
CE_API WCHAR ce_towupper(WCHAR c);
CE_API WCHAR ce_towlower(WCHAR c);
}
