// The cost of writing the recurring meeting's vCalendar through
// ULC_Poom::Export, side by side with writing the same bytes through the
// host's stdio (the floor) and with libical building the same VCALENDAR and
// writing its text. Every variant writes a new file each time: the previous
// one is removed outside the timed part. The summary at the end prints the
// ratios, wall and CPU time alike.
//
//   ulc_bench_calendar                                  everything, then the ratios
//   ulc_bench_calendar --benchmark_filter=Meeting|Floor|Libical
//   ulc_bench_calendar --benchmark_filter=Store         1,000 and 10,000 exports
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef ULC_HAVE_LIBICAL
#include <libical/ical.h>
#endif

#include "bench/BenchDevice.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/com.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/time.h"
#include "platform/testing/pim.h"
#include "tests/support/RecurringMeeting.h"

namespace {

ulcbench::Device& TheDevice() {
    static ulcbench::Device device("ulc-calendar-bench");
    return device;
}

// The device: US Eastern with daylight saving, a frozen clock.
void SetUpDevice() {
    TIME_ZONE_INFORMATION z{};
    z.Bias = 300;
    z.DaylightBias = -60;
    z.StandardDate = {0, 11, 0, 1, 2, 0, 0, 0};
    z.DaylightDate = {0, 3, 0, 2, 2, 0, 0, 0};
    std::u16string(u"Eastern Standard Time").copy(z.StandardName, 31);
    ce::SetTimeZone(z, TIME_ZONE_ID_STANDARD);
    SYSTEMTIME noon = {2026, 12, 0, 22, 12, 0, 0, 0};
    ce::SetLocalClock(&noon);
}

// The recurring meeting: five attendees, a reminder, a weekly rule.
long RecurringMeeting() {
    ce::testing::PimBuilder b;
    ulctest::RecurringMeeting(b, u"Agenda:\r\nslides\r\ndemo");
    const char16_t* const people[][2] = {{u"Ann Lee", u"ann.lee@example.com"},
                                         {u"Bo Chen", u"bo.chen@example.net"},
                                         {u"Cy Okafor", u"cy@example.org"},
                                         {u"Di Silva", u"di@example.org"},
                                         {u"Ed Novak", u"ed@example.org"}};
    for (auto& p : people)
        b.Attendee(p[0], p[1]);
    return b.Save();
}

// Wall and CPU time of the timed parts, per benchmark, for the summary.
struct Timing {
    double wall = 0, cpu = 0;
    long long count = 0;
};
std::map<std::string, Timing> g_timings;

double CpuNow() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
double WallNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs `body` once per iteration, timed, after `prepare` (untimed).
template <class Prepare, class Body>
void Timed(benchmark::State& state, const std::string& name, Prepare prepare, Body body,
           long long perIteration = 1) {
    Timing& timing = g_timings[name];
    timing = Timing{};
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const double wall = WallNow(), cpu = CpuNow();
        if (!body())
            return state.SkipWithError("the write failed");
        timing.wall += WallNow() - wall;
        timing.cpu += CpuNow() - cpu;
        timing.count += perIteration;
    }
}

const char16_t* const kFile = u"\\Temp\\vCalendar.vcs";

std::string HostFile() {
    return ce::HostPathOf(kFile);
}
void RemoveFile() {
    std::remove(HostFile().c_str());
}
// Each side removes its file with its own library, as a program does: the
// platform keeps its index of the folder's names through its own deletes,
// while a removal from outside makes it list the folder again at the next
// open (the cost of an outside change, not of an export).
void RemoveDeviceFile() {
    DeleteFileW(kFile);
}

// The meeting's file as the export writes it, read once.
std::string MeetingBytes() {
    static std::string bytes;
    if (!bytes.empty())
        return bytes;
    ULC_Poom calendar(POOM_APPOINTMENT);
    if (!ce::testing::OpenFreshPimStore() || !calendar.Initialize())
        return bytes;
    const long oid = RecurringMeeting();
    if (!calendar.Export(oid, kFile))
        return bytes;
    FILE* in = std::fopen(HostFile().c_str(), "rb");
    char chunk[4096];
    for (size_t n; in && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        bytes.append(chunk, n);
    if (in)
        std::fclose(in);
    RemoveFile();
    return bytes;
}

// Warm: the same meeting each time. Cold: two meetings in turn, so that every
// export loads its item from the database.
void ExportMeeting(benchmark::State& state, bool cold) {
    if (TheDevice().root.empty() || !ce::testing::OpenFreshPimStore())
        return state.SkipWithError("no device");
    SetUpDevice();
    const long oids[2] = {RecurringMeeting(), RecurringMeeting()};
    ULC_Poom calendar(POOM_APPOINTMENT);
    if (!oids[0] || !oids[1] || !calendar.Initialize())
        return state.SkipWithError("no meeting");
    long n = 0;
    Timed(state, cold ? "export cold" : "export warm", RemoveDeviceFile,
          [&] { return calendar.Export(oids[cold ? (n++ & 1) : 0], kFile) == 1; });
    state.counters["file bytes"] = double(std::filesystem::file_size(HostFile()));
}
void BM_ExportMeetingWarm(benchmark::State& state) {
    ExportMeeting(state, false);
}
void BM_ExportMeetingCold(benchmark::State& state) {
    ExportMeeting(state, true);
}
BENCHMARK(BM_ExportMeetingWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ExportMeetingCold)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the same bytes to a new file with fopen, fprintf and fclose.
void BM_FprintfFloor(benchmark::State& state) {
    if (TheDevice().root.empty())
        return state.SkipWithError("no device");
    SetUpDevice();
    const std::string bytes = MeetingBytes();
    if (bytes.empty())
        return state.SkipWithError("no exported file");
    const std::string path = HostFile();
    Timed(state, "floor", RemoveFile, [&] {
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out)
            return false;
        std::fprintf(out, "%s", bytes.c_str());
        return std::fclose(out) == 0;
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_FprintfFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Where the export's time goes: the same lines through the platform's text
// stream (path mapping, wide formatting and code-page conversion), one
// formatted write per line as the export makes them, with no store and no
// library. The export over this is the library's own share.
void BM_PlatformStreamFloor(benchmark::State& state) {
    if (TheDevice().root.empty())
        return state.SkipWithError("no device");
    SetUpDevice();
    const std::string bytes = MeetingBytes();
    if (bytes.empty())
        return state.SkipWithError("no exported file");
    // The file's lines as the export hands them to the stream: wide text (the
    // UTF-8 values as their bytes, which the stream passes through unchanged
    // below 0x80 and maps above it, as the export's narrow writes do).
    std::vector<std::u16string> lines;
    for (size_t at = 0; at < bytes.size();) {
        size_t eol = bytes.find("\r\n", at);
        std::u16string line;
        for (size_t i = at; i < eol; ++i)
            line += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
        lines.push_back(line);
        at = eol + 2;
    }
    Timed(state, "platform stream", RemoveDeviceFile, [&] {
        CE_FILE* out = ce_wfopen(kFile, u"w");
        if (!out)
            return false;
        bool ok = true;
        for (const std::u16string& line : lines)
            ok = ce_fwprintf(out, u"%s\n", line.c_str()) > 0 && ok;
        return ce_fclose(out) == 0 && ok;
    });
}
BENCHMARK(BM_PlatformStreamFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef ULC_HAVE_LIBICAL
// libical building the same VCALENDAR (VTIMEZONE, VEVENT with the same
// properties and parameters, VALARM) and writing its text to a new file.
bool LibicalMeeting(const std::string& path) {
    const char* tzid = "0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E300";
    icalcomponent* cal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(cal, icalproperty_new_prodid("-//Corvane Corporation//Tessaly//EN"));
    icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal, icalproperty_new_method(ICAL_METHOD_REQUEST));

    icalcomponent* zone = icalcomponent_new(ICAL_VTIMEZONE_COMPONENT);
    icalcomponent_add_property(zone, icalproperty_new_tzid(tzid));
    icalcomponent* standard = icalcomponent_new(ICAL_XSTANDARD_COMPONENT);
    icalcomponent_add_property(standard, icalproperty_new_tzoffsetfrom(-4 * 3600));
    icalcomponent_add_property(standard, icalproperty_new_tzoffsetto(-5 * 3600));
    icalcomponent_add_property(standard, icalproperty_new_tzname("Eastern Standard Time"));
    icalcomponent_add_component(zone, standard);
    icalcomponent_add_component(cal, zone);

    icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    const char* const people[][2] = {{"Ann Lee", "MAILTO:ann.lee@example.com"},
                                     {"Bo Chen", "MAILTO:bo.chen@example.net"},
                                     {"Cy Okafor", "MAILTO:cy@example.org"},
                                     {"Di Silva", "MAILTO:di@example.org"},
                                     {"Ed Novak", "MAILTO:ed@example.org"}};
    for (auto& p : people) {
        icalproperty* a = icalproperty_new_attendee(p[1]);
        icalproperty_add_parameter(a, icalparameter_new_cn(p[0]));
        icalproperty_add_parameter(a, icalparameter_new_role(ICAL_ROLE_REQPARTICIPANT));
        icalproperty_add_parameter(a, icalparameter_new_rsvp(ICAL_RSVP_TRUE));
        icalcomponent_add_property(event, a);
    }
    icalproperty* start = icalproperty_new_dtstart(icaltime_from_string("20270106T140000"));
    icalproperty_add_parameter(start, icalparameter_new_tzid(tzid));
    icalcomponent_add_property(event, start);
    icalproperty* end = icalproperty_new_dtend(icaltime_from_string("20270106T153000"));
    icalproperty_add_parameter(end, icalparameter_new_tzid(tzid));
    icalcomponent_add_property(event, end);
    icalcomponent_add_property(
        event, icalproperty_new_rrule(icalrecurrencetype_from_string(
                   "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;UNTIL=20270630T040000Z;WKST=SU")));
    icalcomponent_add_property(event, icalproperty_new_location("Board room"));
    icalcomponent_add_property(event, icalproperty_new_sequence(0));
    icalcomponent_add_property(event, icalproperty_new_uid("0A1B2C3D-4E5F-4abc-8D9E-AFB0C1D2E301"));
    icalcomponent_add_property(event,
                               icalproperty_new_dtstamp(icaltime_from_string("20261222T170000Z")));
    icalcomponent_add_property(event, icalproperty_new_categories("Project,Review"));
    icalcomponent_add_property(event, icalproperty_new_description("Agenda:\r\nslides\r\ndemo"));
    icalcomponent_add_property(event, icalproperty_new_summary("Design review \xc3\xa9"));
    icalcomponent_add_property(event, icalproperty_new_priority(5));
    icalcomponent_add_property(event, icalproperty_new_class(ICAL_CLASS_PUBLIC));
    icalproperty* status = icalproperty_new_status(ICAL_STATUS_X);
    icalproperty_set_x(status, "BUSY");
    icalcomponent_add_property(event, status);
    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icaltriggertype trigger = icaltriggertype_from_int(-15 * 60);
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description("Reminder"));
    icalcomponent_add_component(event, alarm);
    icalcomponent_add_component(cal, event);

    char* text = icalcomponent_as_ical_string_r(cal);
    FILE* out = std::fopen(path.c_str(), "w");
    bool ok = out && text && std::fputs(text, out) >= 0;
    if (out)
        ok = std::fclose(out) == 0 && ok;
    free(text);
    icalcomponent_free(cal);
    return ok;
}

void BM_LibicalMeeting(benchmark::State& state) {
    if (TheDevice().root.empty())
        return state.SkipWithError("no device");
    const std::string path = HostFile();
    Timed(state, "libical", RemoveFile, [&] { return LibicalMeeting(path); });
    state.counters["file bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_LibicalMeeting)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

// n meetings exported once each, each to a new file; the cost per export
// stays that of one. The identifiers are read first, untimed.
void ExportStore(benchmark::State& state, int n) {
    if (TheDevice().root.empty() || !ce::testing::OpenFreshPimStore())
        return state.SkipWithError("no store");
    SetUpDevice();
    std::vector<long> oids;
    for (int i = 0; i < n; ++i)
        oids.push_back(RecurringMeeting());
    ULC_Poom calendar(POOM_APPOINTMENT);
    if (!calendar.Initialize() || calendar.Count() != n)
        return state.SkipWithError("no meetings");
    // One file removed before each export would time the removal too; fresh
    // folders per pass, removed untimed, keep every file new. A hundred files
    // a folder: the platform finds a name by reading its folder (names match
    // without regard to case), which is not the export's cost.
    const std::string name = "store " + std::to_string(n);
    std::vector<std::u16string> paths, folders;
    for (size_t i = 0; i < oids.size(); ++i) {
        std::u16string folder = u"\\Temp\\all\\" + ce::FromUtf8(std::to_string(i / 100));
        if (i % 100 == 0)
            folders.push_back(folder);
        paths.push_back(folder + u"\\" + ce::FromUtf8(std::to_string(oids[i])) + u".vcs");
    }
    Timed(
        state, name,
        [&] {
            std::filesystem::remove_all(TheDevice().root + "/Temp/all");
            CreateDirectoryW(u"\\Temp\\all", nullptr);
            for (auto& f : folders)
                CreateDirectoryW(f.c_str(), nullptr);
        },
        [&] {
            for (size_t i = 0; i < oids.size(); ++i)
                if (!calendar.Export(oids[i], paths[i].c_str()))
                    return false;
            return true;
        },
        n);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
void BM_Store1000(benchmark::State& state) {
    ExportStore(state, 1000);
}
void BM_Store10000(benchmark::State& state) {
    ExportStore(state, 10000);
}
BENCHMARK(BM_Store1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Store10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatio(const char* what, const std::string& a, const std::string& b) {
    auto ia = g_timings.find(a), ib = g_timings.find(b);
    if (ia == g_timings.end() || ib == g_timings.end() || !ia->second.count || !ib->second.count)
        return;
    const Timing &x = ia->second, &y = ib->second;
    std::printf("%-44s wall %6.2f  cpu %6.2f   (%.1f us vs %.1f us per export, wall)\n", what,
                (x.wall / x.count) / (y.wall / y.count), (x.cpu / x.count) / (y.cpu / y.count),
                x.wall / x.count * 1e6, y.wall / y.count * 1e6);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nRatios (new file each time, same bytes for export and floor):\n");
    PrintRatio("export warm / fprintf floor", "export warm", "floor");
    PrintRatio("export cold / fprintf floor", "export cold", "floor");
    PrintRatio("platform stream / fprintf floor", "platform stream", "floor");
    PrintRatio("export warm / platform stream", "export warm", "platform stream");
    PrintRatio("export warm / libical", "export warm", "libical");
    PrintRatio("export cold / libical", "export cold", "libical");
    PrintRatio("per export: 10,000 / one (cold)", "store 10000", "export cold");
    PrintRatio("per export: 10,000 / 1,000", "store 10000", "store 1000");
    return 0;
}
