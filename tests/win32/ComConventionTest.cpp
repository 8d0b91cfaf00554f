// Our interface declarations (platform/ce) against the platform's own COM
// (Wine's ole32): its objects called through our tables, and ours called by
// it. A method without the platform's calling convention takes its arguments
// from the wrong place and leaves the stack unbalanced, so the answers below
// would be wrong or the program would fall over.
#include "platform/ce/com.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
// ole32's, in the platform's own signatures (the library calls neither).
__declspec(dllimport) HRESULT
    __stdcall CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream);
__declspec(dllimport) HRESULT
    __stdcall CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                                    DWORD* cookie);
__declspec(dllimport) HRESULT __stdcall CoRevokeClassObject(DWORD cookie);
}

namespace {

constexpr DWORD kRegisterForManyUses = 1; // REGCLS_MULTIPLEUSE
constexpr CLSID kTestClass = {
    0x6A1C3F52, 0x0B1E, 0x4D7A, {0x9E, 0x21, 0x5C, 0x33, 0x70, 0x18, 0xA4, 0x0D}};

bool SameGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// An object with nothing but its count.
class Counted : public IUnknown {
  public:
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!SameGuid(iid, IID_IUnknown))
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG CE_STDMETHODCALLTYPE Release() override { return --count; }
    ULONG count = 1;
};

// Makes `product` and notes what the platform passed.
class Factory : public IClassFactory {
  public:
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IClassFactory))
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG CE_STDMETHODCALLTYPE Release() override { return --count; }
    HRESULT CE_STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                void** object) override {
        ++created;
        outerSeen = outer;
        iidSeen = iid;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return product.QueryInterface(iid, object);
    }
    HRESULT CE_STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    ULONG count = 1;
    int created = 0;
    IUnknown* outerSeen = reinterpret_cast<IUnknown*>(1);
    IID iidSeen = {};
    Counted product;
};

class ComConventionTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ComConventionTest, ThePlatformsStreamAnswersThroughOurTable) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_NE(stream, nullptr);

    const char text[] = "vCard";
    ULONG written = 0;
    EXPECT_EQ(stream->Write(text, 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    // A 64-bit argument and a 64-bit answer: the stack layout matters most.
    ULONGLONG position = 99;
    EXPECT_EQ(stream->Seek(1, 0 /* STREAM_SEEK_SET */, &position), S_OK);
    EXPECT_EQ(position, 1u);
    char back[8] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(back, sizeof back, &read), S_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_STREQ(back, "Card");

    IUnknown* unknown = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
}

TEST_F(ComConventionTest, ThePlatformCallsOurClassObject) {
    Factory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kTestClass, &factory, CLSCTX_INPROC_SERVER,
                                    kRegisterForManyUses, &cookie),
              S_OK);

    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&factory.product));
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(factory.outerSeen, nullptr);
    EXPECT_TRUE(SameGuid(factory.iidSeen, IID_IUnknown));
    EXPECT_EQ(factory.product.count, 2u);
    object->Release();

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Every reference the platform took on the class object is given back.
    EXPECT_EQ(factory.count, 1u);
    EXPECT_EQ(factory.product.count, 1u);
}

} // namespace
