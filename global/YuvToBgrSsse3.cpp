// The SSSE3 kernel: 16 pixels of each row per step in 16-bit lanes, the
// even and the odd pixels apart, so that each chroma sample meets one pixel
// of each without being duplicated.
//
// Every table sum is split at its 13-bit point: y = yHigh * 8192 + yLow and
// c = cHigh * 8192 + cLow with 0 <= yLow, cLow < 8192, so
// (y + c) >> 13 = yHigh + cHigh + (yLow > 8191 - cLow), exactly. The luma
// product 9535 * Y is split by the multiplier itself: with y8 = Y * 8,
// mulhi(y8, 9535) is 9535 * Y >> 13 and mullo(y8, 9535) >> 3 its low 13 bits;
// the tables' offsets (9535 * -16 and the -128 of each chroma sample) go
// into the chroma sums, which are exact 32-bit pmaddwd results of the raw
// samples split by a shift and a mask (8191 - cLow is the mask of the
// complement). The pack to bytes clamps to 0..255.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "global/YuvToBgr.h"
#include "global/YuvToBgrSimd.h"

namespace yuv_detail {
namespace {

struct Split {
    __m128i high, low;
};

// Eight chroma sums from (u, v) pairs: the four of `first`, then `second`.
// high: the sums >> 13; low: 8191 minus their low 13 bits.
inline Split SplitChroma(__m128i first, __m128i second, __m128i coefficients, __m128i offset) {
    const __m128i lowBits = _mm_set1_epi32(8191);
    __m128i a = _mm_add_epi32(_mm_madd_epi16(first, coefficients), offset);
    __m128i b = _mm_add_epi32(_mm_madd_epi16(second, coefficients), offset);
    return {_mm_packs_epi32(_mm_srai_epi32(a, 13), _mm_srai_epi32(b, 13)),
            _mm_packs_epi32(_mm_andnot_si128(a, lowBits), _mm_andnot_si128(b, lowBits))};
}

inline __m128i Channel(const Split& y, __m128i chromaHigh, __m128i chromaLowComplement) {
    __m128i carry = _mm_cmpgt_epi16(y.low, chromaLowComplement);
    return _mm_sub_epi16(_mm_add_epi16(y.high, chromaHigh), carry);
}

inline Split SplitLuma(__m128i y8) {
    const __m128i k = _mm_set1_epi16(static_cast<int16_t>(kY));
    return {_mm_mulhi_epi16(y8, k), _mm_srli_epi16(_mm_mullo_epi16(y8, k), 3)};
}

// 16 pixels of one row; the chroma terms (high, low complement) of blue,
// green and red for the eight pixel pairs.
inline void Row(uint8_t* d, const uint8_t* yRow, const Split chroma[3], const __m128i masks[3][3]) {
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow));
    // Y * 8 of the even pixels (the low byte of each word) and the odd ones,
    // each by one multiply-add of the bytes with (8, 0) or (0, 8).
    Split even = SplitLuma(_mm_maddubs_epi16(y, _mm_set1_epi16(8)));
    Split odd = SplitLuma(_mm_maddubs_epi16(y, _mm_set1_epi16(8 << 8)));
    __m128i bgr[3];
    for (int c = 0; c < 3; ++c)
        bgr[c] = _mm_packus_epi16(Channel(even, chroma[c].high, chroma[c].low),
                                  Channel(odd, chroma[c].high, chroma[c].low));
    for (int chunk = 0; chunk < 3; ++chunk) {
        __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bgr[0], masks[chunk][0]),
                                                _mm_shuffle_epi8(bgr[1], masks[chunk][1])),
                                   _mm_shuffle_epi8(bgr[2], masks[chunk][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * chunk), out);
    }
}

} // namespace

int RowPairSsse3(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                 const uint8_t* v, int pairs) {
    const __m128i spreadLow =
        _mm_setr_epi8(0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, 3, -1, 11, -1);
    const __m128i spreadHigh =
        _mm_setr_epi8(4, -1, 12, -1, 5, -1, 13, -1, 6, -1, 14, -1, 7, -1, 15, -1);
    const __m128i coefficients[3] = {_mm_set1_epi32(PairWord(kUBlue, 0)),
                                     _mm_set1_epi32(PairWord(-kUGreen, -kVGreen)),
                                     _mm_set1_epi32(PairWord(0, kVRed))};
    const __m128i offsets[3] = {_mm_set1_epi32(ChromaOffset(kUBlue, 0, kY)),
                                _mm_set1_epi32(ChromaOffset(-kUGreen, -kVGreen, kY)),
                                _mm_set1_epi32(ChromaOffset(0, kVRed, kY))};
    // Loaded once: the stores below may alias any byte.
    __m128i masks[3][3];
    for (int chunk = 0; chunk < 3; ++chunk)
        for (int source = 0; source < 3; ++source)
            masks[chunk][source] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[chunk][source]));
    int done = 0;
    for (; done + 8 <= pairs;
         done += 8, d0 += 6 * 8, d1 += 6 * 8, y0 += 2 * 8, y1 += 2 * 8, u += 8, v += 8) {
        // u0..u7 then v0..v7, spread into the (u, v) word pairs of pairs 0-3 and 4-7.
        __m128i uv = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u))),
                         reinterpret_cast<const double*>(v)));
        __m128i first = _mm_shuffle_epi8(uv, spreadLow);
        __m128i second = _mm_shuffle_epi8(uv, spreadHigh);
        Split chroma[3];
        for (int c = 0; c < 3; ++c)
            chroma[c] = SplitChroma(first, second, coefficients[c], offsets[c]);
        Row(d0, y0, chroma, masks);
        Row(d1, y1, chroma, masks);
    }
    return done;
}

} // namespace yuv_detail

#endif
