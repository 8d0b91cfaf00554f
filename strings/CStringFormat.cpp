// Formatting into a CString: one generous estimate of the result's size, one
// pass of the platform formatter into the string's own buffer.
#include <cstdint>

#include "platform/ce/format.h"
#include "platform/ce/wstring.h"
#include "strings/CString.h"

namespace {

int64_t Larger(int64_t a, int64_t b) {
    return a > b ? a : b;
}

// Characters of a text before its NUL, read no further than `limit`: with a
// precision the text need not be terminated.
template <class CharT> int64_t BoundedLength(const CharT* s, uint64_t limit) {
    uint64_t n = 0;
    while (n < limit && s[n])
        ++n;
    return static_cast<int64_t>(n);
}

// A '*' field: the next int argument.
int ArgumentField(va_list& walk) {
    return va_arg(walk, int);
}

} // namespace

// Directives are read by the formatter's own parser, so the walk takes every
// argument the formatter takes, of the same type, in the same order. Where an
// item's reservation falls short of what the formatter writes (a sign or a
// precision beyond the room of a number, an unknown conversion), FormatV
// grows the buffer afterwards.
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
        CeFormatDirective d;
        p = ce_wparse_directive(p + 1, &d);
        if (!d.conversion)
            break; // a lone '%' at the end reserves nothing

        if (d.alt)
            total += 2;
        // A negative width from the arguments pads to its magnitude.
        int64_t width = d.width;
        if (d.widthFromArgument) {
            int w = ArgumentField(walk);
            width = w < 0 ? -static_cast<int64_t>(w) : w;
        }
        // A negative precision from the arguments means none.
        bool hasPrecision = d.precisionGiven;
        int64_t precision = d.precision;
        if (d.precisionFromArgument) {
            int v = ArgumentField(walk);
            hasPrecision = v >= 0;
            precision = v < 0 ? 0 : v;
        }
        const uint64_t readLimit = hasPrecision ? static_cast<uint64_t>(precision) : UINT64_MAX;

        int64_t item = 0;
        bool text = false;
        switch (d.argument) {
        case CeFormatArgument::Char:
            (void)va_arg(walk, int);
            item = 2;
            text = true;
            break;
        case CeFormatArgument::NarrowText: {
            const char* s = va_arg(walk, const char*);
            item = s ? Larger(1, BoundedLength(s, readLimit)) : 6;
            text = true;
            break;
        }
        case CeFormatArgument::WideText: {
            const WCHAR* s = va_arg(walk, const WCHAR*);
            item = s ? Larger(1, BoundedLength(s, readLimit)) : 6;
            text = true;
            break;
        }
        case CeFormatArgument::Int32:
            (void)va_arg(walk, int);
            item = Larger(32, width + precision);
            break;
        case CeFormatArgument::Int64:
            (void)va_arg(walk, long long);
            item = Larger(32, width + precision);
            break;
        case CeFormatArgument::Pointer:
            (void)va_arg(walk, void*);
            item = Larger(32, width + precision);
            break;
        case CeFormatArgument::Double: {
            double value = va_arg(walk, double);
            if (d.conversion != u'f') {
                // E needs the room of e.
                item = Larger(128, width + precision);
                break;
            }
            // Counted, not printed, so no scratch buffer is needed.
            int w = width > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(width);
            int prec = precision + 6 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(precision + 6);
            int counted = ce_scwprintf(u"%*.*f", w, prec, value);
            item = counted > 0 ? counted : 0;
            break;
        }
        case CeFormatArgument::CountPointer:
            (void)va_arg(walk, int*);
            break;
        case CeFormatArgument::None:
            break; // written as it stands; nothing consumed, nothing reserved
        }
        if (text) {
            // Cut to the precision, then padded to the width.
            if (precision != 0 && item > precision)
                item = precision;
            item = Larger(item, width);
        }
        total += item;
    }
    va_end(walk);
    return total;
}

void CString::FormatV(const WCHAR* format, va_list args) {
    if (!format)
        return;
    int64_t room = EstimateFormatLength(format, args);
    if (room > kMaxLength)
        return; // no such buffer can be had
    WCHAR* buffer = GetWriteBuffer(static_cast<int>(room));
    if (!buffer)
        return;
    va_list pass;
    bool wrote = false;
    if (!IsSharedEmpty()) {
        va_copy(pass, args);
        wrote = ce_vsnwprintf(buffer, static_cast<size_t>(room) + 1, format, pass) >= 0;
        va_end(pass);
        if (wrote) {
            ReleaseWriteBuffer(-1);
            return;
        }
    }
    // The text did not fit the estimate: the room it needs, and once more.
    va_copy(pass, args);
    int needed = ce_vscwprintf(format, pass);
    va_end(pass);
    if (needed == 0 && IsSharedEmpty())
        return; // the text is empty
    buffer = needed > 0 && needed <= kMaxLength ? GetWriteBuffer(needed) : nullptr;
    if (buffer) {
        va_copy(pass, args);
        wrote = ce_vsnwprintf(buffer, static_cast<size_t>(needed) + 1, format, pass) >= 0;
        va_end(pass);
    }
    if (IsSharedEmpty())
        return; // nothing was written into the shared empty string
    // Never a cut text: empty when the larger buffer could not be had.
    ReleaseWriteBuffer(wrote ? -1 : 0);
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
