/*
 * Feeds touch reports to a PointerInjector and checks exactly which pointer events, beeps and key
 * sequences come out, and in which order. The pointer and the hooks write into one shared log, and
 * Feed hands in a report and returns the lines it caused. What the injector remembers between
 * reports, such as the tracked contact and the start of a hold, is kept in the monitor record, so
 * a test that runs several cases has to end each touch before starting the next. Time comes from a
 * virtual clock that moves when a test advances it, which makes the hold times exact.
 */
#include "touch_utility/Emulation.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/input/Pointer.h"
#include "touch_utility/tests/lifecycle_controller.h"

using namespace fennick;
using namespace plat::input;
using fennick::testing::Report;

namespace {

// Pointer events and hook calls in one log, as short texts.
struct Log {
    std::vector<std::string> lines;
    void Add(std::string s) { lines.push_back(std::move(s)); }
    // Hands out the lines and leaves the log empty, so each check sees just what happened since
    // the last one.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

// Turns each event into texts by its flags. One event can carry several flags; they are then
// logged in the order of the tests below, with the move first.
class LogPointer : public Pointer {
public:
    explicit LogPointer(Log& log) : m_log(log) {}
    bool Send(const MouseEvent& e) override {
        if (e.flags & kMouseMove) m_log.Add("move " + std::to_string(e.x) + "," + std::to_string(e.y));
        if (e.flags & kMouseLeftDown) m_log.Add("ldown");
        if (e.flags & kMouseLeftUp) m_log.Add("lup");
        if (e.flags & kMouseRightDown) m_log.Add("rdown");
        if (e.flags & kMouseRightUp) m_log.Add("rup");
        return true;
    }
    void SetGeometry(const DesktopGeometry&) override {}
    std::string Name() const override { return "log"; }

private:
    Log& m_log;
};

// Logs the injector's calls to its surroundings. The beep line gives frequency, record and
// duration, so "beep 800 0 20" is 800 for record 0 with duration 20.
class LogHooks : public EmulationHooks {
public:
    explicit LogHooks(Log& log) : m_log(log) {}
    void PlayTouchBeep(int frequency, int record, int duration) override {
        m_log.Add("beep " + std::to_string(frequency) + " " + std::to_string(record) + " " + std::to_string(duration));
    }
    void OnCalibrationReport(int record, const uint8_t*, size_t len) override {
        m_log.Add("calibration " + std::to_string(record) + " " + std::to_string(len));
    }
    bool SendKeySequence(const std::string& keys) override {
        m_log.Add("keys " + keys);
        return true;
    }

private:
    Log& m_log;
};

using Lines = std::vector<std::string>;

class Emulation : public ::testing::Test {
protected:
    // Starts from mirror mode with two enabled records that press on touch and release on lift. A
    // right click needs a hold of more than 1000 ms within a range of 512; the range is measured
    // in the units sent to the pointer, which are twice the panel units.
    Emulation() : pointer(log), hooks(log), inj(opt, state, hooks) {
        plat::input::SetPointer(&pointer);
        clock.Advance(5000);  // tick 0 means "no hold"
        opt.MultiMonitor = 2;
        opt.RGT_OPTION = 1;
        opt.RGT_DELAY = 1000;
        opt.RGT_RANGE = 512;
        opt.Duplicated = 1;
        opt.PrimaryCX = 1920;
        opt.PrimaryCY = 1080;
        for (MonitorData& m : opt.Monitor) {
            m.Flags = 1;
            m.TouchDown = 2;
            m.Frequency = 800;
            m.Duration = 20;
            m.TrackedContact = -1;
        }
        state.EmulationActive = true;
    }
    // The pointer is installed globally and belongs to this fixture, so it is taken out before it
    // is destroyed.
    ~Emulation() override { plat::input::SetPointer(nullptr); }

    // Passes the report with its true length. Tests of a wrong length or a null report have to
    // call OnTouchReport themselves.
    Lines Feed(const std::vector<uint8_t>& r, int record = 0) {
        inj.OnTouchReport(record, r.size(), r.data());
        return log.Take();
    }
    MonitorData& rec(int i = 0) { return opt.Monitor[i]; }

    plat::VirtualClock clock;
    plat::ScopedClock scoped{clock};
    Log log;
    LogPointer pointer;
    LogHooks hooks;
    OptionData opt;
    AppState state;
    // Declared last because it is built from opt, state and hooks. In the same way the pointer and
    // the hooks come after the log they refer to.
    PointerInjector inj;
};

// TouchDown 1 makes the whole click at the touch, 0 makes it at the lift, and 2 presses at the
// touch and releases at the lift. The beep goes with the end of the click in every mode. Panel
// values are doubled on the way out, so 1000,2000 is sent as 2000,4000. The lifting report causes
// no move of its own.
TEST_F(Emulation, ClickModesOnTouchMoveAndRelease) {
    struct Case {
        int touchDown;
        bool emulation;
        Lines down, move, up;
    } cases[] = {
        {1, true, {"move 2000,4000", "ldown", "lup", "beep 800 0 20"}, {"move 2200,4000"}, {}},
        {0, true, {"move 2000,4000"}, {"move 2200,4000"}, {"ldown", "lup", "beep 800 0 20"}},
        {2, true, {"move 2000,4000", "ldown"}, {"move 2200,4000"}, {"lup", "beep 800 0 20"}},
        // Without emulation nothing is injected; the beep still follows the mode.
        {1, false, {"beep 800 0 20"}, {}, {}},
        {0, false, {}, {}, {"beep 800 0 20"}},
        {2, false, {}, {}, {"beep 800 0 20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("TouchDown " + std::to_string(c.touchDown) + (c.emulation ? "" : " without emulation"));
        rec().TouchDown = c.touchDown;
        state.EmulationActive = c.emulation;
        EXPECT_EQ(Feed(Report({{5, true, 1000, 2000}})), c.down);
        // The contact is followed even when emulation is off, since the beep at the lift depends
        // on it.
        EXPECT_EQ(rec().TrackedContact, 5);
        EXPECT_EQ(Feed(Report({{5, true, 1100, 2000}})), c.move);
        EXPECT_EQ(Feed(Report({{5, false, 1100, 2000}})), c.up);
        EXPECT_EQ(rec().TrackedContact, -1);
        EXPECT_FALSE(rec().LeftDown);
    }
}

// Id 0 is passed over even though it comes first and is touching, so contact 3 is the one
// followed. Afterwards the contact is looked up by its id and not by its place in the report:
// contact 4 comes first in both later reports and changes nothing.
TEST_F(Emulation, ContactZeroIsSkippedAndASecondFingerIgnored) {
    EXPECT_EQ(Feed(Report({{0, true, 100, 100}, {3, true, 500, 600}})), (Lines{"move 1000,1200", "ldown"}));
    EXPECT_EQ(rec().TrackedContact, 3);
    // Another finger first in the report neither moves nor clicks.
    EXPECT_EQ(Feed(Report({{4, true, 9000, 9000}, {3, true, 510, 600}})), (Lines{"move 1020,1200"}));
    EXPECT_EQ(Feed(Report({{4, true, 9000, 9000}, {3, false, 510, 600}})), (Lines{"lup", "beep 800 0 20"}));
}

// A controller may stop reporting a finger without a lift. The injector must then let go by
// itself, or the left button would stay down and no other finger could be followed.
TEST_F(Emulation, VanishedContactIsReleasedAndTheNextFingerFollowed) {
    struct Case {
        int touchDown;
        Lines release;
    } cases[] = {
        {2, {"lup", "beep 800 0 20"}},
        // Click on release: nobody lifted a finger, so no click and no beep.
        {0, {}},
        // Click on touch has no button down; the contact must still be let go.
        {1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("TouchDown " + std::to_string(c.touchDown));
        rec().TouchDown = c.touchDown;
        Feed(Report({{1, true, 1000, 1000}}));
        // Contact 1 is gone without a lift; contact 2 is down.
        EXPECT_EQ(Feed(Report({{2, true, 3000, 3000}})), c.release);
        // The report that reveals the loss is used up by the release. Contact 2 is already in it
        // but is taken on with the next report.
        EXPECT_EQ(rec().TrackedContact, -1);
        Lines next = Feed(Report({{2, true, 3000, 3000}}));
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next[0], "move 6000,6000");
        EXPECT_EQ(rec().TrackedContact, 2);
        // A report without contacts releases as well.
        Feed(Report({}));
        EXPECT_EQ(rec().TrackedContact, -1);
        EXPECT_FALSE(rec().LeftDown);
    }
}

TEST_F(Emulation, VanishedContactInClickOnReleaseModeOnlyLetsTheRightButtonUp) {
    rec().TouchDown = 0;
    Feed(Report({{1, true, 1000, 1000}}));
    clock.Advance(1001);
    EXPECT_EQ(Feed(Report({{1, true, 1000, 1000}})), (Lines{"move 2000,2000", "rdown"}));
    // The right button went down during the hold, so it has to come up even without a lift; the
    // left click of this mode is left out.
    EXPECT_EQ(Feed(Report({})), (Lines{"rup"}));
    EXPECT_EQ(rec().RightClickState, 0);
    EXPECT_EQ(rec().HoldStartTick, 0);
    EXPECT_EQ(rec().TrackedContact, -1);
}

// A point outside the region is moved to the dividing line, not dropped. The line is at 32768 in
// sent units: with the left region, panel x 20000 doubles to 40000 and is cut to 32768; with the
// right region, 10000 doubles to 20000 and is raised to it.
TEST_F(Emulation, MouseRegionClampsToTheDividingLine) {
    struct Case {
        int region;
        int px, py;
        std::string move;
    } cases[] = {
        {kRegionAll, 20000, 20000, "move 40000,40000"}, {kRegionLeft, 20000, 100, "move 32768,200"},
        {kRegionLeft, 10000, 100, "move 20000,200"},    {kRegionRight, 10000, 100, "move 32768,200"},
        {kRegionRight, 20000, 100, "move 40000,200"},   {kRegionTop, 100, 20000, "move 200,32768"},
        {kRegionBottom, 100, 10000, "move 200,32768"},  {kRegionBottom, 100, 20000, "move 200,40000"},
    };
    rec().TouchDown = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        rec().MouseEventRegion = c.region;
        Lines out = Feed(Report({{1, true, c.px, c.py}}));
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], c.move);
        // Lifts the contact, so that the next case begins with a new touch.
        Feed(Report({{1, false, c.px, c.py}}));
    }
    // With no region the touch is ignored altogether: no beep follows and the contact is not
    // tracked.
    rec().MouseEventRegion = kRegionNone;
    EXPECT_EQ(Feed(Report({{1, true, 100, 100}})), Lines{});
    EXPECT_EQ(rec().TrackedContact, -1);
}

// Positions are scaled to the primary monitor, so a point on the second one may exceed 65535. Here
// x is 65536 + 1280 * 65534 / 1920 = 109225, beyond the primary's right edge, and y is 1024 *
// 32768 / 1080 = 31068.
TEST_F(Emulation, ExtendedDesktopPlacesTheSecondMonitorBeyondThePrimary) {
    MonitorData& second = rec(1);
    second.CX = 1280;
    second.CY = 1024;
    second.X_Offset = 65536;
    second.Y_Offset = 0;
    second.TouchDown = 1;
    opt.Duplicated = 2;
    Lines out = Feed(Report({{1, true, 32767, 16384}}), 1);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0],
              "move " + std::to_string(65536 + 1280 * 65534 / 1920) + "," + std::to_string(1024 * 32768 / 1080));
    Feed(Report({{1, false, 0, 0}}), 1);
    // In mirror mode the panel maps onto the primary scale unchanged.
    opt.Duplicated = 1;
    out = Feed(Report({{1, true, 32767, 16384}}), 1);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "move 65534,32768");
}

// The hold has to last longer than RGT_DELAY: at exactly 1000 ms nothing happens, and 1 ms later
// the right button goes down. The 50 panel units moved in between are 100 sent units, well inside
// the range of 512. In the last row the low byte of 0x100 is 0, so the right click is off.
TEST_F(Emulation, RightClickByHoldingStill) {
    struct Case {
        int rgtOption;
        int touchDown;
        Lines down, held, up;
    } cases[] = {
        // Right button down after the hold, up at the release.
        {1, 2, {"move 2000,2000", "ldown"}, {"move 2100,2000", "rdown"}, {"lup", "rup", "beep 800 0 20"}},
        // A complete right click at once, the left button released first.
        {3, 2, {"move 2000,2000", "ldown"}, {"move 2100,2000", "lup", "rdown", "rup"}, {"beep 800 0 20"}},
        // Click on release still clicks left after the right click.
        {1, 0, {"move 2000,2000"}, {"move 2100,2000", "rdown"}, {"ldown", "lup", "rup", "beep 800 0 20"}},
        // Only the low byte counts.
        {0x100, 2, {"move 2000,2000", "ldown"}, {"move 2100,2000"}, {"lup", "beep 800 0 20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("RGT_OPTION " + std::to_string(c.rgtOption) + " TouchDown " + std::to_string(c.touchDown));
        opt.RGT_OPTION = c.rgtOption;
        rec().TouchDown = c.touchDown;
        EXPECT_EQ(Feed(Report({{1, true, 1000, 1000}})), c.down);
        clock.Advance(1000);  // not more than RGT_DELAY yet
        EXPECT_EQ(Feed(Report({{1, true, 1050, 1000}})), Lines{"move 2100,2000"});
        clock.Advance(1);
        EXPECT_EQ(Feed(Report({{1, true, 1050, 1000}})), c.held);
        EXPECT_EQ(Feed(Report({{1, false, 1050, 1000}})), c.up);
        EXPECT_EQ(rec().RightClickState, 0);
        // True for the rows with 1 and 3. With the right click off, the test says nothing about
        // the hold start.
        if (c.rgtOption & 1) {
            EXPECT_EQ(rec().HoldStartTick, 0);
        }
    }
}

TEST_F(Emulation, MovingBeyondTheRangeRestartsTheHold) {
    Feed(Report({{1, true, 1000, 1000}}));
    clock.Advance(900);
    // 256 panel units double to 512, and the distance has to be below the range, so the hold
    // starts again here. At the next report 1800 ms have passed since the touch but 900 since the
    // restart, which is too short; 101 ms more make 1001.
    Feed(Report({{1, true, 1256, 1000}}));  // 512 units away: not within the range
    clock.Advance(900);
    EXPECT_EQ(Feed(Report({{1, true, 1256, 1000}})), Lines{"move 2512,2000"});
    clock.Advance(101);
    EXPECT_EQ(Feed(Report({{1, true, 1256, 1000}})), (Lines{"move 2512,2000", "rdown"}));
}

TEST_F(Emulation, HoldTimeSurvivesTheTickCounterWrapping) {
    // Sets the clock 400 ms before the 32-bit tick wraps. After 1001 ms more the tick reads 601,
    // less than at the start of the hold, and the elapsed time still has to come out as 1001.
    clock.Advance((int64_t{1} << 32) - clock.SteadyMs() - 400);
    Feed(Report({{1, true, 1000, 1000}}));
    clock.Advance(1001);  // the 32-bit tick has wrapped past 0
    EXPECT_EQ(Feed(Report({{1, true, 1000, 1000}})), (Lines{"move 2000,2000", "rdown"}));
}

TEST_F(Emulation, ReleaseInTheBottomRightCornerOpensCharmsOnWin8) {
    // The taskbar is measured when the settings are read.
    auto measure = [](std::function<int()> source) {
        // Loading settings is what triggers the measurement. The file does not exist and the
        // result goes into a scratch object, so the options under test stay as they are.
        SetTaskbarHeightSource(std::move(source));
        OptionData scratch;
        LoadIniFile("/nonexistent/Fennick.ini", &scratch, OsClass::Win8);
    };
    measure([] { return 40; });
    ASSERT_EQ(TaskbarHeight(), 40);
    rec().CX = 1920;
    rec().CY = 1080;
    // In this mode the click and the beep come at the touch, so the lift logs nothing but the key
    // sequence, and the comparison below can be exact.
    rec().TouchDown = 1;
    // Both limits come from the monitor size: 1912 * 65536 / 1920 gives the column limit 65263,
    // and (1080 - 40) * 65536 / 1080 gives the row limit 63108. A panel value of 32767 doubles to
    // 65534 and passes both, while 31500 doubles to 63000 and stays above the taskbar.
    struct Case {
        OsClass os;
        int px, py;
        bool keys;
    } cases[] = {
        {OsClass::Win8, 32767, 32767, true},
        {OsClass::Win8, 32600, 32767, false},  // 65200 is left of the last 8 columns (65263)
        {OsClass::Win8, 32767, 31500, false},  // above the taskbar (63108)
        {OsClass::Win7, 32767, 32767, false},
    };
    for (const Case& c : cases) {
        state.os = c.os;
        Feed(Report({{1, true, c.px, c.py}}));
        Lines up = Feed(Report({{1, false, c.px, c.py}}));
        EXPECT_EQ(up == Lines{"keys @c"}, c.keys) << c.px << "," << c.py;
    }
    // The source is global, so it is reset for the tests that run after this one.
    measure(nullptr);
}

// A report is dropped as a whole when its first byte is wrong, its contact count in byte 53 is too
// high, it is one byte short, or the pointer is null. In none of these cases may a contact be
// taken on.
TEST_F(Emulation, MalformedReportsAreDropped) {
    std::vector<uint8_t> wrongId = Report({{1, true, 100, 100}});
    wrongId[0] = 2;
    std::vector<uint8_t> tooMany = Report({{1, true, 100, 100}});
    tooMany[53] = 11;
    std::vector<uint8_t> ok = Report({{1, true, 100, 100}});
    EXPECT_EQ(Feed(wrongId), Lines{});
    EXPECT_EQ(Feed(tooMany), Lines{});
    inj.OnTouchReport(0, kTouchReportLength - 1, ok.data());
    inj.OnTouchReport(0, kTouchReportLength, nullptr);
    EXPECT_EQ(log.Take(), Lines{});
    EXPECT_EQ(rec().TrackedContact, -1);
}

TEST_F(Emulation, RawInputGoesToTheRecordOfItsController) {
    const std::string path =
        "\\\\?\\hid#vid_1a2b&pid_0101&col03#7&2c8d5e7b&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    opt.Device_Vid = 0x1a2b;
    rec(0).Device_Pid = 0x0101;
    // Both records have the same product id, so the unique id inside the device path has to
    // decide. The beep line with record 1 shows that it did.
    rec(0).Device_UniqueId = "7&other";
    rec(1).Device_Pid = 0x0101;
    rec(1).Device_UniqueId = "7&2c8d5e7b";
    rec(1).TouchDown = 1;
    plat::hid::TouchReport r{0x1a2b, 0x0101, path, Report({{1, true, 100, 100}})};

    inj.OnRawInput(r, 0x1a2c);  // another vendor
    EXPECT_EQ(log.Take(), Lines{});
    inj.OnRawInput(r, 0x1a2b);
    EXPECT_EQ(log.Take(), (Lines{"move 200,200", "ldown", "lup", "beep 800 1 20"}));
    // Ends the touch, so that the silence checked next comes from the disabled record and not from
    // a contact that is still being followed.
    inj.OnRawInput({0x1a2b, 0x0101, path, Report({{1, false, 100, 100}})}, 0x1a2b);
    log.Take();
    rec(1).Flags = 0;  // disabled
    inj.OnRawInput(r, 0x1a2b);
    EXPECT_EQ(log.Take(), Lines{});
    rec(1).Flags = 1;
    opt.MultiMonitor = 1;  // records at or above MultiMonitor are not used
    inj.OnRawInput(r, 0x1a2b);
    EXPECT_EQ(log.Take(), Lines{});
}

// A capture is set up in two places, the record's RunFlags and the global state. The drawing
// capture gets each contact as a pixel, lifted ones too: 1920 * 16384 >> 15 is 960, 1080 * 32767
// >> 15 is 1079 and 1080 * 8192 >> 15 is 270. The calibration capture gets the raw report of 54
// bytes instead. In both cases the pointer stays still.
TEST_F(Emulation, DrawingAndCalibrationCaptureTakeTheReports) {
    rec().CX = 1920;
    rec().CY = 1080;
    rec().RunFlags = kRunDrawingCapture;
    state.DrawingCapture = true;
    EXPECT_EQ(Feed(Report({{1, true, 16384, 32767}, {6, false, 0, 8192}})), Lines{});
    const DrawPoints& d = inj.drawPoints();
    ASSERT_EQ(d.count, 2);
    EXPECT_EQ(d.readPos, 0);
    EXPECT_EQ(d.points[0].tip, 2);
    EXPECT_EQ(d.points[0].id, 1);
    EXPECT_EQ(d.points[0].x, 960);
    EXPECT_EQ(d.points[0].y, 1079);
    EXPECT_EQ(d.points[1].tip, 0);
    EXPECT_EQ(d.points[1].id, 6);
    EXPECT_EQ(d.points[1].y, 270);
    EXPECT_EQ(rec().TrackedContact, -1);

    state.DrawingCapture = false;
    rec().RunFlags = kRunCalibrationCapture;
    state.CalibrationCapture = true;
    EXPECT_EQ(Feed(Report({{1, true, 100, 100}})), Lines{"calibration 0 54"});
}

TEST_F(Emulation, ClickAtPixelMovesClicksAndPauses) {
    const int64_t slept = clock.SleptMs();
    inj.ClickAtPixel(100, 200);
    // The click lands 40 pixels right of and 10 below the pixel passed in, scaled to the primary
    // monitor: 140 * 65536 / 1920 = 4778 and 210 * 65536 / 1080 = 12743.
    const std::string at = std::to_string(140 * 65536 / 1920) + "," + std::to_string(210 * 65536 / 1080);
    EXPECT_EQ(log.Take(), (Lines{"move " + at, "ldown", "lup"}));
    // The pause is slept on the virtual clock, so the test can measure it without waiting.
    EXPECT_EQ(clock.SleptMs() - slept, 10);
}

}  // namespace
