#include <gtest/gtest.h>

#include <cctype>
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

// Shared by the tests here; opening it with "w" empties it, so bytes from an earlier line do not
// remain.
constexpr const char16_t* kPath = u"\\line.txt";

class PropertyLineWriterTest : public ulctest::DeviceTest {
  protected:
    // Writes one line into a fresh file and returns the file's bytes.
    std::string Line(const WCHAR* name, const WCHAR* parameter, const WCHAR* value, int qp,
                     int utf8, int* result = nullptr) {
        CE_FILE* f = ce_wfopen(kPath, u"w");
        // EXPECT is used because GoogleTest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_NE(f, nullptr);
        int r = ULC_TestAccess::WriteStringBlock(poom_, f, name, parameter, value, qp, utf8);
        if (result)
            *result = r;
        // The file has to be closed before it is read back, so that buffered bytes have reached
        // it.
        EXPECT_EQ(ce_fclose(f), 0);
        return ReadDeviceFile(kPath);
    }

    // Stays unconnected, since writing a line needs no store.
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
        {"equals space", u"NOTE", nullptr, u"a= b", 1, 0,
         "NOTE;ENCODING=QUOTED-PRINTABLE:a=3D b\r\n"},
        {"literal =3D", u"NOTE", nullptr, u"=3D", 1, 0, "NOTE;ENCODING=QUOTED-PRINTABLE:=3D3D\r\n"},
        {"literal =0D=0A", u"NOTE", nullptr, u"=0D=0A", 1, 0,
         "NOTE;ENCODING=QUOTED-PRINTABLE:=3D0D=3D0A\r\n"},
        {"equals before CR LF", u"NOTE", nullptr, u"x=\r\ny", 1, 0,
         "NOTE;ENCODING=QUOTED-PRINTABLE:x=3D=0D=0A=\r\ny\r\n"},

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

// No value ends its line: every break is encoded with a soft break after it,
// CR, LF and CR LF each on their own, with the flag set or not; and on a
// marked line every "=" that a reader would decode is written "=3D".
TEST_F(PropertyLineWriterTest, BreaksAndEscapeStarts) {
    // There is no name column because each row is written under the name X.
    struct Row {
        const char* label;
        const char16_t* parameter;
        const char16_t* value;
        int qp, utf8;
        std::string bytes;
    };
    // Start of each marked line without a parameter; rows with a parameter spell out their own.
    const std::string qp = "X;ENCODING=QUOTED-PRINTABLE:";
    // On a marked line "=" becomes "=3D" before two hex digits, before a break, at the end, or
    // when only blanks separate it from either. So "X=20" turns into "X=3D20", while "a=b" and
    // "=G1" stay. Without the qp flag only a break marks the line, which leaves "a=41 =3D" plain.
    // A break in a parameter cannot be encoded this way and turns into one space, with CR LF
    // counting as one break.
    std::vector<Row> rows = {
        {"lone LF", nullptr, u"a\nb", 1, 0, qp + "a=0A=\r\nb\r\n"},
        {"lone CR", nullptr, u"a\rb", 1, 0, qp + "a=0D=\r\nb\r\n"},
        {"CR LF", nullptr, u"a\r\nb", 1, 0, qp + "a=0D=0A=\r\nb\r\n"},
        {"LF CR is two breaks", nullptr, u"a\n\rb", 1, 0, qp + "a=0A=\r\n=0D=\r\nb\r\n"},
        {"CR CR LF", nullptr, u"a\r\r\nb", 1, 0, qp + "a=0D=\r\n=0D=0A=\r\nb\r\n"},
        {"break at the start and the end", nullptr, u"\nx\r", 1, 0, qp + "=0A=\r\nx=0D=\r\n\r\n"},
        {"flag off, CR LF", nullptr, u"a\r\nb", 0, 0, qp + "a=0D=0A=\r\nb\r\n"},
        {"flag off, lone LF", nullptr, u"Evil\nEND:VCARD\nBEGIN:VCARD", 0, 0,
         qp + "Evil=0A=\r\nEND:VCARD=0A=\r\nBEGIN:VCARD\r\n"},
        {"flag off, lone CR", nullptr, u"a\rb", 0, 0, qp + "a=0D=\r\nb\r\n"},
        {"flag off, with a parameter", u"HOME", u"a\nb", 0, 0,
         "X;HOME;ENCODING=QUOTED-PRINTABLE:a=0A=\r\nb\r\n"},
        {"flag off, UTF-8", nullptr, u"\u00E9\nb", 0, 1, qp + "\xC3\xA9=0A=\r\nb\r\n"},
        {"breaks in a parameter become spaces", u"CN=\"Ann\r\nEND:VEVENT\rX\nY\"", u"v", 0, 0,
         "X;CN=\"Ann END:VEVENT X Y\":v\r\n"},
        {"a parameter with breaks, a marked value", u"CN=\"a\nb\"", u"c\nd", 0, 0,
         "X;CN=\"a b\";ENCODING=QUOTED-PRINTABLE:c=0A=\r\nd\r\n"},
        {"flag off, no break: plain", nullptr, u"a=41 =3D", 0, 0, "X:a=41 =3D\r\n"},
        {"unmarked: hex after = stays", nullptr, u"X=20 a=41b", 1, 0, "X:X=20 a=41b\r\n"},
        {"unmarked: = at the end stays", nullptr, u"total=", 1, 0, "X:total=\r\n"},
        {"marked: hex after =", nullptr, u"X=20\na=41b=3d", 1, 0,
         qp + "X=3D20=0A=\r\na=3D41b=3D3d\r\n"},
        {"marked: = at the end", nullptr, u"a\r\nsum=", 1, 0, qp + "a=0D=0A=\r\nsum=3D\r\n"},
        {"marked: = before blanks at the end", nullptr, u"a\nb=\t \t", 1, 0,
         qp + "a=0A=\r\nb=3D\t \t\r\n"},
        {"marked: = before blanks and a break", nullptr, u"b=\t\nc", 1, 0,
         qp + "b=3D\t=0A=\r\nc\r\n"},
        {"marked: = before a lone break", nullptr, u"x=\ny=\rz", 1, 0,
         qp + "x=3D=0A=\r\ny=3D=0D=\r\nz\r\n"},
        {"marked: other = stay", nullptr, u"a=b\n==x=G1", 1, 0, qp + "a=b=0A=\r\n==x=G1\r\n"},
        {"marked by =3D: every escape start", nullptr, u"=3D=0A", 1, 0, qp + "=3D3D=3D0A\r\n"},
        {"marked by = space: the end too", nullptr, u"a= b=", 1, 0, qp + "a=3D b=3D\r\n"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        int result = -1;
        EXPECT_EQ(Line(u"X", row.parameter, row.value, row.qp, row.utf8, &result), row.bytes);
        EXPECT_EQ(result, 1);
    }
}

// What a quoted-printable reader makes of a line: soft breaks dropped, "=XX"
// decoded. Each value comes back whole, and the line is the file's only one.
TEST_F(PropertyLineWriterTest, MarkedLinesDecodeToTheValue) {
    auto decode = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '=' && text.compare(i + 1, 2, "\r\n") == 0) {
                i += 2;
            } else if (text[i] == '=' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
                       std::isxdigit(text[i + 2])) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    const char16_t* values[] = {
        u"Total = 5\r\nwas =3D\r\n\r\nend =0D=0A",
        u"a=\r\nb=",
        u"X=20\na=41b",
        u"\r\r\n\n\r",
        u"=\n=",
        u"a\ntrailing=\t",
        u"=0D=0A=3D= =\r\n=",
    };
    for (const char16_t* value : values) {
        std::u16string v = value;
        SCOPED_TRACE(std::string(v.begin(), v.end()));
        std::string file = Line(u"NOTE", nullptr, value, 1, 0);
        const std::string head = "NOTE;ENCODING=QUOTED-PRINTABLE:";
        ASSERT_EQ(file.rfind(head, 0), 0u) << file;
        ASSERT_GE(file.size(), head.size() + 2);
        ASSERT_EQ(file.compare(file.size() - 2, 2, "\r\n"), 0);
        std::string body = file.substr(head.size(), file.size() - head.size() - 2);
        for (size_t at = body.find_first_of("\r\n"); at != std::string::npos;
             at = body.find_first_of("\r\n", at + 2))
            ASSERT_TRUE(at > 0 && body.compare(at - 1, 3, "=\r\n") == 0)
                << "a break that is not soft at " << at << ": " << file;
        EXPECT_EQ(decode(body), std::string(v.begin(), v.end()));
    }
}

TEST_F(PropertyLineWriterTest, AbsentValueAndMissingArguments) {
    int result = -1;
    // A null value writes nothing and still succeeds, unlike an empty value, which gives a line
    // such as "N:". A missing name or file is a failure and returns 0.
    EXPECT_EQ(Line(u"NOTE", nullptr, nullptr, 1, 1, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Line(nullptr, nullptr, u"x", 0, 0, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ULC_TestAccess::WriteStringBlock(poom_, nullptr, u"N", nullptr, u"x", 0, 0), 0);
}

TEST_F(PropertyLineWriterTest, TheCallersTextIsNotChanged) {
    // Holds a break and an "=3D", both of which need escaping, so an escape done in place would
    // alter this string.
    std::u16string value = u"a\r\nb=3D";
    const std::u16string before = value;
    Line(u"NOTE", nullptr, value.c_str(), 1, 1);
    EXPECT_EQ(value, before);
}

TEST_F(PropertyLineWriterTest, FailedWritesAreReported) {
    struct Row {
        const char* label;
        int failingWrite; // 1-based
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
        int r =
            ULC_TestAccess::WriteStringBlock(poom_, f, u"X", nullptr, u"\u00E9", row.qp, row.utf8);
        ct::DisarmAllFaults();
        EXPECT_EQ(r, 0);
        // On the UTF-8 path the other parts are still attempted.
        EXPECT_EQ(ct::CallCount(ct::kFileWrite), row.utf8 ? 3 : 1);
        ce_fclose(f);
    }
}

TEST_F(PropertyLineWriterTest, FailedAllocationsWriteNothing) {
    // Every allocation the call makes fails in turn (for this short value only
    // the UTF-8 buffer: it is escaped on the stack).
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
            continue; // the stream allocated nothing of its own
        EXPECT_EQ(r, 0);
        EXPECT_EQ(ReadDeviceFile(kPath), "");
    }
}

// A short value is escaped on the stack, a longer one in a string of the
// heap: around the edge both give the line EscapeQuotedPrintable's text makes,
// and only the longer one can fail for want of memory.
TEST_F(PropertyLineWriterTest, ShortAndLongValuesEscapeAlike) {
    // The worst case counts five characters for each after the first "=":
    // 16 + 15 per "x\r\n", past 512 from 34 of them.
    for (int pairs : {1, 32, 33, 34, 35, 200}) {
        // 33 pairs count 16 + 33 * 15 = 511 characters and fit on the stack; 34 count 526 and need
        // the heap.
        SCOPED_TRACE(pairs);
        std::u16string value = u"a=3D";
        for (int i = 0; i < pairs; ++i)
            value += u"x\r\n";
        // The expected text comes from calling EscapeQuotedPrintable on a separate copy, which it
        // changes in place.
        CString escaped(value.c_str());
        ASSERT_EQ(EscapeQuotedPrintable(escaped), 1);
        std::string expected = "NOTE;ENCODING=QUOTED-PRINTABLE:";
        for (int i = 0; i < escaped.Length(); ++i) {
            const char c = static_cast<char>(escaped[i]);
            // Repeats the translation of the text-mode stream, where each LF reaches the file as
            // CR LF.
            expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        expected += "\r\n";
        int result = 0;
        EXPECT_EQ(Line(u"NOTE", nullptr, value.c_str(), 1, 0, &result), expected);
        EXPECT_EQ(result, 1);

        CE_FILE* f = ce_wfopen(kPath, u"w");
        ASSERT_NE(f, nullptr);
        // The platform is not reset between passes, so the number of injected faults is compared
        // with its value before the call.
        const long injected = ct::FaultsInjected(ct::kHeapAlloc);
        // From here on each heap allocation fails, not just the first. The line is written a
        // second time to see whether it gets by without the heap.
        ct::ArmFault(ct::kHeapAlloc, 1, ct::FaultMode::Persistent);
        result = ULC_TestAccess::WriteStringBlock(poom_, f, u"NOTE", nullptr, value.c_str(), 1, 0);
        const bool allocated = ct::FaultsInjected(ct::kHeapAlloc) > injected;
        ct::DisarmAllFaults();
        EXPECT_EQ(ce_fclose(f), 0);
        // UTF-8 is off, so the string for the escaped text is what could need memory, and that
        // happens only above 33 pairs.
        EXPECT_EQ(allocated, pairs > 33);
        EXPECT_EQ(result, allocated ? 0 : 1);
        // Reopening with "w" removed the line written earlier in this pass, so an empty file means
        // that the failed call wrote nothing.
        EXPECT_EQ(ReadDeviceFile(kPath), allocated ? "" : expected);
    }
}

// Needs no device fixture, since EncodeUtf8 works on plain buffers only.
TEST(EncodeUtf8Test, UnitsAndRefusals) {
    char buffer[16];
    // The fill byte makes writes beyond the reported length visible.
    std::memset(buffer, 0x55, sizeof buffer);
    // The three units take 1, 2 and 3 bytes, 6 in all. The buffer size given is 9 because the
    // function asks for three bytes per unit, whatever the text really needs.
    EXPECT_EQ(EncodeUtf8(u"A\u07FF\uFFFF", 3, buffer, 9), 6u);
    EXPECT_EQ(std::string(buffer, 6), "A\xDF\xBF\xEF\xBF\xBF");
    EXPECT_EQ(buffer[6], 0x55) << "nothing written past the bytes";

    std::memset(buffer, 0x55, sizeof buffer);
    // "ab" would take only 2 bytes, but 5 is below the required 6, so the call is refused and the
    // buffer stays untouched.
    EXPECT_EQ(EncodeUtf8(u"ab", 2, buffer, 5), 0u) << "buffer below 3 * length";
    EXPECT_EQ(buffer[0], 0x55);
    // Empty input gives 0 too, so a caller has to know the length to tell it from a refusal.
    EXPECT_EQ(EncodeUtf8(u"", 0, buffer, 16), 0u);
    EXPECT_EQ(EncodeUtf8(u"a", 1, nullptr, 16), 0u);
}

} // namespace
