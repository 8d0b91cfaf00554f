// The AVX2 kernel: 32 pixels of each row per step, the SSSE3 kernel's split
// sums in both 128-bit lanes (the packs stay in their lane, so lane 0 holds
// pixels 0-15 and lane 1 pixels 16-31). Each lane's three 16-byte output
// chunks come from one shuffle per channel and two byte blends per chunk
// (kSpread, kEveryThird); the two chunks that meet at the lanes' border go
// out as one 32-byte store by a dword blend (no shuffle), the other four as
// 16-byte stores, which cost no shuffle on Intel processors either, where a
// lane exchange would (three 32-byte stores by two lane exchanges measured
// no faster). A frame's row pairs come two at a time, and the last 8-15
// pairs of both take one more step: each row pair's chroma in its own lane,
// 16 pixels of each of the four rows (a row pair alone takes half a step,
// its rows 0 and 1 in the two lanes).
// Unlike the SSSE3 kernel it takes the samples less their offsets (Y - 16,
// U - 128, V - 128), so that blue's and red's single products split in
// 16-bit lanes as the luma's does, with no 32-bit sum and no offset to add;
// only green's two products are summed in 32 bits.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

#include "global/YuvToBgr.h"
#include "global/YuvToBgrSimd.h"

namespace yuv_detail {
namespace {

struct Split {
    __m256i high, low;
};

inline __m256i Channel(const Split& y, __m256i chromaHigh, __m256i chromaLowComplement) {
    __m256i carry = _mm256_cmpgt_epi16(y.low, chromaLowComplement);
    return _mm256_sub_epi16(_mm256_add_epi16(y.high, chromaHigh), carry);
}

// A product of one factor with eight times a signed sample, split at its
// 13-bit point: the high part and the low 13 bits.
inline Split SplitProduct(__m256i times8, int16_t factor) {
    const __m256i k = _mm256_set1_epi16(factor);
    return {_mm256_mulhi_epi16(times8, k), _mm256_srli_epi16(_mm256_mullo_epi16(times8, k), 3)};
}

// The same split with 8191 minus the low bits, as the chroma terms are kept.
inline Split SplitProductComplement(__m256i times8, int16_t factor) {
    const __m256i k = _mm256_set1_epi16(factor);
    const __m256i ones = _mm256_set1_epi16(-1);
    return {_mm256_mulhi_epi16(times8, k),
            _mm256_srli_epi16(_mm256_xor_si256(_mm256_mullo_epi16(times8, k), ones), 3)};
}

// The interleave's masks, both 128-bit lanes alike.
struct Interleave {
    __m256i spread[3], everyThird[3];
};

inline __m256i BothLanes(const uint8_t* m) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
}

// 16 pixels in each lane, of the chroma terms in the same lane: the three
// 16-byte output chunks of each lane's 48 bytes (chunk[k] lane 0 holds the
// lane's output bytes 16k..16k+15).
inline void Chunks(__m256i y, const Split chroma[3], const Interleave& masks, __m256i chunk[3]) {
    const __m256i offset = _mm256_set1_epi16(8 * 16);
    // 8 * (Y - 16) of the even pixels and of the odd ones.
    Split even =
        SplitProduct(_mm256_sub_epi16(_mm256_maddubs_epi16(y, _mm256_set1_epi16(8)), offset), kY);
    Split odd = SplitProduct(
        _mm256_sub_epi16(_mm256_maddubs_epi16(y, _mm256_set1_epi16(8 << 8)), offset), kY);
    // Each channel's bytes moved to their places within their chunks.
    __m256i spread[3];
    for (int c = 0; c < 3; ++c)
        spread[c] =
            _mm256_shuffle_epi8(_mm256_packus_epi16(Channel(even, chroma[c].high, chroma[c].low),
                                                    Channel(odd, chroma[c].high, chroma[c].low)),
                                masks.spread[c]);
    // At position p of chunk k, the byte of channel (k + p) mod 3.
    for (int k = 0; k < 3; ++k)
        chunk[k] = _mm256_blendv_epi8(
            _mm256_blendv_epi8(spread[0], spread[1], masks.everyThird[(4 - k) % 3]), spread[2],
            masks.everyThird[(5 - k) % 3]);
}

// 32 pixels of one row: lane 0 pixels 0-15, lane 1 pixels 16-31.
inline void Row(uint8_t* d, const uint8_t* yRow, const Split chroma[3], const Interleave& masks) {
    __m256i chunk[3];
    Chunks(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(yRow)), chroma, masks, chunk);
    // Output bytes 0-31 are the lanes 0 of chunks 0 and 1; 32-63 lane 0 of
    // chunk 2 and lane 1 of chunk 0, one blend; 64-95 the lanes 1 of chunks 1
    // and 2.
    auto* out = reinterpret_cast<__m128i*>(d);
    _mm_storeu_si128(out, _mm256_castsi256_si128(chunk[0]));
    _mm_storeu_si128(out + 1, _mm256_castsi256_si128(chunk[1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2),
                        _mm256_blend_epi32(chunk[2], chunk[0], 0xF0));
    _mm_storeu_si128(out + 4, _mm256_extracti128_si256(chunk[1], 1));
    _mm_storeu_si128(out + 5, _mm256_extracti128_si256(chunk[2], 1));
}

// The chroma terms of blue, green and red from U - 128 and V - 128 as words.
inline void ChromaTerms(__m256i uu, __m256i vv, Split chroma[3]) {
    const __m256i greenCoefficients = _mm256_set1_epi32(PairWord(-kUGreen, -kVGreen));
    const __m256i lowBits = _mm256_set1_epi32(8191);
    // Blue and red are one product each, split as the luma is; green's
    // two products are summed exactly in 32 bits first.
    chroma[0] = SplitProductComplement(_mm256_slli_epi16(uu, 3), kUBlue);
    chroma[2] = SplitProductComplement(_mm256_slli_epi16(vv, 3), kVRed);
    __m256i a = _mm256_madd_epi16(_mm256_unpacklo_epi16(uu, vv), greenCoefficients);
    __m256i b = _mm256_madd_epi16(_mm256_unpackhi_epi16(uu, vv), greenCoefficients);
    chroma[1] = {
        _mm256_packs_epi32(_mm256_srai_epi32(a, 13), _mm256_srai_epi32(b, 13)),
        _mm256_packs_epi32(_mm256_andnot_si256(a, lowBits), _mm256_andnot_si256(b, lowBits))};
}

// Signed samples less 128 as words.
inline __m256i Centred(__m128i samples) {
    return _mm256_cvtepi8_epi16(_mm_xor_si128(samples, _mm_set1_epi8(static_cast<char>(0x80))));
}

inline void LoadMasks(Interleave& masks) {
    for (int c = 0; c < 3; ++c) {
        masks.spread[c] = BothLanes(kSpread.m[c]);
        masks.everyThird[c] = BothLanes(kEveryThird.m[c]);
    }
}

// The whole steps of 16 pairs of one row pair; returns the pairs done.
inline int WholeSteps(const RowPairRows& r, int pairs, const Interleave& masks) {
    uint8_t* d0 = r.d0;
    uint8_t* d1 = r.d1;
    const uint8_t* y0 = r.y0;
    const uint8_t* y1 = r.y1;
    const uint8_t* u = r.u;
    const uint8_t* v = r.v;
    int done = 0;
    for (; done + 16 <= pairs;
         done += 16, d0 += 6 * 16, d1 += 6 * 16, y0 += 2 * 16, y1 += 2 * 16, u += 16, v += 16) {
        Split chroma[3];
        ChromaTerms(Centred(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))),
                    Centred(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), chroma);
        Row(d0, y0, chroma, masks);
        Row(d1, y1, chroma, masks);
    }
    return done;
}

// Eight pairs at `at` of two row pairs a and b (kTwo): a's chroma in lane 0
// and b's in lane 1, each row's 16 pixels in its row pair's lane, a whole
// step's work; or of one row pair a (b unused): its rows 0 and 1 in the two
// lanes, the same chroma in both, half a step's work where a narrower kernel
// would take a whole one. Not inlined, so that the main loop keeps its
// registers.
template <bool kTwo>
__attribute__((noinline)) void EightPairs(const RowPairRows& a, const RowPairRows& b,
                                          std::ptrdiff_t at) {
    Interleave masks;
    LoadMasks(masks);
    const RowPairRows& second = kTwo ? b : a;
    auto both = [at](const uint8_t* lane0, const uint8_t* lane1) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lane0 + at)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lane1 + at)));
    };
    Split chroma[3];
    ChromaTerms(Centred(both(a.u, second.u)), Centred(both(a.v, second.v)), chroma);
    auto row = [&](const uint8_t* y0, const uint8_t* y1, uint8_t* d0, uint8_t* d1)
        __attribute__((always_inline)) {
        __m256i chunk[3];
        Chunks(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(y1 + 2 * at),
                                   reinterpret_cast<const __m128i*>(y0 + 2 * at)),
               chroma, masks, chunk);
        for (int k = 0; k < 3; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + 6 * at + 16 * k),
                             _mm256_castsi256_si128(chunk[k]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 6 * at + 16 * k),
                             _mm256_extracti128_si256(chunk[k], 1));
        }
    };
    if constexpr (kTwo) {
        row(a.y0, b.y0, a.d0, b.d0);
        row(a.y1, b.y1, a.d1, b.d1);
    } else {
        row(a.y0, a.y1, a.d0, a.d1);
    }
}

} // namespace

int RowPairsAvx2(const RowPairRows* rows, int count, int pairs) {
    // Loaded once: the stores below may alias any byte.
    Interleave masks;
    LoadMasks(masks);
    // One copy of the main loop for both row pairs (a count unknown here).
    int done = 0;
    for (int i = 0; i < count; ++i)
        done = WholeSteps(rows[i], pairs, masks);
    if (pairs - done >= 8) {
        if (count == 2)
            EightPairs<true>(rows[0], rows[1], done);
        else
            EightPairs<false>(rows[0], rows[0], done);
        done += 8;
    }
    return done;
}

} // namespace yuv_detail

#endif
