// The PIM store as a COM server: its one class object and whether the
// server is in use. Not part of the platform's surface.
#pragma once

#include "platform/ce/com.h"

namespace ce::detail {

// The class object of CLSID_Application: a static object, never freed.
IClassFactory* ApplicationClassObject();
// Whether an object of the model lives or the class object is locked
// (LockServer); the server may be unloaded only when neither holds.
bool PimServerInUse();

} // namespace ce::detail

#if defined(_WIN32)
// pimstore.dll's entries, under the platform's names and convention.
extern "C" {
// The class object of CLSID_Application; CLASS_E_CLASSNOTAVAILABLE for any
// other class, E_INVALIDARG for a null out pointer (set to null first).
HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when nothing keeps the server in use (PimServerInUse), else S_FALSE.
HRESULT __stdcall DllCanUnloadNow();
// Writes the class's key under HKEY_CLASSES_ROOT: InprocServer32 naming
// "pimstore.dll", ThreadingModel "Free". SELFREG_E_CLASS (0x80040201) when
// it cannot.
HRESULT __stdcall DllRegisterServer();
}
#endif
