// The platform's own headers (mingw-w64's, the layouts Wine implements)
// against the table our platform headers are checked against in every
// 32-bit build: what the two builds share has one layout.
#define CINTERFACE // the interfaces as tables of slots, to read their order
#include <windows.h>
#include <objidl.h>
#include <ocidl.h>
#include <shlobj.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "tests/support/PlatformLayouts.h"

namespace {

static_assert(sizeof(void*) == 4, "the Windows build is the 32-bit platform");

TEST(PlatformLayout, MembersStandWhereThePlatformHasThem) {
#define ULC_CHECK_MEMBER(type, ours, theirs, offset)                                               \
    EXPECT_EQ(offsetof(type, theirs), size_t{offset}) << #type "::" #theirs;
    ULC_PLATFORM_MEMBERS(ULC_CHECK_MEMBER)
#undef ULC_CHECK_MEMBER
}

TEST(PlatformLayout, RecordsHaveThePlatformsSize) {
#define ULC_CHECK_SIZE(type, size) EXPECT_EQ(sizeof(type), size_t{size}) << #type;
    ULC_PLATFORM_SIZES(ULC_CHECK_SIZE)
#undef ULC_CHECK_SIZE
    // Where the desktop differs from the device.
    EXPECT_EQ(sizeof(CRITICAL_SECTION), size_t{kDesktopCriticalSectionSize});
    EXPECT_EQ(sizeof(MENUITEMINFOW), size_t{kDesktopMenuItemInfoSize});
    EXPECT_EQ(offsetof(MENUITEMINFOW, hbmpItem), size_t{kDeviceMenuItemInfoSize});
}

TEST(PlatformLayout, InterfaceMethodsStandInThePlatformsSlots) {
#define ULC_CHECK_SLOT(iface, method, slot)                                                        \
    EXPECT_EQ(offsetof(iface##Vtbl, method) / sizeof(void*), size_t{slot}) << #iface "::" #method;
    ULC_PLATFORM_SLOTS(ULC_CHECK_SLOT)
#undef ULC_CHECK_SLOT
}

} // namespace
