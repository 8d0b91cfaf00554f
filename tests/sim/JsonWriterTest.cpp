// The simulator's JSON writer, read back by a real JSON parser (python3's
// json module, strict: it refuses raw control characters in strings and
// text that is not UTF-8), then compared in its ASCII-escaped form.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/Json.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/Programs.h"

namespace {

// The document as python3 reads it, written back with every non-ASCII
// character escaped; "" when python3 refused it. python3 is the host's, so
// it runs without the cross build's emulator.
std::string ReadBack(const std::string& document, const std::string& folder) {
#ifdef ULC_PYTHON3
    const std::string file = folder + "/doc.json";
    ulctest::WriteHostFile(file, document);
    const std::string script =
        "import json, sys\n"
        "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "sys.stdout.write(json.dumps(d, ensure_ascii=True, separators=(',', ':')))\n";
    FILE* pipe = popen((ulctest::ShellQuote(ULC_PYTHON3) + " -c " + ulctest::ShellQuote(script) +
                        " " + ulctest::ShellQuote(file))
                           .c_str(),
                       "r");
    if (!pipe)
        return std::string();
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
#else
    (void)document;
    (void)folder;
    return std::string();
#endif
}

class JsonWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef ULC_PYTHON3
        GTEST_SKIP() << "no python3 to read the JSON back";
#endif
        folder_ = ulctest::MakeTempFolder();
    }
    void TearDown() override {
        if (!folder_.empty())
            ulctest::RemoveTree(folder_);
    }
    std::string folder_;
};

TEST_F(JsonWriterTest, StringsComeBackAsWritten) {
#ifdef ULC_PYTHON3
    struct Row {
        const char* label;
        std::u16string utf16; // written through String(u16string_view) when utf8 is null
        const char* utf8;
        const char* expected; // as python's json.dumps(ensure_ascii=True) writes it
    };
    const Row rows[] = {
        {"plain", u"", "plain", "\"plain\""},
        {"quote and backslash", u"", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", u"", "\x01\x1f\t\n\r\b\f\x7f",
         "\"\\u0001\\u001f\\t\\n\\r\\b\\f\\u007f\""},
        {"CR LF of a note", u"one\r\ntwo", nullptr, "\"one\\r\\ntwo\""},
        {"a character past U+FFFF", u"\U0001F600", nullptr, "\"\\ud83d\\ude00\""},
        {"the same from UTF-8", u"", "\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        {"a lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", nullptr,
         "\"a\\ufffdb\""},
        {"a lone low surrogate", std::u16string(1, char16_t(0xDC00)), nullptr, "\"\\ufffd\""},
        {"a pair the wrong way round", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, nullptr,
         "\"\\ufffd\\ufffd\""},
        {"a high surrogate at the end", std::u16string(u"x") + char16_t(0xDBFF), nullptr,
         "\"x\\ufffd\""},
        {"bytes that are not UTF-8", u"",
         "a\xFF"
         "b\xC3",
         "\"a\\ufffdb\\ufffd\""},
        {"Latin-1 letters", u"Zo\u00EB", nullptr, "\"Zo\\u00eb\""},
        {"line and paragraph separators", u"", "\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
        {"NUL inside", std::u16string(u"a\0b", 3), nullptr, "\"a\\u0000b\""},
        {"empty", u"", "", "\"\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        sim::JsonWriter json;
        if (row.utf8)
            json.String(std::string_view(row.utf8));
        else
            json.String(std::u16string_view(row.utf16));
        EXPECT_EQ(ReadBack(json.Text(), folder_), row.expected) << json.Text();
        // What the writer itself wrote is valid JSON with no raw control byte.
        for (char c : json.Text())
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << json.Text();
    }
#endif
}

TEST_F(JsonWriterTest, NestingAndScalars) {
#ifdef ULC_PYTHON3
    sim::JsonWriter json;
    json.BeginObject()
        .Member("a \"key\"", 1)
        .Key("list")
        .BeginArray()
        .Number(-2147483648LL)
        .Number(9007199254740991LL)
        .Bool(true)
        .Bool(false)
        .Null()
        .BeginObject()
        .EndObject()
        .BeginArray()
        .EndArray()
        .BeginObject()
        .Member("x", "y")
        .Member("z", std::u16string(u"w"))
        .EndObject()
        .EndArray()
        .Key("empty")
        .BeginObject()
        .EndObject()
        .Member("last", 4294967295UL)
        .EndObject();
    EXPECT_EQ(ReadBack(json.Text(), folder_),
              "{\"a \\\"key\\\"\":1,\"list\":[-2147483648,9007199254740991,true,false,null,{},[],"
              "{\"x\":\"y\",\"z\":\"w\"}],\"empty\":{},\"last\":4294967295}")
        << json.Text();
#endif
}

} // namespace
