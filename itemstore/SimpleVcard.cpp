// A minimal vCard for a person known only by a name and a number.
#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"

int ULC_Poom::ExportSimpleVcard(const CString& name, const CString& number, const WCHAR* path) {
    if (!path)
        return 0;
    if (name.Length() == 0 && number.Length() == 0)
        return 0;
    CE_FILE* file = ce_wfopen(path, u"w");
    if (!file)
        return 0;

    bool ok = WriteStringBlock(file, u"BEGIN", nullptr, u"VCARD", 0, 0) &&
              WriteStringBlock(file, u"VERSION", nullptr, u"2.1", 0, 0) &&
              WriteStringBlock(file, u"N", nullptr, name, 0, 0) &&
              (number.Length() == 0 ||
               WriteStringBlock(file, u"TEL", u"CELL;VOICE", number, 0, 0)) &&
              WriteStringBlock(file, u"END", nullptr, u"VCARD", 0, 0);

    // Lines still in the stream's buffer reach the file only at the close, so
    // a failed close means an incomplete file.
    if (ce_fclose(file) != 0)
        ok = false;
    if (!ok)
        DeleteFileIfPresent(path);
    return ok ? 1 : 0;
}
