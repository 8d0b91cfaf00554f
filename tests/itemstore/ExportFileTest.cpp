#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "itemstore/ExportFile.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace ct = ce::testing;

namespace {

constexpr const char16_t* kFile = u"\\Temp\\out.vcf";

class ExportFileTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr));
    }
    ULC_Poom poom_{POOM_CONTACT};
};

// Lines and text take the text mode's CR LF; raw bytes pass unchanged.
TEST_F(ExportFileTest, WritesLinesTextAndRawBytes) {
    const char raw[] = {'\n', '\x80', '\0', 'z'};
    {
        ExportFile out(poom_, kFile);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_TRUE(out.Line(u"N", u"HOME", u"Ann", 0));
        EXPECT_TRUE(out.Line(u"NOTE", nullptr, u"a\nb", 1));
        EXPECT_TRUE(out.Line(u"X", nullptr, nullptr, 0)); // an absent value writes nothing
        EXPECT_TRUE(out.Text(u"PHOTO:%s"));               // text, not a format
        EXPECT_TRUE(out.Bytes(raw, sizeof raw));
        EXPECT_TRUE(out.Text(u"\n"));
        EXPECT_EQ(out.Close(), 1);
        EXPECT_EQ(out.Close(), 0); // closed once: nothing left to close
    }
    EXPECT_EQ(ReadDeviceFile(kFile),
              std::string("N;HOME:Ann\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=0A=\r\n"
                          "b\r\nPHOTO:%s\n\x80") +
                  std::string(1, '\0') + "z\r\n");
}

// Whatever fails, and however the export ends, a failed export leaves no
// file, also where one stood before, and nothing is written after the
// failure.
TEST_F(ExportFileTest, AFailedExportLeavesNoFile) {
    struct Row {
        const char* label;
        std::function<int(ExportFile&)> run; // the export's end; its result
    };
    const std::vector<Row> rows = {
        {"failed by the export",
         [](ExportFile& out) {
             out.Line(u"BEGIN", nullptr, u"VCARD", 0);
             EXPECT_FALSE(out.Fail());
             EXPECT_FALSE(out.Line(u"END", nullptr, u"VCARD", 0));
             return out.Close();
         }},
        {"a check that fails",
         [](ExportFile& out) {
             EXPECT_TRUE(out.Check(true));
             EXPECT_FALSE(out.Check(false));
             EXPECT_FALSE(out.Check(true)); // stays failed
             EXPECT_FALSE(out.Text(u"x"));
             return out.Close();
         }},
        {"a failing write",
         [](ExportFile& out) {
             ct::ArmFault(ct::kFileWrite, 1, ct::FaultMode::Persistent);
             EXPECT_FALSE(out.Line(u"BEGIN", nullptr, u"VCARD", 0));
             EXPECT_FALSE(out.Ok());
             ct::DisarmAllFaults();
             EXPECT_FALSE(out.Bytes("ab", 2));
             return out.Close();
         }},
        {"a failing raw write",
         [](ExportFile& out) {
             ct::ArmFault(ct::kFileWrite, 1);
             EXPECT_FALSE(out.Bytes("ab", 2));
             return out.Close();
         }},
        {"a failing close",
         [](ExportFile& out) {
             EXPECT_TRUE(out.Line(u"BEGIN", nullptr, u"VCARD", 0));
             ct::ArmFault(ct::kFileClose, 1);
             return out.Close();
         }},
        {"returned without closing",
         [](ExportFile& out) {
             out.Line(u"BEGIN", nullptr, u"VCARD", 0);
             return 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ulctest::WriteHostFile(Host(kFile), "an older export");
        int result;
        {
            ExportFile out(poom_, kFile);
            ASSERT_TRUE(out.IsOpen());
            result = row.run(out);
        }
        ct::DisarmAllFaults();
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(DeviceFileExists(kFile));
    }
}

TEST_F(ExportFileTest, AFileThatCannotBeOpenedIsNoExport) {
    ExportFile none(poom_, nullptr);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.Close(), 0);

    ulctest::WriteHostFile(Host(kFile), "kept");
    ct::ArmFault(ct::kFileOpen, 1);
    {
        ExportFile out(poom_, kFile);
        EXPECT_FALSE(out.IsOpen());
        EXPECT_EQ(out.Close(), 0);
    }
    ct::DisarmAllFaults();
    // Not opened, so not ours to remove.
    EXPECT_EQ(ReadDeviceFile(kFile), "kept");
}

} // namespace
