// ulcsim processes on one device at once, interrupted, or on a device the
// user cannot write: every change reported is kept, every file is whole or
// absent, and what cannot be done is said plainly.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SimRunner.h"

extern char** environ;

namespace {

using ulctest::SimRun;

// The names in a host folder, without "." and "..".
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The number after `label` in `text` ("contacts (" -> 12), or -1.
long NumberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + label.size());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ConcurrencySimTest : public ulctest::SimTestBase {
  protected:
    void TearDown() override {
        unsetenv("CE_FAULTS");
        // A read-only device made writable again, so it can be removed.
        chmod(device_.c_str(), 0755);
        chmod((device_ + "/files").c_str(), 0755);
        chmod((device_ + "/files/pim.vol").c_str(), 0644);
        SimTestBase::TearDown();
    }

    // The shell words that start ulcsim on this test's device.
    std::string SimWords(const std::vector<std::string>& prefix = {}) const {
        std::string words;
        for (const std::string& w : prefix)
            words += ulctest::ShellQuote(w) + " ";
        for (const std::string& w : ulctest::ProgramCommand(ULCSIM_PATH, {"--device", device_}))
            words += ulctest::ShellQuote(w) + " ";
        return words;
    }

    // Runs `loops` shell loops at once; loop w runs `count` commands, the
    // i-th being `command(w, i)` (words after the device). A command that
    // fails prints "FAILED" and its output. Returns all the loops printed.
    std::string RunLoops(int loops, int count,
                         const std::function<std::string(int, int)>& command) {
        std::vector<std::string> outputs(static_cast<size_t>(loops));
        std::vector<std::thread> threads;
        for (int w = 0; w < loops; ++w) {
            std::string script;
            for (int i = 1; i <= count; ++i)
                script += "out=$(" + SimWords() + command(w, i) + " 2>&1) || echo \"FAILED " +
                          std::to_string(i) + ": $out\"\n";
            threads.emplace_back([&outputs, w, script] {
                outputs[static_cast<size_t>(w)] = RunHost({"sh", "-c", script}).out;
            });
        }
        for (std::thread& t : threads)
            t.join();
        std::string all;
        for (const std::string& o : outputs)
            all += o;
        return all;
    }

    // A host program (no emulator), with its output.
    static SimRun RunHost(const std::vector<std::string>& words) {
        std::string command;
        for (const std::string& w : words)
            command += ulctest::ShellQuote(w) + " ";
        SimRun run{-1, {}};
        FILE* pipe = popen((command + "2>&1").c_str(), "r");
        if (!pipe)
            return run;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

// The loops that lost entries, values and items: each change reported is
// kept, no command fails for the others, and readers at the same time work.
TEST_F(ConcurrencySimTest, ParallelChangesAreAllKept) {
    const long contactsBefore = NumberAfter(Sim({"store", "list", "contacts"}).out, "contacts (");
    ASSERT_GT(contactsBefore, 0);

    std::string failures = RunLoops(2, 20, [](int w, int i) {
        return "blacklist add +44" + std::string(1, static_cast<char>('a' + w)) + std::to_string(i);
    });
    EXPECT_EQ(failures, "");
    SimRun shown = Sim({"blacklist", "show"});
    EXPECT_NE(shown.out.find("40 entries; the whole file loaded."), std::string::npos) << shown.out;
    for (const char* entry : {"\"+44a1\"", "\"+44a20\"", "\"+44b1\"", "\"+44b20\""})
        EXPECT_NE(shown.out.find(entry), std::string::npos) << entry;
    EXPECT_FALSE(
        ulctest::HostFileExists(device_ + "/files/My Documents/UAContents/Blacklist.txt.new"));

    failures = RunLoops(2, 15, [](int w, int i) {
        return "drm protect '\\Temp\\" + std::string(1, static_cast<char>('a' + w)) +
               std::to_string(i) + ".mp3'";
    });
    EXPECT_EQ(failures, "");
    EXPECT_EQ(Count(ulctest::ReadHostFile(device_ + "/registry.reg"), ".mp3\"=dword:"), 30u);

    // Three writers of the store and a reader of the store and the black list.
    std::thread reader([&] {
        failures = RunLoops(1, 15, [](int, int i) {
            return i % 2 ? std::string("store list") : std::string("blacklist show");
        });
    });
    std::string writers = RunLoops(3, 15, [](int w, int i) {
        return "store add contact FirstName=W" + std::to_string(w) + "N" + std::to_string(i);
    });
    reader.join();
    EXPECT_EQ(writers, "");
    EXPECT_EQ(failures, "");
    EXPECT_EQ(NumberAfter(Sim({"store", "list", "contacts"}).out, "contacts ("),
              contactsBefore + 45);
}

// Several first commands on a new device make one device, as one does.
TEST_F(ConcurrencySimTest, FirstCommandsAtOnceMakeOneDevice) {
    const std::string alone = Sim({"store", "list"}).out;
    ulctest::RemoveTree(device_);
    const std::string failures = RunLoops(4, 1, [](int, int) { return std::string("store list"); });
    EXPECT_EQ(failures, "");
    EXPECT_EQ(Sim({"store", "list"}).out, alone);
}

// Ctrl-C or a TERM during an export of every contact: the process ends by
// the signal, and each file it wrote is a whole vCard; the one it was
// writing is gone.
TEST_F(ConcurrencySimTest, AnInterruptedExportLeavesWholeFilesOnly) {
    SimRun made = Sim({"store", "generate", "--contacts", "4000"});
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string folder = device_ + "/files/Temp/cards";
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ulctest::RemoveTree(folder);
        std::vector<std::string> words =
            ulctest::ProgramCommand(ULCSIM_PATH, {"--device", device_, "contact", "export", "--all",
                                                  "--out-dir", "\\Temp\\cards"});
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // As from a terminal, even when this test was started with the
        // signal ignored (a shell's background job).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t plain;
        sigemptyset(&plain);
        sigaddset(&plain, signal);
        posix_spawnattr_setsigdefault(&attributes, &plain);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t child = 0;
        ASSERT_EQ(posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // Interrupted once it has written some files.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Names(folder).size() < 20 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before the signal: " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        const std::vector<std::string> files = Names(folder);
        // Of the 20 seen, the one being written may be gone.
        EXPECT_GE(files.size(), 19u);
        EXPECT_LT(files.size(), 4002u);
        for (const std::string& name : files) {
            const std::string bytes = ulctest::ReadHostFile(folder + "/" + name);
            ASSERT_TRUE(bytes.size() > 11 && bytes.compare(0, 13, "BEGIN:VCARD\r\n") == 0 &&
                        bytes.compare(bytes.size() - 11, 11, "END:VCARD\r\n") == 0)
                << name << " is not whole: " << bytes.size() << " bytes";
        }
    }
}

// The black list's own new file never stays behind: not when the delete
// fails (the list is replaced in one step, no delete needed), and not when
// the write or close of the new file fails.
TEST_F(ConcurrencySimTest, AFailedChangeOfTheBlackListLeavesNoNewFile) {
    ASSERT_EQ(Sim({"blacklist", "add", "first"}).status, 0);
    const std::string list = device_ + "/files/My Documents/UAContents/Blacklist.txt";
    const struct {
        const char* faults;
        int status;
        bool added;
    } rows[] = {
        {"file.delete:1:persistent", 0, true},
        // The list is read first (one open and close), then its new file made.
        {"file.write:1", 1, false},
        {"file.close:2", 1, false},
        {"file.open:2", 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        const std::string before = ulctest::ReadHostFile(list);
        setenv("CE_FAULTS", row.faults, 1);
        SimRun r = Sim({"blacklist", "add", "12345", "second"});
        unsetenv("CE_FAULTS");
        EXPECT_EQ(r.status, row.status) << r.out;
        EXPECT_FALSE(ulctest::HostFileExists(list + ".new")) << r.out;
        const std::string after = ulctest::ReadHostFile(list);
        EXPECT_EQ(after != before, row.added);
        if (row.added) {
            SimRun shown = Sim({"blacklist", "show"});
            EXPECT_NE(shown.out.find("\"12345\"  \"second\""), std::string::npos) << shown.out;
            ASSERT_EQ(Sim({"blacklist", "remove", "2"}).status, 0);
        }
    }
    // Where even the new file's delete fails, the message says so, and the
    // next change replaces it.
    setenv("CE_FAULTS", "file.write:1,file.delete:1:persistent", 1);
    SimRun r = Sim({"blacklist", "add", "12345"});
    unsetenv("CE_FAULTS");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("could not be removed"), std::string::npos) << r.out;
    ASSERT_EQ(Sim({"blacklist", "add", "third"}).status, 0);
    EXPECT_FALSE(ulctest::HostFileExists(list + ".new"));
}

// A device the user cannot write: reading commands work, the store opened
// for reading; changing ones say the device is read-only and change nothing.
TEST_F(ConcurrencySimTest, AReadOnlyDeviceReadsAndRefusesChanges) {
    ASSERT_EQ(Sim({"blacklist", "add", "kept"}).status, 0);
    std::vector<std::string> as; // what runs ulcsim as a user who cannot write it
    if (geteuid() == 0) {
        // Root writes anything; the commands run as nobody instead.
        if (!ulctest::HostFileExists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root without setpriv to run as another user";
        as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        ASSERT_EQ(chmod(device_.c_str(), 0755), 0);
    } else {
        ASSERT_EQ(chmod((device_ + "/files/pim.vol").c_str(), 0444), 0);
        ASSERT_EQ(chmod((device_ + "/files").c_str(), 0555), 0);
        ASSERT_EQ(chmod(device_.c_str(), 0555), 0);
    }
    const std::string registry = ulctest::ReadHostFile(device_ + "/registry.reg");
    const std::vector<std::string> names = Names(device_ + "/files/Temp");
    auto run = [&](const std::string& words) {
        return RunHost({"sh", "-c", SimWords(as) + words});
    };
    const struct {
        const char* words;
        const char* shows; // in the output; "" for a change refused
    } rows[] = {
        {"store list", "contacts ("},
        {"store show 1001", "FirstName: Ann"},
        {"contact fields 1001", "First name"},
        {"calendar record 1004", "MMS_APPOINTMENT"},
        {"blacklist show", "\"kept\""},
        {"settings list", "MaxSubject"},
        {"contacts menu 1001", "Send MMS"},
        {"store add contact FirstName=New", ""},
        {"blacklist add more", ""},
        {"drm protect '\\Temp\\a.mp3'", ""},
        {"contact export 1001", ""},
        {"media picture '\\Temp\\p.yuv' 8x8", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words);
        SimRun r = run(row.words);
        if (*row.shows) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find(row.shows), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("is read-only"), std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(ulctest::ReadHostFile(device_ + "/registry.reg"), registry);
    EXPECT_EQ(Names(device_ + "/files/Temp"), names);
    EXPECT_EQ(NumberAfter(run("store list contacts").out, "contacts ("), 2);
}

} // namespace
