/*
 * Checks the vCard export byte by byte, together with the two helpers that look for a file and
 * delete it. The fixture makes the \Temp folder, Export passes a name and a number to the
 * exporter, and the tests read the card back from the device file system. An answer of 1 must come
 * with the complete card and 0 with no partial one, which one test checks by failing successive
 * file and heap calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace ct = ce::testing;

namespace {

constexpr const char16_t* kCard = u"\\Temp\\vCard.vcf";
const std::string kFull =
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ann Lee\r\nTEL;CELL;VOICE:+44 7700 900123\r\nEND:VCARD\r\n";

class SimpleVcardTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The folder has to be made here: the missing-folder row below shows that the exporter
        // does not create one.
        ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr));
    }
    int Export(const CString& name, const CString& number, const WCHAR* path = kCard) {
        return poom_.ExportSimpleVcard(name, number, path);
    }
    ULC_Poom poom_{POOM_APPOINTMENT}; // any kind will do
};

TEST_F(SimpleVcardTest, WritesTheLinesInOrder) {
    struct Row {
        const char* label;
        const char16_t* name;
        const char16_t* number;
        std::string file;
    };
    // In the quoted-printable row, CR and LF become =0D and =0A, and the = at the line end is a
    // soft break that a reader joins again, so both halves of the name belong to one property.
    std::vector<Row> rows = {
        {"name and number", u"Ann Lee", u"+44 7700 900123", kFull},
        {"no number: no TEL line", u"Ann Lee", u"",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ann Lee\r\nEND:VCARD\r\n"},
        {"no name: an empty N line", u"", u"555",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:\r\nTEL;CELL;VOICE:555\r\nEND:VCARD\r\n"},
        // A break in the name cannot end its line and start a property.
        {"a line break makes the line quoted-printable", u"Ann\r\nLee", u"1\nEND:VCARD",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:Ann=0D=0A=\r\nLee\r\n"
         "TEL;CELL;VOICE;ENCODING=QUOTED-PRINTABLE:1=0A=\r\nEND:VCARD\r\nEND:VCARD\r\n"},
        {"the name is not split", u"Lee;Ann", u"1",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nTEL;CELL;VOICE:1\r\nEND:VCARD\r\n"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Export(CString(row.name), CString(row.number)), 1);
        EXPECT_EQ(ReadDeviceFile(kCard), row.file);
    }
}

TEST_F(SimpleVcardTest, OverwritesAnExistingFile) {
    // The old content is longer than the 80-byte card, so an export that did not truncate would
    // leave 420 x characters behind it.
    ulctest::WriteHostFile(Host(kCard), std::string(500, 'x'));
    EXPECT_EQ(Export(CString(u"Ann Lee"), CString(u"+44 7700 900123")), 1);
    EXPECT_EQ(ReadDeviceFile(kCard), kFull);
}

TEST_F(SimpleVcardTest, RefusedWithoutTouchingTheFileSystem) {
    ulctest::WriteHostFile(Host(kCard), "old");
    // Both fields must be empty for this refusal; the table above accepts a card with just one of
    // them.
    EXPECT_EQ(Export(CString(), CString()), 0);
    EXPECT_EQ(Export(CString(u"Ann"), CString(u"1"), nullptr), 0);
    EXPECT_EQ(ReadDeviceFile(kCard), "old");
}

TEST_F(SimpleVcardTest, UnopenablePathsFail) {
    struct Row {
        const char* label;
        const char16_t* path;
    };
    std::vector<Row> rows = {
        {"missing folder", u"\\Nowhere\\card.vcf"},
        {"outside the device", u"\\..\\card.vcf"},
        {"deep outside", u"\\Temp\\..\\..\\..\\tmp\\card.vcf"},
        {"invalid name", u"\\Temp\\ca?d.vcf"},
        {"a folder", u"\\Temp"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Export(CString(u"Ann"), CString(u"1"), row.path), 0);
    }
    // This is where \..\card.vcf would land on the host if a path could climb out of the device
    // root.
    EXPECT_FALSE(ulctest::HostFileExists(root_ + "/../card.vcf"));

    // A read-only file cannot be opened for writing and is left alone.
    ulctest::WriteHostFile(Host(kCard), "keep");
    ASSERT_TRUE(SetFileAttributesW(kCard, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Export(CString(u"Ann"), CString(u"1")), 0);
    EXPECT_EQ(ReadDeviceFile(kCard), "keep");
}

// The exporter's standard test: fail the 1st, 2nd, ... call of a service
// until the export runs clean, in both modes. Each pass either answers 0 and
// leaves no file, or answers 1 with the complete file.
TEST_F(SimpleVcardTest, CompleteOrAbsentUnderEveryFault) {
    const CString name(u"Ann Lee"), number(u"+44 7700 900123");
    for (const char* point : {ct::kFileOpen, ct::kFileWrite, ct::kFileClose, ct::kHeapAlloc}) {
        for (auto mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            bool clean = false;
            // A point that is called twice gives faults at nth 1 and 2 and a clean run at 3. The
            // bound ends the loop if the fault keeps firing.
            for (int nth = 1; nth < 50 && !clean; ++nth) {
                SCOPED_TRACE(std::string(point) + " #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                // A complete card from the pass before would look like one left by a failed
                // export, so it goes before the fault is armed.
                DeleteFileIfPresent(kCard);
                long blocks = ct::LiveHeapBlocks();
                ct::ArmFault(point, nth, mode);
                int result = Export(name, number);
                // No injection means the export made fewer than nth calls to this point. The count
                // is taken before the platform is reset.
                clean = ct::FaultsInjected(point) == 0;
                if (clean)
                    ulctest::RecordCleanPass(std::string(point), mode == ct::FaultMode::Persistent,
                                             nth);
                ct::ResetPlatform();
                if (result == 1)
                    EXPECT_EQ(ReadDeviceFile(kCard), kFull);
                else
                    EXPECT_FALSE(DeviceFileExists(kCard));
                // The export may survive a failed allocation, so that case is judged by the file
                // matching the result alone.
                if (point != ct::kHeapAlloc && !clean) {
                    EXPECT_EQ(result, 0) << "a failed file call must fail the export";
                }
                if (ulctest::kHeapCountIsExact) {
                    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                }
            }
            EXPECT_TRUE(clean) << point << " kept failing";
        }
    }
}

TEST_F(SimpleVcardTest, FilePresenceAndRemoval) {
    EXPECT_EQ(IsFilePresent(nullptr), 0);
    EXPECT_EQ(IsFilePresent(u""), 0);
    EXPECT_NE(IsFilePresent(u"\\Temp"), 0);
    EXPECT_NE(IsFilePresent(u"\\Temp\\"), 0) << "one trailing backslash is ignored";
    EXPECT_EQ(IsFilePresent(kCard), 0);

    EXPECT_EQ(DeleteFileIfPresent(kCard), 1) << "nothing to remove";
    ulctest::WriteHostFile(Host(kCard), "x");
    ASSERT_TRUE(SetFileAttributesW(kCard, FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(IsFilePresent(kCard), 0);
    EXPECT_NE(DeleteFileIfPresent(kCard), 0) << "read-only files go too";
    EXPECT_FALSE(DeviceFileExists(kCard));

    ulctest::WriteHostFile(Host(kCard), "x");
    // A failed delete answers 0, unlike the 1 given above when there was no file to remove.
    ct::ArmFault(ct::kFileDelete, 1);
    EXPECT_EQ(DeleteFileIfPresent(kCard), 0);
    EXPECT_TRUE(DeviceFileExists(kCard));
}

} // namespace
