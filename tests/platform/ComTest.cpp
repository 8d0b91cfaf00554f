// The COM runtime, system strings, global memory, clipboard formats, the
// memory stream and the host's selection site.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ce/com.h"
#include "platform/ce/comhost.h"
#include "platform/ce/heap.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

using ce::testing::ArmFault;
using ulctest::DeviceTest;

// A non-null value that is not a real object. Output pointers start with it, so a call that should
// clear them to null cannot pass by leaving them alone.
void* const kSentinel = reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEADBEEF));

// {3F2A9B10-6C4D-4E1F-8A7B-0C1D2E3F4A5B}
constexpr CLSID kTestClass = {
    0x3F2A9B10, 0x6C4D, 0x4E1F, {0x8A, 0x7B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
// {3F2A9B11-6C4D-4E1F-8A7B-0C1D2E3F4A5B}
constexpr CLSID kUnknownClass = {
    0x3F2A9B11, 0x6C4D, 0x4E1F, {0x8A, 0x7B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
// Used without the in-process bit to show that a registered in-process class is not offered to
// such a request.
constexpr DWORD kLocalServer = 0x4;

// Test objects count themselves, so a reference left behind shows.
int g_liveTestObjects = 0;

// A sloppy object: a failed QueryInterface leaves junk in *object, which the
// runtime must clear.
class TestObject final : public IUnknown {
  public:
    // A new object holds one reference, which belongs to its creator. The maker letter is the name
    // of the factory that built it, so a test can tell which registration answered.
    explicit TestObject(char maker) : maker(maker) { ++g_liveTestObjects; }
    ~TestObject() { --g_liveTestObjects; }
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown) {
            *object = kSentinel;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG CE_STDMETHODCALLTYPE Release() override {
        // The count is copied first because the object, and refs_ with it, is gone after the
        // delete.
        ULONG left = --refs_;
        if (!left)
            delete this;
        return left;
    }
    const char maker;

  private:
    ULONG refs_ = 1;
};

// A class factory that counts its references and its CreateInstance calls. It is counted among the
// live test objects too, so a registration that kept its reference would be seen in TearDown.
class TestFactory final : public IClassFactory {
  public:
    explicit TestFactory(char name) : name_(name) { ++g_liveTestObjects; }
    ~TestFactory() { --g_liveTestObjects; }
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG CE_STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (!left)
            delete this;
        return left;
    }
    HRESULT CE_STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                void** object) override {
        // Counted before the aggregation check, so a test that expects no calls shows that the
        // runtime refused the request without reaching the factory.
        ++creates;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* made = new TestObject(name_);
        // The object starts with one reference. A successful query makes it two and the Release
        // below leaves the caller's one; a refused query leaves one, and the Release then deletes
        // the object.
        HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    HRESULT CE_STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
    // Reads the count by going up and down again: with two references held, AddRef gives 3 and
    // Release answers 2. The caller must hold a reference, or the Release would delete the
    // factory.
    ULONG Refs() {
        AddRef();
        return Release();
    }
    int creates = 0;

  private:
    char name_;
    ULONG refs_ = 1;
};

class ComTest : public DeviceTest {
  protected:
    void TearDown() override {
        // The reset has to come before the count is checked, since a factory still in the class
        // table is kept alive by the table's reference.
        ce::testing::ResetPlatform(); // drops what a test left registered
        EXPECT_EQ(g_liveTestObjects, 0) << "test objects leaked";
        DeviceTest::TearDown();
    }
};

// --- the runtime ----------------------------------------------------------------

enum class Op { InitMta, InitSta, Uninit, FailNextInit, Reset, Create };
// One action on the worker thread and the result it must give. Actions without a result of their
// own record S_OK, which matches the default here and keeps results and steps at the same index.
struct Step {
    Op op;
    HRESULT want = S_OK; // for InitMta, InitSta and Create
};

// Tells whether the calling thread is initialised without needing a registered class:
// REGDB_E_CLASSNOTREG means that it is, CO_E_NOTINITIALIZED that it is not.
HRESULT CreateUnknownClass() {
    void* object = kSentinel;
    return CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object);
}

// The first initialise on a thread gives S_OK, a repeat in the same mode S_FALSE and one in the
// other mode RPC_E_CHANGED_MODE. The first two each need a CoUninitialize; the last does not.
TEST_F(ComTest, InitialisationIsPerThreadAndCounted) {
    struct Row {
        const char* label;
        std::vector<Step> steps; // on a thread of their own
        HRESULT mainAfter;       // the main thread's repeated apartment init afterwards
    };
    // In the row on uninitialising, two successful calls bring the thread's count to 2. After one
    // CoUninitialize the probe still finds it initialised, and after the second it does not, so a
    // new mode may then be chosen.
    const Row rows[] = {
        {"free threaded first",
         {{Op::InitMta, S_OK},
          {Op::InitMta, S_FALSE},
          {Op::InitSta, RPC_E_CHANGED_MODE},
          {Op::Create, REGDB_E_CLASSNOTREG}},
         S_FALSE},
        {"apartment first",
         {{Op::InitSta, S_OK}, {Op::InitSta, S_FALSE}, {Op::InitMta, RPC_E_CHANGED_MODE}},
         S_FALSE},
        {"never initialised", {{Op::Create, CO_E_NOTINITIALIZED}}, S_FALSE},
        {"each success needs its uninitialise",
         {{Op::InitMta, S_OK},
          {Op::InitMta, S_FALSE},
          {Op::Uninit},
          {Op::Create, REGDB_E_CLASSNOTREG},
          {Op::Uninit},
          {Op::Create, CO_E_NOTINITIALIZED},
          {Op::InitSta, S_OK}},
         S_FALSE},
        {"a changed mode is not counted",
         {{Op::InitMta, S_OK},
          {Op::InitSta, RPC_E_CHANGED_MODE},
          {Op::Uninit},
          {Op::Create, CO_E_NOTINITIALIZED}},
         S_FALSE},
        {"a failed initialise leaves the thread as it was",
         {{Op::FailNextInit},
          {Op::InitMta, E_OUTOFMEMORY},
          {Op::Create, CO_E_NOTINITIALIZED},
          {Op::InitSta, S_OK},
          {Op::FailNextInit},
          {Op::InitSta, E_OUTOFMEMORY},
          {Op::Uninit},
          {Op::Create, CO_E_NOTINITIALIZED}},
         S_FALSE},
        {"uninitialise alone", {{Op::Uninit}, {Op::InitMta, S_OK}}, S_FALSE},
        {"reset forgets every thread",
         {{Op::InitMta, S_OK}, {Op::Reset}, {Op::InitSta, S_OK}},
         S_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ce::testing::ResetPlatform();
        // The main thread enters its apartment before the worker starts, so the check after the
        // join can tell whether the worker's calls disturbed it.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        std::vector<HRESULT> got;
        // Each row gets a new thread, so no initialisation count or mode carries over from the row
        // before.
        std::thread worker([&] {
            for (const Step& step : row.steps) {
                switch (step.op) {
                case Op::InitMta:
                    got.push_back(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
                    break;
                case Op::InitSta:
                    got.push_back(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
                    break;
                case Op::Uninit:
                    CoUninitialize();
                    got.push_back(S_OK);
                    break;
                case Op::FailNextInit:
                    // Armed for the next initialise call. The fault is used up by it, as the step
                    // after a failed one is expected to work normally.
                    ArmFault(ce::testing::kComInitialize, 1);
                    got.push_back(S_OK);
                    break;
                case Op::Reset:
                    ce::testing::ResetPlatform();
                    got.push_back(S_OK);
                    break;
                case Op::Create:
                    got.push_back(CreateUnknownClass());
                    break;
                }
            }
        });
        worker.join();
        // A missing result would shift the comparison below and make it read past the end.
        ASSERT_EQ(got.size(), row.steps.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], row.steps[i].want) << "step " << i;
        // S_FALSE shows that the main thread's own initialisation survived whatever the worker
        // did. After the reset row the answer is S_OK, because the reset covers this thread as
        // well.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), row.mainAfter);
    }
}

TEST_F(ComTest, CreateInstanceAnswersEachFailure) {
    auto* factory = new TestFactory('A');
    ce::RegisterInprocClass(kTestClass, factory);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The aggregation row needs some non-null outer object; a memory stream serves, as the request
    // is refused before the outer object matters.
    IUnknown* outer = CeCreateMemoryStream(nullptr, 0);
    ASSERT_NE(outer, nullptr);

    struct Row {
        const char* label;
        const CLSID* clsid;
        IUnknown* outer;
        DWORD context;
        const IID* iid;
        bool nullOut; // pass a null object pointer
        bool fault;   // com.create fails
        HRESULT want;
        // Tells a refusal by the runtime (0) from one by the object: asking for IID_IStream does
        // reach the factory, which makes an object and destroys it again.
        int creates; // factory calls expected
    };
    const Row rows[] = {
        {"created", &kTestClass, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown, false, false, S_OK,
         1},
        {"in-process among others", &kTestClass, nullptr, CLSCTX_INPROC_SERVER | kLocalServer,
         &IID_IUnknown, false, false, S_OK, 1},
        {"out of process only", &kTestClass, nullptr, kLocalServer, &IID_IUnknown, false, false,
         REGDB_E_CLASSNOTREG, 0},
        {"unknown class", &kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown, false,
         false, REGDB_E_CLASSNOTREG, 0},
        {"aggregation", &kTestClass, outer, CLSCTX_INPROC_SERVER, &IID_IUnknown, false, false,
         CLASS_E_NOAGGREGATION, 0},
        {"interface the object lacks", &kTestClass, nullptr, CLSCTX_INPROC_SERVER, &IID_IStream,
         false, false, E_NOINTERFACE, 1},
        {"null object pointer", &kTestClass, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown, true,
         false, E_POINTER, 0},
        {"fault", &kTestClass, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown, false, true,
         E_OUTOFMEMORY, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.fault)
            ArmFault(ce::testing::kComCreateInstance, 1);
        // The counter runs on across the rows, so each row compares the difference.
        int before = factory->creates;
        void* object = kSentinel;
        HRESULT hr = CoCreateInstance(*row.clsid, row.outer, row.context, *row.iid,
                                      row.nullOut ? nullptr : &object);
        EXPECT_EQ(hr, row.want);
        EXPECT_EQ(factory->creates - before, row.creates);
        // Nothing was passed to receive an object, so there is no output to check.
        if (row.nullOut)
            continue;
        if (SUCCEEDED(hr)) {
            ASSERT_NE(object, nullptr);
            ASSERT_NE(object, kSentinel);
            // The pointer came back as an IUnknown, so it is cast to that first and only then down
            // to the test class.
            EXPECT_EQ(static_cast<TestObject*>(static_cast<IUnknown*>(object))->maker, 'A');
            // Zero left means the caller had the sole reference and the runtime kept none to the
            // object it created.
            EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    EXPECT_EQ(g_liveTestObjects, 1); // the factory itself
    // Registering null removes the entry and drops the table's reference, so the Release that
    // follows is the last one.
    ce::RegisterInprocClass(kTestClass, nullptr);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(outer->Release(), 0u);
}

// The table adds a reference of its own when a factory is registered and gives it back when the
// entry is replaced, removed or reset. The creator's reference stays with the test throughout.
TEST_F(ComTest, ClassTableHoldsOneReferencePerRegistration) {
    // Each row starts from an empty table with A and B held by the test alone.
    struct Row {
        const char* label;
        void (*act)(TestFactory* a, TestFactory* b);
        ULONG refsA, refsB;
        char creator; // 0: the class is not registered
    };
    // A factory held by the test alone counts 1 and a registered one 2. Replacing A by B therefore
    // gives 1 and 2, and registering A twice still gives 2, because the second registration gives
    // back the reference of the first.
    const Row rows[] = {
        {"registered", [](TestFactory* a, TestFactory*) { ce::RegisterInprocClass(kTestClass, a); },
         2, 1, 'A'},
        {"replaced",
         [](TestFactory* a, TestFactory* b) {
             ce::RegisterInprocClass(kTestClass, a);
             ce::RegisterInprocClass(kTestClass, b);
         },
         1, 2, 'B'},
        {"registered twice",
         [](TestFactory* a, TestFactory*) {
             ce::RegisterInprocClass(kTestClass, a);
             ce::RegisterInprocClass(kTestClass, a);
         },
         2, 1, 'A'},
        {"removed",
         [](TestFactory* a, TestFactory*) {
             ce::RegisterInprocClass(kTestClass, a);
             ce::RegisterInprocClass(kTestClass, nullptr);
         },
         1, 1, 0},
        {"removing an unknown class",
         [](TestFactory*, TestFactory*) { ce::RegisterInprocClass(kUnknownClass, nullptr); }, 1, 1,
         0},
        {"reset",
         [](TestFactory* a, TestFactory* b) {
             ce::RegisterInprocClass(kTestClass, a);
             ce::RegisterInprocClass(kUnknownClass, b);
             ce::testing::ResetPlatform();
         },
         1, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ce::testing::ResetPlatform();
        auto* a = new TestFactory('A');
        auto* b = new TestFactory('B');
        row.act(a, b);
        EXPECT_EQ(a->Refs(), row.refsA);
        EXPECT_EQ(b->Refs(), row.refsB);
        // The reset above also cleared the thread's initialisation, and without it the create call
        // would answer CO_E_NOTINITIALIZED instead of looking at the table.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        void* object = kSentinel;
        HRESULT hr =
            CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object);
        if (row.creator) {
            ASSERT_EQ(hr, S_OK);
            auto* made = static_cast<TestObject*>(static_cast<IUnknown*>(object));
            // The maker letter shows which of the two factories is in the table, which the
            // reference counts alone do not prove.
            EXPECT_EQ(made->maker, row.creator);
            made->Release();
        } else {
            EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
            EXPECT_EQ(object, nullptr);
        }
        // Empties the table first, so that the two releases below are the last ones and delete the
        // factories.
        ce::testing::ResetPlatform();
        EXPECT_EQ(a->Release(), 0u);
        EXPECT_EQ(b->Release(), 0u);
    }
}

TEST_F(ComTest, GuidsAreRandomVersionFour) {
    constexpr int kDraws = 64;
    std::set<std::string> seen;
    // One mask collects the bits set in each draw, the other the bits set in at least one. They
    // start at all ones and all zeros, the neutral values for AND and OR.
    std::vector<uint8_t> always(16, 0xFF), ever(16, 0);
    for (int i = 0; i < kDraws; ++i) {
        GUID g;
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // A version 4 GUID has 4 in the top four bits of Data3 and binary 10 in the top two bits
        // of Data4[0].
        EXPECT_EQ(g.Data3 >> 12, 4) << "version";
        EXPECT_EQ(g.Data4[0] >> 6, 2) << "variant";
        std::string bytes(reinterpret_cast<const char*>(&g), sizeof g);
        seen.insert(bytes);
        for (size_t b = 0; b < 16; ++b) {
            always[b] &= static_cast<uint8_t>(bytes[b]);
            ever[b] |= static_cast<uint8_t>(bytes[b]);
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kDraws));
    // Every bit but the version and variant varies over the draws. Data3 is
    // little-endian: its high nibble is in byte 7.
    for (size_t b = 0; b < 16; ++b) {
        // Byte 8 is Data4[0], where the variant takes the two highest bits, hence 0xC0.
        uint8_t fixedMask = b == 7 ? 0xF0 : b == 8 ? 0xC0 : 0x00;
        SCOPED_TRACE("byte " + std::to_string(b));
        // A free bit must have been 0 at least once and 1 at least once. With random draws, a
        // given bit stays the same over all 64 with a chance of 2 to the power of -63, so a
        // failure here is not bad luck.
        EXPECT_EQ(always[b] & ~fixedMask & 0xFF, 0);
        EXPECT_EQ((ever[b] | fixedMask) & 0xFF, 0xFF);
    }

    // A forked child draws its own: the two next GUIDs differ, however many
    // the parent drew before.
    GUID before;
    ASSERT_EQ(CoCreateGuid(&before), S_OK);
    // The pipe brings the child's GUID back, since the two processes share no ordinary memory
    // after the fork.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        GUID mine{};
        CoCreateGuid(&mine);
        // _exit ends the child at once, without the exit handlers and buffered output it inherited
        // from the test process.
        _exit(write(channel[1], &mine, sizeof mine) == sizeof mine ? 0 : 1);
    }
    // The parent closes its own write end before reading, so a child that dies without writing
    // gives an end of file instead of a read that waits forever.
    close(channel[1]);
    GUID theirs{}, ours{};
    ASSERT_EQ(read(channel[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Drawn after the fork, so it is the parent's next GUID just as the other is the child's. A
    // generator state copied by the fork would make the two equal.
    ASSERT_EQ(CoCreateGuid(&ours), S_OK);
    EXPECT_NE(ours, theirs) << "the child repeated its parent's GUID";

    GUID untouched;
    // A recognisable fill, so the comparison after the fault shows that a failed call did not
    // write to its output.
    std::memset(&untouched, 0xAB, sizeof untouched);
    GUID g = untouched;
    ArmFault(ce::testing::kComCreateGuid, 1);
    EXPECT_EQ(CoCreateGuid(&g), E_FAIL);
    EXPECT_EQ(g, untouched);
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST_F(ComTest, AFixedGuidSequenceCountsUpFromItsFirst) {
    // The last byte starts at 0xFE so that the third GUID already needs a carry: the last two
    // bytes run 00 FE, 00 FF, 01 00.
    const GUID first = {0x12345678, 0x9ABC, 0x4DEF, {0x80, 0, 0, 0, 0, 0, 0, 0xFE}};
    ce::SetGuidSequence(&first);
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g, first);
    GUID want = first;
    want.Data4[7] = 0xFF;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g, want);
    want.Data4[6] = 0x01; // the carry runs into the byte before
    want.Data4[7] = 0x00;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g, want);
    // A fault still fails the call, and takes nothing from the sequence.
    ArmFault(ce::testing::kComCreateGuid, 1);
    EXPECT_EQ(CoCreateGuid(&g), E_FAIL);
    // The number after 01 00 is 01 01. Had the failed call taken one, this draw would give 01 02.
    want.Data4[7] = 0x01;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g, want);

    // A reset, like a null sequence, brings random GUIDs back.
    ce::SetGuidSequence(&first);
    ce::testing::ResetPlatform();
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_NE(g, first);
    ce::SetGuidSequence(&first);
    ce::SetGuidSequence(nullptr);
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_NE(g, first);
}

// --- system strings and global memory ---------------------------------------------

TEST_F(ComTest, SystemStringsCarryTheirLengthAndNul) {
    struct Row {
        const char* label;
        const WCHAR* text;
        // A negative length chooses the call that measures the text itself; the others pass the
        // length on, so that text with a NUL inside or no text at all can be tested.
        long length; // -1: SysAllocString
        std::u16string chars;
    };
    const Row rows[] = {
        {"text", u"Hello", -1, u"Hello"},
        {"empty text", u"", -1, u""},
        {"counted prefix", u"Hello", 3, u"Hel"},
        {"embedded NUL", u"a\0b", 3, std::u16string(u"a\0b", 3)},
        {"no text: zeroed", nullptr, 4, std::u16string(4, u'\0')},
        {"no text, no length", nullptr, 0, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        BSTR s = row.length < 0 ? SysAllocString(row.text)
                                : SysAllocStringLen(row.text, static_cast<UINT>(row.length));
        ASSERT_NE(s, nullptr);
        const size_t n = row.chars.size();
        EXPECT_EQ(SysStringLen(s), n);
        uint32_t byteLength;
        // The byte length sits in the four bytes before the first character. It is copied out with
        // memcpy, which needs no particular alignment or type at that address.
        std::memcpy(&byteLength, reinterpret_cast<BYTE*>(s) - 4, 4);
        // The prefix counts bytes without the closing NUL, so the five characters of Hello give
        // 10.
        EXPECT_EQ(byteLength, 2 * n);
        // The string is built from pointer and length, because building it from the pointer alone
        // would stop at an embedded NUL.
        EXPECT_EQ(std::u16string(s, n), row.chars);
        EXPECT_EQ(s[n], u'\0');
        // The heap block begins at the prefix, not at the string pointer. For Hello it holds 4
        // bytes of prefix and 6 characters of 2 bytes with the NUL, 16 in total.
        EXPECT_EQ(HeapSize(GetProcessHeap(), 0, reinterpret_cast<BYTE*>(s) - 4), 4 + 2 * (n + 1));
        SysFreeString(s);
    }

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    ArmFault(ce::testing::kHeapAlloc, 1);
    EXPECT_EQ(SysAllocString(u"x"), nullptr);
    ArmFault(ce::testing::kHeapAlloc, 1);
    EXPECT_EQ(SysAllocStringLen(u"x", 1), nullptr);
    // A length whose block size would wrap on the 32-bit device.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    // Here the characters alone still fit in 32 bits (0xFFFFFFFE bytes), but the prefix and the
    // NUL add 6 and would wrap the size to 4.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
}

TEST_F(ComTest, GlobalMemoryIsAFixedHeapBlock) {
    struct Row {
        const char* label;
        UINT flags;
        SIZE_T bytes;
        bool zeroed;
        bool freeAsLocal;
    };
    const Row rows[] = {
        {"fixed", GMEM_FIXED, 10, false, true},
        {"moveable, zeroed", GHND, 300, true, false},
        {"zeroed", GMEM_ZEROINIT, 16, true, true},
        {"empty", GMEM_FIXED, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        long blocks = ce::testing::LiveHeapBlocks();
        HGLOBAL h = GlobalAlloc(row.flags, row.bytes);
        ASSERT_NE(h, nullptr);
        // One allocation makes exactly one heap block, so there is no separate record for the
        // handle, even for a moveable request.
        EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocks + 1);
        auto* p = static_cast<BYTE*>(GlobalLock(h));
        // The handle is the address of the memory itself, and locking it just gives it back.
        EXPECT_EQ(p, h);
        EXPECT_EQ(GlobalSize(h), row.bytes);
        if (row.zeroed) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(p), row.bytes),
                      std::string(row.bytes, '\0'));
        }
        // Writes over the whole requested size, so a block shorter than GlobalSize claims would be
        // overrun here.
        std::memset(p, 0x5A, row.bytes);
        EXPECT_EQ(GlobalUnlock(h), TRUE);
        // Both functions answer null on success, and either one may free the block.
        EXPECT_EQ(row.freeAsLocal ? LocalFree(h) : GlobalFree(h), nullptr);
        EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocks);
    }
    ArmFault(ce::testing::kHeapAlloc, 1);
    EXPECT_EQ(GlobalAlloc(GHND, 8), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
}

TEST_F(ComTest, ClipboardFormatsByNameIgnoringCase) {
    struct Row {
        const WCHAR* name;
        UINT want;
    };
    // The rows share one table, so their order matters: a new name takes the next number from
    // 0xC000, and a known one gives its old number back. Case is ignored beyond ASCII too, as the
    // two accented spellings show. A name that is merely a prefix of another is a new one, and
    // null or empty names get 0 without using up a number.
    const Row rows[] = {
        {u"ItemRefArray", 0xC000}, {u"Other", 0xC001},     {u"ITEMREFARRAY", 0xC000},
        {u"itemrefarray", 0xC000}, {u"\u00C9lan", 0xC002}, {u"\u00E9LAN", 0xC002},
        {u"ItemRefArra", 0xC003},  {nullptr, 0},           {u"", 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(RegisterClipboardFormatW(rows[i].name), rows[i].want);
    }
    ce::testing::ResetPlatform();
    // Other was 0xC001 before the reset; as the first name in an emptied table it now gets 0xC000.
    EXPECT_EQ(RegisterClipboardFormatW(u"Other"), 0xC000u);
}

// --- the memory stream -------------------------------------------------------------

enum class S { Read, Write, Seek, SetSize, Commit, Fail };
// One call on the stream and what it must give. The helpers below fill these fields by position,
// so a change in their order has to be made there too.
struct StreamStep {
    S op;
    HRESULT want;
    std::string data;            // Write: what to write; Read: what must come back
    LONGLONG n = 0;              // Read: bytes asked; Seek: move; SetSize: size
    // Counts from the start for 0, from the current position for 1 and from the end for 2; a row
    // uses 3 as an invalid origin.
    DWORD origin = 0;            // Seek
    ULONGLONG at = 0;            // Seek: the new position
    const char* point = nullptr; // Fail: the fault point armed for the next call
};

// The number asked for may exceed the text expected: a short read, even of nothing at the end, is
// still S_OK.
StreamStep Read(LONGLONG n, std::string want, HRESULT hr = S_OK) {
    return {S::Read, hr, want, n};
}
StreamStep Write(std::string data, HRESULT hr = S_OK) {
    return {S::Write, hr, data};
}
// The expected position is compared after a successful seek only, so failing steps pass 0 for it.
StreamStep Seek(LONGLONG move, DWORD origin, ULONGLONG at, HRESULT hr = S_OK) {
    return {S::Seek, hr, "", move, origin, at};
}
StreamStep SetSize(LONGLONG n) {
    return {S::SetSize, S_OK, "", n};
}
StreamStep Commit(HRESULT hr = S_OK) {
    return {S::Commit, hr, ""};
}
// Makes no stream call itself. It arms the first later call at that point, so it belongs directly
// before the step that is meant to fail.
StreamStep Fail(const char* point) {
    return {S::Fail, S_OK, "", 0, 0, 0, point};
}

TEST_F(ComTest, MemoryStreamReadsWritesSeeksAndFails) {
    const std::string big(1000, 'q');
    const std::string hundred(100, 'x');
    struct Row {
        const char* label;
        std::string initial;
        std::vector<StreamStep> steps;
        std::string final;
    };
    // In the overwrite row, XY goes in at 2 and leaves the position at 4. Seeking to the end gives
    // 6, gh makes the length 8, and three back from there is 5, where fgh is read. In the set-size
    // row the position stays at 4 while the size drops to 3 and grows to 5, so a read of five
    // bytes gets the single zero byte left.
    const Row rows[] = {
        {"reads in pieces up to the end",
         "hello",
         {Read(2, "he"), Read(10, "llo"), Read(4, "")},
         "hello"},
        {"writes overwrite and extend",
         "abcdef",
         {Seek(2, 0, 2), Write("XY"), Seek(0, 2, 6), Write("gh"), Seek(-3, 1, 5), Read(3, "fgh")},
         "abXYefgh"},
        {"a seek past the end leaves a zeroed gap",
         "",
         {Seek(3, 0, 3), Read(1, ""), Write("z"), Seek(-2, 2, 2), Read(2, std::string("\0z", 2))},
         std::string("\0\0\0z", 4)},
        {"bad seeks keep the position",
         "abc",
         {Seek(1, 0, 1), Seek(-2, 1, 0, STG_E_INVALIDFUNCTION),
          Seek(0, 3, 0, STG_E_INVALIDFUNCTION), Read(2, "bc")},
         "abc"},
        {"set size truncates and zero-extends, position kept",
         "abcdef",
         {Seek(4, 0, 4), SetSize(3), Seek(0, 1, 4), SetSize(5), Read(5, std::string("\0", 1))},
         std::string("abc\0\0", 5)},
        {"grows over many writes",
         "",
         {Write(big), Write(big), Seek(-1, 2, 1999), Read(5, "q")},
         big + big},
        {"faults move nothing",
         "abc",
         {Read(1, "a"), Fail(ce::testing::kStreamRead), Read(2, "", STG_E_READFAULT), Read(1, "b"),
          Fail(ce::testing::kStreamWrite), Write("Z", STG_E_WRITEFAULT), Read(1, "c"),
          Fail(ce::testing::kStreamCommit), Commit(E_FAIL), Commit()},
         "abc"},
        {"growth without memory fails cleanly",
         "ab",
         {Seek(0, 2, 2), Fail(ce::testing::kHeapAlloc), Write(hundred, E_OUTOFMEMORY), Read(1, ""),
          Write(hundred)},
         "ab" + hundred},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        IStream* stream = CeCreateMemoryStream(row.initial.data(), row.initial.size());
        ASSERT_NE(stream, nullptr);
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const StreamStep& step = row.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (step.op) {
            case S::Read: {
                std::string buffer(static_cast<size_t>(step.n), '#');
                // Starts with a value no read here could give, so the count must be written by
                // each call. On a failed read the expected text is empty, which requires a count
                // of 0.
                ULONG read = 0xDEADBEEF;
                EXPECT_EQ(stream->Read(buffer.data(), static_cast<ULONG>(step.n), &read),
                          step.want);
                // Has to stop the test here, since a count larger than the buffer would make the
                // next comparison meaningless.
                ASSERT_LE(read, buffer.size());
                EXPECT_EQ(buffer.substr(0, read), step.data);
                break;
            }
            case S::Write: {
                ULONG written = 0xDEADBEEF;
                EXPECT_EQ(
                    stream->Write(step.data.data(), static_cast<ULONG>(step.data.size()), &written),
                    step.want);
                // A failed write must report 0 bytes rather than leave the caller's variable as it
                // was.
                EXPECT_EQ(written, SUCCEEDED(step.want) ? step.data.size() : 0u);
                break;
            }
            case S::Seek: {
                ULONGLONG at = 0xDEADBEEF;
                EXPECT_EQ(stream->Seek(step.n, step.origin, &at), step.want);
                if (SUCCEEDED(step.want)) {
                    EXPECT_EQ(at, step.at);
                }
                break;
            }
            case S::SetSize:
                EXPECT_EQ(stream->SetSize(static_cast<ULONGLONG>(step.n)), step.want);
                break;
            case S::Commit:
                EXPECT_EQ(stream->Commit(STGC_DEFAULT), step.want);
                break;
            case S::Fail:
                ArmFault(step.point, 1);
                break;
            }
        }
        std::string bytes;
        // Takes the whole content whatever the position, so bytes that no step read back are
        // checked as well.
        EXPECT_TRUE(CeMemoryStreamBytes(stream, &bytes));
        EXPECT_EQ(bytes, row.final);
        // The test held the one reference, so no read, write or fault may have left another.
        EXPECT_EQ(stream->Release(), 0u);
    }
}

TEST_F(ComTest, MemoryStreamIdentityCountsAndCreationFaults) {
    IStream* stream = CeCreateMemoryStream("ab", 2);
    ASSERT_NE(stream, nullptr);
    void* got = kSentinel;
    // Each successful query adds a reference and the refused one does not, so the count reaches 3
    // and the releases further down answer 2, 1 and 0.
    EXPECT_EQ(stream->QueryInterface(IID_IStream, &got), S_OK);
    EXPECT_EQ(got, stream);
    EXPECT_EQ(stream->QueryInterface(IID_IUnknown, &got), S_OK);
    EXPECT_EQ(got, stream);
    // The refusal must also replace the valid pointer left in got by the query before.
    EXPECT_EQ(stream->QueryInterface(IID_IDataObject, &got), E_NOINTERFACE);
    EXPECT_EQ(got, nullptr);
    IStream* copy = nullptr;
    EXPECT_EQ(stream->Clone(&copy), E_NOTIMPL);
    EXPECT_EQ(stream->Stat(nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(stream->Revert(), E_NOTIMPL);
    EXPECT_EQ(stream->CopyTo(nullptr, 1, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(stream->LockRegion(0, 1, 0), E_NOTIMPL);
    EXPECT_EQ(stream->UnlockRegion(0, 1, 0), E_NOTIMPL);
    EXPECT_EQ(stream->Release(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);

    // A length without data is refused, whereas null with length 0 made a valid empty stream
    // earlier.
    EXPECT_EQ(CeCreateMemoryStream(nullptr, 3), nullptr);
    EXPECT_FALSE(CeMemoryStreamBytes(nullptr, nullptr));
    // Every allocation of the creation may fail without leaving a block.
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        // Moves the fault one allocation further in each round. The first round in which it does
        // not fire has passed the last allocation, and creation must then succeed.
        ArmFault(ce::testing::kHeapAlloc, nth);
        IStream* s = CeCreateMemoryStream("abc", 3);
        // Read before the reset, which would otherwise come between the creation and its fault
        // count.
        bool faulted = ce::testing::FaultsInjected(ce::testing::kHeapAlloc) > 0;
        ce::testing::ResetPlatform();
        if (!faulted) {
            ASSERT_NE(s, nullptr);
            s->Release();
            // Ending in the first round would mean that the creation allocated nothing through the
            // faulted point, and the loop would have tested no failure.
            EXPECT_GT(nth, 1);
            break;
        }
        EXPECT_EQ(s, nullptr);
    }
}

// --- the selection site --------------------------------------------------------------

TEST_F(ComTest, ItemRefArrayBlockLayout) {
    struct Row {
        const char* label;
        std::vector<long> oids;
        std::string bytes;
    };
    // The block is a 32-bit count, lowest byte first, then eight bytes for each item: a zero word
    // and the item's number. That gives 4, 12 and 20 bytes for none, one and two items. The number
    // -1 fills its word with 0xFF and goes no further, whatever the width of long on the host.
    const Row rows[] = {
        {"empty", {}, std::string(4, '\0')},
        {"one",
         {7},
         std::string("\x01\0\0\0"
                     "\0\0\0\0"
                     "\x07\0\0\0",
                     12)},
        {"two, full words",
         {0x12345678, -1},
         std::string("\x02\0\0\0"
                     "\0\0\0\0"
                     "\x78\x56\x34\x12"
                     "\0\0\0\0"
                     "\xFF\xFF\xFF\xFF",
                     20)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(CeItemRefArrayBlock(row.oids), row.bytes);
    }
}

TEST_F(ComTest, SelectionSiteHandsOutCopiesOfItsBlock) {
    const UINT format = RegisterClipboardFormatW(u"ItemRefArray");
    const std::string block = CeItemRefArrayBlock({5, 9});
    IUnknown* site = CeCreateSelectionSite(format, block.data(), block.size());
    ASSERT_NE(site, nullptr);
    IDataObject* data = nullptr;
    // The query gives the test its own reference to the data object, which is what keeps it valid
    // after the site is released.
    ASSERT_EQ(site->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
    ASSERT_NE(data, nullptr);
    // The data object outlives the site while referenced.
    EXPECT_EQ(site->Release(), 0u);

    // The one request that fits the site: its format, no target device, content aspect, -1 for no
    // particular page, and global memory. The failing rows each change a single field of it.
    const FORMATETC good = {static_cast<uint16_t>(format), nullptr, DVASPECT_CONTENT, -1,
                            TYMED_HGLOBAL};
    // Only its address is used, as a target device pointer that is not null.
    int device = 0;
    struct Row {
        const char* label;
        FORMATETC asked;
        HRESULT want;
    };
    const Row rows[] = {
        {"the format", good, S_OK},
        {"global memory among media",
         {good.cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | 4},
         S_OK},
        {"another format",
         {static_cast<uint16_t>(format + 1), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         DV_E_FORMATETC},
        {"a target device",
         {good.cfFormat, &device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         DV_E_FORMATETC},
        {"another aspect", {good.cfFormat, nullptr, 2, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
        {"a page", {good.cfFormat, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_FORMATETC},
        {"a stream medium", {good.cfFormat, nullptr, DVASPECT_CONTENT, -1, 4}, DV_E_FORMATETC},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FORMATETC asked = row.asked;
        // The fields start as junk, so the checks below show that GetData fills or clears them
        // itself.
        STGMEDIUM medium = {0xDEADBEEF, kSentinel, reinterpret_cast<IUnknown*>(kSentinel)};
        EXPECT_EQ(data->GetData(&asked, &medium), row.want);
        if (FAILED(row.want)) {
            // Even a refused request must clear the handle, or a caller might free the junk that
            // was in it.
            EXPECT_EQ(medium.hGlobal, nullptr);
            continue;
        }
        EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
        // A null pUnkForRelease means that the receiver frees the handle itself, as the LocalFree
        // below does.
        EXPECT_EQ(medium.pUnkForRelease, nullptr);
        ASSERT_EQ(GlobalSize(medium.hGlobal), block.size());
        auto* bytes = static_cast<char*>(GlobalLock(medium.hGlobal));
        EXPECT_EQ(std::string(bytes, block.size()), block);
        // The second row asks for the same format again and compares with the full block, so a
        // write that reached the site's own data would fail there.
        bytes[0] = 'X'; // the caller's copy is its own
        GlobalUnlock(medium.hGlobal);
        EXPECT_EQ(LocalFree(medium.hGlobal), nullptr);
    }

    FORMATETC asked = good;
    STGMEDIUM medium = {0xDEADBEEF, kSentinel, nullptr};
    // GetData allocates the copy for its caller, so it can run out of memory even when the request
    // is right.
    ArmFault(ce::testing::kHeapAlloc, 1);
    EXPECT_EQ(data->GetData(&asked, &medium), E_OUTOFMEMORY);
    EXPECT_EQ(medium.hGlobal, nullptr);
    EXPECT_EQ(data->GetData(nullptr, &medium), E_INVALIDARG);
    EXPECT_EQ(data->GetDataHere(&asked, &medium), E_NOTIMPL);
    EXPECT_EQ(data->QueryGetData(&asked), E_NOTIMPL);
    EXPECT_EQ(data->GetCanonicalFormatEtc(&asked, &asked), E_NOTIMPL);
    EXPECT_EQ(data->SetData(&asked, &medium, FALSE), E_NOTIMPL);
    EXPECT_EQ(data->EnumFormatEtc(1, nullptr), E_NOTIMPL);
    EXPECT_EQ(data->DAdvise(&asked, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(data->DUnadvise(0), E_NOTIMPL);
    EXPECT_EQ(data->EnumDAdvise(nullptr), E_NOTIMPL);
    void* unknown = kSentinel;
    EXPECT_EQ(data->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // Asking the data object for IUnknown gives the same pointer, and adds the second reference
    // that the two releases below account for.
    EXPECT_EQ(unknown, data);
    EXPECT_EQ(data->Release(), 1u);
    EXPECT_EQ(data->Release(), 0u);
}

TEST_F(ComTest, SelectionSiteKnobs) {
    struct Row {
        const char* label;
        // Makes a new site for each row. The lambdas capture nothing, so they convert to this
        // plain function pointer.
        IUnknown* (*make)();
        HRESULT query;   // QueryInterface(IID_IDataObject)
        HRESULT getData; // GetData of the right format
        bool hasBlock;
    };
    // A null block of size 0 has two meanings: with format 0 the site offers no data object, and
    // with a real format it hands out an allocated block of 0 bytes. In the first row GetData is
    // not reached, so its expected result goes unused.
    const Row rows[] = {
        {"no data object", [] { return CeCreateSelectionSite(0, nullptr, 0); }, E_NOINTERFACE, S_OK,
         false},
        {"GetData fails", [] { return CeCreateFailingSelectionSite(E_FAIL); }, S_OK, E_FAIL, false},
        {"GetData fails its own way", [] { return CeCreateFailingSelectionSite(DV_E_FORMATETC); },
         S_OK, DV_E_FORMATETC, false},
        {"success without a block", [] { return CeCreateFailingSelectionSite(S_OK); }, S_OK, S_OK,
         false},
        {"an empty block", [] { return CeCreateSelectionSite(0xC123, nullptr, 0); }, S_OK, S_OK,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        IUnknown* site = row.make();
        ASSERT_NE(site, nullptr);
        void* unknown = kSentinel;
        EXPECT_EQ(site->QueryInterface(IID_IUnknown, &unknown), S_OK);
        EXPECT_EQ(unknown, site);
        // Back to the creator's one reference after the query above added a second.
        EXPECT_EQ(site->Release(), 1u);
        void* object = kSentinel;
        EXPECT_EQ(site->QueryInterface(IID_IStream, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        object = kSentinel;
        EXPECT_EQ(site->QueryInterface(IID_IDataObject, &object), row.query);
        if (FAILED(row.query)) {
            EXPECT_EQ(object, nullptr);
        } else {
            auto* data = static_cast<IDataObject*>(object);
            FORMATETC asked = {0xC123, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM medium = {0xDEADBEEF, kSentinel, nullptr};
            EXPECT_EQ(data->GetData(&asked, &medium), row.getData);
            if (row.hasBlock) {
                ASSERT_NE(medium.hGlobal, nullptr);
                EXPECT_EQ(GlobalSize(medium.hGlobal), 0u);
                GlobalFree(medium.hGlobal);
            } else {
                EXPECT_EQ(medium.hGlobal, nullptr);
                // A success without a block still names global memory as the medium, so the handle
                // has to be checked as well as the result. A failure leaves the medium at 0.
                EXPECT_EQ(medium.tymed, SUCCEEDED(row.getData) ? TYMED_HGLOBAL : 0u);
            }
            // In contrast to the test above, the site is still alive here, so releasing the
            // queried reference leaves the one the site holds.
            EXPECT_EQ(data->Release(), 1u); // the site still holds it
        }
        EXPECT_EQ(site->Release(), 0u);
    }
    EXPECT_EQ(CeCreateSelectionSite(0xC123, nullptr, 4), nullptr);
    // Every allocation of the creation may fail without leaving a block.
    const std::string block = CeItemRefArrayBlock({1});
    // Works like the loop for the memory stream: the fault moves on by one allocation until a
    // creation runs without meeting it.
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        ArmFault(ce::testing::kHeapAlloc, nth);
        IUnknown* site = CeCreateSelectionSite(0xC123, block.data(), block.size());
        bool faulted = ce::testing::FaultsInjected(ce::testing::kHeapAlloc) > 0;
        ce::testing::ResetPlatform();
        if (!faulted) {
            ASSERT_NE(site, nullptr);
            site->Release();
            // Ending at round 3 or later means that at least two allocations were failed in turn,
            // so a failure after the first had succeeded was tested too.
            EXPECT_GT(nth, 2);
            break;
        }
        EXPECT_EQ(site, nullptr);
    }
}

// The platform's own values: the named failures of the same errors, and the
// insufficient-buffer answer the PIM store and the library compare against.
TEST(HresultFromWin32, GivesThePlatformsValues) {
    struct Row {
        DWORD error;
        HRESULT expected;
    };
    // An ordinary error keeps its low 16 bits under 0x80070000: 122 is 0x7A and gives 0x8007007A,
    // and 0x12345 loses its leading 1 and gives 0x80072345. Zero stays S_OK, and a value with the
    // top bit set passes through unchanged.
    const Row rows[] = {
        {0, S_OK},
        {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
        {ERROR_INVALID_HANDLE, E_HANDLE},
        {ERROR_INVALID_PARAMETER, E_INVALIDARG},
        {ERROR_INSUFFICIENT_BUFFER, static_cast<HRESULT>(0x8007007A)},
        {0x12345, static_cast<HRESULT>(0x80072345)},    // only the low 16 bits
        {0x80004005, static_cast<HRESULT>(0x80004005)}, // already an HRESULT
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(HRESULT_FROM_WIN32(row.error), row.expected);
    }
    // Also requires the conversion to work at compile time, so that it can be used in constant
    // expressions.
    static_assert(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) ==
                  static_cast<HRESULT>(0x8007007A));
}

} // namespace
