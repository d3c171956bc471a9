/*
 * Captures raw frames from the device, reduces them to averages or deviations and judges either
 * single cells or whole CS and CD lines against limits. Execute drives a run: it parses the option
 * text, loads the golden tables when the sub-type needs them, selects m_Area, captures, then hands
 * the statistics to TestCells or TestLines. Those two fill the failure lists, which DrawMatrix
 * later reads together with m_Area and m_ChannelMode, so all of these must come from the same run.
 * OpenShortGolden is a separate path that fills the golden tables from a sample and prints them to
 * the console.
 */
#include "test_program/items/OpenShort.h"

#include "controller/BrisvaneDevice.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/RawFrames.h"
#include "test_program/views/FullScreen.h"
#include "test_program/views/MatrixView.h"

// The editors' kinds of OpenShort items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
// The order of the rows is a contract with Write, which reads the values back by position: the two
// limits at 2 and 3, then the option text from 4 on. A row inserted here shifts every later
// position.
void Rows(TestItem& item, tp::DetailRows& rows, const char* low, const char* high) {
    DefaultOption(item, "0;0;0");
    Add(rows, low, Clamped(item.getLowLimit(), 0, 65535), "0", "65535");
    Add(rows, high, Clamped(item.getHighLimit(), 0, 65535), "0", "65535");
    AddSampleRows(rows, item.getStrValue());
}
void LimitRows(TestItem& item, tp::DetailRows& rows) { Rows(item, rows, "Low Limit", "High Limit"); }
// For sub-types 10 and 11 the stored limits are not a lower and an upper bound. TestLines takes
// the low limit as the tolerance around the golden CD values and the high limit as the one around
// the CS values, hence the other labels.
void GoldenRows(TestItem& item, tp::DetailRows& rows) { Rows(item, rows, "CD Limit", "CS Limit"); }
// Rebuilds the option text that Execute parses: field 0 the frame count, field 1 the channel
// numbering mode, field 2 the matrix switch. No ';' is added before the flag, so the separator has
// to come with the text of Flag(6).
void Write(TestItem& item, const tp::DetailValues& v) { Set(item, v.I(2), v.I(3), v.S(4) + ";" + v.S(5) + v.Flag(6)); }
}  // namespace

// Sub-types 20 and 21 compare with golden values too, yet keep LimitRows: TestCells subtracts the
// low limit from the golden cell and adds the high limit, so there the two really are a lower and
// an upper side.
KVX_DEFINE_ITEM_CLASS(kOpenShortClass,
                      tp::ItemClass::Of<OpenShort>("OpenShort", {"OpenShort", "OpenShort_Adv", "OpenShort_Cell"},
                                                   {.prepareEnv = tp::PrepareSize::Screen, .fileTypeIsXmlType = true},
                                                   {{.subType = 0,
                                                     .itemName = "Open Short - Avg",
                                                     .code = 3000,
                                                     .xmlType = "OpenShort",
                                                     .xmlName = "Open Short - Avg",
                                                     .rows = LimitRows,
                                                     .write = Write},
                                                    {.subType = 1,
                                                     .itemName = "Open Short - Std",
                                                     .code = 3001,
                                                     .xmlType = "OpenShort",
                                                     .xmlName = "Open Short - Std",
                                                     .rows = LimitRows,
                                                     .write = Write},
                                                    {.subType = 10,
                                                     .itemName = "Open Short_Adv - Avg",
                                                     .code = 3100,
                                                     .xmlType = "OpenShort_Adv",
                                                     .xmlName = "Open Short - Avg",
                                                     .rows = GoldenRows,
                                                     .write = Write},
                                                    {.subType = 11,
                                                     .itemName = "Open Short_Adv - Std",
                                                     .code = 3101,
                                                     .xmlType = "OpenShort_Adv",
                                                     .xmlName = "Open Short - Std",
                                                     .rows = GoldenRows,
                                                     .write = Write},
                                                    {.subType = 20,
                                                     .itemName = "Open Short_Cell - Avg",
                                                     .code = 3200,
                                                     .xmlType = "OpenShort_Cell",
                                                     .xmlName = "Open Short - Avg",
                                                     .rows = LimitRows,
                                                     .write = Write},
                                                    {.subType = 21,
                                                     .itemName = "Open Short_Cell - Std",
                                                     .code = 3201,
                                                     .xmlType = "OpenShort_Cell",
                                                     .xmlName = "Open Short - Std",
                                                     .rows = LimitRows,
                                                     .write = Write}}))

namespace {

// Codes of the average sub-types (0, 10, 20) and the deviation ones.
struct Codes {
    // One code per kind of failure. The texts are the same in both sets, so just the numbers tell
    // an average failure from a deviation failure: 1102 against 1202 for a CS value that is too
    // low.
    ItemCode csMin, csMax, cdMin, cdMax, image, rawMin, rawMax;
};
constexpr Codes kAvgCodes{{1102, "CS_MIN Is Error"}, {1103, "CS_MAX Is Error"},         {1104, "CD_MIN Is Error"},
                          {1105, "CD_MAX Is Error"}, {1107, "Get Image Data Is Error"}, {1108, "RAW_MIN Is Error"},
                          {1109, "RAW_MAX Is Error"}};
constexpr Codes kStdCodes{{1202, "CS_MIN Is Error"}, {1203, "CS_MAX Is Error"},         {1204, "CD_MIN Is Error"},
                          {1205, "CD_MAX Is Error"}, {1207, "Get Image Data Is Error"}, {1208, "RAW_MIN Is Error"},
                          {1209, "RAW_MAX Is Error"}};
constexpr const char* kGoldenImageError = ">>Golden Sample, Get Image Data Is Error !!";
// Eight frames and channel mode 0. There is no third field, which is where Execute looks for the
// matrix switch.
constexpr const char* kDefaultOptions = "8;0";

// Joins count values starting at from, with commas between them: {5,6,7,8} from 2, count 2, gives
// "7,8", and a count of 0 gives an empty string. There is no range check, so from + count must not
// exceed the size of v.
std::string Join(const std::vector<uint32_t>& v, size_t from, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        if (i) s += ',';
        s += std::to_string(v[from + i]);
    }
    return s;
}

}  // namespace

OpenShort::OpenShort(const tp::ItemInit& init) : TestItem(init) {
    SetupDesc(init.subType);
    m_StrValue = kDefaultOptions;
}
// SetupDesc overwrites the texts and the console and log flags with the defaults of the sub-type,
// so KeepCopiedSettings has to come after it. The golden tables and failure lists are not copied
// here, and m_LoadGoldenFile starts false, so a copy of a golden item reads the file on its own
// first run.
OpenShort::OpenShort(const OpenShort& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

void OpenShort::SetupDesc(uint32_t SubType) {
    ConsoleShow("OpenShort::SetupDesc()");
    // Must be set before IsStd below, which decides from m_SubType and not from the parameter.
    m_SubType = SubType;
    const bool isStd = IsStd();
    const bool plain = SubType == 0 || SubType == 1, adv = SubType == 10 || SubType == 11;
    const char* kind = plain ? "" : adv ? " Adv" : " Cell";
    m_XML_TestType = plain ? "OpenShort" : adv ? "OpenShort_Adv" : "OpenShort_Cell";
    m_XML_TestName = isStd ? "Open Short - Std" : "Open Short - Avg";
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    m_Description = std::string("Open Short") + kind +
                    " test is intended to check bad contact on the CS and CD pins. It reads many raw data frames, and "
                    "compute the " +
                    (isStd ? "standard deviation" : "average") + " of the data per row and per column.";
    m_enConsole = true;
    m_enLog = true;
    // Makes the next golden run read the file again, even if this object has loaded it before.
    m_LoadGoldenFile = false;
}

// Sub-types outside the six are taken as 21 (their texts are those of 21).
bool OpenShort::IsStd() const { return !(m_SubType == 0 || m_SubType == 10 || m_SubType == 20); }
// Chooses between the two ways of testing: cell by cell when true, per column and row when false.
bool OpenShort::IsCell() const { return !(m_SubType == 0 || m_SubType == 1 || m_SubType == 10 || m_SubType == 11); }
// Also true for the cell sub-types, so they too load the golden file and must fit inside its
// tables.
bool OpenShort::IsGolden() const { return m_SubType != 0 && m_SubType != 1; }

void OpenShort::Dispose(bool disposing) {
    if (disposing) m_Golden.reset();
    TestItem::Dispose(disposing);
}

void OpenShort::PrepareEnv(WindowHandle, WindowHandle, int32_t width, int32_t height) {
    ConsoleShow("OpenShort::PrepareEnv()");
    if (m_BrisvaneDevice) matrixwin::Prepare(*m_BrisvaneDevice, m_Drawing, width, height);
}

// ---------------------------------------------------------------------------
// Golden tables

void OpenShort::CreateGolden() {
    ConsoleShow("OpenShort::CreateGolden()");
    // Discards any tables that were there before, including ones read from a file.
    m_Golden = std::make_unique<measure::OpenShortGoldenTables>();
}

// Index is the absolute position in the frame, that is, the start of the active area plus the
// offset. It is not the number shown to the user, which rawframes::Channel derives from the
// channel mode.
uint16_t OpenShort::get_CS_Golden(int Type, int Index) const {
    if (!m_Golden || Index < 0 || Index >= measure::kGoldenCS) return 0;
    return (Type == 0 ? m_Golden->csAvg : m_Golden->csStd)[size_t(Index)];
}

void OpenShort::set_CS_Golden(int Type, int Index, uint16_t Value) {
    if (!m_Golden || Index < 0 || Index >= measure::kGoldenCS) return;
    (Type == 0 ? m_Golden->csAvg : m_Golden->csStd)[size_t(Index)] = Value;
}

uint16_t OpenShort::get_CD_Golden(int Type, int Index) const {
    if (!m_Golden || Index < 0 || Index >= measure::kGoldenCD) return 0;
    return (Type == 0 ? m_Golden->cdAvg : m_Golden->cdStd)[size_t(Index)];
}

void OpenShort::set_CD_Golden(int Type, int Index, uint16_t Value) {
    if (!m_Golden || Index < 0 || Index >= measure::kGoldenCD) return;
    (Type == 0 ? m_Golden->cdAvg : m_Golden->cdStd)[size_t(Index)] = Value;
}

// The tables are indexed CS first, then CD, while the statistics vectors are laid out row by row
// with CD as the outer step. Keep the two orders apart when copying between them.
uint16_t OpenShort::get_Raw_Golden(int Type, int IndexCS, int IndexCD) const {
    if (!m_Golden || IndexCS < 0 || IndexCS >= measure::kGoldenCS || IndexCD < 0 || IndexCD >= measure::kGoldenCD)
        return 0;
    return (Type == 0 ? m_Golden->rawAvg : m_Golden->rawStd)[size_t(IndexCS)][size_t(IndexCD)];
}

void OpenShort::set_Raw_Golden(int Type, int IndexCS, int IndexCD, uint16_t Value) {
    if (!m_Golden || IndexCS < 0 || IndexCS >= measure::kGoldenCS || IndexCD < 0 || IndexCD >= measure::kGoldenCD)
        return;
    (Type == 0 ? m_Golden->rawAvg : m_Golden->rawStd)[size_t(IndexCS)][size_t(IndexCD)] = Value;
}

bool OpenShort::LoadGoldenFile() {
    ConsoleShow("OpenShort::LoadGoldenFile()");
    auto tables = std::make_unique<measure::OpenShortGoldenTables>();
    if (!measure::LoadOpenShortGolden(m_GoldenFilePath, *tables)) return false;
    m_Golden = std::move(tables);
    return true;
}

// Runs capture, statistics and storing in one go, without the pass or fail handling of Execute.
// Both ways out close what rawframes::Open opened, so a new early return needs its own Close.
bool OpenShort::OpenShortGolden() {
    ConsoleShow("OpenShort::OpenShortGolden()");
    const int n = measure::FrameCountOption(m_StrValue, 0, 8, 32);
    rawframes::Open(*this);
    measure::ActiveArea a;
    std::vector<std::vector<uint16_t>> samples;
    // The order of this chain matters: SelectArea fills the area that the next two checks read,
    // and the capture comes last so that an area which does not fit costs no frame reads.
    // WithinTables is needed because the golden setters silently drop indexes outside the tables.
    const bool ok = rawframes::SelectArea(*this, 500, a) && measure::InsideFrame(a, size_t(a.frameW) * a.frameH) &&
                    measure::WithinTables(a, measure::kGoldenCS, measure::kGoldenCD) &&
                    rawframes::Capture(*this, a, n, false, samples);
    if (!ok) {
        m_Console += kGoldenImageError;
        rawframes::Close(*this);
        return false;
    }
    const measure::AreaStats s = measure::ComputeStats(samples, a.nCS(), a.nCD());
    // Done after the capture has succeeded, so a failed capture leaves the earlier golden tables
    // in place.
    CreateGolden();
    auto end = [&](const char* what) {
        m_Console +=
            std::string(">>Golden Sample, Open Short - ") + what + ", " + GetTimeNow(true, 1) + kLineEnd + kLineEnd;
    };
    // Stores and prints one line of values per axis. The key carries the absolute position: with
    // an area starting at 3, the first value is stored at index 3 and printed as CS_Avg[3]=.
    auto lines = [&](const char* key, const std::vector<uint32_t>& v, int first, bool cs, int type) {
        for (size_t i = 0; i < v.size(); ++i) {
            const int ch = first + int(i);
            if (cs)
                set_CS_Golden(type, ch, static_cast<uint16_t>(v[i]));
            else
                set_CD_Golden(type, ch, static_cast<uint16_t>(v[i]));
            m_Console += std::string(key) + "[" + std::to_string(ch) + "]=" + std::to_string(v[i]) + kLineEnd;
        }
    };
    lines("CS_Avg", s.csAvg, a.x1, true, 0);
    lines("CD_Avg", s.cdAvg, a.y1, false, 0);
    end("Avg");
    lines("CS_Std", s.csStd, a.x1, true, 1);
    lines("CD_Std", s.cdStd, a.y1, false, 1);
    end("Std");
    // v is flat with nCS values per CD row. With nCS = 4, row 2 and column 1 are found at 2 * 4 +
    // 1 = 9 and stored at [x1 + 1][y1 + 2]. The text has one line per CD row, keyed by its
    // absolute CD position.
    auto cells = [&](const char* key, const std::vector<uint32_t>& v, int type) {
        for (int row = 0; row < s.nCD; ++row) {
            for (int col = 0; col < s.nCS; ++col)
                set_Raw_Golden(type, a.x1 + col, a.y1 + row, static_cast<uint16_t>(v[size_t(row) * s.nCS + col]));
            m_Console += std::string(key) + "[" + std::to_string(a.y1 + row) +
                         "]=" + Join(v, size_t(row) * s.nCS, size_t(s.nCS)) + kLineEnd;
        }
    };
    cells("CD_AVG", s.cellAvg, 0);
    end("Raw_Avg");
    cells("CD_STD", s.cellStd, 1);
    end("Raw_Std");
    rawframes::Close(*this);
    return true;
}

// ---------------------------------------------------------------------------
// The run

void OpenShort::AddLine(const std::string& line) {
    // Failure lines go to both the console and the log, unlike the golden capture, which writes to
    // the console alone.
    m_Console += line + kLineEnd;
    m_LogContent += line + kLineEnd;
}

// Both bounds are inclusive. With a golden value of 1000, a low limit of 50 and a high limit of
// 80, values from 950 to 1080 pass, 949 is reported as RAW_MIN and 1081 as RAW_MAX.
void OpenShort::TestCells(const measure::AreaStats& s) {
    const Codes& codes = IsStd() ? kStdCodes : kAvgCodes;
    const int type = IsStd() ? 1 : 0;
    bool anyBelow = false, anyAbove = false;
    for (int row = 0; row < s.nCD; ++row) {
        for (int col = 0; col < s.nCS; ++col) {
            // The statistics are indexed from the corner of the active area, the golden tables
            // from the corner of the frame, so each cell needs both kinds of index.
            const int cs = m_Area.x1 + col, cd = m_Area.y1 + row;
            const double golden = get_Raw_Golden(type, cs, cd);
            // Computed in double on purpose of range: a golden value of 20 with a low limit of 50
            // gives -30, a bound no unsigned value can fall below, where unsigned arithmetic would
            // wrap to a huge number.
            const double lower = golden - m_LowLimit, upper = golden + m_HighLimit;
            const uint32_t value = IsStd() ? s.CellStd(col, row) : s.CellAvg(col, row);
            const std::string at = std::to_string(rawframes::Channel(cs, m_Area.x1, m_ChannelMode)) + "," +
                                   std::to_string(rawframes::Channel(cd, m_Area.y1, m_ChannelMode));
            if (value < lower) {
                AddLine("RAW_MIN[" + at + "]=" + std::to_string(value) + " (" + measure::GeneralNumber(lower) + ")");
                m_CellFailures.push_back({col, row, cs, cd, double(value), lower, true});
                anyBelow = true;
            } else if (value > upper) {
                AddLine("RAW_MAX[" + at + "]=" + std::to_string(value) + " (" + measure::GeneralNumber(upper) + ")");
                m_CellFailures.push_back({col, row, cs, cd, double(value), upper, false});
                anyAbove = true;
            }
        }
    }
    SetRichText("", true);
    // The loop reports every failing cell, but the item gets a single code. A cell that is too low
    // takes precedence over one that is too high, whatever order they were found in.
    if (anyBelow)
        Fail(codes.rawMin);
    else if (anyAbove)
        Fail(codes.rawMax);
}

// Tests the CS columns and then the CD rows with the same lambda, keeping the failures apart
// because the matrix view draws them differently. The error code is chosen after both axes are
// done, so the lines of both are reported even when CS already fails.
void OpenShort::TestLines(const measure::AreaStats& s) {
    const bool isStd = IsStd();
    const Codes& codes = isStd ? kStdCodes : kAvgCodes;
    const bool golden = IsGolden();
    const int type = isStd ? 1 : 0;
    auto test = [&](const char* axis, const std::vector<uint32_t>& values, int first, bool cs,
                    std::vector<LineResult>& failures) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int ch = first + int(i);
            double lower = m_LowLimit, upper = m_HighLimit;
            if (golden) {
                const double g = cs ? get_CS_Golden(type, ch) : get_CD_Golden(type, ch);
                // The tolerance is symmetric here. A CS golden value of 500 with a high limit of
                // 60 allows 440 to 560; a CD golden value of 300 with a low limit of 40 allows 260
                // to 340.
                const double span = cs ? m_HighLimit : m_LowLimit;
                lower = g - span;
                upper = g + span;
            }
            // Used for the report and the view. The golden lookup above must keep using ch, since
            // the shown number can differ from the position.
            const int number = rawframes::Channel(ch, first, m_ChannelMode);
            const double v = values[i];
            if (v < lower) {
                AddLine(std::string(axis) + "_Min[" + std::to_string(number) + "]=" + std::to_string(values[i]) + " (" +
                        measure::GeneralNumber(lower) + ")");
                failures.push_back({int(i), number, v, lower, true});
            } else if (v > upper) {
                AddLine(std::string(axis) + "_Max[" + std::to_string(number) + "]=" + std::to_string(values[i]) + " (" +
                        measure::GeneralNumber(upper) + ")");
                failures.push_back({int(i), number, v, upper, false});
            }
        }
        SetRichText("", true);
    };
    test("CS", isStd ? s.csStd : s.csAvg, m_Area.x1, true, m_ColumnFailures);
    test("CD", isStd ? s.cdStd : s.cdAvg, m_Area.y1, false, m_RowFailures);
    auto any = [](const std::vector<LineResult>& f, bool below) {
        for (const LineResult& r : f)
            if (r.below == below) return true;
        return false;
    };
    // Fixed precedence when several kinds of failure occur: CS too low, CS too high, CD too low,
    // CD too high.
    if (any(m_ColumnFailures, true))
        Fail(codes.csMin);
    else if (any(m_ColumnFailures, false))
        Fail(codes.csMax);
    else if (any(m_RowFailures, true))
        Fail(codes.cdMin);
    else if (any(m_RowFailures, false))
        Fail(codes.cdMax);
}

void OpenShort::Execute() {
    if (!BeginExecute("OpenShort::Execute()", 14)) return;
    m_Result = kResultPass;
    // DrawMatrix shows whatever is in these lists, so failures of an earlier run must be gone
    // before anything can fail in this one.
    m_CellFailures.clear();
    m_ColumnFailures.clear();
    m_RowFailures.clear();
    const int n = measure::FrameCountOption(m_StrValue, 0, 8, 32);
    // The file is read once and the tables are kept for later runs. This happens before the device
    // is opened, so the failure path has nothing to close.
    if (IsGolden() && !m_LoadGoldenFile) {
        if (!LoadGoldenFile()) {
            Fail(itemcode::kLoadGoldenFile);
            SettleResult();
            return;
        }
        m_LoadGoldenFile = true;
        Progress();
    }
    m_ChannelMode = measure::IntOption(m_StrValue, 1);
    m_ShowMatrix = measure::IntOption(m_StrValue, 2);
    const Codes& codes = IsStd() ? kStdCodes : kAvgCodes;

    rawframes::Open(*this);
    // A reference, not a copy: TestCells, TestLines and DrawMatrix read the selected area from
    // m_Area after the capture.
    measure::ActiveArea& a = m_Area;
    a = {};
    std::vector<std::vector<uint16_t>> samples;
    // The area must lie inside the frame, inside the golden tables for the
    // golden sub-types and inside the window's label grid for the cell matrix.
    bool ok = rawframes::SelectArea(*this, 500, a) && measure::InsideFrame(a, size_t(a.frameW) * a.frameH);
    // Without this check a position outside the tables would not be noticed, because the golden
    // getters answer 0 for it and the value would be judged against limits around 0.
    if (ok && IsGolden()) ok = measure::WithinTables(a, measure::kGoldenCS, measure::kGoldenCD);
    if (ok && m_ShowMatrix > 0 && IsCell()) ok = measure::WithinTables(a, FullScreen::kLabelCS, FullScreen::kLabelCD);
    if (ok) ok = rawframes::Capture(*this, a, n, true, samples);
    if (!ok) {
        Fail(codes.image);
        SettleResult();
        rawframes::Close(*this);
        return;
    }
    const measure::AreaStats s = measure::ComputeStats(samples, a.nCS(), a.nCD());
    if (IsCell())
        TestCells(s);
    else
        TestLines(s);
    // The verdict is settled before the matrix is shown, as the window stays up until the user
    // presses Esc.
    SettleResult();
    Progress();

    if (m_ShowMatrix > 0) {
        show_matrix();
        matrixwin::RunUntilEsc(m_Matrix, IsCell(), false, [this](FullScreen& w, views::Point p) { DrawMatrix(w, p); });
        close_matrix();
    }
    Device().ControllerStopDebugInterface();
    FullProgress();
    raise_EventStopRun();
}

// ---------------------------------------------------------------------------
// Matrix view

void OpenShort::DrawMatrix(FullScreen& fs, views::Point pointer) {
    // Uses the area of the last run, so the grid has as many columns and rows as were tested.
    const views::MatrixLayout m =
        views::LayoutMatrix(m_Drawing.touchWindowWidth, m_Drawing.touchWindowHeight, m_Area.nCS(), m_Area.nCD());
    views::Canvas& c = fs.canvas();
    size_t failing = 0;
    if (IsCell()) {
        std::vector<views::CellFailure> cells;
        for (const CellResult& r : m_CellFailures) {
            views::CellFailure f;
            f.col = r.col, f.row = r.row, f.absCS = r.cs, f.absCD = r.cd;
            f.csNumber = rawframes::Channel(r.cs, m_Area.x1, m_ChannelMode);
            f.cdNumber = rawframes::Channel(r.cd, m_Area.y1, m_ChannelMode);
            f.below = r.below;
            // The text gives the distance past the limit, not the value: 940 against a lower limit
            // of 950 shows "-10", 1100 against an upper limit of 1080 shows "+20".
            f.hover = r.below ? "-" + measure::GeneralNumber(r.limit - r.value)
                              : "+" + measure::GeneralNumber(r.value - r.limit);
            cells.push_back(f);
        }
        views::DrawCellFailures(fs, m, cells);
        views::DrawHover(c, views::FindHover(fs, m_Area.x1, m_Area.xn, m_Area.y1, m_Area.yn, pointer));
        failing = cells.size();
    } else {
        auto lines = [](const std::vector<LineResult>& in) {
            std::vector<views::LineFailure> out;
            for (const LineResult& r : in) out.push_back({r.index, r.channel, r.below});
            return out;
        };
        views::DrawColumnFailures(c, m, lines(m_ColumnFailures));
        views::DrawRowFailures(c, m, lines(m_RowFailures), false);
        failing = m_ColumnFailures.size() + m_RowFailures.size();
    }
    // The pass picture depends on the failure lists, not on m_Result.
    if (failing == 0) views::DrawPass(c, m.W, m.H);
}

void OpenShort::show_matrix() {
    ConsoleShow("OpenShort::show_matrix()");
    m_Matrix = matrixwin::Show(Device(), m_Drawing);
}

void OpenShort::close_matrix() {
    ConsoleShow("OpenShort::close_matrix()");
    // The window is closed first and the shared reference dropped afterwards, since Close needs
    // m_Matrix.
    matrixwin::Close(m_Matrix);
    m_Matrix.reset();
}
