// The Windows build's one fault state: coredll.dll holds the counts and the
// fault points, and another DLL of ours (fault_client.dll) reaches the same
// copy as the test program does.
#include <gtest/gtest.h>

#include <thread>

#include "platform/src/internal.h"
#include "platform/testing/testing.h"

// Calls fault_client.dll and the test program's own functions by turns, to show that both reach
// the one set of fault points and counts in coredll.dll. A point is armed from the program and
// tripped from the DLL, and a worker thread adds to counts that are read after it has ended. Call
// counts are compared as differences, since earlier tests in the process may have raised them.
extern "C" __declspec(dllimport) bool FaultClientShouldFail(int point);
extern "C" __declspec(dllimport) void FaultClientAddToCount(int counter, long long delta);

namespace {

using ce::detail::Fault;
constexpr int kPoint = static_cast<int>(Fault::RegistryOpen);

TEST(FaultState, AnotherDllsPointIsArmedAndCountedInCoredll) {
    // A point left armed by an earlier test would fail the wrong call below.
    ce::testing::DisarmAllFaults();
    const long calls = ce::testing::CallCount(ce::testing::kRegistryOpen);
    const long injected = ce::testing::FaultsInjected(ce::testing::kRegistryOpen);

    // Armed for the second call in the default mode: the first passes, the second fails and the
    // third passes again.
    ASSERT_TRUE(ce::testing::ArmFault(ce::testing::kRegistryOpen, 2));
    EXPECT_FALSE(FaultClientShouldFail(kPoint));
    EXPECT_TRUE(FaultClientShouldFail(kPoint));
    EXPECT_FALSE(FaultClientShouldFail(kPoint));
    EXPECT_EQ(ce::testing::CallCount(ce::testing::kRegistryOpen), calls + 3);
    EXPECT_EQ(ce::testing::FaultsInjected(ce::testing::kRegistryOpen), injected + 1);

    // A persistent point tripped through one module fails in the other.
    ASSERT_TRUE(
        ce::testing::ArmFault(ce::testing::kRegistryOpen, 1, ce::testing::FaultMode::Persistent));
    EXPECT_TRUE(FaultClientShouldFail(kPoint));
    EXPECT_TRUE(ce::detail::ShouldFail(Fault::RegistryOpen));
    ce::testing::DisarmAllFaults();
    EXPECT_FALSE(FaultClientShouldFail(kPoint));
    EXPECT_FALSE(ce::detail::ShouldFail(Fault::RegistryOpen));
    // 3 calls for the first arming, 2 while the point was persistent and 2 after disarming make 7.
    // Disarming leaves the count alone.
    EXPECT_EQ(ce::testing::CallCount(ce::testing::kRegistryOpen), calls + 7);
}

TEST(FaultState, CountsOfAnEndedThreadStayInTheTotal) {
    const size_t counter = ce::detail::kCountHeapBlocks;
    const long long total = ce::detail::CountTotal(counter);
    const long calls = ce::testing::CallCount(ce::testing::kRegistryOpen);
    std::thread worker([] {
        // The worker's 5 and this thread's -2 must add up to 3; a total over running threads alone
        // would lose the 5.
        FaultClientAddToCount(static_cast<int>(ce::detail::kCountHeapBlocks), 5);
        for (int i = 0; i < 4; ++i)
            FaultClientShouldFail(kPoint);
    });
    // The thread must have ended before the totals are read, as its counts surviving that end is
    // what is tested.
    worker.join();
    FaultClientAddToCount(static_cast<int>(counter), -2);
    EXPECT_EQ(ce::detail::CountTotal(counter), total + 3);
    EXPECT_EQ(ce::testing::CallCount(ce::testing::kRegistryOpen), calls + 4);
}

} // namespace
