// The touch-panel sub-modes that change the controller's settings and store
// them in its parameter flash: calibration (auto-calibration switched on
// and off around a restart) and the manual DX/DY offsets. Both use one
// store-and-verify procedure: pass 1 reads the store, changes the
// parameter, writes the configuration and stores it; pass 2 reads the
// store back and compares.
#include <array>

#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/JobSteps.h"
#include "test_program/items/MatrixWindow.h"
#include "test_program/items/ScreenWindow.h"
#include "test_program/items/TouchPanel.h"
#include "test_program/measure/Calibration.h"
#include "test_program/views/DxDyEntry.h"
#include "test_program/views/FullScreen.h"

namespace {

constexpr ItemCode kUserCancel{2712, "User Cancel Action"};
constexpr ItemCode kEntryCancel{2811, "User cancel entry data"};
constexpr ItemCode kDxDyFirmware{1002, "Not support lower than T1.3.30(r194) model"};
constexpr ItemCode kPanelSize{2812, "Panel Size Error"};

// The wait loop in Calibration checks the elapsed time before each round, so 400 ms pauses leave
// room for about 15 draws within 6000 ms, fewer when drawing takes long.
constexpr int64_t kCalibrationMs = 6000;
constexpr int64_t kBlinkMs = 400;
constexpr int kSecondLineBelow = 200;
// Applied with both signs, so a DX or DY entry may run from -100 to 100 mm.
constexpr int32_t kEntryLimitMm = 100;

// Returns only after fn has run on the UI thread. The callers rely on this: their lambdas capture
// locals by reference and the results are read right afterwards.
void OnUi(const std::function<void()>& fn) { plat::dispatcher().RunAndWait(fn); }

}  // namespace

// The failure codes of one StoreAndVerify run; the digit is the pass that reports them. Pass 2
// only reads back, so write and store have no second code. Ctrl_AutoCal and Ctrl_DxDy fill this by
// position, so a change of the member order must be made in their lists too.
struct TouchPanel::StoreCodes {
    ItemCode empty1, read1, image1, write1, store1;
    ItemCode empty2, read2, image2;
    ItemCode mismatch;
    const char* mismatchLine;
};

// Returns 100 on success and 999 on failure. names, the values from newValues and the values read
// back share one index order. newValues gets what pass 1 read, check what pass 2 read. A failed
// step does not return early: the passing() tests skip the remaining work, and control still
// reaches EnableTouch at the end.
int TouchPanel::StoreAndVerify(const StoreCodes& codes, const std::vector<std::string>& names,
                               const std::function<std::vector<std::string>(const std::vector<int32_t>&)>& newValues,
                               const std::function<bool(const std::vector<int32_t>&)>& check) {
    BrisvaneDevice& dev = Device();
    Parameters& table = dev.m_Parameters;
    // Calibration can run this procedure twice for one item, so each run starts from a pass result
    // of its own.
    m_Result = kResultPass;
    tp::JobSteps steps(*this);
    steps.DisableTouch();
    for (int pass = 1; pass <= 2; ++pass) {
        const bool first = pass == 1;
        if (steps.passing())
            steps.ReadPFlash(first ? tp::PFlashReadCodes{codes.empty1, codes.read1}
                                   : tp::PFlashReadCodes{codes.empty2, codes.read2});
        // Made anew in each pass, so the check in pass 2 compares only values read back after the
        // store, never those of pass 1.
        std::vector<int32_t> current;
        if (steps.passing()) {
            Stage("Writing Configuration ...");
            bool ok = dev.rx_usb();
            if (ok) {
                table.setConfiguration(table.getConfiguration());
                try {
                    for (const std::string& n : names) current.push_back(table.get(n));
                } catch (const ParametersError&) {
                    // An unknown or unreadable parameter ends in the same item code as a failed
                    // USB read.
                    ok = false;
                }
            }
            if (!ok) {
                ConsoleLine("Warning: Configuration error !!");
                Fail(first ? codes.image1 : codes.image2);
            }
            Progress();
        }
        if (first && steps.passing()) {
            // The new values are derived from those just read, which lets AutoCalWord change some
            // bits of the control word and keep the others.
            const std::vector<std::string> values = newValues(current);
            Stage("Reading Configuration ...");
            bool ok = true;
            try {
                for (size_t i = 0; i < names.size(); ++i) table.set(names[i], values[i]);
            } catch (const ParametersError&) {
                ok = false;
            }
            // If a set threw, the short circuit skips the transfer, so a table with only some of
            // the names changed is not sent.
            ok = ok && dev.tx_usb();
            if (ok) table.setConfiguration(table.getConfiguration());
            if (!ok) {
                ConsoleLine("Error loading configuration to Brisvane device.");
                Fail(codes.write1);
            }
            Progress();
        }
        if (first && steps.passing()) {
            if (dev.get_firmwareId() == 2) {
                // The working configuration has been changed already.
                ConsoleLine("Warning: P-Flash feature is not supported in this version.");
                Fail(itemcode::kLegacyModel);
            } else {
                if (steps.EnableFlash()) {
                    Stage("Writing Config ...");
                    const int32_t n = dev.PFlashOperation(flash::PFlashWrite);
                    Pause(100);
                    Progress();
                    if (n != 0) {
                        ConsoleLine(std::string("Error in writing the new parameters in Flash.") + kLineEnd +
                                    "Error code = " + std::to_string(n));
                        Fail(codes.store1);
                    }
                }
                // Also runs when EnableFlash failed or the write returned an error code, so this
                // branch has no exit that leaves out the disable step.
                steps.DisableFlash();
            }
        }
        // The passing() test must come before check: only after a complete read does current hold
        // one value per name, and the check functions index v[0] and v[1] without a size test.
        if (!first && steps.passing() && !check(current)) {
            ConsoleLine(codes.mismatchLine);
            Fail(codes.mismatch);
        }
    }
    steps.EnableTouch();
    return steps.passing() ? 100 : 999;
}

// Status 1 switches auto-calibration on, 0 switches it off, and any other value, such as the 2
// from Calibration, writes the feedback word. For example, a stored 0x0600 becomes 0x062E with
// status 1, and that becomes 0x060E with status 0.
int TouchPanel::Ctrl_AutoCal(int CtrlStatus) {
    ConsoleShow("TouchPanel::Ctrl_AutoCal()");
    const ItemCode mismatch = CtrlStatus == 1   ? ItemCode{2710, "Enable AutoCal Parameter Error"}
                              : CtrlStatus == 0 ? ItemCode{2711, "Disable AutoCal Parameter Error"}
                                                : ItemCode{2717, "Feedback AutoCal Parameter Error"};
    const char* line = CtrlStatus == 1   ? "Warning: Enable Parameters Error !!"
                       : CtrlStatus == 0 ? "Warning: Disable AutoCal Parameter Error !!"
                                         : "Warning: Feedback AutoCal Parameter Error !!";
    // The step codes are the same for every status; only the mismatch code and its line tell which
    // setting failed to stick.
    const StoreCodes codes{{2702, "Parameters Is Null"},
                           {2703, "Reading Parameters Error"},
                           {2704, "Writing Configuration Error"},
                           {2705, "Reading Configuration Error"},
                           {2706, "Writing Parameters Error"},
                           {2707, "Parameters Is Null After Calibration"},
                           {2708, "Reading Parameters Error After Calibration"},
                           {2709, "Writing Configuration Error After Calibration"},
                           mismatch,
                           line};
    return StoreAndVerify(
        codes, {"AUTOCAL_GEN_CONF"},
        [&](const std::vector<int32_t>& v) {
            // The word goes to the table as decimal text, while Ctrl_DxDy passes hexadecimal with
            // a 0x prefix, so Parameters::set has to take both forms.
            return std::vector<std::string>{std::to_string(measure::AutoCalWord(CtrlStatus, uint16_t(v[0])))};
        },
        [&](const std::vector<int32_t>& v) { return measure::AutoCalStored(CtrlStatus, uint16_t(v[0])); });
}

// For example, id 0x133000C2 reads as version 1330 with revision 0x0C2 = 194 and is accepted;
// 0x133000C1 has revision 193 and is refused.
bool TouchPanel::Check_DXDY_Model() {
    ConsoleShow("TouchPanel::Check_DXDY_Model()");
    return measure::DxDySupported(Device().get_firmwareId());
}

// InDx goes to CALIBRATION_B0 and InDy to CALIBRATION_B1, both in 1/32768 of the panel. The
// firmware test comes first, so a refused model returns 999 before touch is disabled or a
// parameter is changed.
int TouchPanel::Ctrl_DxDy(int16_t InDx, int16_t InDy) {
    ConsoleShow("TouchPanel::Ctrl_DxDy()");
    if (!Check_DXDY_Model()) {
        ConsoleLine("Warning: DX, DY is not supported in this version.");
        Fail(kDxDyFirmware);
        return 999;
    }
    const StoreCodes codes{{2802, "Parameters Is Null"},
                           {2803, "Reading Parameters Error"},
                           {2804, "Writing Configuration Error"},
                           {2805, "Reading Configuration Error"},
                           {2806, "Writing Parameters Error"},
                           {2807, "Parameters Is Null After update Flash"},
                           {2808, "Reading Parameters Error After update Flash"},
                           {2809, "Writing Configuration Error After update Flash"},
                           {2810, "Write DX, DY Error"},
                           "Warning: Compare DX, DY is Error !!"};
    return StoreAndVerify(
        codes, {"CALIBRATION_B0", "CALIBRATION_B1"},
        [&](const std::vector<int32_t>&) {
            return std::vector<std::string>{"0x" + HexUpper(InDx, 4), "0x" + HexUpper(InDy, 4)};
        },
        [&](const std::vector<int32_t>& v) { return int16_t(v[0]) == InDx && int16_t(v[1]) == InDy; });
}

// ---------------------------------------------------------------------------
// The calibration screen

std::shared_ptr<FullScreen> TouchPanel::CalibrationWindow() { return Device().m_FullScreen; }

// Returns false when the window is missing or disposed, which Calibration treats as a cancel by
// the user. A null second line draws the heading alone; that is the dark half of the blinking.
bool TouchPanel::DrawCalibrationScreen(const char* second) {
    bool shown = false;
    OnUi([&] {
        const std::shared_ptr<FullScreen> fs = CalibrationWindow();
        if (!fs || fs->IsDisposed()) return;
        fs->clearScreen();
        // The size comes from open_window, which must have run before. On a 1920 x 1080 window the
        // heading is at (640, 360) and the second line at (640, 560).
        const views::Point at{touchWindowWidth / 3, touchWindowHeight / 3};
        const views::Font font{"Arial", 50};
        fs->canvas().Text("Calibrating ...", font, myColorYellow, at);
        if (second) fs->canvas().Text(second, font, myColorRed, {at.x, at.y + kSecondLineBelow});
        fs->Refresh();
        shown = true;
    });
    return shown;
}

// Sets the colours and the window size before the first draw because DrawCalibrationScreen reads
// both. The size is taken from the window as shown, not from the requested ScreenWidth and
// ScreenHeight.
void TouchPanel::open_window() {
    ConsoleShow("TouchPanel::open_window()");
    myColorYellow = views::colors::Yellow;
    myColorRed = views::colors::Red;
    OnUi([&] {
        FullScreen& fs = screenwin::ShowCleared(Device(), ScreenWidth, ScreenHeight, true, 3);
        touchWindowWidth = fs.Width();
        touchWindowHeight = fs.Height();
    });
    DrawCalibrationScreen("Don't Touch");
    showmessage = true;
}

void TouchPanel::close_window() {
    ConsoleShow("TouchPanel::close_window()");
    matrixwin::Close(CalibrationWindow());
}

// The limits select the mode. A positive HighLimit only stores the feedback setting, with no
// screen or restart. Otherwise a positive LowLimit stores auto-calibration on, restarts the
// controller, waits, and stores it off again; without it the controller is just restarted and
// given the time to calibrate.
int TouchPanel::Calibration() {
    ConsoleShow("TouchPanel::Calibration()");
    BrisvaneDevice& dev = Device();
    if (m_HighLimit > 0) return Ctrl_AutoCal(2);
    open_window();
    Pause(500);
    int result = 100;
    if (m_LowLimit > 0) {
        result = Ctrl_AutoCal(1);
        if (result != 100) {
            close_window();
            Pause(500);
            return result;
        }
    }
    dev.set_DebugInterfaceOpen(false);
    dev.ControllerStartDebugInterface_KV();
    MOD_RestartDevice();

    // The controller calibrates itself meanwhile; the warning blinks.
    plat::Clock& clock = plat::processClock();
    // Steady time is used so that a change of the system clock cannot shorten or stretch the wait.
    const int64_t start = clock.SteadyMs();
    for (int round = 0; clock.SteadyMs() - start < kCalibrationMs; ++round) {
        // Even rounds show the warning and odd rounds hide it, so it is visible from the first
        // round on.
        showmessage = round % 2 == 0;
        if (!DrawCalibrationScreen(showmessage ? "Don't Touch" : nullptr)) {
            ConsoleLine("User cancel action, calibration is fail.");
            Fail(kUserCancel);
            result = 999;
            // Leaves the loop, not the method, so that touch is enabled again and the debug
            // interface stopped below.
            break;
        }
        PumpMessages();
        Pause(kBlinkMs);
    }
    // When the off setting is still to be stored, the window has to stay up for the "Save Image
    // ..." text.
    if (m_LowLimit <= 0) {
        close_window();
        Pause(500);
    }
    MOD_EnableTouch();
    dev.ControllerStopDebugInterface_KV();

    if (m_LowLimit > 0 && result == 100) {
        if (!DrawCalibrationScreen("Save Image ...")) {
            ConsoleLine("User cancel action, calibration is fail.");
            Fail(kUserCancel);
            result = 999;
        } else {
            dev.set_DebugInterfaceOpen(false);
            dev.ControllerStartDebugInterface_KV();
            // Replaces the 100 of the enable step, so a failure to store the off setting fails the
            // whole calibration.
            result = Ctrl_AutoCal(0);
            dev.ControllerStopDebugInterface_KV();
        }
        close_window();
    }
    return result;
}

// ---------------------------------------------------------------------------
// Manual DX/DY

int TouchPanel::DXDY_Manual() {
    ConsoleShow("TouchPanel::DXDY_Manual()");
    BrisvaneDevice& dev = Device();
    OnUi([&] {
        // The dialog is built on first use, on the UI thread, and kept for later runs; the limits
        // are set again before each showing.
        if (!DxDyEntry_wnd) DxDyEntry_wnd = std::make_unique<DxDyEntry>(m_BrisvaneDevice);
        screenwin::Ensure(dev, ScreenWidth, ScreenHeight, true, 3);
        DxDyEntry& e = *DxDyEntry_wnd;
        e.Max_Width = kEntryLimitMm;
        e.Max_Height = kEntryLimitMm;
        e.Min_Width = -kEntryLimitMm;
        e.Min_Height = -kEntryLimitMm;
        // Has to block until the entry is finished, since the input values are read as soon as
        // OnUi returns.
        e.ShowDialog();
    });
    const DxDyEntry& e = *DxDyEntry_wnd;
    // One missing value is enough to count as a cancel; a single axis is not written alone.
    if (e.Input_Width == DxDyEntry::kNotEntered || e.Input_Height == DxDyEntry::kNotEntered) {
        ConsoleLine("Warning: User cancel entry data !!");
        Fail(kEntryCancel);
        return 999;
    }
    // LowLimit and HighLimit hold the panel's width and height in mm; a
    // size of 0 has no offset, and nothing is sent to the controller.
    const std::optional<int16_t> dx = measure::DxDyOffset(e.Input_Width, m_LowLimit);
    const std::optional<int16_t> dy = measure::DxDyOffset(e.Input_Height, m_HighLimit);
    if (!dx || !dy) {
        ConsoleLine("Warning: Panel width and height must not be 0 !!");
        Fail(kPanelSize);
        return 999;
    }
    return Ctrl_DxDy(*dx, *dy);
}
