// Windows-1252 and UTF-8 conversions with the platform's size rules; the
// characters of Windows-1252 come from crt/cp1252.cpp.
#include <climits>
#include <cstring>

#include "platform/ce/codepage.h"
#include "platform/src/internal.h"

namespace {

constexpr WCHAR kReplacement = 0xFFFD;

bool IsAnsi(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_1252;
}

// Output of a conversion. A capacity of 0 only counts; otherwise a unit group
// (one character) is written whole or not at all, and the first group that
// does not fit ends the conversion.
template <class T> class Output {
  public:
    Output(T* dest, int capacity) : dest_(dest), capacity_(static_cast<size_t>(capacity)) {}

    // False once the output is full, so the caller can stop.
    bool Put(const T* units, size_t n) {
        if (capacity_ != 0) {
            if (n > capacity_ - count_) {
                full_ = true;
                return false;
            }
            for (size_t i = 0; i < n; ++i)
                dest_[count_ + i] = units[i];
        }
        count_ += n;
        return true;
    }

    // The platform's result: the count, or 0 with the reason set.
    int Result() const {
        if (full_) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        if (count_ > static_cast<size_t>(INT_MAX)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return static_cast<int>(count_);
    }

  private:
    T* dest_;
    size_t capacity_;
    size_t count_ = 0;
    bool full_ = false;
};

bool PutCodePoint(Output<WCHAR>& out, uint32_t cp) {
    if (cp < 0x10000) {
        WCHAR unit = static_cast<WCHAR>(cp);
        return out.Put(&unit, 1);
    }
    cp -= 0x10000;
    WCHAR pair[2] = {static_cast<WCHAR>(0xD800 + (cp >> 10)),
                     static_cast<WCHAR>(0xDC00 + (cp & 0x3FF))};
    return out.Put(pair, 2);
}

// Each ill-formed sequence (a maximal prefix of a valid one, or one stray
// byte) becomes one U+FFFD; decoding resumes at the byte that broke it.
void DecodeUtf8(const unsigned char* s, size_t n, Output<WCHAR>& out) {
    size_t i = 0;
    while (i < n) {
        unsigned lead = s[i];
        if (lead < 0x80) {
            if (!PutCodePoint(out, lead))
                return;
            ++i;
            continue;
        }
        int trail;
        uint32_t cp;
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the first trail byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                lo = 0xA0; // overlong
            if (lead == 0xED)
                hi = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            cp = lead & 0x07;
            if (lead == 0xF0)
                lo = 0x90; // overlong
            if (lead == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            if (!PutCodePoint(out, kReplacement))
                return;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < trail; ++k, ++j) {
            if (j >= n || s[j] < lo || s[j] > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (!PutCodePoint(out, ok ? cp : kReplacement))
            return;
        i = j;
    }
}

void EncodeUtf8(const WCHAR* s, size_t n, Output<char>& out, bool& replaced) {
    size_t i = 0;
    while (i < n) {
        char bytes[4];
        size_t k = ce::detail::EncodeUtf8Character(s, n, &i, bytes, &replaced);
        if (!out.Put(bytes, k))
            return;
    }
}

int InvalidParameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

} // namespace

namespace ce::detail {

size_t EncodeUtf8Character(const WCHAR* text, size_t n, size_t* at, char bytes[4], bool* replaced) {
    size_t i = *at;
    uint32_t cp = text[i++];
    if (cp >= 0xD800 && cp <= 0xDBFF && i < n && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00u);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = kReplacement;
        *replaced = true;
    }
    *at = i;
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace ce::detail

extern "C" {

// Flags are accepted and ignored; the stand-in has no MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* multiByte, int cbMultiByte,
                        WCHAR* wideChar, int cchWideChar) {
    if ((!IsAnsi(codePage) && codePage != CP_UTF8) || !multiByte || cbMultiByte == 0 ||
        cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && !wideChar))
        return InvalidParameter();
    size_t n = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(cbMultiByte);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(multiByte);
    Output<WCHAR> out(wideChar, cchWideChar);
    if (codePage == CP_UTF8) {
        DecodeUtf8(s, n, out);
    } else {
        for (size_t i = 0; i < n; ++i) {
            WCHAR c = CeWideFrom1252(s[i]);
            if (!out.Put(&c, 1))
                break;
        }
    }
    return out.Result();
}

// The default character is always '?': the stand-in ignores `defaultChar`.
int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const WCHAR* wideChar, int cchWideChar,
                        char* multiByte, int cbMultiByte, const char* /*defaultChar*/,
                        BOOL* usedDefault) {
    if ((!IsAnsi(codePage) && codePage != CP_UTF8) || !wideChar || cchWideChar == 0 ||
        cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && !multiByte))
        return InvalidParameter();
    size_t n = cchWideChar == -1 ? 0 : static_cast<size_t>(cchWideChar);
    if (cchWideChar == -1) {
        while (wideChar[n])
            ++n;
        ++n; // the NUL is converted too
    }
    Output<char> out(multiByte, cbMultiByte);
    bool replaced = false;
    if (codePage == CP_UTF8) {
        EncodeUtf8(wideChar, n, out, replaced);
    } else {
        for (size_t i = 0; i < n; ++i) {
            bool mapped;
            char c = Ce1252FromWide(wideChar[i], &mapped);
            replaced = replaced || !mapped;
            if (!out.Put(&c, 1))
                break;
        }
    }
    if (usedDefault)
        *usedDefault = replaced ? TRUE : FALSE;
    return out.Result();
}

} // extern "C"
