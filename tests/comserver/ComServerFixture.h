// A device with a PIM store and the language file, the library attached as
// the loader attaches it, and a host's helpers: a menu, an extension made
// through DllGetClassObject with a site carrying the selection, and the
// invoke record. TearDown detaches and checks that every COM object went.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comserver/ClassIds.h"
#include "comserver/ModuleContext.h"
#include "platform/ce/comhost.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/ce/shell.h"
#include "platform/ce/shellhost.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace ulctest {

class ComServerTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(ce::testing::OpenFreshPimStore());
        ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
        ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr));
        const std::string texts =
            ReadHostFile(std::string(ULC_SOURCE_DIR) + "/global/Tavistra.dll.0409.mui");
        ASSERT_FALSE(texts.empty());
        WriteHostFile(Host(u"\\Windows\\Tavistra.dll.0409.mui"), texts);
        // The library's own module, without texts: they come from the file.
#if defined(_WIN32)
        // Its objects are this program's, whose module has no texts; the
        // platform's loader finds the language file beside the program.
        instance_ = GetModuleHandleW(nullptr);
#else
        instance_ = ce::testing::AddDataModule(u"ulcpim.dll", "STRINGTABLE BEGIN END");
#endif
        ASSERT_NE(instance_, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(moduleRefCount, 0) << "a COM object or server lock was left";
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
        Detach();
        EXPECT_EQ(g_moduleContext, nullptr);
        EXPECT_EQ(ce::testing::ActiveStoreLogons(), 0);
        EXPECT_EQ(ce::LiveMessagingObjects(), 0);
        EXPECT_EQ(ce::LiveMessagingBuffers(), 0);
        moduleRefCount = 0; // a failed test must not fail the next one
        DeviceTest::TearDown();
    }

    bool Attach() {
        return DllMain(instance_, DLL_PROCESS_ATTACH, nullptr) != FALSE;
    }
    void Detach() {
        DllMain(instance_, DLL_PROCESS_DETACH, nullptr);
    }

    // An extension of the class with the given interface, its site holding
    // the selection block; null (with a test failure) when it cannot be made.
    template <class Interface>
    Interface* Create(const CLSID& clsid, REFIID iid, const std::string& block) {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        if (!factory)
            return nullptr;
        Interface* object = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
        factory->Release();
        if (!object)
            return nullptr;
        IObjectWithSite* withSite = nullptr;
        object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite));
        EXPECT_NE(withSite, nullptr);
        if (withSite) {
            IUnknown* site = CeCreateSelectionSite(
                g_moduleContext ? g_moduleContext->itemRefFormat : 0, block.data(), block.size());
            EXPECT_NE(site, nullptr);
            withSite->SetSite(site);
            if (site)
                site->Release();
            withSite->Release();
        }
        return object;
    }
    IContextMenu* CreateMenuExtension(const CLSID& clsid, const std::vector<long>& oids) {
        return Create<IContextMenu>(clsid, IID_IContextMenu, CeItemRefArrayBlock(oids));
    }

    static CMINVOKECOMMANDINFO Invoke(const WCHAR* verb) {
        CMINVOKECOMMANDINFO info{};
        info.size = kInvokeRecordSize;
        info.verb = verb;
        return info;
    }
    static CMINVOKECOMMANDINFO InvokeId(UINT id) {
        return Invoke(reinterpret_cast<const WCHAR*>(static_cast<UINT_PTR>(id)));
    }

    // The texts of the menu's items, top to bottom, "(grayed)" after a grayed one.
    static std::vector<std::u16string> Shown(HMENU menu) {
        std::vector<std::u16string> out;
        for (const ce::MenuItem& item : ce::MenuTree(menu))
            out.push_back(item.text + (item.grayed ? u" (grayed)" : u""));
        return out;
    }

    HMODULE instance_ = nullptr;
};

} // namespace ulctest
