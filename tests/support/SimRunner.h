// Runs ulcsim on a device folder of the test's own, as a person would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"
#include "tests/support/Programs.h"

namespace ulctest {

using SimRun = ProgramRun;

class SimTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = MakeTempFolder();
        ASSERT_FALSE(device_.empty());
    }
    void TearDown() override { RemoveTree(device_); }

    SimRun Sim(const std::vector<std::string>& args) {
        std::vector<std::string> words{"--device", device_};
        words.insert(words.end(), args.begin(), args.end());
        return RunProgram(ULCSIM_PATH, words);
    }

    std::string device_;
};

}  // namespace ulctest
