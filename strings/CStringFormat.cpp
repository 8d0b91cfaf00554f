// Formatting into a CString: one generous estimate of the result's size, one
// pass of the platform formatter into the string's own buffer.
#include <cstring>

#include "platform/ce/format.h"
#include "platform/ce/wstring.h"
#include "strings/CString.h"

namespace {

// Reads a decimal number as the formatter does and moves past every digit.
int ReadNumber(const WCHAR*& p) {
    int value = ce_wtoi(p);
    while (ce_iswdigit(*p))
        ++p;
    return value;
}

int64_t Larger(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

int64_t EstimateFormatLength(const WCHAR* format, va_list args) {
    va_list walk;
    va_copy(walk, args);
    int64_t total = 0;
    const int64_t formatLength = static_cast<int64_t>(ce_wcslen(format));
    const WCHAR* p = format;
    // Plain text reserves the rest of the format at each character: generous,
    // and quadratic in the length of literal text.
    auto restOfFormat = [&](const WCHAR* at) { return formatLength - (at - format); };

    while (*p) {
        if (*p != u'%') {
            total += restOfFormat(p);
            ++p;
            continue;
        }
        if (p[1] == u'%') {
            ++p;
            total += restOfFormat(p);
            ++p;
            continue;
        }
        ++p;  // past the '%'

        int64_t width = 0;
        for (;; ++p) {
            if (*p == u'#')
                total += 2;
            else if (*p == u'*') {
                // A negative width from the arguments pads to its magnitude.
                int w = va_arg(walk, int);
                width = w < 0 ? -static_cast<int64_t>(w) : w;
            } else if (*p != u'-' && *p != u'+' && *p != u'0' && *p != u' ')
                break;
        }
        if (width == 0)
            width = ReadNumber(p);

        int64_t precision = 0;
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                // A negative precision from the arguments means none.
                int v = va_arg(walk, int);
                precision = v < 0 ? 0 : v;
                ++p;
            } else {
                precision = ReadNumber(p);
            }
            if (precision < 0)
                precision = 0;
        }

        enum { kNone, kWide, kNarrow, kInt64 } size = kNone;
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            size = kInt64;
            p += 3;
        } else if (*p == u'h') {
            size = kNarrow;
            ++p;
        } else if (*p == u'l') {
            size = kWide;
            ++p;
        } else if (*p == u'F' || *p == u'L' || *p == u'N') {
            ++p;
        }

        int64_t item = 0;
        bool text = false;
        switch (*p) {
        case u'c':
        case u'C':
            (void)va_arg(walk, int);
            item = 2;
            text = true;
            break;
        case u's':
        case u'S': {
            bool narrow = size == kNarrow || (*p == u'S' && size != kWide);
            if (narrow) {
                const char* s = va_arg(walk, const char*);
                item = s ? Larger(1, static_cast<int64_t>(std::strlen(s))) : 6;
            } else {
                const WCHAR* s = va_arg(walk, const WCHAR*);
                item = s ? Larger(1, static_cast<int64_t>(ce_wcslen(s))) : 6;
            }
            text = true;
            break;
        }
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            if (size == kInt64)
                (void)va_arg(walk, long long);
            else
                (void)va_arg(walk, int);
            item = Larger(32, width + precision);
            break;
        case u'p':
            (void)va_arg(walk, void*);
            item = Larger(32, width + precision);
            break;
        case u'e':
        case u'E':  // the upper-case form needs the same room as e
        case u'g':
        case u'G':
            (void)va_arg(walk, double);
            item = Larger(128, width + precision);
            break;
        case u'f': {
            double value = va_arg(walk, double);
            // Counted, not printed, so no scratch buffer is needed.
            int w = width > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(width);
            int prec = precision + 6 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(precision + 6);
            int counted = ce_scwprintf(u"%*.*f", w, prec, value);
            item = counted > 0 ? counted : 0;
            break;
        }
        case u'n':
            (void)va_arg(walk, int*);
            break;
        default:
            break;  // unknown: nothing reserved, nothing consumed
        }
        if (text) {
            // Cut to the precision, then padded to the width.
            if (precision != 0 && item > precision)
                item = precision;
            item = Larger(item, width);
        }
        total += item;
        if (*p)
            ++p;
    }
    va_end(walk);
    return total;
}

void CString::FormatV(const WCHAR* format, va_list args) {
    if (!format)
        return;
    int64_t estimate = EstimateFormatLength(format, args);
    if (estimate > kMaxLength)
        return;
    WCHAR* buffer = GetWriteBuffer(static_cast<int>(estimate));
    if (!buffer || IsSharedEmpty())
        return;  // no room, or nothing to write: the text is empty either way
    va_list pass;
    va_copy(pass, args);
    ce_vsnwprintf(buffer, static_cast<size_t>(estimate) + 1, format, pass);
    va_end(pass);
    ReleaseWriteBuffer(-1);
}

void CString::Format(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const WCHAR* format, ...) {
    CString formatted;
    va_list args;
    va_start(args, format);
    formatted.FormatV(format, args);
    va_end(args);
    Append(formatted.Length(), formatted.GetBuffer());
}
