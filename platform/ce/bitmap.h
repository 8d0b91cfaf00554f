// Device-independent bitmaps.
#pragma once

#include "platform/ce/types.h"

constexpr DWORD BI_RGB = 0;

// The standard bitmap information header: 40 bytes, then the palette, then
// the rows (bottom-up when the height is positive).
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header is 40 bytes on every build");
