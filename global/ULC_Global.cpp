/*
 * Keeps the single process-wide object behind one static pointer: the first request builds it on
 * the process heap, later ones return the same object, and an explicit destroy tears it down. The
 * constructor acquires only the rights template and three critical sections; the modules and the
 * black list start null. The destructor therefore tests each of those before releasing it. After a
 * destroy, the next request builds a fresh object with empty caches.
 */
#include "global/ULC_Global.h"

#include <new>

#include "global/ULC_BlackList.h"
#include "platform/ce/com.h"
#include "platform/ce/heap.h"

ULC_Global* ULC_Global::s_instance = nullptr;

ULC_Global::ULC_Global()
    : resourceModule(nullptr), ownedObject(nullptr), reserved3(0), reserved4(0), reserved5(0),
      reserved6(0), section7(), section8(), section9(), reserved10(0), reserved11(0),
      moduleInstance(nullptr), wininetModule(nullptr), module14(nullptr),
      imageDecoderModule(nullptr), reserved21(1), reserved22(1), reserved23(0), drmCheckEnabled(0),
      reserved25(0), reserved26(0), reserved27(1), rightsTemplate(nullptr), crackUrl(nullptr),
      canonicalizeUrl(nullptr), reserved31(0), reserved32(0), audioEngine(nullptr),
      audioNotifyEngine(nullptr), videoEngine(nullptr), reserved36(0), reserved37(0), reserved38(0),
      itemEntryFormat(0), cdmaModule(nullptr), engineModule(nullptr), blackList(nullptr) {
    // A constructor has no result to return, so a failed allocation just leaves this null for
    // GetGlobal to find.
    rightsTemplate =
        static_cast<RightsStatus*>(HeapAlloc(GetProcessHeap(), 0, sizeof(RightsStatus)));
    if (rightsTemplate)
        *rightsTemplate = {0, 0, 2};
    InitializeCriticalSection(&section7);
    InitializeCriticalSection(&section8);
    InitializeCriticalSection(&section9);
}

ULC_Global::~ULC_Global() {
    HeapFree(GetProcessHeap(), 0, rightsTemplate);
    rightsTemplate = nullptr;
    // Valid even when GetGlobal discards an object without its template, since the constructor
    // initialises the sections regardless.
    DeleteCriticalSection(&section7);
    DeleteCriticalSection(&section8);
    DeleteCriticalSection(&section9);
    // Both entry pointers lead into this module's code, so they are cleared along with it.
    if (wininetModule) {
        FreeLibrary(wininetModule);
        wininetModule = nullptr;
        crackUrl = nullptr;
        canonicalizeUrl = nullptr;
    }
    if (cdmaModule) {
        FreeLibrary(cdmaModule);
        cdmaModule = nullptr;
    }
    if (blackList) {
        HeapDelete(blackList);
        blackList = nullptr;
    }
    // The virtual destructor runs while engineModule and module14 are still loaded.
    if (ownedObject) {
        delete ownedObject;
        ownedObject = nullptr;
    }
    if (engineModule) {
        FreeLibrary(engineModule);
        engineModule = nullptr;
    }
    if (module14) {
        FreeLibrary(module14);
        module14 = nullptr;
    }
    // The five strings go last, the last declared first, as members do.
}

ULC_Global::ULC_Global(const ULC_Global& other) = default;
ULC_Global& ULC_Global::operator=(const ULC_Global& other) = default;

ULC_Global* ULC_Global::GetExistingGlobal() {
    return s_instance;
}

ULC_Global* ULC_Global::GetGlobal() {
    if (s_instance)
        return s_instance;
    auto* global = HeapNew<ULC_Global>();
    if (!global)
        return nullptr;
    // Without its rights template the object could not answer the rights
    // callback: it counts as not allocated.
    if (!global->rightsTemplate) {
        HeapDelete(global);
        return nullptr;
    }
    // Published only once complete, so a failed attempt leaves null and the next call starts over.
    s_instance = global;
    return s_instance;
}

void ULC_Global::DestroyGlobal() {
    if (!s_instance)
        return;
    // The pointer is cleared after the destructor returns, so during teardown GetExistingGlobal
    // still yields this object.
    HeapDelete(s_instance);
    s_instance = nullptr;
}

uint32_t ULC_Global::GetItemEntryCF() {
    ULC_Global* global = GetGlobal();
    if (!global)
        return 0;
    // Zero means both "not registered yet" and "registration failed", so no separate flag is
    // needed.
    if (!global->itemEntryFormat)
        global->itemEntryFormat = RegisterClipboardFormatW(u"ItemRefArray");
    return global->itemEntryFormat;
}
