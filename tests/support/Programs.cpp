/*
 * Builds a command from the emulator's words, the program and its arguments, and runs it through
 * the shell. ProgramCommand keeps the words separate; RunProgram quotes each one before joining
 * them, so spaces and shell characters in an argument reach the program unchanged.
 */
#include "tests/support/Programs.h"

#include <sys/wait.h>

#include <cstdio>

namespace ulctest {

const std::vector<std::string>& Emulator() {
#ifdef ULC_EMULATOR
    // ULC_EMULATOR expands inside the braces, so it has to be a comma-separated list of string
    // literals, one for each word.
    static const std::vector<std::string> words{ULC_EMULATOR};
#else
    static const std::vector<std::string> words;
#endif
    return words;
}

std::vector<std::string> ProgramCommand(const std::string& program,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> words = Emulator();
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Nothing is special to the shell inside single quotes except the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty string
// becomes '', which still counts as an argument.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string command;
    for (auto& word : ProgramCommand(program, args))
        command += ShellQuote(word) + " ";
    command += "2>&1";
    ProgramRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    // The output is drained to its end before pclose waits; a program that fills the pipe would
    // otherwise block and never exit. Appending by count keeps zero bytes in the output.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace ulctest
