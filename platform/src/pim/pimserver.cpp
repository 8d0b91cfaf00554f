// The PIM store in the Windows build: an in-process COM server of its own,
// pimstore.dll as the device names it, that the platform's COM loads through
// the class's InprocServer32 key. Its registration entry writes that key, as
// the device's set-up has it.
#include "platform/ce/pimstore.h"
#include "platform/ce/registry.h"
#include "platform/ce/wstring.h"
#include "platform/src/pim/pimserver.h"

namespace {

// The key of the class, under HKEY_CLASSES_ROOT.
constexpr const WCHAR* kServerKey =
    u"CLSID\\{05058F23-20BE-11D2-8F18-0000F87A4335}\\InprocServer32";
// The device's name of the DLL: the loader finds it (loaded already, or
// beside the program) as the device's finds it in \Windows.
constexpr const WCHAR* kServerName = u"pimstore.dll";
// The device's COM has the free-threaded model only: its objects are called
// on any thread of the process, in the caller's multithreaded apartment.
constexpr const WCHAR* kThreadingModel = u"Free";
// The platform's answer of a registration entry that could not write its class.
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

LSTATUS SetText(HKEY key, const WCHAR* name, const WCHAR* text) {
    const DWORD bytes = static_cast<DWORD>((ce_wcslen(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

} // namespace

extern "C" {

HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (!(clsid == CLSID_Application))
        return CLASS_E_CLASSNOTAVAILABLE;
    return ce::detail::ApplicationClassObject()->QueryInterface(iid, object);
}

HRESULT __stdcall DllCanUnloadNow() {
    return ce::detail::PimServerInUse() ? S_FALSE : S_OK;
}

HRESULT __stdcall DllRegisterServer() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    const bool written = SetText(key, nullptr, kServerName) == ERROR_SUCCESS &&
                         SetText(key, u"ThreadingModel", kThreadingModel) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written ? S_OK : SELFREG_E_CLASS;
}

} // extern "C"
