/*
 * Registers the seven touch-panel kinds with their editor rows and runs the one the sub-type
 * selects. Execute starts the debug interface, calls one sub-mode method and turns a return of 100
 * into a pass. The two limits and the option text mean something different in each sub-mode, so a
 * rows function, its write function and the method that reads the settings must agree on their
 * order. View sub-modes block in RunView until the dialog ends and then read the statistics left
 * in the view object. GetXYData writes its read-out to console and log, and SaveRawData writes
 * frames to a CSV file.
 */
#include "test_program/items/TouchPanel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "controller/BrisvaneDevice.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/items/CalibrationValues.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/RawFrames.h"
#include "test_program/items/TouchFeed.h"
#include "test_program/views/DxDyEntry.h"
#include "test_program/views/FullScreen.h"
#include "test_program/views/ShowTouchData.h"

// The editors' kinds of TouchPanel items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
// Both flags are kept in the limits, where a value above zero counts as on.
void CalibrationRows(TestItem& item, tp::DetailRows& rows) {
    AddBool(rows, "Ctrl AUTOCAL_GEN_CONF", item.getLowLimit() > 0);
    AddBool(rows, "Feedback To 0x060C", item.getHighLimit() > 0);
}
// The first row added by a rows function comes back as value 2, the next as 3, so inserting a row
// shifts the indexes here. This holds for the other pairs below too.
void CalibrationWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.T(2), v.T(3), "0"); }
void TouchDataRows(TestItem& item, tp::DetailRows& rows) {
    AddBool(rows, "Jet Color Display", item.getLowLimit() > 0);
    Add(rows, "Sampling (0:None, 1:Avg, 2:StdDev)", General(item.getHighLimit()), "0", "2");
    AddFileRow(rows, item, "Display (0:Absolute, 1:Relative)", "0", "1");
}
// ShowTouchInfo reads these back as jet colour (low limit), sampling (high limit) and display
// range (option text).
void TouchDataWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.T(2), v.I(3), v.S(4)); }
void XyRows(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "Show Type(0:X/Y, 1:Calib, 2:X/Y/Calib)", Dec(Whole(item.getLowLimit())), "0", "2");
}
// Only the low limit carries a setting; the other two are reset to zero.
void XyWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.I(2), 0, "0"); }
// The timeout and value checks of the Gaussian and reference-image views
// (option fields 0 to count - 1).
void CheckRows(TestItem& item, tp::DetailRows& rows, size_t count) {
    // The labels follow the order of option fields 1 to 4, which is also the order in which
    // ShowGaussian reads its limits.
    static const char* const kLabels[] = {"Check Max. Value (0:Off)", "Check Min. Value (0:Off)",
                                          "Check Avg. Value (0:Off)", "Check StdDev. Value (0:Off)"};
    const std::string o = item.getStrValue();
    Add(rows, "Timeout Exit (0:Off)", FieldOr0(o, 0), "0", "60");
    // Field 0 is the timeout, so label k - 1 belongs to field k. With count 3 the loop adds Max
    // from field 1 and Min from field 2; with count 5 it goes on to Avg and StdDev.
    for (size_t k = 1; k < count; ++k) Add(rows, kLabels[k - 1], FieldOr0(o, k), "0", "80000");
}
// Builds the option text that IntFields later splits. From 3 with count 5 it joins values 3 to 7
// as timeout;max;min;avg;stddev. The first value is taken unconditionally, so count must be at
// least 1.
std::string Joined(const tp::DetailValues& v, size_t from, size_t count) {
    std::string s = v.S(from);
    for (size_t r = from + 1; r < from + count; ++r) s += ";" + v.S(r);
    return s;
}
void GaussianRows(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "Sampling (0:None, 1:Avg, 2:StdDev)", General(item.getHighLimit()), "0", "2");
    CheckRows(item, rows, 5);
}
// 15 sets the four low bits of the low limit, so StatisticsLines prints all four statistics.
void GaussianWrite(TestItem& item, const tp::DetailValues& v) { Set(item, 15, v.I(2), Joined(v, 3, 5)); }
void DxDyRows(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "TP Size - Width(mm)", Fixed2(item.getLowLimit()), "1.00", "16383.00");
    Add(rows, "TP Size - Height(mm)", Fixed2(item.getHighLimit()), "1.00", "16383.00");
}
// The panel size is read as doubles, which keeps the two decimals the rows show.
void DxDyWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.D(2), v.D(3), "0"); }
void RefImageRows(TestItem& item, tp::DetailRows& rows) { CheckRows(item, rows, 3); }
// Values 2 to 4 become timeout, max and min. The high limit is a constant here because
// ShowRefImage sets its show type itself.
void RefImageWrite(TestItem& item, const tp::DetailValues& v) { Set(item, 15, 1, Joined(v, 2, 3)); }
void RawRows(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "Frame Count", Dec(Whole(item.getLowLimit())), "1", "16");
    Add(rows, "Type (0:Raw, 1:Proc, 2:Ref)", Dec(Whole(item.getHighLimit())), "0", "2");
    AddFileRow(rows, item, "Title of File Name", "-", "-");
}
// An empty frame count is stored as 1, the smallest count the row allows.
void RawWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.S(2).empty() ? 1 : v.I(2), v.I(3), v.S(4)); }
}  // namespace

// The sub-type numbers here are also the indexes into kSubModes and kStageTexts and the cases of
// the switch in Execute. A new kind needs an entry in each of them, and the xmlName here matches
// the one SetupDesc takes from kSubModes.
KVX_DEFINE_ITEM_CLASS(kTouchPanelClass, tp::ItemClass::Of<TouchPanel>("TouchPanel", {"TouchPanel"},
                                                                      {.prepareEnv = tp::PrepareSize::Program},
                                                                      {{.subType = 0,
                                                                        .itemName = "Calibration",
                                                                        .code = 9000,
                                                                        .xmlType = "TouchPanel",
                                                                        .xmlName = "Calibration",
                                                                        .rows = CalibrationRows,
                                                                        .write = CalibrationWrite},
                                                                       {.subType = 1,
                                                                        .itemName = "Show Touch Data",
                                                                        .code = 9001,
                                                                        .xmlType = "TouchPanel",
                                                                        .xmlName = "Show Touch Data",
                                                                        .rows = TouchDataRows,
                                                                        .write = TouchDataWrite},
                                                                       {.subType = 2,
                                                                        .itemName = "Get X/Y Value",
                                                                        .code = 9002,
                                                                        .xmlType = "TouchPanel",
                                                                        .xmlName = "Get X/Y Value",
                                                                        .rows = XyRows,
                                                                        .write = XyWrite},
                                                                       {.subType = 3,
                                                                        .itemName = "Show Gaussian",
                                                                        .code = 9003,
                                                                        .xmlType = "TouchPanel",
                                                                        .xmlName = "Show Gaussian",
                                                                        .rows = GaussianRows,
                                                                        .write = GaussianWrite},
                                                                       {.subType = 4,
                                                                        .itemName = "DX/DY Manual",
                                                                        .code = 9004,
                                                                        .xmlType = "TouchPanel",
                                                                        .xmlName = "DX/DY Manual",
                                                                        .rows = DxDyRows,
                                                                        .write = DxDyWrite},
                                                                       {.subType = 5,
                                                                        .itemName = "Show Ref Image",
                                                                        .code = 9005,
                                                                        .xmlType = "TouchPanel",
                                                                        .xmlName = "Show Ref Image",
                                                                        .rows = RefImageRows,
                                                                        .write = RefImageWrite},
                                                                       {.subType = 6,
                                                                        .itemName = "Save Raw Data",
                                                                        .code = 9006,
                                                                        .xmlType = "TouchPanel",
                                                                        .xmlName = "Save Raw Data",
                                                                        .rows = RawRows,
                                                                        .write = RawWrite}}))

namespace {

constexpr ItemCode kConfigWrite{2602, "Reading Configuration Error"};
constexpr ItemCode kStoreEmpty{2603, "Parameters Is Null"};
constexpr ItemCode kStoreRead{2604, "Reading Parameters Error"};
constexpr ItemCode kConfigRead{2605, "Writing Configuration Error"};
constexpr ItemCode kNoiseRange{2713, "Noise is over range"};
constexpr ItemCode kRefMaxLow{2715, "Max Ref Image is too low"};
constexpr ItemCode kRefMinLow{2716, "Min Ref Image is too low"};
// The raw-data file: a frame (or the frame size) that cannot be read, a
// file that cannot be written.
constexpr ItemCode kRawDataRead{2606, "Reading Raw Data Error"};
constexpr ItemCode kRawDataSave{2607, "Saving Raw Data File Error"};

// Defaults that SetupDesc copies into an item of the sub-mode.
struct SubMode {
    const char* xmlName;
    const char* shown;
    const char* description;
    double low;
    // When false, SetupDesc leaves the item's high limit alone and the high value below is
    // ignored.
    bool setsHigh;
    double high;
};

// Indexed by ModeIndex, so the position of an entry is its sub-type number.
constexpr std::array<SubMode, 7> kSubModes{{
    {"Calibration", "Calibration", "Calibration is intended to calibration touch panel", 0, false, 0},
    {"Show Touch Data", "Show Touch Data", "Show Touch Data is intended to show touch finger information", 15, false,
     0},
    {"Get X/Y Value", "Get X/Y/Calib Value",
     "Get X/Y/Calib Value is intended to get X0, Xn, Y0, Yn, CALIBRATION_A[n], CALIBRATION_B[n] values", 0, false, 0},
    {"Show Gaussian", "Show Gaussian", "Show Gaussian is intended to show touch frame information", 15, true, 1},
    {"DX/DY Manual", "DX/DY Manual", "DX/DY Manual is intended to set DX, DY values in Flash", 1, true, 1},
    {"Show Ref Image", "Show Ref Image", "Show Ref Image is intended to show touch ref frame information", 15, true, 1},
    {"Save Raw Data", "Save Raw Data", "Save Raw Data is intended to save Raw Data of N frames to the CSV file", 0,
     false, 0},
}};

// Same order and length as kSubModes, since Execute uses one index for both.
constexpr std::array<const char*, 7> kStageTexts{"Calibration ...",   "Show Touch Data ...", "Get X/Y/Calib Value ...",
                                                 "Show Gaussian ...", "DX/DY Manual ...",    "Show Ref Image ...",
                                                 "Save Raw Data ..."};

// Sub-types beyond the table fall on the last entry: 9 gives 6, Save Raw Data. This keeps the
// table lookups in range.
size_t ModeIndex(uint32_t subType) { return std::min<size_t>(subType, kSubModes.size() - 1); }

// Blocks the calling worker until fn has run, which is why the lambdas passed in may capture
// locals by reference.
void OnUi(const std::function<void()>& fn) { plat::dispatcher().RunAndWait(fn); }

// A limit as an integer, truncated; NaN 0, beyond the range its end.
int32_t IntOf(double v) {
    // NaN compares false with both bounds below and would otherwise reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    // A double outside the int32 range must not be cast either, so the ends are handled first: 3e9
    // gives 2147483647, while 2.9 passes through and gives 2.
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The integer fields of an option text. The fields are separated by ";";
// the one-item jobs join them with "," as well, so either counts. A field
// that is missing or not a number is 0.
std::vector<int32_t> IntFields(const std::string& text, size_t n) {
    // The result has n entries whatever the text holds, so callers may index it without a check.
    // "5;200" with n = 5 gives 5, 200, 0, 0, 0.
    std::vector<int32_t> out(n, 0);
    size_t start = 0, i = 0;
    while (i < n) {
        const size_t at = text.find_first_of(";,", start);
        const std::string field = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        out[i++] = ParseDecimal<int32_t>(field).value_or(0);
        // Has to leave here when no separator is left: npos + 1 wraps to 0 and the scan would
        // start again at the beginning of the text.
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

// Pads the parts of the file name to a fixed width: 7 becomes "07", 12 stays "12".
std::string TwoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TouchPanel::TouchPanel(const tp::ItemInit& init) : TestItem(init) {
    SetupDesc(init.subType);
    m_WindowHandle = init.windowHandle;
}
TouchPanel::TouchPanel(const TouchPanel& source) : TestItem(source) {
    // SetupDesc writes the sub-mode's default limits, so the settings of the source are applied
    // after it; in the other order the defaults would win.
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

// Defined here, where ShowTouchData and DxDyEntry are complete types. The header only
// forward-declares them, and unique_ptr needs the full type to delete its object.
TouchPanel::~TouchPanel() = default;

// Sets the texts and default limits for a sub-type. Calling it on a configured item replaces its
// low limit, so settings must be applied afterwards.
void TouchPanel::SetupDesc(uint32_t SubType) {
    ConsoleShow("TouchPanel::SetupDesc()");
    const SubMode& m = kSubModes[ModeIndex(SubType)];
    m_XML_TestType = "TouchPanel";
    m_XML_TestName = m.xmlName;
    m_Type = std::string("TouchPanel\t: ") + m.shown;
    m_Description = m.description;
    // Keeps the number as given, even above 6; Execute maps it through ModeIndex again.
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
    m_LowLimit = 0;
    m_LowLimit = m.low;
    if (m.setsHigh) m_HighLimit = m.high;
}

void TouchPanel::Dispose(bool disposing) {
    if (disposing) {
        // The views can be null, because PrepareEnv makes none without a device. They are disposed
        // before the base class, and the objects themselves stay until the destructor.
        if (ShowTouchData_wnd) ShowTouchData_wnd->Dispose(true);
        if (DxDyEntry_wnd) DxDyEntry_wnd->Dispose(true);
    }
    TestItem::Dispose(disposing);
}

void TouchPanel::PrepareEnv(WindowHandle, WindowHandle, int32_t p_ScreenW, int32_t p_ScreenH) {
    ConsoleShow("TouchPanel::PrepareEnv()");
    ScreenWidth = p_ScreenW;
    ScreenHeight = p_ScreenH;
    touchWindowWidth = p_ScreenW;
    touchWindowHeight = p_ScreenH;
    // The sizes are stored even without a device, but the windows below need one.
    if (!m_BrisvaneDevice) return;
    // The full-screen window belongs to the device object, so a new PrepareEnv replaces the one
    // that other users of the device see.
    m_BrisvaneDevice->m_FullScreen = std::make_shared<FullScreen>(p_ScreenW, p_ScreenH, true, 3);
    ShowTouchData_wnd = std::make_unique<ShowTouchData>(m_BrisvaneDevice);
    DxDyEntry_wnd = std::make_unique<DxDyEntry>(m_BrisvaneDevice);
}

// ---------------------------------------------------------------------------
// The run

void TouchPanel::Execute() {
    // When the start is refused, nothing below runs: no debug interface, no run events and no
    // result from a sub-mode.
    if (!BeginExecute("TouchPanel::Execute()", 5)) return;
    BrisvaneDevice& dev = Device();
    dev.set_DebugInterfaceOpen(false);
    dev.ControllerStartDebugInterface_KV();
    raise_EventStartRun();
    Pause(200);

    const size_t mode = ModeIndex(m_SubType);
    SetRichText(kStageTexts[mode], true);
    // Starts as the fail number; the switch replaces it with the sub-mode's own answer.
    int result = 999;
    switch (mode) {
    case 0: result = Calibration(); break;
    case 1: result = ShowTouchInfo(); break;
    case 2: result = GetXYData(); break;
    case 3: result = ShowGaussian(); break;
    case 4: result = DXDY_Manual(); break;
    case 5: result = ShowRefImage(); break;
    default: result = SaveRawData(); break;
    }
    // The return value decides, whatever the sub-mode left in m_Result. Any number other than 100
    // is a fail.
    m_Result = result == 100 ? kResultPass : kResultFail;
    SettleResult();

    // Sub-modes return here on pass and fail alike, so the interface is stopped and the stop event
    // raised after either outcome.
    dev.ControllerStopDebugInterface_KV();
    FullProgress();
    raise_EventStopRun();
}

// Writes the same text to console and log, each line with its own line end. An empty list adds
// nothing.
void TouchPanel::Lines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        m_Console += l + kLineEnd;
        m_LogContent += l + kLineEnd;
    }
}

void TouchPanel::RunView(const std::function<void(ShowTouchData&)>& setup) {
    OnUi([&] {
        // Made here when PrepareEnv left none. The item keeps the view after the dialog closes, so
        // callers can dereference ShowTouchData_wnd once RunView has returned.
        if (!ShowTouchData_wnd) ShowTouchData_wnd = std::make_unique<ShowTouchData>(m_BrisvaneDevice);
        ShowTouchData& v = *ShowTouchData_wnd;
        // The settings go in before PreSetEnv and the dialog, so the view starts with them.
        setup(v);
        v.PreSetEnv();
        // Modal: PreClrEnv runs after the dialog has ended, and the caller waits in RunView for
        // that whole time.
        v.ShowDialog();
        v.PreClrEnv();
    });
}

// Needs a RunView before it, since it reads the view without a null check. The bits of the low
// limit pick the lines: 5 (1 + 4) prints Max and Avg, 15 prints all four.
void TouchPanel::StatisticsLines() {
    const ShowTouchData& v = *ShowTouchData_wnd;
    const int32_t bits = IntOf(m_LowLimit);
    std::vector<std::string> lines;
    if (bits & 1) lines.push_back("Processing_Max=" + std::to_string(v.m_reg_max));
    if (bits & 2) lines.push_back("Processing_Min=" + std::to_string(v.m_reg_min));
    if (bits & 4) lines.push_back("Processing_Avg=" + std::to_string(v.m_reg_mean));
    if (bits & 8) lines.push_back("Processing_StdDev=" + std::to_string(v.m_reg_std));
    Lines(lines);
}

// ---------------------------------------------------------------------------
// Touch data view

int TouchPanel::ShowTouchInfo() {
    ConsoleShow("TouchPanel::ShowTouchInfo()");
    MOD_SetImageSrc(0, true);
    Pause(500);
    // Registered before RunView, which does not return until the dialog has closed.
    touchfeed::Ensure(Device());
    RunView([this](ShowTouchData& v) {
        v.m_Display = true;
        // The low limit is the colour switch in this sub-mode, not a bit mask, so the statistics
        // below are printed without asking StatisticsLines.
        v.m_JetColor = IntOf(m_LowLimit);
        v.m_ShowType = IntOf(m_HighLimit);
        v.m_ShowRange = ParseDecimal<int32_t>(m_StrValue).value_or(0);
    });
    const ShowTouchData& v = *ShowTouchData_wnd;
    std::vector<std::string> lines{
        "Processing_Max=" + std::to_string(v.m_reg_max), "Processing_Min=" + std::to_string(v.m_reg_min),
        "Processing_Avg=" + std::to_string(v.m_reg_mean), "Processing_StdDev=" + std::to_string(v.m_reg_std)};
    // Ten touch slots are logged whether or not they were used; the text counts from 1 while the
    // arrays count from 0.
    for (size_t i = 0; i < 10; ++i)
        lines.push_back("X_coord[" + std::to_string(i + 1) + "]=" + std::to_string(v.m_finger_X_End[i]) + ", Y_coord[" +
                        std::to_string(i + 1) + "]=" + std::to_string(v.m_finger_Y_End[i]));
    lines.push_back("Timestamp(16 bits)=" + std::to_string(v.m_TimeStamp16_End));
    lines.push_back("Timestamp(32 bits)=" + std::to_string(v.m_TimeStamp32_End));
    lines.push_back("Timestamp(sec)=" + std::to_string(v.m_TimeStampSec_End));
    Lines(lines);
    // Nothing is compared with a limit here, so the sub-mode passes once the view has closed.
    return 100;
}

int TouchPanel::ShowGaussian() {
    ConsoleShow("TouchPanel::ShowGaussian()");
    MOD_SetImageSrc(0, true);
    Pause(500);
    // Order of the fields: timeout, max, min, avg, stddev, as GaussianWrite joins them.
    const std::vector<int32_t> f = IntFields(m_StrValue, 5);
    RunView([&](ShowTouchData& v) {
        v.m_Display = false;
        v.m_ShowData = IntOf(m_LowLimit);
        v.m_ShowType = IntOf(m_HighLimit);
        v.m_TimeoutExit = f[0];
        v.m_Max_Limit = f[1];
        v.m_Min_Limit = f[2];
        v.m_Avg_Limit = f[3];
        v.m_StdDev_Limit = f[4];
        v.m_Gaussian_Mode = 1;
        v.m_ShowRange = 0;
        v.SetClientSize(280, 150);
    });
    StatisticsLines();
    const ShowTouchData& v = *ShowTouchData_wnd;
    const int32_t type = IntOf(m_HighLimit);
    // Pairs each limit with its statistic, so the loop below can treat the four checks alike.
    const std::array<std::pair<int32_t, uint32_t>, 4> checks{
        {{f[1], v.m_reg_max}, {f[2], v.m_reg_min}, {f[3], v.m_reg_mean}, {f[4], v.m_reg_std}}};
    bool fail = false;
    for (auto [limit, value] : checks) {
        // Zero switches a check off. Missing or unreadable fields also arrive as 0 from IntFields
        // and are skipped the same way.
        if (limit == 0) continue;
        // Signed comparison: a negative limit is below every statistic.
        if (type == 2 && int64_t(value) > int64_t(limit)) fail = true;
        // The direction depends on the sampling type. For StdDev (2) a limit is a ceiling: with
        // limit 50 a value of 63 fails. For None and Avg (0, 1) it is a floor: with the same limit
        // 63 passes and 40 fails.
        if ((type == 0 || type == 1) && int64_t(value) < int64_t(limit)) fail = true;
    }
    if (!fail) return 100;
    Fail(kNoiseRange);
    return 999;
}

int TouchPanel::ShowRefImage() {
    ConsoleShow("TouchPanel::ShowRefImage()");
    // Switches the controller to the reference image (8) for the view; source 0 is selected again
    // below.
    MOD_SetImageSrc(8, true);
    Pause(500);
    const std::vector<int32_t> f = IntFields(m_StrValue, 3);
    RunView([&](ShowTouchData& v) {
        v.m_Display = false;
        v.m_ShowData = IntOf(m_LowLimit);
        // Fixed, so the item's high limit has no influence in this sub-mode.
        v.m_ShowType = 1;
        v.m_TimeoutExit = f[0];
        v.m_Max_Limit = f[1];
        v.m_Min_Limit = f[2];
        v.m_Gaussian_Mode = 0;
        v.m_ShowRange = 0;
        v.SetClientSize(280, 160);
    });
    StatisticsLines();
    // Source 0 is restored before the limits are checked, so the early fail returns below leave it
    // selected too.
    MOD_SetImageSrc(0, true);
    Pause(500);
    const ShowTouchData& v = *ShowTouchData_wnd;
    // Both limits are floors, and 0 turns one off. With limit 200 and a measured maximum of 180
    // the item fails here, and the minimum is then not looked at.
    if (f[1] != 0 && int64_t(f[1]) > int64_t(v.m_reg_max)) {
        Fail(kRefMaxLow);
        return 999;
    }
    if (f[2] != 0 && int64_t(f[2]) > int64_t(v.m_reg_min)) {
        Fail(kRefMinLow);
        return 999;
    }
    return 100;
}

// ---------------------------------------------------------------------------
// Read-out

int TouchPanel::GetXYData() {
    ConsoleShow("TouchPanel::GetXYData()");
    const int32_t mode = IntOf(m_LowLimit);
    // Touch is off only while the stored configuration is read. It is enabled again before the
    // outcome is asked for, so a failed read does not leave it off.
    MOD_DisableTouch();
    // A starting value for the steps below; Execute sets the final result from the return value.
    m_Result = kResultPass;
    tp::JobSteps steps(*this);

    steps.ReadStoredConfiguration({kConfigWrite, {kStoreEmpty, kStoreRead}, kConfigRead});
    MOD_EnableTouch();
    const bool good = steps.passing();

    // The lines are written after a failed read as well, with zeros, so the log has the same
    // layout either way.
    std::vector<std::string> lines;
    // Mode 0 prints the active area, 1 the calibration values and 2 both.
    if (mode == 0 || mode == 2) {
        uint16_t x1 = 0, xn = 0, y1 = 0, yn = 0, w = 0, h = 0;
        if (good) {
            try {
                MOD_GetPhyParams(x1, xn, y1, yn, w, h);
            } catch (const ParametersError&) {
                // The call fills its arguments by reference, so they are cleared in case some were
                // already set before the exception.
                x1 = xn = y1 = yn = 0;
            }
        }
        lines.push_back("Phy_X0=" + std::to_string(x1));
        lines.push_back("Phy_Xn=" + std::to_string(xn));
        lines.push_back("Phy_Y0=" + std::to_string(y1));
        lines.push_back("Phy_Yn=" + std::to_string(yn));
    }
    if (mode == 1 || mode == 2) {
        // After a failed read the calibration values are not fetched; an empty set stands in for
        // them.
        const calib::Values v = good ? calib::Read(*this) : calib::Values{};
        // The first four values are printed in hexadecimal, the last two in decimal.
        for (size_t i = 0; i < 4; ++i)
            lines.push_back(std::string(calib::kNames[i]) + "(H)=" + (good ? HexUpper(v[i], 4) : "0"));
        for (size_t i = 4; i < 6; ++i) lines.push_back(std::string(calib::kNames[i]) + "=" + std::to_string(v[i]));
    }
    Lines(lines);
    return good ? 100 : 999;
}

// ---------------------------------------------------------------------------
// Raw-data file

std::string TouchPanel::RawDataFileName(int source) const {
    const plat::LocalTime t = plat::processClock().LocalNow();
    // The option text is the title. "Lot" with source 8 starts the name with "Lot_Ref_"; an empty
    // title gives "0_Ref_".
    const std::string prefix = (m_StrValue.empty() ? std::string("0") : m_StrValue) + "_";
    const char* word = source == 1 ? "Proc_" : source == 8 ? "Ref_" : "Raw_";
    return prefix + word + std::to_string(t.year) + TwoDigits(t.month) + TwoDigits(t.day) + "_" + TwoDigits(t.hour) +
           TwoDigits(t.minute) + TwoDigits(t.second) + ".csv";
}

// Writes one header and then the frames, row by row. The area bounds are inclusive: y1 = 2 and yn
// = 5 make 4 rows.
std::string TouchPanel::RawDataText(const std::vector<std::vector<uint16_t>>& frames, int x1, int xn, int y1, int yn,
                                    int frameW) {
    std::string text =
        "Rows count = " + std::to_string(yn - y1 + 1) + " ; Columns count = " + std::to_string(xn - x1 + 1) + kLineEnd;
    for (const std::vector<uint16_t>& f : frames) {
        for (int cd = y1; cd <= yn; ++cd) {
            for (int cs = x1; cs <= xn; ++cs) {
                // Frames are stored row by row at full frame width, not area width: cd = 2, cs = 3
                // and frameW = 10 give index 23.
                const size_t i = size_t(cd) * size_t(frameW) + size_t(cs);
                // A position past the end of the frame is written as 0, so rows keep their column
                // count. Each value, the last included, is followed by a comma.
                text += std::to_string(i < f.size() ? f[i] : 0) + ",";
            }
            text += kLineEnd;
        }
        // The empty line separates one frame from the next.
        text += kLineEnd;
    }
    return text;
}

int TouchPanel::SaveRawData() {
    ConsoleShow("TouchPanel::SaveRawData()");
    BrisvaneDevice& dev = Device();
    dev.set_DebugInterfaceOpen(false);
    dev.ControllerStartDebugInterface_KV();
    raise_EventStartRun();

    const int32_t high = IntOf(m_HighLimit);
    // Maps the editor's type to the image source: 0 to 0 (raw), 1 to 1 (processed), 2 and above to
    // 8 (reference). RawDataFileName expects the source, not the type.
    const int source = high >= 2 ? 8 : high <= 0 ? 0 : 1;
    MOD_SetImageSrc(source, false);
    Pause(500);

    // A frame that cannot be read or a file that cannot be written fails
    // the item; the file keeps what earlier runs wrote.
    auto fail = [&](const ItemCode& code, const char* warning) {
        ConsoleLine(warning);
        Fail(code);
        dev.ControllerStopDebugInterface_KV();
        return 999;
    };
    uint16_t x1 = 0, xn = 0, y1 = 0, yn = 0, w = 0, h = 0;
    try {
        // Supplies the area for the text and the frame size for the buffer, so it has to succeed
        // before a frame is read.
        MOD_GetPhyParams(x1, xn, y1, yn, w, h);
    } catch (const ParametersError&) {
        return fail(kRawDataRead, "Warning: Reading Raw Data error !!");
    }
    // Brings the limit into a range where the integer cast is defined; NaN counts as 0.
    const double low = std::isnan(m_LowLimit) ? 0 : std::clamp(m_LowLimit, -4294967295.0, 4294967295.0);
    // Only the low 16 bits count. 65537 becomes 1, and -1 becomes 65535, which the clamp below
    // cuts to 16.
    const uint32_t count = static_cast<uint32_t>(static_cast<int64_t>(low)) & 0xFFFF;
    // At least one frame is taken: a limit of 0 gives 1, 2.9 gives 2 and 40 gives 16.
    const int frames = int(std::clamp<uint32_t>(count, 1, 16));

    std::vector<std::vector<uint16_t>> captured;
    std::vector<uint16_t> frame(size_t(w) * h, 0);
    for (int k = 0; k < frames; ++k) {
        // One unreadable frame ends the run and drops those already captured, since the file is
        // written after the loop.
        if (!rawframes::Read(dev, frame)) return fail(kRawDataRead, "Warning: Reading Raw Data error !!");
        Pause(200);
        // Stores a copy, because the same buffer is filled again in the next round.
        captured.push_back(frame);
    }
    Progress();

    const std::string path = AppendCurrentPath(RawDataFileName(source));
    std::string content;
    // The name is exact to the second, so a second run with the same title and source within that
    // second finds this file and adds to it.
    if (plat::FileExists(path)) {
        const std::optional<std::string> earlier = plat::ReadFile(path);
        // Leaves before the write: going on without the earlier text would replace the file with
        // the new frames alone.
        if (!earlier) return fail(kRawDataSave, "Warning: Saving Raw Data file error !!");
        content = *earlier;
    }
    content += RawDataText(captured, x1, xn, y1, yn, w);
    // Writes the earlier text and the new frames together as one whole file instead of appending
    // in place.
    if (!plat::WriteFileAtomic(path, content)) return fail(kRawDataSave, "Warning: Saving Raw Data file error !!");
    Progress();
    Pause(500);
    dev.ControllerStopDebugInterface_KV();
    return 100;
}
