// Runs ulcsim on a device folder of the test's own, as a person would.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"

namespace ulctest {

struct SimRun {
    int status;
    std::string out;  // stdout and stderr together
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class SimTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = MakeTempFolder();
        ASSERT_FALSE(device_.empty());
    }
    void TearDown() override { RemoveTree(device_); }

    SimRun Sim(const std::vector<std::string>& args) {
        std::string command = std::string(ULCSIM_PATH) + " --device " + ShellQuote(device_);
        for (auto& a : args)
            command += " " + ShellQuote(a);
        command += " 2>&1";
        SimRun run{-1, {}};
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return run;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, n);
        int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::string device_;
};

}  // namespace ulctest
