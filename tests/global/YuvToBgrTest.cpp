// ConvertYuvToBgr on every path the processor has: the colour examples,
// all 2^24 (Y, U, V) against the table arithmetic, odd sizes, strides,
// bottom-up sources and the tables' allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "global/Engines.h"
#include "global/YuvToBgr.h"
#include "modules/Quorvex.h"
#include "platform/ce/bitmap.h"
#include "platform/testing/testing.h"
#include "tests/global/EngineFixture.h"
#include "tests/support/DeviceFixture.h"

#if ULC_AVX512_EMULATED
namespace yuv_detail {
// Declared by hand because the test calls the kernel directly. It converts two rows of the pixel
// pairs at once and returns how many pairs it finished, which can be fewer than the number asked
// for.
int RowPairAvx512Emulated(uint8_t* d0, uint8_t* d1, const uint8_t* y0, const uint8_t* y1,
                          const uint8_t* u, const uint8_t* v, int pairs);
} // namespace yuv_detail
#endif

namespace {

namespace ct = ce::testing;

// ForEachPath walks this list in order and skips what the processor lacks. A path that is not
// listed here is not covered by the tests that go through ForEachPath.
constexpr YuvPath kPaths[] = {YuvPath::Scalar, YuvPath::Ssse3, YuvPath::Avx2, YuvPath::Avx512};

// The limit has to come before the narrowing: Y 236 with neutral chroma gives 256, which a bare
// cast to a byte would turn into 0 instead of 255.
uint8_t Clamp(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One pixel by the table arithmetic, blue, green, red.
void Expected(int y, int u, int v, uint8_t out[3]) {
    // The factors are scaled by 8192, so the shift by 13 takes the scale off again and rounds
    // down. For Y 128 and neutral chroma, 9535 * 112 = 1067920, and shifted by 13 that is 130. The
    // largest sums stay near 4.4 million, well inside 32 bits.
    int32_t luma = 9535 * (y - 16);
    out[0] = Clamp((luma + 16531 * (u - 128)) >> 13);
    out[1] = Clamp((luma - (3203 * (u - 128) + 6660 * (v - 128))) >> 13);
    out[2] = Clamp((luma + 13074 * (v - 128)) >> 13);
}

// A frame with its own strides; chroma rows (height + 1) / 2.
struct Frame {
    // The declaration order matters, since members are initialised in it: y is sized from yStride,
    // u from uvStride and v from u. Moving the vectors ahead of the strides would size them from
    // values not yet set.
    int width, height, yStride, uvStride;
    std::vector<uint8_t> y, u, v;
    // Strides are in samples and include the padding. The chroma width rounds up like the chroma
    // height, so a 3 x 3 frame has 2 x 2 chroma samples. All planes start out as zeros.
    Frame(int w, int h, int yPad = 0, int uvPad = 0)
        : width(w), height(h), yStride(w + yPad), uvStride((w + 1) / 2 + uvPad),
          y(static_cast<size_t>(yStride) * h), u(static_cast<size_t>(uvStride) * ((h + 1) / 2)),
          v(u.size()) {}
    // Distinct values everywhere, so that a sample read from the wrong place shows.
    void FillPattern() {
        // The product alone would repeat after 256 bytes. The slow second term shifts the pattern
        // as the plane goes on, so rows that lie a multiple of 256 apart still differ.
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<uint8_t>(i * 7 + i / 251);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(i * 13 + 5);
            v[i] = static_cast<uint8_t>(i * 29 + i / 97 + 11);
        }
    }
};

// The forced path outlives a single call, so the fixture clears it after each test. ForEachPath
// does not reach its own clearing when its ASSERT_TRUE fails, and without this the next test would
// start with that path still forced.
class YuvTest : public ulctest::DeviceTest {
  protected:
    void TearDown() override {
        ClearForcedYuvPath();
        DeviceTest::TearDown();
    }
};

// Every path this build and processor can run, forced in turn.
template <typename Body> void ForEachPath(Body body) {
    // An ASSERT that fails inside body returns from the lambda only, so the remaining paths still
    // run and report their own results. For the same reason body has to return void.
    for (YuvPath p : kPaths) {
        if (!YuvPathSupported(p)) {
            // One flag exists for each instantiation, and each lambda has a type of its own. A
            // test that calls ForEachPath in a loop over sizes or frames therefore prints the note
            // once, not once per round.
            static bool told = false;
            if (!told)
                std::printf("[   NOTE   ] %s: not on this processor\n", YuvPathName(p));
            told = true;
            continue;
        }
        SCOPED_TRACE(YuvPathName(p));
        ASSERT_TRUE(ForceYuvPath(p));
        body();
    }
    // Whatever a test converts after the loop goes back to the path that is chosen without
    // forcing.
    ClearForcedYuvPath();
}

// Neutral chroma (128) leaves luma alone, so the three colours are equal. The rows sit at the
// edges of the range: Y 16 is exactly black, Y 235 gives 254, Y 236 is the first to be cut to 255,
// and Y 0 goes negative and is raised to 0.
TEST_F(YuvTest, ColourExamples) {
    struct Row {
        uint8_t y, u, v;
        uint8_t bgr[3];
    } rows[] = {
        {128, 128, 128, {130, 130, 130}}, {16, 128, 128, {0, 0, 0}},
        {235, 128, 128, {254, 254, 254}}, {236, 128, 128, {255, 255, 255}},
        {255, 128, 128, {255, 255, 255}}, {0, 128, 128, {0, 0, 0}},
    };
    ForEachPath([&] {
        for (const Row& r : rows) {
            // 134 pixels are 67 pairs: two steps of 32 pairs and a tail of three.
            SCOPED_TRACE(std::to_string(r.y));
            // Wide enough for every path's widest step, with a tail.
            Frame f(134, 4);
            std::memset(f.y.data(), r.y, f.y.size());
            std::memset(f.u.data(), r.u, f.u.size());
            std::memset(f.v.data(), r.v, f.v.size());
            std::vector<uint8_t> out(134 * 4 * 3, 0xCD);
            // The destination stride is counted in pixels, not bytes: 134 goes with a buffer of
            // 134 * 3 bytes per row.
            ConvertYuvToBgr(out.data(), 134, f.y.data(), f.u.data(), f.v.data(), f.yStride,
                            f.uvStride, 134, 4);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], r.bgr[i % 3]) << "byte " << i;
        }
    });
}

// All 2^24 combinations: 65536 (U, V) pairs, each with 64 blocks of four Y
// values, in one 4096 x 4096 frame, and the bytes the table arithmetic gives
// each (Y, U, V). Neighbouring blocks carry different chroma, so a lane that
// takes its neighbour's sample shows.
struct EveryCombination {
    // A block is 2 x 2 pixels sharing one chroma sample, so there are 2048 x 2048 = 2^22 blocks,
    // and their four pixels each make up the 2^24 combinations. The same kPairs serves for rows
    // and columns because the frame is square.
    static constexpr int kSide = 4096, kPairs = kSide / 2;
    Frame f{kSide, kSide};
    std::vector<uint8_t> expected = std::vector<uint8_t>((size_t{1} << 24) * 3);

    EveryCombination() {
        for (int row = 0; row < kPairs; ++row)
            for (int col = 0; col < kPairs; ++col) {
                // The low 16 bits of the block number choose U and V, the bits above them the
                // group of four Y values. Block 65536, at row 32 and column 0, has U 0, V 0 and k
                // 1, so its pixels get Y 4 to 7. With k from 0 to 63 each chroma pair meets all
                // 256 Y values.
                uint32_t block = static_cast<uint32_t>(row) * kPairs + col;
                uint32_t uv = block & 0xFFFF, k = block >> 16;
                f.u[static_cast<size_t>(row) * f.uvStride + col] = static_cast<uint8_t>(uv >> 8);
                f.v[static_cast<size_t>(row) * f.uvStride + col] = static_cast<uint8_t>(uv);
                uint8_t* top = &f.y[static_cast<size_t>(2 * row) * f.yStride + 2 * col];
                top[0] = static_cast<uint8_t>(4 * k);
                top[1] = static_cast<uint8_t>(4 * k + 1);
                top[f.yStride] = static_cast<uint8_t>(4 * k + 2);
                top[f.yStride + 1] = static_cast<uint8_t>(4 * k + 3);
            }
        // The table is indexed by Y, U and V packed into 24 bits, three bytes an entry. Check must
        // build its key in the same order: Y 1 with U 0 and V 0 is entry 65536, at byte 196608.
        for (int y = 0; y < 256; ++y)
            for (int u = 0; u < 256; ++u)
                for (int v = 0; v < 256; ++v)
                    Expected(y, u, v,
                             &expected[((static_cast<size_t>(y) << 16) | (u << 8) | v) * 3]);
    }

    // Every pixel of a converted frame against its expected bytes.
    void Check(const std::vector<uint8_t>& out) const {
        // At most five pixels are printed, so a broken path does not flood the log with millions
        // of lines. Counting goes on to the end of the row in which the fifth mismatch falls, so
        // the final number can be above five without being the total.
        long wrong = 0;
        for (int row = 0; row < kSide && wrong < 5; ++row)
            for (int col = 0; col < kSide; ++col) {
                // Two rows and two columns share a chroma sample, hence the halving of both. The
                // key is read back from the frame's planes, so the check does not depend on how
                // the constructor laid the blocks out.
                size_t c = static_cast<size_t>(row / 2) * f.uvStride + col / 2;
                size_t key =
                    (static_cast<size_t>(f.y[static_cast<size_t>(row) * f.yStride + col]) << 16) |
                    (f.u[c] << 8) | f.v[c];
                const uint8_t* got = &out[(static_cast<size_t>(row) * kSide + col) * 3];
                if (std::memcmp(got, &expected[key * 3], 3) != 0 && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << col << "," << row << " Y " << (key >> 16) << " U "
                                  << ((key >> 8) & 255) << " V " << (key & 255) << ": got "
                                  << int(got[0]) << " " << int(got[1]) << " " << int(got[2]);
            }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(YuvTest, EveryYuvCombinationOnEveryPath) {
    // Built once and shared by all paths: the frame and the expected bytes take about 72 MB, and
    // const keeps one path's run from changing the next one's input.
    const EveryCombination all;
    constexpr int kSide = EveryCombination::kSide;
    std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * 3);
    ForEachPath([&] {
        // Refilled for each path, because the buffer still holds the previous path's correct
        // pixels. A path that skipped some would otherwise pass on those.
        std::memset(out.data(), 0xCD, out.size());
        ConvertYuvToBgr(out.data(), kSide, all.f.y.data(), all.f.u.data(), all.f.v.data(),
                        all.f.yStride, all.f.uvStride, kSide, kSide);
        all.Check(out);
    });
}

// The AVX-512 kernel with its instructions emulated, on any x86-64
// processor: every combination, and a row pair it can only partly fill.
TEST_F(YuvTest, TheAvx512KernelEmulatedGivesEveryCombination) {
#if !ULC_AVX512_EMULATED
    GTEST_SKIP() << "the AVX-512 kernel is emulated in x86-64 builds only";
#else
    const EveryCombination all;
    constexpr int kSide = EveryCombination::kSide, kPairs = EveryCombination::kPairs;
    const Frame& f = all.f;
    std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * 3, 0xCD);
    // The kernel takes one row pair at a time, so the loop does the stepping: two luma rows and
    // two output rows, but a single chroma row. 2048 pairs divide evenly by 32, so it has to
    // report all of them done with no tail.
    for (int r = 0; r < kPairs; ++r) {
        uint8_t* d0 = &out[static_cast<size_t>(2 * r) * kSide * 3];
        const uint8_t* y0 = &f.y[static_cast<size_t>(2 * r) * f.yStride];
        const size_t c = static_cast<size_t>(r) * f.uvStride;
        ASSERT_EQ(yuv_detail::RowPairAvx512Emulated(d0, d0 + kSide * 3, y0, y0 + f.yStride, &f.u[c],
                                                    &f.v[c], kPairs),
                  kPairs);
    }
    all.Check(out);

    // 70 pairs: two steps of 32 done, the six left and everything after
    // them untouched.
    std::vector<uint8_t> rows(2 * 70 * 6, 0xCD);
    const int done =
        yuv_detail::RowPairAvx512Emulated(rows.data(), rows.data() + 70 * 6, f.y.data(),
                                          f.y.data() + f.yStride, f.u.data(), f.v.data(), 70);
    EXPECT_EQ(done, 64);
    for (int half = 0; half < 2; ++half)
        for (int i = 64 * 6; i < 70 * 6; ++i)
            ASSERT_EQ(rows[half * 70 * 6 + i], 0xCD) << "row " << half << " byte " << i;
    // The input is the start of the same frame, so the first 384 bytes of the full conversion,
    // already compared with the table arithmetic, serve as the expected result for the upper row.
    std::vector<uint8_t> whole(out.begin(), out.begin() + 64 * 6);
    EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 64 * 6), whole);
#endif
}

// Any size, strides larger than the row, bottom-up sources: each pixel as
// the table arithmetic gives it from the sample it belongs to, nothing
// written outside the pixel pairs.
TEST_F(YuvTest, SizesStridesAndBottomUp) {
    // The three pads widen the luma, chroma and destination rows separately, so a stride used for
    // the wrong plane shows. The widths fall below, on and just past multiples of 32 and 64, with
    // odd sizes among them.
    struct Row {
        int w, h, yPad, uvPad, dPad;
        bool bottomUp;
    } rows[] = {
        {1, 1, 0, 0, 0, false},   {2, 2, 0, 0, 0, false},   {3, 3, 0, 0, 0, false},
        {17, 5, 0, 0, 0, false},  {33, 3, 5, 3, 1, false},  {64, 2, 0, 0, 0, false},
        {130, 6, 0, 0, 0, false}, {131, 7, 9, 2, 4, false}, {176, 144, 16, 8, 10, false},
        {2, 2, 0, 0, 0, true},    {17, 5, 3, 1, 2, true},   {131, 7, 9, 2, 4, true},
        {200, 10, 0, 0, 0, true}, {255, 9, 1, 1, 1, true},
    };
    for (const Row& r : rows) {
        std::string label = std::to_string(r.w) + "x" + std::to_string(r.h) +
                            (r.bottomUp ? " bottom-up" : "") + " pads " + std::to_string(r.yPad) +
                            "/" + std::to_string(r.uvPad) + "/" + std::to_string(r.dPad);
        SCOPED_TRACE(label);
        Frame f(r.w, r.h, r.yPad, r.uvPad);
        f.FillPattern();
        const int dStride = r.w + r.dPad;
        ForEachPath([&] {
            std::vector<uint8_t> out(static_cast<size_t>(dStride) * r.h * 3, 0xCD);
            // A negative height asks for a bottom-up source. The plane pointers still point to the
            // first row in memory.
            ConvertYuvToBgr(out.data(), dStride, f.y.data(), f.u.data(), f.v.data(), f.yStride,
                            f.uvStride, r.w, r.bottomUp ? -r.h : r.h);
            // Only whole pairs are converted, so an odd last column or row is left alone. A 17 x 5
            // frame gets 16 x 4 pixels, and a 1 x 1 frame gets none, so its whole buffer must
            // still read 0xCD. The destination padding falls under the same test.
            const int pairsW = r.w / 2 * 2, pairsH = r.h / 2 * 2;
            for (int row = 0; row < r.h; ++row)
                for (int col = 0; col < dStride; ++col) {
                    const uint8_t* got = &out[(static_cast<size_t>(row) * dStride + col) * 3];
                    if (row >= pairsH || col >= pairsW) {
                        ASSERT_TRUE(got[0] == 0xCD && got[1] == 0xCD && got[2] == 0xCD)
                            << "written outside the pairs at " << col << "," << row;
                        continue;
                    }
                    // Bottom-up: destination row 0 is the source's last row.
                    int sourceRow = r.bottomUp ? r.h - 1 - row : row;
                    // Chroma is flipped over h / 2 rows, not over the rounded-up count. With h =
                    // 5, destination rows 0 and 1 take luma rows 4 and 3 with chroma row 1, and
                    // rows 2 and 3 take luma rows 2 and 1 with chroma row 0. Luma row 0 and chroma
                    // row 2 go unused.
                    int chromaRow = r.bottomUp ? r.h / 2 - 1 - row / 2 : row / 2;
                    uint8_t want[3];
                    Expected(f.y[static_cast<size_t>(sourceRow) * f.yStride + col],
                             f.u[static_cast<size_t>(chromaRow) * f.uvStride + col / 2],
                             f.v[static_cast<size_t>(chromaRow) * f.uvStride + col / 2], want);
                    ASSERT_EQ(0, std::memcmp(got, want, 3)) << "pixel " << col << "," << row;
                }
        });
    }
}

// Random frames (sizes, strides, direction and samples from a fixed start
// value): every path gives each pixel the table arithmetic's bytes, its
// rows' tails included.
TEST_F(YuvTest, RandomFramesOnEveryPath) {
    uint32_t x = 2027;
    // A linear congruential generator modulo 2^32. Its lowest bits repeat after very few steps, so
    // the bottom eight are dropped; without that next(2) would simply alternate. Each draw moves
    // the state on, so adding or removing one changes all the frames after it.
    auto next = [&x](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    for (int n = 0; n < 300; ++n) {
        const int w = 1 + static_cast<int>(next(300)), h = 1 + static_cast<int>(next(9));
        const bool bottomUp = next(2);
        SCOPED_TRACE("frame " + std::to_string(n) + ": " + std::to_string(w) + "x" +
                     std::to_string(h) + (bottomUp ? " bottom-up" : ""));
        Frame f(w, h, static_cast<int>(next(5)), static_cast<int>(next(3)));
        for (auto* plane : {&f.y, &f.u, &f.v})
            for (uint8_t& b : *plane)
                b = static_cast<uint8_t>(next(256));
        // Pixels outside the whole pairs keep 0xCD here as they must in the output, so one
        // comparison of the buffers covers both the colours and the untouched edge. With h = 1 the
        // loops do not run and nothing may be written at all.
        std::vector<uint8_t> want(static_cast<size_t>(w) * h * 3, 0xCD);
        for (int row = 0; row < h / 2 * 2; ++row)
            for (int col = 0; col < w / 2 * 2; ++col) {
                const int sourceRow = bottomUp ? h - 1 - row : row;
                const int chromaRow = bottomUp ? h / 2 - 1 - row / 2 : row / 2;
                Expected(f.y[static_cast<size_t>(sourceRow) * f.yStride + col],
                         f.u[static_cast<size_t>(chromaRow) * f.uvStride + col / 2],
                         f.v[static_cast<size_t>(chromaRow) * f.uvStride + col / 2],
                         &want[(static_cast<size_t>(row) * w + col) * 3]);
            }
        ForEachPath([&] {
            std::vector<uint8_t> out(want.size(), 0xCD);
            ConvertYuvToBgr(out.data(), w, f.y.data(), f.u.data(), f.v.data(), f.yStride,
                            f.uvStride, w, bottomUp ? -h : h);
            ASSERT_EQ(out, want);
        });
    }
}

TEST_F(YuvTest, NothingConvertedWithoutAllFiveTables) {
    Frame f(16, 2);
    f.FillPattern();
    // The count is taken before out exists and compared while out is alive, so it works only
    // because vector storage is not part of it. It follows the blocks the converter itself asks
    // for.
    long blocks = ct::LiveHeapBlocks();
    for (int nth = 1; nth <= 5; ++nth)
        for (auto mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            SCOPED_TRACE(nth);
            std::vector<uint8_t> out(16 * 2 * 3, 0xCD);
            ct::ArmFault(ct::kHeapAlloc, nth, mode);
            ConvertYuvToBgr(out.data(), 16, f.y.data(), f.u.data(), f.v.data(), 16, 8, 16, 2);
            // Without this check the test could pass for the wrong reason, with the fault not
            // reached and the converter failing elsewhere.
            EXPECT_EQ(ct::FaultsInjected(ct::kHeapAlloc) > 0, true);
            ct::DisarmAllFaults();
            for (uint8_t b : out)
                ASSERT_EQ(b, 0xCD);
            EXPECT_EQ(ct::LiveHeapBlocks(), blocks) << "the tables that were had are freed";
            ct::ResetPlatform();
        }
    // The tables are the only blocks: five per call, all freed.
    long calls = ct::CallCount(ct::kHeapAlloc);
    std::vector<uint8_t> out(16 * 2 * 3);
    ConvertYuvToBgr(out.data(), 16, f.y.data(), f.u.data(), f.v.data(), 16, 8, 16, 2);
    EXPECT_EQ(ct::CallCount(ct::kHeapAlloc) - calls, 5);
    // 1024 bytes is room for 256 four-byte entries, one for each value a sample byte can have.
    // Only the last of the five blocks is measured.
    EXPECT_EQ(ct::LastHeapAllocationSize(), 1024u);
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
    // Nothing to read or write: nothing happens.
    ConvertYuvToBgr(nullptr, 16, f.y.data(), f.u.data(), f.v.data(), 16, 8, 16, 2);
    ConvertYuvToBgr(out.data(), 16, f.y.data(), nullptr, f.v.data(), 16, 8, 16, 2);
    ConvertYuvToBgr(out.data(), 16, f.y.data(), f.u.data(), f.v.data(), 16, 8, -5, 0);
}

// The video engine decodes a frame into a bitmap of its table's
// CreateBitmap, through its ConvertYuvToBgr: bottom-up 24-bit rows.
class VideoFrameTest : public ulctest::EngineTest {};

TEST_F(VideoFrameTest, EngineConvertsIntoABitmapBlock) {
    ULC_VideoEngine* video = ULC_Global::InitVideoInstance();
    ASSERT_NE(video, nullptr);
    auto convert = Engine<QvxConvertFrameFn>(u"QvxConvertFrame");
    auto freeBitmap = Engine<QvxFreeBitmapFn>(u"QvxFreeBitmap");
    ASSERT_TRUE(convert && freeBitmap);
    const int w = 6, h = 4;
    Frame f(w, h);
    f.FillPattern();
    // The engine takes one buffer with the planes back to back, Y, then U, then V: 24 + 6 + 6
    // bytes for 6 x 4. That works only because this Frame has no padding in its rows.
    std::vector<uint8_t> packed(f.y);
    packed.insert(packed.end(), f.u.begin(), f.u.end());
    packed.insert(packed.end(), f.v.begin(), f.v.end());
    for (int bottomUp : {0, 1}) {
        SCOPED_TRACE(bottomUp);
        void* block = nullptr;
        ASSERT_EQ(convert(video->handle, packed.data(), w, h, bottomUp, &block), 1);
        auto* header = static_cast<BITMAPINFOHEADER*>(block);
        EXPECT_EQ(header->biWidth, w);
        EXPECT_EQ(header->biHeight, h);
        EXPECT_EQ(header->biBitCount, 24);
        // The pixels follow the 40-byte header directly, as a 24-bit bitmap needs no colour table.
        const uint8_t* pixels = static_cast<const uint8_t*>(block) + 40;
        const int rowBytes = 20; // 18 padded to 4
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                // The flag describes the order of the source rows only. The bitmap itself is
                // stored bottom-up either way: picture row 0 is always at byte 60, the fourth row
                // of 20 bytes, but with the flag set it comes from source row 3.
                int sourceRow = bottomUp ? h - 1 - row : row;
                int chromaRow = bottomUp ? h / 2 - 1 - row / 2 : row / 2;
                uint8_t want[3];
                Expected(f.y[sourceRow * w + col], f.u[chromaRow * 3 + col / 2],
                         f.v[chromaRow * 3 + col / 2], want);
                // The bitmap stores the top row last.
                const uint8_t* got = pixels + (h - 1 - row) * rowBytes + col * 3;
                ASSERT_EQ(0, std::memcmp(got, want, 3)) << col << "," << row;
            }
        // The block belongs to the caller after a successful conversion and goes back through the
        // engine that made it, once per round.
        EXPECT_EQ(freeBitmap(video->handle, block), 1);
    }
    // The audio engines have no conversion in their table.
    ULC_AudioEngine* audio = ULC_Global::InitAudioInstance();
    void* block = nullptr;
    // The same function and the same valid frame, so only the engine handle can be the reason for
    // the 0.
    EXPECT_EQ(convert(audio->handle, packed.data(), w, h, 0, &block), 0);
    ULC_Global::UninitAudioInstance();
    ULC_Global::UninitVideoInstance();
}

} // namespace
