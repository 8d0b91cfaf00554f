// The language file built as the device has it, a resource-only module
// compiled by windres from the STRINGTABLE text the Linux build parses, and
// loaded by the platform's own loader (a data load) and LoadStringW.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "LanguageTexts.h"

namespace {

class LanguageFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = LoadLibraryExW(ULC_MODULE_DIR_W L"/Tavistra.dll.0409.mui", nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (module_)
            FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_F(LanguageFileTest, EveryTextOfTheFileLoadsAsWritten) {
    ASSERT_GT(sizeof kLanguageTexts / sizeof kLanguageTexts[0], 10u);
    for (const LanguageText& row : kLanguageTexts) {
        SCOPED_TRACE(row.id);
        wchar_t text[1024];
        int length = LoadStringW(module_, row.id, text, 1024);
        EXPECT_EQ(std::wstring(text, length > 0 ? length : 0), row.text);
        // The string block of the id is a resource of its own.
        EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(row.id / 16 + 1),
                                MAKEINTRESOURCEW(6) /* RT_STRING */),
                  nullptr);
    }
}

TEST_F(LanguageFileTest, AnIdNotInTheFileLoadsNothing) {
    wchar_t text[16] = L"untouched";
    EXPECT_EQ(LoadStringW(module_, 1, text, 16), 0);
    // A buffer too small gets the text cut and terminated.
    const LanguageText& first = kLanguageTexts[0];
    ASSERT_GT(wcslen(first.text), 4u);
    EXPECT_EQ(LoadStringW(module_, first.id, text, 5), 4);
    EXPECT_EQ(std::wstring(text), std::wstring(first.text, 4));
}

} // namespace
