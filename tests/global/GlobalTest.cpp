// ULC_Global: its lifetime, initial values, teardown, copies and faults.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "global/ResourceModule.h"
#include "global/ULC_BlackList.h"
#include "global/ULC_Global.h"
#include "platform/ce/com.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/StringHelpers.h"
#include "tests/support/ULC_TestAccess.h"

namespace {

namespace ct = ce::testing;

// Follows the ULC_Global singleton from its creation on first use to its teardown, and checks what
// it owns on the way. ExpectInitial compares a fresh object member by member and serves the tests
// that create, destroy and recreate it. Two small owned objects report from their destructors: one
// counts that it was deleted, the other records what is still there at that moment of
// DestroyGlobal. The remaining tests cover memberwise copies, failing allocations and the
// platform's critical sections. DestroyGlobal runs after each test, since the singleton would
// otherwise live on into the next.
class GlobalTest : public ulctest::DeviceTest {
  protected:
    void TearDown() override {
        // Before the base class takes the device down, and harmless if the test has already
        // destroyed the object.
        ULC_Global::DestroyGlobal();
        DeviceTest::TearDown();
    }
};

// Words that must read as the constructor left them, member by member.
void ExpectInitial(const ULC_Global& g) {
    // Only reserved21, reserved22 and reserved27 start at 1; a constructor that merely zeroed the
    // memory would fail here.
    struct Word {
        const char* name;
        uint32_t value, expected;
    } words[] = {
        {"reserved3", g.reserved3, 0},
        {"reserved4", g.reserved4, 0},
        {"reserved5", g.reserved5, 0},
        {"reserved6", g.reserved6, 0},
        {"reserved10", g.reserved10, 0},
        {"reserved11", g.reserved11, 0},
        {"reserved21", g.reserved21, 1},
        {"reserved22", g.reserved22, 1},
        {"reserved23", g.reserved23, 0},
        {"drmCheckEnabled", g.drmCheckEnabled, 0},
        {"reserved25", g.reserved25, 0},
        {"reserved26", g.reserved26, 0},
        {"reserved27", g.reserved27, 1},
        {"reserved31", g.reserved31, 0},
        {"reserved32", g.reserved32, 0},
        {"reserved36", g.reserved36, 0},
        {"reserved37", g.reserved37, 0},
        {"reserved38", g.reserved38, 0},
        {"itemEntryFormat", g.itemEntryFormat, 0},
    };
    // EXPECT and not ASSERT, so that one run names each member that differs.
    for (const Word& w : words)
        EXPECT_EQ(w.value, w.expected) << w.name;
    const void* pointers[] = {g.resourceModule, g.ownedObject,       g.moduleInstance,
                              g.wininetModule,  g.module14,          g.imageDecoderModule,
                              g.audioEngine,    g.audioNotifyEngine, g.videoEngine,
                              g.cdmaModule,     g.engineModule,      g.blackList};
    // The number in the message counts from 0 through the list above: #0 is resourceModule and #6
    // is audioEngine.
    for (size_t i = 0; i < sizeof pointers / sizeof pointers[0]; ++i)
        EXPECT_EQ(pointers[i], nullptr) << "pointer member #" << i;
    // Compared apart from the list, as function pointers do not convert to const void*.
    EXPECT_EQ(g.crackUrl, nullptr);
    EXPECT_EQ(g.canonicalizeUrl, nullptr);
    for (const CString* s : {&g.text16, &g.genericTypeFilter, &g.text18, &g.text19, &g.text20})
        EXPECT_TRUE(s->IsSharedEmpty());
    // Stops before the null template would be read. An ASSERT in a helper leaves only the helper;
    // the calling test goes on.
    ASSERT_NE(g.rightsTemplate, nullptr);
    EXPECT_EQ(g.rightsTemplate->first, 0u);
    EXPECT_EQ(g.rightsTemplate->second, 0u);
    EXPECT_EQ(g.rightsTemplate->third, 2u);
    for (const CRITICAL_SECTION* cs : {&g.section7, &g.section8, &g.section9}) {
        EXPECT_EQ(cs->OwnerThread, nullptr);
        EXPECT_EQ(cs->LockCount, 0u);
    }
}

TEST_F(GlobalTest, CreatedOnFirstUseAndAgainAfterDestroy) {
    EXPECT_EQ(ULC_TestAccess::GlobalInstance(), nullptr);
    ULC_Global* g = ULC_Global::GetGlobal();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(ULC_Global::GetGlobal(), g);
    ExpectInitial(*g);

    // Values the constructor does not set (7 for 0, and 9 for the template's 2), so that an object
    // reused, or rebuilt in the same memory without being initialised, shows up in the second
    // ExpectInitial.
    g->drmCheckEnabled = 7;
    g->rightsTemplate->third = 9;
    ULC_Global::DestroyGlobal();
    EXPECT_EQ(ULC_TestAccess::GlobalInstance(), nullptr);
    EXPECT_EQ(ct::LiveHeapBlocks(), heapBlocksAtStart_) << "the object and its template freed";
    ULC_Global::DestroyGlobal(); // nothing there: harmless
    ULC_Global::DestroyGlobal();

    g = ULC_Global::GetGlobal();
    ASSERT_NE(g, nullptr);
    ExpectInitial(*g);
}

// The menus ask for the instance without making one: asking allocates
// nothing and answers the one GetGlobal made, until it is destroyed.
TEST_F(GlobalTest, ExistingInstanceIsAskedWithoutMakingOne) {
    EXPECT_EQ(ULC_Global::GetExistingGlobal(), nullptr);
    EXPECT_EQ(ULC_TestAccess::GlobalInstance(), nullptr);
    // The block count catches an object made and dropped again, which the null instance alone
    // would not.
    EXPECT_EQ(ct::LiveHeapBlocks(), heapBlocksAtStart_);
    ULC_Global* g = ULC_Global::GetGlobal();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(ULC_Global::GetExistingGlobal(), g);
    ULC_Global::DestroyGlobal();
    EXPECT_EQ(ULC_Global::GetExistingGlobal(), nullptr);
}

TEST_F(GlobalTest, ItemEntryFormatIsRegisteredOnce) {
    // Called with no singleton yet: the call makes it, registers the format and keeps the id in
    // itemEntryFormat.
    uint32_t id = ULC_Global::GetItemEntryCF();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(ULC_Global::GetItemEntryCF(), id);
    EXPECT_EQ(ULC_Global::GetGlobal()->itemEntryFormat, id);
    // Registering the same name again gives the same id, so code that registers it for itself and
    // code that asks the singleton can exchange data.
    EXPECT_EQ(RegisterClipboardFormatW(u"ItemRefArray"), id)
        << "the start-up's own registration agrees";
}

// Reports its deletion through the test's own counter, because the object is gone when the test
// looks. The counter must outlive it.
struct Owned : ULC_OwnedObject {
    explicit Owned(int* deleted) : deleted_(deleted) {}
    // Reached through the base class pointer that the singleton holds, so the base needs its
    // virtual destructor for this to run.
    ~Owned() override { ++*deleted_; }
    int* deleted_;
};

TEST_F(GlobalTest, TeardownReleasesWhatTheObjectOwns) {
    ASSERT_TRUE(CreateDirectoryW(u"\\My Documents", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\My Documents\\UAContents", nullptr));
    ASSERT_TRUE(ce::SetRomFolder(ULC_TEST_MODULE_DIR));
    ULC_Global* g = ULC_Global::GetGlobal();
    ASSERT_NE(g, nullptr);
    // One module under four references stands for the four owned modules.
    for (HMODULE* member : {&g->wininetModule, &g->cdmaModule, &g->engineModule, &g->module14}) {
        *member = LoadLibraryW(u"Probe.dll");
        // Each LoadLibrary of a module already loaded gives the same handle and adds a reference,
        // so four members now hold four references.
        ASSERT_NE(*member, nullptr);
    }
    ASSERT_NE(ULC_Global::GetBlackList(), nullptr);
    int deleted = 0;
    g->ownedObject = new Owned(&deleted);
    // Not owned: left alone (these would crash if touched).
    ResourceModule holder;
    g->resourceModule = &holder;
    g->audioEngine = reinterpret_cast<ULC_AudioEngine*>(0x10);
    g->videoEngine = reinterpret_cast<ULC_VideoEngine*>(0x20);
    // Another module than Probe.dll, so that a wrong release of the image decoder would show by
    // itself.
    HMODULE decoder = LoadLibraryW(u"Plain.dll");
    g->imageDecoderModule = decoder;
    g->text18 = CString(u"released with the object");

    ULC_Global::DestroyGlobal();
    EXPECT_EQ(deleted, 1);
    ct::ModuleCounts probe = ct::ModuleCountsOf(u"Probe.dll");
    // A module detaches when its last reference goes. Had teardown missed one of the four members,
    // this would be 0.
    EXPECT_EQ(probe.detaches, 1) << "all four references released";
    EXPECT_EQ(probe.unloads, 1);
    ASSERT_EQ(ct::LoadedModules().size(), 1u);
    EXPECT_EQ(ct::LoadedModules()[0].name, u"Plain.dll") << "the image decoder is not the object's";
    // Succeeds only because teardown left the test's own reference alone.
    EXPECT_TRUE(FreeLibrary(decoder));
    ce::SetRomFolder("");
}

// What the object still holds when teardown reaches its owned object: the
// template, the WinINet and CDMA modules and the black list are gone; the
// engine module, member 14 and the strings are not yet.
struct TeardownProbe : ULC_OwnedObject {
    explicit TeardownProbe(ULC_Global* g) : g_(g) {}
    // Runs in the middle of DestroyGlobal, while the singleton's memory is still valid, so its
    // members can be read here.
    ~TeardownProbe() override {
        templateGone = g_->rightsTemplate == nullptr;
        blackListGone = g_->blackList == nullptr;
        for (const char16_t* name : {u"Wininet.mui", u"Cdma.mui", u"Engine.mui", u"Other.mui"})
            unloadedBefore.push_back(ct::ModuleCountsOf(name).unloads);
        // Both are read as pointers, while the counts above tell whether the modules behind them
        // were really unloaded.
        engineHeld = g_->engineModule != nullptr && g_->module14 != nullptr;
        filter = ulctest::Text(g_->genericTypeFilter);
    }
    ULC_Global* g_;
    // Static, because the probe is deleted during the teardown and the test reads the results
    // afterwards.
    static inline bool templateGone, blackListGone, engineHeld;
    static inline std::vector<int> unloadedBefore;
    static inline std::u16string filter;
};

TEST_F(GlobalTest, TeardownRunsInItsOrder) {
    ULC_Global* g = ULC_Global::GetGlobal();
    ASSERT_NE(g, nullptr);
    const char* script = "STRINGTABLE BEGIN 1, \"x\" END";
    // Four separate modules, each with its own unload count. Four references to one module would
    // show that all were released but not in which order.
    g->wininetModule = ct::AddDataModule(u"Wininet.mui", script);
    g->cdmaModule = ct::AddDataModule(u"Cdma.mui", script);
    g->engineModule = ct::AddDataModule(u"Engine.mui", script);
    g->module14 = ct::AddDataModule(u"Other.mui", script);
    ASSERT_NE(ULC_Global::GetBlackList(), nullptr);
    g->genericTypeFilter = CString(u"*");
    // Static results outlast a test run; if the test were repeated in one process, the list would
    // grow to eight entries and the comparison with four would fail.
    TeardownProbe::unloadedBefore.clear();
    g->ownedObject = new TeardownProbe(g);

    ULC_Global::DestroyGlobal();
    EXPECT_TRUE(TeardownProbe::templateGone);
    EXPECT_TRUE(TeardownProbe::blackListGone);
    // In the order the probe asks: WinINet 1, CDMA 1, engine module 0, member 14 0.
    EXPECT_EQ(TeardownProbe::unloadedBefore, (std::vector<int>{1, 1, 0, 0}))
        << "WinINet and CDMA before, the engine module and member 14 after";
    EXPECT_TRUE(TeardownProbe::engineHeld);
    EXPECT_EQ(TeardownProbe::filter, u"*") << "the strings go last";
    EXPECT_TRUE(ct::LoadedModules().empty());
    EXPECT_EQ(ct::LiveHeapBlocks(), heapBlocksAtStart_);
}

TEST_F(GlobalTest, CopiesAreMemberwise) {
    ULC_Global* g = ULC_Global::GetGlobal();
    ASSERT_NE(g, nullptr);
    g->genericTypeFilter = CString(u"*");
    g->drmCheckEnabled = 1;
    // An odd value inside the section, so that the memcmp below compares more than two freshly
    // initialised sections.
    g->section8.dwContentions = 3;

    // Raw storage, so that no destructor runs at the end of the scope. The copy holds the same
    // template pointer as the singleton and must not release it.
    alignas(ULC_Global) unsigned char storage[sizeof(ULC_Global)];
    auto* copy = new (storage) ULC_Global(*g);
    EXPECT_EQ(copy->genericTypeFilter.GetBuffer(), g->genericTypeFilter.GetBuffer()) << "shared";
    // One buffer, two holders: copying a CString adds a reference and copies no text.
    EXPECT_EQ(g->genericTypeFilter.Header()->refCount, 2);
    EXPECT_EQ(copy->rightsTemplate, g->rightsTemplate) << "pointers copied as they are";
    EXPECT_EQ(std::memcmp(&copy->section8, &g->section8, sizeof(CRITICAL_SECTION)), 0);
    EXPECT_EQ(copy->drmCheckEnabled, 1u);

    copy->drmCheckEnabled = 5;
    // Set in the copy alone, so that after the assignment the singleton can have it only from
    // there.
    copy->text19 = CString(u"copy's own");
    *g = *copy;
    EXPECT_EQ(g->drmCheckEnabled, 5u);
    EXPECT_EQ(g->text19.GetBuffer(), copy->text19.GetBuffer());

    // The copy shares what the singleton owns; only its string shares go.
    for (CString* s :
         {&copy->text16, &copy->genericTypeFilter, &copy->text18, &copy->text19, &copy->text20})
        s->~CString();
    // The count was 2 after the copy, stayed 2 through the assignment, as both still held the same
    // text, and is 1 now that the copy's string has ended.
    EXPECT_EQ(g->genericTypeFilter.Header()->refCount, 1);
}

TEST_F(GlobalTest, FailedAllocationsLeaveNoObject) {
    for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE("allocation #" + std::to_string(nth) +
                         (mode == ct::FaultMode::Persistent ? " persistent" : ""));
            // Creating the object takes few allocations; the limit ends a loop that never runs
            // clean.
            ASSERT_LT(nth, 10);
            ASSERT_TRUE(ct::ArmFault(ct::kHeapAlloc, nth, mode));
            ULC_Global* g = ULC_Global::GetGlobal();
            bool faulted = ct::FaultsInjected(ct::kHeapAlloc) > 0;
            ct::DisarmAllFaults();
            ct::ResetPlatform();
            // The nth allocation was never reached, so the whole creation ran undisturbed and must
            // be perfect. This also ends the loop.
            if (!faulted) {
                ASSERT_NE(g, nullptr);
                ExpectInitial(*g);
                ULC_Global::DestroyGlobal();
                break;
            }
            EXPECT_EQ(g, nullptr);
            EXPECT_EQ(ULC_TestAccess::GlobalInstance(), nullptr);
            // Holds for a late fault too: if the template cannot be had, the object's own block
            // must be given back.
            EXPECT_EQ(ct::LiveHeapBlocks(), heapBlocksAtStart_);
            g = ULC_Global::GetGlobal();
            ASSERT_NE(g, nullptr) << "the next call works";
            ExpectInitial(*g);
            // The next round needs an empty singleton, or GetGlobal would return the existing one
            // and allocate nothing.
            ULC_Global::DestroyGlobal();
        }
    }
}

TEST_F(GlobalTest, CriticalSectionsNest) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The same thread may enter again without blocking; each Enter needs its own Leave.
    EnterCriticalSection(&cs);
    EXPECT_EQ(cs.LockCount, 2u);
    LeaveCriticalSection(&cs);
    // One of the two entries is left, so the thread still owns the section. The owner is cleared
    // only when the count gets to 0.
    EXPECT_NE(cs.OwnerThread, nullptr);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(cs.OwnerThread, nullptr);
    LeaveCriticalSection(&cs); // not held: ignored
    EXPECT_EQ(cs.LockCount, 0u);
    DeleteCriticalSection(&cs);
}

TEST_F(GlobalTest, CriticalSectionsExcludeOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // A plain long with no atomic access: only the section keeps the two threads' updates apart.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            EnterCriticalSection(&cs);
            long seen = counter;
            // Gives the other thread its chance between the read and the write. Without exclusion
            // both could read 5 and both write 6, and one step would be lost.
            std::this_thread::yield();
            counter = seen + 1;
            LeaveCriticalSection(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // Two threads of 20000 steps each; a lost update would leave the sum short.
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(cs.OwnerThread, nullptr);
    DeleteCriticalSection(&cs);
}

} // namespace
