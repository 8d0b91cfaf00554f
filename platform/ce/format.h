// The device C library's printf family, always bounded.
//
// Wide formats (WCHAR): %s and %c take wide, %S and %C narrow. Narrow formats
// (char): %s and %c take narrow, %S and %C wide. In both, the prefix h forces
// narrow and l or w forces wide; I64 marks a 64-bit integer; d i u x X o take
// 32-bit arguments (int32_t / uint32_t), 16-bit with h, pointer-sized with a
// bare I ("ll" is read as l and changes nothing); F N L are ignored; p takes
// a pointer and prints it as upper-case hexadecimal of the pointer's width;
// e E f g G take a double; n stores the characters produced so far (counted
// even past the capacity) into an int*. Flags - + 0 space #,
// width, precision and * work as in C; 0 pads text with zeros as well. A null string pointer prints
// "(null)". An unknown conversion character is written as it stands, consuming nothing; a lone % at
// the end of the format ends it.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/ce/types.h"

// One directive as the formatter reads it, for code that must walk the
// arguments exactly as the formatter does (the string type's estimate of the
// room a format needs). Parsing reads no argument: a '*' is only marked.
enum class CeIntegerSize : uint8_t { Short, Int, Long64 };
enum class CeTextWidth : uint8_t { Default, Narrow, Wide };
// What a conversion takes from the arguments.
enum class CeFormatArgument : uint8_t {
    None,        // an unknown conversion character, written as it stands
    Int32,       // int (also for h)
    Int64,       // long long (I64, and a bare I on a 64-bit host)
    Double,      // e E f g G
    Pointer,     // p
    Char,        // c C: an int holding the character
    WideText,    // s S: const WCHAR*
    NarrowText,  // s S: const char*
    CountPointer // n: where the count goes
};
struct CeFormatDirective {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    bool widthFromArgument = false;     // '*': the next int; negative means '-' and its magnitude
    uint32_t width = 0;                 // the digits, saturated at 0x7FFFFFFF
    bool precisionGiven = false;        // a '.' was there
    bool precisionFromArgument = false; // '.*': the next int; negative means none
    uint32_t precision = 0;
    CeIntegerSize integerSize = CeIntegerSize::Int;
    CeTextWidth textWidth = CeTextWidth::Default;
    WCHAR conversion = 0; // 0: the format ended inside the directive
    CeFormatArgument argument = CeFormatArgument::None;
};

extern "C" {
// Writes at most `capacity` characters including the terminating NUL, and
// always terminates when capacity > 0. Returns the characters written (NUL
// not counted), or -1 when the text did not fit (the buffer then holds the
// first capacity - 1 characters).
CE_API int ce_vsnwprintf(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args);
CE_API int ce_snwprintf(WCHAR* buffer, size_t capacity, const WCHAR* format, ...);
// The number of characters the text would have, NUL not counted.
CE_API int ce_vscwprintf(const WCHAR* format, va_list args);
CE_API int ce_scwprintf(const WCHAR* format, ...);
// Reads the directive of a wide format that starts after a '%' at `format`.
// Returns where the format goes on: after the conversion character, or at
// the NUL that ended the directive (then directive->conversion is 0).
CE_API const WCHAR* ce_wparse_directive(const WCHAR* format, CeFormatDirective* directive);

// Narrow forms, same contract in bytes.
CE_API int ce_vsnprintf(char* buffer, size_t capacity, const char* format, va_list args);
CE_API int ce_snprintf(char* buffer, size_t capacity, const char* format, ...);
CE_API int ce_vscprintf(const char* format, va_list args);
}
