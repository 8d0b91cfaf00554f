// The costs of the string type and of quoted-printable escaping.
//
//   ulc_bench_strings --benchmark_filter=Copy     copies: CString vs std::u16string
//   ulc_bench_strings --benchmark_filter=Replace  Replace over growing texts (linear)
//   ulc_bench_strings --benchmark_filter=Escape   escaping a 1 MiB note vs one plain pass,
//                                                 with their ratio
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "itemstore/PropertyLineWriter.h"
#include "platform/testing/testing.h"
#include "strings/CString.h"

namespace {

std::u16string Sample(size_t length) {
    std::u16string s;
    for (size_t i = 0; i < length; ++i)
        s += static_cast<char16_t>(u'a' + i % 26);
    return s;
}

// A copy of a CString shares the buffer: one atomic increment, no allocation.
void BM_CopyCString(benchmark::State& state) {
    CString source(Sample(static_cast<size_t>(state.range(0))).c_str());
    long allocsBefore = ce::testing::CallCount(ce::testing::kHeapAlloc);
    for (auto _ : state) {
        CString copy(source);
        benchmark::DoNotOptimize(copy.GetBuffer());
    }
    state.counters["allocs/copy"] =
        benchmark::Counter(double(ce::testing::CallCount(ce::testing::kHeapAlloc) - allocsBefore) /
                           double(state.iterations()));
}
BENCHMARK(BM_CopyCString)->Arg(16)->Arg(256)->Arg(4096);

void BM_CopyU16String(benchmark::State& state) {
    std::u16string source = Sample(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::u16string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyU16String)->Arg(16)->Arg(256)->Arg(4096);

// Replace over a text with an occurrence every 16 characters; the time per
// character stays flat as the text grows.
void BM_ReplaceGrowing(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::u16string text = Sample(n);
    for (size_t i = 15; i < n; i += 16)
        text[i] = u'=';
    for (auto _ : state) {
        CString s(text.c_str());
        benchmark::DoNotOptimize(s.Replace(u"=", u"=3D"));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_ReplaceGrowing)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->Complexity(benchmark::oN)
    ->UseRealTime();

// A note of 1 MiB (524,288 UTF-16 units) holding 100,000 CR LF pairs.
std::u16string Note() {
    const size_t units = 1 << 19, pairs = 100000;
    std::u16string note;
    note.reserve(units);
    const size_t every = units / pairs;
    while (note.size() + 2 <= units) {
        if (note.size() % every == every - 2 && note.size() / every < pairs)
            note += u"\r\n";
        else
            note += static_cast<char16_t>(u'a' + note.size() % 26);
    }
    while (note.size() < units)
        note += u'z';
    return note;
}

// The floor: one linear pass that builds the same escaped text (the note has
// no "=", so only its line breaks change) in a std::u16string.
std::u16string OnePassEscape(const std::u16string& note) {
    std::u16string out;
    out.reserve(note.size() + note.size() / 2);
    for (size_t i = 0; i < note.size(); ++i) {
        if (note[i] == u'\r' && i + 1 < note.size() && note[i + 1] == u'\n') {
            out += u"=0D=0A=\n";
            ++i;
        } else {
            out += note[i];
        }
    }
    return out;
}

double Micros(std::chrono::steady_clock::time_point from,
              std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// The escaping, then as many rounds of the one-pass floor: "escape us",
// "floor us" and their "ratio" (wall time), and "same text" = 1 when both
// produce the same characters. The two run one after the other, not
// interleaved: interleaved, each pays for the memory the other just returned
// to the system, which hides the difference. Each allocates its result anew.
void BM_EscapeNote(benchmark::State& state) {
    const std::u16string note = Note();
    CString check(note.c_str());
    EscapeQuotedPrintable(check);
    const bool same =
        OnePassEscape(note) == std::u16string(check.GetBuffer(), size_t(check.Length()));
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CString result(note.c_str());
        benchmark::DoNotOptimize(EscapeQuotedPrintable(result));
    }
    auto t1 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        std::u16string floor = OnePassEscape(note);
        benchmark::DoNotOptimize(floor.data());
    }
    auto t2 = std::chrono::steady_clock::now();
    const double n = double(state.iterations());
    state.counters["escape us"] = Micros(t0, t1) / n;
    state.counters["floor us"] = Micros(t1, t2) / n;
    state.counters["ratio"] = Micros(t0, t1) / Micros(t1, t2);
    state.counters["same text"] = same ? 1 : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(note.size() * 2));
}
BENCHMARK(BM_EscapeNote)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
