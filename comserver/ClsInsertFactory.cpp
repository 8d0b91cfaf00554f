#include "comserver/ClsInsertFactory.h"

#include <new>

#include "comserver/ClassIds.h"
#include "comserver/ComDebug.h"
#include "comserver/ModuleContext.h"
#include "comserver/PimMenuExtensions.h"
#include "comserver/SkMnuInsert.h"
#include "platform/ce/heap.h"

namespace {
constexpr const char* kUnit = "comserver\\ClsInsertFactory.cpp";
} // namespace

InsertClassObject::InsertClassObject() : refCount(0) {}

HRESULT InsertClassObject::QueryInterface(REFIID iid, void** object) {
    if (!object) {
        ULC_DEBUG_FAILED(kUnit, E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // *object is left as the caller gave it, unlike the extensions' own
    // QueryInterface: the insert class object has always answered so.
    ULC_DEBUG_FAILED(kUnit, E_NOINTERFACE);
    return E_NOINTERFACE;
}

ULONG InsertClassObject::AddRef() {
    return static_cast<ULONG>(++refCount);
}

ULONG InsertClassObject::Release() {
    if (--refCount >= 1)
        return static_cast<ULONG>(refCount);
    // The object is gone after this call, so the result is a literal 0 and not the member.
    Destroy(TRUE);
    return 0;
}

// Undoes placement new on a HeapAlloc block, for which delete would be the wrong match. After the
// destructor, this serves only as an address.
void InsertClassObject::Destroy(BOOL freeMemory) {
    this->~InsertClassObject();
    if (freeMemory)
        HeapFree(GetProcessHeap(), 0, this);
}

HRESULT InsertClassObject::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (!object) {
        ULC_DEBUG_FAILED(kUnit, E_POINTER);
        return E_POINTER;
    }
    *object = nullptr;
    if (outer) {
        ULC_DEBUG_FAILED(kUnit, CLASS_E_NOAGGREGATION);
        return CLASS_E_NOAGGREGATION;
    }
    // Unlike the PIM extensions, this one arrives with a reference already held: 1 here, 2 after a
    // successful QueryInterface, 1 again after Release.
    InsertMenuExtension* extension = NewInsertMenuExtension();
    if (!extension)
        return E_OUTOFMEMORY;
    HRESULT hr = extension->QueryInterface(iid, object);
    if (FAILED(hr))
        ULC_DEBUG_FAILED(kUnit, hr);
    // On success the caller holds the only reference; on failure this one
    // was the last.
    extension->Release();
    return hr;
}

HRESULT InsertClassObject::LockServer(BOOL lock) {
    if (lock)
        AddServerReference();
    else
        DropServerReference();
    return S_OK;
}

// --- the PIM class objects -------------------------------------------------------

PimClassObject::PimClassObject(MenuExtensionMaker make) : refCount(0), maker_(make) {
    AddServerReference();
}

PimClassObject::~PimClassObject() {
    DropServerReference();
}

HRESULT PimClassObject::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory)
        return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG PimClassObject::AddRef() {
    return static_cast<ULONG>(++refCount);
}

ULONG PimClassObject::Release() {
    if (refCount-- != 1)
        return static_cast<ULONG>(refCount);
    HeapDelete(this);
    return 0;
}

HRESULT PimClassObject::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IContextMenu* extension = maker_();
    if (!extension)
        return E_OUTOFMEMORY;
    // The extension starts at count 0: a failed QueryInterface leaves it
    // unowned, so it goes here.
    HRESULT hr = extension->QueryInterface(iid, object);
    if (FAILED(hr)) {
        extension->AddRef();
        extension->Release();
    }
    return hr;
}

HRESULT PimClassObject::LockServer(BOOL) {
    return S_OK;
}

// --- the entry point ----------------------------------------------------------------

namespace {

struct ClassEntry {
    const CLSID* clsid;
    MenuExtensionMaker maker; // null: the insert extension's own class object
};

} // namespace

extern "C" HRESULT CE_WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    static const ClassEntry kClasses[] = {
        {&CLSID_ContactsMenuExtension, NewContactsMenuExtension},
        {&CLSID_CalendarMenuExtension, NewCalendarMenuExtension},
        {&CLSID_TasksMenuExtension, NewTasksMenuExtension},
        {&CLSID_InsertMenuExtension, nullptr},
    };
    for (const ClassEntry& entry : kClasses) {
        if (clsid != *entry.clsid)
            continue;
        IClassFactory* factory = nullptr;
        if (entry.maker)
            factory = HeapNew<PimClassObject>(entry.maker);
        else
            factory = HeapNew<InsertClassObject>();
        if (!factory)
            return E_OUTOFMEMORY;
        HRESULT hr = factory->QueryInterface(iid, object);
        if (FAILED(hr)) {
            // Count 0 and no owner: it goes at once.
            factory->AddRef();
            factory->Release();
        }
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
