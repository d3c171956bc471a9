#include "platform/hid/HidBus.h"

#include <gtest/gtest.h>

using namespace plat::hid;

TEST(LinuxServices, RegisteredAsTheLinuxBackend) {
    // The backend registers itself; it starts and stops its monitor whether
    // or not the machine has HID devices or a udev netlink socket.
    testing::internal::CaptureStderr();
    Services hidraw = MakeServices("linux");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(hidraw.bus && hidraw.notifier && hidraw.touchSource);
    (void)hidraw.bus->Enumerate();
    int id = hidraw.notifier->Subscribe([](const DeviceEvent&) {});
    hidraw.notifier->Unsubscribe(id);
    id = hidraw.touchSource->Subscribe([](const TouchReport&) {});
    EXPECT_EQ(hidraw.touchSource->Subscriptions(), 1);
    hidraw.touchSource->Unsubscribe(id);
    EXPECT_EQ(hidraw.touchSource->Subscriptions(), 0);
}
