// The UTF-8 form of property values.
#pragma once

#include <cstddef>

#include "platform/ce/types.h"

class CString;

// Converts each 16-bit unit on its own (surrogate halves become three bytes
// each) into `buffer`. Writes nothing and returns 0 when the value is empty,
// the buffer is missing or smaller than 3 * length bytes; otherwise returns
// the bytes written. Bytes after them are left as they are.
size_t EncodeUtf8(const WCHAR* value, size_t length, char* buffer, size_t bufferSize);

// Escapes a property value for quoted-printable lines: "=3D", "= ",
// "=0D=0A", "=" CR LF and CR LF, in this order, every occurrence. Returns 1
// when anything was escaped (the line is to be marked), 0 when nothing was,
// -1 when the text could not grow (it is then partly escaped).
int EscapeQuotedPrintable(CString& text);
