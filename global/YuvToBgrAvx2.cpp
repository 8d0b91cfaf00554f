// The AVX2 kernel: 32 pixels of each row per step, the SSSE3 kernel's
// arithmetic in both 128-bit lanes (the packs stay in their lane, so lane 0
// holds pixels 0-15 and lane 1 pixels 16-31); each lane's three output
// chunks are stored as they are.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "global/YuvToBgr.h"
#include "global/YuvToBgrSimd.h"

namespace yuv_detail {
namespace {

struct Split {
    __m256i high, low;
};

inline Split SplitChroma(__m256i first, __m256i second, __m256i coefficients, __m256i offset) {
    const __m256i lowBits = _mm256_set1_epi32(8191);
    __m256i a = _mm256_add_epi32(_mm256_madd_epi16(first, coefficients), offset);
    __m256i b = _mm256_add_epi32(_mm256_madd_epi16(second, coefficients), offset);
    return {_mm256_packs_epi32(_mm256_srai_epi32(a, 13), _mm256_srai_epi32(b, 13)),
            _mm256_packs_epi32(_mm256_andnot_si256(a, lowBits), _mm256_andnot_si256(b, lowBits))};
}

inline __m256i Channel(const Split& y, __m256i chromaHigh, __m256i chromaLowComplement) {
    __m256i carry = _mm256_cmpgt_epi16(y.low, chromaLowComplement);
    return _mm256_sub_epi16(_mm256_add_epi16(y.high, chromaHigh), carry);
}

inline Split SplitLuma(__m256i y8) {
    const __m256i k = _mm256_set1_epi16(static_cast<int16_t>(kY));
    return {_mm256_mulhi_epi16(y8, k), _mm256_srli_epi16(_mm256_mullo_epi16(y8, k), 3)};
}

inline void Row(uint8_t* d, const uint8_t* yRow, const Split chroma[3], const __m256i masks[3][3]) {
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yRow));
    Split even = SplitLuma(_mm256_maddubs_epi16(y, _mm256_set1_epi16(8)));
    Split odd = SplitLuma(_mm256_maddubs_epi16(y, _mm256_set1_epi16(8 << 8)));
    __m256i bgr[3];
    for (int c = 0; c < 3; ++c)
        bgr[c] = _mm256_packus_epi16(Channel(even, chroma[c].high, chroma[c].low),
                                     Channel(odd, chroma[c].high, chroma[c].low));
    // Lane 0 holds pixels 0-15, lane 1 pixels 16-31: chunk k of each.
    __m256i chunk[3];
    for (int k = 0; k < 3; ++k)
        chunk[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(bgr[0], masks[k][0]),
                                                   _mm256_shuffle_epi8(bgr[1], masks[k][1])),
                                   _mm256_shuffle_epi8(bgr[2], masks[k][2]));
    // Pixels 0-15 are the lanes 0 of the chunks, 16-31 their lanes 1.
    auto* out = reinterpret_cast<__m128i*>(d);
    for (int k = 0; k < 3; ++k) {
        _mm_storeu_si128(out + k, _mm256_castsi256_si128(chunk[k]));
        _mm_storeu_si128(out + 3 + k, _mm256_extracti128_si256(chunk[k], 1));
    }
}

}  // namespace

int RowPairAvx2(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1,
                const uint8_t* u, const uint8_t* v, int pairs) {
    const __m256i coefficients[3] = {_mm256_set1_epi32(PairWord(kUBlue, 0)),
                                     _mm256_set1_epi32(PairWord(-kUGreen, -kVGreen)),
                                     _mm256_set1_epi32(PairWord(0, kVRed))};
    const __m256i offsets[3] = {_mm256_set1_epi32(ChromaOffset(kUBlue, 0, kY)),
                                _mm256_set1_epi32(ChromaOffset(-kUGreen, -kVGreen, kY)),
                                _mm256_set1_epi32(ChromaOffset(0, kVRed, kY))};
    // Loaded once: the stores below may alias any byte.
    __m256i masks[3][3];
    for (int k = 0; k < 3; ++k)
        for (int source = 0; source < 3; ++source)
            masks[k][source] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[k][source])));
    int done = 0;
    for (; done + 16 <= pairs; done += 16, d0 += 6 * 16, d1 += 6 * 16, y0 += 2 * 16, y1 += 2 * 16,
                              u += 16, v += 16) {
        __m256i uu = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)));
        __m256i vv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
        __m256i first = _mm256_unpacklo_epi16(uu, vv);
        __m256i second = _mm256_unpackhi_epi16(uu, vv);
        Split chroma[3];
        for (int c = 0; c < 3; ++c)
            chroma[c] = SplitChroma(first, second, coefficients[c], offsets[c]);
        Row(d0, y0, chroma, masks);
        Row(d1, y1, chroma, masks);
    }
    return done;
}

}  // namespace yuv_detail

#endif
