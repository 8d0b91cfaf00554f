// What the wide kernels share: the byte order of 16 blue-green-red pixels.
// Only <cstdint> is included, so that each kernel's unit, compiled for its
// own instruction set, shares no inline code with the rest of the library.
#pragma once

#include <cstdint>

namespace yuv_detail {

// Where pixel p (0..15) of a 16-pixel group sits in a channel's bytes: the
// kernels work on even and odd pixels apart (each chroma sample serves one
// of each), and their pack leaves the eight even pixels first.
constexpr int ChannelByte(int p) {
    return p % 2 ? 8 + p / 2 : p / 2;
}

// pshufb masks that gather 16 pixels' blue, green and red bytes into the
// three 16-byte chunks of their 48 output bytes: kInterleave[chunk][source]
// with source 0 blue, 1 green, 2 red; 0x80 leaves a byte 0.
struct InterleaveMasks {
    alignas(16) uint8_t m[3][3][16];
};

constexpr InterleaveMasks MakeInterleaveMasks() {
    InterleaveMasks masks{};
    for (int chunk = 0; chunk < 3; ++chunk)
        for (int source = 0; source < 3; ++source)
            for (int j = 0; j < 16; ++j) {
                int i = 16 * chunk + j;
                masks.m[chunk][source][j] =
                    i % 3 == source ? static_cast<uint8_t>(ChannelByte(i / 3)) : 0x80;
            }
    return masks;
}

inline constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

// The interleave in one shuffle per channel: pixel i's byte of channel c
// belongs at byte 3i + c of the 48, that is at (3i + c) mod 16 of its chunk,
// and for one c these 16 positions are distinct (3 is invertible mod 16:
// 3 * 11 = 33). kSpread[c] moves every byte of channel c to its position
// within its chunk at once; chunk k then takes, at position p, the byte of
// channel (16k + p) mod 3 = (k + p) mod 3, a byte select by kEveryThird.
struct SpreadMasks {
    alignas(16) uint8_t m[3][16];
};

constexpr SpreadMasks MakeSpreadMasks() {
    SpreadMasks masks{};
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 16; ++q)
            masks.m[c][q] = static_cast<uint8_t>(ChannelByte(11 * (q - c + 16) % 16));
    return masks;
}

inline constexpr SpreadMasks kSpread = MakeSpreadMasks();

// kEveryThird[r]: 0xFF at the positions p with p mod 3 = r, 0 elsewhere.
// Chunk k takes channel c where p mod 3 = (c - k) mod 3.
struct SelectMasks {
    alignas(16) uint8_t m[3][16];
};

constexpr SelectMasks MakeSelectMasks() {
    SelectMasks masks{};
    for (int r = 0; r < 3; ++r)
        for (int p = 0; p < 16; ++p)
            masks.m[r][p] = p % 3 == r ? 0xFF : 0;
    return masks;
}

inline constexpr SelectMasks kEveryThird = MakeSelectMasks();

// The chroma coefficients as pmaddwd pairs (u, v): blue (16531, 0), the
// negated green (-3203, -6660) and red (0, 13074).
constexpr int32_t PairWord(int16_t onU, int16_t onV) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(onU)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(onV)) << 16);
}

// What the pmaddwd sum of raw (u, v) samples lacks: the luma table's offset
// 9535 * -16 and the chroma tables' -128 on each sample.
constexpr int32_t ChromaOffset(int32_t onU, int32_t onV, int32_t lumaFactor) {
    return -16 * lumaFactor - 128 * (onU + onV);
}

} // namespace yuv_detail
