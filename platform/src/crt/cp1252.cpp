// Windows-1252 one character at a time: the device C library's table, which
// its text streams and formatter use in every build, and which our
// MultiByteToWideChar and WideCharToMultiByte (kernel/codepage.cpp) use on
// Linux.
#include "platform/ce/codepage.h"

namespace {

// 0x80-0x9F of Windows-1252. The five bytes it leaves undefined keep their own
// code points, so every byte survives a round trip.
// clang-format off
constexpr WCHAR kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

} // namespace

extern "C" {

WCHAR CeWideFrom1252(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : static_cast<WCHAR>(b);
}

char Ce1252FromWide(WCHAR c, bool* mapped) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        if (mapped)
            *mapped = true;
        return static_cast<char>(c);
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kHigh1252[i] == c) {
            if (mapped)
                *mapped = true;
            return static_cast<char>(0x80 + i);
        }
    }
    if (mapped)
        *mapped = false;
    return '?';
}

} // extern "C"
