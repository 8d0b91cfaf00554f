// The server's objects as a host may use them from several threads: each
// object with a plain count (the class objects, the PIM menu extensions) is
// used by one thread at a time, handed between threads under the host's own
// lock as the COM contract allows; the insert extension, whose count is
// atomic, is shared by every thread at once, so its last Release, and the
// server count's decrement with it, comes on whichever thread lets go last
// while others make and free the other objects. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "comserver/ModuleContext.h"
#include "platform/ce/menus.h"
#include "tests/comserver/ComServerFixture.h"

namespace {

namespace ct = ce::testing;

constexpr UINT kFirst = 100;
constexpr UINT kLast = 120;

class ServerThreadTest : public ulctest::ComServerTest {};

TEST_F(ServerThreadTest, ObjectsUsedFromSeveralThreadsAtOnce) {
    const long contact = ct::PimBuilder()
                             .Contact()
                             .Set(kPropFirstName, u"Ann")
                             .Set(kPropMobileTelephoneNumber, u"+44 7700 900123")
                             .Save();
    const long meeting = ct::PimBuilder()
                             .Appointment()
                             .Set(kPropSubject, u"Review")
                             .Set(kPropStart, 46388.5)
                             .Set(kPropEnd, 46388.55)
                             .Save();
    const long task = ct::PimBuilder().Task().Set(kPropSubject, u"Report").Save();
    ASSERT_TRUE(contact && meeting && task);
    ASSERT_TRUE(Attach());
    const long blocks = ct::LiveHeapBlocks();

    struct Pim {
        const CLSID* clsid;
        long item;
        int items; // what its menu gets
    };
    const Pim pims[] = {{&CLSID_ContactsMenuExtension, contact, 2},
                        {&CLSID_CalendarMenuExtension, meeting, 1},
                        {&CLSID_TasksMenuExtension, task, 1}};

    // The host's threads: each makes an object of each class and shows its
    // menu, one thread at a time under the host's lock; the menu extension
    // it leaves behind is the next one's to use and release.
    std::mutex host;
    IContextMenu* handedOn = nullptr;
    int menusShown = 0, wrongMenus = 0;
    constexpr int kHostThreads = 3, kRounds = 300;
    auto hostWork = [&](int thread, int round) {
        std::lock_guard<std::mutex> guard(host);
        const Pim& pim = pims[(thread + round) % 3];
        if (handedOn) {
            HMENU menu = CreatePopupMenu();
            handedOn->QueryContextMenu(menu, 0, kFirst, kLast, 0);
            DestroyMenu(menu);
            handedOn->Release();
        }
        handedOn = CreateMenuExtension(*pim.clsid, {pim.item});
        if (handedOn) {
            HMENU menu = CreatePopupMenu();
            wrongMenus += handedOn->QueryContextMenu(menu, 0, kFirst, kLast, 0) != pim.items;
            ++menusShown;
            DestroyMenu(menu);
        }
        IContextMenu* insert = CreateMenuExtension(CLSID_InsertMenuExtension, {pim.item});
        if (insert)
            insert->Release();
    };

    // Insert extensions shared by other threads at once, which never take
    // the host's lock: the last of them to let go of one destroys it, while
    // the host's threads make and free the server's other objects.
    constexpr int kSharers = 3, kShared = 40;
    std::vector<IContextMenu*> shared;
    for (int i = 0; i < kShared; ++i) {
        IContextMenu* insert = CreateMenuExtension(CLSID_InsertMenuExtension, {contact});
        ASSERT_NE(insert, nullptr);
        for (int s = 0; s < kSharers; ++s)
            insert->AddRef(); // one reference for each sharer
        shared.push_back(insert);
    }
    auto sharing = [&](int sharer) {
        for (int i = 0; i < kShared; ++i) {
            IContextMenu* insert = shared[static_cast<size_t>((i + sharer * 7) % kShared)];
            for (int n = 0; n < 200; ++n) {
                IObjectWithSite* withSite = nullptr;
                if (SUCCEEDED(insert->QueryInterface(IID_IObjectWithSite,
                                                     reinterpret_cast<void**>(&withSite))))
                    withSite->Release();
                insert->AddRef();
                insert->Release();
            }
            insert->Release(); // perhaps the last reference
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kHostThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                hostWork(t, round);
        });
    for (int s = 0; s < kSharers; ++s)
        threads.emplace_back(sharing, s);
    for (IContextMenu* insert : shared)
        insert->Release(); // the sharers hold the rest
    for (std::thread& t : threads)
        t.join();
    if (handedOn)
        handedOn->Release();

    EXPECT_EQ(menusShown, kHostThreads * kRounds);
    EXPECT_EQ(wrongMenus, 0);
    EXPECT_EQ(moduleRefCount, 0) << "every object left the server's count as it came";
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks) << "every object was freed";
}

} // namespace
