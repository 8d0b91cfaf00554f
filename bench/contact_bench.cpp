// The cost of writing a contact's vCard through ULC_Poom::Export.
//
//   ulc_bench_contact --benchmark_filter=ExportContact|Floor   one contact vs host stdio
//   ulc_bench_contact --benchmark_filter=Export1000            whole stores, once each:
//                                                              equal items/s is linear
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/testing/pim.h"

namespace {

// A temporary device root for the whole run, removed at exit.
struct Device {
    std::string root;
    Device() {
        char name[] = "/tmp/ulc-contact-bench-XXXXXX";
        if (mkdtemp(name) && ce::SetDeviceRoot(name)) {
            root = name;
            CreateDirectoryW(u"\\Temp", nullptr);
        }
    }
    ~Device() {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
};

Device& TheDevice() {
    static Device device;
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

// One contact with every field the export writes, a 6000-byte picture (two
// reads) and a 3000-byte ring tone, in a fresh store.
long FullContact() {
    WriteDeviceFile(u"\\Temp\\tone.wav", Media(3000, 7));
    ce::testing::PimBuilder b;
    b.Contact();
    const std::pair<CEPROPID, const char16_t*> texts[] = {
        {kPropFirstName, u"Ann"}, {kPropMiddleName, u"Marie"}, {kPropLastName, u"Lee"},
        {kPropTitle, u"Dr."}, {kPropSuffix, u"PhD"}, {kPropFileAs, u"Lee, Ann"},
        {kPropNickname, u"Annie"}, {kPropCompanyName, u"Corvane Ltd;"},
        {kPropDepartment, u"Research"}, {kPropJobTitle, u"Engineer"},
        {kPropOfficeLocation, u"Building 4"},
        {kPropBody, u"Met at the MMS workshop.\r\nPrefers e-mail.\r\nTotal = 5"},
        {kPropBusinessTelephoneNumber, u"+44 20 7946 0001"},
        {kPropBusiness2TelephoneNumber, u"+44 20 7946 0003"},
        {kPropHomeTelephoneNumber, u"+44 20 7946 0002"},
        {kPropHome2TelephoneNumber, u"+44 20 7946 0004"},
        {kPropMobileTelephoneNumber, u"+44 7700 900123"},
        {kPropCarTelephoneNumber, u"+44 7700 900124"}, {kPropPagerNumber, u"+44 7700 900125"},
        {kPropRadioTelephoneNumber, u"+44 7700 900126"},
        {kPropBusinessFaxNumber, u"+44 20 7946 0005"}, {kPropHomeFaxNumber, u"+44 20 7946 0006"},
        {kPropAssistantTelephoneNumber, u"+44 20 7946 0007"}, {kPropAssistantName, u"Dee"},
        {kPropBusinessAddressStreet, u"1 Dock Road"}, {kPropBusinessAddressCity, u"London"},
        {kPropBusinessAddressState, u"Greater London"},
        {kPropBusinessAddressPostalCode, u"E16 2AA"},
        {kPropBusinessAddressCountry, u"United Kingdom"},
        {kPropHomeAddressStreet, u"2 Elm Street"}, {kPropHomeAddressCity, u"Leeds"},
        {kPropHomeAddressState, u"West Yorkshire"}, {kPropHomeAddressPostalCode, u"LS1 4AP"},
        {kPropHomeAddressCountry, u"United Kingdom"},
        {kPropOtherAddressStreet, u"3 Rue Haute"}, {kPropOtherAddressCity, u"Li\u00e8ge"},
        {kPropOtherAddressState, u"Wallonie"}, {kPropOtherAddressPostalCode, u"4000"},
        {kPropOtherAddressCountry, u"Belgium"}, {kPropWebPage, u"http://www.example.com/ann"},
        {kPropSpouse, u"Sam"}, {kPropChildren, u"Ola"}, {kPropCategories, u"Business"},
        {kPropEmail1Address, u"ann.lee@example.com"}, {kPropEmail2Address, u"ann@example.org"},
        {kPropEmail3Address, u"a.lee@work.example"}, {kPropIm1Address, u"ann@im.example"},
        {kPropIm2Address, u"ann2@im.example"}, {kPropIm3Address, u"ann3@im.example"},
        {kPropCompanyTelephoneNumber, u"+44 20 7946 0000"},
        {kPropRingTone, u"\\Temp\\tone.wav"},
    };
    for (auto& [property, text] : texts)
        b.Set(property, text);
    b.Set(kPropBirthday, 29266.0).Set(kPropAnniversary, 38521.0);
    b.Set(kPropPicture, Media(6000, 3));
    return b.Save();
}

// A store of n contacts shaped like 'ulcsim store generate'.
bool GeneratedStore(int n) {
    if (!ce::testing::OpenFreshPimStore())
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
        if (!b.Save())
            return false;
    }
    return true;
}

void BM_ExportContact(benchmark::State& state) {
    if (TheDevice().root.empty() || !ce::testing::OpenFreshPimStore())
        return state.SkipWithError("no device");
    const long oid = FullContact();
    ULC_Poom contacts(POOM_CONTACT);
    if (!oid || !contacts.Initialize())
        return state.SkipWithError("no contact");
    for (auto _ : state)
        if (!contacts.Export(oid, u"\\Temp\\bench.vcf"))
            return state.SkipWithError("the export failed");
    long long size = static_cast<long long>(
        std::filesystem::file_size(ce::HostPathOf(u"\\Temp\\bench.vcf")));
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["file bytes"] = double(size);
}
BENCHMARK(BM_ExportContact)->Unit(benchmark::kMicrosecond);

// The floor: the same bytes (the exported file, read once) written with the
// host's stdio, no store and no conversion.
void BM_PlainFprintfFloor(benchmark::State& state) {
    if (TheDevice().root.empty() || !ce::testing::OpenFreshPimStore())
        return state.SkipWithError("no device");
    const long oid = FullContact();
    std::string bytes;
    {
        ULC_Poom contacts(POOM_CONTACT);
        if (!oid || !contacts.Initialize() || !contacts.Export(oid, u"\\Temp\\bench.vcf"))
            return state.SkipWithError("no exported file");
        FILE* in = std::fopen(ce::HostPathOf(u"\\Temp\\bench.vcf").c_str(), "rb");
        char chunk[4096];
        for (size_t n; in && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            bytes.append(chunk, n);
        if (in)
            std::fclose(in);
    }
    const std::string path = ce::HostPathOf(u"\\Temp\\floor.vcf");
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out)
            return state.SkipWithError("cannot write");
        std::fprintf(out, "%s", bytes.c_str());
        std::fclose(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PlainFprintfFloor)->Unit(benchmark::kMicrosecond);

// Every contact of a store exported once, each to the one attachment file as
// the messaging client writes it; the rate per contact stays the same from
// 1,000 to 10,000 contacts. The identifiers are read first, untimed: reading
// them by position (ULC_Poom::Get) costs the store a scan up to the position,
// and a new file per contact would cost the platform's case-blind name look-up
// a read of the whole folder; neither is the export's.
void ExportStore(benchmark::State& state, int n) {
    if (TheDevice().root.empty() || !GeneratedStore(n))
        return state.SkipWithError("no store");
    ULC_Poom contacts(POOM_CONTACT);
    if (!contacts.Initialize() || contacts.Count() != n)
        return state.SkipWithError("no contacts");
    std::vector<long> oids;
    for (int i = 0; i < n; ++i) {
        MMS_VCARD record;
        record.identifier = 0;
        if (!contacts.Get(i, &record))
            return state.SkipWithError("no record");
        oids.push_back(record.identifier);
    }
    for (auto _ : state)
        for (long oid : oids)
            if (!contacts.Export(oid, u"\\Temp\\vCard.vcf"))
                return state.SkipWithError("an export failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
void BM_Export1000(benchmark::State& state) { ExportStore(state, 1000); }
void BM_Export10000(benchmark::State& state) { ExportStore(state, 10000); }
BENCHMARK(BM_Export1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
