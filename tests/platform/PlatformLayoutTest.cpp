// Our platform headers against the platform's own 32-bit layouts
// (tests/support/PlatformLayouts.h, which the Windows build checks against
// the platform's headers): the offsets and sizes hold in every 32-bit build,
// the interface slots in every build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/ce/bitmap.h"
#include "platform/ce/com.h"
#include "platform/ce/menus.h"
#include "platform/ce/shell.h"
#include "platform/ce/sync.h"
#include "platform/ce/time.h"
#include "platform/ce/wininet.h"
#include "tests/support/PlatformLayouts.h"

namespace {

constexpr bool kPlatformModel = sizeof(void*) == 4;

TEST(PlatformLayout, MembersStandWhereThePlatformHasThem) {
    if (!kPlatformModel)
        GTEST_SKIP() << "pointers are 8 bytes: only the 32-bit builds share the layouts";
#define ULC_CHECK_MEMBER(type, ours, theirs, offset)                                               \
    EXPECT_EQ(offsetof(type, ours), size_t{offset}) << #type "::" #ours;
    ULC_PLATFORM_MEMBERS(ULC_CHECK_MEMBER)
#undef ULC_CHECK_MEMBER
}

TEST(PlatformLayout, RecordsHaveThePlatformsSize) {
    if (!kPlatformModel)
        GTEST_SKIP() << "pointers are 8 bytes: only the 32-bit builds share the layouts";
#define ULC_CHECK_SIZE(type, size) EXPECT_EQ(sizeof(type), size_t{size}) << #type;
    ULC_PLATFORM_SIZES(ULC_CHECK_SIZE)
#undef ULC_CHECK_SIZE
    EXPECT_EQ(sizeof(CRITICAL_SECTION), size_t{kDeviceCriticalSectionSize});
    EXPECT_EQ(sizeof(MENUITEMINFOW), size_t{kDeviceMenuItemInfoSize});
}

// The slot a pointer to a virtual member function names, from the Itanium
// C++ ABI's form of it (the form GCC and clang use on Linux): on x86 the
// first word is 1 + the byte offset in the table; on ARM it is the offset,
// and the adjustment's low bit marks the function virtual.
template <typename Member> long SlotOf(Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
#if defined(__arm__) || defined(__aarch64__)
    if (!(words[1] & 1))
        return -1;
    return static_cast<long>(words[0] / static_cast<ptrdiff_t>(sizeof(void*)));
#else
    if (!(words[0] & 1))
        return -1;
    return static_cast<long>((words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
#endif
}

TEST(PlatformLayout, InterfaceMethodsStandInThePlatformsSlots) {
#define ULC_CHECK_SLOT(iface, method, slot)                                                        \
    EXPECT_EQ(SlotOf(&iface::method), long{slot}) << #iface "::" #method;
    ULC_PLATFORM_SLOTS(ULC_CHECK_SLOT)
#undef ULC_CHECK_SLOT
}

} // namespace
