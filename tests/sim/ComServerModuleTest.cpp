// The library loaded by name through the loader, as a host loads it: its
// static objects before the entry point, its start-up and its COM entries.
#include <gtest/gtest.h>

#include <string>

#include "platform/ce/com.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace ct = ce::testing;

// FolderKeyOpens compares whole paths, so opening a parent or a subkey of this key is not counted.
constexpr const char16_t* kFolderKey =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\Folder";

class ComServerModuleTest : public ulctest::DeviceTest {
  protected:
    // The device has to be set up before the folder can be made on it. The ROM folder then points
    // at the built modules, which the tests load by bare name.
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
        ASSERT_TRUE(ce::SetRomFolder(ULC_MODULE_DIR));
    }
    void TearDown() override {
        // Reset so that the setting does not carry over into the next test.
        ce::SetRomFolder("");
        DeviceTest::TearDown();
    }
    // The count runs from the start of the test and is never reset, so two readings are compared
    // to see whether more opens came between them.
    static int FolderKeyOpens() {
        int n = 0;
        for (const auto& open : ct::RegistryOpens())
            if (open.path == kFolderKey)
                ++n;
        return n;
    }
};

TEST_F(ComServerModuleTest, ImageDecodersReadTheirPathBeforeAttach) {
    ASSERT_TRUE(ct::OpenFreshPimStore());
    int atAttach = -1, atDetach = -1;
    // The lambda holds the two counters by reference and runs again inside FreeLibrary, so they
    // must live until then. A value left at -1 would show that the entry was never reached.
    ct::SetModuleEntryObserver([&](const std::u16string& name, DWORD reason) {
        if (name != u"ulcpim.dll")
            return;
        (reason == DLL_PROCESS_ATTACH ? atAttach : atDetach) = FolderKeyOpens();
    });
    HMODULE library = LoadLibraryW(u"ulcpim.dll");
    ASSERT_NE(library, nullptr) << GetLastError();
    EXPECT_EQ(atAttach, 5) << "five image-decoder loaders, each reading ImageDecPath";
    bool threadCallsOff = false;
    for (const auto& m : ct::LoadedModules())
        if (m.name == u"ulcpim.dll")
            threadCallsOff = m.threadCallsDisabled;
    EXPECT_TRUE(threadCallsOff);

    auto canUnload = reinterpret_cast<HRESULT(CE_WINAPI*)()>(
        reinterpret_cast<void (*)()>(GetProcAddressW(library, u"DllCanUnloadNow")));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_EQ(ct::ActiveStoreLogons(), 1) << "the start-up's three stores";
    EXPECT_TRUE(FreeLibrary(library));
    // Still 5: neither the start-up nor the unloading opened the key again.
    EXPECT_EQ(atDetach, 5);
    EXPECT_EQ(ct::ActiveStoreLogons(), 0);
    EXPECT_EQ(ct::ModuleCountsOf(u"ulcpim.dll").detaches, 1);
}

TEST_F(ComServerModuleTest, WithoutAStoreTheLoadIsRefused) {
    HMODULE library = LoadLibraryW(u"ulcpim.dll");
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    auto counts = ct::ModuleCountsOf(u"ulcpim.dll");
    EXPECT_EQ(counts.attaches, 1);
    // A refused attach must leave nothing loaded, or the second load below would not start afresh.
    EXPECT_EQ(counts.detaches, 1) << "the refusal is followed by detach";
    EXPECT_TRUE(ct::LoadedModules().empty());
    // Loaded again once the store is there.
    ASSERT_TRUE(ct::OpenFreshPimStore());
    library = LoadLibraryW(u"ulcpim.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(FreeLibrary(library));
}

} // namespace
