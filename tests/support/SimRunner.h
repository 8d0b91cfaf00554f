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

    // The identifier at the end of an "Added ..." answer: "Added contact 1003" -> "1003".
    std::string Add(const std::vector<std::string>& args) {
        SimRun r = Sim(args);
        EXPECT_EQ(r.status, 0) << r.out;
        std::string oid = r.out.substr(r.out.rfind(' ') + 1);
        oid.erase(oid.find_last_not_of('\n') + 1);
        return oid;
    }
    // The bytes of a device file, by its path below the device's files folder.
    std::string File(const std::string& relative) const {
        return ReadHostFile(device_ + "/files/" + relative);
    }

    std::string device_;
};

} // namespace ulctest
