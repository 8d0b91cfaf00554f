// A fresh device for each test: a temporary device root and a reset platform.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ce/types.h"

namespace ulctest {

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
