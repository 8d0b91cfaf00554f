// The bounded printf family: conversions and prefixes in both format widths,
// and the capacity contract checked with canaries for every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ce/format.h"

namespace {

// Runs the bounded printf functions over tables of formats, each row pairing an expected text with
// a function that makes the call afresh. CheckRow first measures a row, then writes it into
// buffers of growing capacity that have been filled with a canary value. Mode selects the counting
// or the writing function behind one call, so both get the same arguments. The wide and narrow
// tables share that check; huge fields, %n and null arguments have their own tests, as their
// results don't fit it.
enum class Mode { Write, Measure };

// Turns a variadic call into the va_list the tested functions take. When measuring, buffer and
// capacity are ignored, which is why callers can pass null and 0.
int Call(Mode mode, WCHAR* buffer, size_t capacity, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = mode == Mode::Measure ? ce_vscwprintf(format, args)
                                  : ce_vsnwprintf(buffer, capacity, format, args);
    va_end(args);
    return n;
}

// Narrow twin of the wide overload. The row's lambda passes a typed CharT pointer, so the right
// overload is picked even when the buffer is null.
int Call(Mode mode, char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = mode == Mode::Measure ? ce_vscprintf(format, args)
                                  : ce_vsnprintf(buffer, capacity, format, args);
    va_end(args);
    return n;
}

// One table entry; the label is the format's source text, used to name the row in a failure.
template <class CharT> struct Row {
    const char* label;
    std::basic_string<CharT> expected;
    // A plain function pointer, so the lambda stored here can't capture: a row's arguments must be
    // constants or names at namespace scope. They are evaluated again on every call, giving each
    // one a fresh argument list.
    int (*call)(Mode, CharT*, size_t);
};

// clang-format off
#define ROW(CharT, format, expected, ...)                                \
    Row<CharT>{#format, expected, [](Mode m, CharT* b, size_t n) {       \
        return Call(m, b, n, format __VA_OPT__(, ) __VA_ARGS__);         \
    }}
// clang-format on

template <class CharT>
constexpr CharT kCanary = static_cast<CharT>(std::is_same_v<CharT, char> ? 0x7F : 0xBEEF);

// Measures, then writes into every capacity from 0 to two past the length:
// the result is the length only when the NUL fits too, the buffer holds the
// longest prefix that fits, and nothing past the capacity is touched.
template <class CharT> void CheckRow(const Row<CharT>& row) {
    SCOPED_TRACE(row.label);
    const std::basic_string<CharT>& want = row.expected;
    const int length = static_cast<int>(want.size());
    EXPECT_EQ(row.call(Mode::Measure, nullptr, 0), length);

    // Stop this row at its first failing capacity; the others still run.
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    // Taken after the measuring check, so a wrong length doesn't stop the writes below. A passing
    // EXPECT adds no part to the result, so a higher count means that something failed.
    const int failuresBefore = result->total_part_count();
    // The largest capacity tried is the length plus 2, so at least 6 canaries always lie beyond
    // it.
    std::vector<CharT> buffer(want.size() + 8);
    for (size_t capacity = 0; capacity <= want.size() + 2; ++capacity) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        // Refilled for each capacity, or text left by the previous round could pass for this one's
        // output.
        std::fill(buffer.begin(), buffer.end(), kCanary<CharT>);
        // For "abc", capacities 0 to 3 must give -1 and 4 and 5 must give 3: at 3 the text fits
        // but its NUL doesn't.
        EXPECT_EQ(row.call(Mode::Write, buffer.data(), capacity),
                  capacity > want.size() ? length : -1);
        // With capacity 0 not even a NUL may be written, and the canary check below then covers
        // the whole buffer.
        if (capacity > 0) {
            // One place is reserved for the NUL: "abc" at capacity 2 keeps min(3, 1) = 1
            // character, so the buffer holds "a" and a NUL.
            size_t kept = std::min(want.size(), capacity - 1);
            EXPECT_EQ(std::basic_string<CharT>(buffer.data(), kept), want.substr(0, kept));
            EXPECT_EQ(buffer[kept], CharT(0));
        }
        // Starts at the capacity, not after the NUL, so unused room inside the capacity may hold
        // anything.
        EXPECT_TRUE(std::all_of(buffer.begin() + capacity, buffer.end(),
                                [](CharT c) { return c == kCanary<CharT>; }));
        if (result->total_part_count() != failuresBefore)
            return;
    }
}

// Typed nulls, so that the variadic call receives a real string pointer argument rather than a
// bare nullptr.
const WCHAR* const kNullW = nullptr;
const char* const kNullA = nullptr;
const double kInf = std::numeric_limits<double>::infinity();

// Expects %p as uppercase hex, zero-filled to the pointer's full width. The second field is
// left-justified in 20 columns, so 16 digits are followed by 4 spaces and 8 digits by 12.
std::u16string PointerRow() {
    std::u16string hex = sizeof(void*) == 8 ? u"000000000000AB12" : u"0000AB12";
    return u"[" + hex + u"][" + hex + std::u16string(20 - hex.size(), u' ') + u"]";
}

// In a wide format %s takes wide text and %S narrow text, which is read as Windows-1252: byte 0x80
// becomes U+20AC.
TEST(FormatTest, WideFormats) {
    // Some results follow from narrowing or sign: %hd keeps the low 16 bits, so 0x18000 prints as
    // -32768; a * width of -4 means left-justified in 4; a * precision of -1 counts as none given.
    const Row<WCHAR> rows[] = {
        ROW(WCHAR, u"plain text", u"plain text"),
        ROW(WCHAR, u"%d|%i|%d", u"-2147483648|42|0", INT32_MIN, 42, 0),
        // d i u x X o read 32 bits on every build
        ROW(WCHAR, u"%u|%x|%X|%o", u"4294967295|ffffffff|BEEF|10", -1, -1, 0xBEEF, 8),
        ROW(WCHAR, u"%hd|%hu|%hx", u"-32768|65535|2345", 0x18000, -1, 0x12345),
        ROW(WCHAR, u"%I64d|%I64u|%I64X", u"-9223372036854775808|18446744073709551615|123456789A",
            static_cast<long long>(INT64_MIN), static_cast<unsigned long long>(UINT64_MAX),
            0x123456789AULL),
        ROW(WCHAR, u"%I32d|%ld|%lld|%lx|%Ix",
            sizeof(size_t) == 8 ? u"-5|-6|7|ff|ffffffffffffffff" : u"-5|-6|7|ff|ffffffff", -5, -6,
            7, 255, SIZE_MAX),
        ROW(WCHAR, u"[%5d][%-5d][%05d][%-05d]", u"[   42][42   ][-0042][42   ]", 42, 42, -42, 42),
        ROW(WCHAR, u"[%+d][% d][%+ d][%+u][% x]", u"[+5][ 5][-5][5][5]", 5, 5, -5, 5u, 5u),
        ROW(WCHAR, u"[%.3d][%.0d][%5.0d][%08.3d][%.0x]", u"[007][][     ][    -007][]", 7, 0, 0, -7,
            0),
        ROW(WCHAR, u"[%#x][%#X][%#o][%#x][%#o][%#.0o][%#.3o]", u"[0xff][0XFF][010][0][0][0][010]",
            255, 255, 8, 0, 0, 0, 8),
        ROW(WCHAR, u"[%#010x][%-#8x][%#8.4X]", u"[0x000000ff][0xff    ][  0X00FF]", 255, 255, 255),
        ROW(WCHAR, u"[%*d][%-*d][%*d][%.*d][%.*d][%*.*d]", u"[   1][1   ][1   ][001][1][  003]", 4,
            1, 4, 1, -4, 1, 3, 1, -1, 1, 5, 3, 3),
        ROW(WCHAR, u"[%s][%ls][%ws][%.2s][%4s][%-4s]", u"[wide][l][w][ab][  ab][ab  ]", u"wide",
            u"l", u"w", u"abc", u"ab", u"ab"),
        ROW(WCHAR, u"[%S][%hs][%hS][%.2S][%S]", u"[narrow][h][H][\u20AC\u0081][\u20AC\u0178\u00E9]",
            "narrow", "h", "H", "\x80\x81\xE9z", "\x80\x9F\xE9"),
        ROW(WCHAR, u"[%c][%C][%hc][%lc][%wc][%3c][%-3C]", u"[w][\u20AC][h][\u2122][W][  x][y  ]",
            u'w', '\x80', 'h', u'\u2122', u'W', u'x', 'y'),
        // the '0' flag pads text with zeros, as the device library does
        ROW(WCHAR, u"[%05s][%-05s][%03c]", u"[000ab][ab   ][00x]", u"ab", u"ab", u'x'),
        ROW(WCHAR, u"[%s][%.3s][%S][%8s][%.0s]", u"[(null)][(nu][(null)][  (null)][]", kNullW,
            kNullW, kNullA, kNullW, kNullW),
        // unknown conversions are written alone and consume nothing
        ROW(WCHAR, u"100%%|%y|%-5y|%zd|%d", u"100%|y|y|zd|7", 7),
        ROW(WCHAR, u"end%", u"end"),
        ROW(WCHAR, u"end%-08.3l", u"end"),
        ROW(WCHAR, u"%Lf|%Ff|%Nd", u"1.500000|2.500000|3", 1.5, 2.5, 3),
        ROW(WCHAR, u"%f|%.2f|%e|%.1E|%g|%G|%.3g",
            u"1.500000|3.06|1.234500e+03|1.5E-04|0.0001|1E-05|1.23e+06", 1.5, 3.0625, 1234.5,
            0.00015, 0.0001, 1e-5, 1234567.0),
        ROW(WCHAR, u"[%+.1f][% .1f][%08.2f][%-8.1f][%#.0f][%10.3e][%06f][%-6f][%*.*f]",
            u"[+2.5][ 2.5][-0003.50][1.5     ][2.][ 1.500e+00][   inf][-inf  ][2.5   ]", 2.5, 2.5,
            -3.5, 1.5, 2.0, 1.5, kInf, -kInf, -6, 1, 2.5),
        // precisions past the host's share: the rest is zeros, before any exponent
        ROW(WCHAR, u"%.3000f", u"1." + std::u16string(3000, u'0'), 1.0),
        ROW(WCHAR, u"%.2000e", u"-2." + std::u16string(2000, u'0') + u"e+00", -2.0),
        ROW(WCHAR, u"%#.1500g", u"0.5" + std::u16string(1499, u'0'), 0.5),
        ROW(WCHAR, u"%.1500g", u"0.5", 0.5),
        ROW(WCHAR, u"[%p][%-*p]", PointerRow(), reinterpret_cast<void*>(uintptr_t{0xAB12}), 20,
            reinterpret_cast<void*>(uintptr_t{0xAB12})),
    };
    for (const auto& row : rows)
        CheckRow(row);
}

// Here the roles swap: %s takes narrow text and %S wide text. A character without a Windows-1252
// byte, such as U+0100, comes out as a question mark.
TEST(FormatTest, NarrowFormats) {
    const Row<char> rows[] = {
        ROW(char, "[%s][%S][%ls][%hs][%.2S]", "[n][w][l][h][ab]", "n", u"w", u"l", "h", u"abc"),
        // wide text goes through Windows-1252; a surrogate pair is two unmapped units
        ROW(char, "[%S]",
            "[\x80\xE9?"
            "??]",
            u"\u20AC\u00E9\u4E2D\U0001F600"),
        ROW(char, "[%c][%C][%hc][%lc][%wC]", "[a][\x99][c][?][\x9C]", 'a', u'\u2122', 'c',
            u'\u0100', u'\u0153'),
        ROW(char, "[%s][%.2S][%hs]", "[(null)][(n][(null)]", kNullA, kNullW, kNullA),
        ROW(char, "[%d][%I64x][%#o][%-4u][%+.2e][%5.1f][%%][%q]",
            "[-1][ffffffffffffffff][010][3   ][+1.23e+04][ -0.3][%][q]", -1, ~0ULL, 8, 3, 12345.0,
            -0.3),
        ROW(char, "abc%", "abc"),
    };
    for (const auto& row : rows)
        CheckRow(row);
}

// Fields far larger than any buffer cost nothing and are counted in full; a
// total past INT_MAX cannot be returned and is -1.
TEST(FormatTest, HugeFieldsStayBounded) {
    struct HugeRow {
        Row<WCHAR> row; // expected holds the first 7 characters
        // The measured total, or -1 when it would pass INT_MAX.
        int count;
    };
    // The limit is exact: %.2147483646f of 1.0 needs "1." plus 2147483646 zeros, one more than
    // INT_MAX. Widths and precisions too large for an int are held at INT_MAX, and so is the
    // INT_MIN width, which also left-justifies.
    const HugeRow rows[] = {
        {ROW(WCHAR, u"%2147483647d", u"       ", 1), INT_MAX},
        {ROW(WCHAR, u"%-2147483647d", u"1      ", 1), INT_MAX},
        {ROW(WCHAR, u"%.2147483647x", u"0000000", 1), INT_MAX},
        {ROW(WCHAR, u"%99999999999d", u"       ", 1), INT_MAX},
        {ROW(WCHAR, u"%.99999999999d", u"0000000", 1), INT_MAX},
        {ROW(WCHAR, u"%*s", u"ab     ", INT_MIN, u"ab"), INT_MAX},
        {ROW(WCHAR, u"%2147483647f", u"       ", 1.0), INT_MAX},
        {ROW(WCHAR, u"%.2147483646f", u"1.00000", 1.0), -1},
        {ROW(WCHAR, u"%2147483647c%d", u"       ", u'x', 2), -1},
    };
    for (const auto& [row, count] : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.call(Mode::Measure, nullptr, 0), count);
        // Only 8 of the 12 elements are offered, leaving 4 canaries to show an overrun.
        WCHAR buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), kCanary<WCHAR>);
        // Every row is -1 here, as none fits in 8, yet the first 7 characters and a NUL must still
        // be written.
        EXPECT_EQ(row.call(Mode::Write, buffer, 8), -1);
        EXPECT_EQ(std::u16string(buffer, 7), row.expected);
        EXPECT_EQ(buffer[7], 0);
        EXPECT_TRUE(
            std::all_of(buffer + 8, std::end(buffer), [](WCHAR c) { return c == kCanary<WCHAR>; }));
    }
}

// %n stores what has been produced, whether or not it fitted.
TEST(FormatTest, CountStoreIgnoresCapacity) {
    // The full text is "abcd" and a 7 padded to 5 columns, 9 characters, so the counts are 2 and
    // 9. Capacity 4 has room for "abc" only, so the second %n lies well past the cut.
    const struct {
        const char* label;
        size_t capacity;
        int result;
    } rows[] = {{"fits", 16, 9}, {"truncated", 4, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        int a = -1, b = -1;
        WCHAR wide[16];
        EXPECT_EQ(ce_snwprintf(wide, row.capacity, u"ab%ncd%5d%n", &a, 7, &b), row.result);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(b, 9);
        // Reset, or the counts left by the wide call would satisfy the narrow checks.
        a = b = -1;
        char narrow[16];
        EXPECT_EQ(ce_snprintf(narrow, row.capacity, "ab%ncd%5d%n", &a, 7, &b), row.result);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(b, 9);
    }
}

TEST(FormatTest, NullFormatOrBufferFails) {
    // Filled with a non-zero character, so a zero in the first element proves that the failing
    // call stored an empty string.
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(ce_snwprintf(buffer, 4, nullptr), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(ce_scwprintf(nullptr), -1);
    // A null buffer with a non-zero capacity is an error, not a request to measure.
    EXPECT_EQ(ce_snwprintf(nullptr, 4, u"abc"), -1);
}

} // namespace
