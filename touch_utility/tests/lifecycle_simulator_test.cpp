// The utility against a simulated controller: start-up switches it to
// emulation, a scripted tap on the panel moves and clicks the pointer, the
// lock hands it back, the exit leaves it a digitizer; the controller's own
// touch script (a finger stroke, reported as a digitizer reports it) presses,
// drags and releases the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/input/EventGrab.h"
#include "platform/input/MouseSettings.h"
#include "platform/input/Pointer.h"
#include "simulator/FixtureAttach.h"
#include "simulator/touch_script.h"
#include "simulator/touch_strokes.h"
#include "simulator/utility_commands.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/Lifecycle.h"
#include "touch_utility/tests/lifecycle_controller.h"

using namespace fennick;
using fennick::testing::OneContact;

namespace {

class NoWindow : public DialogView {
public:
    void ShowDialog() override {}
    void HideDialog() override {}
    void EndDialog(int) override { ended = true; }
    void AddTrayIcon() override {}
    void PostClose() override {}
    bool ended = false;
};

class Simulated : public ::testing::Test {
protected:
    Simulated() {
        plat::SetSettings(plat::Settings::FromText("Controllers.VendorId1 = 1a2b\n"));
        plat::input::SetPointer(&pointer);
        plat::input::SetMouseSettings(&mouse);
        plat::input::SetEventGrab(&grab);
        plat::SetPrompts(&prompts);
        pointer.SetGeometry({{0, 0, 1920, 1080}, {0, 0, 1920, 1080}});
    }
    ~Simulated() override {
        core.reset();
        plat::SetPrompts(nullptr);
        plat::input::SetEventGrab(nullptr);
        plat::input::SetMouseSettings(nullptr);
        plat::input::SetPointer(nullptr);
    }
    // Map Monitor0 to the controller's touch collection and start.
    void Start(sim::SimController& c, int touchDown = 0) {
        std::string path;
        for (const std::string& p : bench.attachment().Paths())
            if (p.find("col03") != std::string::npos) path = p;
        ASSERT_FALSE(path.empty());
        std::string uniqueId;
        ASSERT_TRUE(DeviceUniqueIdFromPath(path, &uniqueId));
        char pid[8];
        std::snprintf(pid, sizeof pid, "%X", c.profile().productId);
        ASSERT_TRUE(plat::WriteFileAtomic(cwd.path() + "/Fennick.ini",
                                          "[Glidra]\r\nDevice_Vid=1a2b\r\nMultiTouch=0\r\nMultiMonitor=1\r\n"
                                          "[Monitor0]\r\nFlags=1\r\nDevice_Pid=" +
                                              std::string(pid) + "\r\nDevice_Path=" + path + "\r\nDevice_UniqueId=" +
                                              uniqueId + "\r\nTouchDown=" + std::to_string(touchDown) + "\r\n"));
        core = std::make_unique<GlidraCore>(
            CoreServices{timers, session, bench.notifier, bench.touchSource, parts, parts}, view);
        core->InitDialog();
    }
    // Let the scripted device work happen and hand its reports over.
    void Run(int64_t ms) {
        bench.clock.Advance(ms);
        bench.touchSource.DeliverPending(bench.bus);
        plat::dispatcher().Pump();
    }

    fennick::testing::ScratchCwd cwd;
    // Declared ahead of timers, which hold on to its clock, and of core, which uses its notifier
    // and touch source.
    sim::SimBench bench;
    VirtualClockTimers timers{bench.clock};
    plat::input::RecordingPointer pointer;
    plat::input::RecordedMouseSettings mouse;
    plat::input::RecordingEventGrab grab;
    plat::ScriptedPrompts prompts;
    ScriptedSessionEvents session;
    fennick::testing::CountingParts parts;
    NoWindow view;
    std::unique_ptr<GlidraCore> core;
};

TEST_F(Simulated, StartTapLockAndExit) {
    sim::SimController& c = bench.Add(sim::Profile::Composite(sim::Family::S, 0x13302501, 0x1A2B));
    Start(c);
    EXPECT_EQ(sim::UtilityValue(c.state(), sim::kUtilityReportMode), 0x01u);
    EXPECT_TRUE(core->state().EmulationActive);

    // A tap in click-on-release mode: the pointer follows, the click comes at the lift.
    c.Schedule(50, [](sim::SimController& d) { d.QueueInput(sim::Port::Touch, OneContact(true, 8192, 24576)); });
    c.Schedule(120, [](sim::SimController& d) { d.QueueInput(sim::Port::Touch, OneContact(false, 8192, 24576)); });
    // Stops between the touch at 50 ms and the lift at 120 ms, so the single event so far is the
    // move.
    Run(60);
    // The panel's range is 32768: 8192 is a quarter of it, and a quarter of 1920 is 480; 24576 is
    // three quarters, and three quarters of 1080 is 810.
    EXPECT_EQ(pointer.position(), (plat::input::PixelPoint{480, 810}));
    ASSERT_EQ(pointer.events().size(), 1u);
    Run(100);
    std::vector<plat::input::MouseEvent> ev = pointer.events();
    // The move from before, then button down and button up, both caused by the lift.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_TRUE(ev[1].flags & plat::input::kMouseLeftDown);
    EXPECT_TRUE(ev[2].flags & plat::input::kMouseLeftUp);
    EXPECT_FALSE(pointer.leftDown());

    session.Raise(SessionEvent::Lock);
    EXPECT_EQ(sim::UtilityValue(c.state(), sim::kUtilityReportMode), 0x21u);
    Run(3000);  // keep-alive only while locked
    for (const sim::CommandLogEntry& e : sim::UtilityCommands(c.state())) {
        // The strict comparison leaves out the mode command sent at the moment of the lock,
        // exactly 3000 ms ago.
        if (e.atMs > bench.clock.SteadyMs() - 3000) {
            EXPECT_EQ(e.code, sim::kUtilityKeepAlive);
        }
    }
    session.Raise(SessionEvent::Unlock);
    EXPECT_EQ(sim::UtilityValue(c.state(), sim::kUtilityReportMode), 0x01u);

    core->ReleaseOnExit();
    EXPECT_EQ(sim::UtilityCommands(c.state()).back().code, sim::kUtilityReportMode);
    EXPECT_EQ(sim::UtilityValue(c.state(), sim::kUtilityReportMode), 0x21u);
    // The handles are closed by ReleaseOnExit() itself, as the core still exists here.
    EXPECT_EQ(bench.bus.OpenHandles(), 0);
}

TEST_F(Simulated, AScriptedStrokePressesDragsAndReleasesThePointer) {
    sim::SimController& c = bench.Add(sim::Profile::Composite(sim::Family::S, 0x13302501, 0x1A2B));
    Start(c, 2);  // press and drag
    ASSERT_TRUE(core->state().EmulationActive);
    // One finger from a quarter to three quarters across, half down, over
    // 400 ms in frames 20 ms apart, then lifted.
    sim::PlayTouches(c, sim::StrokeFrames({{1, 8192, 16384, 24576, 16384}}, 50, 400, 20));
    Run(60);
    EXPECT_TRUE(pointer.leftDown()) << "touching is tip and in range";
    EXPECT_EQ(pointer.position(), (plat::input::PixelPoint{480, 540}));
    Run(200);
    EXPECT_TRUE(pointer.leftDown());
    EXPECT_GT(pointer.position().x, 480);
    Run(300);
    EXPECT_FALSE(pointer.leftDown());
    EXPECT_EQ(pointer.position(), (plat::input::PixelPoint{1440, 540}));
    // One press and one release, moves between them.
    const std::vector<plat::input::MouseEvent> ev = pointer.events();
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const auto& e) { return e.flags & plat::input::kMouseLeftDown; }),
              1);
    EXPECT_TRUE(ev.back().flags & plat::input::kMouseLeftUp);
    EXPECT_GT(std::count_if(ev.begin(), ev.end(), [](const auto& e) { return e.flags & plat::input::kMouseMove; }), 10);
}

}  // namespace
