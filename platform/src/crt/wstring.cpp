// 16-bit wide string functions and classification.
#include <climits>
#include <cstdint>

#include "platform/ce/wstring.h"

// The length, the search for a character and the span before one of a few
// take eight characters at a time where the processor has SSE2. Each 16-byte load is aligned, so it
// never reaches into a page the string does not (the bytes it takes past the
// terminator lie in the same aligned block), the way the host C library's
// own string functions read. The sanitizers would take those bytes for a
// read out of bounds or a race, so their builds keep the plain loops.
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ULC_WIDE_BLOCKS 1
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#undef ULC_WIDE_BLOCKS
#endif
#endif
#endif

#if ULC_WIDE_BLOCKS
#include <emmintrin.h>

namespace {

// Two mask bits for each character of the aligned block that is `c` or 0.
unsigned Hits(const char* block, __m128i c) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_setzero_si128()), _mm_cmpeq_epi16(v, c))));
}

// Up to four characters sought at once (the rest repeat the first).
struct Sought {
    __m128i c[4];
    explicit Sought(const WCHAR* set, size_t n) {
        for (size_t i = 0; i < 4; ++i)
            c[i] = _mm_set1_epi16(static_cast<short>(set[i < n ? i : 0]));
    }
};

// Two mask bits for each character of the aligned block that is sought or 0.
unsigned Hits(const char* block, const Sought& sought) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(v, sought.c[0]), _mm_cmpeq_epi16(v, sought.c[1])),
        _mm_or_si128(_mm_cmpeq_epi16(v, sought.c[2]), _mm_cmpeq_epi16(v, sought.c[3])));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(any, _mm_cmpeq_epi16(v, _mm_setzero_si128()))));
}

// The first character from `s` on that is sought or the terminator.
template <class Wanted, class Plain>
const WCHAR* FirstOrEnd(const WCHAR* s, const Wanted& sought, Plain isSought) {
    const auto at = reinterpret_cast<uintptr_t>(s);
    if (at % sizeof(WCHAR) != 0) { // not a WCHAR's alignment: character by character
        while (*s && !isSought(*s))
            ++s;
        return s;
    }
    const char* block = reinterpret_cast<const char*>(at & ~uintptr_t{15});
    unsigned mask = Hits(block, sought) & (~0u << (at & 15)); // not the bytes before s
    while (mask == 0) {
        block += 16;
        mask = Hits(block, sought);
    }
    return reinterpret_cast<const WCHAR*>(block + __builtin_ctz(mask));
}

const WCHAR* CharacterOrEnd(const WCHAR* s, WCHAR c) {
    return FirstOrEnd(s, _mm_set1_epi16(static_cast<short>(c)), [c](WCHAR x) { return x == c; });
}

} // namespace
#endif

extern "C" {

size_t ce_wcslen(const WCHAR* s) {
#if ULC_WIDE_BLOCKS
    return static_cast<size_t>(CharacterOrEnd(s, 0) - s);
#else
    const WCHAR* p = s;
    while (*p)
        ++p;
    return static_cast<size_t>(p - s);
#endif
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
#if ULC_WIDE_BLOCKS
    const WCHAR* found = CharacterOrEnd(s, c);
    return *found ? found : nullptr;
#else
    for (; *s; ++s)
        if (*s == c)
            return s;
    return nullptr;
#endif
}

size_t ce_wcscspn(const WCHAR* s, const WCHAR* set) {
    auto inSet = [set](WCHAR c) {
        for (const WCHAR* m = set; *m; ++m)
            if (*m == c)
                return true;
        return false;
    };
#if ULC_WIDE_BLOCKS
    if (const size_t n = ce_wcslen(set); n > 0 && n <= 4)
        return static_cast<size_t>(FirstOrEnd(s, Sought(set, n), inSet) - s);
#endif
    size_t i = 0;
    while (s[i] && !inSet(s[i]))
        ++i;
    return i;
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

int ce_iswdigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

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

} // extern "C"
