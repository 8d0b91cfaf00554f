// The PIM store tests' fixture: COM initialized per test, an application
// object (logged on or not), the item collections of its folders and look-ups
// by identifier, all released before the heap check; and the text readers the
// tests share.
#pragma once

#include <deque>
#include <string>

#include "platform/ce/comref.h"
#include "platform/ce/pimstore.h"
#include "tests/support/DeviceFixture.h"

namespace ulctest {

constexpr HRESULT kInsufficientBuffer = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
BSTR const kUntouchedText = reinterpret_cast<BSTR>(uintptr_t{0xDEADBEEF});

inline std::u16string Take(BSTR text) {
    std::u16string s = text ? text : u"";
    SysFreeString(text);
    return s;
}

// Reads one text field; "<failed>" when the getter fails.
template <class I>
std::u16string Read(I* object, HRESULT (CE_STDMETHODCALLTYPE I::*getter)(BSTR*)) {
    BSTR text = nullptr;
    return SUCCEEDED((object->*getter)(&text)) ? Take(text) : u"<failed>";
}

class PimStoreTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    void TearDown() override {
        collections_.clear(); // before the heap check
        app_.Reset();
        DeviceTest::TearDown();
    }

    // A new application object, logged on when `logon`.
    IPOutlookApp2* App(bool logon = true) {
        EXPECT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPOutlookApp2, reinterpret_cast<void**>(app_.Out())),
                  S_OK);
        if (logon && app_.Get()) {
            EXPECT_EQ(app_->Logon(0), S_OK);
        }
        return app_.Get();
    }

    IPOutlookItemCollection* Items(int folder) {
        ComRef<IFolder> f;
        EXPECT_EQ(app_->GetDefaultFolder(folder, f.Out()), S_OK);
        auto& slot = collections_.emplace_back();
        if (f.Get()) {
            EXPECT_EQ(f->get_Items(slot.Out()), S_OK);
        }
        return slot.Get();
    }

    template <class I> I* Lookup(long oid, ComRef<IDispatch>& holder) {
        EXPECT_EQ(app_->GetItemFromOid(oid, holder.Out()), S_OK);
        return static_cast<I*>(holder.Get());
    }

    ComRef<IPOutlookApp2> app_;
    std::deque<ComRef<IPOutlookItemCollection>> collections_; // holders stay in place
};

} // namespace ulctest
