// The simulator on hostile input and under failing services: it refuses
// what it cannot take with a message, leaks nothing, and never reports a
// half-done result as success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/SimRunner.h"

namespace {

using ulctest::SimRun;

class SimFaultsTest : public ulctest::SimTestBase {
  protected:
    void TearDown() override {
        unsetenv("CE_FAULTS");
        SimTestBase::TearDown();
    }
    std::string Host(const std::string& relative) const { return device_ + "/files/" + relative; }
    int Contacts() {
        SimRun list = Sim({"store", "list", "contacts"});
        size_t at = list.out.find("contacts (");
        return at == std::string::npos ? -1 : std::atoi(list.out.c_str() + at + 10);
    }
};

TEST_F(SimFaultsTest, APictureBeyondWhatTheStoreTakesIsRefused) {
    const int before = Contacts();
    ASSERT_GT(before, 0);
    // Sparse: a billion and one bytes that take no room on the disk.
    const std::string huge = device_ + "/huge.png";
    int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1000000001), 0);
    close(fd);
    struct Row {
        const char* label;
        std::string path;
        const char* says;
    };
    const Row rows[] = {
        {"an endless device", "/dev/zero", "/dev/zero is not a regular file"},
        {"a folder", device_, "is not a regular file"},
        {"a huge file", huge, "the store takes a picture of at most 1000000000 bytes"},
        {"a missing file", device_ + "/missing.png", "cannot read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SimRun r = Sim({"store", "add", "contact", "FirstName=Big", "Picture=" + row.path});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
    }
    EXPECT_EQ(Contacts(), before) << "no item was added";
}

// A store file with the store's marker rows but tables of another shape.
TEST_F(SimFaultsTest, AStoreOfAnotherShapeIsRefusedWithoutALeak) {
    ASSERT_EQ(Sim({"store", "list"}).status, 0); // makes the device
    ASSERT_EQ(unlink(Host("pim.vol").c_str()), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Host("pim.vol").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                     "INSERT INTO meta VALUES('format', 'ulcpim-store'), ('version', '1');"
                     "CREATE TABLE items(a); CREATE TABLE props(b); CREATE TABLE recipients(c);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    for (const char* which : {"contacts", "appointments", "tasks"}) {
        SCOPED_TRACE(which);
        // --debug reports heap blocks a command left (and the sanitizer build
        // its leaks).
        SimRun r = Sim({"--debug", "store", "list", which});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(std::string("cannot read the ") + which), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("heap blocks"), std::string::npos) << r.out;
    }
}

// Each heap allocation of the command fails in turn, once and from then on:
// the card is written whole with exit 0, or the command says it failed and
// leaves no card.
TEST_F(SimFaultsTest, VcardUnderFailedAllocationsIsHonest) {
    ASSERT_EQ(Sim({"store", "list"}).status, 0);
    const std::string card = Host("Temp/vCard.vcf");
    const std::string whole =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ann Lee\r\nTEL;CELL;VOICE:555\r\nEND:VCARD\r\n";
    for (const char* mode : {"", ":persistent"}) {
        int failures = 0;
        SimRun r;
        for (int nth = 1; nth <= 20; ++nth) {
            SCOPED_TRACE("heap allocation " + std::to_string(nth) + mode);
            unlink(card.c_str());
            setenv("CE_FAULTS", ("heap.alloc:" + std::to_string(nth) + mode).c_str(), 1);
            r = Sim({"vcard", "--name", "Ann Lee", "--number", "555"});
            unsetenv("CE_FAULTS");
            if (r.status == 0) {
                EXPECT_EQ(ulctest::ReadHostFile(card), whole) << r.out;
            } else {
                ++failures;
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_NE(r.out.find("ulcsim: "), std::string::npos) << r.out;
                EXPECT_FALSE(ulctest::HostFileExists(card)) << "no half-written card";
            }
        }
        EXPECT_GT(failures, 0) << mode;
        EXPECT_EQ(r.status, 0) << "past the command's allocations it runs clean" << r.out;
    }
    setenv("CE_FAULTS", "heap.alloc:0", 1);
    SimRun bad = Sim({"vcard", "--name", "x"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("CE_FAULTS"), std::string::npos) << bad.out;
}

// What the store commands show under a failed allocation is what the store
// holds, or they fail: nothing that could not be read is shown as not set.
TEST_F(SimFaultsTest, StoreReadsUnderFailedAllocationsAreHonest) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"store", "show", "1001"}, {"store", "list"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const SimRun clean = Sim(args);
        ASSERT_EQ(clean.status, 0) << clean.out;
        int failures = 0, cleanInARow = 0;
        for (int nth = 1; nth <= 150 && cleanInARow < 5; ++nth) {
            SCOPED_TRACE("heap allocation " + std::to_string(nth));
            setenv("CE_FAULTS", ("heap.alloc:" + std::to_string(nth)).c_str(), 1);
            SimRun r = Sim(args);
            unsetenv("CE_FAULTS");
            if (r.status == 0) {
                EXPECT_EQ(r.out, clean.out);
                ++cleanInARow;
            } else {
                ++failures;
                cleanInARow = 0;
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_NE(r.out.find("ulcsim: "), std::string::npos) << r.out;
            }
        }
        EXPECT_GT(failures, 0);
        EXPECT_EQ(cleanInARow, 5) << "past the command's allocations it runs clean";
    }
}

// Each heap allocation of a command fails in turn, once and from then on: the
// command runs clean or fails with a message (exit 1); it never crashes on
// what could not be allocated (the composer's form, the ULC_Global singleton).
TEST_F(SimFaultsTest, CommandsUnderFailedAllocationsFailWithAMessage) {
    ASSERT_EQ(Sim({"store", "list"}).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"sms", "menu"},
        {"sms", "insert", "3", "--subject", "Hi", "--to", "a@example.com"},
        {"engine", "uninit", "video"},
        {"engine", "init", "audio", "status"},
        {"blacklist", "show"},
        {"global", "show"},
    };
    for (const std::vector<std::string>& args : commands) {
        for (const char* mode : {"", ":persistent"}) {
            SCOPED_TRACE(args[0] + " " + args[1] + mode);
            // Persistent faults end at the first clean run; a transient one
            // may be survived, so five clean runs in a row end the loop.
            const int cleanToStop = *mode ? 1 : 5;
            int failures = 0, cleanInARow = 0;
            for (int nth = 1; nth <= 200 && cleanInARow < cleanToStop; ++nth) {
                SCOPED_TRACE("heap allocation " + std::to_string(nth));
                setenv("CE_FAULTS", ("heap.alloc:" + std::to_string(nth) + mode).c_str(), 1);
                SimRun r = Sim(args);
                unsetenv("CE_FAULTS");
                if (r.status == 0) {
                    ++cleanInARow;
                    continue;
                }
                ++failures;
                cleanInARow = 0;
                ASSERT_EQ(r.status, 1) << r.out;
                EXPECT_NE(r.out.find("ulcsim: "), std::string::npos) << r.out;
            }
            EXPECT_GT(failures, 0);
            EXPECT_EQ(cleanInARow, cleanToStop) << "past the command's allocations it runs clean";
        }
    }
}

} // namespace
