// DllGetClassObject and the class objects of the four classes.
#include <gtest/gtest.h>

#include <regex>

#include "comserver/ClsInsertFactory.h"
#include "platform/ce/device.h"
#include "platform/ce/ui.h"
#include "tests/comserver/ComServerFixture.h"

namespace {

namespace ct = ce::testing;

class ClassObjectTest : public ulctest::ComServerTest {
  protected:
    // The base fixture has to be set up before the server is attached. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        ComServerTest::SetUp();
        ASSERT_TRUE(Attach());
    }
    // The caller owns the one reference returned and must release it. A failure is only recorded,
    // so the result can be null and the test goes on.
    IClassFactory* Factory(const CLSID& clsid) {
        IClassFactory* f = nullptr;
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
        return f;
    }
    static std::string Utf8(const std::u16string& s) { return ce::ToUtf8(s); }
};

struct ClassRow {
    const char* name;
    const CLSID* clsid;
    // True where the class object itself counts in moduleRefCount. The insert class object does
    // not, so the expected counts differ by row.
    bool pim;
};
const ClassRow kClasses[] = {
    {"contacts", &CLSID_ContactsMenuExtension, true},
    {"calendar", &CLSID_CalendarMenuExtension, true},
    {"tasks", &CLSID_TasksMenuExtension, true},
    {"insert", &CLSID_InsertMenuExtension, false},
};

TEST_F(ClassObjectTest, UnknownClassesAndNullPointers) {
    // A pointer that is not null beforehand shows that a refused call clears it.
    void* out = reinterpret_cast<void*>(0xdeadbeef);
    const CLSID other = {
        0x7C3A1E05, 0x5B2D, 0x4F60, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x05}};
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_ContactsMenuExtension, IID_IClassFactory, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(moduleRefCount, 0);
}

TEST_F(ClassObjectTest, EveryClassHandsOutOneReference) {
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        IClassFactory* f = Factory(*row.clsid);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(moduleRefCount, row.pim ? 1 : 0) << "only PIM class objects are counted";
        EXPECT_EQ(f->AddRef(), 2u) << "the handed-out reference was the only one";
        EXPECT_EQ(f->Release(), 1u);
        IUnknown* unknown = nullptr;
        EXPECT_EQ(f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        // COM identity: asking for IUnknown must give the same pointer as the object itself.
        EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(f));
        unknown->Release();
        void* other = reinterpret_cast<void*>(0xdeadbeef);
        EXPECT_EQ(f->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
        EXPECT_EQ(f->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
        // The aggregation refusal, and the lock.
        IUnknown* made = reinterpret_cast<IUnknown*>(0xdeadbeef);
        // An outer object that is not null asks for aggregation. The factory merely serves as a
        // handy one.
        EXPECT_EQ(f->CreateInstance(reinterpret_cast<IUnknown*>(f), IID_IUnknown,
                                    reinterpret_cast<void**>(&made)),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(made, nullptr);
        // An extension asked for what it does not answer goes at once.
        const long blocks = ct::LiveHeapBlocks();
        made = reinterpret_cast<IUnknown*>(0xdeadbeef);
        EXPECT_EQ(f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&made)),
                  E_NOINTERFACE);
        EXPECT_EQ(made, nullptr);
        // The block count is compared only in builds where it is exact; the reference count below
        // is checked in every build.
        if (ulctest::kHeapCountIsExact) {
            EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
        }
        EXPECT_EQ(moduleRefCount, row.pim ? 1 : 0);
        EXPECT_EQ(f->Release(), 0u);
        EXPECT_EQ(moduleRefCount, 0);
    }
}

// Locks on the calendar class object succeed but change nothing, so the server may unload once it
// is released. Locks on the insert class object do count and belong to the module, not to the
// object: two taken through one class object are given back through another.
TEST_F(ClassObjectTest, LockServerCountsOnlyOnTheInsertClassObject) {
    IClassFactory* calendar = Factory(CLSID_CalendarMenuExtension);
    EXPECT_EQ(calendar->LockServer(TRUE), S_OK);
    EXPECT_EQ(moduleRefCount, 1) << "the class object alone";
    calendar->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    IClassFactory* insert = Factory(CLSID_InsertMenuExtension);
    insert->LockServer(TRUE);
    insert->LockServer(TRUE);
    insert->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "two locks outlive the class object";
    IClassFactory* again = Factory(CLSID_InsertMenuExtension);
    again->LockServer(FALSE);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    again->LockServer(FALSE);
    // The server may unload here although the class object is still held, because the insert class
    // object does not count.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    again->Release();
}

TEST_F(ClassObjectTest, CreateInstanceMakesExtensionsThatLiveUntilReleased) {
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        IClassFactory* f = Factory(*row.clsid);
        IContextMenu* menu = nullptr;
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu)),
                  S_OK);
        // The factory goes first, so what keeps the server loaded from here on is the extension's
        // own count.
        f->Release();
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the extension keeps the server";
        EXPECT_EQ(menu->AddRef(), 2u) << "the caller holds the only reference";
        menu->Release();
        EXPECT_EQ(menu->Release(), 0u);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
}

// One failed CreateInstance writes two lines: first the new extension refuses the interface, then
// the factory reports the error passed on to it. The factory's own QueryInterface writes the
// third. 0x80004002 is E_NOINTERFACE.
TEST_F(ClassObjectTest, InsertClassObjectWritesItsDebugLines) {
    IClassFactory* f = Factory(CLSID_InsertMenuExtension);
    const long blocks = ct::LiveHeapBlocks();
    void* out = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks) << "the new object was destroyed at once";
    EXPECT_EQ(moduleRefCount, 0);
    EXPECT_EQ(f->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    f->Release();
    const auto lines = ct::DebugLines();
    // The lines are read by index below, so too few must stop the test here. They must also be the
    // first three, which means that getting the class object may write nothing.
    ASSERT_GE(lines.size(), 3u);
    // The pattern takes whatever line number is there, so edits to the source do not break the
    // test.
    const std::regex insertLine(R"(FAILED\(0x80004002\) at comserver\\SkMnuInsert\.cpp:\d+\n)");
    const std::regex factoryLine(
        R"(FAILED\(0x80004002\) at comserver\\ClsInsertFactory\.cpp:\d+\n)");
    EXPECT_TRUE(std::regex_match(Utf8(lines[0]), insertLine)) << Utf8(lines[0]);
    EXPECT_TRUE(std::regex_match(Utf8(lines[1]), factoryLine)) << Utf8(lines[1]);
    EXPECT_TRUE(std::regex_match(Utf8(lines[2]), factoryLine)) << Utf8(lines[2]);
    EXPECT_NE(lines[1], lines[2]) << "each check names its own line";
}

TEST_F(ClassObjectTest, OutOfMemory) {
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        void* out = reinterpret_cast<void*>(0xdeadbeef);
        // The fault hits the next allocation and is then spent, which is why Factory succeeds
        // below and the fault has to be armed again for CreateInstance.
        ct::ArmFault(ct::kHeapAlloc, 1);
        EXPECT_EQ(DllGetClassObject(*row.clsid, IID_IClassFactory, &out), E_OUTOFMEMORY);
        EXPECT_EQ(out, nullptr);
        IClassFactory* f = Factory(*row.clsid);
        ct::ArmFault(ct::kHeapAlloc, 1);
        EXPECT_EQ(f->CreateInstance(nullptr, IID_IContextMenu, &out), E_OUTOFMEMORY);
        EXPECT_EQ(out, nullptr);
        f->Release();
    }
    // Failed creations must leave no count behind, or the server could never unload.
    EXPECT_EQ(moduleRefCount, 0);
}

TEST_F(ClassObjectTest, ClassObjectsShowTheirLayout) {
    IClassFactory* insert = Factory(CLSID_InsertMenuExtension);
    // Its first word is the table, its second the count.
    const auto* words =
        reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(insert) + sizeof(void*));
    EXPECT_EQ(words[0], 1);
    insert->AddRef();
    EXPECT_EQ(words[0], 2);
    // Two releases: one for the AddRef above and one for the reference Factory returned.
    insert->Release();
    insert->Release();
}

} // namespace
