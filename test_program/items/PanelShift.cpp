/*
 * Measures how far the touch panel sits off the display and turns the result into six calibration
 * values, which it writes to the device's RAM and then its flash. MeasureSpot runs the sequence:
 * it resets the calibration, gets one averaged position per target through startSequence, fits the
 * coefficients, checks the shift and stores it. Positions come from touches on a full-screen
 * cross, or from corner distances entered in a form. CatchTouch delivers the touches through
 * m_ReceivedXY and m_TouchesReceived, which it updates under m_ringMutex. Windows are created and
 * drawn through OnUi in the sequence, and m_TestCanceled carries the user's Esc back to it.
 */
#include "test_program/items/PanelShift.h"

#include <cmath>
#include <cstdio>

#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Prompts.h"
#include "platform/text/NumberText.h"
#include "protocol/Family.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/items/CalibrationValues.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/TouchFeed.h"
#include "test_program/measure/FrameMeasure.h"
#include "test_program/views/FullScreen.h"
#include "test_program/views/PSEdgeForm.h"

// The editors' kinds of PanelShift items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
void AddSpotLimits(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "Low Limit(mm)", Fixed2(item.getLowLimit()), "-100.00", "100.00");
    Add(rows, "Hight Limit(mm)", Fixed2(item.getHighLimit()), "-100.00", "100.00");
}
void SpotRows(TestItem& item, tp::DetailRows& rows) {
    AddSpotLimits(item, rows);
    const std::string o = item.getStrValue();
    // The number picks the layout in Targets: 0 gives three spots, 1 five and 2 nine.
    Add(rows, "Measure Spots(0:3, 1:5, 2:9)", FieldOr0(o, 0), "0", "2");
    Add(rows, "Prepare Time(sec)", FieldOr0(o, 1), "0", "100");
}
// Written as "layout;seconds", the two fields ReadOptions takes for sub-type 0.
void SpotWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.D(2), v.D(3), v.S(4) + ";" + v.S(5)); }
void EdgeRows(TestItem& item, tp::DetailRows& rows) {
    AddSpotLimits(item, rows);
    const std::string o = item.getStrValue();
    // An empty option text is shown as "0", the same text ReadOptions falls back to when there is
    // no file name.
    Add(rows, "Auto Load TXT File", o.empty() ? "0" : Split(o)[0], "txt", "-");
    AddBool(rows, "Sensor Edge Expansion 2mm", Field(o, 1) == 1);
}
void EdgeWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.D(2), v.D(3), v.S(4) + v.Flag(5)); }
// Building these rows changes the item: the high limit becomes 0 and the option text "0". The low
// limit is used as the on/off switch, with any positive value meaning on.
void InverseRows(TestItem& item, tp::DetailRows& rows) {
    const double lo = item.getLowLimit();
    item.setHighLimit(0);
    item.setStrValue("0");
    AddBool(rows, "Sensor Edge Expansion 2mm", lo > 0);
}
void InverseWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.T(2), 0, "0"); }
}  // namespace

KVX_DEFINE_ITEM_CLASS(kPanelShiftClass,
                      tp::ItemClass::Of<PanelShift>("PanelShift", {"PanelShift"},
                                                    {.windowHandle = true, .prepareEnv = tp::PrepareSize::Screen},
                                                    {{.subType = 0,
                                                      .itemName = "Measure Spots",
                                                      .code = 1101,
                                                      .xmlType = "PanelShift",
                                                      .xmlName = "Measure Spots",
                                                      .rows = SpotRows,
                                                      .write = SpotWrite},
                                                     {.subType = 1,
                                                      .itemName = "Measure Edge Corner",
                                                      .code = 1102,
                                                      .xmlType = "PanelShift",
                                                      .xmlName = "Measure Edge Corner",
                                                      .rows = EdgeRows,
                                                      .write = EdgeWrite},
                                                     {.subType = 2,
                                                      .itemName = "Inverse Edge Corner",
                                                      .code = 1103,
                                                      .xmlType = "PanelShift",
                                                      .xmlName = "Inverse Edge Corner",
                                                      .rows = InverseRows,
                                                      .write = InverseWrite}}))

namespace {

constexpr ItemCode kParamsError{2902, "Reading Parameters Error"};
constexpr ItemCode kUserCancel{2903, "User cancel action"};
constexpr ItemCode kZeroTouch{2904, "Receive zero touch point"};
constexpr ItemCode kShiftLimit{2905, "X or Y shift out of limit"};
constexpr ItemCode kRamError{2906, "Writing Parameters to RAM Error"};
constexpr ItemCode kEraseError{2907, "Erasing Parameters in flash Error"};
constexpr ItemCode kFlashWriteError{2908, "Writing parameters to flash Error"};
constexpr ItemCode kFlashDeclined{2909, "User cancel write data to flash"};
constexpr ItemCode kInverseError{2914, "Inverse Matrix Error"};

// Lies outside the 0 to 2 offered for spots. Targets returns the four panel corners for it through
// its default branch, and MeasureSpot uses it to tell the form from the cross window.
constexpr int kEdgeLayout = 4;
// The ring holds kNbOfTouchPerSpot samples, so a capture that reaches this count has overwritten
// it several times. What is averaged is then the end of the touch, not the moment the finger
// landed.
constexpr uint16_t kEnoughSamples = 6 * PanelShift::kNbOfTouchPerSpot;
constexpr int64_t kCaptureMs = 10000;
constexpr int64_t kPollMs = 10;
constexpr int32_t kWidthUid = 13, kHeightUid = 14;

struct SubTypeText {
    const char* name;
    const char* type;
    const char* description;
};
// Indexed by sub-type, so the order of the entries matters. The last one serves sub-type 3 and
// everything above it.
constexpr SubTypeText kSubTypes[] = {
    {"Measure Spots", "Measure Spots",
     "Measure Spots test is intended to measure a possible shift between the display panel and the touch panel. "
     "Results will be displayed, and written to the device RAM."},
    {"Measure Edge Corner", "Measure Edge Corner",
     "Measure Edge Corner test is intended to compute four edge corner between the display panel and the touch "
     "panel. Results will be displayed, and written to the device RAM."},
    {"Inverse Edge Corner", "Inverse Edge Corner",
     "Inverse Edge Corner test is intended to inverse CALIBRATION_A[n], CALIBRATION_B[n] to four edge corner "
     "values."},
    {"Panel Shift", "Measure, apply, and write to flash",
     "Panel Shift test is intended to measure a possible shift between the display panel and the touch panel. "
     "Results will be displayed, written to the device RAM, and in the flash."},
};

// Waits until fn has run, which is why the lambdas passed to it may capture local variables by
// reference.
void OnUi(const std::function<void()>& fn) { plat::dispatcher().RunAndWait(fn); }

// Formats with a fixed number of decimals: 0.5 with 4 gives "0.5000". Text beyond 63 characters is
// cut off by snprintf.
std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// A missing field and one that is not a decimal number both count as 0, so callers need no error
// path.
int IntField(const std::string& text, size_t i) {
    const std::optional<std::string> f = measure::OptionField(text, i);
    if (!f) return 0;
    return ParseDecimal<int32_t>(*f).value_or(0);
}

}  // namespace

PanelShift::PanelShift(const tp::ItemInit& init) : TestItem(init) {
    SetupDesc(init.subType);
    m_StrValue = "0;0";
    m_WindowHandle = init.windowHandle;
}
// The defaults from SetupDesc go in first, and KeepCopiedSettings then restores what the source
// had. In the other order the defaults would win.
PanelShift::PanelShift(const PanelShift& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

// Inside a destructor this resolves to PanelShift's own Dispose, which copes with having been
// called before.
PanelShift::~PanelShift() { Dispose(true); }

void PanelShift::SetupDesc(uint32_t SubType) {
    ConsoleShow("PanelShift::SetupDesc()");
    // Sub-type 7, for example, takes the texts of entry 3, while m_SubType below still keeps 7.
    const SubTypeText& t = kSubTypes[std::min<uint32_t>(SubType, 3)];
    m_XML_TestType = "PanelShift";
    m_XML_TestName = t.name;
    m_Type = std::string("Panel Shift\t: ") + t.type;
    m_Description = t.description;
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
    m_NbOfTouchPerSpot = kNbOfTouchPerSpot;
}

void PanelShift::PrepareEnv(WindowHandle, WindowHandle, int32_t width, int32_t height) {
    ConsoleShow("PanelShift::PrepareEnv()");
    // A size that is not positive is ignored and the earlier screen size stays in use.
    if (width > 0 && height > 0) {
        m_ScreenWidth = width;
        m_ScreenHeight = height;
    }
}

void PanelShift::Dispose(bool disposing) {
    if (disposing) {
        // Moving the pointers out first leaves the members empty, so a second Dispose finds
        // nothing to close. The references are dropped inside the OnUi call so that the windows
        // are released there as well.
        std::shared_ptr<FullScreen> fs = std::move(m_FullScreen);
        std::unique_ptr<PSEdgeForm> form = std::move(m_PSEdgeForm);
        if (fs || form) {
            OnUi([&] {
                if (fs && !fs->IsDisposed()) fs->Close();
                fs.reset();
                form.reset();
            });
        }
    }
    TestItem::Dispose(disposing);
}

// Coordinates are logical, from 0 to 32767 on both axes whatever the pixel size. The spots lie at
// about 12, 50 and 87 percent of an axis, so 4095 is about one eighth of the way in.
std::vector<measure::LogicalPoint> PanelShift::Targets(int layout) {
    switch (layout) {
    case 0: return {{4095, 4095}, {16383, 28581}, {28581, 16383}};
    case 1: return {{4095, 4095}, {28581, 4095}, {28581, 28581}, {4095, 28581}, {16383, 16383}};
    case 2:
        return {{4095, 4095},   {4095, 16383}, {4095, 28581},  {16383, 4095}, {16383, 16383},
                {16383, 28581}, {28581, 4095}, {28581, 16383}, {28581, 28581}};
    // Top left, top right, bottom right, bottom left. kCorners in startSequence relies on exactly
    // this order.
    default: return {{0, 0}, {32767, 0}, {32767, 32767}, {0, 32767}};
    }
}

void PanelShift::ReadOptions() {
    if (m_SubType == 0) {
        m_Layout = IntField(m_StrValue, 0);
        // A negative time is raised to 0 before the cast, which would otherwise turn it into a
        // very long wait.
        m_PrepareTime = static_cast<uint32_t>(std::max(0, IntField(m_StrValue, 1)));
        return;
    }
    m_Layout = kEdgeLayout;
    const std::optional<std::string> file = measure::OptionField(m_StrValue, 0);
    m_PointTxtFile = file && !file->empty() ? *file : "0";
    m_Exp2mm = IntField(m_StrValue, 1) == 1;
}

// The device gives the size in tenths of a millimetre and the result is in whole millimetres, with
// the rest cut off: 2214 becomes 221. False means that the size could not be read or came out as
// 0, and the caller must not fit with it.
bool PanelShift::ReadPanelSize(bool enlarged) {
    BrisvaneDevice& dev = Device();
    int32_t w = 0, h = 0;
    if (proto::gate::HeadedCalibration(dev.get_firmwareId())) {
        w = MOD_GetUInt16(kWidthUid);
        h = MOD_GetUInt16(kHeightUid);
    } else {
        try {
            w = dev.m_Parameters.get("Phy_W_mm(x10)");
            h = dev.m_Parameters.get("Phy_H_mm(x10)");
        } catch (const ParametersError&) {
            return false;
        }
    }
    // 40 tenths are 4 mm, 2 mm for each of the two opposite edges. A width of 2214 then gives 2254
    // / 10 = 225.
    const int32_t extra = enlarged ? 40 : 0;
    m_TP_Width = (w + extra) / 10;
    m_TP_Height = (h + extra) / 10;
    return m_TP_Width > 0 && m_TP_Height > 0;
}

// q holds A00, A01, A10, A11, B0, B1 in that order. The first four are fixed point with 14
// fraction bits, so 0x4000 stands for 1.0; the last two are plain signed offsets.
bool PanelShift::WriteCalibration(const std::array<int16_t, 6>& q) {
    BrisvaneDevice& dev = Device();
    if (proto::gate::HeadedCalibration(dev.get_firmwareId())) {
        // The cast keeps the bit pattern, so a negative coefficient such as -1 is passed on as
        // 0xFFFF.
        for (int32_t i = 0; i < 4; ++i) MOD_SetUInt16(calib::kFirstUid + i, static_cast<uint16_t>(q[size_t(i)]));
        MOD_SetInt16(calib::kFirstUid + 4, q[4]);
        MOD_SetInt16(calib::kFirstUid + 5, q[5]);
        return dev.ControllerSendParams();
    }
    try {
        // Pairs names and values by index, so calib::kNames has to list the parameters in the
        // order of q. The changes are sent by tx_usb below, which is not reached when a name is
        // rejected.
        for (size_t i = 0; i < q.size(); ++i) dev.m_Parameters.set(calib::kNames[i], "0x" + HexUpper(q[i], 4));
    } catch (const ParametersError&) {
        return false;
    }
    return dev.tx_usb();
}

void PanelShift::Lines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        m_Console += l + kLineEnd;
        m_LogContent += l + kLineEnd;
    }
}

void PanelShift::Execute() {
    if (!BeginExecute("PanelShift::Execute()", 14)) return;
    BrisvaneDevice& dev = Device();
    dev.set_DebugInterfaceOpen(false);
    dev.ControllerStartDebugInterface_KV();
    raise_EventStartRun();
    Pause(200);
    int r;
    if (m_SubType == 2) {
        SetRichText("Inverse Edge Corner from Flash ...", true);
        r = InverseEdge();
    } else {
        SetRichText(
            m_SubType == 1 ? "Compute Edge Corner and Write to Flash ..." : "Measure spot and Write to Flash ...",
            true);
        r = MeasureSpot();
    }
    // 100 is the one return value that counts as a pass; MeasureSpot returns 999 for its failures.
    // The specific error code has been set by Fail before that.
    m_Result = r == 100 ? kResultPass : kResultFail;
    SettleResult();
    dev.ControllerStopDebugInterface_KV();
    FullProgress();
    raise_EventStopRun();
}

// ---------------------------------------------------------------------------
// Measurement

void PanelShift::CatchTouch(usbHidCommunication*) {
    // Handles one touch report while startSequence is subscribed: it stores the position in the
    // ring, raises the count and leaves a mark on the window.
    ConsoleShow("PanelShift::CatchTouch()");
    try {
        BrisvaneDevice& dev = Device();
        TouchesContainer touches(dev.get_nTouchesMax());
        if (!dev.ControllerGetTouches(touches)) return;
        const std::vector<OneTouch>& t = touches.get_touches();
        // Only the first contact is used, and only while its tip switch is set, so a lifted finger
        // adds no sample.
        if (t.empty() || !t[0].get_tipsw()) return;
        const float fx = t[0].get_x(), fy = t[0].get_y();
        // Scales a fraction of the panel to logical units and rounds: 0.5 gives 16383.5, which
        // becomes 16384 in the default rounding mode.
        const measure::LogicalPoint p{static_cast<double>(static_cast<uint16_t>(std::nearbyint(fx * 32767.0f))),
                                      static_cast<double>(static_cast<uint16_t>(std::nearbyint(fy * 32767.0f)))};
        {
            std::lock_guard<std::mutex> lock(m_ringMutex);
            const uint16_t n = m_TouchesReceived.load();
            // The count keeps growing while the slot wraps round: with ten slots, the sample at
            // count 23 replaces the one in slot 3. The check for an empty ring prevents a modulo
            // by zero.
            if (!m_ReceivedXY.empty()) m_ReceivedXY[n % m_ReceivedXY.size()] = p;
            m_TouchesReceived.store(static_cast<uint16_t>(n + 1));
        }
        if (m_FullScreen && !m_FullScreen->IsDisposed()) {
            views::Canvas& c = m_FullScreen->canvas();
            // One pixel back on each axis centres the 3 by 3 mark on the touch.
            const int x = static_cast<int>(fx * static_cast<float>(c.Width())) - 1;
            const int y = static_cast<int>(fy * static_cast<float>(c.Height())) - 1;
            c.FillRectangle(views::colors::Yellow, {x, y, 3, 3});
            m_FullScreen->Refresh();
        }
    } catch (...) {
        // A report that cannot be read or drawn is skipped.
    }
}

// Just raises the flag. The wait loop in startSequence and the target loop in MeasureSpot look at
// it themselves.
void PanelShift::stopSequence() { m_TestCanceled = true; }

// Gets the samples for one target. The edge layout takes them from the form and returns at once;
// the spot layouts draw a cross and wait for touches. Either way the outcome is left in
// m_ReceivedXY and m_TouchesReceived, or in m_TestCanceled.
void PanelShift::startSequence(uint16_t spot) {
    ConsoleShow("PanelShift::startSequence()");
    ReadOptions();
    m_SpotIndex = spot;
    m_SequenceFinished = false;
    if (m_Layout == kEdgeLayout) {
        // The form is shown for the first corner alone and supplies the values of all four, so
        // corners 1 to 3 depend on the call for corner 0 having come first.
        if (spot == 0) {
            OnUi([&] {
                m_PSEdgeForm = std::make_unique<PSEdgeForm>(m_PointTxtFile);
                m_PSEdgeForm->ShowDialog();
                // The window goes now; the later corners use the copy.
                const PSEdgeForm& f = *m_PSEdgeForm;
                m_EdgeValues = {f.DX0(), f.DY0(), f.DX1(), f.DY1(), f.DX2(), f.DY2(), f.DX3(), f.DY3()};
                m_EdgeCanceled = f.m_PressEsc;
                m_PSEdgeForm.reset();
            });
            PumpMessages();
        }
        if (m_EdgeCanceled) {
            m_TestCanceled = true;
            return;
        }
        // Corrections per corner (top left, top right, bottom right, bottom
        // left), 2 mm inward with the enlargement.
        struct Corner {
            size_t dx, dy;
            float inX, inY;
        };
        // The form's pairs run top left, top right, bottom left, bottom right, so the last two
        // entries swap their indexes to follow Targets. Spot 2, bottom right, takes values 6 and
        // 7, and with the enlargement has 2 mm subtracted from each.
        constexpr Corner kCorners[4] = {{0, 1, 2, 2}, {2, 3, -2, 2}, {6, 7, -2, -2}, {4, 5, 2, -2}};
        const Corner& c = kCorners[spot % 4];
        float dx = m_EdgeValues[c.dx], dy = m_EdgeValues[c.dy];
        if (m_Exp2mm) {
            dx += c.inX;
            dy += c.inY;
        }
        const measure::LogicalPoint sample = measure::EdgeSample(m_TargetedXY[spot], dx, dy, m_TP_Width, m_TP_Height);
        std::lock_guard<std::mutex> lock(m_ringMutex);
        // Stored as a single received touch, so that MeasureSpot can average a corner in the same
        // way as a touched spot.
        m_ReceivedXY[0] = sample;
        m_TouchesReceived = 1;
        return;
    }

    // This local reference keeps the window object alive for the whole call, whatever happens to
    // the member in the meantime.
    const std::shared_ptr<FullScreen> fs = m_FullScreen;
    OnUi([&] {
        if (!fs || fs->IsDisposed()) return;
        fs->clearScreen();
    });
    PumpMessages();
    OnUi([&] {
        if (!fs || fs->IsDisposed()) return;
        fs->drawCross({static_cast<int>(m_TargetedXY[spot].x), static_cast<int>(m_TargetedXY[spot].y)});
        fs->Refresh();
    });
    // Reset before subscribing, so that touches made on the previous cross do not count for this
    // one.
    m_TouchesReceived = 0;
    BrisvaneDevice& dev = Device();
    const int token = dev.add_EventTouchReport([this](usbHidCommunication* s) { CatchTouch(s); });

    plat::Clock& clock = plat::processClock();
    int64_t deadline = clock.SteadyMs() + kCaptureMs;
    // With a prepare time of 5 s, the capture window opens after 5 s or as soon as a second touch
    // has arrived, and its 10 s run from that moment. With a prepare time of 0 it is open from the
    // start.
    const int64_t prepared = clock.SteadyMs() + int64_t(m_PrepareTime) * 1000;
    bool open = m_PrepareTime == 0;
    while (!m_TestCanceled && !m_SequenceFinished) {
        const int64_t now = clock.SteadyMs();
        const uint16_t received = m_TouchesReceived;
        // Applies during the prepare time as well: enough touches end the capture at once.
        if (received >= kEnoughSamples) m_SequenceFinished = true;
        if (!open) {
            if (now >= prepared || received > 1) {
                open = true;
                deadline = now + kCaptureMs;
            }
        } else if (now > deadline) {
            m_SequenceFinished = true;
        }
        // Lets pending messages be handled while this loop waits; without it an Esc press could go
        // unnoticed until the time runs out.
        PumpMessages();
        if (!m_SequenceFinished) Pause(kPollMs);
    }
    // The handler captures this, so the subscription must not outlive the capture. It also fixes
    // the count that MeasureSpot reads next.
    dev.remove_EventTouchReport(token);
}

void PanelShift::AskAfterTarget(uint16_t spot, uint16_t received) {
    const std::string head = "Spot location number " + std::to_string(spot) + " is finished. " +
                             std::to_string(received) + " touches received";
    const std::string choices =
        std::string(kLineEnd) + "    Yes: Go to the next spot location" + kLineEnd + "    No: Leave this spot location";
    plat::MessageBoxRequest q;
    q.buttons = plat::Buttons::YesNo;
    // Too few touches do not fail the item by themselves; the user decides. The preselected button
    // then changes from the first, Yes, to the second, No, so that a quick Enter does not accept a
    // thin sample.
    if (received < m_NbOfTouchPerSpot) {
        q.text = head + ", but expecting " + std::to_string(m_NbOfTouchPerSpot) + "." + kLineEnd + kLineEnd +
                 "  Do you want to continue anyway?" + choices;
        q.caption = "Sequence finished - Touches missing";
        q.icon = plat::Icon::Warning;
        q.defaultButton = 1;
    } else {
        q.text = head + "." + kLineEnd + kLineEnd + "  Do you continue ?" + choices;
        q.caption = "Sequence finished";
        q.icon = plat::Icon::Question;
        q.defaultButton = 0;
    }
    const plat::Answer a = plat::prompts().MessageBox(q);
    OnUi([&] {
        if (m_FullScreen && !m_FullScreen->IsDisposed()) m_FullScreen->clearScreen();
    });
    // Taking m_Result off pass is what ends the target loop in MeasureSpot.
    if (a != plat::Answer::Yes) Fail(kUserCancel);
}

bool PanelShift::computeCoefficients() {
    ConsoleShow("PanelShift::computeCoefficients()");
    const std::optional<measure::PanelShiftFit> fit =
        measure::computeCoefficients(m_TargetedXY, m_AveragedXY, m_TP_Width, m_TP_Height);
    // Without a fit the coefficients keep their previous values, so the caller must stop at false
    // and not print or store them.
    if (!fit) return false;
    m_A00 = fit->A00;
    m_A01 = fit->A01;
    m_A10 = fit->A10;
    m_A11 = fit->A11;
    m_B0 = fit->B0;
    m_B1 = fit->B1;
    m_Angle = fit->Angle;
    return true;
}

// Returns 100 on success and 999 otherwise. The steps depend on each other: neutral calibration,
// samples, fit, limit check, then storing. Failures after the reset are not all immediate returns;
// some just change m_Result and let the results be printed before the writes are skipped.
int PanelShift::MeasureSpot() {
    ConsoleShow("PanelShift::MeasureSpot()");
    BrisvaneDevice& dev = Device();
    touchfeed::Ensure(dev);
    m_TestState = ItemFail;
    m_Result = kResultPass;

    ReadOptions();
    // A panel without a size cannot be fitted: nothing is written then.
    const bool sized = ReadPanelSize(m_Layout == kEdgeLayout && m_Exp2mm);
    if (!sized) ConsoleLine("Warning: Panel width and height must not be 0 !!");
    // Writes the identity matrix, 0x4000 being 1.0, and zero offsets, so that an earlier
    // correction does not distort the touches about to be measured. The first test short-circuits,
    // so nothing is sent for a panel without a size.
    if (!sized || !WriteCalibration({0x4000, 0, 0, 0x4000, 0, 0})) {
        if (sized) ConsoleLine("...Error in setting the default parameters in device's RAM.");
        Fail(kParamsError);
        return 999;
    }

    Progress();
    {
        std::lock_guard<std::mutex> lock(m_ringMutex);
        // Sets the ring length that CatchTouch wraps at, and gives the edge path the slot 0 it
        // writes to.
        m_ReceivedXY.assign(m_NbOfTouchPerSpot, {});
    }
    m_TargetedXY = Targets(m_Layout);
    // One average per target at the same index, as the fit pairs the two lists by position.
    m_AveragedXY.assign(m_TargetedXY.size(), {});
    const bool spots = m_Layout != kEdgeLayout;

    if (spots) {
        OnUi([&] {
            m_FullScreen = std::make_shared<FullScreen>(m_ScreenWidth, m_ScreenHeight, false, false, 3);
            m_escToken = m_FullScreen->add_EventCatchEsc([this](FullScreen*) { stopSequence(); });
            m_FullScreen->Show();
            m_FullScreen->BringToFront();
        });
    }

    m_TestCanceled = false;
    m_EdgeCanceled = false;
    for (uint16_t i = 0; i < m_TargetedXY.size() && m_Result == kResultPass; ++i) {
        startSequence(i);
        // The flag stays set for the rest of the loop, so the remaining targets pass through
        // startSequence without waiting for touches, and the cancel is handled after the window is
        // closed.
        if (m_TestCanceled) continue;
        const uint16_t received = m_TouchesReceived;
        {
            std::lock_guard<std::mutex> lock(m_ringMutex);
            m_AveragedXY[i] = measure::AverageSamples(m_ReceivedXY, received);
        }
        if (!spots) continue;
        OnUi([&] {
            if (!m_FullScreen || m_FullScreen->IsDisposed()) return;
            views::Canvas& c = m_FullScreen->canvas();
            const measure::LogicalPoint& a = m_AveragedXY[i];
            // Converts logical units to pixels: on a canvas 1920 wide, 4095 gives 239.95, rounded
            // to 240.
            const auto pixel = [](double v, int n) { return static_cast<uint16_t>(std::nearbyint(v / 32767.0 * n)); };
            const uint16_t px = pixel(a.x, c.Width()), py = pixel(a.y, c.Height());
            try {
                c.Text("(" + std::to_string(px) + ", " + std::to_string(py) + ")", {"Arial", 10}, views::colors::Yellow,
                       {px + 10, py});
                m_FullScreen->Refresh();
            } catch (...) {}
        });
        if (received == 0) {
            OnUi([&] {
                if (m_FullScreen && !m_FullScreen->IsDisposed()) m_FullScreen->clearScreen();
            });
            Fail(kZeroTouch);
        } else {
            AskAfterTarget(i, received);
        }
    }

    if (spots) {
        OnUi([&] {
            // The Esc handler is removed before closing, so that closing the window cannot be
            // taken for a cancel by the user.
            m_FullScreen->remove_EventCatchEsc(m_escToken);
            if (!m_FullScreen->IsDisposed()) m_FullScreen->Close();
        });
    }
    if (m_TestCanceled) {
        ConsoleLine(" Test has been canceled by user.");
        Fail(kUserCancel);
        return 999;
    }

    if (!computeCoefficients()) {
        ConsoleLine("Warning: Inverse Matrix error !!");
        // An earlier code, such as the one for zero touches, explains the failure better than the
        // missing fit and is kept.
        if (m_Result == kResultPass) Fail(kInverseError);
        return 999;
    }

    // From here on the rounded coefficients are used, so the printed values match what is written
    // to the device: 0x3F00 is 16128 / 16384 = 0.984375.
    std::array<measure::Q14Value, 4> q = {measure::ToQ14(m_A00), measure::ToQ14(m_A01), measure::ToQ14(m_A10),
                                          measure::ToQ14(m_A11)};
    m_A00 = q[0].value;
    m_A01 = q[1].value;
    m_A10 = q[2].value;
    m_A11 = q[3].value;
    static constexpr const char* kCoefNames[4] = {"A00", "A01", "A10", "A11"};
    const auto value = [&](size_t i) { return q[i].q / 16384.0; };
    const auto hex = [&](size_t i) { return HexUpper(q[i].q, 4); };
    std::vector<std::string> console{"****** Calibration results ******"};
    for (size_t i = 0; i < 4; ++i)
        console.push_back(std::string("   ") + kCoefNames[i] + " = " + Fixed(value(i), 6) + " ; " + kCoefNames[i] +
                          " (hex) = 0x" + hex(i));
    const double w = m_TP_Width, h = m_TP_Height;
    // The angle is in degrees.
    const double cosAngle = std::cos(static_cast<double>(m_Angle) / 57.29577951308232);
    // B0 and B1 are shifts in units of 1/32768 of the panel: B0 = 328 on a panel 200 mm wide is
    // 328 * 200 / 32768, shown as 2.0020 mm.
    console.insert(
        console.end(),
        {"   B0 = " + std::to_string(m_B0), "   B1 = " + std::to_string(m_B1), "", "   **** For your reference ****",
         "    TP Width = " + std::to_string(m_TP_Width) + " mm ; TP Height = " + std::to_string(m_TP_Height) + " mm",
         "    X shift = " + Fixed(m_B0 * w / 32768, 4) + " mm +/-" + Fixed(w * 500 / 32768, 1) + " um",
         "    Y shift = " + Fixed(m_B1 * h / 32768, 4) + " mm +/-" + Fixed(h * 500 / 32768, 1) + " um",
         "    Theta = " + Fixed(m_Angle, 4) + " degrees +/- 0.01 degrees",
         "    X scale = " + Fixed(value(0) / cosAngle, 6) + " +/- 0.0001",
         "    Y scale = " + Fixed(value(3) / cosAngle, 6) + " +/- 0.0001"});
    for (const std::string& l : console) m_Console += l + kLineEnd;
    // The log gets a shorter form than the console, without the reference values in millimetres
    // and degrees.
    for (size_t i = 0; i < 4; ++i)
        m_LogContent += std::string(kCoefNames[i]) + "=" + Fixed(value(i), 6) + "; " + kCoefNames[i] + "(hex)=0x" +
                        hex(i) + kLineEnd;
    m_LogContent += "B0=" + std::to_string(m_B0) + kLineEnd + "B1=" + std::to_string(m_B1) + kLineEnd;
    SetRichText("", true);

    if (m_Result == kResultPass) {
        // The limits are entered in millimetres while B0 and B1 are fractions of the panel, so the
        // panel size is needed to compare them.
        const measure::ShiftBounds b = measure::ShiftLimits(m_LowLimit, m_HighLimit, m_TP_Width, m_TP_Height);
        if (!b.Holds(m_B0, m_B1)) {
            ConsoleLine(" => X or Y shift out of limit!");
            Fail(kShiftLimit);
            return 999;
        }
    }
    // The edge layout goes on to the writes without asking. For spots, a refusal skips the RAM
    // write below as well as the flash.
    if (m_Result == kResultPass && spots) {
        plat::MessageBoxRequest ask;
        ask.caption = "Brisvane GUI - Message";
        ask.text = "Do you want to write to flash?";
        ask.buttons = plat::Buttons::OkCancel;
        ask.icon = plat::Icon::Question;
        if (plat::prompts().MessageBox(ask) != plat::Answer::Ok) Fail(kFlashDeclined);
    }

    Progress();
    dev.WakeUpTouch();
    if (m_Result == kResultPass) {
        Stage("Write results to device RAM.");
        // StoreInPFlash is handed no values, so the new calibration must have reached the RAM
        // before it is called.
        if (!WriteCalibration({q[0].q, q[1].q, q[2].q, q[3].q, m_B0, m_B1})) {
            ConsoleLine("...Error in writing the parameters in device's RAM.");
            Fail(kRamError);
            return 999;
        }
        StoreInPFlash();
    }
    // Read again because StoreInPFlash returns nothing and reports a failed erase or write through
    // Fail.
    return m_Result == kResultPass ? 100 : 999;
}

// Brackets the flash work: open the stream, disable touch, enable flash, then undo these in
// reverse order. The undo steps stand outside all conditions, so they also run after a failed
// erase or write; do not return early in between.
void PanelShift::StoreInPFlash() {
    BrisvaneDevice& dev = Device();
    SetProgress(2, 0);
    Stage("Write results to device Flash.");
    tp::JobSteps steps(*this);
    steps.OpenDebugStream();
    steps.DisableTouch();
    SetProgress(1, 200);
    if (steps.EnableFlash()) {
        Stage("Erasing Config ...");
        // The flash is erased before it is written, and any result other than 0 is an error code.
        // After a failed erase the write is not attempted.
        int32_t n = dev.PFlashOperation(flash::PFlashErase);
        SetProgress(2, 100);
        if (n != 0) {
            SetRichText(std::string("Warning: Error in erasing the parameters in plash.") + kLineEnd +
                            "Error code = " + std::to_string(n),
                        true);
            Fail(kEraseError);
        } else {
            Stage("Writing the parameters in flash ...");
            n = dev.PFlashOperation(flash::PFlashWrite);
            SetProgress(2, 100);
            if (n != 0) {
                SetRichText(std::string("Error in writing the parameters in plash.") + kLineEnd +
                                "Error code = " + std::to_string(n),
                            true);
                Fail(kFlashWriteError);
            }
        }
    }
    steps.DisableFlash();
    steps.EnableTouch();
    steps.CloseDebugStream();
    Progress();
}
