// The one friend through which unit tests reach the library's private members.
#pragma once

#include "itemstore/ULC_Poom.h"

class ULC_TestAccess {
public:
    static int WriteStringBlock(ULC_Poom& poom, void* stream, const WCHAR* name,
                                const WCHAR* parameter, const WCHAR* value, int quotedPrintable,
                                int utf8) {
        return poom.WriteStringBlock(stream, name, parameter, value, quotedPrintable, utf8);
    }
    static const void* Folder(const ULC_Poom& poom) { return poom.m_folder; }
    static const void* Items(const ULC_Poom& poom) { return poom.m_items; }
};
