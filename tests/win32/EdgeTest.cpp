// The Windows build's edge, where the device's platform and the desktop's
// differ in name: the wide entry look-up.
#include <gtest/gtest.h>

#include "platform/ce/modules.h"

extern "C" __declspec(dllimport) FARPROC __stdcall GetProcAddress(HMODULE module, const char* name);

namespace {

TEST(EdgeTest, WideEntryLookUpFindsThePlatformsEntries) {
    HMODULE kernel = LoadLibraryW(u"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetProcAddressW(kernel, u"GetTickCount"), GetProcAddress(kernel, "GetTickCount"));
    EXPECT_NE(GetProcAddressW(kernel, u"GetTickCount"), nullptr);
    for (const char16_t* missing : {u"NoSuchEntry", u"GetTick\u00e7ount", u""}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddressW(kernel, missing), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    FreeLibrary(kernel);
}

} // namespace
