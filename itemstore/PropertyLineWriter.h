// The UTF-8 form of property values.
#pragma once

#include <cstddef>

#include "platform/ce/types.h"

class CString;

// Converts each 16-bit unit on its own (surrogate halves become three bytes
// each) into `buffer`. Writes nothing and returns 0 when the value is empty,
// the buffer is missing or smaller than 3 * length bytes; otherwise returns
// the bytes written. Bytes after them are left as they are.
// Not the platform's UTF-8 (WideCharToMultiByte): the exported files have
// always carried a pair as two three-byte halves and a lone surrogate as its
// own three bytes, and their readers and stored files expect those bytes.
size_t EncodeUtf8(const WCHAR* value, size_t length, char* buffer, size_t bufferSize);

// Whether the text holds a CR or an LF (a null text holds none).
bool HoldsLineBreak(const WCHAR* text);

// Escapes a property value for a quoted-printable line, in one pass: every
// line break is encoded with a soft break after it (CR LF as "=0D=0A=" LF,
// a lone CR as "=0D=" LF, a lone LF as "=0A=" LF), and every "=" that a
// reader would take for an escape ("=" before two hex digits, before a space,
// or before nothing but blanks up to a break or the end) becomes "=3D". The
// line is marked when the text holds a line break, "=3D", "= " or "=0D=0A";
// otherwise the text is left as it was. Returns 1 when marked (the text is
// then escaped), 0 when not, -1 when the escaped text could not be allocated
// (the text is then unchanged).
int EscapeQuotedPrintable(CString& text);
