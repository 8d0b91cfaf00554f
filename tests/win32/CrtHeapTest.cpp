// The device C library's heap in the Windows build (coredll.dll): blocks of
// the platform's process heap, failing where the heap's fault point is armed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ce/heap.h"
#include "platform/testing/testing.h"

namespace {

TEST(CrtHeap, BlocksAreTheProcessHeapsAndTheFaultPointFailsThem) {
    ce::testing::DisarmAllFaults();
    const long calls = ce::testing::CallCount(ce::testing::kHeapAlloc);
    void* block = ce_malloc(40);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 40);
    EXPECT_GE(HeapSize(GetProcessHeap(), 0, block), 40u);
    ce_free(block);
    ce_free(nullptr);

    ASSERT_TRUE(ce::testing::ArmFault(ce::testing::kHeapAlloc, 2));
    void* first = ce_malloc(8);
    EXPECT_NE(first, nullptr);
    SetLastError(0);
    EXPECT_EQ(ce_malloc(8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    void* third = ce_malloc(8);
    EXPECT_NE(third, nullptr);
    // A block of ce_malloc is the process heap's: HeapFree takes it.
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, first));
    ce_free(third);
    EXPECT_EQ(ce::testing::CallCount(ce::testing::kHeapAlloc), calls + 4);
    ce::testing::DisarmAllFaults();
}

} // namespace
