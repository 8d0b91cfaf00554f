// The AVX-512 kernel (BW for the 16-bit arithmetic, VBMI for the byte
// permutes): 64 pixels of each row per step, the AVX2 kernel's arithmetic
// (the samples less their offsets; blue and red split in 16-bit lanes) in
// four 128-bit lanes; the 192 output bytes are gathered from the blue, green
// and red vectors by a two-source byte permute and a masked one.
#if defined(__i386__) || defined(__x86_64__)

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 sees its own _mm512_undefined_epi32 in the shifts as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The tests also build this kernel with its instructions emulated, the
// emulation given on the command line, to run it on any processor.
#ifndef ULC_YUV_EMULATED
#include <immintrin.h>
#endif

#include "global/YuvToBgr.h"
#include "global/YuvToBgrSimd.h"

namespace yuv_detail {
namespace {

struct Split {
    __m512i high, low;
};

// For output vector k: byte j takes pixel i / 3 (i = 64k + j) from blue, or
// from green (bit 6 set); the red bytes are marked in the mask. Each 128-bit
// lane of a channel holds 16 pixels, the even ones first.
struct Gather {
    alignas(64) uint8_t index[3][64];
    uint64_t red[3];
};

constexpr Gather MakeGather() {
    Gather g{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 64; ++j) {
            int i = 64 * k + j;
            int p = i / 3;
            g.index[k][j] =
                static_cast<uint8_t>((16 * (p / 16) + ChannelByte(p % 16)) | (i % 3 == 1 ? 64 : 0));
            if (i % 3 == 2)
                g.red[k] |= uint64_t{1} << j;
        }
    return g;
}

constexpr Gather kGather = MakeGather();

inline __m512i Channel(const Split& y, __m512i chromaHigh, __m512i chromaLowComplement) {
    __mmask32 carry = _mm512_cmpgt_epi16_mask(y.low, chromaLowComplement);
    __m512i sum = _mm512_add_epi16(y.high, chromaHigh);
    return _mm512_mask_add_epi16(sum, carry, sum, _mm512_set1_epi16(1));
}

// A product of one factor with eight times a signed sample, split at its
// 13-bit point: the high part and the low 13 bits.
inline Split SplitProduct(__m512i times8, int16_t factor) {
    const __m512i k = _mm512_set1_epi16(factor);
    return {_mm512_mulhi_epi16(times8, k), _mm512_srli_epi16(_mm512_mullo_epi16(times8, k), 3)};
}

// The same split with 8191 minus the low bits, as the chroma terms are kept.
inline Split SplitProductComplement(__m512i times8, int16_t factor) {
    const __m512i k = _mm512_set1_epi16(factor);
    return {_mm512_mulhi_epi16(times8, k),
            _mm512_srli_epi16(
                _mm512_xor_si512(_mm512_mullo_epi16(times8, k), _mm512_set1_epi16(-1)), 3)};
}

inline void Row(uint8_t* d, const uint8_t* yRow, const Split chroma[3], const __m512i index[3]) {
    const __m512i offset = _mm512_set1_epi16(8 * 16);
    __m512i y = _mm512_loadu_si512(yRow);
    // 8 * (Y - 16) of the even pixels and of the odd ones.
    Split even =
        SplitProduct(_mm512_sub_epi16(_mm512_maddubs_epi16(y, _mm512_set1_epi16(8)), offset), kY);
    Split odd = SplitProduct(
        _mm512_sub_epi16(_mm512_maddubs_epi16(y, _mm512_set1_epi16(8 << 8)), offset), kY);
    __m512i bgr[3];
    for (int c = 0; c < 3; ++c)
        bgr[c] = _mm512_packus_epi16(Channel(even, chroma[c].high, chroma[c].low),
                                     Channel(odd, chroma[c].high, chroma[c].low));
    for (int k = 0; k < 3; ++k) {
        __m512i blueGreen = _mm512_permutex2var_epi8(bgr[0], index[k], bgr[1]);
        __m512i out = _mm512_mask_permutexvar_epi8(blueGreen, kGather.red[k], index[k], bgr[2]);
        _mm512_storeu_si512(d + 64 * k, out);
    }
}

} // namespace

int RowPairAvx512(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                  const uint8_t* v, int pairs) {
    const __m512i greenCoefficients = _mm512_set1_epi32(PairWord(-kUGreen, -kVGreen));
    const __m512i lowBits = _mm512_set1_epi32(8191);
    const __m256i signs = _mm256_set1_epi8(static_cast<char>(0x80));
    // Loaded once: the stores below may alias any byte.
    __m512i index[3];
    for (int k = 0; k < 3; ++k)
        index[k] = _mm512_load_si512(kGather.index[k]);
    int done = 0;
    for (; done + 32 <= pairs;
         done += 32, d0 += 6 * 32, d1 += 6 * 32, y0 += 2 * 32, y1 += 2 * 32, u += 32, v += 32) {
        // U - 128 and V - 128 as signed words.
        __m512i uu = _mm512_cvtepi8_epi16(
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u)), signs));
        __m512i vv = _mm512_cvtepi8_epi16(
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)), signs));
        Split chroma[3];
        chroma[0] = SplitProductComplement(_mm512_slli_epi16(uu, 3), kUBlue);
        chroma[2] = SplitProductComplement(_mm512_slli_epi16(vv, 3), kVRed);
        __m512i a = _mm512_madd_epi16(_mm512_unpacklo_epi16(uu, vv), greenCoefficients);
        __m512i b = _mm512_madd_epi16(_mm512_unpackhi_epi16(uu, vv), greenCoefficients);
        chroma[1] = {
            _mm512_packs_epi32(_mm512_srai_epi32(a, 13), _mm512_srai_epi32(b, 13)),
            _mm512_packs_epi32(_mm512_andnot_si512(a, lowBits), _mm512_andnot_si512(b, lowBits))};
        Row(d0, y0, chroma, index);
        Row(d1, y1, chroma, index);
    }
    return done;
}

} // namespace yuv_detail

#endif
