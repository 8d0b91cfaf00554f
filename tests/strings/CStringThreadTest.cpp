// Copies of one string from several threads. Only the count is shared; it
// must be changed and read atomically (the ThreadSanitizer run of the test
// command checks the reads too).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/testing/testing.h"
#include "strings/CString.h"
#include "tests/support/StringHelpers.h"

using ulctest::StateOf;
using ulctest::Text;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 5000;

TEST(CStringThreads, CopiesOfOneStringKeepTheCountRight) {
    long blocks = ce::testing::LiveHeapBlocks();
    {
        const CString shared(u"shared text");
        std::vector<std::thread> threads;
        std::vector<int> wrong(kThreads, 0);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&shared, &wrong, t] {
                for (int i = 0; i < kRounds; ++i) {
                    CString copy(shared); // copy construction reads the count
                    CString assigned;
                    assigned = shared; // so does assignment
                    CString kept(copy);
                    copy += u'!'; // unshares: a decrement on the shared buffer
                    if (Text(kept) != u"shared text" || Text(copy) != u"shared text!" ||
                        kept.GetBuffer() != shared.GetBuffer())
                        ++wrong[t];
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(wrong[t], 0) << "thread " << t;
        EXPECT_EQ(StateOf(shared).refCount, 1);
        EXPECT_EQ(Text(shared), u"shared text");
    }
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocks);
}

// The last of several owners frees the buffer, whichever thread that is.
TEST(CStringThreads, LastOwnerOnAnyThreadFreesTheBuffer) {
    long blocks = ce::testing::LiveHeapBlocks();
    for (int round = 0; round < 200; ++round) {
        std::vector<CString> owners;
        {
            CString text(u"owned by many");
            for (int t = 0; t < kThreads; ++t)
                owners.push_back(text);
        }
        EXPECT_EQ(StateOf(owners[0]).refCount, kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([s = owners[t]]() mutable {
                CString last(s);
                s.Clear();
            });
        owners.clear(); // while the threads drop their shares
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocks);
}

} // namespace
