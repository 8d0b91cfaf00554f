// A menu extension's IObjectWithSite, as a host sets it up: GetSite asks the
// site it was given for the interface.
#pragma once

#include "platform/ce/com.h"

namespace ulctest {

class ExtensionDouble : public IObjectWithSite {
  public:
    explicit ExtensionDouble(IUnknown* site) : site_(site) {
        if (site_)
            site_->AddRef();
    }
    ~ExtensionDouble() {
        if (site_)
            site_->Release();
    }
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IObjectWithSite) {
            *object = static_cast<IObjectWithSite*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG CE_STDMETHODCALLTYPE Release() override { return --refs_; } // lives on the test's stack
    HRESULT CE_STDMETHODCALLTYPE SetSite(IUnknown* site) override {
        if (site)
            site->AddRef();
        if (site_)
            site_->Release();
        site_ = site;
        return S_OK;
    }
    HRESULT CE_STDMETHODCALLTYPE GetSite(REFIID iid, void** object) override {
        if (!site_) {
            *object = nullptr;
            return E_FAIL;
        }
        return site_->QueryInterface(iid, object);
    }

  private:
    IUnknown* site_;
    ULONG refs_ = 1;
};

} // namespace ulctest
