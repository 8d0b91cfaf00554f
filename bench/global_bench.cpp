// The black list's load and the library's text loads, each against a plain
// baseline of the same work.
//
//   ulc_bench_global --benchmark_filter=BlackList   100,000 entries: ULC_BlackList::Load
//                                                   against the same reads into a
//                                                   std::vector of two std::u16string
//   ulc_bench_global --benchmark_filter=Text        ResourceModule::LoadText of one id
//                                                   against a std::unordered_map lookup
//
// Every load goes into a new container (a new list against a new vector).
// "Cold" iterations first drop the file's pages from the host's cache, "warm"
// ones read it as the previous iteration left it. The Ratio benchmarks run
// both sides in turn and report wall and CPU ratios as counters.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "global/ResourceModule.h"
#include "global/ULC_BlackList.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"

namespace {

// Sets up a temporary device root holding a generated list file and a copy of the language file,
// then times library calls and hand-written equivalents on that data. TheDevice() builds the root
// on its first call, and benchmarks that find its root empty skip with an error. The list loaders
// return their entry count, which BM_BlackList checks on every pass. The ratio benchmarks instead
// add up both clocks through Measure and divide the totals in Report.
const char16_t* const kListPath = u"\\Blacklist.txt";
constexpr int kEntries = 100000;

struct Device {
    std::string root;
    Device() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/ulc-global-bench-XXXXXX";
        if (!mkdtemp(name) || !ce::SetDeviceRoot(name))
            return;
        // Set only once both steps above have worked, so an empty root marks a failed setup for
        // the benchmarks and the destructor.
        root = name;
        // CREATE_ALWAYS makes a file but not its directory, so this comes before the write of the
        // language file.
        CreateDirectoryW(u"\\Windows", nullptr);
        WriteList();
        std::ifstream in(ULC_SOURCE_DIR "/global/Tavistra.dll.0409.mui", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        Write(u"\\Windows\\Tavistra.dll.0409.mui", text.str());
    }
    ~Device() {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    static void Write(const char16_t* path, const std::string& bytes) {
        HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(f);
    }
    // Appends one string as a 4-byte count of UTF-16 units in host byte order, then the units with
    // no terminator. A CR LF takes 4 + 4 = 8 bytes.
    static void Text(std::string& b, const std::u16string& t) {
        uint32_t n = uint32_t(t.size());
        b.append(reinterpret_cast<const char*>(&n), 4);
        b.append(reinterpret_cast<const char*>(t.data()), t.size() * 2);
    }
    // Numbers with a note on every other entry, CR LF (empty) on the rest.
    static void WriteList() {
        // One byte stands ahead of the records; ReadIntoVector steps over it by starting its
        // consumed count at 1.
        std::string b = "\xEE";
        for (int i = 0; i < kEntries; ++i) {
            // Starting at 100000 keeps every number at six digits and distinct. A number is then
            // 15 units (34 bytes) and a note 11 units (26 bytes), so the file comes to 1 + 50,000
            // * 60 + 50,000 * 42 = 5,100,001 bytes.
            std::u16string n = ce::FromUtf8(std::to_string(100000 + i));
            Text(b, u"+44 7700 " + n);
            Text(b, i % 2 ? u"note " + n : u"\r\n");
        }
        Write(kListPath, b);
    }
};

Device& TheDevice() {
    // Built on the first call and destroyed at program exit, which removes the directory. The
    // benchmarks make that call before their loops, so setup is not timed.
    static Device device;
    return device;
}

void DropFromCache() {
    int fd = open(ce::HostPathOf(kListPath).c_str(), O_RDONLY);
    if (fd >= 0) {
        // Offset 0 with length 0 means the whole file.
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// --- One side each ----------------------------------------------------------

size_t LoadList() {
    // The list is local, so its destruction is part of the measured time, as the vector's is in
    // ReadIntoVector.
    ULC_BlackList list(kListPath);
    list.Load();
    return static_cast<size_t>(list.count);
}

// The same reads into a vector: count, text, count, text per record.
size_t ReadIntoVector() {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    // OPEN_ALWAYS creates a missing file, which then has size 0; the loop below does not start and
    // the result is 0.
    HANDLE f = CreateFileW(kListPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    DWORD size = GetFileSize(f, nullptr);
    uint8_t signature = 0;
    DWORD got = 0;
    ReadFile(f, &signature, 1, &got, nullptr);
    DWORD consumed = 1;
    auto text = [&](std::u16string& t) {
        uint32_t units = 0;
        if (!ReadFile(f, &units, 4, &got, nullptr) || got != 4)
            return false;
        consumed += got;
        // The product is taken in 64 bits: a count of 0x80000000 doubled in 32 bits would wrap to
        // 0 and pass. Checking before the resize also keeps a bad count from causing a huge
        // allocation.
        if (uint64_t(units) * 2 > size - consumed)
            return false;
        t.resize(units);
        if (units && (!ReadFile(f, t.data(), units * 2, &got, nullptr) || got == 0))
            return false;
        // With zero units no second read happens and got still holds the 4 from the count, so it
        // must not be added again.
        consumed += units ? got : 0;
        // Cuts the text at its first NUL, if it has one.
        t.resize(t.find(u'\0') == std::u16string::npos ? t.size() : t.find(u'\0'));
        return true;
    };
    while (consumed < size) {
        std::pair<std::u16string, std::u16string> e;
        // A record whose second text fails is dropped whole; the entries before it are kept.
        if (!text(e.first) || !text(e.second))
            break;
        if (e.second == u"\r\n")
            e.second.clear();
        entries.push_back(std::move(e));
    }
    CloseHandle(f);
    return entries.size();
}

template <size_t (*Load)()> void BM_BlackList(benchmark::State& state) {
    if (TheDevice().root.empty())
        return state.SkipWithError("no device");
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            DropFromCache();
            state.ResumeTiming();
        }
        if (Load() != size_t(kEntries))
            return state.SkipWithError("the list did not load whole");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_BlackList<LoadList>)
    ->Name("BM_BlackListLoad")
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackList<LoadList>)
    ->Name("BM_BlackListLoad")
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlackList<ReadIntoVector>)
    ->Name("BM_BlackListVectorBaseline")
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackList<ReadIntoVector>)
    ->Name("BM_BlackListVectorBaseline")
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- Both sides in turn, with their ratio ----------------------------------

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Measured {
    double wall = 0, cpu = 0;
};

template <typename F> void Measure(Measured& m, F&& f) {
    auto wall = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    f();
    m.cpu += CpuSeconds() - cpu;
    m.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
}

void Report(benchmark::State& state, const Measured& library, const Measured& baseline) {
    // A ratio of totals, not a mean of ratios: 30 ms against 20 ms gives 1.5, and above 1 the
    // library is the slower side.
    state.counters["wall ratio"] = library.wall / baseline.wall;
    state.counters["cpu ratio"] = library.cpu / baseline.cpu;
}

void BM_BlackListRatio(benchmark::State& state) {
    if (TheDevice().root.empty())
        return state.SkipWithError("no device");
    const bool cold = state.range(0) != 0;
    Measured list, vector;
    for (auto _ : state) {
        if (cold)
            DropFromCache();
        Measure(list, [] { benchmark::DoNotOptimize(LoadList()); });
        if (cold)
            DropFromCache();
        Measure(vector, [] { benchmark::DoNotOptimize(ReadIntoVector()); });
    }
    Report(state, list, vector);
}
BENCHMARK(BM_BlackListRatio)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// --- Texts -----------------------------------------------------------------

std::unordered_map<int32_t, std::u16string> TextMap() {
    // Filled through LoadText itself, so the look-ups run over the texts the library returns.
    std::unordered_map<int32_t, std::u16string> map;
    ResourceModule holder;
    holder.SetFile(ulc_text::kLanguageFileName, nullptr);
    for (int32_t id : ulc_text::kLoadedIds) {
        CString s;
        holder.LoadText(s, id);
        map[id] = std::u16string(s.GetBuffer(), size_t(s.Length()));
    }
    return map;
}

// Warm: the holder has its file; each call loads one id's text into a string.
void BM_TextLoad(benchmark::State& state) {
    if (TheDevice().root.empty())
        return state.SkipWithError("no device");
    ResourceModule holder;
    holder.SetFile(ulc_text::kLanguageFileName, nullptr);
    CString text;
    for (auto _ : state) {
        if (!holder.LoadText(text, ulc_text::kCalendarMenu))
            return state.SkipWithError("no text");
        benchmark::DoNotOptimize(text.GetBuffer());
    }
}
BENCHMARK(BM_TextLoad);

// Cold: a new holder each time, which loads the language file first.
void BM_TextLoadNewHolder(benchmark::State& state) {
    if (TheDevice().root.empty())
        return state.SkipWithError("no device");
    for (auto _ : state) {
        // Holder and string live inside the loop, so making and destroying them is timed too.
        ResourceModule holder;
        holder.SetFile(ulc_text::kLanguageFileName, nullptr);
        CString text;
        if (!holder.LoadText(text, ulc_text::kCalendarMenu))
            return state.SkipWithError("no text");
        benchmark::DoNotOptimize(text.GetBuffer());
    }
}
BENCHMARK(BM_TextLoadNewHolder)->Unit(benchmark::kMicrosecond);

void BM_TextMapBaseline(benchmark::State& state) {
    auto map = TextMap();
    int32_t id = ulc_text::kCalendarMenu;
    for (auto _ : state) {
        // Makes the compiler treat id as possibly changed, so the look-up cannot be moved out of
        // the loop.
        benchmark::DoNotOptimize(id);
        auto it = map.find(id);
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_TextMapBaseline);

void BM_TextRatio(benchmark::State& state) {
    if (TheDevice().root.empty())
        return state.SkipWithError("no device");
    auto map = TextMap();
    ResourceModule holder;
    holder.SetFile(ulc_text::kLanguageFileName, nullptr);
    CString text;
    // One load before timing keeps the holder's first-load cost out of the ratio.
    holder.LoadText(text, ulc_text::kCalendarMenu);
    // A single load is tiny next to the clock reads, so each measurement covers a batch; 20
    // iterations give 2,000,000 calls a side.
    constexpr int kRounds = 100000;
    Measured load, lookup;
    for (auto _ : state) {
        Measure(load, [&] {
            for (int i = 0; i < kRounds; ++i) {
                holder.LoadText(text, ulc_text::kCalendarMenu);
                benchmark::DoNotOptimize(text.GetBuffer());
            }
        });
        Measure(lookup, [&] {
            int32_t id = ulc_text::kCalendarMenu;
            for (int i = 0; i < kRounds; ++i) {
                benchmark::DoNotOptimize(id);
                auto it = map.find(id);
                benchmark::DoNotOptimize(it);
            }
        });
    }
    Report(state, load, lookup);
}
BENCHMARK(BM_TextRatio)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
