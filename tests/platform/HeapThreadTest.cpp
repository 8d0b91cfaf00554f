// The heap's counts and the fault points' call counts are kept per thread
// and summed when read: what threads did stays counted after they end, a
// read while they run is no data race (this test also runs under
// ThreadSanitizer), and an armed point still fails exactly its nth call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/heap.h"
#include "platform/testing/testing.h"

namespace ct = ce::testing;

namespace {

constexpr int kThreads = 8;
constexpr int kBlocksEach = 200;
constexpr SIZE_T kBlockSize = 40;

// Runs `work(t)` on kThreads threads that end before it returns, while this
// thread keeps reading the counts.
template <class Work> void OnEndedThreads(Work work) {
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            work(t);
            --running;
        });
    long long sink = 0;
    while (running.load() > 0)
        sink += ce::HeapBlocksInUse() + ct::LiveHeapBytes() + ct::CallCount(ct::kHeapAlloc);
    for (auto& t : threads)
        t.join();
    (void)sink;
}

// Blocks allocated on threads that end and freed here, then blocks allocated
// here and freed on threads that end: each count is exact after each half.
TEST(HeapThreads, CountsOfEndedThreadsAreKept) {
    const long live = ce::HeapBlocksInUse();
    const long long bytes = ct::LiveHeapBytes();
    const long calls = ct::CallCount(ct::kHeapAlloc);
    std::vector<void*> blocks(kThreads * kBlocksEach);
    OnEndedThreads([&](int t) {
        for (int i = 0; i < kBlocksEach; ++i)
            blocks[t * kBlocksEach + i] = HeapAlloc(GetProcessHeap(), 0, kBlockSize);
    });
    const long made = kThreads * kBlocksEach;
    EXPECT_EQ(ce::HeapBlocksInUse(), live + made);
    EXPECT_EQ(ct::LiveHeapBytes(), bytes + made * static_cast<long long>(kBlockSize));
    EXPECT_EQ(ct::CallCount(ct::kHeapAlloc) - calls, made);
    for (void* b : blocks) {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, b));
    }
    EXPECT_EQ(ce::HeapBlocksInUse(), live);
    EXPECT_EQ(ct::LiveHeapBytes(), bytes);

    for (void*& b : blocks)
        b = HeapAlloc(GetProcessHeap(), 0, kBlockSize);
    OnEndedThreads([&](int t) {
        for (int i = 0; i < kBlocksEach; ++i)
            HeapFree(GetProcessHeap(), 0, blocks[t * kBlocksEach + i]);
    });
    EXPECT_EQ(ce::HeapBlocksInUse(), live);
    EXPECT_EQ(ct::LiveHeapBytes(), bytes);
    EXPECT_EQ(ct::CallCount(ct::kHeapAlloc) - calls, 2 * made);
}

// Armed while threads allocate, a transient fault fails exactly one call of
// all of theirs, and a persistent one every call from its nth on.
TEST(HeapThreads, AnArmedPointFailsItsNthCallAcrossThreads) {
    struct Row {
        const char* label;
        ct::FaultMode mode;
        int nth;
    };
    const Row rows[] = {{"transient", ct::FaultMode::Transient, 150},
                        {"persistent", ct::FaultMode::Persistent, 1201}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const long calls = ct::CallCount(ct::kHeapAlloc);
        const long injected = ct::FaultsInjected(ct::kHeapAlloc);
        ASSERT_TRUE(ct::ArmFault(ct::kHeapAlloc, row.nth, row.mode));
        std::atomic<long> failed{0};
        OnEndedThreads([&](int) {
            for (int i = 0; i < kBlocksEach; ++i) {
                void* b = HeapAlloc(GetProcessHeap(), 0, kBlockSize);
                if (!b)
                    ++failed;
                HeapFree(GetProcessHeap(), 0, b);
            }
        });
        ct::DisarmFault(ct::kHeapAlloc);
        const long made = kThreads * kBlocksEach;
        const long expected = row.mode == ct::FaultMode::Transient ? 1 : made - row.nth + 1;
        EXPECT_EQ(failed.load(), expected);
        EXPECT_EQ(ct::FaultsInjected(ct::kHeapAlloc) - injected, expected);
        EXPECT_EQ(ct::CallCount(ct::kHeapAlloc) - calls, made);
    }
}

// A reset zeroes the call counts, those of threads that ended included.
TEST(HeapThreads, AResetZeroesTheCallCountsOfEveryThread) {
    OnEndedThreads([](int) { HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 8)); });
    ASSERT_GE(ct::CallCount(ct::kHeapAlloc), kThreads);
    ct::ResetPlatform();
    EXPECT_EQ(ct::CallCount(ct::kHeapAlloc), 0);
    HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 8));
    EXPECT_EQ(ct::CallCount(ct::kHeapAlloc), 1);
}

} // namespace
