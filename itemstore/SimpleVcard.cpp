// A minimal vCard for a person known only by a name and a number.
#include "itemstore/ExportFile.h"
#include "itemstore/ULC_Poom.h"

int ULC_Poom::ExportSimpleVcard(const CString& name, const CString& number, const WCHAR* path) {
    if (!path)
        return 0;
    if (name.Length() == 0 && number.Length() == 0)
        return 0;
    ExportFile out(*this, path);
    if (!out.IsOpen())
        return 0;
    out.Line(u"BEGIN", nullptr, u"VCARD", 0);
    out.Line(u"VERSION", nullptr, u"2.1", 0);
    out.Line(u"N", nullptr, name, 0);
    if (number.Length() != 0)
        out.Line(u"TEL", u"CELL;VOICE", number, 0);
    out.Line(u"END", nullptr, u"VCARD", 0);
    return out.Close();
}
