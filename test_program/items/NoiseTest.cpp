#include "test_program/items/NoiseTest.h"

#include "controller/BrisvaneDevice.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/RawFrames.h"

// The editors' kinds of NoiseTest items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
void ChannelRow(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "Channel Mode (0:IC, 1:TP)", Int32Of(item.getStrValue()) > 0 ? "1" : "0", "0", "1");
}
void MinRows(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "Low Limit", Clamped(item.getLowLimit(), 0, 65535), "0", "65535");
    ChannelRow(item, rows);
}
void MinWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.I(2), 0, v.S(3)); }
void MaxRows(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "High Limit", Clamped(item.getHighLimit(), 0, 65535), "0", "65535");
    ChannelRow(item, rows);
}
void MaxWrite(TestItem& item, const tp::DetailValues& v) { Set(item, 0, v.I(2), v.S(3)); }
}  // namespace

KVX_DEFINE_ITEM_CLASS(kNoiseTestClass, tp::ItemClass::Of<NoiseTest>("NoiseTest", {"NoiseTest", "NoiseTest_Adv"},
                                                                    {.fileTypeIsXmlType = true},
                                                                    {{.subType = 0,
                                                                      .itemName = "Noise Test - Min",
                                                                      .code = 4000,
                                                                      .xmlType = "NoiseTest",
                                                                      .xmlName = "ADC Level - Min",
                                                                      .rows = MinRows,
                                                                      .write = MinWrite},
                                                                     {.subType = 1,
                                                                      .itemName = "Noise Test - Max",
                                                                      .code = 4001,
                                                                      .xmlType = "NoiseTest",
                                                                      .xmlName = "ADC Level - Max",
                                                                      .rows = MaxRows,
                                                                      .write = MaxWrite},
                                                                     {.subType = 10,
                                                                      .itemName = "Noise Test_Adv - Min",
                                                                      .code = 4100,
                                                                      .xmlType = "NoiseTest_Adv",
                                                                      .xmlName = "ADC Level - Min",
                                                                      .rows = MinRows,
                                                                      .write = MinWrite},
                                                                     {.subType = 11,
                                                                      .itemName = "Noise Test_Adv - Max",
                                                                      .code = 4101,
                                                                      .xmlType = "NoiseTest_Adv",
                                                                      .xmlName = "ADC Level - Max",
                                                                      .rows = MaxRows,
                                                                      .write = MaxWrite}}))

namespace {

constexpr ItemCode kMinError0{1302, "CS_MIN Is Error"};
constexpr ItemCode kMinError10{1502, "CS_MIN Is Error"};
constexpr ItemCode kMaxError1{1303, "CS_MAX Is Error"};
constexpr ItemCode kMaxErrorOther{1503, "CS_MAX Is Error"};
// Image failures are split by minimum and maximum, not by fixed and golden limits: sub-type 10
// reports 1305 and sub-type 1 reports 1505.
constexpr ItemCode kImageError0{1305, "Get Image Data Is Error"};
constexpr ItemCode kImageErrorOther{1505, "Get Image Data Is Error"};
constexpr const char* kGoldenImageError = ">>Golden Sample, Get Image Data Is Error !!";

bool IsMinimumType(uint32_t subType) { return subType == 0 || subType == 10; }

}  // namespace

NoiseTest::NoiseTest(const tp::ItemInit& init) : TestItem(init) { SetupDesc(init.subType); }
NoiseTest::NoiseTest(const NoiseTest& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

void NoiseTest::SetupDesc(uint32_t SubType) {
    ConsoleShow("NoiseTest::SetupDesc()");
    // Sub-types outside 0, 1, 10 and 11 come out as adv and not min, so they get the texts of 11.
    const bool adv = SubType == 10 || SubType == 11 || (SubType != 0 && SubType != 1);
    const bool min = SubType == 0 || SubType == 10;
    m_XML_TestType = adv ? "NoiseTest_Adv" : "NoiseTest";
    m_XML_TestName = min ? "ADC Level - Min" : "ADC Level - Max";
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    m_Description = std::string(adv ? "ADC level Adv" : "ADC level") + " is intended to read raw data, and compute " +
                    (min ? "minimum" : "maximum") +
                    " value of each column's signal. Without touching the screen it gives the ADC level";
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
    // Makes the next golden run read the golden file again.
    m_LoadGoldenFile = false;
}

void NoiseTest::Dispose(bool disposing) {
    // From here on the golden getters return 0 and the setters store nothing, until tables are
    // created or loaded again.
    if (disposing) m_Golden.reset();
    TestItem::Dispose(disposing);
}

// ---------------------------------------------------------------------------
// Golden tables

void NoiseTest::CreateGolden() {
    ConsoleShow("NoiseTest::CreateGolden()");
    m_Golden = std::make_unique<measure::NoiseGoldenTables>();
}

uint16_t NoiseTest::get_CS_Golden(int Type, int Index) const {
    if (!m_Golden || Index < 0 || Index >= measure::kGoldenCS) return 0;
    return (Type == 0 ? m_Golden->min : m_Golden->max)[size_t(Index)];
}

void NoiseTest::set_CS_Golden(int Type, int Index, uint16_t Value) {
    if (!m_Golden || Index < 0 || Index >= measure::kGoldenCS) return;
    (Type == 0 ? m_Golden->min : m_Golden->max)[size_t(Index)] = Value;
}

bool NoiseTest::LoadGoldenFile() {
    ConsoleShow("NoiseTest::LoadGoldenFile()");
    auto tables = std::make_unique<measure::NoiseGoldenTables>();
    // The file is read into separate tables that replace m_Golden on success, so a failed load
    // cannot leave a mix of old and new limits.
    if (!measure::LoadNoiseGolden(m_GoldenFilePath, *tables)) return false;
    m_Golden = std::move(tables);
    return true;
}

// The return value tells whether reading worked, and empty tells whether the frame holds anything.
// Ten all-zero frames therefore give true with empty set, and the caller decides what that means.
// After each zero frame reporting is enabled once more before the next read; a failed read ends
// the attempts at once.
bool NoiseTest::ReadNoiseFrame(const measure::ActiveArea& area, std::vector<uint16_t>& frame, bool stepProgress,
                               bool& empty) {
    empty = true;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!rawframes::Read(Device(), frame)) return false;
        Pause(100);
        if (measure::HasNonZeroCell(frame, area)) {
            empty = false;
            return true;
        }
        MOD_EnableReport();
        if (stepProgress) Progress();
    }
    return true;
}

bool NoiseTest::NoiseGolden() {
    ConsoleShow("NoiseTest::NoiseGolden()");
    rawframes::Open(*this);
    measure::ActiveArea area;
    std::vector<uint16_t> frame;
    bool empty = true;
    bool ok = rawframes::SelectArea(*this, 500, area);
    // The golden tables are indexed by column alone, so the frame height serves as the row bound.
    ok = ok && measure::InsideFrame(area, size_t(area.frameW) * area.frameH) &&
         measure::WithinTables(area, measure::kGoldenCS, area.frameH);
    if (ok) {
        frame.assign(size_t(area.frameW) * area.frameH, 0);
        // Zeros would become useless golden limits, so an empty frame counts as a failure here.
        ok = ReadNoiseFrame(area, frame, false, empty) && !empty;
    }
    if (!ok) {
        m_Console += kGoldenImageError;
        rawframes::Close(*this);
        return false;
    }
    const auto columns = measure::ColumnExtremes(frame, area);
    // Fresh tables leave columns outside the active area at 0 instead of keeping values from an
    // earlier capture. m_LoadGoldenFile is not touched: while it is false, the next golden run
    // loads the file over these tables.
    CreateGolden();
    for (const auto& c : columns) {
        set_CS_Golden(0, c.cs, c.min);
        m_Console += "CS_Min[" + std::to_string(c.cs) + "]=" + std::to_string(c.min) + kLineEnd;
    }
    m_Console += ">>Golden Sample, ADC Level - Min, " + GetTimeNow(true, 1) + kLineEnd + kLineEnd;
    for (const auto& c : columns) {
        set_CS_Golden(1, c.cs, c.max);
        m_Console += "CS_Max[" + std::to_string(c.cs) + "]=" + std::to_string(c.max) + kLineEnd;
    }
    m_Console += ">>Golden Sample, ADC Level - Max, " + GetTimeNow(true, 1) + kLineEnd + kLineEnd;
    rawframes::Close(*this);
    return true;
}

// ---------------------------------------------------------------------------
// The run

void NoiseTest::Execute() {
    if (!BeginExecute("NoiseTest::Execute()", 14)) return;
    m_Result = kResultPass;
    const bool golden = m_SubType == 10 || m_SubType == 11;
    // The file is read once and the tables are reused by later runs. A failed load returns before
    // the raw-frame session is opened, so there is nothing to close.
    if (golden && !m_LoadGoldenFile) {
        if (!LoadGoldenFile()) {
            Fail(itemcode::kLoadGoldenFile);
            SettleResult();
            return;
        }
        m_LoadGoldenFile = true;
    }
    // Text that is not a decimal number gives channel mode 0.
    m_ChannelMode = ParseDecimal<int32_t>(m_StrValue).value_or(0);
    const bool minimum = IsMinimumType(m_SubType);
    const ItemCode& imageError = minimum ? kImageError0 : kImageErrorOther;

    rawframes::Open(*this);
    measure::ActiveArea area;
    // The area must lie inside the frame, and its columns inside the golden
    // tables for the sub-types that read them.
    bool ok = rawframes::SelectArea(*this, 500, area) && measure::InsideFrame(area, size_t(area.frameW) * area.frameH);
    if (ok && m_SubType != 0 && m_SubType != 1) ok = measure::WithinTables(area, measure::kGoldenCS, area.frameH);
    std::vector<uint16_t> frame(size_t(area.frameW) * area.frameH, 0);
    bool empty = false;
    // Unlike NoiseGolden, the run does not reject an empty frame: its zeros are judged against the
    // limits like other values.
    if (ok) ok = ReadNoiseFrame(area, frame, true, empty);
    if (!ok) {
        Fail(imageError);
        SettleResult();
        rawframes::Close(*this);
        return;
    }

    const ItemCode& failure =
        minimum ? (m_SubType == 0 ? kMinError0 : kMinError10) : (m_SubType == 1 ? kMaxError1 : kMaxErrorOther);
    for (const auto& c : measure::ColumnExtremes(frame, area)) {
        // The minimum sub-types judge the column's lowest cell, the others its highest.
        double limit = 0;
        // The limit itself passes. With a golden minimum of 500 and LowLimit 50 the limit is 450,
        // so 450 passes and 449 fails; with a golden maximum of 600 and HighLimit 50, 650 passes
        // and 651 fails.
        if (minimum)
            limit = m_SubType == 0 ? m_LowLimit : double(get_CS_Golden(0, c.cs)) - m_LowLimit;
        else
            limit = m_SubType == 1 ? m_HighLimit : double(get_CS_Golden(1, c.cs)) + m_HighLimit;
        const uint16_t value = minimum ? c.min : c.max;
        if (minimum ? value >= limit : value <= limit) continue;
        const int row = minimum ? c.minCD : c.maxCD;
        // The line names the column and, after @CD, the row of its extreme cell. Both printed
        // numbers go through Channel and follow the channel mode, while the golden lookup above
        // uses c.cs unchanged.
        const std::string line = std::string(minimum ? "CS_Min[" : "CS_Max[") +
                                 measure::TwoDigits(rawframes::Channel(c.cs, area.x1, m_ChannelMode)) +
                                 "]=" + std::to_string(value) + " (" + measure::GeneralNumber(limit) + ") " + " @CD[" +
                                 measure::TwoDigits(rawframes::Channel(row, area.y1, m_ChannelMode)) + "]" + kLineEnd;
        m_Console += line;
        m_LogContent += line;
        Fail(failure);
    }
    SettleResult();
    rawframes::Close(*this);
    FullProgress();
}
