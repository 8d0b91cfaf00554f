// The callbacks, called by the stand-in engine through its copy of the
// table, as an engine calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "global/Engines.h"
#include "global/ULC_Global.h"
#include "modules/Quorvex.h"
#include "platform/ce/bitmap.h"
#include "platform/ce/com.h"
#include "platform/ce/device.h"
#include "platform/ce/drm.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/testing/testing.h"
#include "tests/global/EngineFixture.h"
#include "tests/support/RegistryHelpers.h"

namespace {

namespace ct = ce::testing;

// Both settings these tests change, the hide filter and IsSupportDrm, are values of this key under
// HKEY_LOCAL_MACHINE.
const char16_t* const kUiKey = u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI";

// Each helper fetches an engine function by name and calls it with the current handle; the
// callback's answer comes back through the out pointer. The returned 1 is the engine's own and
// says nothing about that answer, so the helpers preset the out value to something recognisable.
class CallbackTest : public ulctest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        StartEngine();
    }
    void TearDown() override {
        ULC_Global::UninitAudioInstance();
        EngineTest::TearDown();
    }

    // A fresh device (registry emptied) with a new audio engine.
    void Restart() {
        // Leaves the fixture without an engine: audio_ is stale until StartEngine runs. The gap
        // lets a test write registry values that must be there before the engine starts.
        ULC_Global::UninitAudioInstance();
        ULC_Global::DestroyGlobal();
        ct::ResetPlatform();
        // Set again because it comes after the platform reset.
        ct::SkipSleeps(true);
    }
    void StartEngine() {
        ULC_AudioEngine* a = ULC_Global::InitAudioInstance();
        ASSERT_NE(a, nullptr);
        audio_ = a->handle;
    }

    uint32_t MediaType(const char16_t* path) {
        uint32_t code = 0xDEADBEEF;
        EXPECT_EQ(Engine<QvxGetMediaTypeFn>(u"QvxGetMediaType")(audio_, path, &code), 1);
        return code;
    }
    RightsStatus Rights(const char16_t* path, int32_t mode) {
        // These words are also the expected result for modes that write nothing, so RightsByMode
        // depends on this exact preset.
        RightsStatus r = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
        EXPECT_EQ(Engine<QvxQueryRightsFn>(u"QvxQueryRights")(audio_, &r, path, mode), 1);
        return r;
    }
    int32_t Check(const char16_t* path, int32_t flag, HWND owner) {
        int32_t r = -7;
        EXPECT_EQ(Engine<QvxCheckDrmFileFn>(u"QvxCheckDrmFile")(audio_, path, flag, owner, &r), 1);
        return r;
    }
    int32_t Verify(const char16_t* path) {
        int32_t r = -7;
        EXPECT_EQ(Engine<QvxVerifyDrmUseFn>(u"QvxVerifyDrmUse")(audio_, path, &r), 1);
        return r;
    }
    void* Bitmap(int32_t w, int32_t h, int32_t bpp) {
        // Starts as a non-null value that is no real block, so a null result must have been
        // written by the call.
        void* block = reinterpret_cast<void*>(1);
        EXPECT_EQ(Engine<QvxCreateBitmapFn>(u"QvxCreateBitmap")(audio_, w, h, bpp, &block), 1);
        return block;
    }
    void Free(void* block) { Engine<QvxFreeBitmapFn>(u"QvxFreeBitmap")(audio_, block); }

    // A device file listed as protected.
    void Protect(const char16_t* path, DWORD how) {
        // The file itself stays empty. What protects it is the registry entry below, whose value
        // name is the path and whose data says whether rights are granted.
        HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
        ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kDrmListKey, path, how));
    }

    // The handle of the engine started last; it is replaced each time StartEngine runs.
    uint32_t audio_ = 0;
};

TEST_F(CallbackTest, MediaTypesByExtension) {
    struct Row {
        const char16_t* path;
        uint32_t code;
    } rows[] = {
        {u"\\My Pictures\\a.jpg", 0x10001},
        {u"a.jpeg", 0x10001},
        {u"\\x\\clip.3gp", 0x40005},
        {u"b.3g2", 0x40006},
        {u"song.mp3", 0x20004},
        {u"song.mp3d", 0x20004},
        {u"song.m4a", 0x2000A},
        {u"contact.vcf", 0x50001},
        {u"meeting.vcs", 0x50002},
        {u"page.xhtml", 0x30009},
        {u"note.txt", 0x30001},
        {u"pic.svgz", 0x10006},
        {u"movie.asf", 0x40003},
        {u"tone.qcp", 0x20006},
        // Case is ignored: a camera's upper-case names are pictures too.
        {u"\\DCIM\\a.JPG", 0x10001},
        {u"CLIP.Mp4", 0x40001},
        {u"noextension", kMediaUnsupported},
        {u"", kMediaUnsupported},
        {u"a.", kMediaUnsupported},
        {u"a.jpg.exe", kMediaUnsupported},
        // The last dot of the whole path decides, folders included.
        {u"\\My.jpg\\file", kMediaUnsupported},
        {u"archive.tar.gz", kMediaUnsupported},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(ce::ToUtf8(r.path));
        EXPECT_EQ(MediaType(r.path), r.code);
    }
    // The null path goes to GetMediaType directly, not through the engine.
    EXPECT_EQ(GetMediaType(nullptr, 0), kMediaUnsupported);
}

TEST_F(CallbackTest, GenericAndHideFilters) {
    ULC_Global* g = ULC_Global::GetGlobal();
    struct Row {
        const char* label;
        const char16_t* generic;
        const char16_t* hide; // null: not set
        const char16_t* path;
        uint32_t code;
    } rows[] = {
        {"no filter", u"", nullptr, u"a.dat", kMediaUnsupported},
        {"star, nothing hidden", u"*", nullptr, u"a.dat", 0x70000},
        {"star, hidden exe", u"*", u".exe;.com;", u"a.dat", 0x70000},
        {"star, hidden exe", u"*", u".exe;.com;", u"a.exe", kMediaUnsupported},
        {"star, the probe is lower case", u"*", u".exe;", u"A.EXE", kMediaUnsupported},
        {"listed dat", u".dat;", u".exe;", u"a.dat", 0x70000},
        {"listed dat", u".dat;", u".exe;", u"a.exe", kMediaUnsupported},
        {"listed dat, upper-case file", u".dat;", nullptr, u"B.DAT", 0x70000},
        {"the list itself is not lowered", u".DAT;", nullptr, u"b.dat", kMediaUnsupported},
        {"the probe ends with its semicolon", u".data;", nullptr, u"a.dat", kMediaUnsupported},
        {"a table extension wins", u"", nullptr, u"a.png", 0x10003},
        {"a star in a list is no star", u".x;*", nullptr, u"a.dat", kMediaUnsupported},
    };
    // An extension from the built-in table wins. Otherwise the file's extension is lowered, given
    // a semicolon and looked up in the filter, so "B.DAT" is sought as ".dat;", which neither
    // ".DAT;" nor ".data;" contains. A filter of exactly "*" admits all extensions except those on
    // the hide list.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.label) + " " + ce::ToUtf8(r.path));
        // Both filters take effect without a restart: this one is a field of the singleton, and
        // the hide list is changed in the registry between rows. Deleting the key in the else
        // branch removes the list left by an earlier row.
        g->genericTypeFilter = r.generic;
        if (r.hide)
            ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kUiKey,
                                           u"FilterForGenericObjPickerHide", r.hide));
        else
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUiKey);
        EXPECT_EQ(MediaType(r.path), r.code);
    }
    g->genericTypeFilter = u"";
}

TEST_F(CallbackTest, BitmapBlocks) {
    struct Row {
        int32_t w, h, bpp;
        uint32_t size, colours;
    } rows[] = {
        {2, 2, 24, 56, 0},       // 40 + 2 rows of 8 bytes
        {1, 1, 8, 1068, 256},    // 40 + 1024 + 4
        {1, 1, 1, 52, 2},        // 40 + 8 + 4
        {3, 2, 24, 64, 0},       // rows of 9 bytes padded to 12
        {100, 50, 32, 20040, 0}, // 40 + 50 * 400
        {7, 3, 4, 116, 16},      // 40 + 64 + 3 * 4
    };
    // The size is a 40-byte header, a palette of four bytes per colour up to 8 bits per pixel, and
    // rows padded to four bytes. For 7x3x4 a row has 28 bits and takes 4 bytes, and the 16 colours
    // take 64, so 40 + 64 + 12 = 116.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + "x" + std::to_string(r.bpp));
        auto* h = static_cast<BITMAPINFOHEADER*>(Bitmap(r.w, r.h, r.bpp));
        ASSERT_NE(h, nullptr);
        // The header, palette and pixels share one allocation, so a single free releases them all.
        EXPECT_EQ(ct::LastHeapAllocationSize(), r.size);
        EXPECT_EQ(h->biSize, 40u);
        EXPECT_EQ(h->biWidth, r.w);
        EXPECT_EQ(h->biHeight, r.h);
        EXPECT_EQ(h->biPlanes, 1);
        EXPECT_EQ(h->biBitCount, r.bpp);
        EXPECT_EQ(h->biCompression, 0u);
        // For 2x2x24 this field holds 56, not just the 16 bytes of pixels.
        EXPECT_EQ(h->biSizeImage, r.size) << "the whole block";
        // 3780 pixels per metre is about 96 dots per inch.
        EXPECT_EQ(h->biXPelsPerMeter, 3780);
        EXPECT_EQ(h->biYPelsPerMeter, 3780);
        EXPECT_EQ(h->biClrUsed, r.colours);
        EXPECT_EQ(h->biClrImportant, 0u);
        const auto* bytes = reinterpret_cast<const uint8_t*>(h);
        bool zero = true;
        // Starts behind the 40 header bytes, whose fields were checked one by one above.
        for (uint32_t i = 40; i < r.size; ++i)
            zero = zero && bytes[i] == 0;
        EXPECT_TRUE(zero) << "palette and rows zeroed";
        Free(h);
    }
}

TEST_F(CallbackTest, BitmapSizesThatCannotBeAllocatedGiveNull) {
    struct Row {
        int32_t w, h, bpp;
    } rows[] = {
        {0, 5, 24},
        {5, 0, 24},
        {-1, 5, 24},
        {5, -2, 24},
        {5, 5, -1},
        // Blocks that 32 bits cannot count: a short block would be written past.
        {65536, 65536, 32},
        {0x7FFFFFFF, 1, 32},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        // 2^34 row words x 2^30 rows: 2^64, which wraps even 64 bits to nothing.
        {1 << 20, 1 << 30, 1 << 19},
        {1, 1, 40}, // 2^40 palette entries? no: above 8 bits there is no palette
    };
    // Compared after the refused sizes and again after the odd frees, so neither may change the
    // number of live blocks.
    long blocks = ct::LiveHeapBlocks();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + "x" + std::to_string(r.bpp));
        // For 65536x65536x32 a row takes 2^18 bytes and all rows 2^34, which is 0 in 32 bits: only
        // the header would be allocated for an image of 16 GB.
        void* b = Bitmap(r.w, r.h, r.bpp);
        // The one row that must succeed. Its 40 bits are padded to 8 bytes, which with the header
        // makes 48; it is freed here to keep the block count level.
        if (r.bpp == 40) {
            ASSERT_NE(b, nullptr) << "one row of 40 bits: 8 bytes";
            EXPECT_EQ(ct::LastHeapAllocationSize(), 48u);
            Free(b);
            continue;
        }
        EXPECT_EQ(b, nullptr);
    }
    // A block whose size fits but which the heap refuses.
    ct::ArmFault(ct::kHeapAlloc, 1);
    EXPECT_EQ(Bitmap(2, 2, 24), nullptr);
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
    // The values an engine may hand back instead of a block are ignored.
    Free(nullptr);
    // The casts go through uintptr_t so that on a 64-bit host the upper half stays zero and the
    // value is the 32-bit pattern itself.
    Free(reinterpret_cast<void*>(uintptr_t{0xFFFFFFFF}));
    Free(reinterpret_cast<void*>(uintptr_t{0xFFFFFFFE}));
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
}

TEST_F(CallbackTest, RightsByMode) {
    ULC_Global* g = ULC_Global::GetGlobal();
    RightsStatus r = Rights(u"\\a.jpg", 0);
    EXPECT_EQ(r.first, 0u);
    EXPECT_EQ(r.second, 0u);
    // The first two words are copied from the template, but the third is not: it holds 2 there and
    // 1 in the answer.
    EXPECT_EQ(r.third, 1u) << "the template {0, 0, 2} answers {0, 0, 1}";
    for (int32_t mode : {1, 2}) {
        r = Rights(u"\\a.jpg", mode);
        EXPECT_TRUE(r.first == 0 && r.second == 0 && r.third == 1) << mode;
    }
    // Only modes 0, 1 and 2 are answered. For others the engine still returns 1, but the caller's
    // structure keeps what it held before.
    for (int32_t mode : {3, -1, 100}) {
        r = Rights(u"\\a.jpg", mode);
        EXPECT_EQ(r.first, 0xDEADBEEFu) << "mode " << mode << " leaves it alone";
        EXPECT_EQ(r.third, 0xDEADBEEFu);
    }
    EXPECT_EQ(Engine<QvxQueryRightsFn>(u"QvxQueryRights")(audio_, nullptr, u"\\a.jpg", 0), 1)
        << "null out: nothing happens";

    // The template's words, and the DRM check that clears the second.
    *g->rightsTemplate = {7, 5, 2};
    r = Rights(u"\\a.jpg", 0);
    EXPECT_TRUE(r.first == 7 && r.second == 5 && r.third == 1);
    Protect(u"\\granted.jpg", DRM_LISTED_GRANTED);
    Protect(u"\\refused.jpg", DRM_LISTED_REFUSED);
    EXPECT_EQ(Rights(u"\\granted.jpg", 0).second, 5u) << "checks are off";
    // With the check on, only a granted file has its second word cleared. Refused and unprotected
    // files keep the template's 5, so a 0 here means protected and allowed.
    g->drmCheckEnabled = 1;
    EXPECT_EQ(Rights(u"\\granted.jpg", 0).second, 0u);
    EXPECT_EQ(Rights(u"\\refused.jpg", 0).second, 5u) << "check 1, use refused";
    EXPECT_EQ(Rights(u"\\plain.jpg", 0).second, 5u) << "not protected";
}

// The result is 3 for a protected file whose forwarding is granted, 1 for a protected file that is
// refused, and 0 when protection is not found.
TEST_F(CallbackTest, DrmCheckAsksThePlatformWithTheRightArguments) {
    Protect(u"\\a.mp3", DRM_LISTED_GRANTED);
    Protect(u"\\b.mp3", DRM_LISTED_REFUSED);
    HWND owner = reinterpret_cast<HWND>(0x42);
    struct Row {
        const char* label;
        const char16_t* path;
        int32_t flag;
        int32_t result;
        DWORD flags; // of the rights check; unused when result is 0
    } rows[] = {
        {"granted, no dialogue", u"\\a.mp3", 0, 3, FDRVF_NOUI},
        {"granted, with dialogue", u"\\a.mp3", 1, 3, 0},
        {"refused", u"\\b.mp3", 0, 1, FDRVF_NOUI},
        {"not protected", u"\\c.mp3", 0, 0, 0},
        {"missing file", u"\\none.mp3", 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // The reset also empties the record of DRM requests, so the requests looked at below come
        // from this row alone.
        Restart();
        // The reset emptied the registry: list the files again.
        ulctest::SetDword(HKEY_LOCAL_MACHINE, kDrmListKey, u"\\a.mp3", DRM_LISTED_GRANTED);
        ulctest::SetDword(HKEY_LOCAL_MACHINE, kDrmListKey, u"\\b.mp3", DRM_LISTED_REFUSED);
        StartEngine();
        // A flag of 0 asks the platform to show no dialogue, and 1 lets it show one; the owner
        // window is passed on either way.
        EXPECT_EQ(Check(r.path, r.flag, owner), r.result);
        auto asked = ct::DrmRequests();
        bool verified = false;
        for (const auto& q : asked)
            if (q.kind == ct::DrmRequest::Kind::VerifyRights) {
                verified = true;
                EXPECT_EQ(q.path, r.path);
                EXPECT_EQ(q.owner, owner);
                EXPECT_EQ(q.right, FDRRF_FORWARD);
                EXPECT_EQ(q.flags, r.flags);
            }
        // The rights are asked for only once the file has proved to be protected, so a result of 0
        // must come without such a request.
        EXPECT_EQ(verified, r.result != 0);
    }
    // Without DRM support nothing is asked.
    Restart();
    ulctest::SetDword(HKEY_LOCAL_MACHINE, kDrmListKey, u"\\a.mp3", DRM_LISTED_GRANTED);
    // Written before StartEngine so that the new engine starts with DRM support off. The file is
    // listed as granted and would otherwise give 3, so the 0 below comes from this setting.
    ulctest::SetDword(HKEY_LOCAL_MACHINE, kUiKey, u"IsSupportDrm", 0);
    StartEngine();
    uint32_t supported = 9;
    Engine<QvxIsDrmSupportedFn>(u"QvxIsDrmSupported")(audio_, &supported);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(Check(u"\\a.mp3", 0, nullptr), 0);
    EXPECT_TRUE(ct::DrmRequests().empty());
}

// The file's kind picks the right: display for pictures, play for audio and video. The platform's
// answer then decides, and any failure code means no.
TEST_F(CallbackTest, UseVerifiedWithTheRightOfTheFilesKind) {
    struct Row {
        const char16_t* path;
        HRESULT answer;
        int32_t result;
        DWORD right; // 0: no use check is made
    } rows[] = {
        {u"\\p.jpg", S_OK, 1, FDRRF_DISPLAY},
        {u"\\p.jpg", E_ACCESSDENIED, 0, FDRRF_DISPLAY},
        {u"\\s.amr", S_OK, 1, FDRRF_PLAY},
        {u"\\v.3gp", S_OK, 1, FDRRF_PLAY},
        {u"\\v.3gp", E_FAIL, 0, FDRRF_PLAY},
        // Protected, of no kind a right covers: refused.
        {u"\\t.txt", S_OK, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(ce::ToUtf8(r.path) + " " + std::to_string(r.answer));
        Protect(r.path, DRM_LISTED_GRANTED);
        // Overrides the platform's answer to the rights check, so one listing as granted can serve
        // the refused rows too.
        ct::SetDrmVerifyAnswer(r.answer);
        // Nothing is reset between rows, so requests pile up and only growth beyond this number
        // shows that this row asked something.
        size_t before = ct::DrmRequests().size();
        EXPECT_EQ(Verify(r.path), r.result);
        auto asked = ct::DrmRequests();
        // Also makes sure that back() is not called on an empty list.
        ASSERT_GT(asked.size(), before);
        const ct::DrmRequest& last = asked.back();
        ASSERT_EQ(last.kind, ct::DrmRequest::Kind::VerifyRights);
        if (r.right) {
            EXPECT_EQ(last.right, r.right);
            EXPECT_EQ(last.flags, FDRVF_NOUI);
            EXPECT_EQ(last.owner, nullptr);
        } else {
            // The text file is refused although the platform would answer S_OK: the last request
            // is still the one for forwarding, so no request for use came after it.
            EXPECT_EQ(last.right, FDRRF_FORWARD) << "only the protection check was made";
        }
    }
    // The override would otherwise still hold the last row's answer.
    ct::ClearDrmVerifyAnswer();
    EXPECT_EQ(Verify(u"\\free.jpg"), 1) << "a file without protection may be used";
}

} // namespace
