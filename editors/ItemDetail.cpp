/*
 * Turns a test item into named, bounded text rows for a grid and turns the edited rows back into
 * the item's limits and option text. The item's type and name select a numeric code, and that code
 * selects the case that builds the rows and the one that writes them. The two sides share nothing
 * but row positions, so they must change together. In the grid an edit is checked for emptiness,
 * then normalised to its row's bounds, and reaches the item when UpdateItemDetail is called.
 */
#include "editors/ItemDetail.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "test_program/TestItem.h"

namespace detail {
namespace {

// Links a type and name pair to its code. Both texts are needed for the match, since "Open Short -
// Avg" occurs under three types.
struct KindCode {
    int32_t code;
    const char* type;
    const char* name;
};

// A new kind needs an entry here and matching cases in KindRows and KindWrite. Codes 1002 and 2001
// have no case in KindRows, so they show just the two common rows. The array size is fixed and
// must grow with the list.
constexpr std::array<KindCode, 35> kCodes = {{
    {1000, "ConnectDevice", "Connect"},
    {1001, "ConnectDevice", "Customer PID/VID"},
    {1002, "ConnectDevice", "Reset Device"},
    {2000, "DeviceInfo", "Check FWID"},
    {2001, "DeviceInfo", "Get HW/SN/FW"},
    {2002, "DeviceInfo", "Check RefImg Status"},
    {3000, "OpenShort", "Open Short - Avg"},
    {3001, "OpenShort", "Open Short - Std"},
    {3100, "OpenShort_Adv", "Open Short - Avg"},
    {3101, "OpenShort_Adv", "Open Short - Std"},
    {3200, "OpenShort_Cell", "Open Short - Avg"},
    {3201, "OpenShort_Cell", "Open Short - Std"},
    {4000, "NoiseTest", "ADC Level - Min"},
    {4001, "NoiseTest", "ADC Level - Max"},
    {4100, "NoiseTest_Adv", "ADC Level - Min"},
    {4101, "NoiseTest_Adv", "ADC Level - Max"},
    {5000, "SetupConfig", "Program Flash (XMLS)"},
    {5001, "SetupConfig", "Compare Flash (XMLS)"},
    {6000, "ProgFlash", "Program Firmware"},
    {6001, "ProgFlash", "Compare Firmware"},
    {7000, "DrawBar", "Draw Test"},
    {8000, "SetupPIDVID", "Program PID/VID"},
    {8001, "SetupPIDVID", "Compare PID/VID"},
    {9000, "TouchPanel", "Calibration"},
    {9001, "TouchPanel", "Show Touch Data"},
    {9002, "TouchPanel", "Get X/Y Value"},
    {9003, "TouchPanel", "Show Gaussian"},
    {9004, "TouchPanel", "DX/DY Manual"},
    {9005, "TouchPanel", "Show Ref Image"},
    {9006, "TouchPanel", "Save Raw Data"},
    {1101, "PanelShift", "Measure Spots"},
    {1102, "PanelShift", "Measure Edge Corner"},
    {1103, "PanelShift", "Inverse Edge Corner"},
    {2100, "ShortCheck", "Short Check - Std"},
    {2101, "ShortCheck", "Short Check - CD"},
}};

const KindCode* CodeEntry(int32_t code) {
    for (const KindCode& k : kCodes)
        if (k.code == code) return &k;
    return nullptr;
}

// These texts serve as cell values and as row bounds; KindOf recognises a Boolean row by them.
const char* kFalse = "False";
const char* kTrue = "True";

std::string Bool(bool on) { return on ? kTrue : kFalse; }
// Drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
int64_t Whole(double v) { return static_cast<int64_t>(v); }
std::string Dec(int64_t v) { return std::to_string(v); }
// Truncates first and clamps afterwards, so with bounds 0 and 65535 a limit of 70000.5 is shown as
// 65535.
std::string Clamped(double v, int64_t lo, int64_t hi) { return Dec(std::clamp<int64_t>(Whole(v), lo, hi)); }
std::string X4(double v) { return HexUpper(static_cast<uint32_t>(Whole(v)), 4); }
std::string Fixed2(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}
// The shortest text that reads back as v.
std::string General(double v) {
    char b[64];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code need not be tested.
    const auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}
// Text that does not parse as a 32-bit number becomes 0, which the callers then clamp or show as
// it is.
int32_t Int32Of(const std::string& text) { return ParseDecimal<int32_t>(text).value_or(0); }

// Cuts at semicolons and keeps empty parts: "1;;3" gives three parts and "1;" gives two. An empty
// text gives one empty part, so the result has at least one element.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t semi = text.find(';', start);
        parts.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) return parts;
        start = semi + 1;
    }
}
// Option field k as a 32-bit integer; 0 when missing or not a number.
int32_t Field(const std::string& option, size_t k) {
    const auto parts = Split(option);
    return k < parts.size() ? Int32Of(parts[k]) : 0;
}
std::string FieldOr0(const std::string& option, size_t k) { return Dec(Field(option, k)); }

// An empty option text gets its default at once.
void DefaultOption(TestItem& item, const char* def) {
    // This changes the item itself, so merely building the rows can alter it.
    if (item.getStrValue().empty()) item.setStrValue(def);
}

using Rows = std::vector<DetailRow>;
void Add(Rows& rows, std::string name, std::string value, std::string min, std::string max) {
    rows.push_back({std::move(name), std::move(value), std::move(min), std::move(max), {}});
}
void AddBool(Rows& rows, std::string name, bool on) { Add(rows, std::move(name), Bool(on), kFalse, kTrue); }

// The vendor ID is kept in the high limit and the product ID in the low limit; KindWrite stores
// them the same way round.
void AddIds(Rows& rows, TestItem& item, const char* productMin) {
    Add(rows, "Vendor ID (HEX)", X4(item.getHighLimit()), "0001", "FFFF");
    Add(rows, "Product ID (HEX)", X4(item.getLowLimit()), productMin, "FFFF");
}
// channelField is the position of the channel mode in the option text, and the matrix flag must be
// the field right after it. The sample size comes from field 0, so a missing or zero one shows as
// 1.
void AddShortRows(Rows& rows, const std::string& o, size_t channelField) {
    Add(rows, "Sample Size", Dec(std::clamp(Field(o, 0), 1, 32)), "1", "32");
    Add(rows, "Channel Mode (0:IC, 1:TP)", Field(o, channelField) > 0 ? "1" : "0", "0", "1");
    AddBool(rows, "Show Result Matrix", Field(o, channelField + 1) > 0);
}
// The min text doubles as the file type: KindOf and FileDialogFor look at it to decide how the row
// is edited and which dialog it opens.
void AddFileRow(Rows& rows, TestItem& item, const char* label, const char* min, const char* max) {
    DefaultOption(item, "0");
    Add(rows, label, item.getStrValue(), min, max);
}
void AddSpotLimits(Rows& rows, TestItem& item) {
    Add(rows, "Low Limit(mm)", Fixed2(item.getLowLimit()), "-100.00", "100.00");
    Add(rows, "Hight Limit(mm)", Fixed2(item.getHighLimit()), "-100.00", "100.00");
}

// Appends the rows of one kind after the two common ones, so the first row added here has index 2.
// KindWrite reads by these indexes: adding, removing or moving a row means renumbering its case
// there. Values are clamped for display, and the item keeps its own limits until the rows are
// written back, except where a case sets a field directly.
void KindRows(int32_t code, TestItem& item, Rows& rows) {
    const double lo = item.getLowLimit();
    const double hi = item.getHighLimit();
    switch (code) {
    case 1000:
    case 8001: AddIds(rows, item, code == 1000 ? "0000" : "0001"); break;
    case 1001: {
        DefaultOption(item, "0000;0");
        AddIds(rows, item, "0000");
        const std::string o = item.getStrValue();
        // The option holds this ID in decimal while the row shows hexadecimal: "1234;3" is shown
        // as 04D2, and KindWrite turns it back into 1234.
        Add(rows, "Product ID (DBG)(HEX)", HexUpper(static_cast<uint32_t>(Field(o, 0)), 4), "0000", "FFFF");
        Add(rows, "Boot Repeat Time", FieldOr0(o, 1), "0", "10");
        break;
    }
    case 2000: {
        std::string o = item.getStrValue();
        // The option is four groups of eight characters. Padding a shorter one with zeros to 32
        // keeps the substr calls below inside the text, and the padded text is stored in the item
        // as well.
        if (o.size() < 32) item.setStrValue(o.append(32 - o.size(), '0'));
        Add(rows, "Hardware ID (HEX)", AsciiUpper(o.substr(0, 8)), "00000000", "FFFFFFFF");
        Add(rows, "Firmware ID (HEX)", AsciiUpper(o.substr(8, 8)), "00000000", "FFFFFFFF");
        // The group is hexadecimal but the row is decimal: 00000020 shows as 32, and 000000FF is
        // 255 and shows as 127.
        Add(rows, "TP Weight", Dec(std::clamp<int64_t>(HexStr0x2Int(o.substr(16, 8)), 1, 127)), "1", "127");
        Add(rows, "TP Height", Dec(std::clamp<int64_t>(HexStr0x2Int(o.substr(24, 8)), 1, 79)), "1", "79");
        break;
    }
    case 2002: Add(rows, "AUTOCAL_GEN_CONF (HEX)", X4(lo), "0000", "FFFF"); break;
    case 3000:
    case 3001:
    case 3100:
    case 3101:
    case 3200:
    case 3201: {
        DefaultOption(item, "0;0;0");
        // The _Adv kinds use the same two limits under other labels.
        const bool adv = code == 3100 || code == 3101;
        Add(rows, adv ? "CD Limit" : "Low Limit", Clamped(lo, 0, 65535), "0", "65535");
        Add(rows, adv ? "CS Limit" : "High Limit", Clamped(hi, 0, 65535), "0", "65535");
        AddShortRows(rows, item.getStrValue(), 1);
        break;
    }
    case 4000:
    case 4100:
    case 4001:
    case 4101: {
        // Each of these kinds shows a single limit: the Min tests the low one, the Max tests the
        // high one.
        const bool low = code == 4000 || code == 4100;
        Add(rows, low ? "Low Limit" : "High Limit", Clamped(low ? lo : hi, 0, 65535), "0", "65535");
        Add(rows, "Channel Mode (0:IC, 1:TP)", Int32Of(item.getStrValue()) > 0 ? "1" : "0", "0", "1");
        break;
    }
    case 5000:
        Add(rows, "0:N/A, 1:Reboot DUT, 2:Restore PFlash", Clamped(lo, 0, 2), "0", "2");
        AddFileRow(rows, item, "XML(S) File", "xml", "xmls");
        break;
    case 5001:
        // The two limits serve as switches here, 1 or more meaning on; KindWrite stores 1 or 0.
        AddBool(rows, "Bypass Calib Data", lo >= 1);
        AddBool(rows, "Bypass AUTOCAL_GEN_CONF", hi >= 1);
        AddFileRow(rows, item, "XML(S) File", "xml", "xmls");
        break;
    case 6000:
        AddBool(rows, "Reboot DUT", lo >= 1);
        Add(rows, "Restore PFlash (2:Reboot DUT)", Clamped(hi, 0, 2), "0", "2");
        AddFileRow(rows, item, "BIN File", "bin", "-");
        break;
    case 6001: AddFileRow(rows, item, "BIN File", "bin", "-"); break;
    case 7000: {
        // Must come before the option is copied, or the fields would be read from the empty text.
        DefaultOption(item, "0;0;3");
        const std::string o = item.getStrValue();
        Add(rows, "Test Finger", Clamped(lo, 1, 10), "1", "10");
        // Shown within the bounds its row states and the edit enforces.
        Add(rows, "Test Time(sec)", Clamped(hi, 1, 300), "1", "300");
        Add(rows, "Draw Type (0:Dot, 1:Paint)", Field(o, 0) > 0 ? "1" : "0", "0", "1");
        AddBool(rows, "Free Test", Field(o, 1) > 0);
        const int32_t t = Field(o, 2);
        // Zero, a negative number or a missing field gives 1, and 250 gives 100.
        Add(rows, "Thickness", Dec(t <= 0 ? 1 : std::min(t, 100)), "1", "100");
        break;
    }
    case 8000:
        AddIds(rows, item, "0001");
        AddBool(rows, "Reboot DUT", Int32Of(item.getStrValue()) > 0);
        break;
    case 9000:
        AddBool(rows, "Ctrl AUTOCAL_GEN_CONF", lo > 0);
        AddBool(rows, "Feedback To 0x060C", hi > 0);
        break;
    case 9001:
        AddBool(rows, "Jet Color Display", lo > 0);
        Add(rows, "Sampling (0:None, 1:Avg, 2:StdDev)", General(hi), "0", "2");
        AddFileRow(rows, item, "Display (0:Absolute, 1:Relative)", "0", "1");
        break;
    case 9002: Add(rows, "Show Type(0:X/Y, 1:Calib, 2:X/Y/Calib)", Dec(Whole(lo)), "0", "2"); break;
    case 9003:
    case 9005: {
        const std::string o = item.getStrValue();
        // Only 9003 has this row, so the timeout is row 3 there and row 2 for 9005.
        if (code == 9003) Add(rows, "Sampling (0:None, 1:Avg, 2:StdDev)", General(hi), "0", "2");
        Add(rows, "Timeout Exit (0:Off)", FieldOr0(o, 0), "0", "60");
        Add(rows, "Check Max. Value (0:Off)", FieldOr0(o, 1), "0", "80000");
        Add(rows, "Check Min. Value (0:Off)", FieldOr0(o, 2), "0", "80000");
        if (code == 9003) {
            Add(rows, "Check Avg. Value (0:Off)", FieldOr0(o, 3), "0", "80000");
            Add(rows, "Check StdDev. Value (0:Off)", FieldOr0(o, 4), "0", "80000");
        }
        break;
    }
    case 9004:
        Add(rows, "TP Size - Width(mm)", Fixed2(lo), "1.00", "16383.00");
        Add(rows, "TP Size - Height(mm)", Fixed2(hi), "1.00", "16383.00");
        break;
    case 9006:
        Add(rows, "Frame Count", Dec(Whole(lo)), "1", "16");
        Add(rows, "Type (0:Raw, 1:Proc, 2:Ref)", Dec(Whole(hi)), "0", "2");
        AddFileRow(rows, item, "Title of File Name", "-", "-");
        break;
    case 1101: {
        AddSpotLimits(rows, item);
        const std::string o = item.getStrValue();
        Add(rows, "Measure Spots(0:3, 1:5, 2:9)", FieldOr0(o, 0), "0", "2");
        Add(rows, "Prepare Time(sec)", FieldOr0(o, 1), "0", "100");
        break;
    }
    case 1102: {
        AddSpotLimits(rows, item);
        const auto parts = Split(item.getStrValue());
        // An empty option shows "0", standing for no file; otherwise the part before the first
        // semicolon is the file.
        Add(rows, "Auto Load TXT File", parts.empty() || item.getStrValue().empty() ? "0" : parts[0], "txt", "-");
        AddBool(rows, "Sensor Edge Expansion 2mm", Field(item.getStrValue(), 1) == 1);
        break;
    }
    case 1103:
        // The low limit is the only value this kind uses, so the other two are reset in the item
        // as soon as it is shown.
        item.setHighLimit(0);
        item.setStrValue("0");
        AddBool(rows, "Sensor Edge Expansion 2mm", lo > 0);
        break;
    case 2100: {
        DefaultOption(item, "0;0;0;90;0");
        const std::string o = item.getStrValue();
        Add(rows, "Low Limit(%)", Clamped(lo, 10, 100), "10", "100");
        Add(rows, "High Limit(%)", Clamped(hi, 10, 200), "10", "200");
        AddShortRows(rows, o, 1);
        const int32_t ch = Field(o, 3);
        // A share below 10, which includes a missing field, falls back to 90 and not to the lower
        // bound: 5 gives 90, 50 stays and 150 gives 100.
        Add(rows, "Sample Channel(%)", Dec(ch < 10 ? 90 : std::min(ch, 100)), "10", "100");
        AddBool(rows, "Save Data to Log", Field(o, 4) > 0);
        break;
    }
    case 2101: {
        // This kind has no row for the low limit, so it is cleared here and its rows sit one place
        // earlier than those of 2100.
        item.setLowLimit(0);
        DefaultOption(item, "1;0;0;0");
        const std::string o = item.getStrValue();
        Add(rows, "High Limit", Clamped(hi, 0, 65535), "0", "65535");
        AddShortRows(rows, o, 1);
        AddBool(rows, "Save Data to Log", Field(o, 3) > 0);
        break;
    }
    default: break;
    }
}

// The value texts of the rows, read by index ("" past the end).
struct Values {
    const Rows& rows;
    std::string S(size_t r) const { return r < rows.size() ? rows[r].Value : std::string(); }
    uint32_t H(size_t r) const { return HexStr0x2Int(S(r)); }
    int32_t I(size_t r) const { return Int32Of(S(r)); }
    double D(size_t r) const {
        const std::string t = S(r);
        // An empty cell counts as 1.0, while text that does not start with a number gives 0.
        return t.empty() ? 1.0 : std::strtod(t.c_str(), nullptr);
    }
    bool T(size_t r) const { return S(r) == kTrue; }
    // Brings its own leading semicolon, so it is appended directly after the field before it and
    // cannot supply the first field.
    std::string Flag(size_t r) const { return T(r) ? ";1" : ";0"; }
};

void Set(TestItem& item, double lo, double hi, const std::string& option) {
    item.setLowLimit(lo);
    item.setHighLimit(hi);
    item.setStrValue(option);
}

// The inverse of KindRows: row 2 is the first row of the kind, rows 0 and 1 having been handled by
// WriteRows. The cell texts are taken as they stand, so they should have passed NormaliseValue.
// Option fields must be joined in the order in which KindRows reads them.
void KindWrite(int32_t code, TestItem& item, const Values& v) {
    switch (code) {
    case 1000:
    case 8001:
        item.setHighLimit(v.H(2));
        item.setLowLimit(v.H(3));
        item.setStrValue("0");
        break;
    case 1001:
        item.setHighLimit(v.H(2));
        item.setLowLimit(v.H(3));
        // The hexadecimal cell is stored in decimal, the form KindRows expects: 04D2 and 3 give
        // "1234;3".
        item.setStrValue(std::to_string(v.H(4)) + ";" + std::to_string(v.I(5)));
        break;
    case 1002: Set(item, 0, 0, "0"); break;
    case 2000:
        item.set_SubType(15);
        // Rebuilds the four groups of eight characters. The two IDs are already text of that width
        // after normalising; width and height go from decimal to hexadecimal, so 127 ends in 7F.
        Set(item, 0, 0,
            v.S(2) + v.S(3) + HexUpper(static_cast<uint32_t>(v.I(4)), 8) + HexUpper(static_cast<uint32_t>(v.I(5)), 8));
        break;
    case 2001:
        item.set_SubType(107);
        Set(item, 0, 0, "0");
        break;
    case 2002:
        item.set_SubType(200);
        Set(item, v.H(2), 0, "0");
        break;
    case 3000:
    case 3001:
    case 3100:
    case 3101:
    case 3200:
    // With sample size 8, channel mode 1 and the matrix shown, the option becomes "8;1;1".
    case 3201: Set(item, v.I(2), v.I(3), v.S(4) + ";" + v.S(5) + v.Flag(6)); break;
    case 4000:
    case 4100: Set(item, v.I(2), 0, v.S(3)); break;
    case 4001:
    case 4101: Set(item, 0, v.I(2), v.S(3)); break;
    case 5000: Set(item, v.I(2), 0, v.S(3)); break;
    // A switch is stored as a limit of 1 or 0, which KindRows reads back with its "1 or more"
    // test.
    case 5001: Set(item, v.T(2), v.T(3), v.S(4)); break;
    case 6000: Set(item, v.T(2), v.I(3), v.S(4)); break;
    // This kind has no rows for its limits, so they are left untouched.
    case 6001: item.setStrValue(v.S(2)); break;
    case 7000: Set(item, v.I(2), v.I(3), v.S(4) + v.Flag(5) + ";" + v.S(6)); break;
    case 8000:
        item.setHighLimit(v.H(2));
        item.setLowLimit(v.H(3));
        item.setStrValue(v.T(4) ? "1" : "0");
        break;
    case 9000: Set(item, v.T(2), v.T(3), "0"); break;
    case 9001: Set(item, v.T(2), v.I(3), v.S(4)); break;
    case 9002: Set(item, v.I(2), 0, "0"); break;
    // The low limit has no row and is set to a fixed 15. Row 2 goes to the high limit and the next
    // five rows form the option.
    case 9003: Set(item, 15, v.I(2), v.S(3) + ";" + v.S(4) + ";" + v.S(5) + ";" + v.S(6) + ";" + v.S(7)); break;
    case 9004: Set(item, v.D(2), v.D(3), "0"); break;
    // Without a sampling row the option starts at row 2, and the high limit gets a fixed 1.
    case 9005: Set(item, 15, 1, v.S(2) + ";" + v.S(3) + ";" + v.S(4)); break;
    case 9006: Set(item, v.S(2).empty() ? 1 : v.I(2), v.I(3), v.S(4)); break;
    case 1101: Set(item, v.D(2), v.D(3), v.S(4) + ";" + v.S(5)); break;
    case 1102: Set(item, v.D(2), v.D(3), v.S(4) + v.Flag(5)); break;
    case 1103: Set(item, v.T(2), 0, "0"); break;
    case 2100:
        // Rows 4 to 8 form the option: 4, 1, False, 90 and True give "4;1;0;90;1". An empty share
        // is written as 90, the same default that KindRows uses.
        Set(item, v.I(2), v.I(3),
            v.S(4) + ";" + v.S(5) + v.Flag(6) + ";" + std::to_string(v.S(7).empty() ? 90 : v.I(7)) + v.Flag(8));
        break;
    case 2101: Set(item, 0, v.I(2), v.S(3) + ";" + v.S(4) + v.Flag(5) + v.Flag(6)); break;
    default: break;
    }
}

bool IsOneOf(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

// A decimal text as a number; nullopt when it is not one as a whole.
std::optional<double> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" ends early and is refused as a
    // whole.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

// Derives how a row is edited from its bounds alone, so the bound texts in KindRows are more than
// labels. The order matters: Integer takes whatever the earlier tests left unless max is one of
// three marker texts, so "0" and "1" make an Integer row while "False" and "True" make a Boolean
// one. "bin" with "-" gives FileOrText.
RowKind KindOf(const std::string& min, const std::string& max) {
    if (min == kFalse || max == kTrue) return RowKind::Boolean;
    if (max == "FFFF" || max == "FFFFFFFF") return RowKind::Hexadecimal;
    const bool twoDecimals = min.find(".00") != std::string::npos || max.find(".00") != std::string::npos;
    if (twoDecimals) return RowKind::Decimal;
    if (!IsOneOf(max, {"xmls", "ZZZZZZZZ", "-"})) return RowKind::Integer;
    if (IsOneOf(min, {"xml", "bin", "txt", "00000000", "-"})) return RowKind::FileOrText;
    return RowKind::Other;
}

int32_t getTestIndex(const std::string& TestType, const std::string& TestName) {
    for (const KindCode& k : kCodes)
        if (TestType == k.type && TestName == k.name) return k.code;
    // No entry has code 0, so it stands for an unknown kind; KindRows adds nothing for it and
    // CodeEntry finds nothing.
    return 0;
}

// Takes the item by non-const reference because some kinds fill in defaults or reset fields while
// their rows are built. An unknown kind gets just the two common rows.
std::vector<DetailRow> BuildRows(TestItem& item) {
    Rows rows;
    AddBool(rows, "Enable Console", item.getEnConsole());
    AddBool(rows, "Enable Log", item.getEnLog());
    KindRows(getTestIndex(item.getXmlTestType(), item.getXmlTestName()), item, rows);
    return rows;
}

// Expects the rows BuildRows made for the same kind, in the same order, because values are found
// by position.
void WriteRows(TestItem& item, const std::vector<DetailRow>& rows) {
    const Values v{rows};
    item.setEnConsole(v.T(0));
    item.setEnLog(v.T(1));
    const int32_t code = getTestIndex(item.getXmlTestType(), item.getXmlTestName());
    const KindCode* k = CodeEntry(code);
    // For an unknown kind the two switches above are still stored, and the rest of the item stays
    // as it was.
    if (!k) return;
    item.setTestType(k->type);
    if (code != 2100 && code != 2101) item.setTestName(k->name);
    KindWrite(code, item, v);
}

// Brings an edited text into the form its row expects. Numbers out of range are pulled to the
// nearer bound instead of being refused, and nullopt, which comes only from the kind Other, tells
// the caller to leave the cell alone.
std::optional<std::string> NormaliseValue(const std::string& v, const std::string& mn, const std::string& mx) {
    switch (KindOf(mn, mx)) {
    case RowKind::Boolean: {
        const std::string l = AsciiLower(v);
        // Case does not matter for the words: "TRUE", "t" and "1" give True, while anything else,
        // such as "yes", gives False.
        return (l == "true" || l == "t" || v == "1") ? kTrue : kFalse;
    }
    case RowKind::Hexadecimal: {
        // With bounds 0001 and FFFF, 12345 becomes FFFF and 0 becomes 0001. The width follows the
        // upper bound, which keeps the 8-character IDs in step with the option of code 2000.
        const uint32_t n = std::clamp(HexStr0x2Int(v), HexStr0x2Int(mn), HexStr0x2Int(mx));
        return HexUpper(n, mx == "FFFF" ? 4 : 8);
    }
    case RowKind::Decimal: {
        // Text that is not a number counts as 0 before clamping, so in a row from 1.00 to 16383.00
        // "abc" becomes "1.00".
        const double x = IsDouble(v) ? Number(v).value_or(0.0) : 0.0;
        return Fixed2(std::clamp(x, Number(mn).value_or(0.0), Number(mx).value_or(0.0)));
    }
    case RowKind::Integer: {
        // Digits beyond the 32-bit range count as no number.
        const int32_t n = IsDigital(v) ? Int32Of(v) : 0;
        // In a row from 1 to 10, 25 becomes 10, and text that is no number becomes 0 and then 1.
        return Dec(std::clamp(n, Int32Of(mn), Int32Of(mx)));
    }
    case RowKind::FileOrText: return v;
    case RowKind::Other: break;
    }
    return std::nullopt;
}

plat::FileDialogRequest FileDialogFor(const std::string& min) {
    plat::FileDialogRequest r;
    if (min == "xml") {
        r.title = "Load Configuration file";
        r.filter = "XMLS files (*.xmls)|*.xmls|XML files (*.xml)|*.xml";
    } else if (min == "bin") {
        r.title = "Load Firmware file";
        r.filter = "BIN files (*.bin)|*.bin";
    } else if (min == "txt") {
        r.title = "Load PanelShift input file";
        r.filter = "TXT files (*.txt)|*.txt";
    } else {
        // The empty title tells the caller that this row has no file to choose.
        return r;
    }
    r.initialDir = GetCurrentPath();
    return r;
}

void ItemDetailGrid::getItemDetail(TestItem* item) {
    // Has to come before the pointer is set, since clear() also resets m_item. A null item
    // therefore leaves an empty grid.
    clear();
    // The grid keeps the bare pointer and writes through it later, so the item must stay alive
    // until another one is shown or clear() is called.
    m_item = item;
    if (!item) return;
    m_pageName = item->getXmlTestType() + " / " + item->getXmlTestName();
    for (const DetailRow& r : BuildRows(*item)) setItemDetail(r.Name, r.Value, r.Min, r.Max);
}

void ItemDetailGrid::clear() {
    m_item = nullptr;
    m_pageName.clear();
    m_rows.clear();
}

void ItemDetailGrid::setItemDetail(const std::string& p_Name, const std::string& p_Value, const std::string& p_Min,
                                   const std::string& p_Max) {
    m_rows.push_back({p_Name, p_Value, p_Min, p_Max, {}});
}

// Moves the edited rows into the item. Until this call, edits live only in the grid's rows.
// Without an item nothing is written, but the update flag is still dropped.
void ItemDetailGrid::UpdateItemDetail() {
    if (m_item) WriteRows(*m_item, m_rows);
    m_updateEnabled = false;
}

void ItemDetailGrid::dataGridView_CellEndEdit(int r) {
    // An index outside the rows, -1 included, is ignored. The sign is tested first because the
    // cast would turn a negative index into a huge one.
    if (r < 0 || static_cast<size_t>(r) >= m_rows.size()) return;
    DetailRow& row = m_rows[static_cast<size_t>(r)];
    // The cell is rewritten with the normalised text, so the user sees at once what will be
    // stored.
    if (const auto v = NormaliseValue(row.Value, row.Min, row.Max)) {
        row.Value = *v;
        m_updateEnabled = true;
    }
}

// Tells whether the edit may end. An empty text is refused and sets the row's error, and the next
// text that is not empty clears it. The text itself is not stored here.
bool ItemDetailGrid::dataGridView_CellValidating(int r, const std::string& text) {
    if (r < 0 || static_cast<size_t>(r) >= m_rows.size()) return true;
    DetailRow& row = m_rows[static_cast<size_t>(r)];
    row.ErrorText = text.empty() ? kEmptyValueError : "";
    return !text.empty();
}

void ItemDetailGrid::dataGridView_CellDoubleClick(int r) {
    if (r < 0 || static_cast<size_t>(r) >= m_rows.size()) return;
    const plat::FileDialogRequest req = FileDialogFor(m_rows[static_cast<size_t>(r)].Min);
    if (req.title.empty()) return;
    m_updateEnabled = true;
    const std::string chosen = plat::prompts().OpenFile(req);
    // An empty result means no file was chosen, and the old value stays. A chosen path needs no
    // normalising, since file rows keep their text as it is.
    if (!chosen.empty()) m_rows[static_cast<size_t>(r)].Value = chosen;
}

}  // namespace detail
