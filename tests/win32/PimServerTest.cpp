// The PIM store as the platform's COM meets it: its class registered as the
// device has it, created by CoCreateInstance in pimstore.dll (the same
// module, and store, that the test program imports), and kept loaded exactly
// while an object of it lives or its class object is locked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/registry.h"
#include "platform/src/pim/pimserver.h"
#include "platform/testing/pim.h"
#include "tests/platform/PimStoreFixture.h"

namespace {

using ce::testing::PimBuilder;
using ulctest::PimStoreTest;

std::u16string ReadText(HKEY key, const char16_t* name) {
    WCHAR text[64] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(text) - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return u"<none>";
    return text;
}

TEST(PimServer, TheRegistrationNamesTheDllAndItsThreadingModel) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                            u"CLSID\\{05058F23-20BE-11D2-8F18-0000F87A4335}\\InprocServer32", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadText(key, nullptr), u"pimstore.dll");
    EXPECT_EQ(ReadText(key, u"ThreadingModel"), u"Free");
    RegCloseKey(key);
    // Again, as a second set-up would: the same key, the same values.
    EXPECT_EQ(DllRegisterServer(), S_OK);
}

TEST_F(PimStoreTest, ThePlatformsCreationReachesOurServerAndItsStore) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    IPOutlookApp2* app = App(); // CoCreateInstance, the platform's
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The object logged on to the store this program opened: one module.
    EXPECT_EQ(ce::testing::ActiveStoreLogons(), 1);

    // A folder keeps its application object, and so the server, alive.
    ComRef<IFolder> folder;
    ASSERT_EQ(app->GetDefaultFolder(olFolderContacts, folder.Out()), S_OK);
    app_.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    folder.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(ce::testing::ActiveStoreLogons(), 0);
}

TEST(PimServer, TheClassObjectServesOneClassAndItsLocksHoldTheServer) {
    void* object = reinterpret_cast<void*>(uintptr_t{0xDEADBEEF});
    EXPECT_EQ(DllGetClassObject(IID_IPOutlookApp2, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_Application, IID_IClassFactory, nullptr), E_INVALIDARG);
    EXPECT_EQ(DllGetClassObject(CLSID_Application, IID_IPOutlookApp2, &object), E_NOINTERFACE);

    ComRef<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_Application, IID_IClassFactory,
                                reinterpret_cast<void**>(factory.Out())),
              S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // An unlock more than was locked does not go below none.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Host paths are UTF-8, as SQLite takes them, also where the C runtime's
// narrow calls would read the ANSI code page: a store read-only in a folder
// named beyond ASCII finds the log another connection left beside it.
TEST_F(PimStoreTest, AStoreUnderAFolderNamedBeyondAsciiReadsItsLogReadOnly) {
    const std::string folder = root_ + "/M\xC3\xBCller \xE6\x97\xA5"; // "Müller 日"
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(ce::FromUtf8(folder))));
    const std::string file = folder + "/pim.db";
    ASSERT_TRUE(ce::OpenPimDatabase(file, nullptr));
    // Another connection keeps the log when the store closes, and the item in it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM items", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const long oid = PimBuilder().Contact().Set(kPropFirstName, u"Kept").Save();
    ASSERT_NE(oid, 0);
    ce::ClosePimDatabase();
    EXPECT_TRUE(ulctest::HostFileExists(file + "-wal"));

    std::string error;
    ASSERT_TRUE(ce::OpenPimDatabase(file, &error, true)) << error;
    EXPECT_EQ(ce::testing::StoredText(oid, kPropFirstName), u"Kept");
    ce::ClosePimDatabase();
    sqlite3_close(other);
}

} // namespace
