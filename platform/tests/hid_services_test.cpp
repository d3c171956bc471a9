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

    // hidraw: starts and stops its monitor whether or not the machine has
    // HID devices or a udev netlink socket.
    Services hidraw = MakeServices("linux");
    ASSERT_TRUE(hidraw.bus && hidraw.notifier && hidraw.touchSource);
    (void)hidraw.bus->Enumerate();
    int id = hidraw.notifier->Subscribe([](const DeviceEvent&) {});
    hidraw.notifier->Unsubscribe(id);
    id = hidraw.touchSource->Subscribe([](const TouchReport&) {});
    EXPECT_EQ(hidraw.touchSource->Subscriptions(), 1);
    hidraw.touchSource->Unsubscribe(id);
    EXPECT_EQ(hidraw.touchSource->Subscriptions(), 0);

    // Installed services take the place of the selected ones.
    {
        ScopedFixtureServices installed;
        EXPECT_EQ(&bus(), &installed.bus);
        EXPECT_EQ(&notifier(), &installed.notifier);
        EXPECT_EQ(&touchSource(), &installed.touch);
    }
}
