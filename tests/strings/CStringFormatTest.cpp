#include <gtest/gtest.h>

#if defined(_WIN32)
extern "C" {
// The platform's page calls (the test's own, not the library's).
__declspec(dllimport) void* __stdcall VirtualAlloc(void* address, size_t size, unsigned long type,
                                                   unsigned long protect);
__declspec(dllimport) int __stdcall VirtualProtect(void* address, size_t size,
                                                   unsigned long protect, unsigned long* old);
__declspec(dllimport) int __stdcall VirtualFree(void* address, size_t size, unsigned long type);
}
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ce/format.h"
#include "platform/testing/testing.h"
#include "strings/CString.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/StringHelpers.h"

using ulctest::Text;
namespace ct = ce::testing;

namespace {

class CStringFormatTest : public ulctest::DeviceTest {};

// The buffer that Format reserves shows as the allocated length of a string
// that had no buffer before.
TEST_F(CStringFormatTest, ReservesTheEstimate) {
    struct Row {
        const char* label;
        std::function<void(CString&)> format;
        int reserved;
        std::u16string text;
    };
    const char tenBytes[] = "0123456789";
    std::vector<Row> rows = {
        {"ab", [](CString& s) { s.Format(u"ab"); }, 3, u"ab"},
        {"abc", [](CString& s) { s.Format(u"abc"); }, 6, u"abc"},
        {"%d", [](CString& s) { s.Format(u"%d", -7); }, 32, u"-7"},
        {"%40d", [](CString& s) { s.Format(u"%40d", 1); }, 40, std::u16string(39, u' ') + u"1"},
        {"%20.30d", [](CString& s) { s.Format(u"%20.30d", 1); }, 50,
         std::u16string(29, u'0') + u"1"},
        {"%s null", [](CString& s) { s.Format(u"%s", static_cast<const WCHAR*>(nullptr)); }, 6,
         u"(null)"},
        {"%s empty", [](CString& s) { s.Format(u"%s", u""); }, 1, u""},
        {"%.3s", [](CString& s) { s.Format(u"%.3s", u"hello"); }, 3, u"hel"},
        {"%10.3s", [](CString& s) { s.Format(u"%10.3s", u"hello"); }, 10, u"       hel"},
        {"%-8s", [](CString& s) { s.Format(u"%-8s", u"ab"); }, 8, u"ab      "},
        {"%hs", [&](CString& s) { s.Format(u"%hs", tenBytes); }, 10, u"0123456789"},
        {"%S", [&](CString& s) { s.Format(u"%S", "\xE9t\xE9"); }, 3, u"\u00E9t\u00E9"},
        {"a%%b", [](CString& s) { s.Format(u"a%%b"); }, 7, u"a%b"},
        {"%c", [](CString& s) { s.Format(u"%c", u'Z'); }, 2, u"Z"},
        {"%5c", [](CString& s) { s.Format(u"%5c", u'Z'); }, 5, u"    Z"},
        {"%#x", [](CString& s) { s.Format(u"%#x", 255); }, 34, u"0xff"},
        {"%I64d", [](CString& s) { s.Format(u"%I64d", -9000000000LL); }, 32, u"-9000000000"},
        {"%*d", [](CString& s) { s.Format(u"%*d", 40, 3); }, 40, std::u16string(39, u' ') + u"3"},
        {"%*s negative", [](CString& s) { s.Format(u"%*s", -12, u"ab"); }, 12,
         u"ab" + std::u16string(10, u' ')},
        {"%.*s negative", [](CString& s) { s.Format(u"%.*s", -1, u"abc"); }, 3, u"abc"},
        {"%e", [](CString& s) { s.Format(u"%e", 1.5); }, 128, u"1.500000e+00"},
        {"%E", [](CString& s) { s.Format(u"%E", 1.5); }, 128, u"1.500000E+00"},
        {"%f", [](CString& s) { s.Format(u"%f", 2.25); }, 8, u"2.250000"}, // counted as "%0.6f"
        {"%.2f", [](CString& s) { s.Format(u"%.2f", 2.25); }, 10, u"2.25"},
        {"trailing %", [](CString& s) { s.Format(u"%"); }, 0, u""},
        {"UTC stamp",
         [](CString& s) { s.Format(u"%4d%02d%02dT%02d%02d%02dZ", 2026, 12, 22, 7, 5, 9); },
         // "T" reserves the 14 characters from it to the end, "Z" one.
         14 + 1 + 32 * 6, u"20261222T070509Z"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        CString s;
        row.format(s);
        EXPECT_EQ(Text(s), row.text);
        if (row.reserved == 0)
            EXPECT_TRUE(s.IsSharedEmpty());
        else
            EXPECT_EQ(s.Header()->allocLength, row.reserved);
    }
}

TEST_F(CStringFormatTest, FormatsTheSystemsOwnFormats) {
    CString uid;
    uid.Format(u"%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", 0x1A2B3C4Du, 0xABu, 0xcdu, 1,
               2, 3, 4, 5, 6, 7, 0xFF);
    EXPECT_EQ(Text(uid), u"1A2B3C4D-00AB-00cd-0102-0304050607FF");

    CString rule;
    rule.Format(u"%sCOUNT=%d;", u"FREQ=DAILY;", 10);
    EXPECT_EQ(Text(rule), u"FREQ=DAILY;COUNT=10;");

    CString trigger;
    trigger.Format(u"-PT%dM", 15);
    EXPECT_EQ(Text(trigger), u"-PT15M");

    CString oid;
    oid.Format(u"%ld", static_cast<int32_t>(-2147483647 - 1));
    EXPECT_EQ(Text(oid), u"-2147483648");
}

TEST_F(CStringFormatTest, ReplacesTheTextAndCountsToTheFirstNul) {
    CString s(u"previous text");
    s.Format(u"%s|", u"ab\0cd");
    EXPECT_EQ(Text(s), u"ab|");
    EXPECT_EQ(s.Length(), 3);

    // A sharer keeps its text.
    CString a(u"keep");
    CString b(a);
    b.Format(u"%d", 1);
    EXPECT_EQ(Text(a), u"keep");
    EXPECT_EQ(Text(b), u"1");

    // A large enough private buffer is reused as it is.
    CString roomy = ulctest::WithCapacity(u"", 100);
    const WCHAR* buffer = roomy.GetBuffer();
    roomy.Format(u"%d", 42);
    EXPECT_EQ(roomy.GetBuffer(), buffer);
    EXPECT_EQ(roomy.Header()->allocLength, 100);
}

TEST_F(CStringFormatTest, AppendFormat) {
    CString x(u"x");
    x.AppendFormat(u"%d", 5);
    EXPECT_EQ(Text(x), u"x5");
    EXPECT_EQ(x.Header()->allocLength, 2) << "the append is exact, the temporary is gone";

    // The arguments may come from the target itself.
    CString self(u"ab");
    self.AppendFormat(u"[%s]", self.GetBuffer());
    EXPECT_EQ(Text(self), u"ab[ab]");

    CString failing(u"keep");
    ct::ArmFault(ct::kHeapAlloc, 2); // the temporary formats, the append fails
    failing.AppendFormat(u"%d", 5);
    EXPECT_EQ(Text(failing), u"keep");
}

// Whatever the format, the formatter writes into the reserved buffer only;
// the sanitizer build turns any overrun into a failure.
TEST_F(CStringFormatTest, NeverWritesBeyondTheEstimate) {
    std::vector<std::u16string> formats = {
        u"%y",            // unknown conversion: nothing reserved
        u"%",             // lone percent sign
        u"%ws",           // a prefix the estimate does not know
        u"%99999999999d", // width beyond 32 bits
        u"%.99999999999s",
        u"%-0+ #5.2x",
        u"%n",
    };
    for (auto& f : formats) {
        SCOPED_TRACE(std::string(f.begin(), f.end()));
        int sink = 0;
        CString s;
        if (f == u"%n")
            s.Format(f.c_str(), &sink);
        else
            s.Format(f.c_str(), u"abc", 1, 2);
        EXPECT_LE(s.Length(), s.Header()->allocLength);
        EXPECT_EQ(s.GetBuffer()[s.Length()], 0);
    }
}

TEST_F(CStringFormatTest, AbsurdEstimateLeavesTheStringUnchanged) {
    // Literal text is reserved quadratically; 50,000 characters want more than
    // a buffer may hold.
    std::u16string huge(50000, u'a');
    CString s(u"before");
    s.Format(huge.c_str());
    EXPECT_EQ(Text(s), u"before");

    std::u16string large(2000, u'b');
    CString t;
    t.Format(large.c_str());
    EXPECT_EQ(t.Length(), 2000);
    EXPECT_EQ(t.Header()->allocLength, 2000 * 2001 / 2);
}

// What the formatter itself writes for the same format and arguments.
std::u16string Formatted(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int n = ce_vscwprintf(format, measure);
    va_end(measure);
    std::u16string out(n > 0 ? static_cast<size_t>(n) : 0, u'\0');
    ce_vsnwprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

// The estimate walks the arguments as the formatter does, so each argument is
// read as what it is; before, these read an integer as a string pointer, or
// past the arguments.
TEST_F(CStringFormatTest, EstimateTakesTheArgumentsTheFormatterTakes) {
    struct Row {
        const char* label;
        std::function<void(CString&)> format;
        std::u16string text;
    };
    const std::vector<Row> rows = {
        // "ll" is read as l: a 32-bit integer.
        {"%lld then %s", [](CString& s) { s.Format(u"%lld|%s", 7, u"text"); }, u"7|text"},
        {"%Id then %s", [](CString& s) { s.Format(u"%Id|%s", static_cast<intptr_t>(-3), u"text"); },
         u"-3|text"},
        {"%I32d then %s", [](CString& s) { s.Format(u"%I32d|%s", 9, u"text"); }, u"9|text"},
        // One '*' is the width; the second is an unknown conversion.
        {"%**d then %s", [](CString& s) { s.Format(u"%**d|%s", 3, u"text"); }, u"*d|text"},
        {"%*5d then %s", [](CString& s) { s.Format(u"%*5d|%s", 3, u"text"); }, u"5d|text"},
        {"%ws", [](CString& s) { s.Format(u"%ws|%s", u"wide", u"text"); }, u"wide|text"},
        {"%E then %s", [](CString& s) { s.Format(u"%E|%s", 1.5, u"text"); }, u"1.500000E+00|text"},
        {"%-%", [](CString& s) { s.Format(u"%-%|%s", u"text"); }, u"%|text"},
        {"%hc", [](CString& s) { s.Format(u"%hc|%s", 'n', u"text"); }, u"n|text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CString s;
        row.format(s);
        EXPECT_EQ(Text(s), row.text);
    }
}

// A text given with a precision need not be terminated: the estimate reads it
// no further than the formatter does. The characters end where the page
// does, and the next page cannot be read.
TEST_F(CStringFormatTest, TextWithAPrecisionIsReadNoFurther) {
    // Two readable pages, each followed by one that cannot be read.
#if defined(_WIN32)
    const long page = 4096;
    void* map = VirtualAlloc(nullptr, 4 * page, 0x3000 /* MEM_COMMIT | MEM_RESERVE */,
                             0x04 /* PAGE_READWRITE */);
    ASSERT_NE(map, nullptr);
    char* base = static_cast<char*>(map);
    unsigned long old = 0;
    ASSERT_NE(VirtualProtect(base + page, page, 0x01 /* PAGE_NOACCESS */, &old), 0);
    ASSERT_NE(VirtualProtect(base + 3 * page, page, 0x01, &old), 0);
#else
    const long page = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* base = static_cast<char*>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 3 * page, page, PROT_NONE), 0);
#endif
    auto* wide = reinterpret_cast<WCHAR*>(base + page) - 5;
    std::memcpy(wide, u"hello", 5 * sizeof(WCHAR));
    char* narrow = base + 3 * page - 4;
    std::memcpy(narrow, "abcd", 4);

    CString s;
    s.Format(u"[%.3s]", wide);
    EXPECT_EQ(Text(s), u"[hel]");
    s.Format(u"[%.5s|%.*hs|%.0s]", wide, 4, narrow, wide);
    EXPECT_EQ(Text(s), u"[hello|abcd|]");
#if defined(_WIN32)
    VirtualFree(map, 0, 0x8000 /* MEM_RELEASE */);
#else
    munmap(map, 4 * page);
#endif
}

// Where the estimate falls short of what the formatter writes, the buffer
// grows to what it needs: no text is cut. Before, each of these came back short.
TEST_F(CStringFormatTest, TextThatOutgrowsTheEstimateIsWrittenWhole) {
    struct Row {
        const char* label;
        std::function<void(CString&)> format;
        std::u16string text;
    };
    const std::vector<Row> rows = {
        {"%ws", [](CString& s) { s.Format(u"%ws", u"wide text"); }, u"wide text"},
        {"%.32d of -5", [](CString& s) { s.Format(u"%.32d", -5); }, Formatted(u"%.32d", -5)},
        {"%+f", [](CString& s) { s.Format(u"%+f", 1.5); }, u"+1.500000"},
        {"%.125e", [](CString& s) { s.Format(u"%.125e", 1.0 / 3); }, Formatted(u"%.125e", 1.0 / 3)},
        {"%y", [](CString& s) { s.Format(u"%y"); }, u"y"},
        {"%-% then text", [](CString& s) { s.Format(u"%-%"); }, u"%"},
        {"%#.40o", [](CString& s) { s.Format(u"%#.40x", 255u); }, Formatted(u"%#.40x", 255u)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_GT(row.text.size(), 0u);
        for (const char16_t* before : {u"", u"previous text"}) {
            CString s(before);
            row.format(s);
            EXPECT_EQ(Text(s), row.text);
            EXPECT_EQ(s.GetBuffer()[s.Length()], 0);
        }
        CString fresh;
        row.format(fresh);
        // Grown to exactly the text, as every buffer that is allocated for it.
        EXPECT_EQ(fresh.Header()->allocLength, static_cast<int>(row.text.size()));
    }

    // When the larger buffer cannot be had the string is empty, not cut.
    long blocks = ct::LiveHeapBlocks();
    {
        CString s;
        ct::ArmFault(ct::kHeapAlloc, 2);
        s.Format(u"%.32d", -5);
        EXPECT_EQ(Text(s), u"");
        CString t(u"keep");
        ct::ArmFault(ct::kHeapAlloc, 2);
        t.Format(u"%+f", 1.5);
        EXPECT_EQ(Text(t), u"");
        ct::ArmFault(ct::kHeapAlloc, 1);
        CString u;
        u.Format(u"%y");
        EXPECT_TRUE(u.IsSharedEmpty());
    }
    ct::DisarmAllFaults();
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
}

} // namespace
