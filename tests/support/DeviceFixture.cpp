#include "tests/support/DeviceFixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ce/device.h"
#include "platform/testing/testing.h"

namespace ulctest {

std::string MakeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so they must stay last
    // and the buffer writable.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/ulcdev.XXXXXX";
    if (!mkdtemp(templ.data()))
        return {};
    return templ;
}

void RemoveTree(const std::string& folder) {
    // MakeTempFolder gives "" on failure, and TearDown still runs after a failed SetUp.
    if (folder.empty())
        return;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "/" + name;
            struct stat st;
            // lstat doesn't follow links: a link to a folder is unlinked itself, and the folder it
            // points to keeps its contents.
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(path);
            else
                unlink(path.c_str());
        }
        closedir(d);
    }
    rmdir(folder.c_str());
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
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void DeviceTest::SetUp() {
    ce::testing::ResetPlatform();
    root_ = MakeTempFolder();
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(ce::SetDeviceRoot(root_));
    // Counted last, so blocks taken during set-up are not charged to the test.
    heapBlocksAtStart_ = ce::testing::LiveHeapBlocks();
}

void DeviceTest::TearDown() {
    // Disarmed first, so that no fault armed by the test is still pending during clean-up.
    ce::testing::DisarmAllFaults();
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), heapBlocksAtStart_) << "heap blocks leaked";
    RemoveTree(root_);
    ce::testing::ResetPlatform();
}

std::string DeviceTest::Host(const char16_t* devicePath) const {
    return ce::HostPathOf(devicePath);
}

std::string DeviceTest::ReadDeviceFile(const char16_t* devicePath) const {
    return ReadHostFile(Host(devicePath));
}

bool DeviceTest::DeviceFileExists(const char16_t* devicePath) const {
    std::string host = Host(devicePath);
    // An empty host path counts as a missing file.
    return !host.empty() && HostFileExists(host);
}

} // namespace ulctest
