// ConvertYuvToBgr: the tables, the row walk and the choice of path.
#include "global/YuvToBgr.h"

#include <atomic>
#include <cstddef>

#include "global/Engines.h"
#include "platform/ce/heap.h"

namespace yuv_detail {

namespace {

// The clamp of a table sum shifted by 13, (sum >> 13) to 0..255. Sums are
// kept in pointer width, so that an index needs no sign extension. Blue's
// sums reach furthest both ways (-277 and 534 after the shift).
constexpr int32_t kLowest = (kY * (0 - 16) + kUBlue * (0 - 128)) >> 13;
constexpr int32_t kHighest = (kY * (255 - 16) + kUBlue * (255 - 128)) >> 13;
static_assert(kLowest <= (kY * (0 - 16) - (kUGreen + kVGreen) * (255 - 128)) >> 13 &&
                  kLowest <= (kY * (0 - 16) + kVRed * (0 - 128)) >> 13 &&
                  kHighest >= (kY * (255 - 16) - (kUGreen + kVGreen) * (0 - 128)) >> 13 &&
                  kHighest >= (kY * (255 - 16) + kVRed * (255 - 128)) >> 13,
              "blue bounds every channel");

#if defined(__arm__) || defined(__aarch64__)
// One saturating instruction (usat, the shift folded in) on ARM; each row's
// bytes stored one by one.
inline uint8_t Clamped(intptr_t sum) {
    const intptr_t c = sum >> 13;
    return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
}

inline void StorePair(uint8_t* d, intptr_t l0, intptr_t l1, intptr_t blue, intptr_t green,
                      intptr_t red, bool) {
    d[0] = Clamped(l0 + blue);
    d[1] = Clamped(l0 - green);
    d[2] = Clamped(l0 + red);
    d[3] = Clamped(l1 + blue);
    d[4] = Clamped(l1 - green);
    d[5] = Clamped(l1 + red);
}
#else
// Elsewhere lookups, cheaper than two compares and moves each: the clamped
// byte already in its place in the pixel (blue 0, green 8, red 16), so a
// pixel is two ORs and one store.
constexpr int kClampZero = 384, kClampEntries = 1024;
static_assert(kLowest >= -kClampZero && kHighest < kClampEntries - kClampZero,
              "the lookups cover every table sum");

struct ClampTables {
    uint32_t byte[3][kClampEntries];
};
constexpr ClampTables MakeClampTables() {
    ClampTables t{};
    for (int i = 0; i < kClampEntries; ++i) {
        const int c = i - kClampZero;
        const uint32_t clamped = static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c);
        for (int b = 0; b < 3; ++b)
            t.byte[b][i] = clamped << (8 * b);
    }
    return t;
}
constexpr ClampTables kClamp = MakeClampTables();

inline uint32_t Pixel(intptr_t l, intptr_t blue, intptr_t green, intptr_t red) {
    return kClamp.byte[0][kClampZero + ((l + blue) >> 13)] |
           kClamp.byte[1][kClampZero + ((l - green) >> 13)] |
           kClamp.byte[2][kClampZero + ((l + red) >> 13)];
}

// A row's two pixels: two 4-byte stores, the second overwriting the first's
// spare byte and leaving its own spare byte past the pair, for the next pair
// to overwrite; the last pair of a row (`last`) as a 4-byte and a 2-byte
// store, nothing past it.
inline void StorePair(uint8_t* d, intptr_t l0, intptr_t l1, intptr_t blue, intptr_t green,
                      intptr_t red, bool last) {
    const uint32_t first = Pixel(l0, blue, green, red), second = Pixel(l1, blue, green, red);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    __builtin_memcpy(d, &first, 4);
    if (!last) {
        __builtin_memcpy(d + 3, &second, 4);
        return;
    }
    const uint32_t low = first | second << 24;
    const uint16_t high = static_cast<uint16_t>(second >> 8);
    __builtin_memcpy(d, &low, 4);
    __builtin_memcpy(d + 4, &high, 2);
#else
    static_cast<void>(last);
    for (int b = 0; b < 3; ++b) {
        d[b] = static_cast<uint8_t>(first >> (8 * b));
        d[3 + b] = static_cast<uint8_t>(second >> (8 * b));
    }
#endif
}
#endif

} // namespace

void RowPairScalar(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                   const uint8_t* v, int pairs, const Tables& t) {
    // Local copies: the byte stores below could otherwise alias the tables.
    const int32_t* const yT = t.y;
    const int32_t* const ubT = t.uBlue;
    const int32_t* const ugT = t.uGreen;
    const int32_t* const vgT = t.vGreen;
    const int32_t* const vrT = t.vRed;
    // Every pair but a row's last one may store a byte past itself.
    auto block = [&](ptrdiff_t i, bool last) __attribute__((always_inline)) {
        const intptr_t blue = ubT[u[i]];
        const intptr_t green = intptr_t{ugT[u[i]]} + vgT[v[i]];
        const intptr_t red = vrT[v[i]];
        StorePair(d0 + 6 * i, yT[y0[2 * i]], yT[y0[2 * i + 1]], blue, green, red, last);
        StorePair(d1 + 6 * i, yT[y1[2 * i]], yT[y1[2 * i + 1]], blue, green, red, last);
    };
    ptrdiff_t i = 0;
    for (; i + 1 < pairs; ++i)
        block(i, false);
    if (i < pairs)
        block(i, true);
}

#if !(defined(__i386__) || defined(__x86_64__))
// Only the scalar path is built for other processors.
int RowPairSsse3(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                 int) {
    return 0;
}
int RowPairsAvx2(const RowPairRows*, int, int) {
    return 0;
}
int RowPairAvx512(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                  const uint8_t*, int) {
    return 0;
}
#endif

} // namespace yuv_detail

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

// The five blocks, filled when the scalar path first needs them: the wide
// kernels compute the same products without reading them, so a frame whose
// rows they fill whole never pays for the fill.
class LazyTables {
  public:
    explicit LazyTables(int32_t* const (&blocks)[5])
        : tables_{blocks[0], blocks[1], blocks[2], blocks[3], blocks[4]}, blocks_(blocks) {}

    const Tables& Get() {
        if (!filled_) {
            FillTable(blocks_[0], yuv_detail::kY, 16);
            FillTable(blocks_[1], yuv_detail::kUBlue, 128);
            FillTable(blocks_[2], yuv_detail::kUGreen, 128);
            FillTable(blocks_[3], yuv_detail::kVGreen, 128);
            FillTable(blocks_[4], yuv_detail::kVRed, 128);
            filled_ = true;
        }
        return tables_;
    }

  private:
    Tables tables_;
    int32_t* const (&blocks_)[5];
    bool filled_ = false;
};

using yuv_detail::RowPairRows;

// `pairs` pairs of the rows less the `done` first.
RowPairRows After(const RowPairRows& r, ptrdiff_t done) {
    return {r.d0 + 6 * done, r.d1 + 6 * done, r.y0 + 2 * done,
            r.y1 + 2 * done, r.u + done,      r.v + done};
}

// One or two row pairs (`count`) through `path` and the narrower ones after
// it; the AVX2 kernel takes both at once.
void ConvertRowPairs(YuvPath path, const RowPairRows* rows, int count, int pairs, LazyTables& t) {
    // Offsets in pointer width: 6 bytes a pair overflows int for very wide rows.
    ptrdiff_t done = 0;
    // A kernel on each row pair: the same width, so the same count done;
    // none called once the rows are full.
    auto each = [&](auto kernel) {
        if (done == pairs)
            return;
        int did = 0;
        for (int i = 0; i < count; ++i) {
            const RowPairRows r = After(rows[i], done);
            did = kernel(r.d0, r.d1, r.y0, r.y1, r.u, r.v, pairs - static_cast<int>(done));
        }
        done += did;
    };
    switch (path) {
    case YuvPath::Avx512:
        each(yuv_detail::RowPairAvx512);
        [[fallthrough]];
    case YuvPath::Avx2:
        if (done < pairs) {
            const RowPairRows rest[2] = {After(rows[0], done), After(rows[1], done)};
            done += yuv_detail::RowPairsAvx2(rest, count, pairs - static_cast<int>(done));
        }
        [[fallthrough]];
    case YuvPath::Ssse3:
        each(yuv_detail::RowPairSsse3);
        [[fallthrough]];
    case YuvPath::Scalar:
        if (done < pairs)
            for (int i = 0; i < count; ++i) {
                const RowPairRows r = After(rows[i], done);
                yuv_detail::RowPairScalar(r.d0, r.d1, r.y0, r.y1, r.u, r.v,
                                          pairs - static_cast<int>(done), t.Get());
            }
    }
}

} // namespace

bool YuvPathSupported(YuvPath path) {
    return static_cast<int>(path) <= static_cast<int>(Widest());
}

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

void ClearForcedYuvPath() {
    g_forced = -1;
}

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
    const HANDLE heap = GetProcessHeap();
    int32_t* blocks[5] = {};
    bool complete = true;
    for (int32_t*& b : blocks) {
        b = static_cast<int32_t*>(HeapAlloc(heap, 0, kTableEntries * sizeof(int32_t)));
        complete = complete && b;
    }
    if (complete) {
        LazyTables tables(blocks);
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
        auto rowPair = [&](int64_t r) {
            const uint8_t* y0 = yRow + 2 * r * yStep;
            uint8_t* d0 = destination + 2 * r * destinationStep;
            return RowPairRows{d0,         d0 + destinationStep, y0,
                               y0 + yStep, uRow + r * uvStep,    vRow + r * uvStep};
        };
        // Two row pairs at a time, the last one alone when their count is odd.
        for (int64_t r = 0; r < rowPairs; r += 2) {
            const int count = rowPairs - r >= 2 ? 2 : 1;
            const RowPairRows rows[2] = {rowPair(r), rowPair(r + count - 1)};
            ConvertRowPairs(path, rows, count, pairs, tables);
        }
    }
    for (int32_t* b : blocks)
        HeapFree(heap, 0, b);
}
