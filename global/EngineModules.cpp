// The modules that ULC_Global loads on demand, and the engine instances.
#include <new>

#include "global/Engines.h"
#include "global/Settings.h"
#include "global/ULC_Global.h"
#include "platform/ce/heap.h"
#include "platform/ce/modules.h"
#include "platform/ce/sync.h"

namespace {

constexpr const WCHAR* kEngineModuleName = u"Quorvex.dll";
constexpr const WCHAR* kWinInetModuleName = u"Wininet.Dll";
constexpr const WCHAR* kCdmaModuleName = u"Nimbrel.dll";
// The engine module's threads wind down after its release.
constexpr DWORD kEngineUnloadPause = 150;

// What differs between the three instances.
struct InstanceKind {
    const WCHAR* createEntry;
    const WCHAR* initEntry;
    const WCHAR* releaseEntry;
    int32_t decoderFolderSetting;
    bool video;
};
constexpr InstanceKind kAudio = {u"GetAudioEngine", u"Audio_Init", u"UnInit",
                                 ulc_setting::path::kAudioDecoders, false};
constexpr InstanceKind kVideo = {u"GetVideoEngine", u"Video_Init", u"DestroyVideoEngine",
                                 ulc_setting::path::kVideoDecoders, true};

EngineCallbacks BuildCallbacks(bool video) {
    EngineCallbacks table{};
    table.queryRights = QueryRights;
    table.createBitmap = CreateBitmap;
    table.freeBitmap = FreeBitmap;
    table.isDrmSupported = IsDrmSupported;
    table.checkDrmFile = CheckDrmFile;
    table.verifyDrmUse = VerifyDrmUse;
    if (video)
        table.convertYuvToBgr = ConvertYuvToBgr;
    else
        table.getMediaType = GetMediaType;
    return table;
}

template <typename Fn> Fn Entry(HMODULE module, const WCHAR* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddressW(module, name)))
                  : nullptr;
}

// Releases the object through the engine when the engine module has the
// release entry.
template <typename Engine>
void ReleaseThroughEngine(HMODULE module, const InstanceKind& kind, Engine* engine) {
    if (auto release = Entry<EngineReleaseFn>(module, kind.releaseEntry))
        release(engine);
}

template <typename Engine>
Engine* InitInstance(Engine* ULC_Global::*member, const InstanceKind& kind) {
    ULC_Global* global = ULC_Global::GetGlobal();
    if (!global)
        return nullptr;
    if (global->*member)
        return global->*member;
    Engine* engine = HeapNew<Engine>(0u);
    if (!engine)
        return nullptr;
    global->*member = engine;

    EngineCallbacks callbacks = BuildCallbacks(kind.video);
    CString decoderFolder;
    GetPathSetting(kind.decoderFolderSetting, decoderFolder);

    bool ok = false;
    if (HMODULE module = ULC_Global::GetEngineDll()) {
        ok = true;
        if (auto create = Entry<EngineCreateFn>(module, kind.createEntry)) {
            engine->handle = create();
            if (engine->handle == 0) {
                // Released here and again below: a create entry that answers 0
                // sees the release entry twice. That is the client's order of
                // old, and engine modules may count on it; keep both calls.
                ReleaseThroughEngine(module, kind, engine);
                ok = false;
            }
        }
        if (ok) {
            auto init = Entry<EngineInitFn>(module, kind.initEntry);
            ok = init &&
                 init(engine->handle, decoderFolder, global->moduleInstance, &callbacks) != 0;
        }
        if (!ok)
            ReleaseThroughEngine(module, kind, engine);
    }
    if (!ok) {
        HeapFree(GetProcessHeap(), 0, engine);
        global->*member = nullptr;
    }
    return global->*member;
}

// The release entry gets the block while it is still allocated and before this function unloads
// the module. The result is 1 even when there was no instance to release.
template <typename Engine>
int UninitInstance(Engine* ULC_Global::*member, const InstanceKind& kind) {
    ULC_Global* global = ULC_Global::GetGlobal();
    if (!global || !(global->*member))
        return 1;
    Engine* engine = global->*member;
    ReleaseThroughEngine(ULC_Global::GetEngineDll(), kind, engine);
    HeapFree(GetProcessHeap(), 0, engine);
    global->*member = nullptr;
    // The three instances share one module handle, so only the last to go unloads it: with audio
    // and video live, ending audio keeps the module and ending video then frees it. This
    // instance's field must already be null here, or the test would never pass.
    if (global->engineModule && !global->audioEngine && !global->audioNotifyEngine &&
        !global->videoEngine) {
        FreeLibrary(global->engineModule);
        global->engineModule = nullptr;
        Sleep(kEngineUnloadPause);
    }
    return 1;
}

} // namespace

// The handle is borrowed from ULC_Global, so callers must not free it. A failed load leaves the
// field null, and the next call tries again.
HMODULE ULC_Global::GetEngineDll() {
    ULC_Global* global = GetGlobal();
    if (!global)
        return nullptr;
    if (!global->engineModule)
        global->engineModule = LoadLibraryW(kEngineModuleName);
    return global->engineModule;
}

// Unlike UninitInstance, this does not look at the instance fields, so live instances have to be
// released before it is called.
int ULC_Global::UnloadEngineModule() {
    ULC_Global* global = GetGlobal();
    if (global && global->engineModule) {
        FreeLibrary(global->engineModule);
        Sleep(kEngineUnloadPause);
        global->engineModule = nullptr;
    }
    return 1;
}

// A result of 1 means only that the module is loaded. Either entry may still be null, so test the
// pointer before calling through it.
int ULC_Global::LoadWinINet() {
    ULC_Global* global = GetGlobal();
    if (!global)
        return 0;
    if (!global->wininetModule) {
        global->wininetModule = LoadLibraryW(kWinInetModuleName);
        if (!global->wininetModule)
            return 0;
    }
    global->crackUrl = GetProcAddressW(global->wininetModule, u"InternetCrackUrlW");
    global->canonicalizeUrl = GetProcAddressW(global->wininetModule, u"InternetCanonicalizeUrlW");
    return 1;
}

int ULC_Global::UnloadWinINet() {
    ULC_Global* global = GetGlobal();
    if (global && global->wininetModule) {
        FreeLibrary(global->wininetModule);
        global->wininetModule = nullptr;
        // The entries went with the module.
        global->crackUrl = nullptr;
        global->canonicalizeUrl = nullptr;
    }
    return 1;
}

HMODULE ULC_Global::GetCdmaDll() {
    ULC_Global* global = GetGlobal();
    if (!global)
        return nullptr;
    if (GetDwordSetting(ulc_setting::dword::kEnableCdmaTimeStamp) != 0 && !global->cdmaModule)
        global->cdmaModule = LoadLibraryW(kCdmaModuleName);
    return global->cdmaModule;
}

ULC_AudioEngine* ULC_Global::InitAudioInstance() {
    return InitInstance(&ULC_Global::audioEngine, kAudio);
}
ULC_AudioEngine* ULC_Global::InitAudioNotifyInstance() {
    return InitInstance(&ULC_Global::audioNotifyEngine, kAudio);
}
ULC_VideoEngine* ULC_Global::InitVideoInstance() {
    return InitInstance(&ULC_Global::videoEngine, kVideo);
}

int ULC_Global::UninitAudioInstance() {
    return UninitInstance(&ULC_Global::audioEngine, kAudio);
}
int ULC_Global::UninitAudioNotifyInstance() {
    return UninitInstance(&ULC_Global::audioNotifyEngine, kAudio);
}
int ULC_Global::UninitVideoInstance() {
    return UninitInstance(&ULC_Global::videoEngine, kVideo);
}
