// ConvertYuvToBgr: the tables, the row walk and the choice of path.
#include "global/YuvToBgr.h"

#include <atomic>
#include <cstddef>

#include "global/Engines.h"
#include "platform/ce/heap.h"

namespace yuv_detail {

namespace {

// 0..255, without a branch: negatives go to 0, anything above 255 to 255.
inline uint8_t Clamp(int32_t v) {
    v &= ~(v >> 31);
    v |= (255 - v) >> 31;
    return static_cast<uint8_t>(v);
}

inline void Pixel(uint8_t* d, int32_t y, int32_t blue, int32_t green, int32_t red) {
    d[0] = Clamp((y + blue) >> 13);
    d[1] = Clamp((y - green) >> 13);
    d[2] = Clamp((y + red) >> 13);
}

}  // namespace

void RowPairScalar(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1,
                   const uint8_t* u, const uint8_t* v, int pairs, const Tables& t) {
    for (int i = 0; i < pairs; ++i) {
        int32_t blue = t.uBlue[u[i]];
        int32_t green = t.uGreen[u[i]] + t.vGreen[v[i]];
        int32_t red = t.vRed[v[i]];
        Pixel(d0 + 6 * i, t.y[y0[2 * i]], blue, green, red);
        Pixel(d0 + 6 * i + 3, t.y[y0[2 * i + 1]], blue, green, red);
        Pixel(d1 + 6 * i, t.y[y1[2 * i]], blue, green, red);
        Pixel(d1 + 6 * i + 3, t.y[y1[2 * i + 1]], blue, green, red);
    }
}

#if !(defined(__i386__) || defined(__x86_64__))
// Only the scalar path is built for other processors.
int RowPairSsse3(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                 const uint8_t*, int) {
    return 0;
}
int RowPairAvx2(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                const uint8_t*, int) {
    return 0;
}
int RowPairAvx512(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                  const uint8_t*, int) {
    return 0;
}
#endif

}  // namespace yuv_detail

namespace {

using yuv_detail::Tables;

constexpr int kTableEntries = 256;

YuvPath WidestSupported() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
        return YuvPath::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return YuvPath::Avx2;
    if (__builtin_cpu_supports("ssse3"))
        return YuvPath::Ssse3;
#endif
    return YuvPath::Scalar;
}

YuvPath Widest() {
    static const YuvPath widest = WidestSupported();
    return widest;
}

// table[i] = factor * (i - zero), by steps of factor: the tables are built
// for every call, so their cost counts on small frames.
void FillTable(int32_t* table, int32_t factor, int32_t zero) {
    int32_t value = -factor * zero;
    for (int i = 0; i < kTableEntries; ++i, value += factor)
        table[i] = value;
}

// -1: none forced; else the YuvPath forced.
std::atomic<int> g_forced{-1};

// One row pair through `path` and the narrower ones after it.
void ConvertRowPair(YuvPath path, uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1,
                    const uint8_t* u, const uint8_t* v, int pairs, const Tables& t) {
    int done = 0;
    switch (path) {
    case YuvPath::Avx512:
        done += yuv_detail::RowPairAvx512(d0, d1, y0, y1, u, v, pairs);
        [[fallthrough]];
    case YuvPath::Avx2:
        done += yuv_detail::RowPairAvx2(d0 + 6 * done, d1 + 6 * done, y0 + 2 * done,
                                        y1 + 2 * done, u + done, v + done, pairs - done);
        [[fallthrough]];
    case YuvPath::Ssse3:
        done += yuv_detail::RowPairSsse3(d0 + 6 * done, d1 + 6 * done, y0 + 2 * done,
                                         y1 + 2 * done, u + done, v + done, pairs - done);
        [[fallthrough]];
    case YuvPath::Scalar:
        yuv_detail::RowPairScalar(d0 + 6 * done, d1 + 6 * done, y0 + 2 * done, y1 + 2 * done,
                                  u + done, v + done, pairs - done, t);
    }
}

}  // namespace

bool YuvPathSupported(YuvPath path) { return static_cast<int>(path) <= static_cast<int>(Widest()); }

YuvPath ActiveYuvPath() {
    int forced = g_forced.load(std::memory_order_relaxed);
    return forced < 0 ? Widest() : static_cast<YuvPath>(forced);
}

bool ForceYuvPath(YuvPath path) {
    if (!YuvPathSupported(path))
        return false;
    g_forced = static_cast<int>(path);
    return true;
}

void ClearForcedYuvPath() { g_forced = -1; }

const char* YuvPathName(YuvPath path) {
    switch (path) {
    case YuvPath::Scalar:
        return "scalar";
    case YuvPath::Ssse3:
        return "SSSE3";
    case YuvPath::Avx2:
        return "AVX2";
    case YuvPath::Avx512:
        return "AVX-512 (BW, VBMI)";
    }
    return "?";
}

void ConvertYuvToBgr(uint8_t* destination, int32_t destinationStride, const uint8_t* y,
                     const uint8_t* u, const uint8_t* v, int32_t yStride, int32_t uvStride,
                     int32_t width, int32_t height) {
    if (!destination || !y || !u || !v)
        return;
    // The tables are built for every call, on the shared heap; without all
    // five nothing is converted.
    int32_t* blocks[5] = {};
    bool complete = true;
    for (int32_t*& b : blocks) {
        b = static_cast<int32_t*>(HeapAlloc(GetProcessHeap(), 0, kTableEntries * sizeof(int32_t)));
        complete = complete && b;
    }
    if (complete) {
        FillTable(blocks[0], yuv_detail::kY, 16);
        FillTable(blocks[1], yuv_detail::kUBlue, 128);
        FillTable(blocks[2], yuv_detail::kUGreen, 128);
        FillTable(blocks[3], yuv_detail::kVGreen, 128);
        FillTable(blocks[4], yuv_detail::kVRed, 128);
        const Tables tables = {blocks[0], blocks[1], blocks[2], blocks[3], blocks[4]};
        const YuvPath path = ActiveYuvPath();
        const int pairs = width > 0 ? width / 2 : 0;
        const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
        const int64_t rowPairs = rows / 2;
        // Bottom-up sources are read from their last rows upwards.
        ptrdiff_t yStep = yStride, uvStep = uvStride;
        const uint8_t* yRow = y;
        const uint8_t* uRow = u;
        const uint8_t* vRow = v;
        if (height < 0 && rowPairs > 0) {
            yRow = y + (rows - 1) * static_cast<ptrdiff_t>(yStride);
            uRow = u + (rowPairs - 1) * static_cast<ptrdiff_t>(uvStride);
            vRow = v + (rowPairs - 1) * static_cast<ptrdiff_t>(uvStride);
            yStep = -yStep;
            uvStep = -uvStep;
        }
        const ptrdiff_t destinationStep = 3 * static_cast<ptrdiff_t>(destinationStride);
        for (int64_t r = 0; r < rowPairs; ++r) {
            const uint8_t* y0 = yRow + 2 * r * yStep;
            uint8_t* d0 = destination + 2 * r * destinationStep;
            ConvertRowPair(path, d0, d0 + destinationStep, y0, y0 + yStep, uRow + r * uvStep,
                           vRow + r * uvStep, pairs, tables);
        }
    }
    for (int32_t* b : blocks)
        HeapFree(GetProcessHeap(), 0, b);
}
