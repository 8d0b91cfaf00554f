// The set-up of a test program that reaches the PIM store through the
// platform's COM: the store's class registered (as the device's set-up has
// it), COM initialized on the main thread for the whole run, and one object
// made and released, so that the platform's lazy set-up (the apartment, its
// list of loaded servers) is done before a test first counts the heap.
#include <gtest/gtest.h>

#include "platform/ce/pimstore.h"
#include "platform/src/pim/pimserver.h"

namespace {

class PimServerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_EQ(DllRegisterServer(), S_OK);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        IPOutlookApp2* app = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPOutlookApp2, reinterpret_cast<void**>(&app)),
                  S_OK);
        BSTR text = SysAllocString(u"warm");
        SysFreeString(text);
        app->Release();
    }
    void TearDown() override { CoUninitialize(); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PimServerEnvironment);

} // namespace
