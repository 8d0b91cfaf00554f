// 16-bit wide string functions and classification.
#include <climits>

#include "platform/ce/wstring.h"

extern "C" {

size_t ce_wcslen(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p)
        ++p;
    return static_cast<size_t>(p - s);
}

size_t ce_wcsnlen(const WCHAR* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n])
        ++n;
    return n;
}

int ce_wcscmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int ce_wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b || !*a)
            return static_cast<int>(*a) - static_cast<int>(*b);
    }
    return 0;
}

int ce_wcsicmp(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR ca = ce_towlower(*a), cb = ce_towlower(*b);
        if (ca != cb || !ca)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

size_t ce_wcscpyn(WCHAR* dest, const WCHAR* src, size_t capacity) {
    if (capacity == 0)
        return 0;
    size_t n = 0;
    while (n + 1 < capacity && src[n]) {
        dest[n] = src[n];
        ++n;
    }
    dest[n] = 0;
    return n;
}

const WCHAR* ce_wcschr(const WCHAR* s, WCHAR c) {
    for (; *s; ++s)
        if (*s == c)
            return s;
    return nullptr;
}

const WCHAR* ce_wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* last = nullptr;
    for (; *s; ++s)
        if (*s == c)
            last = s;
    return last;
}

const WCHAR* ce_wcsstr(const WCHAR* s, const WCHAR* pattern) {
    if (!*pattern)
        return s;
    for (; *s; ++s) {
        if (*s != *pattern)
            continue;
        const WCHAR* a = s;
        const WCHAR* b = pattern;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (!*b)
            return s;
    }
    return nullptr;
}

int ce_wtoi(const WCHAR* s) {
    while (ce_iswspace(*s))
        ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-')
        negative = *s++ == u'-';
    long long value = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        value = value * 10 + (*s - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

int ce_iswdigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

int ce_iswspace(WCHAR c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

WCHAR ce_towupper(WCHAR c) {
    if (c >= u'a' && c <= u'z')
        return static_cast<WCHAR>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<WCHAR>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    return c;
}

WCHAR ce_towlower(WCHAR c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<WCHAR>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<WCHAR>(c + 0x20);
    if (c == 0x178)
        return 0xFF;
    return c;
}

}  // extern "C"
