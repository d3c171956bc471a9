// Calibration and the manual DX/DY of the touch-panel item on a simulated
// family S controller: store and verify through its P-Flash store, the
// firmware gate, the entry dialog and the blinking calibration screen.
#include <gtest/gtest.h>

#include "protocol/FlashS.h"
#include "simulator/calibration.h"
#include "test_program/items/TouchPanel.h"
#include "test_program/tests/touch_rig.h"
#include "test_program/views/DxDyEntry.h"

using paneltest::Has;
using touchtest::TouchRig;
using Kind = views::RecordingCanvas::Kind;

namespace {

// Vendor commands of report 8 mode 0x84 the host sent.
size_t VendorCommands(TouchRig& rig, uint8_t command) {
    // The transcript is never cleared here, so the count covers everything sent since the rig was
    // built. Callers therefore compare it once, after the item has run on a fresh rig.
    size_t n = 0;
    for (const auto& e : rig.dev->transcript().Of(sim::Transfer::SetFeature, 8))
        if (TouchRig::IsVendorCommand(e.data, command)) ++n;
    return n;
}

// Changes the working configuration alone; the P-Flash copy keeps its old word until
// StoreConfiguration copies the whole image. Tests call the two in that order when both copies
// must start equal.
void SetWord(TouchRig& rig, const char* name, uint16_t v) {
    auto lock = rig.dev->Lock();
    sim::SetConfigValue(*rig.dev, name, v);
}

uint16_t Working(TouchRig& rig, const char* name) { return rig.Config(name); }

// The operator of the headless entry dialog for one test.
struct EntryOperator {
    explicit EntryOperator(views::HeadlessDxDyEntryWindow::Operator op) {
        views::HeadlessDxDyEntryWindow::SetOperator(std::move(op));
    }
    // Removes the operator so that a later dialog cannot call a lambda whose captured references,
    // such as the loop's case, have gone out of scope.
    ~EntryOperator() { views::HeadlessDxDyEntryWindow::SetOperator({}); }
};

}  // namespace

// Runs Ctrl_AutoCal directly for each status. Status 1 turns 0x0600 into 0x062E, and a bit already
// set survives: 0x0601 becomes 0x062F. Status 0 takes 0x062E to 0x060E, clearing 0x20. Status 2
// expects 0x060C even from 0x1234, whose 0x1030 bits do not survive.
TEST(TouchPanelCalibration, AutoCalStoreAndVerify) {
    struct Case {
        int status;
        uint16_t initial;
        uint32_t code;
        uint16_t stored;
        const char* line;
    } cases[] = {
        {1, 0x0601, 2710, 0x062F, "Warning: Enable Parameters Error !!"},  // low byte 0x2F
        {1, 0x0600, 0, 0x062E, nullptr},
        {0, 0x062E, 0, 0x060E, nullptr},
        {2, 0x1234, 0, 0x060C, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " on " + std::to_string(c.initial));
        TouchRig rig;
        SetWord(rig, "AUTOCAL_GEN_CONF", c.initial);
        rig.StoreConfiguration();
        TouchPanel item({0, 0, "cal", &rig.device});
        const int r = item.Ctrl_AutoCal(c.status);
        // A case with code 0 expects the pass result 100; a case with an error code expects 999.
        EXPECT_EQ(r, c.code ? 999 : 100);
        EXPECT_EQ(item.get_Errorcode(), c.code);
        // Pass 1 stored the new word; pass 2 read the store back.
        EXPECT_EQ(rig.Stored("AUTOCAL_GEN_CONF"), c.stored);
        // The same counts are required of the 2710 case: its word does reach the store, and the
        // error comes from the check afterwards, so the failure neither shortens the sequence nor
        // triggers a second write.
        EXPECT_EQ(VendorCommands(rig, proto::flashs::kPFlashRead), 2u);
        EXPECT_EQ(VendorCommands(rig, proto::flashs::kPFlashWrite), 1u);
        if (c.line) {
            EXPECT_TRUE(Has(item.getConsole(), c.line)) << item.getConsole();
        }
        EXPECT_TRUE(rig.dev->state().touchReporting);
    }
}

// Breaks one step of the store sequence per case and checks how far the change got. The store must
// still hold 0x0600 in each case; ramChanged tells whether the working word had already become
// 0x062E when the step failed.
TEST(TouchPanelCalibration, StoreFailures) {
    struct Case {
        const char* what;
        std::function<void(TouchRig&)> arrange;
        uint32_t code;
        const char* line;
        bool ramChanged;
    } cases[] = {
        {"configuration write refused",
         [](TouchRig& r) { r.dev->HandleFramedWrite(0x81, [](const sim::FramedWrite&) { return false; }); }, 2705,
         "Error loading configuration to Brisvane device.", false},
        {"P-Flash write refused",
         [](TouchRig& r) {
             // Only the P-Flash write command is refused; other report 8 writes still go to the
             // handler that Refuse saved, so the sequence runs normally up to the write.
             r.Refuse([](const sim::Bytes& b) { return TouchRig::IsVendorCommand(b, proto::flashs::kPFlashWrite); });
         },
         2706, "Error in writing the new parameters in Flash.", true},
        {"configuration read refused",
         [](TouchRig& r) {
             r.dev->HandleFramedRead(0x61, [](uint32_t, uint32_t) { return std::optional<sim::Bytes>(); });
         },
         2704, "Warning: Configuration error !!", false},
        // Pass 1 has changed the working configuration before the refusal.
        {"legacy firmware id 2", [](TouchRig& r) { r.device.set_firmwareId(2); }, 1002,
         "Warning: P-Flash feature is not supported in this version.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TouchRig rig;
        SetWord(rig, "AUTOCAL_GEN_CONF", 0x0600);
        rig.StoreConfiguration();
        {
            // The P-Flash case calls Refuse, which takes the device lock again while this one is
            // held, so the lock has to allow a second take by the same thread.
            auto lock = rig.dev->Lock();
            c.arrange(rig);
        }
        TouchPanel item({0, 0, "cal", &rig.device});
        EXPECT_EQ(item.Ctrl_AutoCal(1), 999);
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_TRUE(Has(item.getConsole(), c.line)) << item.getConsole();
        EXPECT_EQ(Working(rig, "AUTOCAL_GEN_CONF"), c.ramChanged ? 0x062E : 0x0600);
        EXPECT_EQ(rig.Stored("AUTOCAL_GEN_CONF"), 0x0600);
        // Touch reporting has to be on after a failure too, whichever step broke, or the panel
        // would stay silent for the items that follow.
        EXPECT_TRUE(rig.dev->state().touchReporting);
    }
}

// The first id is accepted. 0x133020C1 ends in 0xC1, which is 193, one below the r194 named in the
// error message. 0x13292FFF has the lower 1.3.29. 0x13A02FFF is numerically larger than the
// accepted id and still refused, so a plain "at least" comparison of the whole id would not pass
// this test.
TEST(TouchPanelCalibration, DxDyFirmwareGate) {
    const std::pair<uint32_t, bool> cases[] = {
        {0x13302FFF, true}, {0x133020C1, false}, {0x13292FFF, false}, {0x13A02FFF, false}};
    for (auto [id, supported] : cases) {
        SCOPED_TRACE(id);
        TouchRig rig;
        rig.StoreConfiguration();
        rig.device.set_firmwareId(id);
        TouchPanel item({4, 0, "dxdy", &rig.device});
        EXPECT_EQ(item.Check_DXDY_Model(), supported);
        EXPECT_EQ(item.Ctrl_DxDy(-546, 491), supported ? 100 : 999);
        if (supported) {
            // Negative offsets are stored as 16-bit two's complement: 65536 - 546 = 64990 =
            // 0xFDDE.
            EXPECT_EQ(rig.Stored("CALIBRATION_B0"), 0xFDDE);
            EXPECT_EQ(rig.Stored("CALIBRATION_B1"), 491);
        } else {
            EXPECT_EQ(item.get_Errorcode(), 1002u);
            EXPECT_EQ(item.get_ErrorMsg(), "Not support lower than T1.3.30(r194) model");
            EXPECT_TRUE(Has(item.getConsole(), "Warning: DX, DY is not supported in this version."));
            // The controller is not touched.
            EXPECT_EQ(rig.dev->transcript().Count(sim::Transfer::SetFeature), 0u);
            EXPECT_EQ(rig.dev->transcript().Count(sim::Transfer::GetFeature), 0u);
        }
    }
}

// An offset in mm is scaled by 32768 over the panel size and cut toward zero: -5 x 32768 / 300 =
// -546.1 gives -546 (0xFDDE), and 3 x 32768 / 200 = 491.5 gives 491. An entry of 120 is clamped to
// 100, which on a 100 mm panel is 32768; -100 gives -32768, the same 16 bits, 0x8000.
TEST(TouchPanelCalibration, ManualDxDyFromTheEntryDialog) {
    struct Case {
        const char* what;
        const char* dx;
        const char* dy;
        double width, height;
        int32_t result;
        uint32_t code;
        uint16_t b0, b1;
    } cases[] = {
        {"entered", "-5", "3", 300, 200, 100, 0, 0xFDDE, 491},
        {"clamped to 100 mm, the whole panel", "120", "-100", 100, 100, 100, 0, 0x8000, 0x8000},
        {"closed", nullptr, nullptr, 300, 200, 999, 2811, 0, 0},
        {"panel size 0", "1", "1", 0, 200, 999, 2812, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TouchRig rig;
        rig.StoreConfiguration();
        EntryOperator op([&c](DxDyEntry& e) {
            // Returning without OK leaves the dialog unconfirmed, which the item must report as a
            // cancel with code 2811.
            if (!c.dx) return;  // the close box
            EXPECT_EQ(e.Max_Width, 100);
            EXPECT_EQ(e.Min_Height, -100);
            e.TextChanged(DxDyEntry::Field::DeltaX, c.dx);
            e.TextChanged(DxDyEntry::Field::DeltaY, c.dy);
            EXPECT_TRUE(e.OK());
        });
        TouchPanel item({4, 0, "dxdy", &rig.device});
        // For this sub type the two limits carry the panel's width and height in mm, not a pass
        // range.
        item.setLowLimit(c.width);
        item.setHighLimit(c.height);
        item.Execute();
        EXPECT_EQ(item.getState(), c.result == 100 ? ItemPass : ItemFail);
        EXPECT_EQ(item.get_Errorcode(), c.code);
        if (c.result == 100) {
            EXPECT_EQ(rig.Stored("CALIBRATION_B0"), c.b0);
            EXPECT_EQ(rig.Stored("CALIBRATION_B1"), c.b1);
        } else {
            // Both failures must be settled before any flash access, so not even a read of the
            // store may have been sent.
            EXPECT_EQ(VendorCommands(rig, proto::flashs::kPFlashRead), 0u);
        }
        if (c.code == 2811) {
            EXPECT_TRUE(Has(item.getConsole(), "Warning: User cancel entry data !!"));
        }
        if (c.code == 2812) {
            EXPECT_EQ(item.get_ErrorMsg(), "Panel Size Error");
            EXPECT_TRUE(Has(item.getConsole(), "Warning: Panel width and height must not be 0 !!"));
        }
    }
}

// HighLimit 1 with LowLimit left at 0 writes the word that status 2 gives in
// AutoCalStoreAndVerify, and does so without restarting the controller.
TEST(TouchPanelCalibration, FeedbackSettingOnly) {
    TouchRig rig;
    rig.StoreConfiguration();
    TouchPanel item({0, 0, "cal", &rig.device});
    item.setHighLimit(1);
    item.Execute();
    EXPECT_EQ(item.getState(), ItemPass);
    EXPECT_EQ(rig.Stored("AUTOCAL_GEN_CONF"), 0x060C);
    EXPECT_EQ(rig.dev->state().resetCounter, 0);
}

TEST(TouchPanelCalibration, BlinkingScreenAndItsCancellation) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "closed during the wait" : "restart only");
        TouchRig rig;
        // The controller stays on the bus through its restart, so no reconnection is needed and
        // the run shows the screen's timing alone.
        rig.dev->lifecycle().restart = sim::Lifecycle::Restart::NeverLeave;
        TouchPanel item({0, 0, "cal", &rig.device});
        item.PrepareEnv(0, 0, 900, 600);
        // Scheduled before Execute because the item runs the virtual clock itself and does not
        // return until it has finished.
        if (cancel) rig.bench.clock.ScheduleIn(3000, [&rig] { rig.device.m_FullScreen->WindowClosed(); });
        item.Execute();
        EXPECT_EQ(item.getState(), cancel ? ItemFail : ItemPass);
        EXPECT_EQ(item.get_Errorcode(), cancel ? 2712u : 0u);
        if (cancel) {
            EXPECT_TRUE(Has(item.getConsole(), "User cancel action, calibration is fail."));
        }
        // "Calibrating ..." every 400 ms, "Don't Touch" 200 px lower every other round.
        const auto texts = rig.Canvas().OfKind(Kind::Text);
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts[0].text, "Calibrating ...");
        EXPECT_EQ(texts[0].font, (views::Font{"Arial", 50}));
        EXPECT_EQ(texts[0].color, views::colors::Yellow);
        EXPECT_EQ(texts[0].from, (views::Point{300, 200}));
        EXPECT_EQ(texts[1].text, "Don't Touch");
        EXPECT_EQ(texts[1].color, views::colors::Red);
        EXPECT_EQ(texts[1].from, (views::Point{300, 400}));
        size_t calibrating = 0, warnings = 0;
        // Any text other than "Calibrating ..." counts as a warning, so an unexpected third text
        // would upset the totals below.
        for (const auto& t : texts) (t.text == "Calibrating ..." ? calibrating : warnings)++;
        // The opening screen and 15 rounds in 6 s (8 of them warn), or the
        // 5 rounds from 1 s before the window went at 3 s.
        EXPECT_EQ(calibrating, cancel ? 6u : 16u);
        EXPECT_EQ(warnings, cancel ? 4u : 9u);
        EXPECT_TRUE(rig.Window().closed || cancel);
    }
}

TEST(TouchPanelCalibration, AutoCalibrationAroundARestart) {
    TouchRig rig;
    SetWord(rig, "AUTOCAL_GEN_CONF", 0x0600);
    rig.StoreConfiguration();
    TouchPanel item({0, 0, "cal", &rig.device});
    item.setLowLimit(1);
    item.PrepareEnv(0, 0, 900, 600);
    // The controller leaves and returns; once it is back the channel is
    // opened again, as the main window's reconnection does.
    struct Watch {
        bool away = false, stopped = false;
        int reconnections = 0;
    };
    auto w = std::make_shared<Watch>();
    // Polls every 50 ms of virtual time. A reconnection needs an absence seen first, so the
    // controller's initial presence does not count, and clearing away limits it to one per
    // absence.
    std::function<void()> look = [&rig, w, &look] {
        if (w->stopped) return;
        if (!rig.dev->Present()) w->away = true;
        if (w->away && rig.dev->Present()) {
            w->away = false;
            ++w->reconnections;
            rig.device.m_HidTouch.findDevice(rig.dev->profile().vendorId, 0, "");
        }
        // The callback shares ownership of the flags but holds look by reference, so it must test
        // stopped before calling look.
        rig.bench.clock.ScheduleIn(50, [w, &look] {
            if (!w->stopped) look();
        });
    };
    look();
    item.Execute();
    // Ends the polling before look goes out of scope; a callback still queued then finds the flag
    // set and returns.
    w->stopped = true;
    const int reconnections = w->reconnections;
    EXPECT_EQ(reconnections, 1);
    EXPECT_EQ(item.getState(), ItemPass) << item.getConsole();
    EXPECT_EQ(rig.dev->state().resetCounter, 1);
    // The controller calibrated itself at its restart with auto-calibration
    // on, and auto-calibration is off again in the store.
    EXPECT_EQ(sim::CalibrationOf(*rig.dev).autoCalibrations, 1u);
    // The word passes from 0x0600 to 0x062E for the restart and ends at 0x060E, the result of
    // status 0 in AutoCalStoreAndVerify, not at its initial value.
    EXPECT_EQ(rig.Stored("AUTOCAL_GEN_CONF"), 0x060E);
    const auto texts = rig.Canvas().OfKind(Kind::Text);
    EXPECT_EQ(texts.back().text, "Save Image ...");
    EXPECT_TRUE(rig.Window().closed);
}
