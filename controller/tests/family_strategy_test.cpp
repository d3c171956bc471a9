// Family strategies: each family finds its own strategy by value and by
// letter, and the device object follows the family a job names.
#include <gtest/gtest.h>

#include "controller/BrisvaneDevice.h"
#include "controller/family/FamilyStrategy.h"

namespace {

using proto::Family;

TEST(FamilyStrategy, RegistryFindsEveryFamilyByValueAndLetter) {
    for (Family f : {Family::T, Family::R, Family::S, Family::U, Family::X}) {
        SCOPED_TRACE(proto::FamilyLetter(f));
        EXPECT_EQ(family::StrategyFor(f).family(), f);
        EXPECT_EQ(family::StrategyForLetter(proto::FamilyLetter(f)).family(), f);
    }
    for (const char* other : {"", "s", "TR", "?"}) EXPECT_EQ(family::StrategyForLetter(other).family(), Family::X);
}

TEST(FamilyStrategy, TheDeviceFollowsTheFamilyAJobNames) {
    BrisvaneDevice device;
    EXPECT_EQ(device.get_Family().family(), Family::X);
    device.set_firmwareId(0x13101234);
    device.set_ControllerType("S");
    EXPECT_EQ(device.get_ControllerType(), "S");
    EXPECT_EQ(device.get_Family().family(), Family::S);
    EXPECT_EQ(device.get_Identity().family, Family::S);
    device.set_ControllerType("");
    EXPECT_EQ(device.get_Family().family(), Family::X);
}

}  // namespace
