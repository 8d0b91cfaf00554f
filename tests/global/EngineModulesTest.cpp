// The modules ULC_Global loads on demand and the three engine instances.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "global/Engines.h"
#include "global/ULC_Global.h"
#include "modules/Quorvex.h"
#include "platform/ce/heap.h"
#include "platform/ce/modules.h"
#include "platform/ce/wininet.h"
#include "platform/testing/testing.h"
#include "tests/global/EngineFixture.h"
#include "tests/support/RegistryHelpers.h"
#include "tests/support/ULC_TestAccess.h"

namespace {

namespace ct = ce::testing;
using ulctest::EngineTest;

// Checks how ULC_Global loads the engine, CDMA and WinINet modules on demand, and how the audio,
// notify and video instances come and go on top of the engine module. The static calls act on one
// singleton whose members cache each module and instance; the tests read those members beside the
// platform's counts of loads and pauses. The last Uninit takes the engine module away, so figures
// asked of the module itself must be read before that. The later tests refuse modules, entries and
// allocations, and look for null results, leaks and recovery.
const char16_t* const kUiKey = u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI";
const char16_t* const kFolderKey = u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\Folder";

using ModuleTest = EngineTest;

TEST_F(ModuleTest, EngineModuleLoadedOnceAndReleasedWithAPause) {
    HMODULE m = ULC_Global::GetEngineDll();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ULC_Global::GetEngineDll(), m);
    EXPECT_EQ(ULC_Global::GetGlobal()->engineModule, m);
    // The platform's count shows what equal handles cannot: a second LoadLibrary would give the
    // same handle and only add a reference.
    EXPECT_EQ(ct::ModuleCountsOf(u"Quorvex.dll").loads, 1);
    EXPECT_TRUE(ct::Sleeps().empty());

    EXPECT_EQ(ULC_Global::UnloadEngineModule(), 1);
    EXPECT_EQ(ULC_Global::GetGlobal()->engineModule, nullptr);
    EXPECT_FALSE(EngineLoaded());
    // The whole list is compared, so this holds the number of pauses (one) as well as the length
    // (150 ms).
    EXPECT_EQ(ct::Sleeps(), std::vector<DWORD>{150});
    // Nothing loaded: nothing released, no pause.
    EXPECT_EQ(ULC_Global::UnloadEngineModule(), 1);
    // Still the one pause from the first unload. The answer 1 is the same in both cases, so only
    // the pause list tells them apart.
    EXPECT_EQ(ct::Sleeps().size(), 1u);
}

TEST_F(ModuleTest, MissingEngineModuleIsTriedAgain) {
    // Hidden under another casing than the name it is loaded by: module names are matched without
    // regard to case.
    ct::HideModule(u"quorvex.DLL");
    EXPECT_EQ(ULC_Global::GetEngineDll(), nullptr);
    // A failed load leaves the member null, and that is what lets the next call try again.
    EXPECT_EQ(ULC_Global::GetGlobal()->engineModule, nullptr);
    ct::ResetPlatform(); // the module is back
    EXPECT_NE(ULC_Global::GetEngineDll(), nullptr);
}

TEST_F(ModuleTest, WinInetEntriesFollowTheModule) {
    ASSERT_EQ(ULC_Global::LoadWinINet(), 1);
    ULC_Global* g = ULC_Global::GetGlobal();
    ASSERT_NE(g->wininetModule, nullptr);
    EXPECT_EQ(g->crackUrl, GetProcAddressW(g->wininetModule, u"InternetCrackUrlW"));
    EXPECT_NE(g->crackUrl, nullptr);
    EXPECT_NE(g->canonicalizeUrl, nullptr);
    EXPECT_EQ(ULC_Global::LoadWinINet(), 1);
    // The second LoadWinINet answered 1 from the cached member; a second real load would need a
    // second release.
    EXPECT_EQ(ct::ModuleCountsOf(u"Wininet.Dll").loads, 1) << "loaded once";

    EXPECT_EQ(ULC_Global::UnloadWinINet(), 1);
    EXPECT_EQ(g->wininetModule, nullptr);
    EXPECT_EQ(g->crackUrl, nullptr) << "no entry outlives its module";
    EXPECT_EQ(g->canonicalizeUrl, nullptr);
    EXPECT_FALSE(ModuleLoaded(u"Wininet.Dll"));
    // With nothing loaded the unload still answers 1, so callers need not know whether a load came
    // before.
    EXPECT_EQ(ULC_Global::UnloadWinINet(), 1);

    // An entry the module lacks stays null; the load still counts.
    ct::HideModuleEntry(u"Wininet.Dll", "InternetCanonicalizeUrlW");
    ASSERT_EQ(ULC_Global::LoadWinINet(), 1);
    EXPECT_NE(g->crackUrl, nullptr);
    EXPECT_EQ(g->canonicalizeUrl, nullptr);
    // Unloaded first, because a module still held would make the next LoadWinINet answer 1 without
    // meeting the hidden module.
    ULC_Global::UnloadWinINet();

    ct::HideModule(u"Wininet.Dll");
    EXPECT_EQ(ULC_Global::LoadWinINet(), 0);
    EXPECT_EQ(g->wininetModule, nullptr);
}

TEST_F(ModuleTest, CdmaModuleOnlyWhileTheSettingIsOn) {
    // The setting has not been written yet: a missing value counts as off, and the answer is null.
    EXPECT_EQ(ULC_Global::GetCdmaDll(), nullptr);
    EXPECT_EQ(ct::ModuleCountsOf(u"Nimbrel.dll").loads, 0) << "nothing loaded while off";

    // The earlier refusal is not remembered. The setting is looked at again on the next call, so
    // it can be switched on while the singleton lives.
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kUiKey, u"EnableCDMATimeStamp", 1));
    HMODULE m = ULC_Global::GetCdmaDll();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ULC_Global::GetCdmaDll(), m);
    EXPECT_EQ(ct::ModuleCountsOf(u"Nimbrel.dll").loads, 1);
    // Switched off again: the module loaded before is still handed out.
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kUiKey, u"EnableCDMATimeStamp", 0));
    // The setting guards the load and not the use: once the member holds a module, a value of 0 no
    // longer matters.
    EXPECT_EQ(ULC_Global::GetCdmaDll(), m);

    ULC_Global::DestroyGlobal();
    EXPECT_FALSE(ModuleLoaded(u"Nimbrel.dll")) << "teardown releases it";
}

using InstanceTest = EngineTest;

TEST_F(InstanceTest, AudioInstanceInitialisedOnceWithTheAudioTable) {
    ULC_Global* g = ULC_Global::GetGlobal();
    // A marker, compared and not followed. It has to be set before the Init, which passes the
    // member's value on to the engine.
    g->moduleInstance = reinterpret_cast<HINSTANCE>(0x1234);
    ULC_AudioEngine* a = ULC_Global::InitAudioInstance();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g->audioEngine, a);
    // Handle 0 stands for no engine, so a live instance must carry another value.
    EXPECT_NE(a->handle, 0u);
    EXPECT_EQ(ULC_Global::InitAudioInstance(), a);
    EXPECT_EQ(Stats().creates, 1);
    EXPECT_EQ(Stats().inits, 1) << "no second initialisation";

    QuorvexEngineInfo info = Info(a->handle);
    EXPECT_EQ(info.video, 0);
    EXPECT_EQ(info.instance, g->moduleInstance);
    EXPECT_EQ(std::u16string(info.decoderFolder), u"\\windows\\");
    const EngineCallbacks& t = info.callbacks;
    // 0x7F is binary 0111 1111: bits 0 to 6 are set and bit 7 is clear, which agrees with
    // convertYuvToBgr being null below.
    EXPECT_EQ(info.slotsSet, 0x7Fu) << "slots 0-6";
    EXPECT_EQ(t.queryRights, &QueryRights);
    EXPECT_EQ(t.createBitmap, &CreateBitmap);
    EXPECT_EQ(t.freeBitmap, &FreeBitmap);
    EXPECT_EQ(t.isDrmSupported, &IsDrmSupported);
    EXPECT_EQ(t.checkDrmFile, &CheckDrmFile);
    EXPECT_EQ(t.verifyDrmUse, &VerifyDrmUse);
    EXPECT_EQ(t.getMediaType, &GetMediaType);
    EXPECT_EQ(t.convertYuvToBgr, nullptr);

    // The notify instance is a second audio engine of its own.
    ULC_AudioEngine* n = ULC_Global::InitAudioNotifyInstance();
    ASSERT_NE(n, nullptr);
    EXPECT_NE(n, a);
    EXPECT_NE(n->handle, a->handle);
    EXPECT_EQ(Info(n->handle).slotsSet, 0x7Fu);
    // The notify instance goes first and leaves the engine module to the audio one, whose Uninit
    // is then the last and unloads it. Neither a nor n may be used after its Uninit.
    ULC_Global::UninitAudioNotifyInstance();
    ULC_Global::UninitAudioInstance();
}

TEST_F(InstanceTest, VideoInstanceGetsTheVideoTableAndFolder) {
    // Written without a trailing backslash and naming a folder that does not exist, so the Init
    // has to supply both. It must be in the registry before the Init reads it.
    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kFolderKey, u"VideoDecPath", u"\\Decoders"));
    ULC_VideoEngine* v = ULC_Global::InitVideoInstance();
    ASSERT_NE(v, nullptr);
    QuorvexEngineInfo info = Info(v->handle);
    EXPECT_EQ(info.video, 1);
    EXPECT_EQ(std::u16string(info.decoderFolder), u"\\Decoders\\") << "a trailing backslash";
    EXPECT_TRUE(DeviceFileExists(u"\\Decoders")) << "the folder is made";
    // 0xBF is binary 1011 1111: only bit 6 is clear. The audio table has getMediaType and no YUV
    // conversion; the video table has it the other way round.
    EXPECT_EQ(info.slotsSet, 0xBFu) << "slots 0-5 and 7";
    EXPECT_EQ(info.callbacks.getMediaType, nullptr);
    EXPECT_EQ(info.callbacks.convertYuvToBgr, &ConvertYuvToBgr);
    ULC_Global::UninitVideoInstance();
}

TEST_F(InstanceTest, LastInstanceTakesTheEngineModuleWithIt) {
    ASSERT_NE(ULC_Global::InitAudioInstance(), nullptr);
    ASSERT_NE(ULC_Global::InitVideoInstance(), nullptr);
    ULC_Global* g = ULC_Global::GetGlobal();

    EXPECT_EQ(ULC_Global::UninitAudioInstance(), 1);
    EXPECT_EQ(g->audioEngine, nullptr);
    EXPECT_NE(g->engineModule, nullptr) << "the video instance still needs it";
    // The counts come from the module itself, so they can be read only while the video instance
    // keeps it loaded. After the last Uninit, Stats() would find no entry and return zeros; the
    // checks there use the platform's counts.
    EXPECT_EQ(Stats().releases, 1);
    EXPECT_EQ(Stats().liveEngines, 1);
    EXPECT_TRUE(ct::Sleeps().empty());

    EXPECT_EQ(ULC_Global::UninitVideoInstance(), 1);
    EXPECT_EQ(g->videoEngine, nullptr);
    EXPECT_EQ(g->engineModule, nullptr);
    EXPECT_FALSE(EngineLoaded());
    // One pause for two Uninits: it belongs to the unloading of the module and not to the release
    // of an instance.
    EXPECT_EQ(ct::Sleeps(), std::vector<DWORD>{150});
    EXPECT_EQ(ct::ModuleCountsOf(u"Quorvex.dll").unloads, 1);

    // Nothing live: 1, and nothing is loaded for it.
    EXPECT_EQ(ULC_Global::UninitVideoInstance(), 1);
    // The count stays at the one load of the first Init, so an Uninit with nothing live does not
    // bring the module back.
    EXPECT_EQ(ct::ModuleCountsOf(u"Quorvex.dll").loads, 1);
}

// Each way an instance cannot be had: the Init gives null, the member stays
// empty, nothing leaks, and the engine saw exactly these calls.
TEST_F(InstanceTest, FailureRows) {
    // What one failure should leave behind. In "create answers 0" the engine is asked once
    // (creates 1), init is never reached (inits 0), and the clean-up releases handle 0 twice, so
    // releases and releasesOfNoEngine are both 2. In "no init entry" the one release is of a real
    // engine: releases 1, releasesOfNoEngine 0, liveEngines 0.
    struct Row {
        const char* label;
        // Run after the platform reset and before the Init; it sets up the failure and nothing
        // else.
        std::function<void()> arrange;
        // releasesOfNoEngine is the part of releases that was given no engine, so it cannot exceed
        // it. liveEngines is 1 only in the row without a release entry, where the created engine
        // cannot be handed back.
        int creates, inits, releases, releasesOfNoEngine, liveEngines;
        // A failed Init leaves the engine module loaded if it could be loaded at all; only
        // DestroyGlobal takes it away here.
        bool moduleLoaded;
    } rows[] = {
        {"no engine module", [] { ct::HideModule(u"Quorvex.dll"); }, 0, 0, 0, 0, 0, false},
        {"create answers 0",
         [] { ulctest::SetDword(HKEY_LOCAL_MACHINE, kQuorvexKey, u"FailCreate", 1); }, 1, 0, 2, 2,
         0, true},
        {"no create entry: init gets handle 0",
         [] { ct::HideModuleEntry(u"Quorvex.dll", "GetAudioEngine"); }, 0, 1, 1, 1, 0, true},
        {"no init entry", [] { ct::HideModuleEntry(u"Quorvex.dll", "Audio_Init"); }, 1, 0, 1, 0, 0,
         true},
        {"init answers 0",
         [] { ulctest::SetDword(HKEY_LOCAL_MACHINE, kQuorvexKey, u"FailInit", 1); }, 1, 1, 1, 0, 0,
         true},
        {"init answers 0, no release entry",
         [] {
             ulctest::SetDword(HKEY_LOCAL_MACHINE, kQuorvexKey, u"FailInit", 1);
             // Hiding the release entry on top of the failed init cuts off the clean-up: the
             // engine stays live inside the module, yet the caller's heap block must still be
             // freed.
             ct::HideModuleEntry(u"Quorvex.dll", "UnInit");
         },
         1, 1, 0, 0, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row starts clean. A FailCreate left from the second row, for example, would spoil
        // the counts of those after it.
        ct::ResetPlatform();
        ct::SkipSleeps(true);
        // Counted before the singleton exists, so the comparison at the end covers the singleton
        // as well as the failed instance.
        long blocks = ct::LiveHeapBlocks();
        row.arrange();
        EXPECT_EQ(ULC_Global::InitAudioInstance(), nullptr);
        ULC_Global* g = ULC_Global::GetGlobal();
        EXPECT_EQ(g->audioEngine, nullptr);
        EXPECT_EQ(EngineLoaded(), row.moduleLoaded);
        // In the row without a module, Stats() finds no entry and returns its zeroed struct, which
        // is what that row expects.
        QuorvexStats s = Stats();
        EXPECT_EQ(s.creates, row.creates);
        EXPECT_EQ(s.inits, row.inits);
        EXPECT_EQ(s.releases, row.releases);
        EXPECT_EQ(s.releasesOfNoEngine, row.releasesOfNoEngine);
        EXPECT_EQ(s.liveEngines, row.liveEngines);
        // The last handle means something only if init was called. The first engine created has
        // handle 1; without a create entry init is given 0.
        if (row.inits) {
            EXPECT_EQ(s.lastInitHandle, row.creates ? 1u : 0u);
        }
        ULC_Global::DestroyGlobal();
        EXPECT_FALSE(EngineLoaded()) << "teardown releases the module";
        EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
    }
}

// A fault loop over each Init and Uninit: the 1st, 2nd, ... heap
// allocation, module load and entry look-up fail until the call runs
// clean, transient and persistent.
TEST_F(InstanceTest, FaultLoops) {
    // One instance kind as three calls, so that audio, notify and video go through the same loop.
    struct Op {
        const char* name;
        std::function<void*()> init;
        std::function<int()> uninit;
        // Takes the singleton as an argument because each round destroys it and makes a new one; a
        // captured pointer would go stale.
        std::function<void*(ULC_Global*)> member;
    };
    const Op ops[] = {
        {"audio", [] { return static_cast<void*>(ULC_Global::InitAudioInstance()); },
         ULC_Global::UninitAudioInstance, [](ULC_Global* g) -> void* { return g->audioEngine; }},
        {"notify", [] { return static_cast<void*>(ULC_Global::InitAudioNotifyInstance()); },
         ULC_Global::UninitAudioNotifyInstance,
         [](ULC_Global* g) -> void* { return g->audioNotifyEngine; }},
        {"video", [] { return static_cast<void*>(ULC_Global::InitVideoInstance()); },
         ULC_Global::UninitVideoInstance, [](ULC_Global* g) -> void* { return g->videoEngine; }},
    };
    const char* points[] = {ct::kHeapAlloc, ct::kModuleLoad, ct::kModuleEntry};
    for (const Op& op : ops)
        for (const char* point : points)
            for (auto mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
                // Counts the rounds that met a fault, since the clean round breaks out before the
                // increment. With faults at the 1st and 2nd point and a clean 3rd round, runs is
                // 2.
                int runs = 0;
                for (int nth = 1;; ++nth, ++runs) {
                    SCOPED_TRACE(std::string(op.name) + " " + point + " #" + std::to_string(nth) +
                                 (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                    // A stop for the loop, should the call never run clean.
                    ASSERT_LT(nth, 50);
                    long blocks = ct::LiveHeapBlocks();
                    // Made before the fault is armed, so that the count starts inside the Init and
                    // not at the singleton's own allocations.
                    ASSERT_NE(ULC_Global::GetGlobal(), nullptr);
                    // A second baseline: a failed Init is measured against the heap with the
                    // singleton in it, the end of the round against the heap without.
                    long blocksWithGlobal = ct::LiveHeapBlocks();
                    ct::ArmFault(point, nth, mode);
                    void* made = op.init();
                    bool faulted = ct::FaultsInjected(point) > 0;
                    ct::DisarmAllFaults();
                    ULC_Global* g = ULC_Global::GetGlobal();
                    ASSERT_NE(g, nullptr);
                    EXPECT_EQ(op.member(g), made);
                    if (!made) {
                        // Checked one way only: a null result needs a fault to explain it, but a
                        // fault need not lead to a null result.
                        EXPECT_TRUE(faulted);
                        EXPECT_EQ(ct::LiveHeapBlocks(), blocksWithGlobal) << "nothing kept";
                        made = op.init(); // the next call works
                        ASSERT_NE(made, nullptr);
                    }
                    EXPECT_EQ(op.uninit(), 1);
                    EXPECT_EQ(op.member(g), nullptr);
                    // Only one instance was live in this round, so its Uninit is also the last
                    // one.
                    EXPECT_EQ(g->engineModule, nullptr) << "released with the last instance";
                    ULC_Global::DestroyGlobal();
                    EXPECT_FALSE(EngineLoaded());
                    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                    // The clean round ends the loop only here, after passing the same Uninit and
                    // leak checks as the faulted ones.
                    if (!faulted)
                        break;
                    ct::ResetPlatform();
                    ct::SkipSleeps(true);
                }
                EXPECT_GT(runs, 0)
                    << op.name << " " << point << ": the first call must meet the fault";
                // Uninit under the same faults: 1, the member empty, the
                // module gone, nothing leaked.
                for (int nth = 1; nth <= 3; ++nth) {
                    SCOPED_TRACE(std::string(op.name) + " uninit " + point + " #" +
                                 std::to_string(nth));
                    long blocks = ct::LiveHeapBlocks();
                    ASSERT_NE(op.init(), nullptr);
                    // Armed after the Init, so only the Uninit can meet it. Whether it does is not
                    // checked: the answer must be 1 either way.
                    ct::ArmFault(point, nth, mode);
                    EXPECT_EQ(op.uninit(), 1);
                    ct::DisarmAllFaults();
                    EXPECT_EQ(op.member(ULC_Global::GetGlobal()), nullptr);
                    EXPECT_FALSE(EngineLoaded());
                    ULC_Global::DestroyGlobal();
                    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                    ct::ResetPlatform();
                    ct::SkipSleeps(true);
                }
            }
}

TEST_F(InstanceTest, TeardownLeavesLiveInstancesToTheClient) {
    ULC_AudioEngine* a = ULC_Global::InitAudioInstance();
    ASSERT_NE(a, nullptr);
    // Copied now, to show after the teardown that the object's memory was left as it was.
    uint32_t handle = a->handle;
    ULC_Global::DestroyGlobal();
    EXPECT_FALSE(EngineLoaded()) << "teardown releases the engine module, without a pause";
    // UnloadEngineModule pauses for 150 ms; the teardown releases the same module without going
    // that way.
    EXPECT_TRUE(ct::Sleeps().empty());
    EXPECT_EQ(a->handle, handle) << "the object is the client's";
    // Freed by hand, as no Uninit can reach it any more: a new singleton starts with an empty
    // audioEngine.
    HeapFree(GetProcessHeap(), 0, a);
}

} // namespace
