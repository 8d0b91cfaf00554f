// A fresh device for each test: a temporary device root and a reset platform.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ce/types.h"

namespace ulctest {

// Whether LiveHeapBlocks counts the blocks a test's step made and nothing
// else: our heap counts each block on Linux; in the Windows build the test
// programs count the blocks our modules take through their imports of the
// platform's heap (platform/src/win32/countedcalls.h). Fault loops check the
// heap's blocks where the count is exact.
inline constexpr bool kHeapCountIsExact = true;

// Records the pass of a fault loop that ran clean (the point's calls the
// step makes, plus one) as the test's property `what` (" persistent" added
// for that mode), so that a run of the
// Windows build can be compared with the Linux build's: a fault point fails
// the same calls in both (tests/win32/counts-against-linux.sh).
inline void RecordCleanPass(const std::string& what, bool persistent, int nth) {
    ::testing::Test::RecordProperty(what + (persistent ? " persistent" : ""), nth);
}

// Creates a new empty host folder under the system's temporary folder.
std::string MakeTempFolder();
// Removes a host folder and everything below it.
void RemoveTree(const std::string& hostFolder);
// Whole contents of a host file as bytes; "" when it cannot be read.
std::string ReadHostFile(const std::string& hostPath);
bool HostFileExists(const std::string& hostPath);
void WriteHostFile(const std::string& hostPath, const std::string& bytes);

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The host path of a device path under this test's root.
    std::string Host(const char16_t* devicePath) const;
    // Whole contents of a device file, "" when missing.
    std::string ReadDeviceFile(const char16_t* devicePath) const;
    bool DeviceFileExists(const char16_t* devicePath) const;

    std::string root_;
    long heapBlocksAtStart_ = 0;
};

} // namespace ulctest
