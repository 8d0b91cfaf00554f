// Small helpers for tests that handle CStrings and UTF-16 text.
#pragma once

#include <string>

#include "strings/CString.h"

namespace ulctest {

inline std::u16string Text(const CString& s) {
    return std::u16string(s.GetBuffer(), static_cast<size_t>(s.Length()));
}

// Shares of the buffer, length and allocated length, in one comparable value.
struct HeaderState {
    int refCount, length, allocLength;
    bool operator==(const HeaderState&) const = default;
};

inline HeaderState StateOf(const CString& s) {
    const CStringHeader* h = s.Header();
    return {h->refCount, h->length, h->allocLength};
}

inline std::ostream& operator<<(std::ostream& out, const HeaderState& h) {
    return out << "{" << h.refCount << ", " << h.length << ", " << h.allocLength << "}";
}

// A string with a private buffer of `allocLength` holding `text`.
inline CString WithCapacity(const char16_t* text, int allocLength) {
    CString s;
    WCHAR* buffer = s.GetWriteBuffer(allocLength);
    std::u16string t(text);
    for (size_t i = 0; i <= t.size(); ++i)
        buffer[i] = i < t.size() ? t[i] : 0;
    s.ReleaseWriteBuffer(static_cast<int>(t.size()));
    return s;
}

} // namespace ulctest
