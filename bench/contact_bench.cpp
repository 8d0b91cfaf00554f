// The cost of writing a contact's vCard through ULC_Poom::Export, against
// the floor of writing the same bytes with the host's stdio.
//
//   ulc_bench_contact --benchmark_filter=ExportContact
//       one contact with every field (a 6000-byte picture, a 3000-byte ring
//       tone) exported to a NEW file in a folder, cold (the store's item
//       cache holds another contact) and warm (the same contact again); each
//       iteration also writes the same bytes with fopen, fprintf and fclose to
//       a new file in a folder of the same kind beside it. The counters split
//       the two: "export us", "floor us" and "ratio" in wall time, the same
//       with "cpu" in the thread's CPU time (user and system); "heap allocs"
//       counts the platform heap's allocations per export.
//   ulc_bench_contact --benchmark_filter=LoadContactCold
//       one look-up by identifier of the full contact, not cached, against
//       SQLite's own read of the same rows ("load us", "floor us", "ratio").
//   ulc_bench_contact --benchmark_filter=ExportAll
//       every contact of a store of 1,000 or 50,000 exported as
//       'ulcsim contact export --all' does, each to a new file in one folder;
//       "us/contact" (wall and cpu), and on the 50,000 run "scaling": its
//       time per contact over the median of the 1,000 runs (1.0 is linear).
//
// The Time and CPU columns of ExportContact cover one export plus one floor
// write; read the counters.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDevice.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"

namespace {

ulcbench::Device& TheDevice() {
    static ulcbench::Device device("ulc-contact-bench");
    return device;
}

// Media without zero bytes, so that the floor's fprintf("%s") writes them
// whole, as the export's raw write does.
std::string Media(size_t size, unsigned start) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(1 + (i * 31 + start) % 255);
    return bytes;
}

void WriteDeviceFile(const char16_t* path, const std::string& bytes) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

// The fields of the full contact below: every text the export writes, two
// dates and a 6000-byte picture (two stream reads).
const std::pair<CEPROPID, const char16_t*> kFullTexts[] = {
    {kPropFirstName, u"Ann"},
    {kPropMiddleName, u"Marie"},
    {kPropLastName, u"Lee"},
    {kPropTitle, u"Dr."},
    {kPropSuffix, u"PhD"},
    {kPropFileAs, u"Lee, Ann"},
    {kPropNickname, u"Annie"},
    {kPropCompanyName, u"Corvane Ltd;"},
    {kPropDepartment, u"Research"},
    {kPropJobTitle, u"Engineer"},
    {kPropOfficeLocation, u"Building 4"},
    {kPropBody, u"Met at the MMS workshop.\r\nPrefers e-mail.\r\nTotal = 5"},
    {kPropBusinessTelephoneNumber, u"+44 20 7946 0001"},
    {kPropBusiness2TelephoneNumber, u"+44 20 7946 0003"},
    {kPropHomeTelephoneNumber, u"+44 20 7946 0002"},
    {kPropHome2TelephoneNumber, u"+44 20 7946 0004"},
    {kPropMobileTelephoneNumber, u"+44 7700 900123"},
    {kPropCarTelephoneNumber, u"+44 7700 900124"},
    {kPropPagerNumber, u"+44 7700 900125"},
    {kPropRadioTelephoneNumber, u"+44 7700 900126"},
    {kPropBusinessFaxNumber, u"+44 20 7946 0005"},
    {kPropHomeFaxNumber, u"+44 20 7946 0006"},
    {kPropAssistantTelephoneNumber, u"+44 20 7946 0007"},
    {kPropAssistantName, u"Dee"},
    {kPropBusinessAddressStreet, u"1 Dock Road"},
    {kPropBusinessAddressCity, u"London"},
    {kPropBusinessAddressState, u"Greater London"},
    {kPropBusinessAddressPostalCode, u"E16 2AA"},
    {kPropBusinessAddressCountry, u"United Kingdom"},
    {kPropHomeAddressStreet, u"2 Elm Street"},
    {kPropHomeAddressCity, u"Leeds"},
    {kPropHomeAddressState, u"West Yorkshire"},
    {kPropHomeAddressPostalCode, u"LS1 4AP"},
    {kPropHomeAddressCountry, u"United Kingdom"},
    {kPropOtherAddressStreet, u"3 Rue Haute"},
    {kPropOtherAddressCity, u"Li\u00e8ge"},
    {kPropOtherAddressState, u"Wallonie"},
    {kPropOtherAddressPostalCode, u"4000"},
    {kPropOtherAddressCountry, u"Belgium"},
    {kPropWebPage, u"http://www.example.com/ann"},
    {kPropSpouse, u"Sam"},
    {kPropChildren, u"Ola"},
    {kPropCategories, u"Business"},
    {kPropEmail1Address, u"ann.lee@example.com"},
    {kPropEmail2Address, u"ann@example.org"},
    {kPropEmail3Address, u"a.lee@work.example"},
    {kPropIm1Address, u"ann@im.example"},
    {kPropIm2Address, u"ann2@im.example"},
    {kPropIm3Address, u"ann3@im.example"},
    {kPropCompanyTelephoneNumber, u"+44 20 7946 0000"},
    {kPropRingTone, u"\\Temp\\tone.wav"},
};
const std::pair<CEPROPID, double> kFullDates[] = {{kPropBirthday, 29266.0},
                                                  {kPropAnniversary, 38521.0}};
const std::string& FullPicture() {
    static const std::string picture = Media(6000, 3);
    return picture;
}

// One contact with every field the export writes and a 3000-byte ring tone,
// in a fresh store.
long FullContact() {
    WriteDeviceFile(u"\\Temp\\tone.wav", Media(3000, 7));
    ce::testing::PimBuilder b;
    b.Contact();
    for (auto& [property, text] : kFullTexts)
        b.Set(property, text);
    for (auto& [property, date] : kFullDates)
        b.Set(property, date);
    b.Set(kPropPicture, FullPicture());
    return b.Save();
}

// A store of n contacts shaped like 'ulcsim store generate', added in one
// batch as that command adds them.
bool GeneratedStore(int n) {
    if (!ce::testing::OpenFreshPimStore() || !ce::BeginPimBatch())
        return false;
    for (int i = 0; i < n; ++i) {
        std::u16string number = ce::FromUtf8(std::to_string(100000 + i));
        ce::testing::PimBuilder b;
        b.Contact()
            .Set(kPropFirstName, u"Ann")
            .Set(kPropLastName, u"Lee " + number)
            .Set(kPropMobileTelephoneNumber, u"+44 7700 " + number)
            .Set(kPropEmail1Address, u"person" + number + u"@example.com")
            .Set(kPropHomeAddressStreet, number + u" High Street")
            .Set(kPropHomeAddressCity, u"York")
            .Set(kPropBody, u"Generated contact " + number + u".\r\nSecond line.");
        if (!b.Save()) {
            ce::EndPimBatch(false);
            return false;
        }
    }
    return ce::EndPimBatch(true);
}

// Wall and thread CPU time (user and system) in microseconds.
struct Split {
    double wall = 0, cpu = 0;
};

Split Now() {
    timespec cpu;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double, std::micro>(wall).count(),
            double(cpu.tv_sec) * 1e6 + double(cpu.tv_nsec) / 1e3};
}

void Add(Split& sum, const Split& from, const Split& to) {
    sum.wall += to.wall - from.wall;
    sum.cpu += to.cpu - from.cpu;
}

// A host folder under the device root, made empty.
void EmptyFolder(const std::string& host) {
    std::filesystem::remove_all(host);
    std::filesystem::create_directories(host);
}

std::string ReadBytes(const std::string& hostPath) {
    std::string bytes;
    FILE* in = std::fopen(hostPath.c_str(), "rb");
    char chunk[4096];
    for (size_t n; in && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        bytes.append(chunk, n);
    if (in)
        std::fclose(in);
    return bytes;
}

// One export of a full contact to a new file against the floor, interleaved
// so that both see the same machine. After every kFilesPerFolder files both
// sides move on to a new empty folder (untimed), so both folders hold the same
// number of files. Nothing is deleted while timing: ext4 makes the creation of
// a file that follows many deletions pay for scanning the freed inodes.
void ExportAgainstFloor(benchmark::State& state, bool warm) {
    constexpr int kContacts = 16;
    constexpr int kFilesPerFolder = 1000;
    if (TheDevice().root.empty() || !ce::testing::OpenFreshPimStore())
        return state.SkipWithError("no device");
    std::vector<long> oids;
    for (int i = 0; i < (warm ? 1 : kContacts); ++i)
        oids.push_back(FullContact());
    ULC_Poom contacts(POOM_CONTACT);
    if (!oids[0] || !contacts.Initialize())
        return state.SkipWithError("no contact");
    static int run = 0;
    const std::string base = "/Temp/" + std::string(warm ? "warm" : "cold") + std::to_string(++run);
    int folder = 0;
    std::string exports, floor;
    auto nextFolders = [&] {
        ++folder;
        exports = base + "e" + std::to_string(folder);
        floor = TheDevice().root + base + "f" + std::to_string(folder);
        EmptyFolder(TheDevice().root + exports);
        EmptyFolder(floor);
    };
    nextFolders();
    std::u16string first = ce::FromUtf8(exports) + u"/first.vcf";
    if (!contacts.Export(oids[0], first.c_str()))
        return state.SkipWithError("the export failed");
    const std::string bytes = ReadBytes(TheDevice().root + exports + "/first.vcf");

    Split exported, floored;
    long files = 0, n = 0;
    char hostPath[512];
    const long allocsBefore = ce::testing::CallCount(ce::testing::kHeapAlloc);
    for (auto _ : state) {
        if (++files > kFilesPerFolder) {
            state.PauseTiming();
            nextFolders();
            files = 1;
            state.ResumeTiming();
        }
        // The names are made inside the timing on both sides.
        Split t0 = Now();
        char name[64];
        int length = std::snprintf(name, sizeof name, "%s/%06ld.vcf", exports.c_str(), files);
        char16_t devicePath[64];
        for (int i = 0; i <= length; ++i)
            devicePath[i] = static_cast<char16_t>(name[i]);
        if (!contacts.Export(oids[size_t(n) % oids.size()], devicePath))
            return state.SkipWithError("an export failed");
        Split t1 = Now();
        std::snprintf(hostPath, sizeof hostPath, "%s/%06ld.vcf", floor.c_str(), files);
        FILE* out = std::fopen(hostPath, "w");
        if (!out)
            return state.SkipWithError("cannot write");
        std::fprintf(out, "%s", bytes.c_str());
        std::fclose(out);
        Split t2 = Now();
        Add(exported, t0, t1);
        Add(floored, t1, t2);
        ++n;
    }
    if (n == 0)
        return;
    state.counters["file bytes"] = double(bytes.size());
    state.counters["heap allocs"] =
        double(ce::testing::CallCount(ce::testing::kHeapAlloc) - allocsBefore) / double(n);
    state.counters["export us"] = exported.wall / double(n);
    state.counters["floor us"] = floored.wall / double(n);
    state.counters["ratio"] = exported.wall / floored.wall;
    state.counters["export cpu us"] = exported.cpu / double(n);
    state.counters["floor cpu us"] = floored.cpu / double(n);
    state.counters["cpu ratio"] = exported.cpu / floored.cpu;
}
void BM_ExportContactCold(benchmark::State& state) {
    ExportAgainstFloor(state, false);
}
void BM_ExportContactWarm(benchmark::State& state) {
    ExportAgainstFloor(state, true);
}
BENCHMARK(BM_ExportContactCold)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ExportContactWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();

// SQLite's own read of the full contact's rows: a table of the store's shape
// (UTF-16 texts, key (oid, propid), no row id) holding the same values under
// the same identifiers, read by one prepared statement as the store reads
// them (each text as UTF-16, the picture as a blob), nothing kept.
class RowFloor {
  public:
    explicit RowFloor(const std::vector<long>& oids) {
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(db_,
                         "PRAGMA encoding = 'UTF-16le';"
                         "CREATE TABLE props(oid INTEGER NOT NULL, propid INTEGER NOT NULL,"
                         " value, PRIMARY KEY(oid, propid)) WITHOUT ROWID;",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO props VALUES(?, ?, ?)", -1, &insert, nullptr);
        bool ok = insert != nullptr;
        auto row = [&](long oid, CEPROPID id, auto bind) {
            sqlite3_reset(insert);
            sqlite3_bind_int64(insert, 1, oid);
            sqlite3_bind_int64(insert, 2, id);
            bind();
            ok = ok && sqlite3_step(insert) == SQLITE_DONE;
        };
        for (long oid : oids) {
            // The lambdas take the bound values by copy: clang 14 cannot
            // capture a structured binding.
            for (auto& [id, text] : kFullTexts)
                row(oid, id, [&, text = text] {
                    sqlite3_bind_text16(insert, 3, text,
                                        int(std::char_traits<char16_t>::length(text) * 2),
                                        SQLITE_STATIC);
                });
            for (auto& [id, date] : kFullDates)
                row(oid, id, [&, date = date] { sqlite3_bind_double(insert, 3, date); });
            row(oid, kPropPicture, [&] {
                sqlite3_bind_blob(insert, 3, FullPicture().data(), int(FullPicture().size()),
                                  SQLITE_STATIC);
            });
        }
        sqlite3_finalize(insert);
        if (ok)
            sqlite3_prepare_v2(db_, "SELECT propid, value FROM props WHERE oid = ?", -1, &select_,
                               nullptr);
    }
    ~RowFloor() {
        sqlite3_finalize(select_);
        sqlite3_close(db_);
    }
    bool Ok() const { return select_ != nullptr; }
    // The bytes of the item's values, so that nothing is optimised away.
    size_t Read(long oid) {
        size_t bytes = 0;
        sqlite3_bind_int64(select_, 1, oid);
        while (sqlite3_step(select_) == SQLITE_ROW) {
            switch (TypeFromPropId(static_cast<CEPROPID>(sqlite3_column_int64(select_, 0)))) {
            case CEVT_LPWSTR:
                bytes += sqlite3_column_text16(select_, 1)
                             ? size_t(sqlite3_column_bytes16(select_, 1))
                             : 0;
                break;
            case CEVT_PIM_STREAM:
                bytes +=
                    sqlite3_column_blob(select_, 1) ? size_t(sqlite3_column_bytes(select_, 1)) : 0;
                break;
            default:
                bytes += sqlite3_column_double(select_, 1) != 0 ? 8 : 0;
                break;
            }
        }
        sqlite3_reset(select_);
        return bytes;
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

// One look-up by identifier of a full contact that is not cached (16 in
// turn; the store keeps the last one read), as every export and validity
// check starts: the item read from SQLite, its object made and released.
// Against RowFloor's read of the same rows, interleaved per iteration:
// "load us", "floor us", "ratio" (wall), the same with "cpu".
void BM_LoadContactCold(benchmark::State& state) {
    constexpr int kContacts = 16;
    if (TheDevice().root.empty() || !ce::testing::OpenFreshPimStore())
        return state.SkipWithError("no device");
    std::vector<long> oids;
    for (int i = 0; i < kContacts; ++i)
        oids.push_back(FullContact());
    ULC_Poom contacts(POOM_CONTACT);
    RowFloor floor(oids);
    if (!oids.back() || !contacts.Initialize() || !floor.Ok())
        return state.SkipWithError("no contact");
    Split loaded, floored;
    long n = 0;
    size_t sink = 0;
    const long allocsBefore = ce::testing::CallCount(ce::testing::kHeapAlloc);
    for (auto _ : state) {
        const long oid = oids[size_t(n) % oids.size()];
        Split t0 = Now();
        if (!contacts.IsValidOID(oid))
            return state.SkipWithError("a look-up failed");
        Split t1 = Now();
        sink += floor.Read(oid);
        Split t2 = Now();
        Add(loaded, t0, t1);
        Add(floored, t1, t2);
        ++n;
    }
    if (n == 0)
        return;
    benchmark::DoNotOptimize(sink);
    state.counters["heap allocs"] =
        double(ce::testing::CallCount(ce::testing::kHeapAlloc) - allocsBefore) / double(n);
    state.counters["load us"] = loaded.wall / double(n);
    state.counters["floor us"] = floored.wall / double(n);
    state.counters["ratio"] = loaded.wall / floored.wall;
    state.counters["load cpu us"] = loaded.cpu / double(n);
    state.counters["floor cpu us"] = floored.cpu / double(n);
    state.counters["cpu ratio"] = loaded.cpu / floored.cpu;
}
BENCHMARK(BM_LoadContactCold)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Per-contact wall times of the 1,000-contact runs, for the scaling counter.
std::vector<double> g_perContactAt1000;

// Every contact of a generated store exported as 'contact export --all' does:
// by position, each to a new file named after its identifier in one folder,
// the walk in one read transaction.
void BM_ExportAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (TheDevice().root.empty() || !GeneratedStore(n))
        return state.SkipWithError("no store");
    ULC_Poom contacts(POOM_CONTACT);
    if (!contacts.Initialize() || contacts.Count() != n)
        return state.SkipWithError("no contacts");
    const std::string folder = TheDevice().root + "/Temp/all";
    Split sum;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(folder);
        state.ResumeTiming();
        Split t0 = Now();
        const bool batch = ce::BeginPimBatch(false);
        for (int i = 0; i < n; ++i) {
            MMS_VCARD record;
            record.identifier = 0;
            bool ok = contacts.Get(i, &record) != 0;
            std::u16string path =
                u"\\Temp\\all\\" + ce::FromUtf8(std::to_string(record.identifier)) + u".vcf";
            if (!ok || !contacts.Export(record.identifier, path.c_str()))
                return state.SkipWithError("an export failed");
        }
        if (batch)
            ce::EndPimBatch(true);
        Add(sum, t0, Now());
    }
    const double contactsDone = double(state.iterations()) * n;
    const double perContact = sum.wall / contactsDone;
    state.counters["us/contact"] = perContact;
    state.counters["cpu us/contact"] = sum.cpu / contactsDone;
    if (n == 1000) {
        g_perContactAt1000.push_back(perContact);
    } else if (!g_perContactAt1000.empty()) {
        std::vector<double> v = g_perContactAt1000;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        state.counters["scaling"] = perContact / v[v.size() / 2];
    }
    EmptyFolder(folder);
}
BENCHMARK(BM_ExportAll)
    ->Arg(1000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
