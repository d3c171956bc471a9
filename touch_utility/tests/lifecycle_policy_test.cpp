// The report-mode policy as the session changes, on the virtual clock.
#include "touch_utility/ModePolicy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Settings.h"
#include "touch_utility/Lifecycle.h"
#include "touch_utility/tests/lifecycle_controller.h"

using namespace fennick;
using fennick::testing::CommandLogModel;
using fennick::testing::Lines;

namespace {

// Feeds ModePolicy session events, device arrivals and timer ticks, then compares the commands,
// state flags and hook calls that result. One record is bound to a model controller, which logs
// commands as report and value in hex: C1:3E8 is report C1 with 1000. Options, state and session
// are shared with the policy, so a test steers it by changing them between calls. Sleeps pass on
// the virtual clock and are measured there.
class CountingHooks : public LifecycleHooks {
public:
    int RescanDevices(bool showWhenNone) override {
        ++rescans;
        lastShow = showWhenNone;
        return 1;
    }
    void ReinitCaptureWindows(int record) override { reinit.push_back(record); }
    int rescans = 0;
    bool lastShow = false;
    std::vector<int> reinit;
};

// Member order matters, since members are built top down: the clock is installed first, the log
// exists before the model that writes to it, and policy comes last because it is handed opt,
// state, session and hooks.
class Policy : public ::testing::Test {
protected:
    Policy() : policy(opt, state, session, hooks) {
        opt.MultiMonitor = 1;
        MonitorData& m = opt.Monitor[0];
        m.Flags = 1;
        m.Device_Pid = 0x0101;
        m.DelayFrameNum = 8;
        m.NTouch_Idx = 1;
        const plat::hid::InterfaceInfo info = fennick::testing::TouchCollection(0x1a2b, 0x0101);
        bus.Add(info, model);
        m.DeviceHandle = bus.Open(info.devicePath, plat::hid::Access::Write, nullptr);
        state.os = OsClass::Win7;
    }
    Lines Take() { return std::exchange(log, {}); }
    // Returns the whole log, including commands sent before the first tick, so call Take() first
    // when those should not count.
    Lines Ticks(int n) {
        for (int i = 0; i < n; ++i) policy.OnKeepAliveTick();
        return Take();
    }

    plat::VirtualClock clock;
    plat::ScopedClock scoped{clock};
    Lines log;
    std::shared_ptr<CommandLogModel> model = std::make_shared<CommandLogModel>(log);
    plat::hid::FixtureBus bus;
    OptionData opt;
    AppState state;
    ScriptedSessionEvents session;
    CountingHooks hooks;
    ModePolicy policy;
};

// Win7 and Win8 use report C0 (21 when leaving, 1 on return). XP uses C3 (1, then 0) and also
// rescans and waits on return. None sends nothing, yet SessionLocked still follows the events.
TEST_F(Policy, LockAndUnlockHandTheControllersBackAndTakeThemAgain) {
    struct Case {
        OsClass os;
        SessionEvent off, on;
        Lines offCmds, onCmds;
        int rescansOnReturn;
    } cases[] = {
        {OsClass::Win7, SessionEvent::Lock, SessionEvent::Unlock, {"C0:21"}, {"C0:1"}, 0},
        {OsClass::Win8, SessionEvent::Lock, SessionEvent::Unlock, {"C0:21"}, {"C0:1"}, 0},
        {OsClass::Win8, SessionEvent::ConsoleDisconnect, SessionEvent::ConsoleConnect, {"C0:21"}, {"C0:1"}, 0},
        {OsClass::XP, SessionEvent::Lock, SessionEvent::Unlock, {"C3:1"}, {"C3:0"}, 1},
        {OsClass::None, SessionEvent::Lock, SessionEvent::Unlock, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OsClassName(c.os)) + " " + SessionEventName(c.off));
        state = AppState{};
        state.os = c.os;
        hooks.rescans = 0;
        policy.OnSessionEvent(c.off);
        EXPECT_TRUE(state.SessionLocked);
        EXPECT_FALSE(state.EmulationActive);
        EXPECT_EQ(Take(), c.offCmds);
        // Read after the lock, so the difference below belongs to the return alone.
        const int64_t slept = clock.SleptMs();
        policy.OnSessionEvent(c.on);
        EXPECT_FALSE(state.SessionLocked);
        EXPECT_EQ(Take(), c.onCmds);
        EXPECT_EQ(state.EmulationActive, IsWin78(c.os));
        EXPECT_EQ(hooks.rescans, c.rescansOnReturn);
        EXPECT_EQ(clock.SleptMs() - slept, c.os == OsClass::XP ? 1000 : 0);
    }
}

// The cycle has four ticks. C1 goes out on each of them; tick 1 adds the mode, tick 2 C2, tick 3
// C4 and tick 4 nothing, which makes seven commands.
TEST_F(Policy, KeepAliveCycleAndItsPauseWhileLocked) {
    EXPECT_EQ(Ticks(4), (Lines{"C1:3E8", "C0:1", "C1:3E8", "C2:8", "C1:3E8", "C4:5", "C1:3E8"}));
    policy.OnSessionEvent(SessionEvent::Lock);
    Take();
    // The extra commands stop while locked but the counter runs on: 4 ticks before, 4 here and 1
    // after the unlock make 9, and 9 modulo 4 is 1, the place of the mode step.
    EXPECT_EQ(Ticks(4), Lines(4, "C1:3E8"));
    policy.OnSessionEvent(SessionEvent::Unlock);
    Take();
    EXPECT_EQ(Ticks(1), (Lines{"C1:3E8", "C0:1"}));  // counter 9: mode again
    EXPECT_EQ(policy.keepAliveCounter(), 9u);
    // MultiTouch set: the controllers stay digitizers, no mode step.
    opt.MultiTouch = 1;
    // Ticks 10 to 13: C2 at 10, C4 at 11, nothing extra at 12, and at 13 the mode step is due but
    // left out.
    EXPECT_EQ(Ticks(4), (Lines{"C1:3E8", "C2:8", "C1:3E8", "C4:5", "C1:3E8", "C1:3E8"}));
}

TEST_F(Policy, ArrivalRescansAndEntersEmulationOnlyWhenUnlocked) {
    policy.OnSessionEvent(SessionEvent::Lock);
    Take();
    policy.OnDeviceArrival();
    EXPECT_EQ(hooks.rescans, 1);
    EXPECT_FALSE(hooks.lastShow);
    EXPECT_EQ(Take(), Lines{});
    EXPECT_FALSE(state.EmulationActive);
    policy.OnSessionEvent(SessionEvent::Unlock);
    Take();
    policy.OnDeviceArrival();
    EXPECT_EQ(Take(), Lines{"C0:1"});
    // The unlock had set EmulationActive; with MultiTouch the same arrival sends 21 and has to
    // clear the flag as well.
    opt.MultiTouch = 1;
    policy.OnDeviceArrival();
    EXPECT_EQ(Take(), Lines{"C0:21"});
    EXPECT_FALSE(state.EmulationActive);
}

TEST_F(Policy, ClassNoneSendsNoModeCommands) {
    state.os = OsClass::None;
    model->SetStatus(6);  // would switch personality
    policy.OnStart();
    policy.OnDeviceArrival();
    for (SessionEvent e : {SessionEvent::Lock, SessionEvent::Unlock, SessionEvent::Suspend, SessionEvent::Resume})
        policy.OnSessionEvent(e);
    session.SetScreenSaverRunning(true);
    policy.OnWatchTick();
    session.SetScreenSaverRunning(false);
    policy.OnWatchTick();
    // Other reports may appear here. The name before the colon is compared, so C0:21 and C0:1 both
    // count as C0.
    for (const std::string& c : Take()) {
        const std::string sub = c.substr(0, c.find(':'));
        EXPECT_TRUE(sub != "C0" && sub != "C3" && sub != "C9") << c;
    }
    EXPECT_EQ(Ticks(4), (Lines{"C1:3E8", "C1:3E8", "C2:8", "C1:3E8", "C4:5", "C1:3E8"}));
}

TEST_F(Policy, ResumeBehindTheLockScreenWaitsForTheWatch) {
    policy.OnSessionEvent(SessionEvent::Suspend);
    EXPECT_TRUE(state.Suspended);
    // Nothing was taken after Suspend, so these four lines also show that suspending sends no
    // command of its own.
    EXPECT_EQ(Ticks(4), Lines(4, "C1:3E8"));
    // Has to be set before Resume, which looks for a lock screen when it decides whether to
    // rescan.
    session.SetInputDesktopSwitched(true);
    policy.OnSessionEvent(SessionEvent::Resume);
    EXPECT_FALSE(state.Suspended);
    EXPECT_EQ(hooks.rescans, 0);
    EXPECT_EQ(Take(), Lines{});
    policy.OnWatchTick();
    EXPECT_TRUE(state.ScreenSaverActive);
    EXPECT_EQ(Take(), Lines{"C0:21"});
    policy.OnWatchTick();  // still showing: nothing more
    EXPECT_EQ(Take(), Lines{});
    session.SetInputDesktopSwitched(false);
    policy.OnWatchTick();
    EXPECT_FALSE(state.ScreenSaverActive);
    // The rescan put off at Resume happens now that the desktop is back, along with one reinit for
    // record 0 and the return to emulation.
    EXPECT_EQ(hooks.rescans, 1);
    EXPECT_EQ(hooks.reinit, std::vector<int>{0});
    EXPECT_EQ(Take(), Lines{"C0:1"});
    // Resume without a lock screen rescans at once.
    policy.OnSessionEvent(SessionEvent::Resume);
    EXPECT_EQ(hooks.rescans, 2);
    EXPECT_EQ(Take(), Lines{"C0:1"});
    // The watch sleeps while the controllers are digitizers anyway.
    opt.MultiTouch = 1;
    session.SetScreenSaverRunning(true);
    policy.OnWatchTick();
    EXPECT_FALSE(state.ScreenSaverActive);
}

TEST_F(Policy, StartSwitchesPersonalityAndEntersEmulation) {
    // With status 6 the start sends C9 ahead of the mode and spends 1000 ms; with status 4 below,
    // C9 is not sent.
    model->SetStatus(6);
    const int64_t slept = clock.SleptMs();
    policy.OnStart();
    EXPECT_EQ(Take(), (Lines{"C9:120", "C0:1"}));
    EXPECT_EQ(clock.SleptMs() - slept, 1000);
    EXPECT_TRUE(state.EmulationActive);
    opt.MultiTouch = 1;
    model->SetStatus(4);
    policy.OnStart();
    EXPECT_EQ(Take(), Lines{});
}

// No start or lock comes first, so the command follows from the OS class and MultiTouch set here.
// The last case sends nothing, as its controllers are digitizers already.
TEST_F(Policy, ExitLeavesTheControllersDigitizers) {
    struct Case {
        OsClass os;
        int multiTouch;
        Lines cmds;
    } cases[] = {
        {OsClass::Win7, 0, {"C0:21"}},
        {OsClass::Win8, 0, {"C0:21"}},
        {OsClass::XP, 0, {"C3:1"}},
        {OsClass::Win8, 1, {}},
    };
    for (const Case& c : cases) {
        state.os = c.os;
        opt.MultiTouch = c.multiTouch;
        policy.OnExit();
        EXPECT_EQ(Take(), c.cmds) << OsClassName(c.os);
    }
}

// The name is matched without regard to case, as win7 shows, and an unknown one such as Win10
// gives None.
TEST_F(Policy, OsClassComesFromTheInstallationAndXpForcesEmulation) {
    struct Case {
        const char* settings;
        OsClass os;
    } cases[] = {
        {"", OsClass::Win8},
        {"[Fennick]\nOsClass = win7\n", OsClass::Win7},
        {"[Fennick]\nOsClass = XP\n", OsClass::XP},
        {"[Fennick]\nOsClass = Win10\n", OsClass::None},
    };
    for (const Case& c : cases) {
        plat::SetSettings(plat::Settings::FromText(c.settings));
        state = AppState{};
        // Set to 1 ahead of each case so that the reset to 0 under XP can be seen.
        opt.MultiTouch = 1;
        policy.DeriveOsClass();
        EXPECT_EQ(state.os, c.os) << c.settings;
        EXPECT_EQ(opt.MultiTouch, c.os == OsClass::XP ? 0 : 1);
        EXPECT_EQ(state.EmulationActive, c.os == OsClass::XP);
    }
    // Settings are process-wide, so the last case's OsClass must not stay behind for later tests.
    plat::SetSettings(plat::Settings::FromText(""));
}

}  // namespace
