// The module's start-up and its process-wide state: the ModuleContext that
// the PIM menu extensions read, the count of live COM objects, the cached
// screen resolution, and the entry points the platform calls.
#pragma once

#include <cstdint>

#include "global/ULC_Export.h"
#include "platform/ce/com.h"
#include "platform/ce/types.h"

class ULC_Poom;

// One per process, made at process attach. Owns the three stores.
struct ModuleContext {
    ULC_Poom* contactsStore;     // kind 2, initialised
    ULC_Poom* appointmentsStore; // kind 0, initialised
    ULC_Poom* tasksStore;        // kind 1, initialised
    uint32_t itemRefFormat;      // the clipboard format of "ItemRefArray"
};
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(ModuleContext) == 16);
#endif

// Null before attach and after detach; written only by attach and detach.
extern ModuleContext* g_moduleContext;
// Live COM objects of the server plus server locks. Each object is used on
// one host thread at a time, but the insert extension's count is atomic, so
// its last Release (and the decrement here) may come on any thread while the
// host makes and frees the server's other objects: every change is atomic.
extern int32_t moduleRefCount;
// The count's two changes, atomic.
void AddServerReference();
void DropServerReference();
// Logical pixels per inch of the screen; 0 until the first attach.
extern int32_t screenDpiX;
extern int32_t screenDpiY;

// Runs the clean-up on a context: the stores, the resource module and
// ULC_Global go. Each member is cleared as it goes, so a second run is
// harmless. The context itself stays.
void CleanUpModuleContext(ModuleContext* context);

// The entry points the platform calls, with its calling convention.
extern "C" {
// Reason DLL_PROCESS_ATTACH builds the context (false refuses the load,
// with everything done undone); DLL_PROCESS_DETACH cleans up and frees it;
// other reasons answer true.
ULCPIM_API BOOL CE_WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved);
// S_OK when no COM object of the server lives and no lock is held, else
// S_FALSE.
ULCPIM_API HRESULT CE_WINAPI DllCanUnloadNow();
// The class object of one of the four classes; see ClsInsertFactory.h.
ULCPIM_API HRESULT CE_WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
}
