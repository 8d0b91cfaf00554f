// Windows-1252 and UTF-8 conversions and the platform's size rules.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/ce/codepage.h"

using namespace std::string_literals;

namespace {

// Bytes 0x80-0x9F of Windows-1252; the five it leaves undefined keep their value.
// clang-format off
constexpr WCHAR kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

constexpr int kWhole = INT_MIN; // the row's input length
// Seeded as the last error before each call, so the code compared afterwards must come from that
// call and not from an earlier one.
constexpr DWORD kUnchanged = 0xDEADBEEF;
// No row expects U+BEEF, so a cell that still holds it was not written.
constexpr WCHAR kWideCanary = 0xBEEF;
constexpr char kCanary = 0x7F;

TEST(CodepageTest, Windows1252MapsEveryByteBothWays) {
    for (UINT cp : {CP_ACP, CP_1252}) {
        for (unsigned b = 0; b < 256; ++b) {
            SCOPED_TRACE("code page " + std::to_string(cp) + ", byte " + std::to_string(b));
            // Byte 0x80 takes kHigh1252[0], U+20AC, and 0x9F takes kHigh1252[31], U+0178; outside
            // that block the code point equals the byte, so 0xE9 is U+00E9.
            const WCHAR want = b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : static_cast<WCHAR>(b);
            const char byte = static_cast<char>(b);
            WCHAR wide = kWideCanary;
            ASSERT_EQ(MultiByteToWideChar(cp, 0, &byte, 1, &wide, 1), 1);
            EXPECT_EQ(wide, want);
            EXPECT_EQ(CeWideFrom1252(static_cast<unsigned char>(b)), want);

            char back = kCanary;
            // 7 is neither TRUE nor FALSE, so the check below also proves that the call stored the
            // flag.
            BOOL used = 7;
            ASSERT_EQ(WideCharToMultiByte(cp, 0, &want, 1, &back, 1, nullptr, &used), 1);
            // Where plain char is signed, 0xE9 would read as -23 and not equal b without the cast.
            EXPECT_EQ(static_cast<unsigned char>(back), b);
            EXPECT_EQ(used, FALSE);
            bool mapped = false;
            EXPECT_EQ(static_cast<unsigned char>(Ce1252FromWide(want, &mapped)), b);
            EXPECT_TRUE(mapped);
        }
    }
}

TEST(CodepageTest, UnmappableBecomesQuestionMark) {
    // One UTF-16 unit without a 1252 byte gives one '?', which is why the surrogate pair gives
    // two. U+0080 has no byte because 0x80 means U+20AC, while U+0081 would map, being in the
    // table above. Literals such as "\xFF" "a" are split because a hex escape swallows the hex
    // digits that follow it.
    const struct {
        const char* label;
        std::u16string in;
        std::string out;
        BOOL used;
    } rows[] = {
        {"mapped only", u"\u20AC\u0178\u00FFa",
         "\x80\x9F\xFF"
         "a",
         FALSE},
        {"C1 code point 1252 puts elsewhere", u"\u0080", "?", TRUE},
        {"Latin Extended-A", u"a\u0100b", "a?b", TRUE},
        {"CJK", u"\u4E2D", "?", TRUE},
        {"surrogate pair, one '?' per unit", u"\U0001F600", "??", TRUE},
        {"lone surrogate", std::u16string(1, WCHAR(0xDC00)), "?", TRUE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        char out[16];
        BOOL used = 7;
        int n = WideCharToMultiByte(CP_1252, 0, row.in.data(), static_cast<int>(row.in.size()), out,
                                    sizeof out, nullptr, &used);
        EXPECT_EQ(std::string(out, n > 0 ? n : 0), row.out);
        EXPECT_EQ(used, row.used);

        // Converting unit by unit must match the buffer call, both in the bytes and in whether
        // anything was replaced.
        std::string perUnit;
        bool allMapped = true;
        for (WCHAR c : row.in) {
            bool mapped = true;
            perUnit += Ce1252FromWide(c, &mapped);
            allMapped = allMapped && mapped;
        }
        EXPECT_EQ(perUnit, row.out);
        EXPECT_EQ(allMapped, !row.used);
    }
}

// Ill-formed UTF-8 is replaced piecewise. E2 82 is a valid start cut short, so both bytes become a
// single U+FFFD and the A after them survives. ED cannot be followed by A0, nor F4 by 90, so in
// those rows each byte gets its own U+FFFD: three and four of them.
TEST(CodepageTest, MultiByteToWideChar) {
    const struct {
        const char* label;
        UINT cp;
        // Only whether this is null matters; the input itself comes from bytes.
        const char* in; // null for a null input
        std::string bytes;
        // Passed on as it stands unless it is kWhole, which selects bytes.size(). -1 asks for
        // conversion up to and including the NUL, so "abc" counts 4.
        int cb;
        // 0 also passes a null buffer, the form of a size query.
        int cap;
        int result;
        DWORD error;
        std::u16string out; // what the buffer holds; the rest must keep its canary
    } rows[] = {
        {"utf8 1 to 4 bytes", CP_UTF8, "", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", kWhole, 16, 5,
         kUnchanged, u"A\u00E9\u20AC\U0001F600"},
        {"utf8 highest code point", CP_UTF8, "", "\xF4\x8F\xBF\xBF", kWhole, 16, 2, kUnchanged,
         u"\U0010FFFF"},
        {"utf8 stray continuation", CP_UTF8, "",
         "\x80"
         "A",
         kWhole, 16, 2, kUnchanged, u"\uFFFDA"},
        {"utf8 overlong", CP_UTF8, "", "\xC0\xAF", kWhole, 16, 2, kUnchanged, u"\uFFFD\uFFFD"},
        {"utf8 cut short", CP_UTF8, "",
         "\xE2\x82"
         "A",
         kWhole, 16, 2, kUnchanged, u"\uFFFDA"},
        {"utf8 cut at end", CP_UTF8, "", "A\xF0\x9F\x98", kWhole, 16, 2, kUnchanged, u"A\uFFFD"},
        {"utf8 encoded surrogate", CP_UTF8, "", "\xED\xA0\x80", kWhole, 16, 3, kUnchanged,
         u"\uFFFD\uFFFD\uFFFD"},
        {"utf8 above U+10FFFF", CP_UTF8, "", "\xF4\x90\x80\x80", kWhole, 16, 4, kUnchanged,
         u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"utf8 invalid byte", CP_UTF8, "", "\xFF", kWhole, 16, 1, kUnchanged, u"\uFFFD"},
        {"CP_ACP is 1252", CP_ACP, "", "\x80\x9F", kWhole, 16, 2, kUnchanged, u"\u20AC\u0178"},
        {"-1 converts and counts the NUL", CP_1252, "", "abc", -1, 16, 4, kUnchanged, u"abc\0"s},
        {"explicit count writes no NUL", CP_1252, "", "abcdef", 3, 16, 3, kUnchanged, u"abc"},
        {"embedded NUL", CP_1252, "", "a\0b"s, kWhole, 16, 3, kUnchanged, u"a\0b"s},
        {"size query", CP_1252, "", "abc", -1, 0, 4, kUnchanged, u""},
        {"size query counts pairs", CP_UTF8, "", "\xF0\x9F\x98\x80", kWhole, 0, 2, kUnchanged, u""},
        {"too small writes what fits", CP_1252, "", "abc", -1, 3, 0, ERROR_INSUFFICIENT_BUFFER,
         u"abc"},
        {"too small keeps a pair whole", CP_UTF8, "", "A\xF0\x9F\x98\x80", kWhole, 2, 0,
         ERROR_INSUFFICIENT_BUFFER, u"A"},
        {"zero length", CP_1252, "", "abc", 0, 16, 0, ERROR_INVALID_PARAMETER, u""},
        {"negative length", CP_1252, "", "abc", -2, 16, 0, ERROR_INVALID_PARAMETER, u""},
        {"negative capacity", CP_1252, "", "abc", -1, -1, 0, ERROR_INVALID_PARAMETER, u""},
        {"null input", CP_1252, nullptr, "", -1, 16, 0, ERROR_INVALID_PARAMETER, u""},
        {"unknown code page", 437, "", "abc", -1, 16, 0, ERROR_INVALID_PARAMETER, u""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Longer than the largest capacity, 16, so cells 16 to 23 show a write past the stated
        // end.
        std::vector<WCHAR> buffer(24, kWideCanary);
        SetLastError(kUnchanged);
        int n = MultiByteToWideChar(row.cp, 0, row.in ? row.bytes.data() : nullptr,
                                    row.cb == kWhole ? static_cast<int>(row.bytes.size()) : row.cb,
                                    row.cap == 0 ? nullptr : buffer.data(), row.cap);
        EXPECT_EQ(n, row.result);
        // By Win32 convention the last error has a meaning here only when the call answers 0.
        if (n == 0) {
            EXPECT_EQ(GetLastError(), row.error);
        }
        // Also holds for failed calls: with room for 2 units, A and a surrogate pair need 3, so A
        // is stored, the second cell stays untouched and the result is 0.
        EXPECT_EQ(std::u16string(buffer.data(), row.out.size()), row.out);
        for (size_t i = row.out.size(); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], kWideCanary) << "at " << i;
    }
}

// The reverse direction, with the same canary scheme and the replacement flag on top. A lone
// surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and sets the flag. Passing a count of 1
// for U+1F600 hands over only its high half, so it counts as lone.
TEST(CodepageTest, WideCharToMultiByte) {
    const struct {
        const char* label;
        UINT cp;
        const WCHAR* in; // null for a null input
        std::u16string text;
        int cch;
        int cap;
        // The first row's 10 is 1 + 2 + 3 + 4 bytes for its four characters.
        int result;
        DWORD error;
        std::string out; // what the buffer holds; the rest must keep its canary
        // 7 is the value the flag starts with, so rows with 7 demand that a rejected call leaves
        // it alone. A buffer that is too small still stores FALSE.
        BOOL used;
    } rows[] = {
        {"utf8 1 to 4 bytes", CP_UTF8, u"", u"A\u00E9\u20AC\U0001F600", kWhole, 16, 10, kUnchanged,
         "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", FALSE},
        {"utf8 lone high surrogate", CP_UTF8, u"",
         u"\xD83D"
         u"A",
         kWhole, 16, 4, kUnchanged,
         "\xEF\xBF\xBD"
         "A",
         TRUE},
        {"utf8 reversed pair", CP_UTF8, u"", u"\xDE00\xD83D", kWhole, 16, 6, kUnchanged,
         "\xEF\xBF\xBD\xEF\xBF\xBD", TRUE},
        {"utf8 pair cut by the count", CP_UTF8, u"", u"\U0001F600", 1, 16, 3, kUnchanged,
         "\xEF\xBF\xBD", TRUE},
        {"1252 unmapped", CP_1252, u"", u"x\u0100", kWhole, 16, 2, kUnchanged, "x?", TRUE},
        {"-1 converts and counts the NUL", CP_ACP, u"", u"ab", -1, 16, 3, kUnchanged, "ab\0"s,
         FALSE},
        {"size query", CP_UTF8, u"", u"\u20AC", kWhole, 0, 3, kUnchanged, "", FALSE},
        {"too small writes what fits", CP_1252, u"", u"abc", -1, 2, 0, ERROR_INSUFFICIENT_BUFFER,
         "ab", FALSE},
        {"too small keeps a sequence whole", CP_UTF8, u"", u"a\u20AC", kWhole, 2, 0,
         ERROR_INSUFFICIENT_BUFFER, "a", FALSE},
        {"zero length", CP_1252, u"", u"abc", 0, 16, 0, ERROR_INVALID_PARAMETER, "", 7},
        {"null input", CP_UTF8, nullptr, u"", -1, 16, 0, ERROR_INVALID_PARAMETER, "", 7},
        {"unknown code page", 437, u"", u"abc", -1, 16, 0, ERROR_INVALID_PARAMETER, "", 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<char> buffer(24, kCanary);
        BOOL used = 7;
        SetLastError(kUnchanged);
        int n =
            WideCharToMultiByte(row.cp, 0, row.in ? row.text.data() : nullptr,
                                row.cch == kWhole ? static_cast<int>(row.text.size()) : row.cch,
                                row.cap == 0 ? nullptr : buffer.data(), row.cap, nullptr, &used);
        EXPECT_EQ(n, row.result);
        if (n == 0) {
            EXPECT_EQ(GetLastError(), row.error);
        }
        EXPECT_EQ(used, row.used);
        // U+20AC takes three bytes and must not be split: with room for 2, only the a is written
        // and the second byte keeps its canary.
        EXPECT_EQ(std::string(buffer.data(), row.out.size()), row.out);
        for (size_t i = row.out.size(); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], kCanary) << "at " << i;
    }
}

} // namespace
