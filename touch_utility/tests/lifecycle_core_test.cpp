// The dialog's lifecycle against a controller on the fixture bus: start-up,
// touches to the pointer, timers on the virtual clock, device arrivals,
// hiding to the tray and the clean-up at exit.
#include "touch_utility/Lifecycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Ini.h"
#include "touch_utility/tests/lifecycle_controller.h"

using namespace fennick;
using fennick::testing::CountingParts;
using fennick::testing::Lines;
using fennick::testing::OneContact;

namespace {

// Writes every call into one list, so the tests check the order between different calls as well as
// the calls themselves. Take empties the list, so each check covers only what came after the last
// one.
class FakeView : public DialogView {
public:
    void ShowDialog() override { calls.push_back("show"); }
    void HideDialog() override { calls.push_back("hide"); }
    void EndDialog(int result) override { calls.push_back("end " + std::to_string(result)); }
    void AddTrayIcon() override { calls.push_back("tray"); }
    void LoadLogo(const std::string& path) override { calls.push_back("logo " + path); }
    void PostClose() override { calls.push_back("post close"); }
    Lines Take() { return std::exchange(calls, {}); }
    Lines calls;
};

// The Rig base installs the process services before this constructor runs and removes them after
// the members are gone, so the core never outlives them.
class Core : public ::testing::Test, public fennick::testing::Rig {
protected:
    Core() {
        pointer.SetGeometry({{0, 0, 1920, 1080}, {0, 0, 1920, 1080}});
        // The first text can open a [Mouse] section of its own because WriteIni puts [Monitor0]
        // after it.
        WriteIni("Option=0\r\n[Mouse]\r\nDBLCLK_Width=30\r\nDBLCLK_Height=31\r\nDBLCLK_Interval=450\r\nSpeed=12\r\n",
                 "TouchDown=1\r\nNTouch_Idx=0\r\nDelayFrameNum=8\r\n");
        mouse.Apply({4, 4, 500, 10});  // the system's own values
    }
    // The core goes first, while the view and services it refers to still exist.
    ~Core() override { core.reset(); }
    // Kept out of the constructor so that a test can change the settings file or make a service
    // refuse before start-up reads them. The parts object is passed twice, as it implements both
    // hook interfaces.
    void Start() {
        core = std::make_unique<GlidraCore>(CoreServices{timers, session, notifier, touch, parts, parts}, view);
        core->InitDialog();
    }

    FakeView view;
    CountingParts& hooks = parts;
    std::unique_ptr<GlidraCore> core;
};

TEST_F(Core, StartsHiddenSwitchesToEmulationAndATapClicks) {
    Start();
    EXPECT_EQ(view.Take(), (Lines{"tray", "hide"}));
    EXPECT_FALSE(core->showAllowed());
    EXPECT_EQ(hooks.rescans, std::vector<bool>{true});
    EXPECT_TRUE(core->state().RawInputRegistered);
    EXPECT_EQ(core->settingsPath(), IniPath());
    // The model logs sub-command and value in hexadecimal; "C0:1" goes out as emulation starts and
    // "C0:21" when it is given up.
    EXPECT_EQ(Take(), Lines{"C0:1"});
    EXPECT_TRUE(core->state().EmulationActive);
    // The values from [Mouse] have replaced the 4, 4, 500, 10 applied by the fixture.
    EXPECT_EQ(mouse.Snapshot(), (plat::input::MouseSettingsValues{30, 31, 450, 12}));

    Deliver(OneContact(true, 16384, 8192));
    // Half of the 32768 range gives 1920 / 2 = 960, and a quarter gives 1080 / 4 = 270.
    EXPECT_EQ(pointer.position(), (plat::input::PixelPoint{960, 270}));
    EXPECT_FALSE(pointer.leftDown());
    ASSERT_EQ(pointer.events().size(), 3u);  // move, left down, left up
    EXPECT_EQ(pointer.events()[1].flags & plat::input::kMouseLeftDown, plat::input::kMouseLeftDown);
    EXPECT_EQ(hooks.beeps, 1);
    Deliver(OneContact(false, 16384, 8192));
    // The click was already complete at touch-down, so lifting the finger adds no event.
    EXPECT_EQ(pointer.events().size(), 3u);
}

TEST_F(Core, TimersRunTheKeepAliveCycleEverySecond) {
    Start();
    Take();
    clock.Advance(4000);
    // C1 goes out at each full second, four times in 4000 ms, with a different command between
    // each pair. 0x3E8 is 1000.
    EXPECT_EQ(Take(), (Lines{"C1:3E8", "C0:1", "C1:3E8", "C2:8", "C1:3E8", "C4:A", "C1:3E8"}));
    session.SetScreenSaverRunning(true);
    clock.Advance(500);
    EXPECT_EQ(Take(), Lines{"C0:21"});
    EXPECT_TRUE(core->state().ScreenSaverActive);
    clock.Advance(3500);
    // The clock goes from 4500 to 8000 ms and passes four full seconds. While the screen saver
    // runs, only the C1 command remains.
    EXPECT_EQ(Take(), Lines(4, "C1:3E8"));
}

TEST_F(Core, OnePlugInGivesOneRescan) {
    Start();
    Take();
    hooks.rescans.clear();
    // Repeated arrivals for the same path stand for one plug-in. Pump runs the posted work each
    // time, so a rescan that did not wait would show up here.
    for (int i = 0; i < 3; ++i) {
        notifier.Raise({plat::hid::DeviceEvent::Arrival, info.devicePath});
        plat::dispatcher().Pump();
        clock.Advance(100);
    }
    notifier.Raise({plat::hid::DeviceEvent::RemoveComplete, info.devicePath});
    plat::dispatcher().Pump();
    EXPECT_TRUE(hooks.rescans.empty());
    clock.Advance(kArrivalSettleMs);
    // The removal neither starts a rescan nor cancels the waiting one. The flag is false here,
    // where start-up passed true.
    EXPECT_EQ(hooks.rescans, std::vector<bool>{false});
    EXPECT_EQ(Take(), Lines{"C0:1"});
    clock.Advance(900);
    EXPECT_EQ(hooks.rescans.size(), 1u);
}

TEST_F(Core, TheKernelInputDeviceIsHeldOnlyWhileEmulating) {
    using Ports = std::vector<std::string>;
    Start();
    // "1-1" is the port TouchCollection gives the controller by default.
    EXPECT_EQ(grab.Grabbed(), Ports{"1-1"});
    session.Raise(SessionEvent::Lock);
    EXPECT_EQ(grab.Grabbed(), Ports{});
    session.Raise(SessionEvent::Unlock);
    EXPECT_EQ(grab.Grabbed(), Ports{"1-1"});
    core->ReleaseOnExit();
    EXPECT_EQ(grab.Grabbed(), Ports{});
}

TEST_F(Core, CloseHidesToTheTrayUntilExitIsChosen) {
    Start();
    view.Take();
    core->ShowDialog();
    EXPECT_TRUE(core->showAllowed());
    core->options().Monitor[0].TouchDown = 2;
    // Plays a change made from outside while the dialog is open; closing it has to put the
    // configured values back.
    mouse.Apply({4, 4, 500, 10});
    core->OnOkOrCancel();
    EXPECT_EQ(view.Take(), (Lines{"show", "tray", "hide"}));
    EXPECT_EQ(mouse.Snapshot(), (plat::input::MouseSettingsValues{30, 31, 450, 12}));
    plat::IniFile ini = plat::IniFile::Load(core->settingsPath());
    // The option was changed only in memory, so finding it in the file proves that hiding the
    // dialog saves.
    EXPECT_EQ(ini.GetString("Monitor0", "TouchDown", ""), "2");
    EXPECT_EQ(ini.GetString("Glidra", "Option", ""), "0");  // a key the program never writes

    // While a mapping is in progress a close is refused and the view hears nothing.
    core->state().MappingBusy = true;
    EXPECT_FALSE(core->OnClose());
    EXPECT_EQ(view.Take(), Lines{});
    core->state().MappingBusy = false;

    // The request only posts a close. The dialog ends when OnClose then runs, which returns true
    // this time.
    core->RequestExit();
    EXPECT_EQ(view.Take(), Lines{"post close"});
    EXPECT_TRUE(core->OnClose());
    EXPECT_EQ(view.Take(), Lines{"end 0"});
}

TEST_F(Core, ExitHandsTheControllersBackBeforeClosingThem) {
    Start();
    Take();
    // Drops the start-up traffic, so the first record is the first thing the exit itself did.
    bus.ClearTranscript();
    core->ReleaseOnExit();
    EXPECT_EQ(Take(), Lines{"C0:21"});
    std::vector<plat::hid::FixtureBus::Record> t = bus.Transcript();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.front().op, plat::hid::FixtureBus::Op::SetFeature);
    // The hand-back command needs an open handle, so closing has to come last.
    EXPECT_EQ(t.back().op, plat::hid::FixtureBus::Op::Close);
    EXPECT_EQ(bus.OpenHandles(), 0);
    EXPECT_EQ(mouse.Snapshot(), (plat::input::MouseSettingsValues{4, 4, 500, 10}));  // the system's own again
    EXPECT_TRUE(plat::FileExists(core->settingsPath()));
    // Once only; nothing more reaches the controllers or the pointer.
    core->ReleaseOnExit();
    // Five seconds would bring several keep-alive commands if a timer were still running.
    clock.Advance(5000);
    Deliver(OneContact(true, 100, 100));
    EXPECT_EQ(Take(), Lines{});
    EXPECT_TRUE(pointer.events().empty());
    EXPECT_EQ(notifier.Subscriptions(), 0);
    EXPECT_EQ(session.subscriptions(), 0);
}

TEST_F(Core, SessionEndReleasesAndEndsTheDialog) {
    Start();
    Take();
    view.Take();
    session.Raise(SessionEvent::SessionEnd);
    EXPECT_EQ(Take(), Lines{"C0:21"});
    // The dialog ends directly, with no hiding and no posted close first.
    EXPECT_EQ(view.Take(), Lines{"end 0"});
    EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(Core, StartUpWithoutTheBuzzerOrTouchReports) {
    // Both refusals have to be in place before Start, which is when the port and the touch reports
    // are requested.
    hooks.portIo = false;
    touch.SetRefuseSubscribe(true);
    Start();
    EXPECT_TRUE(prompts.Saw(kPortIoFailedText));
    // A refused subscription does not stop the start-up; it only leaves this flag false, and the
    // touch below reaches no one.
    EXPECT_FALSE(core->state().RawInputRegistered);
    Deliver(OneContact(true, 100, 100));
    EXPECT_TRUE(pointer.events().empty());
}

TEST_F(Core, NoSettingsFileGivesTheDefaultsAndNoController) {
    // Removes the file the fixture has just written. The controller is still on the bus, but
    // without a record that maps it, it gets no command.
    std::filesystem::remove(IniPath());
    Start();
    // WriteIni sets MultiTouch to 0, so a 1 here can only be the built-in default.
    EXPECT_EQ(core->options().MultiTouch, 1);
    EXPECT_EQ(core->options().Monitor[0].Frequency, 1000);
    EXPECT_EQ(Take(), Lines{});
    EXPECT_FALSE(core->state().EmulationActive);
    EXPECT_TRUE(prompts.boxes().empty());
}

}  // namespace
