// The test fixture of tests/support/DeviceFixture.h in the Windows build:
// host folders and files through the C++ library (Windows paths under
// Wine), and ResetPlatform, which resets what the build holds of ours (the
// fault model in coredll.dll, the services of our DLLs loaded, the PIM store
// among them), a registry of the test's own (DeviceRegistry.h) and a drive
// of its own as the device's root, the current drive: root_ names it ("M:").
//
// The leak check: the heap's blocks in use are those our modules took
// through their imports of the platform's heap and did not give back (the
// program binds those imports, with the file, menu and COM calls, to the
// counts and fault points: platform/src/win32/countedcalls.h), checked at a
// test's end as on Linux; and every COM server of ours loaded in the
// process answers that it can unload: no object of it is alive and no lock
// held.
#include "tests/support/DeviceFixture.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/ce/device.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/src/win32/countedcalls.h"
#include "platform/testing/testing.h"
#include "tests/win32/DeviceDrive.h"
#include "tests/win32/DeviceRegistry.h"

namespace ulctest {

namespace fs = std::filesystem;

namespace {

// Host paths are UTF-8, as SQLite takes them; the C++ library's narrow
// paths would be the ANSI code page's here.
fs::path PathOf(const std::string& hostPath) {
    return fs::path(ce::FromUtf8(hostPath));
}

} // namespace

std::string MakeTempFolder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error)
        return {};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "ulcdev." << std::hex << random();
        const fs::path folder = base / name.str();
        if (fs::create_directory(folder, error))
            return ce::ToUtf8(folder.generic_u16string());
    }
    return {};
}

void RemoveTree(const std::string& folder) {
    if (folder.empty())
        return;
    std::error_code error;
    fs::remove_all(PathOf(folder), error);
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HostFileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(PathOf(path), error);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {

// Before any test: the blocks taken from here on are counted.
const int g_countedSlots = ce::detail::CountPlatformCalls();

// Our DLLs that are COM servers, by their device names.
constexpr const char16_t* kOurServers[] = {u"pimstore.dll", u"ulcpim.dll"};

void ExpectOurServersCanUnload() {
    for (const char16_t* name : kOurServers) {
        HMODULE module = GetModuleHandleW(name);
        if (!module)
            continue;
        auto canUnload =
            reinterpret_cast<HRESULT(__stdcall*)()>(GetProcAddressW(module, u"DllCanUnloadNow"));
        ASSERT_NE(canUnload, nullptr) << ce::ToUtf8(name);
        EXPECT_EQ(canUnload(), S_OK) << ce::ToUtf8(name) << ": an object or a lock left";
    }
}

} // namespace

// The drive's claim opens its lock file and warms up the streams through
// the counted calls: the reset comes after, so that a test's counts are its
// own, as on Linux.
void DeviceTest::SetUp() {
    ASSERT_TRUE(UseFreshRegistry());
    root_ = ClaimDeviceDrive();
    ASSERT_FALSE(root_.empty()) << "no drive for the device folder (scripts/win32.sh maps them)";
    ce::testing::ResetPlatform();
    ASSERT_GT(g_countedSlots, 0) << "the platform's heap calls are not counted";
    heapBlocksAtStart_ = ce::testing::LiveHeapBlocks();
}

void DeviceTest::TearDown() {
    ce::testing::DisarmAllFaults();
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), heapBlocksAtStart_) << "heap blocks leaked";
    ExpectOurServersCanUnload();
    ce::testing::ResetPlatform();
    EmptyDeviceDrive();
    DropFreshRegistry();
}

// The device's files are the platform's here; a device path is rooted at the
// current drive, this test's folder (DeviceDrive.h).
std::string DeviceTest::Host(const char16_t* devicePath) const {
    return ce::ToUtf8(devicePath);
}

std::string DeviceTest::ReadDeviceFile(const char16_t* devicePath) const {
    return ReadHostFile(Host(devicePath));
}

bool DeviceTest::DeviceFileExists(const char16_t* devicePath) const {
    return HostFileExists(Host(devicePath));
}

} // namespace ulctest
