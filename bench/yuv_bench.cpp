// ConvertYuvToBgr against Debian's libyuv (I420ToRGB24, which writes blue,
// green, red in memory as we do) and FFmpeg's swscale (YUV420P to BGR24),
// and our scalar path against the plain table form, on the same frames:
// 640x480, 1920x1080 and 176x144, several frames of a size taken in turn,
// of four kinds: uniform noise (random samples from a fixed start value,
// where every clamp branch of the table form mispredicts) and three like
// real pictures (smooth gradients, colour bars, a photograph-like frame:
// few clamps, branches that predict well), each kind reported apart;
// converted into a destination that every converter reuses (warm: the frames
// and the swscale context are made before timing; the cold lines sweep the
// caches before each frame). At 176x144 the cost of the tables' rebuild (five allocations, filled
// and freed) is set against the whole frame. libyuv and swscale are not bit-exact to the table
// arithmetic; the comparison is one of speed only. Wall and CPU time are both taken; the ratios
// come last, with the paths this machine has.
//
//   ulc_bench_yuv                       everything, then the ratios
//   ulc_bench_yuv --benchmark_filter=1920
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <libyuv/convert_argb.h>
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "global/Engines.h"
#include "global/YuvToBgr.h"

namespace {

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {176, 144}};

// Several different frames of a size, taken in turn: repeated on one small
// frame, the table form's clamp branches would be learnt by the branch
// predictor, which no real stream allows.
constexpr size_t kPixelsInTurn = 400000;

// What a frame shows. Noise favours branchless code; the picture-like kinds
// are what a camera or a video decoder hands over.
enum Content { kNoise, kGradient, kBars, kPhoto, kContents };
const char* const kContentNames[] = {"noise", "gradient", "bars", "photo"};

struct Frame {
    int w, h, count;
    std::vector<uint8_t> y, u, v, out;
    size_t ySize() const { return static_cast<size_t>(w) * h; }
    size_t uvSize() const { return static_cast<size_t>(w / 2) * (h / 2); }
    const uint8_t* Y(long long k) const { return y.data() + (k % count) * ySize(); }
    const uint8_t* U(long long k) const { return u.data() + (k % count) * uvSize(); }
    const uint8_t* V(long long k) const { return v.data() + (k % count) * uvSize(); }
};

uint8_t Sample(double value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}

// Frame n of a kind: the picture-like kinds move a little from frame to
// frame, as video does.
void Fill(Frame& f, Content content, int n, uint32_t& x) {
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return static_cast<uint8_t>(x >> 23);
    };
    uint8_t* y = f.y.data() + n * f.ySize();
    uint8_t* u = f.u.data() + n * f.uvSize();
    uint8_t* v = f.v.data() + n * f.uvSize();
    const int cw = f.w / 2, ch = f.h / 2;
    // 75% colour bars, white to black, as (Y, U, V).
    static const uint8_t bars[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44},
                                       {133, 63, 52},   {63, 193, 204}, {51, 109, 212},
                                       {28, 212, 120},  {16, 128, 128}};
    const double shift = 3.0 * n;
    for (int r = 0; r < f.h; ++r)
        for (int c = 0; c < f.w; ++c) {
            uint8_t& s = y[static_cast<size_t>(r) * f.w + c];
            const double cx = c + shift, ry = r;
            switch (content) {
            case kNoise:
                s = next();
                break;
            case kGradient:
                s = Sample(16 + 219.0 * (cx / f.w + ry / f.h) / 2.4);
                break;
            case kBars:
                s = bars[(c * 8 / f.w + n) % 8][0];
                break;
            case kPhoto:
                // Broad light and shade, some texture, sensor noise of a few steps.
                s = Sample(110 + 55 * std::sin(cx * 0.011 + ry * 0.006) +
                           35 * std::cos(cx * 0.029 - ry * 0.017) +
                           12 * std::sin(cx * 0.21) * std::cos(ry * 0.13) + (next() & 7) - 3.5);
                break;
            default:
                break;
            }
        }
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c) {
            const size_t i = static_cast<size_t>(r) * cw + c;
            const double cx = c + shift / 2, ry = r;
            switch (content) {
            case kNoise:
                u[i] = next();
                v[i] = next();
                break;
            case kGradient:
                u[i] = Sample(64 + 128.0 * cx / cw);
                v[i] = Sample(192 - 128.0 * ry / ch);
                break;
            case kBars:
                u[i] = bars[(c * 8 / cw + n) % 8][1];
                v[i] = bars[(c * 8 / cw + n) % 8][2];
                break;
            case kPhoto:
                u[i] = Sample(120 + 30 * std::sin(cx * 0.017 + ry * 0.011) + (next() & 3));
                v[i] = Sample(140 + 35 * std::cos(cx * 0.013 - ry * 0.021) + (next() & 3));
                break;
            default:
                break;
            }
        }
}

Frame& FrameOf(int index, Content content = kNoise) {
    static std::map<std::pair<int, int>, Frame> frames;
    auto it = frames.find({index, content});
    if (it != frames.end())
        return it->second;
    Frame& f = frames[{index, content}];
    f.w = kSizes[index].w;
    f.h = kSizes[index].h;
    f.count = static_cast<int>((kPixelsInTurn + f.ySize() - 1) / f.ySize());
    f.y.resize(f.ySize() * f.count);
    f.u.resize(f.uvSize() * f.count);
    f.v.resize(f.u.size());
    f.out.resize(static_cast<size_t>(f.w) * f.h * 3);
    uint32_t x = 12345;
    for (int n = 0; n < f.count; ++n)
        Fill(f, content, n, x);
    return f;
}

struct Timing {
    double wall = 0, cpu = 0;
    long long count = 0;
};
std::map<std::string, Timing> g_timings;

double Now(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The clocks are read around the whole run, not each frame: a CPU clock
// read costs a system call, as much as the tables of a small frame.
template <class Body>
void Timed(benchmark::State& state, const std::string& name, const Frame& f, Body body) {
    Timing& t = g_timings[name];
    t = Timing{};
    const double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        body(t.count);
        benchmark::ClobberMemory();
        ++t.count;
    }
    t.wall = Now(CLOCK_MONOTONIC) - wall;
    t.cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    state.SetItemsProcessed(int64_t(state.iterations()) * f.w * f.h);
}

std::string Key(const char* what, const Frame& f, Content content = kNoise) {
    return std::string(what) + " " + std::to_string(f.w) + "x" + std::to_string(f.h) +
           (content == kNoise ? "" : std::string(" ") + kContentNames[content]);
}

// The benchmark's frame: size index, then the content where one is given.
Content ContentOf(const benchmark::State& state) {
    return state.range(1) >= 0 && state.range(1) < kContents ? static_cast<Content>(state.range(1))
                                                             : kNoise;
}

void Ours(benchmark::State& state, YuvPath path) {
    const Content content = ContentOf(state);
    Frame& f = FrameOf(static_cast<int>(state.range(0)), content);
    if (!ForceYuvPath(path))
        return state.SkipWithError("this processor has not the path");
    Timed(state, Key(YuvPathName(path), f, content), f, [&](long long k) {
        ConvertYuvToBgr(f.out.data(), f.w, f.Y(k), f.U(k), f.V(k), f.w, f.w / 2, f.w, f.h);
    });
    ClearForcedYuvPath();
}

void BM_Scalar(benchmark::State& s) {
    Ours(s, YuvPath::Scalar);
}
void BM_Ssse3(benchmark::State& s) {
    Ours(s, YuvPath::Ssse3);
}
void BM_Avx2(benchmark::State& s) {
    Ours(s, YuvPath::Avx2);
}
void BM_Avx512(benchmark::State& s) {
    Ours(s, YuvPath::Avx512);
}

uint8_t ClampPlain(int32_t v) {
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    return static_cast<uint8_t>(v);
}

// The straightforward table form: tables rebuilt on the heap per call, two
// rows and two columns per step, clamps by comparison.
void TableForm(uint8_t* dst, int dstStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
               int yStride, int uvStride, int width, int height) {
    int32_t* t[5];
    for (auto& p : t)
        p = new int32_t[256];
    for (int i = 0; i < 256; ++i) {
        t[0][i] = 9535 * (i - 16);
        t[1][i] = 16531 * (i - 128);
        t[2][i] = 3203 * (i - 128);
        t[3][i] = 6660 * (i - 128);
        t[4][i] = 13074 * (i - 128);
    }
    for (int r = 0; r < height / 2; ++r) {
        const uint8_t* y0 = y + 2 * r * yStride;
        const uint8_t* y1 = y0 + yStride;
        uint8_t* d0 = dst + 2 * r * 3 * dstStride;
        uint8_t* d1 = d0 + 3 * dstStride;
        for (int c = 0; c < width / 2; ++c) {
            int ub = t[1][u[r * uvStride + c]];
            int g = t[2][u[r * uvStride + c]] + t[3][v[r * uvStride + c]];
            int vr = t[4][v[r * uvStride + c]];
            const uint8_t* ys[4] = {y0 + 2 * c, y0 + 2 * c + 1, y1 + 2 * c, y1 + 2 * c + 1};
            uint8_t* ds[4] = {d0 + 6 * c, d0 + 6 * c + 3, d1 + 6 * c, d1 + 6 * c + 3};
            for (int k = 0; k < 4; ++k) {
                int yy = t[0][*ys[k]];
                ds[k][0] = ClampPlain((yy + ub) >> 13);
                ds[k][1] = ClampPlain((yy - g) >> 13);
                ds[k][2] = ClampPlain((yy + vr) >> 13);
            }
        }
    }
    for (auto& p : t)
        delete[] p;
}

void BM_TableForm(benchmark::State& state) {
    const Content content = ContentOf(state);
    Frame& f = FrameOf(static_cast<int>(state.range(0)), content);
    Timed(state, Key("table form", f, content), f, [&](long long k) {
        TableForm(f.out.data(), f.w, f.Y(k), f.U(k), f.V(k), f.w, f.w / 2, f.w, f.h);
    });
}

void BM_Libyuv(benchmark::State& state) {
    Frame& f = FrameOf(static_cast<int>(state.range(0)));
    Timed(state, Key("libyuv", f), f, [&](long long k) {
        libyuv::I420ToRGB24(f.Y(k), f.w, f.U(k), f.w / 2, f.V(k), f.w / 2, f.out.data(), f.w * 3,
                            f.w, f.h);
    });
}

// swscale with its default fast unscaled converter (flags SWS_BILINEAR, as
// most callers set them; point and bicubic take the same route), and with
// SWS_ACCURATE_RND, its exact-rounding C path.
void Swscale(benchmark::State& state, int flags, const char* name) {
    Frame& f = FrameOf(static_cast<int>(state.range(0)));
    SwsContext* sws = sws_getContext(f.w, f.h, AV_PIX_FMT_YUV420P, f.w, f.h, AV_PIX_FMT_BGR24,
                                     flags, nullptr, nullptr, nullptr);
    if (!sws)
        return state.SkipWithError("no swscale context");
    const int srcStride[3] = {f.w, f.w / 2, f.w / 2};
    uint8_t* dst[1] = {f.out.data()};
    const int dstStride[1] = {f.w * 3};
    Timed(state, Key(name, f), f, [&](long long k) {
        const uint8_t* src[3] = {f.Y(k), f.U(k), f.V(k)};
        sws_scale(sws, src, srcStride, 0, f.h, dst, dstStride);
    });
    sws_freeContext(sws);
}

void BM_Swscale(benchmark::State& s) {
    Swscale(s, SWS_BILINEAR, "swscale");
}
void BM_SwscaleAccurate(benchmark::State& s) {
    Swscale(s, SWS_BILINEAR | SWS_ACCURATE_RND, "swscale-accurate");
}

// The tables alone: a call that converts nothing still builds them.
void BM_TablesOnly(benchmark::State& state) {
    Frame& f = FrameOf(static_cast<int>(state.range(0)));
    Timed(state, Key("tables", f), f, [&](long long k) {
        ConvertYuvToBgr(f.out.data(), f.w, f.Y(k), f.U(k), f.V(k), f.w, f.w / 2, 0, 0);
    });
}

#define ULC_SIZES                                                                                  \
    ->ArgNames({"size", "content"})                                                                \
        ->Args({0, 0})                                                                             \
        ->Args({1, 0})                                                                             \
        ->Args({2, 0})                                                                             \
        ->Unit(benchmark::kMicrosecond)                                                            \
        ->UseRealTime()
// The scalar path and the table form on every kind of frame (content 0
// noise, 1 gradient, 2 bars, 3 photo).
#define ULC_SIZES_AND_CONTENTS                                                                     \
    ->ArgNames({"size", "content"})                                                                \
        ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})                                                   \
        ->Unit(benchmark::kMicrosecond)                                                            \
        ->UseRealTime()
BENCHMARK(BM_Scalar) ULC_SIZES_AND_CONTENTS;
BENCHMARK(BM_Ssse3) ULC_SIZES;
BENCHMARK(BM_Avx2) ULC_SIZES;
BENCHMARK(BM_Avx512) ULC_SIZES;
BENCHMARK(BM_TableForm) ULC_SIZES_AND_CONTENTS;
BENCHMARK(BM_Libyuv) ULC_SIZES;
BENCHMARK(BM_Swscale) ULC_SIZES;
BENCHMARK(BM_SwscaleAccurate) ULC_SIZES;
BENCHMARK(BM_TablesOnly)
    ->ArgNames({"size", "content"})
    ->Args({2, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// --- Ratios: both sides in turn ---------------------------------------------
//
// The machine is shared, so each ratio is taken from rounds that run a batch
// of one side, then a batch of the other (about a millisecond each), and is
// the median of the rounds' ratios: a slow stretch hits both sides alike.

using Converter = std::function<void(long long)>;

struct Contexts {
    std::vector<SwsContext*> list;
    ~Contexts() {
        for (SwsContext* c : list)
            sws_freeContext(c);
    }
};

Converter Make(const std::string& what, Frame& f, Contexts& contexts) {
    for (YuvPath p : {YuvPath::Scalar, YuvPath::Ssse3, YuvPath::Avx2, YuvPath::Avx512})
        if (what == YuvPathName(p)) {
            if (!YuvPathSupported(p))
                return {};
            return [&f, p](long long k) {
                ForceYuvPath(p);
                ConvertYuvToBgr(f.out.data(), f.w, f.Y(k), f.U(k), f.V(k), f.w, f.w / 2, f.w, f.h);
            };
        }
    if (what == "active")
        return [&f](long long k) {
            ClearForcedYuvPath();
            ConvertYuvToBgr(f.out.data(), f.w, f.Y(k), f.U(k), f.V(k), f.w, f.w / 2, f.w, f.h);
        };
    if (what == "tables")
        return [&f](long long k) {
            ConvertYuvToBgr(f.out.data(), f.w, f.Y(k), f.U(k), f.V(k), f.w, f.w / 2, 0, 0);
        };
    if (what == "table form")
        return [&f](long long k) {
            TableForm(f.out.data(), f.w, f.Y(k), f.U(k), f.V(k), f.w, f.w / 2, f.w, f.h);
        };
    if (what == "libyuv")
        return [&f](long long k) {
            libyuv::I420ToRGB24(f.Y(k), f.w, f.U(k), f.w / 2, f.V(k), f.w / 2, f.out.data(),
                                f.w * 3, f.w, f.h);
        };
    if (what == "swscale" || what == "swscale-accurate") {
        int flags = what == "swscale" ? SWS_BILINEAR : SWS_BILINEAR | SWS_ACCURATE_RND;
        SwsContext* sws = sws_getContext(f.w, f.h, AV_PIX_FMT_YUV420P, f.w, f.h, AV_PIX_FMT_BGR24,
                                         flags, nullptr, nullptr, nullptr);
        if (!sws)
            return {};
        contexts.list.push_back(sws);
        return [&f, sws](long long k) {
            const uint8_t* src[3] = {f.Y(k), f.U(k), f.V(k)};
            const int srcStride[3] = {f.w, f.w / 2, f.w / 2};
            uint8_t* dst[1] = {f.out.data()};
            const int dstStride[1] = {f.w * 3};
            sws_scale(sws, src, srcStride, 0, f.h, dst, dstStride);
        };
    }
    return {};
}

struct Batch {
    double wall, cpu;
};

Batch RunBatch(const Converter& c, long long& k, int frames) {
    const double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < frames; ++i)
        c(k++);
    benchmark::ClobberMemory();
    return {Now(CLOCK_MONOTONIC) - wall, Now(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Cold: the caches are swept (64 MiB written) before each single frame.
void SweepCaches() {
    static std::vector<uint8_t> sweep(64 << 20);
    static uint8_t value = 0;
    std::fill(sweep.begin(), sweep.end(), ++value);
    benchmark::DoNotOptimize(sweep.data());
    benchmark::ClobberMemory();
}

void PrintRatio(const std::string& a, const std::string& b, int size, const char* goal,
                bool cold = false, Content content = kNoise) {
    Frame& f = FrameOf(size, content);
    Contexts contexts;
    Converter ca = Make(a, f, contexts), cb = Make(b, f, contexts);
    if (!ca || !cb)
        return;
    const int frames =
        cold ? 1 : std::max(1, static_cast<int>(2000000 / (static_cast<long>(f.w) * f.h)));
    const int kRounds = cold ? 21 : 41;
    std::vector<double> wall, cpu, timeA, timeB;
    long long k = 0;
    RunBatch(ca, k, frames); // warm
    RunBatch(cb, k, frames);
    for (int r = 0; r < kRounds; ++r) {
        if (cold)
            SweepCaches();
        Batch x = RunBatch(ca, k, frames);
        if (cold)
            SweepCaches();
        Batch y = RunBatch(cb, k, frames);
        wall.push_back(x.wall / y.wall);
        cpu.push_back(x.cpu / y.cpu);
        timeA.push_back(x.wall / frames);
        timeB.push_back(y.wall / frames);
    }
    ClearForcedYuvPath();
    std::string label = a + " / " + b + " " + std::to_string(f.w) + "x" + std::to_string(f.h) +
                        (content == kNoise ? "" : std::string(" ") + kContentNames[content]) +
                        (cold ? " cold" : "");
    std::printf("%-48s wall %6.3f  cpu %6.3f  (median %8.2f us vs %8.2f us)  goal %s\n",
                label.c_str(), Median(wall), Median(cpu), Median(timeA) * 1e6, Median(timeB) * 1e6,
                goal);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nPaths on this machine:");
    for (YuvPath p : {YuvPath::Scalar, YuvPath::Ssse3, YuvPath::Avx2, YuvPath::Avx512})
        std::printf(" %s %s;", YuvPathName(p), YuvPathSupported(p) ? "yes" : "no");
    std::printf(" conversions use %s\n", YuvPathName(ActiveYuvPath()));
    std::printf("Ratios (same frames, same warm destination; each the median of 41 rounds of\n"
                "a batch of one side, then of the other; time per frame):\n");
    const std::string avx512 = YuvPathName(YuvPath::Avx512);
    for (int size = 0; size < 3; ++size) {
        PrintRatio("AVX2", "libyuv", size, "<= 0.75");
        PrintRatio("AVX2", "swscale", size, "<= 0.55");
        PrintRatio(avx512, "libyuv", size, "<= 0.45");
        PrintRatio(avx512, "swscale", size, "-");
        PrintRatio("SSSE3", "swscale", size, "<= 1.2");
        PrintRatio("AVX2", "swscale-accurate", size, "-");
        PrintRatio("scalar", "table form", size, "-");
        // The goal holds on frames like real pictures; noise is shown above.
        for (Content c : {kGradient, kBars, kPhoto})
            PrintRatio("scalar", "table form", size, "<= 0.65", false, c);
    }
    std::printf("Cold (caches swept before each frame; median of 21 frames each side):\n");
    for (int size = 0; size < 2; ++size) {
        PrintRatio("AVX2", "libyuv", size, "-", true);
        PrintRatio("AVX2", "swscale", size, "-", true);
        PrintRatio("scalar", "table form", size, "-", true);
        PrintRatio("scalar", "table form", size, "-", true, kPhoto);
    }
    // The tables against the frame of each path a call may take.
    PrintRatio("tables", "active", 2, "< 0.02");
    for (const char* path : {avx512.c_str(), "AVX2", "SSSE3"})
        PrintRatio("tables", path, 2, "< 0.02");
    PrintRatio("tables", "scalar", 2, "-");
    return 0;
}
