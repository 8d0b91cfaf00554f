// The insert extension's count under concurrent AddRef and Release: the one
// count of the server that is atomic. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "comserver/ModuleContext.h"
#include "comserver/SkMnuInsert.h"
#include "platform/testing/testing.h"

namespace {

TEST(InsertExtensionThreadTest, ConcurrentAddRefAndRelease) {
    const long blocks = ce::testing::LiveHeapBlocks();
    const int32_t servers = moduleRefCount;
    InsertMenuExtension* extension = NewInsertMenuExtension();
    ASSERT_NE(extension, nullptr);
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([extension] {
            for (int i = 0; i < kRounds; ++i) {
                extension->AddRef();
                IUnknown* menu = static_cast<IContextMenu*>(extension);
                menu->AddRef(); // through the second table as well
                menu->Release();
                extension->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(extension->AddRef(), 2u) << "every increment met its decrement";
    EXPECT_EQ(extension->Release(), 1u);
    EXPECT_EQ(extension->Release(), 0u);
    EXPECT_EQ(moduleRefCount, servers);
    EXPECT_EQ(ce::testing::LiveHeapBlocks(), blocks);
}

} // namespace
