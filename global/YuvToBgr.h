// The colour conversion behind the ConvertYuvToBgr callback: planar YUV
// 4:2:0 (BT.601, video range) to 24-bit blue-green-red, with 13-bit fixed
// point lookup tables that every path reproduces bit for bit.
//
// The work is done by the widest path the processor has (AVX-512 with BW and
// VBMI, AVX2, SSSE3; the scalar path anywhere); each wide path hands the
// columns it cannot fill to the next narrower one.
#pragma once

#include <cstdint>

enum class YuvPath { Scalar, Ssse3, Avx2, Avx512 };

// Whether this build and this processor can run the path.
bool YuvPathSupported(YuvPath path);
// The path conversions use: the widest supported, unless one was forced.
YuvPath ActiveYuvPath();
// Makes conversions use `path` (false, nothing changed, when unsupported).
bool ForceYuvPath(YuvPath path);
// Back to the widest supported path.
void ClearForcedYuvPath();
const char* YuvPathName(YuvPath path);

namespace yuv_detail {

// The five tables, 256 entries each, in 13-bit fixed point.
struct Tables {
    const int32_t* y;      // 9535 * (i - 16)
    const int32_t* uBlue;  // 16531 * (i - 128)
    const int32_t* uGreen; // 3203 * (i - 128)
    const int32_t* vGreen; // 6660 * (i - 128)
    const int32_t* vRed;   // 13074 * (i - 128)
};

// One row pair: `pairs` column pairs of the two rows y0 and y1 (sharing the
// chroma row u, v) into the destination rows d0 and d1. The wide kernels
// convert whole blocks only and return the number of pairs they did.
void RowPairScalar(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                   const uint8_t* v, int pairs, const Tables& t);
int RowPairSsse3(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                 const uint8_t* v, int pairs);
// A row pair's rows.
struct RowPairRows {
    uint8_t* d0;
    uint8_t* d1;
    const uint8_t* y0;
    const uint8_t* y1;
    const uint8_t* u;
    const uint8_t* v;
};
// `count` (1 or 2) row pairs of one width, each as the other kernels do
// one; of two, both last 8-15 pairs in one step (the step that each would
// take at half its width). Both get the same count, which it returns.
int RowPairsAvx2(const RowPairRows* rows, int count, int pairs);
int RowPairAvx512(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                  const uint8_t* v, int pairs);

// The fixed-point constants of the tables.
constexpr int32_t kY = 9535, kUBlue = 16531, kUGreen = 3203, kVGreen = 6660, kVRed = 13074;

} // namespace yuv_detail
