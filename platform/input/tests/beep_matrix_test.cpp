// The PC speaker's tone device found by its sound capabilities, and the
// input-device matrix: the area a device is mapped onto, and the X
// implementation against a private X server.
#include "platform/input/InputMatrix.h"
#include "platform/input/KernelBeep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Clock.h"
#include "platform/tests/ScratchDir.h"
#include "platform/tests/XvfbServer.h"

using namespace plat::input;

namespace {

void MakeInputDevice(const std::string& sysRoot, const std::string& event, const char* snd) {
    const std::filesystem::path caps = std::filesystem::path(sysRoot) / "class/input" / event / "device/capabilities";
    std::filesystem::create_directories(caps);
    if (snd) std::ofstream(caps / "snd") << snd << "\n";
}

TEST(KernelBeep, TheToneDeviceIsTheOneWithTheToneCapability) {
    plattest::ScratchDir sys;
    EXPECT_EQ(FindToneEventNode(sys.path()), "");
    MakeInputDevice(sys.path(), "event0", nullptr);  // a keyboard: no sound codes
    MakeInputDevice(sys.path(), "event1", "2");      // bell only (SND_BELL)
    EXPECT_EQ(FindToneEventNode(sys.path()), "");
    MakeInputDevice(sys.path(), "event3", "6");  // bell and tone: the PC speaker
    EXPECT_EQ(FindToneEventNode(sys.path()), "/dev/input/event3");

    // Without a tone device the beep is silent and returns at once.
    plat::VirtualClock clock;
    plat::ScopedClock scoped(clock);
    plattest::ScratchDir empty;
    PcSpeakerBeep beep(empty.path());
    EXPECT_FALSE(beep.Beep(1000, 50));
    EXPECT_EQ(clock.SleptMs(), 0);
}

TEST(InputMatrix, MapsTheDeviceOntoItsMonitorsArea) {
    // The right half of a desktop of two 1920 x 1080 monitors.
    EXPECT_EQ(MatrixForArea(1920, 0, 1920, 1080, 0, 0, 3840, 1080), (Matrix3{0.5f, 0, 0.5f, 0, 1, 0, 0, 0, 1}));
    // A monitor below and left of a desktop that starts left of 0.
    EXPECT_EQ(MatrixForArea(-1280, 1080, 1280, 1024, -1280, 0, 3200, 2104),
              (Matrix3{0.4f, 0, 0, 0, 1024.0f / 2104, 1080.0f / 2104, 0, 0, 1}));
    EXPECT_EQ(MatrixForArea(0, 0, 10, 10, 0, 0, 0, 0), (Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(InputMatrix, OnAnXServerOnlyDevicesOfTheGivenNodesAreSet) {
    plattest::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string saved = wayland ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    // The server's own devices have no event node.
    XInputMatrix x(server.display());
    EXPECT_EQ(x.Apply({"/dev/input/event99"}, MatrixForArea(0, 0, 1, 1, 0, 0, 2, 1)), 0);
    EXPECT_EQ(XInputMatrix(":987654").Apply({"/dev/input/event99"}, {}), -1) << "no such server";
    // A Wayland session offers no matrix to its clients.
    setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    EXPECT_EQ(x.Apply({"/dev/input/event99"}, {}), -1);
    if (saved.empty())
        unsetenv("WAYLAND_DISPLAY");
    else
        setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
}

}  // namespace
