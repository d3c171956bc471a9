/*
 * Checks the scale conversion, the recorder, the process pointer, the recorded mouse settings and
 * the lookup of a USB port's event nodes. The XTest case runs against a private X server and is
 * skipped without one, and the uinput case expects a device or null depending on access to
 * /dev/uinput. Sysfs is imitated in a scratch directory. The process pointer is global state, so
 * the test that installs one also removes it.
 */
#include "platform/input/EventGrab.h"
#include "platform/input/MouseSettings.h"
#include "platform/input/Pointer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/tests/ScratchDir.h"
#include "platform/tests/XvfbServer.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace plat::input;

TEST(Pointer, AbsoluteScaleLandsOnDesktopPixels) {
    // Primary 1920x1080 at the desktop's origin, a 1280x1024 monitor right of it.
    DesktopGeometry two{{0, 0, 1920, 1080}, {0, 0, 3200, 1080}};
    // Primary 1920x1080 with a 1280-wide monitor left of it.
    DesktopGeometry leftOf{{1280, 0, 1920, 1080}, {0, 0, 3200, 1080}};
    // The expected pixels follow from truncation. For the last column of the second monitor x is
    // 65536 + 43689 = 109225, and 109225 * 1920 / 65536 gives 3199. Left of the primary, x is
    // -43690, which scales to -1279 and not -1280, so adding the origin of 1280 gives 1.
    struct Case {
        DesktopGeometry g;
        int32_t x, y;
        PixelPoint want;
    } cases[] = {
        {two, 0, 0, {0, 0}},
        {two, 32768, 32768, {960, 540}},
        {two, 65534, 65534, {1919, 1079}},
        {two, 65536, 0, {1920, 0}},                        // first column of the second monitor
        {two, 65536 + 1280 * 65534 / 1920, 0, {3199, 0}},  // its last column
        {two, 200000, 200000, {3199, 1079}},               // kept inside the desktop
        {leftOf, 0, 0, {1280, 0}},
        {leftOf, -65536 * 1280 / 1920, 0, {1, 0}},
        {leftOf, -200000, -5, {0, 0}},
    };
    for (const Case& c : cases) {
        PixelPoint p = AbsoluteToPixel(c.x, c.y, c.g);
        EXPECT_EQ(p, c.want) << c.x << "," << c.y;
    }
}

TEST(Pointer, RecorderKeepsEventsPositionAndButtons) {
    RecordingPointer r;
    r.SetGeometry({{0, 0, 1000, 500}, {0, 0, 1000, 500}});
    // 32768 * 1000 / 65536 is 500, and 65535 * 500 / 65536 truncates to 499, the last row.
    r.Send({kMouseMove | kMouseAbsolute, 32768, 65535});
    r.Send({kMouseLeftDown | kMouseAbsolute, 0, 0});  // a button event does not move
    EXPECT_EQ(r.position(), (PixelPoint{500, 499}));
    EXPECT_TRUE(r.leftDown());
    // One event can release one button and press the other; both changes must show afterwards.
    r.Send({kMouseRightDown | kMouseLeftUp | kMouseAbsolute, 0, 0});
    EXPECT_FALSE(r.leftDown());
    EXPECT_TRUE(r.rightDown());
    ASSERT_EQ(r.events().size(), 3u);
    // Entry 1 is the left press, whose zero coordinates must not have replaced the pixel of the
    // move.
    EXPECT_EQ(r.entries()[1].pixel, (PixelPoint{500, 499}));
}

TEST(Pointer, ProcessPointerDropsEventsUntilOneIsInstalled) {
    // Holds only while no other test in the process leaves a pointer installed.
    EXPECT_EQ(pointer().Name(), "none");
    EXPECT_FALSE(pointer().Send({kMouseMove | kMouseAbsolute, 1, 1}));
    RecordingPointer r;
    SetPointer(&r);
    EXPECT_TRUE(pointer().Send({kMouseMove | kMouseAbsolute, 1, 1}));
    // The recorder lives on the stack, so it has to be uninstalled before the test returns.
    SetPointer(nullptr);
    EXPECT_EQ(r.events().size(), 1u);
}

TEST(MouseSettings, AppliedValuesAreRecordedOnly) {
    RecordedMouseSettings m;
    MouseSettingsValues v{50, 60, 400, 12};
    m.Apply(v);
    EXPECT_EQ(m.Snapshot(), v);
    EXPECT_EQ(m.applyCount(), 1);
}

TEST(XTestPointer, PointerLandsWhereTheAbsoluteScaleSays) {
    plattest::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    auto p = MakeXTestPointer(server.display());
    ASSERT_TRUE(p) << "XTest on " << server.display();
    // The expected positions below rest on this size: 32768 * 1920 / 65536 is 960 and 16384 * 1080
    // / 65536 is 270.
    EXPECT_EQ(p->Geometry().desktop, (PixelRect{0, 0, 1920, 1080}));

    // The server takes the injected events in its own time: wait for each
    // state a send should leave.
    plattest::XvfbServer::PointerState s;
    // Waits until position and both buttons match at once, so a half-applied state does not count.
    // The state left in s goes into the failure message.
    const auto reaches = [&](int x, int y, bool left, bool right) {
        const bool ok = server.WaitForPointer(
            [&](const auto& q) { return q.x == x && q.y == y && q.left == left && q.right == right; }, 10000, &s);
        if (!ok) ADD_FAILURE() << "pointer at (" << s.x << ", " << s.y << "), left " << s.left << ", right " << s.right;
        return ok;
    };
    ASSERT_TRUE(p->Send({kMouseMove | kMouseAbsolute, 32768, 16384}));
    EXPECT_TRUE(reaches(960, 270, false, false));
    ASSERT_TRUE(p->Send({kMouseLeftDown | kMouseAbsolute, 0, 0}));
    EXPECT_TRUE(reaches(960, 270, true, false)) << "a button event keeps the position";
    ASSERT_TRUE(p->Send({kMouseLeftUp | kMouseRightDown | kMouseAbsolute, 0, 0}));
    EXPECT_TRUE(reaches(960, 270, false, true));
    ASSERT_TRUE(p->Send({kMouseRightUp | kMouseAbsolute, 0, 0}));
    EXPECT_TRUE(reaches(960, 270, false, false));
}

TEST(UinputPointer, CreatedOnlyWhereTheDeviceIsWritable) {
    auto p = MakeUinputPointer();
    // Without write access the factory must return null; with it, a device must come up.
    if (access("/dev/uinput", W_OK) != 0) {
        EXPECT_FALSE(p);
        return;
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Name(), "uinput");  // no event is sent: it would move the real pointer
}

TEST(EventGrab, EventNodesOfAUsbDeviceAreFoundInSysfs) {
    namespace fs = std::filesystem;
    plattest::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path root = dir.path();
    const fs::path usb = root / "bus/usb/devices";
    auto makeEvent = [&](const std::string& intf, const std::string& input, const std::string& ev) {
        fs::create_directories(usb / intf / "0003:1A2B:0101.0005/input" / input / ev);
    };
    // Two interfaces of one port, each with its own event node; the lookup must return both.
    makeEvent("1-1.4:1.0", "input12", "event5");
    makeEvent("1-1.4:1.1", "input13", "event7");
    makeEvent("1-1.41:1.0", "input14", "event9");  // another port that shares the prefix
    // A hidraw node beside the input directory must not show up among the event nodes.
    fs::create_directories(usb / "1-1.4:1.0/0003:1A2B:0101.0005/hidraw/hidraw2");
    EXPECT_EQ(EventNodesOfUsbPort("1-1.4", root.string()),
              (std::vector<std::string>{"/dev/input/event5", "/dev/input/event7"}));
    EXPECT_TRUE(EventNodesOfUsbPort("1-1.5", root.string()).empty());
    // A port name that would climb out of the devices directory finds nothing.
    EXPECT_TRUE(EventNodesOfUsbPort("../..", root.string()).empty());
    // Nodes that cannot be opened are not held.
    LinuxEventGrab g(root.string());
    // The names come from the scratch tree, but the nodes would be opened under the real
    // /dev/input. The check therefore runs only where neither of them is readable on this machine.
    if (access("/dev/input/event5", R_OK) != 0 && access("/dev/input/event7", R_OK) != 0) {
        EXPECT_EQ(g.Grab("1-1.4"), 0);
        EXPECT_TRUE(g.Grabbed().empty());
    }
}

TEST(EventGrab, UsbPortOfUniqueId) {
    // The port stands between "usb&" and the closing underscore; the last id lacks that form and
    // gives an empty string.
    EXPECT_EQ(UsbPortOfUniqueId("usb&1-1.4_"), "1-1.4");
    EXPECT_EQ(UsbPortOfUniqueId("usb&3-2_"), "3-2");
    EXPECT_EQ(UsbPortOfUniqueId("7&2c8d5e7b"), "");
}
