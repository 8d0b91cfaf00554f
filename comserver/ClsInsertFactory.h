// The class objects of the server: one PimClassObject per PIM class (Contacts,
// Calendar, Tasks) and the InsertClassObject of the composer's insert
// extension, handed out by DllGetClassObject.
#pragma once

#include <cstdint>

#include "platform/ce/com.h"

class ULC_TestAccess;

// Makes a new extension with reference count 0; null when memory runs out.
typedef struct IContextMenu* (*MenuExtensionMaker)();

// Counted in moduleRefCount from construction to the last Release.
class PimClassObject final : public IClassFactory {
  public:
    explicit PimClassObject(MenuExtensionMaker maker);
    ~PimClassObject();

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG CE_STDMETHODCALLTYPE AddRef() override;
    ULONG CE_STDMETHODCALLTYPE Release() override;
    HRESULT CE_STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                void** object) override;
    // Does nothing: the PIM hosts hold their class objects instead.
    HRESULT CE_STDMETHODCALLTYPE LockServer(BOOL lock) override;

  private:
    friend class ULC_TestAccess;
    int32_t refCount;
    MenuExtensionMaker maker_;
};

// Not counted in moduleRefCount itself; its LockServer is.
class InsertClassObject final : public IClassFactory {
  public:
    InsertClassObject();

    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG CE_STDMETHODCALLTYPE AddRef() override;
    ULONG CE_STDMETHODCALLTYPE Release() override;
    HRESULT CE_STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                void** object) override;
    HRESULT CE_STDMETHODCALLTYPE LockServer(BOOL lock) override;
    // The sixth slot: destroys the object, and frees its memory when asked.
    virtual void Destroy(BOOL freeMemory);

  private:
    friend class ULC_TestAccess;
    ~InsertClassObject() = default;
    int32_t refCount;
};

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(InsertClassObject) == 8, "its table and its count");
#endif
