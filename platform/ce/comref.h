// A holder of one COM reference, released when the holder goes: in place of
// a ladder of Release calls on every way out of a function.
#pragma once

#include "platform/ce/com.h"

template <class T> class ComRef {
  public:
    ComRef() = default;
    // Takes over a reference the caller already holds (null is allowed).
    explicit ComRef(T* object) : object_(object) {}
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Releases what is held, then gives the slot for a call that stores a new
    // reference (QueryInterface, an out parameter).
    T** Out() {
        Reset();
        return &object_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // The result of a call that was given Out(): after a failure the holder
    // is emptied without a Release, since a failed call hands out no
    // reference, whatever it left in the slot.
    HRESULT KeepOnSuccess(HRESULT hr) {
        if (FAILED(hr))
            object_ = nullptr;
        return hr;
    }
    // Asks `source` for the interface `iid` into this holder; empty on failure.
    HRESULT QueryFrom(IUnknown* source, REFIID iid) {
        return KeepOnSuccess(source->QueryInterface(iid, OutVoid()));
    }
    // Releases the reference now (nothing when empty); the holder is empty after.
    void Reset() {
        if (T* object = object_) {
            object_ = nullptr;
            object->Release();
        }
    }
    // Holds `next` with a reference of its own (null empties the holder) and
    // releases what was held; the AddRef comes first, so assigning the object
    // already held keeps it alive.
    void Assign(T* next) {
        if (next)
            next->AddRef();
        Reset();
        object_ = next;
    }
    // Gives the reference to the caller without releasing it.
    T* Detach() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

  private:
    T* object_ = nullptr;
};
