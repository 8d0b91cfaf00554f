#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace ct = ce::testing;

namespace {

constexpr const char16_t* kCard = u"\\Temp\\vCard.vcf";
constexpr const char16_t* kRing = u"\\My Documents\\ring.wav";

std::string Bytes(size_t n, int start) {
    std::string b;
    for (size_t i = 0; i < n; ++i)
        b += static_cast<char>((i * 7 + start) & 0xFF); // includes 0x0A and 0x00 bytes
    return b;
}

// Compares files without printing their binary parts whole.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // Ends at the first differing byte, or at the shorter length when one string is the beginning
    // of the other: 3 bytes against the same 3 and more gives 3.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    auto around = [&](const std::string& s) {
        // Shows up to 60 bytes before the difference and 40 from it on: at 75 the part runs from
        // 15 to 114. Since the position is not past the end of either string, substr has a valid
        // start for both.
        size_t from = at > 60 ? at - 60 : 0;
        std::string part = s.substr(from, 100);
        for (char& c : part)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n')
                c = '.';
        return part;
    };
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << "\n actual: ..." << around(actual) << "\n expected: ..." << around(expected);
}

class ContactVcardTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr));
        ASSERT_TRUE(CreateDirectoryW(u"\\My Documents", nullptr));
        ASSERT_TRUE(ct::OpenFreshPimStore());
        SYSTEMTIME noon = {2026, 12, 0, 22, 12, 0, 0, 0};
        ce::SetLocalClock(&noon); // REV is now, in UTC (the zone is UTC)
        ulctest::WriteHostFile(Host(kRing), ring_);
        ASSERT_EQ(contacts_.Initialize(), 1);
    }
    void TearDown() override {
        contacts_.UnInitialize();
        DeviceTest::TearDown();
    }

    // Adds to the caller's builder and returns it, so further values can be set before Save.
    // Middle name, suffix, the first business and home numbers, the home address and the second
    // e-mail and IM addresses stay unset, so the file also shows how gaps are written.
    ct::PimBuilder& Full(ct::PimBuilder& b) {
        return b.Contact()
            .Set(kPropLastName, u"Lee")
            .Set(kPropFirstName, u"Ann")
            .Set(kPropTitle, u"Dr.")
            .Set(kPropFileAs, u"Lee, Ann")
            .Set(kPropNickname, u"Annie")
            .Set(kPropCompanyName, u"Corvane;")
            .Set(kPropDepartment, u"Research")
            .Set(kPropJobTitle, u"Engineer")
            .Set(kPropBody, u"Line1\r\nLine2")
            .Set(kPropBusiness2TelephoneNumber, u"+44 1")
            .Set(kPropMobileTelephoneNumber, u"+44 7700")
            .Set(kPropCarTelephoneNumber, u"c")
            .Set(kPropPagerNumber, u"p")
            .Set(kPropRadioTelephoneNumber, u"r")
            .Set(kPropBusinessFaxNumber, u"bf")
            .Set(kPropHomeFaxNumber, u"hf")
            .Set(kPropAssistantTelephoneNumber, u"at")
            .Set(kPropAssistantName, u"Al")
            .Set(kPropOfficeLocation, u"B4")
            .Set(kPropBusinessAddressStreet, u"1 Dock Rd")
            .Set(kPropBusinessAddressCity, u"London")
            .Set(kPropBusinessAddressState, u"GL")
            .Set(kPropBusinessAddressPostalCode, u"E16")
            .Set(kPropOtherAddressCity, u"York")
            .Set(kPropOtherAddressCountry, u"UK")
            .Set(kPropWebPage, u"http://x")
            .Set(kPropBirthday, 29266.0)
            .Set(kPropSpouse, u"Sam")
            .Set(kPropChildren, u"Kim, Lou")
            .Set(kPropCategories, u"Business")
            .Set(kPropEmail1Address, u"ann@x.com")
            .Set(kPropEmail3Address, u"w@x.com")
            .Set(kPropIm1Address, u"im1")
            .Set(kPropIm3Address, u"im3")
            .Set(kPropCompanyTelephoneNumber, u"+44 0")
            .Set(kPropRingTone, std::u16string(kRing))
            .Set(kPropPicture, picture_);
    }

    std::string Expected() const {
        return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann;;Dr.\r\nFN:Lee, Ann\r\nNICKNAME:Annie\r\n"
               "ORG:Corvane\r\nDEPT:Research\r\nORG:;Research\r\nTITLE:Engineer\r\n"
               "NOTE;ENCODING=QUOTED-PRINTABLE:Line1=0D=0A=\r\nLine2\r\n"
               "TEL;PREF;WORK:\r\nTEL;WORK:+44 1\r\nTEL;PREF;HOME:\r\nTEL;CELL:+44 7700\r\n"
               "TEL;CAR:c\r\nTEL;PAGER:p\r\nTEL;RADIO:r\r\nTEL;WORK;FAX:bf\r\nTEL;HOME;FAX:hf\r\n"
               "X-MICROSOFT-ASST_TEL:at\r\nX-MICROSOFT-ASSISTANT:Al\r\n"
               "X-MICROSOFT-OFFICELOC:B4\r\n"
               "ADR;WORK:;B4;1 Dock Rd;London;GL;E16\r\n"
               "LABEL;WORK;ENCODING=QUOTED-PRINTABLE:;B4;1 Dock Rd=0D=0A=\r\nLondon,GL E16"
               "=0D=0A=\r\n\r\n"
               "ADR;POSTAL:;;;York;;;UK\r\n"
               "LABEL;POSTAL;ENCODING=QUOTED-PRINTABLE:;;=0D=0A=\r\nYork,=0D=0A=\r\nUK\r\n"
               "URL:http://x\r\nBDAY:19800215\r\nSPOUSE:Sam\r\nCHILDREN:Kim, Lou\r\n"
               "CATEGORIES:Business\r\nEMAIL;PREF:ann@x.com\r\nEMAIL;WORK:w@x.com\r\n"
               "EMAIL;IM:im1\r\nEMAIL;IM:im3\r\nTEL;COMPANY:+44 0\r\n"
               "REV:20261222T120000Z\r\n"
               "SOUND:" +
               ring_ + "\r\nPHOTO:" + picture_ + "\r\nEND:VCARD\r\n";
    }

    std::string ring_ = Bytes(5000, 3);
    std::string picture_ = Bytes(4096, 11);
    ULC_Poom contacts_{POOM_CONTACT};
};

TEST_F(ContactVcardTest, EveryLineInOrder) {
    ct::PimBuilder b;
    long oid = Full(b).Save();
    ASSERT_NE(oid, 0) << b.Error();
    ASSERT_EQ(contacts_.Export(oid, kCard), 1);
    EXPECT_TRUE(SameBytes(ReadDeviceFile(kCard), Expected()));
}

TEST_F(ContactVcardTest, NamesDatesAndOddValues) {
    struct Row {
        const char* label;
        std::vector<std::pair<CEPROPID, std::u16string>> texts;
        double birthday;
        std::vector<std::string> present, absent;
    };
    std::vector<Row> rows = {
        {"only a last name", {{kPropLastName, u"Lee"}}, kNoDate, {"\r\nN:Lee\r\n"}, {"BDAY"}},
        {"only a first name",
         {{kPropFirstName, u"Ann"}},
         36585.0,
         {"\r\nN:;Ann\r\n", "BDAY:20000229\r\n"},
         {}},
        {"a birthday before 1900", {{kPropFirstName, u"A"}}, 1.0, {}, {"BDAY"}},
        {"a birthday in 4501", {{kPropFirstName, u"A"}}, 949999.0, {}, {"BDAY"}},
        {"percent signs", {{kPropFileAs, u"100% %s"}}, kNoDate, {"FN:100% %s\r\n"}, {}},
        {"no address", {{kPropFirstName, u"A"}}, kNoDate, {}, {"ADR", "LABEL"}},
        {"home address: street and postal code",
         {{kPropHomeAddressStreet, u"2 Elm"}, {kPropHomeAddressPostalCode, u"LS1"}},
         kNoDate,
         {"ADR;HOME:;;2 Elm;;;LS1\r\n",
          "LABEL;HOME;ENCODING=QUOTED-PRINTABLE:;;2 Elm=0D=0A=\r\n, LS1=0D=0A=\r\n\r\n"},
         {}},
        // A ";" inside a component of N, ORG or ADR is written "\;", so the
        // components after it keep their places; LABEL is text and keeps it.
        {"a ; inside name parts",
         {{kPropLastName, u"Lee"}, {kPropMiddleName, u"\u00DC;Mid"}, {kPropSuffix, u"Jr;"}},
         kNoDate,
         {"\r\nN:Lee;;\xDC\\;Mid;;Jr\\;\r\n"},
         {}},
        {"a ; inside the company and the department",
         {{kPropCompanyName, u"A;B;"}, {kPropDepartment, u"R;D"}},
         kNoDate,
         {"\r\nORG:A\\;B\r\nDEPT:R;D\r\nORG:;R\\;D\r\n"},
         {}},
        {"a ; inside address parts",
         {{kPropOfficeLocation, u"B;4"},
          {kPropBusinessAddressStreet, u"Flat 2; 5 Elm"},
          {kPropBusinessAddressCity, u"York;"}},
         kNoDate,
         {"\r\nADR;WORK:;B\\;4;Flat 2\\; 5 Elm;York\\;\r\n",
          "\r\nLABEL;WORK;ENCODING=QUOTED-PRINTABLE:;B;4;Flat 2; 5 "
          "Elm=0D=0A=\r\nYork;,=0D=0A=\r\n\r\n"},
         {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        ct::PimBuilder b;
        b.Contact();
        for (auto& [id, text] : row.texts)
            b.Set(id, text);
        if (row.birthday != kNoDate)
            b.Set(kPropBirthday, row.birthday);
        long oid = b.Save();
        ASSERT_NE(oid, 0);
        ASSERT_EQ(contacts_.Export(oid, kCard), 1);
        std::string file = ReadDeviceFile(kCard);
        for (auto& p : row.present)
            EXPECT_NE(file.find(p), std::string::npos) << p << "\n" << file.substr(0, 600);
        for (auto& a : row.absent)
            EXPECT_EQ(file.find(a), std::string::npos) << a << "\n" << file.substr(0, 600);
        EXPECT_EQ(file.find("PHOTO"), std::string::npos) << "no picture, no line";
    }
}

// A failed read is not the same as a missing value: the first business number is not stored in
// this contact and would give an empty TEL;PREF;WORK line, but with the read failing the line goes
// altogether. In ADR a failed street leaves an empty place instead, and the export still gives 1.
TEST_F(ContactVcardTest, ReadFailuresLoseTheirLinesOnly) {
    ct::PimBuilder b;
    long oid = Full(b).Save();
    ct::FailPropertyRead(oid, kPropBusinessTelephoneNumber);
    ct::FailPropertyRead(oid, kPropCompanyName);
    ct::FailPropertyRead(oid, kPropBusinessAddressStreet);
    ct::FailPropertyRead(oid, kPropOtherAddressStreet);
    ASSERT_EQ(contacts_.Export(oid, kCard), 1);
    std::string file = ReadDeviceFile(kCard);
    // Without its street an address's label goes on from the label before
    // it: here the home one, which had only empty parts and no ADR line.
    EXPECT_EQ(file.find("ADR;HOME"), std::string::npos);
    EXPECT_NE(file.find("\r\nADR;POSTAL:;;;York;;;UK\r\nLABEL;POSTAL;ENCODING=QUOTED-PRINTABLE:"
                        ";;=0D=0A=\r\n,=0D=0A=\r\n=0D=0A=\r\nYork,=0D=0A=\r\nUK\r\n"),
              std::string::npos)
        << file.substr(0, 1200);
    EXPECT_EQ(file.find("TEL;PREF;WORK"), std::string::npos);
    EXPECT_EQ(file.find("ORG:Corvane"), std::string::npos);
    EXPECT_NE(file.find("ORG:;Research"), std::string::npos);
    EXPECT_NE(file.find("ADR;WORK:;B4;;London;GL;E16\r\n"), std::string::npos)
        << file.substr(0, 900);
    EXPECT_NE(file.find("END:VCARD"), std::string::npos);
}

TEST_F(ContactVcardTest, FailuresLeaveNoFile) {
    struct Row {
        const char* label;
        std::function<void(long)> arrange;
    };
    std::vector<Row> rows = {
        {"missing ring-tone file", [&](long) { DeleteFileW(kRing); }},
        {"failing picture read", [&](long) { ct::ArmFault(ct::kStreamRead, 2); }},
        {"failing line write", [&](long) { ct::ArmFault(ct::kFileWrite, 20); }},
        // The first close is the ring-tone file's, which cannot lose data.
        {"failing close of the vCard", [&](long) { ct::ArmFault(ct::kFileClose, 2); }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        ulctest::WriteHostFile(Host(kRing), ring_);
        ct::PimBuilder b;
        long oid = Full(b).Save();
        row.arrange(oid);
        EXPECT_EQ(contacts_.Export(oid, kCard), 0);
        ct::DisarmAllFaults();
        EXPECT_FALSE(DeviceFileExists(kCard));
    }
    // A contact whose generic item is not there exports without its lines.
    ct::PimBuilder b0;
    long plain = Full(b0).Save();
    ct::ArmFault(ct::kStoreLookup, 2); // the contact is found, its generic item is not
    ASSERT_EQ(contacts_.Export(plain, kCard), 1);
    ct::DisarmAllFaults();
    std::string file = ReadDeviceFile(kCard);
    for (const char* gone : {"NICKNAME", "EMAIL;IM", "TEL;COMPANY", "SOUND", "PHOTO"})
        EXPECT_EQ(file.find(gone), std::string::npos) << gone;
    EXPECT_NE(file.find("END:VCARD\r\n"), std::string::npos);

    // A file that cannot be opened is left as it was.
    ulctest::WriteHostFile(Host(kCard), "old");
    ASSERT_TRUE(SetFileAttributesW(kCard, FILE_ATTRIBUTE_READONLY));
    ct::PimBuilder b;
    EXPECT_EQ(contacts_.Export(Full(b).Save(), kCard), 0);
    EXPECT_EQ(ReadDeviceFile(kCard), "old");
}

// The texts are read in one GetProps each for the contact and its generic
// item; when any of those reads fails, each is read on its own through the
// getters, as before. Both ways give the same file: here the one-by-one way
// is forced by a failing read of a field the contact does not hold (HOME 2,
// IM2: a failed read and a missing value both leave their line out), and
// every other failure is the same on both sides.
TEST_F(ContactVcardTest, ReadingAllAtOnceWritesWhatReadingOneByOneWrites) {
    const std::u16string longText(6000, u'x');
    const std::u16string nonAscii = u"\u00C9l\u00E8ne \u20AC\u0152 \u4E2D\u6587 \U0001F600";
    struct Row {
        const char* label;
        std::vector<std::pair<CEPROPID, std::u16string>> texts;
        bool full = false; // the fixture's full contact under the texts
    };
    std::vector<Row> rows = {
        {"every field", {}, true},
        {"nothing at all", {}},
        {"empty texts stored",
         {{kPropLastName, u""},
          {kPropFirstName, u""},
          {kPropCompanyName, u""},
          {kPropBusinessTelephoneNumber, u""},
          {kPropHomeAddressStreet, u""},
          {kPropHomeAddressCity, u""},
          {kPropNickname, u""},
          {kPropRingTone, u""},
          {kPropIm1Address, u""}}},
        {"non-ASCII everywhere",
         {{kPropLastName, nonAscii},
          {kPropFileAs, nonAscii},
          {kPropBody, nonAscii},
          {kPropOfficeLocation, nonAscii},
          {kPropBusinessAddressStreet, nonAscii},
          {kPropOtherAddressCountry, nonAscii},
          {kPropNickname, nonAscii},
          {kPropIm3Address, nonAscii},
          {kPropCategories, nonAscii}}},
        {"long texts (past the reads' stack room)",
         {{kPropBody, longText},
          {kPropBusinessAddressStreet, longText},
          {kPropFileAs, longText},
          {kPropNickname, longText},
          {kPropCompanyTelephoneNumber, longText}},
         true},
        {"separators, = and line breaks",
         {{kPropLastName, u"Lee;Jr"},
          {kPropCompanyName, u"A;B;;"},
          {kPropDepartment, u"R;D"},
          {kPropBody, u"a=3D b\r\nc = d\n"},
          {kPropHomeAddressStreet, u"1\r\n2;3"},
          {kPropHomeAddressState, u"=41"},
          {kPropNickname, u"x\r\ny"}}},
        {"a NUL inside a text",
         {{kPropFirstName, std::u16string(u"Ann\0Bo", 6)},
          {kPropIm1Address, std::u16string(u"i\0m", 3)}}},
    };
    // Failures that both ways meet alike.
    const std::vector<std::pair<const char*, std::vector<CEPROPID>>> faults = {
        {"no failure", {}},
        {"a named field fails", {kPropBusinessAddressCity, kPropLastName}},
        {"a numbered text fails", {kPropNickname, kPropCompanyTelephoneNumber}},
        {"the ring tone's path fails", {kPropRingTone}},
        {"the picture fails", {kPropPicture}},
    };
    for (const Row& row : rows) {
        for (const auto& [faultLabel, failing] : faults) {
            SCOPED_TRACE(std::string(row.label) + ", " + faultLabel);
            ct::PimBuilder b;
            if (row.full)
                Full(b);
            else
                b.Contact();
            for (const auto& [id, text] : row.texts)
                b.Set(id, text);
            long oid = b.Save();
            ASSERT_NE(oid, 0) << b.Error();
            for (CEPROPID id : failing)
                ct::FailPropertyRead(oid, id);

            long allocs = ct::CallCount(ct::kHeapAlloc);
            ASSERT_EQ(contacts_.Export(oid, kCard), 1);
            const long allAtOnce = ct::CallCount(ct::kHeapAlloc) - allocs;
            const std::string once = ReadDeviceFile(kCard);
            DeleteFileIfPresent(kCard);

            ct::FailPropertyRead(oid, kPropHome2TelephoneNumber);
            ct::FailPropertyRead(oid, kPropIm2Address);
            allocs = ct::CallCount(ct::kHeapAlloc);
            ASSERT_EQ(contacts_.Export(oid, kCard), 1);
            const long oneByOne = ct::CallCount(ct::kHeapAlloc) - allocs;
            EXPECT_TRUE(SameBytes(ReadDeviceFile(kCard), once));
            DeleteFileIfPresent(kCard);
            ct::ClearPropertyFaults();
            // The two ways really differ: one by one, each text is a system
            // string and a copy.
            if (failing.empty()) {
                EXPECT_GT(oneByOne, allAtOnce + 40);
            }
        }
    }
}

// The exporter's standard test: fail the 1st, 2nd, ... call until the export
// runs clean, in both modes; each pass gives 0 and no file, or 1 and the
// complete file, and nothing leaks.
TEST_F(ContactVcardTest, CompleteOrAbsentUnderEveryFault) {
    ct::PimBuilder b;
    long oid = Full(b).Save();
    const std::string expected = Expected();
    for (const char* point :
         {ct::kFileWrite, ct::kHeapAlloc, ct::kFileRead, ct::kStreamRead, ct::kFileOpen}) {
        // A clean run tells how many calls there are to fail.
        long before = ct::CallCount(point);
        ASSERT_EQ(contacts_.Export(oid, kCard), 1);
        const long calls = ct::CallCount(point) - before;
        DeleteFileIfPresent(kCard);
        for (auto mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            bool clean = false;
            for (long nth = 1; nth <= calls + 1 && !clean; ++nth) {
                SCOPED_TRACE(std::string(point) + " #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                long blocks = ct::LiveHeapBlocks();
                long injected = ct::FaultsInjected(point);
                ct::ArmFault(point, static_cast<int>(nth), mode);
                int result = contacts_.Export(oid, kCard);
                clean = ct::FaultsInjected(point) == injected;
                ct::DisarmAllFaults();
                if (result == 1)
                    ASSERT_TRUE(SameBytes(ReadDeviceFile(kCard), expected));
                else
                    ASSERT_FALSE(DeviceFileExists(kCard));
                if (ulctest::kHeapCountIsExact) {
                    EXPECT_EQ(ct::LiveHeapBlocks(), blocks) << "leaked";
                }
                DeleteFileIfPresent(kCard);
            }
            EXPECT_TRUE(clean) << point << " kept failing";
        }
    }
}

} // namespace
