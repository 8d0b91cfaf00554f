// The one routine that writes vCard and vCalendar property lines.
#include "itemstore/PropertyLineWriter.h"

#include <cstring>
#include <optional>

#include "strings/CString.h"

#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/wstring.h"

size_t EncodeUtf8(const WCHAR* value, size_t length, char* buffer, size_t bufferSize) {
    if (!value || length == 0 || !buffer || bufferSize < 3 * length)
        return 0;
    auto* out = reinterpret_cast<unsigned char*>(buffer);
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned unit = value[i];
        if (unit < 0x80) {
            out[n++] = static_cast<unsigned char>(unit);
        } else if (unit < 0x800) {
            out[n++] = static_cast<unsigned char>(0xC0 | (unit >> 6));
            out[n++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        } else {
            out[n++] = static_cast<unsigned char>(0xE0 | (unit >> 12));
            out[n++] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
    }
    return n;
}

namespace {

bool IsHex(WCHAR c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Whether a reader decoding quoted-printable would take the "=" at `at` for
// the start of an escape: two hex digits after it, or nothing but spaces and
// tabs up to the end of the value or a line break (a soft break once readers
// drop trailing blanks). "= " is always escaped, as it always was.
bool StartsEscape(const WCHAR* text, int at, int length) {
    int next = at + 1;
    if (next + 1 < length && IsHex(text[next]) && IsHex(text[next + 1]))
        return true;
    if (next < length && text[next] == u' ')
        return true;
    while (next < length && (text[next] == u'\t' || text[next] == u' '))
        ++next;
    return next == length || text[next] == u'\r' || text[next] == u'\n';
}

// "=3D", "= " and "=0D=0A" mark a line as they always did; the rest of the
// "=" signs only matter once the line is marked.
bool MarksLine(const WCHAR* text, int at, int length) {
    auto is = [&](const char16_t* s, int n) {
        return at + n <= length && ce_wcsncmp(text + at, s, static_cast<size_t>(n)) == 0;
    };
    return is(u"=3D", 3) || is(u"= ", 2) || is(u"=0D=0A", 6);
}

// The longest escape per character: a lone CR or LF becomes five.
constexpr int64_t kWorstGrowth = 5;

} // namespace

bool HoldsLineBreak(const WCHAR* text) {
    for (; text && *text; ++text)
        if (*text == u'\r' || *text == u'\n')
            return true;
    return false;
}

namespace {

// Where escaping would start changing `length` characters of `in`: the
// first "=", CR or LF, or `length` when there is none (most values).
int FirstToEscape(const WCHAR* in, int length) {
    int first = 0;
    while (first < length && in[first] != u'=' && in[first] != u'\r' && in[first] != u'\n')
        ++first;
    return first;
}

// The longest escaped form of the text, `first` as FirstToEscape gives it.
int64_t WorstEscaped(int length, int first) {
    return first + kWorstGrowth * (length - first);
}

// Escapes `length` characters of `in` into `out`, which has room for the
// worst case; returns the escaped length and sets *marked.
int EscapeInto(const WCHAR* in, int length, int first, WCHAR* out, bool* marked) {
    std::memcpy(out, in, static_cast<size_t>(first) * sizeof(WCHAR));
    WCHAR* o = out + first;
    *marked = false;
    auto put = [&o](const char16_t* s, int n) {
        for (int k = 0; k < n; ++k)
            *o++ = s[k];
    };
    for (int i = first; i < length; ++i) {
        const WCHAR c = in[i];
        if (c == u'\r' || c == u'\n') {
            // Each break is encoded and followed by a soft break, so the value
            // reads back with its breaks and never ends its line.
            *marked = true;
            if (c == u'\r' && i + 1 < length && in[i + 1] == u'\n') {
                put(u"=0D=0A=\n", 8);
                ++i;
            } else {
                put(c == u'\r' ? u"=0D=\n" : u"=0A=\n", 5);
            }
        } else if (c == u'=') {
            *marked = *marked || MarksLine(in, i, length);
            if (StartsEscape(in, i, length))
                put(u"=3D", 3);
            else
                *o++ = c;
        } else {
            *o++ = c;
        }
    }
    return static_cast<int>(o - out);
}

// The escaping of `length` characters of `in`: 1 with the escaped text in
// `escaped` when the line is marked, 0 when not (`escaped` untouched), -1
// when the escaped text could not be allocated.
int Escape(const WCHAR* in, int length, CString& escaped) {
    // Most values hold nothing to escape: they are looked at, never copied.
    const int first = FirstToEscape(in, length);
    if (first == length)
        return 0;
    // One buffer of the worst case, so the pass never stops to grow it.
    const int64_t worst = WorstEscaped(length, first);
    if (worst > CString::kMaxLength)
        return -1;
    CString out;
    WCHAR* start = out.GetWriteBuffer(static_cast<int>(worst));
    if (!start)
        return -1;
    bool marked;
    const int written = EscapeInto(in, length, first, start, &marked);
    if (!marked)
        return 0; // the text stays as it was; the copy is dropped
    out.ReleaseWriteBuffer(written);
    escaped = out;
    return 1;
}

} // namespace

int EscapeQuotedPrintable(CString& text) {
    return Escape(text.GetBuffer(), text.Length(), text);
}

int ULC_Poom::WriteStringBlock(void* stream, const WCHAR* name, const WCHAR* parameter,
                               const WCHAR* value, int quotedPrintable, int utf8) {
    if (!stream || !name)
        return 0;
    if (!value)
        return 1; // an absent property
    auto* file = static_cast<CE_FILE*>(stream);

    // The value is written as it is unless it must be escaped: one look says
    // how long it is and whether it holds what escaping changes.
    // Most values hold none of CR, LF and "=": the first of them, if any,
    // is found before the loop below looks at each character from it on.
    size_t valueLength = ce_wcscspn(value, u"\r\n=");
    bool lineBreak = false, equals = false;
    for (WCHAR c; (c = value[valueLength]) != 0; ++valueLength) {
        lineBreak = lineBreak || c == u'\r' || c == u'\n';
        equals = equals || c == u'=';
    }
    if (valueLength > static_cast<size_t>(CString::kMaxLength))
        return 0; // longer than any string the escaping could hold
    int length = static_cast<int>(valueLength);
    const WCHAR* v = value;
    // A short value is escaped on the stack, a longer one in a string (made
    // only then: most lines need neither).
    std::optional<CString> escaped;
    constexpr int kOnStack = 512;
    WCHAR onStack[kOnStack + 1];
    bool marked = false;
    // A value with a line break is always written quoted-printable: raw, its
    // break would end the line and could start a property of its own. One
    // without a break or "=" is left as it is either way.
    if ((quotedPrintable || lineBreak) && (lineBreak || equals)) {
        const int first = FirstToEscape(value, length);
        if (WorstEscaped(length, first) <= kOnStack) {
            const int written = EscapeInto(value, length, first, onStack, &marked);
            onStack[written] = 0;
            if (marked) {
                v = onStack;
                length = written;
            }
        } else {
            const int result = Escape(value, length, escaped.emplace());
            // A half-escaped value would put a raw line break into the file.
            if (result < 0)
                return 0;
            marked = result > 0;
            if (marked) {
                v = escaped->GetBuffer();
                length = escaped->Length();
            }
        }
    }

    // A parameter has no escape for a line break (a name in ATTENDEE;CN=...
    // can hold one): each break, CR LF as one, is written as a space, so the
    // parameter never ends its line.
    std::optional<CString> flatParameter;
    if (parameter && HoldsLineBreak(parameter)) {
        const int room = static_cast<int>(ce_wcslen(parameter));
        WCHAR* out = flatParameter.emplace().GetWriteBuffer(room);
        if (!out)
            return 0;
        int n = 0;
        for (const WCHAR* c = parameter; *c; ++c) {
            if (*c == u'\r' && c[1] == u'\n')
                continue; // the LF after it makes the one space
            out[n++] = *c == u'\r' || *c == u'\n' ? u' ' : *c;
        }
        flatParameter->ReleaseWriteBuffer(n);
        parameter = flatParameter->GetBuffer();
    }

    if (parameter) {
        int written =
            marked ? ce_fwprintf(file, u"%s;%s;ENCODING=QUOTED-PRINTABLE:%s\n", name, parameter, v)
                   : ce_fwprintf(file, u"%s;%s:%s\n", name, parameter, v);
        return written > 0;
    }

    if (!utf8) {
        int written = marked ? ce_fwprintf(file, u"%s;ENCODING=QUOTED-PRINTABLE:%s\n", name, v)
                             : ce_fwprintf(file, u"%s:%s\n", name, v);
        return written > 0;
    }

    const SIZE_T bytes = 3 * static_cast<SIZE_T>(length) + 1;
    auto* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
    if (!buffer)
        return 0;
    EncodeUtf8(v, static_cast<size_t>(length), buffer, bytes);

    // Every part is attempted, so the line ends even when a part failed.
    bool ok = (marked ? ce_fwprintf(file, u"%s;ENCODING=QUOTED-PRINTABLE:", name)
                      : ce_fwprintf(file, u"%s:", name)) > 0;
    if (buffer[0] != 0)
        ok = (ce_fprintf(file, "%s", buffer) > 0) && ok;
    ok = (ce_fwprintf(file, u"\n") > 0) && ok;

    HeapFree(GetProcessHeap(), 0, buffer);
    return ok ? 1 : 0;
}
