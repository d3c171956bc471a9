#include "platform/hid/FixtureBus.h"
#include "platform/hid/HidBus.h"

#include <gtest/gtest.h>

using namespace plat::hid;

TEST(HidServices, SelectionByScheme) {
    // A registered scheme gets the text after the colon; what it leaves out
    // is filled with inert services.
    std::string argument;
    auto fixture = std::make_shared<FixtureBus>();
    RegisterBackend("fixture", [&](const std::string& arg) {
        argument = arg;
        Services s;
        s.bus = fixture;
        return s;
    });
    Services sim = MakeServices("fixture:/run/kvx-sim.sock");
    EXPECT_EQ(argument, "/run/kvx-sim.sock");
    EXPECT_EQ(sim.bus, fixture);
    ASSERT_TRUE(sim.notifier);
    ASSERT_TRUE(sim.touchSource);
    EXPECT_EQ(sim.touchSource->Subscribe([](const TouchReport&) {}), -1);

    // An unknown scheme finds no controller.
    testing::internal::CaptureStderr();
    Services none = MakeServices("usbip:host");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown HID backend"), std::string::npos);
    EXPECT_TRUE(none.bus->Enumerate().empty());
    OpenResult r;
    EXPECT_FALSE(none.bus->Open("\\\\?\\hid#x", Access::None, &r));
    EXPECT_EQ(r, OpenResult::NotFound);

    // The core has no hidraw backend of its own: that one registers itself
    // as "linux" only where the Linux backend is linked.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(MakeServices("linux").bus->Enumerate().empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown HID backend \"linux\""), std::string::npos);

    // Installed services take the place of the selected ones.
    {
        ScopedFixtureServices installed;
        EXPECT_EQ(&bus(), &installed.bus);
        EXPECT_EQ(&notifier(), &installed.notifier);
        EXPECT_EQ(&touchSource(), &installed.touch);
    }
}
