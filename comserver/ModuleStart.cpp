#include "comserver/ModuleContext.h"

#include <new>

#include "global/ResourceModule.h"
#include "global/ULC_Global.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/heap.h"
#include "platform/ce/interlocked.h"
#include "platform/ce/menus.h"
#include "platform/ce/modules.h"

ModuleContext* g_moduleContext = nullptr;
int32_t moduleRefCount = 0;
int32_t screenDpiX = 0;
int32_t screenDpiY = 0;

void AddServerReference() {
    InterlockedIncrement(&moduleRefCount);
}

void DropServerReference() {
    InterlockedDecrement(&moduleRefCount);
}

namespace {

// A new store of the kind, connected; false when it cannot be made or
// connected (a store made stays in *slot for the clean-up).
bool StartStore(ULC_Poom** slot, poom_type kind) {
    *slot = HeapNew<ULC_Poom>(kind);
    if (!*slot)
        return false;
    return (*slot)->Initialize() != 0;
}

void DestroyStore(ULC_Poom** slot) {
    if (!*slot)
        return;
    (*slot)->UnInitialize();
    HeapDelete(*slot);
    *slot = nullptr;
}

void CacheScreenResolution() {
    if (screenDpiX != 0)
        return;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    screenDpiX = GetDeviceCaps(screen, LOGPIXELSX);
    screenDpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
}

bool StartContext(ModuleContext* context, HINSTANCE instance) {
    CacheScreenResolution();
    if (!instance)
        return false;
    ULC_Global* global = ULC_Global::GetGlobal();
    if (!global)
        return false;
    global->moduleInstance = instance;

    global->resourceModule = HeapNew<ResourceModule>();
    if (!global->resourceModule)
        return false;
    // The library's own module serves the texts when its string loads reach
    // the language file; otherwise the file is loaded by name.
    CString formatted;
    FormatResourceString(instance, ulc_text::kLanguageFormat, ulc_text::kLanguageArgument,
                         formatted);
    if (!formatted.IsEmpty())
        global->resourceModule->SetModule(instance, ulc_text::kResourceDllName);
    else
        global->resourceModule->SetFile(ulc_text::kLanguageFileName, ulc_text::kResourceDllName);

    if (!StartStore(&context->contactsStore, POOM_CONTACT) ||
        !StartStore(&context->appointmentsStore, POOM_APPOINTMENT) ||
        !StartStore(&context->tasksStore, POOM_TASK))
        return false;
    context->itemRefFormat = RegisterClipboardFormatW(u"ItemRefArray");
    return context->itemRefFormat != 0;
}

void FreeContext() {
    CleanUpModuleContext(g_moduleContext);
    HeapFree(GetProcessHeap(), 0, g_moduleContext);
    g_moduleContext = nullptr;
}

} // namespace

void CleanUpModuleContext(ModuleContext* context) {
    DestroyStore(&context->contactsStore);
    DestroyStore(&context->appointmentsStore);
    DestroyStore(&context->tasksStore);
    // No instance when the start-up could not make one.
    if (ULC_Global* global = ULC_Global::GetExistingGlobal()) {
        if (ResourceModule* resources = global->resourceModule) {
            resources->Unload();
            HeapDelete(resources);
            global->resourceModule = nullptr;
        }
    }
    ULC_Global::DestroyGlobal();
    // The clipboard format stays registered: the platform keeps names.
}

extern "C" {

// The whole start-up (store logons, language-file load) runs here, under the
// loader lock, which loader-lock rules would advise against. It is how the
// client has always started, and it is kept: the loader serialises it with
// the process's other loads, and a failure refuses the load cleanly.
BOOL CE_WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        // An attach that was refused keeps its (cleaned-up) context until
        // detach. If the platform attaches again without a detach between,
        // that old context is freed here first, so it is not leaked.
        if (g_moduleContext)
            FreeContext();
        g_moduleContext = HeapNew<ModuleContext>();
        if (!g_moduleContext)
            return FALSE;
        if (StartContext(g_moduleContext, instance))
            return TRUE;
        // Refused: everything the start-up made is released now, but the
        // empty context itself stays allocated until detach frees it.
        CleanUpModuleContext(g_moduleContext);
        return FALSE;
    }
    if (reason == DLL_PROCESS_DETACH) {
        if (g_moduleContext)
            FreeContext();
        return TRUE;
    }
    return TRUE;
}

HRESULT CE_WINAPI DllCanUnloadNow() {
    return InterlockedRead(&moduleRefCount) == 0 ? S_OK : S_FALSE;
}

} // extern "C"
