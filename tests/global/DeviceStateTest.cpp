/*
 * Checks the volume and 3G queries by setting registry values and comparing the answers. getVolume
 * reads Volume for kind 0 and Ringer for kind 1, and turns the 32-bit setting into a level from 0
 * to 5. A failure returns 0 and also sets the level to 0.
 */
#include "global/DeviceState.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/RegistryHelpers.h"

namespace ct = ce::testing;

namespace {

class DeviceStateTest : public ulctest::DeviceTest {};

TEST_F(DeviceStateTest, VolumeLevels) {
    struct Row {
        uint32_t stored, level;
    };
    // The level is the setting divided by 0x33333333, a fifth of the full range, rounded down:
    // 0x33333332 gives 0 and 0x33333333 gives 1.
    std::vector<Row> rows = {
        {0xFFFFFFFF, 5}, {0x33333332, 0}, {0x33333333, 1}, {0xCCCCCCCC, 4}, {0, 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_TRUE(
            ulctest::SetDword(HKEY_CURRENT_USER, u"ControlPanel\\Volume", u"Volume", row.stored));
        // Ringer holds the complement, so reading the wrong value shows: a stored 0 expects Volume
        // 0 but Ringer 5.
        ASSERT_TRUE(
            ulctest::SetDword(HKEY_CURRENT_USER, u"ControlPanel\\Volume", u"Ringer", ~row.stored));
        uint32_t level = 99;
        EXPECT_EQ(getVolume(0, &level), 1);
        EXPECT_EQ(level, row.level);
        EXPECT_EQ(getVolume(1, &level), 1);
        EXPECT_EQ(level, ~row.stored / 0x33333333u);
    }
}

TEST_F(DeviceStateTest, VolumeFailures) {
    uint32_t level = 99;
    EXPECT_EQ(getVolume(0, &level), 0) << "no key";
    EXPECT_EQ(level, 0u);
    EXPECT_TRUE(ct::KeysCreated().empty()) << "a plain open creates nothing";

    ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER, u"ControlPanel\\Volume", u"Volume", 7));
    for (uint32_t kind : {2u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
        // Preset to 99 so that a 0 afterwards must have been written by the call.
        level = 99;
        long opens = ct::CallCount(ct::kRegistryOpen);
        EXPECT_EQ(getVolume(kind, &level), 0) << kind;
        EXPECT_EQ(level, 0u);
        EXPECT_EQ(ct::CallCount(ct::kRegistryOpen), opens) << "the registry is not read";
    }
    EXPECT_EQ(getVolume(0, nullptr), 0);
    level = 99;
    EXPECT_EQ(getVolume(1, &level), 0) << "no Ringer value";
    EXPECT_EQ(level, 0u);
}

TEST_F(DeviceStateTest, Camp3G) {
    EXPECT_EQ(isCamp3G(), 0);
    for (uint32_t v : {15u, 16u, 17u}) {
        ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, u"System\\OEM_State\\RSSI", u"CSAF", v));
        EXPECT_EQ(isCamp3G(), v == 16 ? 1 : 0) << v;
    }
    ct::ArmFault(ct::kRegistryQuery, 1);
    EXPECT_EQ(isCamp3G(), 0);
}

} // namespace
