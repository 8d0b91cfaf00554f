// ULC_Global: the one object of process-wide services that the library shares
// with the messaging client. The client holds a pointer to the object itself,
// so its data members are part of the exported interface: their order and
// widths are fixed (pinned below for the device's 32-bit data model).
#pragma once

#include <cstddef>
#include <cstdint>

#include "global/ULC_Export.h"
#include "platform/ce/modules.h"
#include "platform/ce/sync.h"
#include "platform/ce/types.h"
#include "strings/CString.h"

class ResourceModule;
class ULC_BlackList;
class ULC_AudioEngine;
class ULC_VideoEngine;
class ULC_TestAccess;

// The template answer of the rights callback: three 32-bit words.
struct RightsStatus {
    uint32_t first;
    uint32_t second;
    uint32_t third;
};

// An object that the client may hand to the singleton; teardown deletes it
// through its virtual destructor.
class ULC_OwnedObject {
  public:
    virtual ~ULC_OwnedObject() {}
};

class ULC_Global {
  public:
    // The instance, created on first use; null when it cannot be allocated
    // (the next call tries again).
    ULCPIM_API static ULC_Global* GetGlobal();
    // The instance if there is one; never creates it (for code that must not
    // make the singleton only to ask it, such as the menus outside attach).
    static ULC_Global* GetExistingGlobal();
    // Destroys the instance if there is one; harmless when there is none.
    ULCPIM_API static void DestroyGlobal();
    // The clipboard format registered for "ItemRefArray", cached; 0 when the
    // registration fails (tried again on the next call).
    ULCPIM_API static uint32_t GetItemEntryCF();
    // The black list, loaded from its file on the first call of each
    // instance; null when the instance or the list cannot be allocated.
    ULCPIM_API static ULC_BlackList* GetBlackList();

    // The engine module "Quorvex.dll", loaded on first use; null when it
    // cannot be loaded (tried again on the next call).
    ULCPIM_API static HMODULE GetEngineDll();
    // Releases the engine module if it is loaded, then pauses 150 ms. The
    // instances are the caller's to release first. Returns 1.
    ULCPIM_API static int UnloadEngineModule();
    // Loads "Wininet.Dll" if needed and looks up its two URL entries into
    // crackUrl and canonicalizeUrl (either may stay null). 0 when the module
    // cannot be loaded, else 1.
    ULCPIM_API static int LoadWinINet();
    // Releases "Wininet.Dll" if it is loaded; its entries go with it. 1.
    ULCPIM_API static int UnloadWinINet();
    // The CDMA support module: loaded when the setting EnableCDMATimeStamp
    // is on; null while it is off and nothing was loaded before.
    ULCPIM_API static HMODULE GetCdmaDll();

    // The engine instances: the live one of its member, else a new one
    // created and initialised by the engine module with the callbacks of its
    // kind; null (member empty) when that fails.
    ULCPIM_API static ULC_AudioEngine* InitAudioInstance();
    ULCPIM_API static ULC_AudioEngine* InitAudioNotifyInstance();
    ULCPIM_API static ULC_VideoEngine* InitVideoInstance();
    // Releases the instance through the engine and frees it; the last of the
    // three takes the engine module with it (and pauses 150 ms). 1.
    ULCPIM_API static int UninitAudioInstance();
    ULCPIM_API static int UninitAudioNotifyInstance();
    ULCPIM_API static int UninitVideoInstance();

    // Memberwise: words and handles as they are, the critical sections byte
    // for byte, the strings shared. The library itself never copies it.
    ULCPIM_API ULC_Global(const ULC_Global& other);
    ULCPIM_API ULC_Global& operator=(const ULC_Global& other);

    // Members in their fixed order. Unnamed ones (reservedN, by their place)
    // are kept for the client's other components; this library only gives
    // them their initial values and copies them.
    ResourceModule* resourceModule; // 1: where localized strings come from; not owned
    ULC_OwnedObject* ownedObject;   // 2: never set here; deleted at teardown
    uint32_t reserved3;
    uint32_t reserved4;
    uint32_t reserved5;
    uint32_t reserved6;
    CRITICAL_SECTION section7; // 7-9: initialised and deleted, never entered
    CRITICAL_SECTION section8;
    CRITICAL_SECTION section9;
    uint32_t reserved10;
    uint32_t reserved11;
    HINSTANCE moduleInstance;   // 12: this library's instance handle
    HMODULE wininetModule;      // 13: "Wininet.Dll"; owned
    HMODULE module14;           // 14: never set here; released at teardown
    HMODULE imageDecoderModule; // 15: the image decoder; not owned
    CString text16;
    CString genericTypeFilter; // 17: more file extensions the engines take, or "*"
    CString text18;
    CString text19;
    CString text20;
    uint32_t reserved21; // 1
    uint32_t reserved22; // 1
    uint32_t reserved23;
    uint32_t drmCheckEnabled; // 24: the rights callback checks DRM files
    uint32_t reserved25;
    uint32_t reserved26;
    uint32_t reserved27;          // 1
    RightsStatus* rightsTemplate; // 28: {0, 0, 2}; owned
    FARPROC crackUrl;             // 29: "InternetCrackUrlW" while wininetModule is loaded
    FARPROC canonicalizeUrl;      // 30: "InternetCanonicalizeUrlW" likewise
    uint32_t reserved31;
    uint32_t reserved32;
    ULC_AudioEngine* audioEngine;       // 33: not owned (the client releases it)
    ULC_AudioEngine* audioNotifyEngine; // 34: not owned
    ULC_VideoEngine* videoEngine;       // 35: not owned
    uint32_t reserved36;
    uint32_t reserved37;
    uint32_t reserved38;
    uint32_t itemEntryFormat; // 39: cached by GetItemEntryCF
    HMODULE cdmaModule;       // 40: the CDMA support module; owned
    HMODULE engineModule;     // 41: the engine module; owned
    ULC_BlackList* blackList; // 42: created by GetBlackList; owned

  private:
    friend class ULC_TestAccess;
    // The one instance lives on the process heap (platform/ce/heap.h).
    template <class T, class... Args> friend T* HeapNew(Args&&... args);
    template <class T> friend void HeapDelete(T* object);

    ULC_Global();
    ~ULC_Global();

    static ULC_Global* s_instance;
};

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(CRITICAL_SECTION) == 20, "a critical section is five words on the device");
static_assert(offsetof(ULC_Global, resourceModule) == 0);
static_assert(offsetof(ULC_Global, ownedObject) == 4);
static_assert(offsetof(ULC_Global, reserved3) == 8);
static_assert(offsetof(ULC_Global, reserved4) == 12);
static_assert(offsetof(ULC_Global, reserved5) == 16);
static_assert(offsetof(ULC_Global, reserved6) == 20);
static_assert(offsetof(ULC_Global, section7) == 24);
static_assert(offsetof(ULC_Global, section8) == 44);
static_assert(offsetof(ULC_Global, section9) == 64);
static_assert(offsetof(ULC_Global, reserved10) == 84);
static_assert(offsetof(ULC_Global, reserved11) == 88);
static_assert(offsetof(ULC_Global, moduleInstance) == 92);
static_assert(offsetof(ULC_Global, wininetModule) == 96);
static_assert(offsetof(ULC_Global, module14) == 100);
static_assert(offsetof(ULC_Global, imageDecoderModule) == 104);
static_assert(offsetof(ULC_Global, text16) == 108);
static_assert(offsetof(ULC_Global, genericTypeFilter) == 112);
static_assert(offsetof(ULC_Global, text18) == 116);
static_assert(offsetof(ULC_Global, text19) == 120);
static_assert(offsetof(ULC_Global, text20) == 124);
static_assert(offsetof(ULC_Global, reserved21) == 128);
static_assert(offsetof(ULC_Global, reserved22) == 132);
static_assert(offsetof(ULC_Global, reserved23) == 136);
static_assert(offsetof(ULC_Global, drmCheckEnabled) == 140);
static_assert(offsetof(ULC_Global, reserved25) == 144);
static_assert(offsetof(ULC_Global, reserved26) == 148);
static_assert(offsetof(ULC_Global, reserved27) == 152);
static_assert(offsetof(ULC_Global, rightsTemplate) == 156);
static_assert(offsetof(ULC_Global, crackUrl) == 160);
static_assert(offsetof(ULC_Global, canonicalizeUrl) == 164);
static_assert(offsetof(ULC_Global, reserved31) == 168);
static_assert(offsetof(ULC_Global, reserved32) == 172);
static_assert(offsetof(ULC_Global, audioEngine) == 176);
static_assert(offsetof(ULC_Global, audioNotifyEngine) == 180);
static_assert(offsetof(ULC_Global, videoEngine) == 184);
static_assert(offsetof(ULC_Global, reserved36) == 188);
static_assert(offsetof(ULC_Global, reserved37) == 192);
static_assert(offsetof(ULC_Global, reserved38) == 196);
static_assert(offsetof(ULC_Global, itemEntryFormat) == 200);
static_assert(offsetof(ULC_Global, cdmaModule) == 204);
static_assert(offsetof(ULC_Global, engineModule) == 208);
static_assert(offsetof(ULC_Global, blackList) == 212);
static_assert(sizeof(ULC_Global) == 216, "42 members, nothing between or after them");
static_assert(sizeof(RightsStatus) == 12);
#endif
