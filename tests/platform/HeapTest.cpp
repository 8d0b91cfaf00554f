// The process heap: what a block is after the heap has reused it, and that
// the freed blocks it keeps for reuse stay few.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/heap.h"
#include "platform/testing/testing.h"
#include "tests/support/HostHeap.h"

namespace {

struct Reuse {
    const char* label;
    SIZE_T freed, asked;
    bool zero, local;
};

// A block freed and asked again (of the same size, of a size that rounds the
// same, beyond the kept sizes) comes back with its own size and, when asked
// for, zeroed, whatever the freed block held.
TEST(HeapTest, AReusedBlockIsWhatTheCallerAsked) {
    const Reuse rows[] = {
        {"same size", 1024, 1024, false, false},
        {"same size, zeroed", 1024, 1024, true, false},
        {"smaller in the same step", 1000, 993, true, false},
        {"local, zeroed", 200, 200, true, true},
        {"large, zeroed", 5000, 5000, true, false},
        {"one byte", 1, 1, true, false},
    };
    for (const Reuse& r : rows) {
        SCOPED_TRACE(r.label);
        const long live = ce::HeapBlocksInUse();
        void* first = r.local ? LocalAlloc(0, r.freed) : HeapAlloc(GetProcessHeap(), 0, r.freed);
        ASSERT_NE(first, nullptr);
        std::memset(first, 0xAB, r.freed);
        if (r.local)
            ASSERT_EQ(LocalFree(first), nullptr);
        else
            ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, first));
        auto* again = static_cast<unsigned char*>(
            r.local ? LocalAlloc(r.zero ? LMEM_ZEROINIT : 0, r.asked)
                    : HeapAlloc(GetProcessHeap(), r.zero ? HEAP_ZERO_MEMORY : 0, r.asked));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(ce::HeapBlocksInUse(), live + 1);
        if (!r.local) {
            EXPECT_EQ(HeapSize(GetProcessHeap(), 0, again), r.asked);
        }
        if (r.zero) {
            std::vector<unsigned char> zeros(r.asked, 0);
            EXPECT_EQ(std::memcmp(again, zeros.data(), r.asked), 0);
        }
        std::memset(again, 0xCD, r.asked); // all of it is the caller's
        if (r.local) {
            EXPECT_EQ(LocalFree(again), nullptr);
        } else {
            EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, again));
        }
        EXPECT_EQ(ce::HeapBlocksInUse(), live);
    }
}

// Outside the sanitizers the freed block stays the heap's, so its prefix
// still says it is free; under them the block goes back to the host at once,
// and the sanitizer itself reports the second free.
TEST(HeapTest, AKeptBlockFreedAgainIsRefused) {
#if ULC_TEST_ASAN
    GTEST_SKIP() << "the sanitizer reports a double free itself";
#endif
    void* block = HeapAlloc(GetProcessHeap(), 0, 64);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, block));
    SetLastError(0);
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Blocks of every kept size, many of each, freed on this thread and on
// threads that then end: the host holds no more afterwards than a little.
TEST(HeapTest, FreedBlocksKeptForReuseStayFew) {
    auto churn = [] {
        std::vector<void*> blocks;
        for (SIZE_T size = 1; size <= 2100; size += 7)
            for (int i = 0; i < 8; ++i)
                blocks.push_back(HeapAlloc(GetProcessHeap(), 0, size));
        for (void* b : blocks) {
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, b));
        }
    };
    churn(); // this thread's own kept blocks, and the host's arenas, settle
    const size_t before = ulctest::HostHeapInUse();
    const long live = ce::HeapBlocksInUse();
    churn();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(churn);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ce::HeapBlocksInUse(), live);
    // Eight ended threads keeping what they freed would hold 8 x 32 KB.
    EXPECT_LT(ulctest::HostHeapInUse(), before + 64 * 1024);
}

} // namespace
