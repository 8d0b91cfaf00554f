// The library's shared object loaded by name through the platform's loader,
// as a host loads it: its own resource sends its string loads to the
// language file.
#include <gtest/gtest.h>

#include <string>

#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

class LibraryModuleTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
        ASSERT_TRUE(ce::SetRomFolder(ULC_MODULE_DIR));
        // The library's start-up connects its three stores.
        ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    }
    void TearDown() override {
        ce::SetRomFolder("");
        DeviceTest::TearDown();
    }
    static std::u16string String(HMODULE m, UINT id) {
        WCHAR buffer[128];
        int n = LoadStringW(m, id, buffer, 128);
        return std::u16string(buffer, n > 0 ? n : 0);
    }
};

TEST_F(LibraryModuleTest, StringsOfTheLibraryComeFromTheLanguageFile) {
    HMODULE library = LoadLibraryW(u"ulcpim.dll");
    ASSERT_NE(library, nullptr) << GetLastError();
    HRSRC r = FindResourceW(library, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(222));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(LockResource(LoadResource(library, r))),
                             SizeofResource(library, r) / 2),
              u"Tavistra.dll");
    EXPECT_EQ(String(library, 40791), u"") << "the library holds no texts of its own";

    // With the language file in \Windows the library's own module serves
    // the texts, as the start-up's choice of where texts come from expects.
    const std::string texts =
        ulctest::ReadHostFile(std::string(ULC_SOURCE_DIR) + "/global/Tavistra.dll.0409.mui");
    ASSERT_FALSE(texts.empty());
    ulctest::WriteHostFile(Host(u"\\Windows\\Tavistra.dll.0409.mui"), texts);
    EXPECT_EQ(String(library, 40461), u"Send via MMS");
    EXPECT_FALSE(String(library, 40791).empty());
    EXPECT_FALSE(String(library, 40920).empty());
    EXPECT_EQ(ce::testing::ModuleCountsOf(u"Tavistra.dll.0409.mui").loads, 1);

    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_TRUE(ce::testing::LoadedModules().empty()) << "the language file went with it";
}

} // namespace
