// The device's critical section (five words, its whole state in the record),
// in both builds: the Windows build keeps this record rather than the
// desktop's six-word one, so its calls are ours there too.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/ce/sync.h"

namespace {

TEST(SyncTest, AnOwnerEntersAgainAndLeavesAsOften) {
    CRITICAL_SECTION section;
    std::memset(&section, 0xCC, sizeof section);
    InitializeCriticalSection(&section);
    EXPECT_EQ(section.OwnerThread, nullptr);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(section.LockCount, 2u);
    LeaveCriticalSection(&section);
    EXPECT_NE(section.OwnerThread, nullptr) << "still held once";
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.OwnerThread, nullptr);
    LeaveCriticalSection(&section); // not held: nothing changes
    EXPECT_EQ(section.LockCount, 0u);
    DeleteCriticalSection(&section);
}

TEST(SyncTest, AnotherThreadWaitsForTheOwner) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // A bytewise copy of a free section is a free section: the record holds
    // the whole state.
    CRITICAL_SECTION copy;
    std::memcpy(&copy, &section, sizeof copy);
    LONG counter = 0;
    bool entered = false;
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        counter += 1;
        LeaveCriticalSection(&section);
    });
    while (__atomic_load_n(&section.dwContentions, __ATOMIC_ACQUIRE) == 0)
        std::this_thread::yield();
    EXPECT_FALSE(__atomic_load_n(&entered, __ATOMIC_ACQUIRE)) << "the owner still holds it";
    counter += 10;
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(counter, 11);
    EXPECT_EQ(section.dwContentions, 1u);
    DeleteCriticalSection(&section);
}

} // namespace
