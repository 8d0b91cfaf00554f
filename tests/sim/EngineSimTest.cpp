// ulcsim's engine, media, drm and wininet commands, run as a person would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"
#include "tests/support/SimRunner.h"

namespace {

using ulctest::SimRun;

class EngineSimTest : public ulctest::SimTestBase {
  protected:
    static bool Has(const SimRun& r, const std::string& text) {
        return r.out.find(text) != std::string::npos;
    }
    std::string HostFile(const std::string& relative) { return device_ + "/files/" + relative; }
};

TEST_F(EngineSimTest, InstancesModulesAndWhatTheEnginesWereHanded) {
    SimRun r = Sim({"engine", "init", "audio", "video", "status", "uninit", "audio", "status",
                    "uninit", "video", "status"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Init audio: live, engine handle 1")) << r.out;
    EXPECT_TRUE(Has(r, "Init video: live, engine handle 2")) << r.out;
    EXPECT_TRUE(Has(r, "engine module  \\Windows\\Quorvex.dll")) << r.out;
    EXPECT_TRUE(Has(r, "6 GetMediaType 7 -")) << r.out;
    EXPECT_TRUE(Has(r, "6 - 7 ConvertYuvToBgr")) << r.out;
    EXPECT_TRUE(Has(r, "no instance is left, the engine module went with it")) << r.out;
    // The last status: nothing live, nothing loaded.
    std::string last = r.out.substr(r.out.rfind("Instances:"));
    EXPECT_NE(last.find("engine module  not loaded"), std::string::npos) << last;
    EXPECT_EQ(last.find("live"), std::string::npos) << last;

    r = Sim({"engine", "init", "notify"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "the instances still live are released")) << r.out;
    EXPECT_EQ(Sim({"engine", "audio"}).status, 2);
    EXPECT_EQ(Sim({"engine", "init", "radio"}).status, 2);
    EXPECT_EQ(Sim({"engine"}).status, 2);
}

// The commands of the library's process-wide services run it as the device's
// messaging client does: loaded by name, attached (its start-up sets the
// module instance the engines are handed), detached at the end, so that
// nothing stays allocated (--debug would say so).
TEST_F(EngineSimTest, ServiceCommandsRunTheLibraryAttached) {
    ASSERT_EQ(Sim({"media", "picture", "\\Temp\\p.yuv", "16x16"}).status, 0);
    ASSERT_EQ(Sim({"blacklist", "add", "+44 7700 900999"}).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"blacklist", "show"},
        {"global", "show"},
        {"engine", "init", "audio", "video", "status", "uninit", "audio"},
        {"media", "type", "a.jpg"},
        {"media", "convert", "\\Temp\\p.yuv", "16x16", "\\Temp\\p.bmp"},
        {"drm", "check", "\\Temp\\song.mp3"},
        {"wininet", "crack", "http://example.com/a"},
        {"demo"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        std::vector<std::string> words{"--debug"};
        words.insert(words.end(), args.begin(), args.end());
        SimRun r = Sim(words);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(Has(r, "heap blocks")) << r.out;
    }
    SimRun engine = Sim({"engine", "init", "audio", "status"});
    EXPECT_TRUE(Has(engine, "instance \\Windows\\ulcpim.dll")) << engine.out;
    SimRun global = Sim({"global", "show"});
    EXPECT_TRUE(Has(global, "12 moduleInstance      \\Windows\\ulcpim.dll")) << global.out;

    // Without a usable store the library does not attach, as on the device:
    // the commands say why; the demo shows the rest.
    ulctest::WriteHostFile(HostFile("pim.vol"), "not a database at all");
    SimRun refused = Sim({"blacklist", "show"});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(Has(refused, "ulcpim.dll could not be loaded (error 1114; its start-up needs the "
                             "PIM store: "))
        << refused.out;
    SimRun demo = Sim({"demo"});
    EXPECT_EQ(demo.status, 0) << demo.out;
    EXPECT_TRUE(Has(demo, "(left out: ulcpim.dll could not be loaded")) << demo.out;
}

TEST_F(EngineSimTest, EngineThatRefuses) {
    std::string reg = device_ + "/refuse.reg";
    ulctest::WriteHostFile(reg, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Quorvex]\r\n"
                                "\"FailInit\"=dword:00000001\r\n");
    SimRun r = Sim({"--registry", reg, "engine", "init", "video", "status"});
    // Global options go first; SimRunner put --device before them.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Init video: no instance")) << r.out;
}

TEST_F(EngineSimTest, MediaTypesWithTheFilters) {
    SimRun r = Sim(
        {"media", "type", "a.jpg", "\\DCIM\\IMG_0001.JPG", "clip.3gp", "a.dat", "a.exe", "noext"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "0x00010001  image                     \\a.jpg")) << r.out;
    EXPECT_TRUE(Has(r, "0x00010001  image                     \\DCIM\\IMG_0001.JPG")) << r.out;
    EXPECT_TRUE(Has(r, "0x00040005  video                     \\clip.3gp")) << r.out;
    EXPECT_TRUE(Has(r, "0xffff0000  not supported             \\a.dat")) << r.out;

    r = Sim({"media", "type", "a.dat", "a.exe", "--filter", "*", "--hide", ".exe;"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "0x00070000  other accepted file       \\a.dat")) << r.out;
    EXPECT_TRUE(Has(r, "0xffff0000  not supported             \\a.exe")) << r.out;
    // --hide held for that command only.
    r = Sim({"settings", "get", "string:14"});
    EXPECT_EQ(r.out.find(".exe;"), std::string::npos) << r.out;

    EXPECT_EQ(Sim({"media", "type"}).status, 2);
    EXPECT_EQ(Sim({"media", "type", "/etc/passwd"}).status, 2);
    EXPECT_EQ(Sim({"media", "type", "a.jpg", "--filter"}).status, 2);
}

// The file's headers describe the file: its size, where the pixels start,
// and an image size that counts the pixel rows only (the bitmap block the
// engine fills counts its own header too).
TEST_F(EngineSimTest, BitmapHeadersDescribeTheFile) {
    struct Row {
        const char* size;
        uint32_t pixelBytes;
    } rows[] = {{"176x144", 176 * 3 * 144}, {"7x5", 24 * 5}, {"1x1", 4}, {"2x3", 8 * 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        ASSERT_EQ(Sim({"media", "picture", "\\Temp\\p.yuv", row.size}).status, 0);
        SimRun r = Sim({"media", "convert", "\\Temp\\p.yuv", row.size, "\\Temp\\p.bmp"});
        ASSERT_EQ(r.status, 0) << r.out;
        std::string bmp = ulctest::ReadHostFile(HostFile("Temp/p.bmp"));
        ASSERT_GE(bmp.size(), 54u);
        uint32_t fileSize, offset, headerSize, imageSize;
        std::memcpy(&fileSize, &bmp[2], 4);
        std::memcpy(&offset, &bmp[10], 4);
        std::memcpy(&headerSize, &bmp[14], 4);
        std::memcpy(&imageSize, &bmp[34], 4);
        EXPECT_EQ(fileSize, bmp.size());
        EXPECT_EQ(headerSize, 40u);
        EXPECT_EQ(offset, 54u);
        EXPECT_EQ(imageSize, row.pixelBytes);
        EXPECT_EQ(bmp.size(), offset + imageSize);
    }
}

TEST_F(EngineSimTest, ConvertWritesABitmapAPersonCanOpen) {
    ASSERT_EQ(Sim({"media", "picture", "\\Temp\\p.yuv", "7x5"}).status, 0);
    SimRun r = Sim({"media", "convert", "\\Temp\\p.yuv", "7x5", "\\Temp\\p.bmp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, HostFile("Temp/p.bmp"))) << "says where the file is: " << r.out;
    std::string bmp = ulctest::ReadHostFile(HostFile("Temp/p.bmp"));
    // 14 + 40 + 5 rows of 21 bytes padded to 24.
    ASSERT_EQ(bmp.size(), 14u + 40 + 5 * 24);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    uint32_t fileSize, offset;
    int32_t width, height;
    uint16_t bits;
    std::memcpy(&fileSize, &bmp[2], 4);
    std::memcpy(&offset, &bmp[10], 4);
    std::memcpy(&width, &bmp[18], 4);
    std::memcpy(&height, &bmp[22], 4);
    std::memcpy(&bits, &bmp[28], 2);
    EXPECT_EQ(fileSize, bmp.size());
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(bmp.substr(6, 4), std::string(4, '\0')) << "the reserved words";
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(bits, 24);
    // The picture's odd last row and column stay black.
    size_t topRow = 54 + 4 * 24; // bottom-up: the top row is stored last
    EXPECT_NE(static_cast<uint8_t>(bmp[topRow]), 0);
    EXPECT_EQ(bmp.substr(topRow + 6 * 3, 3), std::string(3, '\0')) << "the odd last column";
    EXPECT_EQ(bmp.substr(54, 21), std::string(21, '\0')) << "the odd last row";

    // Bars two pixels wide: grey (Y 180) gives 190 in each byte, yellow
    // (162, 44, 142) gives blue 0, green 191, red 192.
    ASSERT_EQ(Sim({"media", "picture", "\\Temp\\bars.yuv", "16x8"}).status, 0);
    ASSERT_EQ(Sim({"media", "convert", "\\Temp\\bars.yuv", "16x8", "\\Temp\\bars.bmp"}).status, 0);
    std::string bars = ulctest::ReadHostFile(HostFile("Temp/bars.bmp"));
    ASSERT_EQ(bars.size(), 14u + 40 + 8 * 48);
    size_t top = 54 + 7 * 48;
    EXPECT_EQ(bars.substr(top, 3), "\xBE\xBE\xBE");
    EXPECT_EQ(bars.substr(top + 6, 3), std::string("\x00\xBF\xC0", 3));

    // Bottom-up input: the same picture upside down in the file comes out
    // the same way up.
    std::string yuv = ulctest::ReadHostFile(HostFile("Temp/p.yuv"));
    ASSERT_EQ(Sim({"media", "picture", "\\Temp\\q.yuv", "8x4"}).status, 0);
    std::string q = ulctest::ReadHostFile(HostFile("Temp/q.yuv"));
    std::string flipped;
    for (int row = 3; row >= 0; --row)
        flipped += q.substr(row * 8, 8);
    for (int plane = 0; plane < 2; ++plane)
        for (int row = 1; row >= 0; --row)
            flipped += q.substr(32 + plane * 8 + row * 4, 4);
    ulctest::WriteHostFile(HostFile("Temp/flipped.yuv"), flipped);
    ASSERT_EQ(Sim({"media", "convert", "\\Temp\\q.yuv", "8x4", "\\Temp\\q.bmp"}).status, 0);
    r = Sim({"media", "convert", "\\Temp\\flipped.yuv", "8x4", "\\Temp\\f.bmp", "--bottom-up"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ulctest::ReadHostFile(HostFile("Temp/f.bmp")),
              ulctest::ReadHostFile(HostFile("Temp/q.bmp")));

    // Clear refusals; no file is left for a frame that is too short.
    r = Sim({"media", "convert", "\\Temp\\p.yuv", "64x64", "\\Temp\\big.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "needs 6144")) << r.out;
    EXPECT_FALSE(ulctest::HostFileExists(HostFile("Temp/big.bmp")));
    EXPECT_EQ(Sim({"media", "convert", "\\Temp\\p.yuv", "7by5", "\\Temp\\x.bmp"}).status, 2);
    EXPECT_EQ(Sim({"media", "convert", "\\Temp\\p.yuv", "0x5", "\\Temp\\x.bmp"}).status, 2);
    EXPECT_EQ(Sim({"media", "convert", "\\Temp\\none.yuv", "2x2", "\\Temp\\x.bmp"}).status, 1);
    EXPECT_EQ(Sim({"media", "convert", "\\Temp\\p.yuv", "7x5", "\\NoFolder\\x.bmp"}).status, 1);
}

TEST_F(EngineSimTest, DrmProtectAndCheck) {
    SimRun r = Sim({"drm", "check", "\\Temp\\song.mp3"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "file                          missing")) << r.out;
    ulctest::WriteHostFile(HostFile("Temp/song.mp3"), "ID3");
    ulctest::WriteHostFile(HostFile("Temp/locked.jpg"), "JFIF");
    r = Sim({"drm", "check", "\\Temp\\song.mp3"});
    EXPECT_TRUE(Has(r, "file                          present")) << r.out;
    EXPECT_TRUE(Has(r, "CheckDrmFile                  0")) << r.out;
    EXPECT_TRUE(Has(r, "VerifyDrmUse                  1 (use allowed)")) << r.out;

    ASSERT_EQ(Sim({"drm", "protect", "\\Temp\\song.mp3"}).status, 0);
    ASSERT_EQ(Sim({"drm", "protect", "\\Temp\\locked.jpg", "--refuse"}).status, 0);
    r = Sim({"drm", "check", "\\Temp\\song.mp3"});
    EXPECT_TRUE(Has(r, "protected (the platform)      yes")) << r.out;
    EXPECT_TRUE(Has(r, "CheckDrmFile                  3 (protected, may be forwarded)")) << r.out;
    EXPECT_TRUE(Has(r, "QueryRights, mode 0, checks on {0, 0, 1}")) << r.out;
    r = Sim({"drm", "check", "\\Temp\\locked.jpg"});
    EXPECT_TRUE(Has(r, "CheckDrmFile                  1 (protected, may not be forwarded)"))
        << r.out;
    EXPECT_TRUE(Has(r, "VerifyDrmUse                  0 (use refused)")) << r.out;
    r = Sim({"drm", "protect", "\\Temp\\none.mp3"});
    EXPECT_TRUE(Has(r, "a missing file counts as not protected")) << r.out;
    EXPECT_EQ(Sim({"drm", "check"}).status, 2);
}

TEST_F(EngineSimTest, WininetCrackKeepsThePasswordOffTheTerminal) {
    SimRun r =
        Sim({"wininet", "crack", "https://joe:secret@example.com:8443/a/./b/../c d?q=1#top"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "scheme     https (4)")) << r.out;
    EXPECT_TRUE(Has(r, "host       example.com")) << r.out;
    EXPECT_TRUE(Has(r, "port       8443")) << r.out;
    EXPECT_TRUE(Has(r, "user       joe")) << r.out;
    EXPECT_TRUE(Has(r, "path       /a/./b/../c d")) << r.out;
    EXPECT_TRUE(Has(r, "extra      ?q=1#top")) << r.out;
    EXPECT_TRUE(Has(r, "https://joe:****@example.com:8443/a/c%20d?q=1#top")) << r.out;
    EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;

    r = Sim({"wininet", "crack", "http://example.com"});
    EXPECT_TRUE(Has(r, "port       80")) << r.out;
    r = Sim({"wininet", "crack", "not a url"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "InternetCrackUrlW refused the URL")) << r.out;
    EXPECT_EQ(Sim({"wininet", "crack", "http://h:99999/"}).status, 1);
}

TEST_F(EngineSimTest, DemoConvertsItsTestPicture) {
    SimRun r = Sim({"demo"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, HostFile("Temp/TestPicture.bmp"))) << r.out;
    std::string bmp = ulctest::ReadHostFile(HostFile("Temp/TestPicture.bmp"));
    EXPECT_EQ(bmp.size(), 14u + 40 + 144 * 176 * 3);
}

} // namespace
