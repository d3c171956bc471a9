#include "test_program/items/ShortCheck.h"

#include <algorithm>
#include <cstdlib>

#include "controller/BrisvaneDevice.h"
#include "platform/Dispatcher.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/RawFrames.h"
#include "test_program/views/FullScreen.h"
#include "test_program/views/MatrixView.h"

// The editors' kinds of ShortCheck items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
void StdRows(TestItem& item, tp::DetailRows& rows) {
    DefaultOption(item, "0;0;0;90;0");
    const std::string o = item.getStrValue();
    Add(rows, "Low Limit(%)", Clamped(item.getLowLimit(), 10, 100), "10", "100");
    Add(rows, "High Limit(%)", Clamped(item.getHighLimit(), 10, 200), "10", "200");
    AddSampleRows(rows, o);
    const int32_t ch = Field(o, 3);
    Add(rows, "Sample Channel(%)", Dec(ch < 10 ? 90 : std::min(ch, 100)), "10", "100");
    AddBool(rows, "Save Data to Log", Field(o, 4) > 0);
}
void StdWrite(TestItem& item, const tp::DetailValues& v) {
    Set(item, v.I(2), v.I(3),
        v.S(4) + ";" + v.S(5) + v.Flag(6) + ";" + std::to_string(v.S(7).empty() ? 90 : v.I(7)) + v.Flag(8));
}
void CdRows(TestItem& item, tp::DetailRows& rows) {
    item.setLowLimit(0);
    DefaultOption(item, "1;0;0;0");
    const std::string o = item.getStrValue();
    Add(rows, "High Limit", Clamped(item.getHighLimit(), 0, 65535), "0", "65535");
    AddSampleRows(rows, o);
    AddBool(rows, "Save Data to Log", Field(o, 3) > 0);
}
void CdWrite(TestItem& item, const tp::DetailValues& v) {
    Set(item, 0, v.I(2), v.S(3) + ";" + v.S(4) + v.Flag(5) + v.Flag(6));
}
}  // namespace

KVX_DEFINE_ITEM_CLASS(kShortCheckClass,
                      tp::ItemClass::Of<ShortCheck>("ShortCheck", {"ShortCheck"},
                                                    {.prepareEnv = tp::PrepareSize::Screen, .fileTypeIsXmlType = true},
                                                    {{.subType = 0,
                                                      .itemName = "Short Check - Std",
                                                      .code = 2100,
                                                      .xmlType = "ShortCheck",
                                                      .xmlName = "Short Check - Std",
                                                      .rows = StdRows,
                                                      .write = StdWrite,
                                                      .keepsName = true},
                                                     {.subType = 1,
                                                      .itemName = "Short Check - CD",
                                                      .code = 2101,
                                                      .xmlType = "ShortCheck",
                                                      .xmlName = "Short Check - CD",
                                                      .rows = CdRows,
                                                      .write = CdWrite,
                                                      .keepsName = true}}))

namespace {

constexpr ItemCode kCsMin{3002, "CS_MIN Is Error"};
constexpr ItemCode kCsMax{3003, "CS_MAX Is Error"};
constexpr ItemCode kImageError{3004, "Get Image Data Is Error"};
constexpr ItemCode kReadingConfig{3005, "Reading Configuration Error"};
constexpr ItemCode kGetParams{3006, "Get Parameters Error"};
constexpr ItemCode kSetParams{3007, "Set Parameters Error"};
constexpr ItemCode kWritingConfig{3008, "Writing Configuration Error"};
constexpr ItemCode kSampleLine{3009, "Sample line is too low"};
constexpr ItemCode kCdMax{3011, "CD_MAX Is Error"};
// Field order for sub-type 0: frame count, channel mode, show matrix, sample-line percentage, log
// all values.
constexpr const char* kDefaultOptions = "1;0;0;90;0";

std::string Join(const std::vector<uint32_t>& v) {
    std::string s;
    // The comma goes before each element but the first, so {3, 5} gives "3,5" and an empty vector
    // gives an empty string.
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

}  // namespace

const std::vector<ShortCheck::TestParameter>& ShortCheck::TestParameters() {
    // Setup5Params pairs these rows with m_Saved by index, so a change of order affects both the
    // save and the write-back.
    static const std::vector<TestParameter> kParams = {
        {"TEST0", 8},         {"DAQ_CONF10", 0xDA}, {"DAQ_CONF14", 0x91}, {"DAQ_CONF15", 0x31},
        {"DAQ_CONF13", 0xE4}, {"CD_CHNSEL0", 0},    {"CD_CHNSEL1", 0},    {"CD_CHNSEL2", 0},
        {"CD_CHNSEL3", 0},    {"CD_CHNSEL4", 0},    {"CD_CHNSEL5", 0},
    };
    return kParams;
}

ShortCheck::ShortCheck(const tp::ItemInit& init) : TestItem(init) {
    SetupDesc(init.subType);
    m_StrValue = kDefaultOptions;
}
ShortCheck::ShortCheck(const ShortCheck& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

void ShortCheck::SetupDesc(uint32_t SubType) {
    ConsoleShow("ShortCheck::SetupDesc()");
    m_SubType = SubType;
    m_XML_TestType = "ShortCheck";
    // Any sub-type other than 0 counts as the CD check; Execute and DrawMatrix split on the same
    // condition.
    if (SubType == 0) {
        m_XML_TestName = "Short Check - Std";
        m_Description =
            "Short Check test is intended to check bad contact on the CS pins. It reads many raw data "
            "frames, and compute the standard deviation of the data per column.";
    } else {
        m_XML_TestName = "Short Check - CD";
        m_Description =
            "Short Check test is intended to check bad contact on the CD pins. It reads many raw data "
            "frames, and compute the averaged of the data per column.";
    }
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    m_enConsole = true;
    m_enLog = true;
}

void ShortCheck::Dispose(bool disposing) { TestItem::Dispose(disposing); }

void ShortCheck::PrepareEnv(WindowHandle, WindowHandle, int32_t width, int32_t height) {
    ConsoleShow("ShortCheck::PrepareEnv()");
    if (m_BrisvaneDevice) matrixwin::Prepare(*m_BrisvaneDevice, m_Drawing, width, height);
}

// ---------------------------------------------------------------------------
// Test parameters

bool ShortCheck::Setup5Params(bool DebugValue) {
    ConsoleShow("ShortCheck::Setup5Params()");
    BrisvaneDevice& dev = Device();
    Parameters& table = dev.m_Parameters;
    // Failures below clear ok instead of returning, so that control still reaches MOD_EnableTouch.
    MOD_DisableTouch();
    SetRichText("Writing Configuration ...", true);
    bool ok = dev.rx_usb();
    if (ok) {
        table.setConfiguration(table.getConfiguration());
    } else {
        ConsoleLine("Warning: Writing Configuration error !!");
        Fail(kWritingConfig);
    }
    std::vector<int32_t> values;
    if (ok && DebugValue) {
        std::vector<int32_t> saved;
        try {
            for (const TestParameter& p : TestParameters()) {
                saved.push_back(table.get(p.name));
                values.push_back(p.value);
            }
            // Reached only when all the reads succeeded. A throw part-way leaves m_Saved as it
            // was, so it never holds a partial set.
            m_Saved = std::move(saved);
        } catch (const ParametersError&) {
            ConsoleLine("Warning: Get Parameters Error !!");
            Fail(kGetParams);
            ok = false;
        }
    } else if (ok) {
        values = m_Saved;
        // Nothing was saved: there is nothing to write back.
        if (values.size() != TestParameters().size()) {
            ConsoleLine("Warning: Set Parameters Error !!");
            Fail(kSetParams);
            ok = false;
        }
    }
    if (ok) {
        try {
            // On both paths values has one entry per TestParameters() row here, so the index pairs
            // name and value. An error ends the loop and skips the transfer below.
            for (size_t i = 0; i < values.size(); ++i) table.set(TestParameters()[i].name, values[i]);
        } catch (const ParametersError&) {
            ConsoleLine("Warning: Set Parameters Error !!");
            Fail(kSetParams);
            ok = false;
        }
    }
    if (ok) {
        SetRichText("Reading Configuration ...", true);
        ok = dev.tx_usb();
        if (ok) {
            table.setConfiguration(table.getConfiguration());
        } else {
            ConsoleLine("Warning: Reading Configuration error !!");
            Fail(kReadingConfig);
        }
    }
    MOD_EnableTouch();
    if (!ok) return false;
    Pause(2000);
    return true;
}

// ---------------------------------------------------------------------------
// The run

void ShortCheck::AddLine(const std::string& line) {
    m_Console += line + kLineEnd;
    m_LogContent += line + kLineEnd;
}

// The return value tells whether the steps were compared at all, not whether they passed:
// out-of-limit steps still return true, so the matrix view can show them.
bool ShortCheck::TestColumns(const measure::AreaStats& s, int sampleLine, int logAll) {
    const measure::StepReference r = measure::ReferenceStep(s.csAvg);
    AddLine("CS_avg sample line=" + std::to_string(s.nCS - r.minorityCount) + " (" + std::to_string(s.nCS) + ")");
    AddLine("CS_avg spec value=" + std::to_string(r.spec));
    if (logAll > 0) AddLine("CS_avg all value=" + Join(s.csAvg));
    // A percentage equal to the sample line is accepted: with 90 set, 89 stops the test and 90
    // goes on. Stopping here leaves m_Failures empty.
    if (r.percentage < sampleLine) {
        AddLine("CS_avg sample=" + std::to_string(r.percentage) + "% (" + std::to_string(sampleLine) + "%)");
        SetRichText("", true);
        Fail(kSampleLine);
        return false;
    }
    // The limits are percentages of the reference step. With a reference of 200 and limits of 50
    // and 150, steps below 100 or above 300 are recorded.
    const double lower = m_LowLimit / 100 * r.spec, upper = m_HighLimit / 100 * r.spec;
    bool anyBelow = false, anyAbove = false;
    for (size_t i = 0; i < r.steps.size(); ++i) {
        const int a = rawframes::Channel(m_Area.x1 + int(i), m_Area.x1, m_ChannelMode);
        const double step = r.steps[i];
        const bool below = step < lower;
        // Both comparisons are strict, so a step exactly on a limit passes.
        if (!below && !(step > upper)) continue;
        AddLine(std::string(below ? "CS_Min[" : "CS_Max[") + std::to_string(a) + "," + std::to_string(a + 1) +
                "]=" + std::to_string(s.csAvg[i]) + "-" + std::to_string(s.csAvg[i + 1]) + "=" +
                std::to_string(r.steps[i]) + " (" + measure::GeneralNumber(below ? lower : upper) + ")");
        // Keeps two numbers for the pair: the position counted from 0 within the area, and the
        // channel number as printed in the log.
        m_Failures.push_back({int(i), a, below});
        (below ? anyBelow : anyAbove) = true;
    }
    SetRichText("", true);
    // One code is reported per run. When steps fail on both sides, the low side wins, while the
    // log lines and m_Failures keep both kinds.
    if (anyBelow)
        Fail(kCsMin);
    else if (anyAbove)
        Fail(kCsMax);
    return true;
}

// Compares adjacent second differences. If d2 is {0, 4, -4}, the distances are 4 and 8, and a high
// limit of 5 records just the pair at index 1.
void ShortCheck::TestRows(const measure::AreaStats& s, int logAll) {
    const std::vector<int64_t> d2 = measure::SecondDifferences(s.cdAvg);
    if (logAll > 0) AddLine("CD_avg all value=" + Join(s.cdAvg));
    bool any = false;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty vector.
    for (size_t i = 0; i + 1 < d2.size(); ++i) {
        const int64_t diff = std::llabs(d2[i] - d2[i + 1]);
        if (!(double(diff) > m_HighLimit)) continue;
        const int a = rawframes::Channel(m_Area.y1 + int(i), m_Area.y1, m_ChannelMode);
        AddLine("CD_Max[" + std::to_string(a) + "," + std::to_string(a + 1) + "]=" + std::to_string(d2[i]) + "-" +
                std::to_string(d2[i + 1]) + "=" + std::to_string(diff) + " (" + measure::GeneralNumber(m_HighLimit) +
                ")");
        // Rows have an upper limit only, so below is always false.
        m_Failures.push_back({int(i), a, false});
        any = true;
    }
    SetRichText("", true);
    if (any) Fail(kCdMax);
}

void ShortCheck::Execute() {
    if (!BeginExecute("ShortCheck::Execute()", 14)) return;
    m_Result = kResultPass;
    m_Failures.clear();
    const bool columns = m_SubType == 0;
    // Held at one or more, so there is at least one frame to average.
    const int n = std::max(measure::FrameCountOption(m_StrValue, 0, 8, 32), 1);
    m_ChannelMode = measure::IntOption(m_StrValue, 1);
    m_ShowMatrix = measure::IntOption(m_StrValue, 2);
    // The fourth option field depends on the sub-type: the sample-line percentage for columns, the
    // log-all switch for rows. Columns take that switch from the fifth field.
    if (columns) {
        const std::optional<std::string> f = measure::OptionField(m_StrValue, 3);
        const std::optional<int32_t> v = f ? ParseDecimal<int32_t>(*f) : std::nullopt;
        // A missing or non-numeric field becomes 90, and other values are pulled into range: 5
        // becomes 10 and 250 becomes 100.
        m_SampleChannel = std::clamp(v.value_or(90), 10, 100);
        m_SaveData2Log = measure::IntOption(m_StrValue, 4);
    } else {
        m_SaveData2Log = measure::IntOption(m_StrValue, 3);
    }

    rawframes::Open(*this);
    bool setUp = false;
    if (columns) {
        if (!Setup5Params(true)) {
            SettleResult();
            rawframes::Close(*this);
            return;
        }
        setUp = true;
    }
    // Every way out after a successful set-up writes the saved values back;
    // a failed write-back fails the run (the controller would keep its test
    // values).
    auto restore = [&] {
        // On the way through finish, SettleResult has already run, so the failed state is set here
        // directly. Clearing setUp makes a second call do nothing.
        if (setUp && !Setup5Params(false)) m_TestState = ItemFail;
        setUp = false;
    };
    auto finish = [&] {
        restore();
        m_Result = 0;
        Device().ControllerStopDebugInterface();
        FullProgress();
        raise_EventStopRun();
    };

    measure::ActiveArea& a = m_Area;
    // m_Area outlives the run, so the previous area is cleared before a new one is selected.
    a = {};
    // The bounds are tested against the frame size only after the selection succeeded, and before
    // Capture uses them.
    if (!rawframes::SelectArea(*this, 2000, a) || !measure::InsideFrame(a, size_t(a.frameW) * a.frameH)) {
        restore();
        Fail(kImageError);
        SettleResult();
        rawframes::Close(*this);
        return;
    }
    // Steps need two columns, the row differences three rows.
    if (columns ? a.nCS() < 2 : a.nCD() < 3) {
        // An area too small to test has no code of its own: columns report 3009 and rows 3011.
        Fail(columns ? kSampleLine : kCdMax);
        SettleResult();
        finish();
        return;
    }
    std::vector<std::vector<uint16_t>> samples;
    if (!rawframes::Capture(*this, a, n, true, samples)) {
        // As in the area failure above, the saved parameters are written back before
        // rawframes::Close is called.
        restore();
        Fail(kImageError);
        SettleResult();
        rawframes::Close(*this);
        return;
    }
    const measure::AreaStats s = measure::ComputeStats(samples, a.nCS(), a.nCD());
    // TestRows has no early stop, so the comma expression supplies true for it.
    const bool tested = columns ? TestColumns(s, m_SampleChannel, m_SaveData2Log) : (TestRows(s, m_SaveData2Log), true);
    SettleResult();
    Progress();
    // Nothing is shown after a sample line that is too low, since no pair was compared. While the
    // view is open the controller still has its test parameters; finish restores them afterwards.
    if (tested && m_ShowMatrix > 0) {
        show_matrix();
        // Drawing goes through the dispatcher, and the wait ensures that the picture is complete
        // before the Esc loop starts.
        plat::dispatcher().RunAndWait([&] {
            m_Matrix->clearScreen();
            DrawMatrix(*m_Matrix);
            m_Matrix->Refresh();
        });
        matrixwin::RunUntilEsc(m_Matrix, false, true, [](FullScreen&, views::Point) {});
        close_matrix();
    }
    finish();
}

// ---------------------------------------------------------------------------
// Matrix view

void ShortCheck::DrawMatrix(FullScreen& fs) {
    // The layout follows the active area of the last run, so the failure positions, counted from
    // the area's start, match its cells.
    const views::MatrixLayout m =
        views::LayoutMatrix(m_Drawing.touchWindowWidth, m_Drawing.touchWindowHeight, m_Area.nCS(), m_Area.nCD());
    std::vector<views::LineFailure> lines;
    for (const PairFailure& f : m_Failures) lines.push_back({f.index, f.number, f.below});
    if (m_SubType == 0)
        views::DrawColumnFailures(fs.canvas(), m, lines);
    else
        views::DrawRowFailures(fs.canvas(), m, lines, true);
    // An empty failure list is drawn as a pass.
    if (lines.empty()) views::DrawPass(fs.canvas(), m.W, m.H);
}

void ShortCheck::show_matrix() {
    ConsoleShow("ShortCheck::show_matrix()");
    m_Matrix = matrixwin::Show(Device(), m_Drawing);
}

void ShortCheck::close_matrix() {
    ConsoleShow("ShortCheck::close_matrix()");
    matrixwin::Close(m_Matrix);
    m_Matrix.reset();
}
