// The UTF-8 form of property values.
#pragma once

#include <cstddef>

#include "platform/ce/types.h"

// Converts each 16-bit unit on its own (surrogate halves become three bytes
// each) into `buffer`. Writes nothing and returns 0 when the value is empty,
// the buffer is missing or smaller than 3 * length bytes; otherwise returns
// the bytes written. Bytes after them are left as they are.
size_t EncodeUtf8(const WCHAR* value, size_t length, char* buffer, size_t bufferSize);
