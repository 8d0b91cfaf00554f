// ULC_Poom: the messaging client's access to the device's item store, one
// object per item kind, and the exports of items to vCard and vCalendar files.
#pragma once

#include <cstdint>

#include "global/ULC_Export.h"
#include "platform/ce/time.h"
#include "platform/ce/types.h"
#include "strings/CString.h"

// The item kinds; any other value is out of range.
enum poom_type : int32_t {
    POOM_APPOINTMENT = 0,
    POOM_TASK = 1,
    POOM_CONTACT = 2,
};

// Interfaces of the item store's object model.
struct IFolder;
struct IPOutlookItemCollection;

class ULC_TestAccess;

class ULCPIM_API ULC_Poom {
public:
    // Not connected: no folder, no item collection.
    explicit ULC_Poom(poom_type kind);

    poom_type Type() const;

    // Writes a minimal vCard 2.1 (BEGIN, VERSION, N, TEL;CELL;VOICE when the
    // number is not empty, END) to `path`, created or overwritten. Returns 1
    // when the whole file was written. Returns 0 for a null path, for name and
    // number both empty (the file system untouched), when the file cannot be
    // opened, or when a line or the close fails (then no file is left).
    int ExportSimpleVcard(const CString& name, const CString& number, const WCHAR* path);

private:
    friend class ULC_TestAccess;

    // Writes one property line "NAME[;PARAMETER][;ENCODING=QUOTED-PRINTABLE]:VALUE\n"
    // to `stream` (a CE_FILE*). With quotedPrintable set, the value's "=3D",
    // "= ", "=0D=0A", "=\r\n" and "\r\n" are escaped and the line is marked when
    // any was found. With utf8 set and no parameter, the value goes out as UTF-8
    // bytes. Returns 1 when every write succeeded; 1 without writing for a null
    // value; 0 for a null stream or name, or when a write or allocation failed
    // (what was written stays; removing the file is the caller's task).
    int WriteStringBlock(void* stream, const WCHAR* name, const WCHAR* parameter,
                         const WCHAR* value, int quotedPrintable, int utf8);

    // Dates and times as the exports write them: "%4d%02d%02d", with
    // "T%02d%02d%02d" when includeTime is set, converted to UTC and ended by
    // "Z" when utc is set. Returns out.
    CString& FormatTimeString(SYSTEMTIME time, CString& out, int includeTime, int utc);
    // Local wall-clock time to UTC with the device's current zone, by its own
    // daylight-saving arithmetic. A time that is not a valid calendar time
    // comes back unchanged.
    void LocalTimeToUTC(const SYSTEMTIME& localTime, SYSTEMTIME& result);
    // "-PT<minutes>M", the form of an alarm trigger. Returns out.
    CString& FormatTriggerTime(long minutes, CString& out);

    IFolder* m_folder;
    IPOutlookItemCollection* m_items;
    poom_type m_kind;
};
