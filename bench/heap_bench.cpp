// What the platform heap and its fault point cost a call, and what that makes
// of the colour conversion's tables against a frame, with no test looking
// (no fault armed).
//
//   ulc_bench_heap --benchmark_filter=Pair
//       one HeapAlloc and HeapFree of 1,024 bytes against the host's malloc
//       and free of the same size ("ns/pair", wall; "cpu ns/pair").
//   ulc_bench_heap --benchmark_filter=FiveTables
//       the converter's own pattern: five 1,024-byte blocks taken, then the
//       five freed, on the platform heap and on the host's.
//   ulc_bench_heap --benchmark_filter=TablesAgainstFrame
//       ConvertYuvToBgr of nothing (the tables alone: taken, freed, never
//       filled, as a call with no rows leaves them) against a whole 176x144
//       frame on each path this processor has, interleaved batch by batch:
//       "tables us", "frame us" and "ratio" in wall time, "cpu ratio" in the
//       process's CPU time. The goal is a ratio under 0.02 on every path.
//       The frames are noise, several taken in turn (the wide paths do not
//       branch on the data; the scalar path's figure is the least favourable).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/Engines.h"
#include "global/YuvToBgr.h"
#include "platform/ce/heap.h"

namespace {

constexpr size_t kTableBytes = 1024;

double Now(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Runs `pairs` alloc/free pairs per iteration in a batch; the clocks are read
// around the batch (a CPU clock read costs as much as several pairs).
template <class Pair> void PairsPerIteration(benchmark::State& state, Pair pair) {
    constexpr int kBatch = 1000;
    const double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state)
        for (int i = 0; i < kBatch; ++i)
            pair();
    const double pairs = double(state.iterations()) * kBatch;
    state.counters["ns/pair"] = (Now(CLOCK_MONOTONIC) - wall) / pairs;
    state.counters["cpu ns/pair"] = (Now(CLOCK_PROCESS_CPUTIME_ID) - cpu) / pairs;
}

void BM_HeapPair(benchmark::State& state) {
    const HANDLE heap = GetProcessHeap();
    PairsPerIteration(state, [heap] {
        void* b = HeapAlloc(heap, 0, kTableBytes);
        benchmark::DoNotOptimize(b);
        HeapFree(heap, 0, b);
    });
}
void BM_MallocPair(benchmark::State& state) {
    PairsPerIteration(state, [] {
        void* b = std::malloc(kTableBytes);
        benchmark::DoNotOptimize(b);
        std::free(b);
    });
}

void BM_FiveTablesHeap(benchmark::State& state) {
    const HANDLE heap = GetProcessHeap();
    PairsPerIteration(state, [heap] {
        void* b[5];
        for (void*& p : b)
            benchmark::DoNotOptimize(p = HeapAlloc(heap, 0, kTableBytes));
        for (void* p : b)
            HeapFree(heap, 0, p);
    });
}
void BM_FiveTablesMalloc(benchmark::State& state) {
    PairsPerIteration(state, [] {
        void* b[5];
        for (void*& p : b)
            benchmark::DoNotOptimize(p = std::malloc(kTableBytes));
        for (void* p : b)
            std::free(p);
    });
}

BENCHMARK(BM_HeapPair);
BENCHMARK(BM_MallocPair);
BENCHMARK(BM_FiveTablesHeap);
BENCHMARK(BM_FiveTablesMalloc);

// Frames of noise at 176x144, several in turn so that no branch is learnt.
struct Frames {
    static constexpr int kW = 176, kH = 144, kCount = 16;
    std::vector<uint8_t> y, u, v, out;
    Frames()
        : y(size_t(kW) * kH * kCount), u(size_t(kW / 2) * (kH / 2) * kCount), v(u.size()),
          out(size_t(kW) * kH * 3) {
        uint32_t x = 12345;
        auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return static_cast<uint8_t>(x >> 23);
        };
        for (auto& b : y)
            b = next();
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = next();
            v[i] = next();
        }
    }
    void Convert(long k, int w, int h) {
        const size_t at = size_t(k % kCount);
        ConvertYuvToBgr(out.data(), kW, y.data() + at * kW * kH,
                        u.data() + at * (kW / 2) * (kH / 2), v.data() + at * (kW / 2) * (kH / 2),
                        kW, kW / 2, w, h);
    }
};

// One iteration: a batch of table-only calls, then a batch of frames (each
// well under a millisecond), so that a slow stretch of the shared machine
// falls on both sides alike.
void BM_TablesAgainstFrame(benchmark::State& state) {
    const auto path = static_cast<YuvPath>(state.range(0));
    if (!ForceYuvPath(path))
        return state.SkipWithError("this processor has not the path");
    state.SetLabel(YuvPathName(path));
    static Frames frames;
    constexpr int kTableCalls = 1000, kFrameCalls = 16;
    double tablesWall = 0, tablesCpu = 0, frameWall = 0, frameCpu = 0;
    long k = 0;
    for (auto _ : state) {
        const double w0 = Now(CLOCK_MONOTONIC), c0 = Now(CLOCK_PROCESS_CPUTIME_ID);
        for (int i = 0; i < kTableCalls; ++i)
            frames.Convert(k++, 0, 0);
        benchmark::ClobberMemory();
        const double w1 = Now(CLOCK_MONOTONIC), c1 = Now(CLOCK_PROCESS_CPUTIME_ID);
        for (int i = 0; i < kFrameCalls; ++i)
            frames.Convert(k++, Frames::kW, Frames::kH);
        benchmark::ClobberMemory();
        const double w2 = Now(CLOCK_MONOTONIC), c2 = Now(CLOCK_PROCESS_CPUTIME_ID);
        tablesWall += w1 - w0;
        tablesCpu += c1 - c0;
        frameWall += w2 - w1;
        frameCpu += c2 - c1;
    }
    ClearForcedYuvPath();
    const double n = double(state.iterations());
    const double tables = tablesWall / (n * kTableCalls), frame = frameWall / (n * kFrameCalls);
    state.counters["tables us"] = tables / 1e3;
    state.counters["frame us"] = frame / 1e3;
    state.counters["ratio"] = tables / frame;
    state.counters["cpu ratio"] = (tablesCpu / (n * kTableCalls)) / (frameCpu / (n * kFrameCalls));
}
BENCHMARK(BM_TablesAgainstFrame)
    ->ArgName("path")
    ->Arg(int(YuvPath::Scalar))
    ->Arg(int(YuvPath::Ssse3))
    ->Arg(int(YuvPath::Avx2))
    ->Arg(int(YuvPath::Avx512))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
