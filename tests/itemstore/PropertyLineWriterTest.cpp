#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "itemstore/PropertyLineWriter.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/ULC_TestAccess.h"

namespace ct = ce::testing;

namespace {

constexpr const char16_t* kPath = u"\\line.txt";

class PropertyLineWriterTest : public ulctest::DeviceTest {
protected:
    // Writes one line into a fresh file and returns the file's bytes.
    std::string Line(const WCHAR* name, const WCHAR* parameter, const WCHAR* value, int qp,
                     int utf8, int* result = nullptr) {
        CE_FILE* f = ce_wfopen(kPath, u"w");
        EXPECT_NE(f, nullptr);
        int r = ULC_TestAccess::WriteStringBlock(poom_, f, name, parameter, value, qp, utf8);
        if (result)
            *result = r;
        EXPECT_EQ(ce_fclose(f), 0);
        return ReadDeviceFile(kPath);
    }

    ULC_Poom poom_{POOM_CONTACT};
};

// The file holds the stream's text-mode form: every LF is written as CR LF,
// and wide text goes out as Windows-1252.
TEST_F(PropertyLineWriterTest, LineForms) {
    struct Row {
        const char* label;
        const char16_t* name;
        const char16_t* parameter;
        const char16_t* value;
        int qp, utf8;
        std::string bytes;
    };
    std::vector<Row> rows = {
        {"plain", u"FN", nullptr, u"Ann Lee", 0, 0, "FN:Ann Lee\r\n"},
        {"parameter", u"TEL", u"CELL;VOICE", u"+4412", 0, 0, "TEL;CELL;VOICE:+4412\r\n"},
        {"empty value", u"N", nullptr, u"", 0, 0, "N:\r\n"},
        {"empty value, UTF-8", u"N", nullptr, u"", 0, 1, "N:\r\n"},
        {"empty value, both flags", u"N", nullptr, u"", 1, 1, "N:\r\n"},
        {"percent signs are literal", u"X-%s", u"%d", u"100%s", 0, 0, "X-%s;%d:100%s\r\n"},
        {"note with CR LF", u"NOTE", nullptr, u"Line1\r\nLine2", 1, 0,
         "NOTE;ENCODING=QUOTED-PRINTABLE:Line1=0D=0A=\r\nLine2\r\n"},
        {"CR LF at the end", u"NOTE", nullptr, u"a\r\n", 1, 0,
         "NOTE;ENCODING=QUOTED-PRINTABLE:a=0D=0A=\r\n\r\n"},
        {"nothing to escape", u"NOTE", nullptr, u"a=b", 1, 0, "NOTE:a=b\r\n"},
        {"equals space", u"NOTE", nullptr, u"a= b", 1, 0, "NOTE;ENCODING=QUOTED-PRINTABLE:a=3D b\r\n"},
        {"literal =3D", u"NOTE", nullptr, u"=3D", 1, 0, "NOTE;ENCODING=QUOTED-PRINTABLE:=3D3D\r\n"},
        {"literal =0D=0A", u"NOTE", nullptr, u"=0D=0A", 1, 0,
         "NOTE;ENCODING=QUOTED-PRINTABLE:=3D0D=3D0A\r\n"},
        {"equals before CR LF", u"NOTE", nullptr, u"x=\r\ny", 1, 0,
         "NOTE;ENCODING=QUOTED-PRINTABLE:x=3D=0D=0A=\r\ny\r\n"},
        {"lone LF", u"NOTE", nullptr, u"a\nb", 1, 0, "NOTE:a\r\nb\r\n"},
        {"lone CR", u"NOTE", nullptr, u"a\rb", 1, 0, "NOTE:a\rb\r\n"},
        {"CR CR LF", u"NOTE", nullptr, u"a\r\r\nb", 1, 0,
         "NOTE;ENCODING=QUOTED-PRINTABLE:a\r=0D=0A=\r\nb\r\n"},
        {"flag off: CR LF passes", u"N", nullptr, u"a\r\nb", 0, 0, "N:a\r\r\nb\r\n"},
        {"parameter, marked", u"ADR", u"HOME", u"1 Road\r\nTown", 1, 0,
         "ADR;HOME;ENCODING=QUOTED-PRINTABLE:1 Road=0D=0A=\r\nTown\r\n"},
        {"Windows-1252 on the wide path", u"FN", nullptr, u"Jos\u00E9 \u20AC\u4E2D", 0, 0,
         "FN:Jos\xE9 \x80?\r\n"},
        {"UTF-8 two bytes", u"LOCATION", nullptr, u"\u00E9", 0, 1, "LOCATION:\xC3\xA9\r\n"},
        {"UTF-8 three bytes", u"LOCATION", nullptr, u"\u20AC", 0, 1, "LOCATION:\xE2\x82\xAC\r\n"},
        {"UTF-8 surrogates one by one", u"X", nullptr, u"\U0001F600", 0, 1,
         "X:\xED\xA0\xBD\xED\xB8\x80\r\n"},
        {"UTF-8 and QP", u"DESCRIPTION", nullptr, u"\u00E9\r\nx", 1, 1,
         "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:\xC3\xA9=0D=0A=\r\nx\r\n"},
        {"UTF-8 ignored with a parameter", u"SUMMARY", u"LANGUAGE=fr", u"\u00E9", 0, 1,
         "SUMMARY;LANGUAGE=fr:\xE9\r\n"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        int result = -1;
        EXPECT_EQ(Line(row.name, row.parameter, row.value, row.qp, row.utf8, &result), row.bytes);
        EXPECT_EQ(result, 1);
    }
}

TEST_F(PropertyLineWriterTest, AbsentValueAndMissingArguments) {
    int result = -1;
    EXPECT_EQ(Line(u"NOTE", nullptr, nullptr, 1, 1, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Line(nullptr, nullptr, u"x", 0, 0, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ULC_TestAccess::WriteStringBlock(poom_, nullptr, u"N", nullptr, u"x", 0, 0), 0);
}

TEST_F(PropertyLineWriterTest, TheCallersTextIsNotChanged) {
    std::u16string value = u"a\r\nb=3D";
    const std::u16string before = value;
    Line(u"NOTE", nullptr, value.c_str(), 1, 1);
    EXPECT_EQ(value, before);
}

TEST_F(PropertyLineWriterTest, FailedWritesAreReported) {
    struct Row {
        const char* label;
        int failingWrite;  // 1-based
        int qp, utf8;
    };
    std::vector<Row> rows = {
        {"single write", 1, 0, 0},
        {"UTF-8 header", 1, 0, 1},
        {"UTF-8 bytes", 2, 0, 1},
        {"UTF-8 line end", 3, 0, 1},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        ct::ResetPlatform();
        CE_FILE* f = ce_wfopen(kPath, u"w");
        ASSERT_NE(f, nullptr);
        ct::ArmFault(ct::kFileWrite, row.failingWrite);
        int r = ULC_TestAccess::WriteStringBlock(poom_, f, u"X", nullptr, u"\u00E9", row.qp,
                                                 row.utf8);
        ct::DisarmAllFaults();
        EXPECT_EQ(r, 0);
        // On the UTF-8 path the other parts are still attempted.
        EXPECT_EQ(ct::CallCount(ct::kFileWrite), row.utf8 ? 3 : 1);
        ce_fclose(f);
    }
}

TEST_F(PropertyLineWriterTest, FailedAllocationsWriteNothing) {
    // 1: the copy of the value; 2: the escape's new buffer; 3: the UTF-8 buffer.
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        ct::ResetPlatform();
        CE_FILE* f = ce_wfopen(kPath, u"w");
        ASSERT_NE(f, nullptr);
        ct::ArmFault(ct::kHeapAlloc, nth);
        int r = ULC_TestAccess::WriteStringBlock(poom_, f, u"NOTE", nullptr, u"a\r\nb", 1, 1);
        bool fired = ct::FaultsInjected(ct::kHeapAlloc) == 1;
        ct::DisarmAllFaults();
        ce_fclose(f);
        if (!fired)
            continue;  // the stream allocated nothing of its own
        EXPECT_EQ(r, 0);
        EXPECT_EQ(ReadDeviceFile(kPath), "");
    }
}

TEST(EncodeUtf8Test, UnitsAndRefusals) {
    char buffer[16];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(EncodeUtf8(u"A\u07FF\uFFFF", 3, buffer, 9), 6u);
    EXPECT_EQ(std::string(buffer, 6), "A\xDF\xBF\xEF\xBF\xBF");
    EXPECT_EQ(buffer[6], 0x55) << "nothing written past the bytes";

    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(EncodeUtf8(u"ab", 2, buffer, 5), 0u) << "buffer below 3 * length";
    EXPECT_EQ(buffer[0], 0x55);
    EXPECT_EQ(EncodeUtf8(u"", 0, buffer, 16), 0u);
    EXPECT_EQ(EncodeUtf8(u"a", 1, nullptr, 16), 0u);
}

}  // namespace
