#include "strings/TextUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"
#include "tests/support/RegistryHelpers.h"
#include "tests/support/StringHelpers.h"

using ulctest::Text;

namespace {

const char16_t* const kUi = u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI";

class TextUtilTest : public ulctest::DeviceTest {
  protected:
    // Both values are set as a pair: the tag and the text displayed in its place. ASSERT_TRUE in a
    // helper only leaves the helper, so after a failed write the calling test is marked failed but
    // still runs on.
    void SetAlphaTags(const char16_t* tag, const char16_t* display) {
        ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kUi, u"AlphaTag", tag));
        ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kUi, u"AlphaTagDispTxt", display));
    }
};

TEST_F(TextUtilTest, EmailAddresses) {
    struct Row {
        const char16_t* address;
        bool limits;
        int expected;
    };
    std::vector<Row> rows = {
        {u"a@b.c", true, 1},
        {u"a@b", true, 0},
        {u"a@b", false, 1},
        {u"ab@@cd.e", true, 0},
        {u"a@b@c.d", true, 0},
        {u"@abc.de", true, 0},
        {u"abc.de@", true, 0},
        {u".ab@c.d", true, 0},
        {u"ab@c.d.", true, 0},
        {u"ab@c..d", true, 0},
        {u"ab@.cd", true, 0},
        {u"ab c@d.e", true, 0},
        {u"ab\tc@d.e", true, 0},
        {u"abcde", true, 0},
        {u"ab;c@d.e", true, 0},
        {u"a\"b@c.de", true, 0},
        {u"a{b@c.de", true, 0},
        {u"a\u00A0b@c.de", true, 0},
        {u"first.last@example.org", true, 1},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(std::string(row.address, row.address + std::u16string(row.address).size()));
        EXPECT_EQ(CheckEmailAddress(CString(row.address), row.limits), row.expected);
    }
    // The configured bounds, clamped to 5..100.
    std::u16string long49 = std::u16string(45, u'a') + u"@b.cd";
    EXPECT_EQ(CheckEmailAddress(CString(long49.c_str()), true), 0) << "above the default 48";
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kUi, u"MaxEmailChars", 1000));
    std::u16string long101 = std::u16string(96, u'a') + u"@b.cd";
    EXPECT_EQ(CheckEmailAddress(CString(long101.c_str()), true), 0) << "above the hard 100";
    EXPECT_EQ(CheckEmailAddress(CString(long49.c_str()), true), 1);
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kUi, u"MinEmailChars", 1));
    EXPECT_EQ(CheckEmailAddress(CString(u"a@b"), true), 0) << "below the hard 5";
}

TEST_F(TextUtilTest, PhoneNumbers) {
    struct Row {
        const char16_t* number;
        int expected;
    };
    std::vector<Row> rows = {
        {u"12", 0},       {u"123", 1},      {u"+1234", 1},      {u"+123", 0}, {u"+(12)345", 1},
        {u"(12)-345", 1}, {u"12--34", 0},   {u"-123", 0},       {u"123-", 0}, {u"1()23", 0},
        {u"123 456", 0},  {u"+a1234", 0},   {u"(1(2)3", 0},     {u"12)3", 0}, {u"(12-)3", 0},
        {u"(123", 1},     {u"+44 7700", 0}, {u"012-345-67", 1},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(std::string(row.number, row.number + std::u16string(row.number).size()));
        EXPECT_EQ(CheckPhoneNumber(CString(row.number), true), row.expected);
    }
    EXPECT_EQ(CheckPhoneNumber(CString(u"12"), false), 1);
    EXPECT_EQ(CheckPhoneNumber(CString(u"123456789012345678901"), true), 0) << "above 20";
}

TEST_F(TextUtilTest, StripNumberSeparators) {
    // Must come before the rows: "Call (me)" keeps its blank and brackets because it equals the
    // configured display text.
    SetAlphaTags(u"111", u"Call (me)");
    struct Row {
        const char16_t* in;
        const char16_t* out;
    };
    std::vector<Row> rows = {
        {u"(012) 345-67", u"01234567"},
        {u"a-b@c (d)", u"a-b@c (d)"},
        {u"Call (me)", u"Call (me)"},
        {u"", u""},
    };
    for (auto& row : rows) {
        CString s(row.in);
        StripNumberSeparators(s);
        EXPECT_EQ(Text(s), std::u16string(row.out));
    }
}

TEST_F(TextUtilTest, RecipientLists) {
    struct Row {
        const char16_t* in;
        bool final;
        const char16_t* out;
    };
    std::vector<Row> tidy = {
        {u";;a;;;b", true, u"a;b;"},
        {u";;a;;;b", false, u"a;b"},
        {u";;;", true, u";"},
        {u";;;", false, u""},
        {u"", true, u""},
    };
    for (auto& row : tidy) {
        CString s(row.in);
        TidyRecipientList(s, row.final);
        EXPECT_EQ(Text(s), std::u16string(row.out));
    }

    std::vector<std::pair<const char16_t*, const char16_t*>> normalized = {
        {u";;Ann <0123-45>;;678;", u"012345;678"},
        {u"Bo <bo@x.org>", u"bo@x.org"},
        {u"a>b<c", u"a>b<c"},
        {u";;", u""},
    };
    for (auto& [in, out] : normalized) {
        CString s(in);
        NormalizeRecipientList(s);
        EXPECT_EQ(Text(s), std::u16string(out));
    }
}

TEST_F(TextUtilTest, AlphaTags) {
    CString tag, text;
    // Nothing is configured yet, so the tag stays empty.
    LoadAlphaTags(tag, text);
    EXPECT_TRUE(tag.IsEmpty());

    // Both strings are still empty here, which lets the call fill them; each value comes back
    // enclosed in semicolons.
    SetAlphaTags(u"111", u"Operator");
    LoadAlphaTags(tag, text);
    EXPECT_EQ(Text(tag), u";111;");
    EXPECT_EQ(Text(text), u";Operator;");
    CString given(u"x"), display;
    LoadAlphaTags(given, display);
    EXPECT_EQ(Text(given), u"x") << "a given tag is used as it is";

    // Normalizing also turns a display text back into its tag, here without a semicolon at the
    // end.
    CString list(u"Operator;222");
    NormalizeRecipientList(list);
    EXPECT_EQ(Text(list), u"111;222");

    // "Operator2" begins with the display text but must survive. Unlike the normalized list above,
    // this result ends in a semicolon.
    CString other(u"Operator2;Operator");
    ReplaceAlphaTagText(other);
    EXPECT_EQ(Text(other), u"Operator2;111;") << "only whole entries are replaced";
}

TEST_F(TextUtilTest, SplitPath) {
    struct Row {
        const char16_t* path;
        const char16_t *folder, *name, *extension; // "-" means untouched
    };
    std::vector<Row> rows = {
        {u"\\My Documents\\a.b\\file", u"\\My Documents\\", u"a", u".b\\file"},
        {u"\\x\\y.txt", u"\\x\\", u"y", u".txt"},
        {u"name", u"name", u"-", u"-"},
        {u"\\dir\\", u"\\dir\\", u"", u"-"},
        {u".hidden", u"", u"-", u".hidden"},
    };
    for (auto& row : rows) {
        CString folder(u"-"), name(u"-"), extension(u"-");
        EXPECT_TRUE(SplitPath(row.path, &folder, &name, &extension));
        EXPECT_EQ(Text(folder), std::u16string(row.folder));
        EXPECT_EQ(Text(name), std::u16string(row.name));
        EXPECT_EQ(Text(extension), std::u16string(row.extension));
    }
    CString folder;
    EXPECT_TRUE(SplitPath(u"\\a\\b.c", &folder, nullptr, nullptr));
    EXPECT_EQ(Text(folder), u"\\a\\");
    EXPECT_FALSE(SplitPath(nullptr, &folder, nullptr, nullptr));
    EXPECT_FALSE(SplitPath(u"", &folder, nullptr, nullptr));
}

} // namespace
