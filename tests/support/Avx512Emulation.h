// The AVX-512 (BW, VBMI) intrinsics of the colour kernel, emulated with
// SIMDe on any processor, so that the tests run that kernel where the
// processor lacks the instructions. Given to the kernel's test build on the
// command line (-include); what this SIMDe release lacks or aliases wrongly
// is mended here.
#pragma once

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

namespace ulc_emulation {

template <typename Lane, int N, typename Vector, typename Op>
inline Vector Lanewise(Vector a, Op op) {
    Lane lanes[N];
    static_assert(sizeof lanes == sizeof a);
    std::memcpy(lanes, &a, sizeof a);
    for (Lane& x : lanes)
        x = op(x);
    std::memcpy(&a, lanes, sizeof a);
    return a;
}

inline simde__m512i SraiEpi32(simde__m512i a, int count) {
    return Lanewise<int32_t, 16>(a, [count](int32_t x) {
        return count > 31 ? (x < 0 ? -1 : 0) : static_cast<int32_t>(x >> count);
    });
}

inline simde__mmask32 CmpgtEpi16Mask(simde__m512i a, simde__m512i b) {
    int16_t x[32], y[32];
    std::memcpy(x, &a, sizeof a);
    std::memcpy(y, &b, sizeof b);
    simde__mmask32 mask = 0;
    for (int i = 0; i < 32; ++i)
        if (x[i] > y[i])
            mask |= simde__mmask32{1} << i;
    return mask;
}

inline simde__m512i Cvtepu8Epi16(simde__m256i a) {
    uint8_t bytes[32];
    std::memcpy(bytes, &a, sizeof a);
    int16_t words[32];
    for (int i = 0; i < 32; ++i)
        words[i] = bytes[i];
    simde__m512i r;
    std::memcpy(&r, words, sizeof r);
    return r;
}

} // namespace ulc_emulation

// This release's alias of the two-operand multiply-add takes the masked
// form's four operands; its mask types are not all aliased.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16(a, b)
#define __mmask32 simde__mmask32

#define _mm512_srai_epi32(a, count) ulc_emulation::SraiEpi32(a, count)
#define _mm512_cmpgt_epi16_mask(a, b) ulc_emulation::CmpgtEpi16Mask(a, b)
#define _mm512_cvtepu8_epi16(a) ulc_emulation::Cvtepu8Epi16(a)
