#pragma once
// Measurements over raw touch frames for the electrical panel tests (noise,
// open/short, short check and their golden samples). A frame is
// frameW x frameH unsigned 16-bit cells, cell (cs, cd) at cd * frameW + cs;
// the active area is CS x1..xn by CD y1..yn, both inclusive.
//
// The integer arithmetic is that of the stored golden files and of the limits
// tuned against them: every quotient is truncated term by term, so the
// results are not the rounded means and deviations.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace measure {

struct ActiveArea {
    uint16_t x1 = 0, xn = 0, y1 = 0, yn = 0;
    uint16_t frameW = 0, frameH = 0;

    int nCS() const { return int(xn) - int(x1) + 1; }
    int nCD() const { return int(yn) - int(y1) + 1; }
    size_t Index(int cs, int cd) const { return size_t(cd) * frameW + size_t(cs); }
};

// The area holds at least one cell and lies inside the frame, and the
// frame's cells fit in frameCells values.
bool InsideFrame(const ActiveArea& a, size_t frameCells);
// Every channel of the area is below csCount and cdCount (the size of the
// tables the channels index).
bool WithinTables(const ActiveArea& a, int csCount, int cdCount);

// Some cell of the area is not 0.
bool HasNonZeroCell(const std::vector<uint16_t>& frame, const ActiveArea& a);

// The lowest and highest cell of one CS column with the CD row where each is
// first seen (absolute channel numbers). The minimum starts at 65535 and the
// maximum at 0, both at the column's first row, and only a strictly lower or
// higher cell replaces them.
struct ColumnExtreme {
    int cs = 0;
    uint16_t min = 65535;
    int minCD = 0;
    uint16_t max = 0;
    int maxCD = 0;
};
std::vector<ColumnExtreme> ColumnExtremes(const std::vector<uint16_t>& frame, const ActiveArea& a);

// The cells of the area row by row (CD outer, CS inner).
std::vector<uint16_t> CopyArea(const std::vector<uint16_t>& frame, const ActiveArea& a);

// Statistics of N samples of an nCS x nCD area (each sample as CopyArea
// gives it). Per cell: avg = sum of (sample / N), std = truncated square
// root of the sum of ((sample - avg)^2 / N), every term truncated; N = 0
// gives zeros. Per CD row: the sum over its cells of (avg / nCS) and of
// (std / nCS); per CS column the same with nCD.
struct AreaStats {
    int nCS = 0, nCD = 0;
    std::vector<uint32_t> cellAvg, cellStd;  // nCD x nCS, CD outer
    std::vector<uint32_t> csAvg, csStd;      // nCS
    std::vector<uint32_t> cdAvg, cdStd;      // nCD
    uint32_t CellAvg(int col, int row) const { return cellAvg[size_t(row) * size_t(nCS) + size_t(col)]; }
    uint32_t CellStd(int col, int row) const { return cellStd[size_t(row) * size_t(nCS) + size_t(col)]; }
};
AreaStats ComputeStats(const std::vector<std::vector<uint16_t>>& samples, int nCS, int nCD);

// ---- Option texts ("8;0;1" and the like, fields split at ";") ----
// Field i of the option text, or nullopt when there are fewer fields.
std::optional<std::string> OptionField(std::string_view text, size_t i);
// The frame count: field parsed as an unsigned 16-bit number, def when it
// does not parse, at most max.
int FrameCountOption(std::string_view text, size_t i, int def, int max);
// An integer field; 0 when missing or not a number.
int IntOption(std::string_view text, size_t i);

// ---- Short check ----
// Steps between adjacent CS column averages and the reference step found in
// them. The reference starts as the first step; every later step within 500
// of the middle of the largest and smallest step (integer division) replaces
// it. Steps within 1000 of the reference form the near group, the others the
// far group; each group keeps a running value (its first member, then every
// further member added and the sum halved). The majority is the near group
// unless the far group is larger. Needs at least two columns.
struct StepReference {
    std::vector<uint32_t> steps;  // |csAvg(i) - csAvg(i+1)|
    uint32_t reference = 0;
    int nearCount = 0, farCount = 0;
    uint32_t nearValue = 0, farValue = 0;
    uint32_t spec = 0;  // running value of the majority group
    int majorityCount = 0, minorityCount = 0;
    int percentage = 0;  // majority x 100 / steps, truncated
};
StepReference ReferenceStep(const std::vector<uint32_t>& csAvg);

// Second differences of the CD row averages: d1(i) = cdAvg(i) - cdAvg(i+1),
// the last repeated; d2(i) = d1(i) - d1(i+1), the last two repeated. Needs at
// least three rows; the result has one value per row.
std::vector<int64_t> SecondDifferences(const std::vector<uint32_t>& cdAvg);

// ---- Texts ----
// A double in the general number format of the result lines: up to 15
// significant digits, scientific notation from 1E+15 and below 1E-05
// ("100", "99.5", "-3", "1E+15").
std::string GeneralNumber(double v);
// At least two digits, zero-padded ("05", "12", "123").
std::string TwoDigits(int v);

}  // namespace measure
