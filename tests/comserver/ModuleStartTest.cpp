// Process attach and detach: the context, the stores, where texts come from,
// the screen resolution, and everything undone when a step fails.
#include <gtest/gtest.h>

#include "global/ResourceModule.h"
#include "global/ULC_Global.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/menus.h"
#include "tests/comserver/ComServerFixture.h"
#include "tests/support/ULC_TestAccess.h"

namespace {

namespace ct = ce::testing;
using ulctest::ComServerTest;

// Attaches and detaches the library through DllMain and checks the state it leaves: the module
// context, the three stores, the texts and the screen resolution. A refused attach destroys the
// stores and ULC_Global at once but may leave the context for detach, so tests look at both
// moments. The screen resolution outlives detach, and tests that depend on it set the cached
// values back to 0 first. The last test repeats attach with one fault at a time until a run meets
// none.
class ModuleStartTest : public ComServerTest {
  protected:
    // Everything an attach makes is gone: the stores logged off, the
    // resource module and ULC_Global destroyed.
    void ExpectUndone() {
        // A refused attach keeps its context until detach, unless the
        // context itself could not be allocated.
        if (g_moduleContext) {
            // The context outlives the stores here, so its pointers must be null; detach would
            // otherwise find stores that are gone.
            EXPECT_EQ(g_moduleContext->contactsStore, nullptr);
            EXPECT_EQ(g_moduleContext->appointmentsStore, nullptr);
            EXPECT_EQ(g_moduleContext->tasksStore, nullptr);
        }
        EXPECT_EQ(ULC_TestAccess::GlobalInstance(), nullptr);
        EXPECT_EQ(ct::ActiveStoreLogons(), 0);
    }
};

TEST_F(ModuleStartTest, AttachBuildsTheContext) {
    // The two axes differ so that a mix-up between them would show. The cached values are cleared
    // because an earlier attach in this process may have filled them.
    ce::SetScreenDpi(192, 144);
    screenDpiX = screenDpiY = 0;
    ASSERT_TRUE(Attach());
    ASSERT_NE(g_moduleContext, nullptr);
    EXPECT_EQ(g_moduleContext->contactsStore->Type(), POOM_CONTACT);
    EXPECT_EQ(g_moduleContext->appointmentsStore->Type(), POOM_APPOINTMENT);
    EXPECT_EQ(g_moduleContext->tasksStore->Type(), POOM_TASK);
    EXPECT_EQ(g_moduleContext->contactsStore->Count(), 0) << "connected";
    // Registering the same name again returns the same format number, so this compares with what
    // attach stored.
    EXPECT_EQ(g_moduleContext->itemRefFormat, RegisterClipboardFormatW(u"ItemRefArray"));
    EXPECT_EQ(ct::ActiveStoreLogons(), 1) << "three stores share one logon";
    EXPECT_EQ(screenDpiX, 192);
    EXPECT_EQ(screenDpiY, 144);
    EXPECT_EQ(ct::ScreenContextsTaken(), 0) << "the screen's context was given back";

    ULC_Global* global = ULC_TestAccess::GlobalInstance();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->moduleInstance, instance_);
    ASSERT_NE(global->resourceModule, nullptr);
    // The library's module has no texts: the language file serves them.
    EXPECT_EQ(global->resourceModule->Module(), nullptr);
    EXPECT_EQ(std::u16string(global->resourceModule->FileName()), u"Tavistra.dll.0409.mui");
    EXPECT_EQ(std::u16string(global->resourceModule->ResourceDllName()), u"Orbelle.dll");

    Detach();
    EXPECT_EQ(g_moduleContext, nullptr);
    EXPECT_EQ(ULC_TestAccess::GlobalInstance(), nullptr);
    EXPECT_EQ(ct::ActiveStoreLogons(), 0);
    Detach(); // a second detach does nothing
    EXPECT_EQ(g_moduleContext, nullptr);
}

TEST_F(ModuleStartTest, ALibraryWithItsOwnTextsServesThem) {
    // This module carries a string table of its own, unlike instance_, so attach uses it directly
    // instead of the language file.
    HMODULE own = ct::AddDataModule(
        u"Own.dll", "STRINGTABLE BEGIN 40791, \"Language: %s\" 40920, \"English\" END");
    ASSERT_TRUE(DllMain(own, DLL_PROCESS_ATTACH, nullptr));
    ResourceModule* r = ULC_TestAccess::GlobalInstance()->resourceModule;
    EXPECT_EQ(r->Module(), own);
    // The loader owns the library's module, so the resource module must not free it.
    EXPECT_FALSE(r->OwnsModule());
    EXPECT_EQ(std::u16string(r->ResourceDllName()), u"Orbelle.dll");
    // Detach is given the module that was attached. TearDown detaches once more with instance_,
    // which then finds nothing to undo.
    DllMain(own, DLL_PROCESS_DETACH, nullptr);
}

TEST_F(ModuleStartTest, ANullInstanceFailsAfterTheResolutionIsCached) {
    screenDpiX = screenDpiY = 0;
    ce::SetScreenDpi(131, 130);
    // The values 131 and 130 arrive even though attach fails, so the resolution step runs before
    // the instance is needed.
    EXPECT_FALSE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(screenDpiX, 131);
    EXPECT_EQ(screenDpiY, 130);
    ASSERT_NE(g_moduleContext, nullptr) << "kept until detach";
    ExpectUndone();
    Detach();
    EXPECT_EQ(g_moduleContext, nullptr);
    // The resolution is computed once per process.
    ce::SetScreenDpi(96, 96);
    // The screen now reports 96, but the cached 131 stays, even after a failed attach and a
    // detach.
    ASSERT_TRUE(Attach());
    EXPECT_EQ(screenDpiX, 131);
}

TEST_F(ModuleStartTest, AStoreThatCannotOpenRefusesTheLoad) {
    ASSERT_TRUE(ct::ArmFault(ct::kStoreLogon, 1, ct::FaultMode::Persistent));
    EXPECT_FALSE(Attach());
    ExpectUndone();
    // The fault would hit every logon, so a count of 1 shows that attach stopped at the first
    // store.
    EXPECT_EQ(ct::CallCount(ct::kStoreLogon), 1) << "the other stores were never created";
    ct::DisarmAllFaults();
    Detach();
    Detach();
    EXPECT_TRUE(Attach()) << "the next attach works";
}

TEST_F(ModuleStartTest, OtherReasonsAnswerTrueAndTouchNothing) {
    EXPECT_TRUE(DllMain(instance_, DLL_THREAD_ATTACH, nullptr));
    // Thread notices arrive here without an attach before them and must not create the context.
    EXPECT_TRUE(DllMain(instance_, DLL_THREAD_DETACH, nullptr));
    EXPECT_EQ(g_moduleContext, nullptr);
}

TEST_F(ModuleStartTest, CanUnloadFollowsTheCount) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // The count is raised by hand to stand for a live object; it is lowered again because TearDown
    // expects zero.
    ++moduleRefCount;
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    --moduleRefCount;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Each fault of attach in turn, transient and persistent: a refused attach
// has undone everything, detach (twice) is harmless, nothing leaks, and the
// next attach works.
TEST_F(ModuleStartTest, AttachUnderFaults) {
    const char* points[] = {ct::kHeapAlloc,  ct::kStoreLogon,        ct::kStoreFolder,
                            ct::kStoreItems, ct::kComInitialize,     ct::kComCreateInstance,
                            ct::kStringLoad, ct::kClipboardRegister, ct::kModuleLoad,
                            ct::kScreenDc};
    for (const char* point : points) {
        for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(point) + " call " + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : " transient"));
                ASSERT_LT(nth, 200);
                const long blocks = ct::LiveHeapBlocks();
                // With a cached resolution, attach would skip the screen's device context and that
                // fault point would never be reached.
                screenDpiX = 0;
                ct::ArmFault(point, nth, mode);
                const long before = ct::FaultsInjected(point);
                const bool attached = Attach();
                const bool injected = ct::FaultsInjected(point) > before;
                ct::DisarmFault(point);
                // An injected fault does not have to refuse the attach. Either everything is
                // undone or the context is complete up to the last store.
                if (!attached)
                    ExpectUndone();
                else
                    EXPECT_NE(g_moduleContext->tasksStore, nullptr);
                Detach();
                Detach();
                EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                EXPECT_EQ(ct::ActiveStoreLogons(), 0);
                if (!injected) {
                    EXPECT_TRUE(attached);
                    ulctest::RecordCleanPass(point, mode == ct::FaultMode::Persistent, nth);
                    // Compared as strings, since comparing the pointers would test addresses and
                    // not names.
                    if (point == std::string(ct::kHeapAlloc)) {
                        // A clean pass at nth means that nth - 1 calls were reached, so this asks
                        // for at least ten allocations.
                        EXPECT_GT(nth, 10) << "attach allocates the context, stores, texts";
                    }
                    break;
                }
            }
            // One more attach after the whole series, to show that no earlier failure left a
            // lasting state behind.
            ASSERT_TRUE(Attach()) << point;
            Detach();
        }
    }
}

} // namespace
