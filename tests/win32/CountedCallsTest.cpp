// The platform's calls as the test program's import slots count them
// (platform/src/win32/countedcalls.h): each counted call fails where its
// point is armed, answering as our stand-in's does, and calls Wine's own
// otherwise; the heap's blocks are those our slots handed out.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ce/com.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/menus.h"
#include "platform/ce/registry.h"
#include "platform/ce/resources.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/RegistryHelpers.h"

namespace {

namespace ct = ce::testing;

// Checks the fault points and heap counts that stand between the test program and the platform. A
// table drives the first test: each row's call is made once with its point armed and must fail,
// then again and must reach the platform. The second test allocates and frees through two
// different calls and follows the block and byte counts. Both compare with values read beforehand,
// since the fixture and test framework may hold blocks already.
class CountedCallsTest : public ulctest::DeviceTest {};

TEST_F(CountedCallsTest, EachPointFailsItsCallOnceAndThePlatformAnswersAfter) {
    // Used by the two registry rows near the end of the table, so it has to outlast the
    // ResetPlatform that closes each earlier row.
    ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER, u"Counted", u"Value", 7));
    // Shared by both menu rows, which capture the handle by value; it is destroyed only after the
    // loop.
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    struct Row {
        const char* point;
        std::function<bool()> call; // true when the call succeeded
        DWORD error;                // the fault's last error, 0 when none is set
    };
    const Row rows[] = {
        {ct::kHeapAlloc,
         [] {
             void* b = HeapAlloc(GetProcessHeap(), 0, 24);
             // Runs on the failed pass too, where `b` is null, which HeapFree accepts. On the good
             // pass it brings the live block count back to where it began.
             HeapFree(GetProcessHeap(), 0, b);
             return b != nullptr;
         },
         ERROR_NOT_ENOUGH_MEMORY},
        {ct::kHeapAlloc,
         [] {
             // A string allocation passes the same heap point, and just once per call, or the
             // count of two below would not hold.
             BSTR s = SysAllocString(u"text");
             SysFreeString(s);
             return s != nullptr;
         },
         ERROR_NOT_ENOUGH_MEMORY},
        {ct::kFileOpen,
         [] {
             // The good pass leaves the file on the device for the delete row that follows, so
             // these two rows must keep their order.
             HANDLE h = CreateFileW(u"\\counted.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
             const bool made = h != INVALID_HANDLE_VALUE;
             if (made)
                 CloseHandle(h);
             return made;
         },
         ERROR_GEN_FAILURE},
        {ct::kFileDelete, [] { return DeleteFileW(u"\\counted.txt") != FALSE; },
         ERROR_ACCESS_DENIED},
        {ct::kMenuInsert,
         [menu] { return InsertMenuW(menu, 0, MF_BYPOSITION, 10, u"Item") != FALSE; },
         ERROR_NOT_ENOUGH_MEMORY},
        {ct::kMenuInsert, [menu] { return AppendMenuW(menu, MF_STRING, 11, u"Item") != FALSE; },
         ERROR_NOT_ENOUGH_MEMORY},
        {ct::kRegistryOpen,
         [] {
             // Starts as a non-null value, so a null key after the fault proves that the failed
             // open wrote it.
             HKEY key = reinterpret_cast<HKEY>(1);
             const bool opened =
                 RegOpenKeyExW(HKEY_CURRENT_USER, u"Counted", 0, KEY_READ, &key) == ERROR_SUCCESS;
             EXPECT_EQ(opened, key != nullptr) << "a failed open answers a null key";
             if (opened)
                 RegCloseKey(key);
             return opened;
         },
         0},
        {ct::kRegistryQuery,
         [] {
             DWORD value = 0, size = sizeof value;
             HKEY key = nullptr;
             // This open passes a different point, which is not armed in this row, so the fault
             // falls on the query alone.
             if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Counted", 0, KEY_READ, &key) != ERROR_SUCCESS)
                 return false;
             const LSTATUS status = RegQueryValueExW(key, u"Value", nullptr, nullptr,
                                                     reinterpret_cast<BYTE*>(&value), &size);
             RegCloseKey(key);
             return status == ERROR_SUCCESS && value == 7;
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.point);
        // Read afresh for each row, because the reset at the end of the previous one may have
        // changed the counts.
        const long calls = ct::CallCount(row.point);
        const long blocks = ct::LiveHeapBlocks();
        ASSERT_TRUE(ct::ArmFault(row.point, 1));
        // Cleared so that an error left over from earlier cannot pass for the fault's own. The
        // registry rows skip that check, as those calls return their status.
        SetLastError(0);
        EXPECT_FALSE(row.call());
        if (row.error) {
            EXPECT_EQ(GetLastError(), row.error);
        }
        // An absolute 1, not a difference, so the number must start from zero in every row,
        // including the second heap row and the second menu row.
        EXPECT_EQ(ct::FaultsInjected(row.point), 1);
        EXPECT_TRUE(row.call()) << "the platform's own call after the fault";
        // The failed call counts as well as the good one: from 5, say, the count goes to 7.
        EXPECT_EQ(ct::CallCount(row.point), calls + 2);
        EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
        ct::ResetPlatform();
    }
    DestroyMenu(menu);
}

TEST_F(CountedCallsTest, TheHeapsBlocksAreThoseTheSlotsHandedOut) {
    const long blocks = ct::LiveHeapBlocks();
    const long long bytes = ct::LiveHeapBytes();
    void* a = HeapAlloc(GetProcessHeap(), 0, 40);
    void* b = LocalAlloc(LPTR, 24);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks + 2);
    // 40 + 24 = 64: the bytes are those asked for, without rounding or block headers.
    EXPECT_EQ(ct::LiveHeapBytes(), bytes + 64);
    // LocalAlloc came last, so its 24 is the size remembered, not the 40 before it.
    EXPECT_EQ(ct::LastHeapAllocationSize(), 24u);
    HeapFree(GetProcessHeap(), 0, a);
    // LocalFree answers null when it succeeds and the handle itself when it fails.
    EXPECT_EQ(LocalFree(b), nullptr);
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
    EXPECT_EQ(ct::LiveHeapBytes(), bytes);
}

} // namespace
