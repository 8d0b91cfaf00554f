// The test fixture of tests/support/DeviceFixture.h in the Windows build:
// host folders and files through the C++ library (Windows paths under
// Wine), and the reset of what the build holds of ours: the fault model in
// coredll.dll and the PIM store in pimstore.dll.
//
// The leak check: the process heap's blocks in use (LiveHeapBlocks, which
// walks it) take in the platform's own lazy set-up here, done at the first
// use of a file path, of a system string's cache, of the test framework's
// records, so that the first test of a process finds a few blocks more at
// its end that a rerun does not (seen: 1 to 15). Each test is a process of
// its own under ctest, so the check at the end is that every COM server of
// ours loaded in the process answers that it can unload: no object of it
// is alive and no lock held.
#include "tests/support/DeviceFixture.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/ce/device.h"
#include "platform/ce/modules.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"
#include "tests/win32/DeviceDrive.h"
#include "tests/win32/DeviceRegistry.h"

namespace ulctest {

namespace fs = std::filesystem;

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
            return folder.generic_string();
    }
    return {};
}

void RemoveTree(const std::string& folder) {
    if (folder.empty())
        return;
    std::error_code error;
    fs::remove_all(fs::path(folder), error);
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HostFileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::path(path), error);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {

extern "C" __declspec(dllimport) HMODULE __stdcall GetModuleHandleW(LPCWSTR name);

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

// ResetPlatform resets the fault model, the debug lines and the services of
// our DLLs that add their reset (messaging, DRM); the PIM store's is called
// here.
void ResetOurServices() {
    ce::testing::ResetPlatform();
    ce::detail::ResetStore();
}

} // namespace

void DeviceTest::SetUp() {
    ResetOurServices();
    ASSERT_TRUE(UseFreshRegistry());
    root_ = ClaimDeviceDrive();
    ASSERT_FALSE(root_.empty()) << "no drive for the device folder (scripts/win32.sh maps them)";
}

void DeviceTest::TearDown() {
    ce::testing::DisarmAllFaults();
    ExpectOurServersCanUnload();
    ResetOurServices();
    EmptyDeviceDrive();
    DropFreshRegistry();
}

// The device's files are the platform's here; a device path is rooted at the
// current drive, this test's folder (DeviceDrive.h).
std::string DeviceTest::Host(const char16_t* devicePath) const {
    std::string path = root_ + ce::ToUtf8(devicePath);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string DeviceTest::ReadDeviceFile(const char16_t* devicePath) const {
    return ReadHostFile(Host(devicePath));
}

bool DeviceTest::DeviceFileExists(const char16_t* devicePath) const {
    return HostFileExists(Host(devicePath));
}

} // namespace ulctest
