// The one routine that writes vCard and vCalendar property lines.
#include "itemstore/PropertyLineWriter.h"

#include "strings/CString.h"

#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"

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

// The escapes, in the order that keeps each from matching what an earlier
// one wrote: "=" first, the encoded break before the real ones, and "=" CR LF
// before a bare CR LF. The soft breaks end in a bare LF, never matched again.
struct Escape {
    const WCHAR* from;
    const WCHAR* to;
};
constexpr Escape kEscapes[] = {
    {u"=3D", u"=3D3D"},
    {u"= ", u"=3D "},
    {u"=0D=0A", u"=3D0D=3D0A"},
    {u"=\r\n", u"=3D=0D=0A=\n"},
    {u"\r\n", u"=0D=0A=\n"},
};

}  // namespace

int EscapeQuotedPrintable(CString& text) {
    int marked = 0;
    for (const Escape& e : kEscapes) {
        int replaced = text.Replace(e.from, e.to);
        if (replaced < 0)
            return -1;
        if (replaced > 0)
            marked = 1;
    }
    return marked;
}

int ULC_Poom::WriteStringBlock(void* stream, const WCHAR* name, const WCHAR* parameter,
                               const WCHAR* value, int quotedPrintable, int utf8) {
    if (!stream || !name)
        return 0;
    if (!value)
        return 1;  // an absent property
    auto* file = static_cast<CE_FILE*>(stream);

    CString text(value);
    if (text.Length() == 0 && *value)
        return 0;  // the copy could not be allocated
    bool marked = false;
    if (quotedPrintable) {
        int escaped = EscapeQuotedPrintable(text);
        // A half-escaped value would put a raw line break into the file.
        if (escaped < 0)
            return 0;
        marked = escaped > 0;
    }
    const WCHAR* v = text.GetBuffer();

    if (parameter) {
        int written = marked ? ce_fwprintf(file, u"%s;%s;ENCODING=QUOTED-PRINTABLE:%s\n", name,
                                           parameter, v)
                             : ce_fwprintf(file, u"%s;%s:%s\n", name, parameter, v);
        return written > 0;
    }

    if (!utf8) {
        int written = marked ? ce_fwprintf(file, u"%s;ENCODING=QUOTED-PRINTABLE:%s\n", name, v)
                             : ce_fwprintf(file, u"%s:%s\n", name, v);
        return written > 0;
    }

    const size_t length = static_cast<size_t>(text.Length());
    const SIZE_T bytes = 3 * static_cast<SIZE_T>(length) + 1;
    auto* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
    if (!buffer)
        return 0;
    EncodeUtf8(v, length, buffer, bytes);

    // Every part is attempted, so the line ends even when a part failed.
    bool ok = (marked ? ce_fwprintf(file, u"%s;ENCODING=QUOTED-PRINTABLE:", name)
                      : ce_fwprintf(file, u"%s:", name)) > 0;
    if (buffer[0] != 0)
        ok = (ce_fprintf(file, "%s", buffer) > 0) && ok;
    ok = (ce_fwprintf(file, u"\n") > 0) && ok;

    HeapFree(GetProcessHeap(), 0, buffer);
    return ok ? 1 : 0;
}
