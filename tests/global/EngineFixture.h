// A fresh device whose ROM holds the stand-in modules (the engine module,
// the CDMA module, WinINet), with pauses recorded and skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "global/Engines.h"
#include "global/ULC_Global.h"
#include "modules/Quorvex.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace ulctest {

class EngineTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
#if !defined(_WIN32)
        romBefore_ = ce::RomFolder();
        ASSERT_TRUE(ce::SetRomFolder(ULC_MODULE_DIR));
        ce::testing::SkipSleeps(true);
#endif
        // In the Windows build the platform's loader finds the stand-in
        // modules beside the program, and WinINet is the platform's own.
    }
    void TearDown() override {
        ULC_Global::DestroyGlobal();
#if !defined(_WIN32)
        ce::SetRomFolder(romBefore_);
#endif
        DeviceTest::TearDown();
    }

    // An entry of the loaded engine module, null when it is not loaded.
    template <typename Fn> static Fn Engine(const char16_t* name) {
        ULC_Global* g = ULC_Global::GetGlobal();
        if (!g || !g->engineModule)
            return nullptr;
        return reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddressW(g->engineModule, name)));
    }
    static QuorvexStats Stats() {
        QuorvexStats s{};
        auto stats = Engine<QvxStatsFn>(u"QvxStats");
        if (stats)
            stats(&s);
        return s;
    }
    static QuorvexEngineInfo Info(uint32_t handle) {
        QuorvexEngineInfo info{};
        auto get = Engine<QvxEngineInfoFn>(u"QvxEngineInfo");
        if (get)
            get(handle, &info);
        return info;
    }
    static bool EngineLoaded() {
        return ModuleLoaded(u"Quorvex.dll");
    }
    static bool ModuleLoaded(const std::u16string& name) {
#if defined(_WIN32)
        return GetModuleHandleW(name.c_str()) != nullptr;
#else
        for (const auto& m : ce::testing::LoadedModules())
            if (m.name == name)
                return true;
        return false;
#endif
    }

    std::string romBefore_;
};

} // namespace ulctest
