// Starts the programs that the build made, as a test that runs them needs.
// In a cross build they run under the build's emulator (CMake's
// CMAKE_CROSSCOMPILING_EMULATOR, handed over as ULC_EMULATOR), the same one
// that ctest starts the tests with.
#pragma once

#include <string>
#include <vector>

namespace ulctest {

struct ProgramRun {
    int status;      // the exit status; -1 when it could not run or was killed
    std::string out; // stdout and stderr together
};

// The emulator's words ({} in a native build).
const std::vector<std::string>& Emulator();
// The words that start `program` with `args`: the emulator's first.
std::vector<std::string> ProgramCommand(const std::string& program,
                                        const std::vector<std::string>& args = {});
// One shell word that stands for `s` as it is.
std::string ShellQuote(const std::string& s);
// Runs `program` with `args` (through the emulator) and collects its output.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args);

} // namespace ulctest
