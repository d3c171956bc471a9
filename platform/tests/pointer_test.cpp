/*
 * Checks how mouse events on an absolute scale become desktop pixels, and how input devices are
 * found and held. The conversion is tested alone first, then through RecordingPointer, and at last
 * against a private X server, whose pointer is read back over a second connection. Tests that
 * depend on the machine, such as those for Xvfb or /dev/uinput, adapt to what is available. Event
 * nodes are looked up in a made-up sysfs tree, so no USB device is needed.
 */
#include "platform/input/EventGrab.h"
#include "platform/input/MouseSettings.h"
#include "platform/input/Pointer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace plat::input;

TEST(Pointer, AbsoluteScaleLandsOnDesktopPixels) {
    // Primary 1920x1080 at the desktop's origin, a 1280x1024 monitor right of it.
    DesktopGeometry two{{0, 0, 1920, 1080}, {0, 0, 3200, 1080}};
    // Primary 1920x1080 with a 1280-wide monitor left of it.
    DesktopGeometry leftOf{{1280, 0, 1920, 1080}, {0, 0, 3200, 1080}};
    // The scale spans the primary monitor in 65536 steps, and other monitors lie beyond that
    // range. For x = 32768 this gives 32768 * 1920 / 65536 = 960. The second monitor's last column
    // is 65536 + 43689 = 109225, which gives 3199.95 and is cut to 3199. Left of the primary,
    // -43690 gives -1279.98, cut towards zero to -1279, and adding the primary's left edge of 1280
    // gives 1. Rounding down instead would give 0.
    struct Case {
        DesktopGeometry g;
        int32_t x, y;
        PixelPoint want;
    } cases[] = {
        {two, 0, 0, {0, 0}},
        {two, 32768, 32768, {960, 540}},
        {two, 65534, 65534, {1919, 1079}},
        {two, 65536, 0, {1920, 0}},                         // first column of the second monitor
        {two, 65536 + 1280 * 65534 / 1920, 0, {3199, 0}},   // its last column
        {two, 200000, 200000, {3199, 1079}},                // kept inside the desktop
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
    // On a 1000x500 desktop, x is 32768 * 1000 / 65536 = 500 and y is 65535 * 500 / 65536 =
    // 499.99, cut to 499.
    r.Send({kMouseMove | kMouseAbsolute, 32768, 65535});
    r.Send({kMouseLeftDown | kMouseAbsolute, 0, 0});   // a button event does not move
    EXPECT_EQ(r.position(), (PixelPoint{500, 499}));
    EXPECT_TRUE(r.leftDown());
    // One event can carry several button changes, and each is applied.
    r.Send({kMouseRightDown | kMouseLeftUp | kMouseAbsolute, 0, 0});
    EXPECT_FALSE(r.leftDown());
    EXPECT_TRUE(r.rightDown());
    ASSERT_EQ(r.events().size(), 3u);
    // The entry for the button press holds the pixel reached by the earlier move, not the 0,0 sent
    // with the press.
    EXPECT_EQ(r.entries()[1].pixel, (PixelPoint{500, 499}));
}

TEST(Pointer, ProcessPointerDropsEventsUntilOneIsInstalled) {
    EXPECT_EQ(pointer().Name(), "none");
    EXPECT_FALSE(pointer().Send({kMouseMove | kMouseAbsolute, 1, 1}));
    RecordingPointer r;
    SetPointer(&r);
    EXPECT_TRUE(pointer().Send({kMouseMove | kMouseAbsolute, 1, 1}));
    // The recorder is a local object, so it is uninstalled before the test returns.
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

namespace {

// A private X server (Xvfb) on a display number it picks itself.
class Xvfb {
public:
    // Leaves the display name empty if no number arrives, which the test takes as a sign to skip.
    // Reading the number also waits for the server to start.
    Xvfb() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 3);   // -displayfd 3: the server writes its number there
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            // Reached if execlp fails. _exit ends the child without running the exit handlers it
            // inherited from the test program.
            _exit(127);
        }
        // The parent must close its copy of the write end, or the read below would never see the
        // end of the pipe when Xvfb fails to start.
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~Xvfb() {
        // The pid stays -1 when the pipe or the fork failed, and kill(-1, ...) would signal every
        // process the user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

struct XPointerState {
    int x = -1, y = -1;
    unsigned mask = 0;
};

// Opens a fresh connection for each query, so it reports what the server holds and not what the
// sending side believes. If the display can't be opened the position stays at -1,-1, which no
// check expects.
XPointerState QueryPointer(const std::string& display) {
    XPointerState s;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return s;
    Window root, child;
    int wx, wy;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &s.x, &s.y, &wx, &wy, &s.mask);
    XCloseDisplay(d);
    return s;
}

}  // namespace

TEST(XTestPointer, PointerLandsWhereTheAbsoluteScaleSays) {
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    auto p = MakeXTestPointer(server.display());
    ASSERT_TRUE(p) << "XTest on " << server.display();
    EXPECT_EQ(p->Geometry().desktop, (PixelRect{0, 0, 1920, 1080}));

    // On the 1920x1080 screen, x is 32768 * 1920 / 65536 = 960 and y is 16384 * 1080 / 65536 =
    // 270.
    ASSERT_TRUE(p->Send({kMouseMove | kMouseAbsolute, 32768, 16384}));
    XPointerState s = QueryPointer(server.display());
    EXPECT_EQ(s.x, 960);
    EXPECT_EQ(s.y, 270);

    ASSERT_TRUE(p->Send({kMouseLeftDown | kMouseAbsolute, 0, 0}));
    s = QueryPointer(server.display());
    EXPECT_EQ(s.x, 960) << "a button event keeps the position";
    EXPECT_TRUE(s.mask & Button1Mask);
    ASSERT_TRUE(p->Send({kMouseLeftUp | kMouseRightDown | kMouseAbsolute, 0, 0}));
    s = QueryPointer(server.display());
    EXPECT_FALSE(s.mask & Button1Mask);
    // X numbers the right button 3; button 2 is the middle one.
    EXPECT_TRUE(s.mask & Button3Mask);
    ASSERT_TRUE(p->Send({kMouseRightUp | kMouseAbsolute, 0, 0}));
    EXPECT_FALSE(QueryPointer(server.display()).mask & Button3Mask);
}

TEST(UinputPointer, CreatedOnlyWhereTheDeviceIsWritable) {
    auto p = MakeUinputPointer();
    if (access("/dev/uinput", W_OK) != 0) {
        EXPECT_FALSE(p);
        return;
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Name(), "uinput");   // no event is sent: it would move the real pointer
}

TEST(EventGrab, EventNodesOfAUsbDeviceAreFoundInSysfs) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/kvx-sysfs-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const fs::path root = pattern;
    const fs::path usb = root / "bus/usb/devices";
    // Builds the nesting of the sysfs tree: interface, HID device, input, then event node.
    auto makeEvent = [&](const std::string& intf, const std::string& input, const std::string& ev) {
        fs::create_directories(usb / intf / "0003:1A2B:0101.0005/input" / input / ev);
    };
    makeEvent("1-1.4:1.0", "input12", "event5");
    makeEvent("1-1.4:1.1", "input13", "event7");
    makeEvent("1-1.41:1.0", "input14", "event9");   // another port that shares the prefix
    // A hidraw node under the same interface must not be reported as an event node.
    fs::create_directories(usb / "1-1.4:1.0/0003:1A2B:0101.0005/hidraw/hidraw2");
    EXPECT_EQ(EventNodesOfUsbPort("1-1.4", root.string()),
              (std::vector<std::string>{"/dev/input/event5", "/dev/input/event7"}));
    EXPECT_TRUE(EventNodesOfUsbPort("1-1.5", root.string()).empty());
    // A port that would lead out of the devices folder gives no nodes.
    EXPECT_TRUE(EventNodesOfUsbPort("../..", root.string()).empty());
    // Nodes that cannot be opened are not held.
    LinuxEventGrab g(root.string());
    // The names come from the made-up tree, but Grab opens the real /dev/input, so the check is
    // left out where one of these nodes can be read.
    if (access("/dev/input/event5", R_OK) != 0 && access("/dev/input/event7", R_OK) != 0) {
        EXPECT_EQ(g.Grab("1-1.4"), 0);
        EXPECT_TRUE(g.Grabbed().empty());
    }
    fs::remove_all(root);
}

TEST(EventGrab, UsbPortOfUniqueId) {
    // The port is the part between "usb&" and the closing underscore; an id of another form gives
    // an empty string.
    EXPECT_EQ(UsbPortOfUniqueId("usb&1-1.4_"), "1-1.4");
    EXPECT_EQ(UsbPortOfUniqueId("usb&3-2_"), "3-2");
    EXPECT_EQ(UsbPortOfUniqueId("7&2c8d5e7b"), "");
}
