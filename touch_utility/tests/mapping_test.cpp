// Mapping controllers to monitors by touch, driven tick by tick on the
// virtual clock: the ignored first ticks, the countdown and its timeout,
// Esc, the records filled, the administrator check and the step that ties
// each controller's input device to its monitor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Ini.h"
#include "platform/Settings.h"
#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::Lines;
using fennick::testing::PartsRig;
using fennick::testing::Screen;

namespace {

// Plays a whole mapping by hand: the rig starts the core with nothing mapped, Ticks() moves the
// countdown on, and touches are delivered between ticks. A prompt runs for the primary monitor,
// then one for the second if a controller is still without a monitor, and after a pause the end
// step sets the controllers up again. A touch or Esc is noted when it comes but takes effect at
// the next tick, so tests tick once before looking at the result. MappingBusy stays set from the
// start until that end step is over.
class Mapping : public ::testing::Test, public PartsRig {
protected:
    // One monitor unless a test says otherwise; no record enabled, so the
    // start-up opens the dialog and starts a mapping.
    void StartUnmapped(const std::string& glidra = "MultiTouch=0\r\nMultiMonitor=2\r\n") {
        // The empty second argument leaves the file without records, which is what makes the start
        // fall into a mapping.
        ASSERT_TRUE(WriteSettings(glidra, ""));
        Start();
        ASSERT_TRUE(core->state().MappingBusy);
        Take();
    }
    bool Running(int id) { return timers.IsRunning(id); }
    // Ticks until the current countdown ends on its own.
    void RunOut() { Ticks(kIdentifyTimeoutTicks + 1); }
    // After the last prompt: the pause, the end and "Map device done !".
    void FinishIdle() { clock.Advance(1000 + kEndMappingDelayMs); }
    // Tick until the running prompt takes touches.
    void TickUntilIdentifying() {
        // The bound keeps a prompt that never takes touches from looping for good; the assertion
        // after it then reports the failure.
        for (int i = 0; i < kIdentifyTimeoutTicks && !core->state().IdentifyMode; ++i) Ticks(1);
        ASSERT_TRUE(core->state().IdentifyMode);
    }
    // The report-mode commands sent since the last look.
    Lines TakeModes() {
        Lines modes;
        for (const std::string& c : Take())
            if (c.rfind("C0:", 0) == 0) modes.push_back(c);
        return modes;
    }
};

TEST_F(Mapping, TouchesOfTheFirst15TicksAreIgnoredEvenWithAFingerDown) {
    StartUnmapped();
    for (int tick = 1; tick <= 15; ++tick) {
        // Delivered before every tick, so a touch is waiting each time and what keeps it out is
        // the tick count alone.
        Deliver(fennick::testing::OneContact(true, 100, 100));
        Ticks(1);
        ASSERT_FALSE(core->state().IdentifyMode) << tick;
    }
    EXPECT_EQ(glidra.touchedPid(), 0);
    Ticks(1);  // tick 16: touches count from now on
    EXPECT_TRUE(core->state().IdentifyMode);
    Deliver(fennick::testing::OneContact(true, 100, 100));
    // The product id is stored as soon as the report arrives, while the prompt and its timer go on
    // until the tick below.
    EXPECT_EQ(glidra.touchedPid(), 0x0101);
    EXPECT_TRUE(Running(kTimerIdentifyPrimary));
    Ticks(1);  // taken at the next tick
    EXPECT_FALSE(Running(kTimerIdentifyPrimary));
    EXPECT_FALSE(view.promptShown);
    const MonitorData& rec = opt().Monitor[0];
    EXPECT_EQ(rec.Flags, 1);
    EXPECT_EQ(rec.Device_UniqueId, uniqueId);
    EXPECT_EQ(rec.DispName, "DP-1");
    EXPECT_EQ(rec.IsPrimary, 1);
    // The star marks the primary monitor, and the key is made from the controller's id and product
    // id, so the entry can be traced back to its controller.
    EXPECT_EQ(view.list, (std::vector<std::pair<std::string, uint32_t>>{{"DP-1 *", ListItemKey(uniqueId, 0x101)}}));
    EXPECT_EQ(plat::IniFile::Load(IniPath()).Get("Monitor0", "Device_UniqueId"), uniqueId) << "saved at once";
    // One controller found: no second prompt.
    EXPECT_FALSE(Running(kTimerIdentifySecond));
    FinishIdle();
    EXPECT_TRUE(prompts.Saw(kMappingDoneText));
    EXPECT_FALSE(core->state().MappingBusy);
    const Lines modes = TakeModes();
    EXPECT_FALSE(modes.empty());
    for (const std::string& m : modes) EXPECT_EQ(m, "C0:1") << "the controller is set up again with emulation";
}

TEST_F(Mapping, NobodyTouchesCountdownsRunOutAndTheMappingEndsEmpty) {
    StartUnmapped();
    Ticks(kIdentifyTimeoutTicks);
    EXPECT_TRUE(Running(kTimerIdentifyPrimary)) << "still counting at tick 250";
    Ticks(1);
    EXPECT_FALSE(Running(kTimerIdentifyPrimary));
    // The prompt that ran out gave the controller no monitor, so it is still free for a second
    // one; after a successful touch with a single controller this prompt is skipped.
    EXPECT_TRUE(Running(kTimerIdentifySecond)) << "a controller was found: the second monitor is asked for";
    // The prompt counted the whole seconds up from 0 to 10.
    std::vector<std::string> seconds;
    // The same text is shown for many ticks in a row, so runs of equal prompts are folded into
    // one. Seconds 0 to 10 leave 11 texts.
    for (const std::string& p : view.prompts)
        if (seconds.empty() || seconds.back() != p) seconds.push_back(p);
    ASSERT_EQ(seconds.size(), 11u);
    EXPECT_EQ(seconds.front(), "Touch on the primary monitor in 10 seconds, 0 seconds");
    EXPECT_EQ(seconds[5], "Touch on the primary monitor in 10 seconds, 5 seconds");
    EXPECT_EQ(seconds.back(), "Touch on the primary monitor in 10 seconds, 10 seconds");
    EXPECT_EQ(view.promptRect, (MonitorRect{0, 0, 1920, 1080}));

    RunOut();
    EXPECT_EQ(view.prompts.back(), "Touch on the second monitor in 10 seconds, 10 seconds");
    EXPECT_FALSE(Running(kTimerIdentifySecond));
    // Both countdowns are over but the closing pause is not, so the mapping still counts as
    // running.
    EXPECT_TRUE(core->state().MappingBusy);
    FinishIdle();
    EXPECT_TRUE(prompts.Saw(kMappingDoneText));
    EXPECT_FALSE(core->state().MappingBusy);
    // The OR is 0 only if both records stayed disabled.
    EXPECT_EQ(opt().Monitor[0].Flags | opt().Monitor[1].Flags, 0);
}

TEST_F(Mapping, EscEndsTheCountdownAtTheNextTick) {
    StartUnmapped();
    // 250 ticks stand for 10 seconds, so 30 ticks are a little over one second; the jump to 10 in
    // the text below comes from Esc.
    Ticks(30);
    core->OnEscapeKey();
    EXPECT_TRUE(view.visible) << "Esc went to the countdown, not to the dialog";
    EXPECT_TRUE(Running(kTimerIdentifyPrimary));
    Ticks(1);
    EXPECT_EQ(view.prompts.back(), "Touch on the primary monitor in 10 seconds, 10 seconds");
    EXPECT_FALSE(Running(kTimerIdentifyPrimary));
    EXPECT_TRUE(Running(kTimerIdentifySecond));
    // Without a countdown Esc hides the dialog as Cancel does.
    RunOut();
    FinishIdle();
    core->OnEscapeKey();
    EXPECT_FALSE(view.visible);
}

TEST_F(Mapping, OneMonitorTwoControllersPutsTheSecondAtRecord1WithOffsetsZero) {
    const std::string idB = AddController(0x0102, "1-2");
    StartUnmapped();
    Ticks(16);
    TouchFrom(0x0101, "1-1");
    Ticks(1);
    ASSERT_TRUE(Running(kTimerIdentifySecond));
    TickUntilIdentifying();
    // Having one monitor does not end the mapping early: the second controller still needs its own
    // touch.
    EXPECT_EQ(view.promptRect, (MonitorRect{0, 0, 1920, 1080})) << "mirror mode: the same monitor again";
    TouchFrom(0x0102, "1-2");
    Ticks(1);
    EXPECT_FALSE(Running(kTimerIdentifySecond));
    const MonitorData& rec = opt().Monitor[1];
    // Size and offsets are those of the one monitor, but IsPrimary stays 0 because record 0
    // already stands for it as primary.
    EXPECT_EQ(
        (std::vector<int32_t>{rec.Flags, rec.Device_Pid, rec.X_Offset, rec.Y_Offset, rec.IsPrimary, rec.CX, rec.CY}),
        (std::vector<int32_t>{1, 0x102, 0, 0, 0, 1920, 1080}));
    EXPECT_EQ(rec.Device_UniqueId, idB);
    EXPECT_TRUE(rec.DeviceHandle) << "attached to the found controller";
    // In mirror mode the current record moves on to the one just filled; the extended case in the
    // next test keeps 0.
    EXPECT_EQ(opt().CurrentMonitor, 1);
    EXPECT_EQ(view.list.size(), 2u);
    EXPECT_EQ(view.list[1].first, "DP-1");
}

TEST_F(Mapping, TheSecondControllerGetsTheMonitorItsPromptCovered) {
    // Two monitors could follow the primary. HDMI-1 is the one prompted on, and HDMI-2 is there to
    // show that the record takes the prompted monitor and not just any other.
    monitors.outputs = {Screen("DP-1", 0, 0, 1920, 1080, true), Screen("HDMI-1", 1920, 0, 1280, 1024),
                        Screen("HDMI-2", 3200, 0, 1280, 1024)};
    AddController(0x0102, "1-2");
    StartUnmapped();
    Ticks(16);
    TouchFrom(0x0101, "1-1");
    Ticks(1);
    TickUntilIdentifying();
    EXPECT_EQ(view.promptRect, (MonitorRect{1920, 0, 1280, 1024}));
    TouchFrom(0x0102, "1-2");
    Ticks(1);

    const MonitorData& rec = opt().Monitor[1];
    EXPECT_EQ(rec.DispName, "HDMI-1");
    // Offsets are in units of the primary's width over 65536: 1920 * 65536 / 1920 = 65536.
    EXPECT_EQ(rec.X_Offset, 65536);
    EXPECT_EQ(rec.CX, 1280);
    EXPECT_EQ(opt().CurrentMonitor, 0) << "extended mode leaves the current record";
}

TEST_F(Mapping, ANonAdministratorGetsTheMessageAndNoMapping) {
    plat::SetSettings(plat::Settings::FromText("Fennick.OsClass = Win7\n"));
    AddController(0x0102, "1-2");
    // Both records are enabled and both controllers present, so the start opens no mapping and the
    // click below is the only thing that could.
    ASSERT_TRUE(WriteSettings("MultiTouch=0\r\nMultiMonitor=2\r\nOption=512\r\n",
                              Record(0, 1, 0x101, uniqueId) + Record(1, 1, 0x102, "usb&1-2_")));
    admin = false;
    Start();
    ASSERT_FALSE(core->state().MappingBusy);
    // Empties the log of start-up commands, so the check at the end shows that the refused click
    // sent nothing.
    Take();
    core->OnControl(ctl::kMapDevice, ControlEvent::Clicked);
    EXPECT_TRUE(prompts.Saw("you must be an admin !\nYou can restart"));
    EXPECT_FALSE(core->state().MappingBusy);
    EXPECT_FALSE(Running(kTimerIdentifyPrimary));
    EXPECT_EQ(opt().Monitor[0].Flags, 1);
    EXPECT_EQ(Take(), Lines{});
}

// The input devices of a controller's USB port under a scratch /sys.
void MakeEventNode(const std::string& sysRoot, const std::string& port, const std::string& event) {
    // Builds the chain from the USB port down to its input device; the name of the last directory
    // is what later turns up as /dev/input/event4 or event7.
    std::filesystem::create_directories(sysRoot + "/bus/usb/devices/" + port +
                                        ":1.0/0003:1A2B:0101.0001/input/input9/" + event);
}

TEST_F(Mapping, TheEndTiesEachControllerToItsMonitorsAreaOfTheDesktop) {
    plat::SetSettings(plat::Settings::FromText("Fennick.OsClass = Win8\n"));
    monitors.outputs = {Screen("DP-1", 0, 0, 1920, 1080, true), Screen("HDMI-1", 1920, 0, 1920, 1080)};
    MakeEventNode(sysRoot, "1-1", "event4");
    MakeEventNode(sysRoot, "1-2", "event7");
    AddController(0x0102, "1-2");
    StartUnmapped("MultiTouch=0\r\nMultiMonitor=2\r\nOption=512\r\n");
    Ticks(16);
    TouchFrom(0x0101, "1-1");
    Ticks(1);
    TickUntilIdentifying();
    TouchFrom(0x0102, "1-2");
    Ticks(1);
    Take();
    // Filling the records does not touch the input devices yet; that is left to the end step.
    EXPECT_TRUE(matrix.entries().empty());
    FinishIdle();
    const auto entries = matrix.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].eventNodes, Lines{"/dev/input/event4"});
    // The desktop is 3840 wide and this monitor 1920, so x is scaled by 1920 / 3840 = 0.5 and
    // starts at 0. The second monitor has the same scale and starts at 1920 / 3840 = 0.5. Height
    // is shared in full, so y keeps scale 1.
    EXPECT_EQ(entries[0].matrix, (plat::input::Matrix3{0.5f, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(entries[1].eventNodes, Lines{"/dev/input/event7"});
    EXPECT_EQ(entries[1].matrix, (plat::input::Matrix3{0.5f, 0, 0.5f, 0, 1, 0, 0, 0, 1}));
    // Set while the controllers report as digitizers, then back to emulation.
    EXPECT_EQ(TakeModes(), (Lines{"C0:21", "C0:21", "C0:1", "C0:1"}))
        << "digitizers while the areas are set, then emulation again";
    EXPECT_TRUE(prompts.Saw(kMappingDoneText));
    // The spell as digitizers is temporary and must not leak into the user's option.
    EXPECT_EQ(core->options().MultiTouch, 0);

    // A display change applies the areas again.
    core->OnDisplayChange();
    // The recorder keeps what it got before, so two more entries make four.
    EXPECT_EQ(matrix.entries().size(), 4u);
}

}  // namespace
