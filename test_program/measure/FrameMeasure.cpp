/*
 * Reduces raw touch frames to integer figures, from single cells up to series over whole channels.
 * InsideFrame must hold before HasNonZeroCell, ColumnExtremes or CopyArea is called, because they
 * index the frame without checks. CopyArea produces the samples ComputeStats takes, and the csAvg
 * and cdAvg it returns have the form ReferenceStep and SecondDifferences work on. The option
 * parsers and number formatters are independent of the frames. No function keeps state between
 * calls.
 */
#include "test_program/measure/FrameMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/NumberText.h"

namespace measure {

bool InsideFrame(const ActiveArea& a, size_t frameCells) {
    if (a.x1 > a.xn || a.y1 > a.yn) return false;
    if (a.xn >= a.frameW || a.yn >= a.frameH) return false;
    // Widened before multiplying, since two 16-bit sizes promote to int and 65535 x 65535 would
    // overflow it.
    return size_t(a.frameW) * size_t(a.frameH) <= frameCells;
}

// Tests only the upper ends, so it relies on InsideFrame having ruled out a start above its end.
bool WithinTables(const ActiveArea& a, int csCount, int cdCount) { return a.xn < csCount && a.yn < cdCount; }

bool HasNonZeroCell(const std::vector<uint16_t>& frame, const ActiveArea& a) {
    for (int cd = a.y1; cd <= a.yn; ++cd)
        for (int cs = a.x1; cs <= a.xn; ++cs)
            if (frame[a.Index(cs, cd)] != 0) return true;
    return false;
}

std::vector<ColumnExtreme> ColumnExtremes(const std::vector<uint16_t>& frame, const ActiveArea& a) {
    std::vector<ColumnExtreme> out;
    for (int cs = a.x1; cs <= a.xn; ++cs) {
        ColumnExtreme e;
        e.cs = cs;
        e.minCD = e.maxCD = a.y1;
        for (int cd = a.y1; cd <= a.yn; ++cd) {
            const uint16_t v = frame[a.Index(cs, cd)];
            if (v < e.min) {
                e.min = v;
                e.minCD = cd;
            }
            // A column of zeros never passes this test, so its maxCD stays at y1.
            if (v > e.max) {
                e.max = v;
                e.maxCD = cd;
            }
        }
        out.push_back(e);
    }
    return out;
}

std::vector<uint16_t> CopyArea(const std::vector<uint16_t>& frame, const ActiveArea& a) {
    std::vector<uint16_t> out;
    // An inverted area gives a negative count, which as size_t would ask for a huge block.
    out.reserve(size_t(std::max(a.nCS(), 0)) * size_t(std::max(a.nCD(), 0)));
    for (int cd = a.y1; cd <= a.yn; ++cd)
        for (int cs = a.x1; cs <= a.xn; ++cs) out.push_back(frame[a.Index(cs, cd)]);
    return out;
}

AreaStats ComputeStats(const std::vector<std::vector<uint16_t>>& samples, int nCS, int nCD) {
    AreaStats s;
    s.nCS = std::max(nCS, 0);
    s.nCD = std::max(nCD, 0);
    const size_t cells = size_t(s.nCS) * size_t(s.nCD);
    s.cellAvg.assign(cells, 0);
    s.cellStd.assign(cells, 0);
    const uint32_t n = static_cast<uint32_t>(samples.size());
    if (n > 0) {
        for (size_t i = 0; i < cells; ++i) {
            // Four samples of 7 give 4 x (7 / 4) = 4, not 7. Each then lies 3 off, 9 / 4 truncates
            // to 2, the sum is 8 and the deviation 2, though the cell never changed. Every sample
            // must hold at least cells values, as k[i] is not checked.
            uint32_t avg = 0;
            for (const auto& k : samples) avg += k[i] / n;
            uint64_t sum = 0;
            for (const auto& k : samples) {
                const int64_t d = int64_t(k[i]) - int64_t(avg);
                sum += static_cast<uint32_t>(uint64_t(d * d) / n);
            }
            s.cellAvg[i] = avg;
            s.cellStd[i] = static_cast<uint32_t>(std::sqrt(static_cast<double>(sum)));
        }
    }
    s.csAvg.assign(size_t(s.nCS), 0);
    s.csStd.assign(size_t(s.nCS), 0);
    s.cdAvg.assign(size_t(s.nCD), 0);
    s.cdStd.assign(size_t(s.nCD), 0);
    for (int row = 0; row < s.nCD; ++row) {
        for (int col = 0; col < s.nCS; ++col) {
            // The divisors cannot be 0 here: with either count at 0 this body does not run.
            s.cdAvg[size_t(row)] += s.CellAvg(col, row) / uint32_t(s.nCS);
            s.cdStd[size_t(row)] += s.CellStd(col, row) / uint32_t(s.nCS);
            s.csAvg[size_t(col)] += s.CellAvg(col, row) / uint32_t(s.nCD);
            s.csStd[size_t(col)] += s.CellStd(col, row) / uint32_t(s.nCD);
        }
    }
    return s;
}

std::optional<std::string> OptionField(std::string_view text, size_t i) {
    size_t start = 0;
    for (size_t field = 0;; ++field) {
        const size_t end = text.find(';', start);
        // Empty text still has a field 0, the empty string.
        if (field == i) return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

int FrameCountOption(std::string_view text, size_t i, int def, int max) {
    const std::optional<std::string> f = OptionField(text, i);
    const std::optional<uint16_t> v = f ? ParseDecimal<uint16_t>(*f) : std::nullopt;
    // def is returned as given, not capped at max.
    if (!v) return def;
    return std::min<int>(*v, max);
}

int IntOption(std::string_view text, size_t i) {
    const std::optional<std::string> f = OptionField(text, i);
    const std::optional<int32_t> v = f ? ParseDecimal<int32_t>(*f) : std::nullopt;
    return v.value_or(0);
}

StepReference ReferenceStep(const std::vector<uint32_t>& csAvg) {
    StepReference r;
    if (csAvg.size() < 2) return r;
    for (size_t i = 0; i + 1 < csAvg.size(); ++i)
        r.steps.push_back(static_cast<uint32_t>(std::llabs(int64_t(csAvg[i]) - int64_t(csAvg[i + 1]))));
    const auto [lo, hi] = std::minmax_element(r.steps.begin(), r.steps.end());
    const int64_t middle = (int64_t(*hi) + int64_t(*lo)) / 2;
    // With steps 1000, 1100 and 5000 the middle is 3000 and no step lies within 500 of it, so the
    // reference stays 1000. The near value then goes from 1000 to 1050, spec is 1050 and
    // percentage 66.
    r.reference = r.steps[0];
    for (size_t i = 1; i < r.steps.size(); ++i)
        if (std::llabs(int64_t(r.steps[i]) - middle) <= 500) r.reference = r.steps[i];
    auto join = [](int& count, uint32_t& value, uint32_t step) {
        value = count == 0 ? step : static_cast<uint32_t>((uint64_t(value) + step) / 2);
        ++count;
    };
    for (uint32_t step : r.steps) {
        if (std::llabs(int64_t(step) - int64_t(r.reference)) <= 1000)
            join(r.nearCount, r.nearValue, step);
        else
            join(r.farCount, r.farValue, step);
    }
    // A tie goes to the near group.
    const bool nearWins = !(r.farCount > r.nearCount);
    r.spec = nearWins ? r.nearValue : r.farValue;
    r.majorityCount = nearWins ? r.nearCount : r.farCount;
    r.minorityCount = nearWins ? r.farCount : r.nearCount;
    r.percentage = static_cast<int>(double(r.majorityCount) * 100.0 / double(r.steps.size()));
    return r;
}

std::vector<int64_t> SecondDifferences(const std::vector<uint32_t>& cdAvg) {
    const size_t n = cdAvg.size();
    if (n < 3) return {};
    std::vector<int64_t> d1(n), d2(n);
    for (size_t i = 0; i + 1 < n; ++i) d1[i] = int64_t(cdAvg[i]) - int64_t(cdAvg[i + 1]);
    d1[n - 1] = d1[n - 2];
    for (size_t i = 0; i + 2 < n; ++i) d2[i] = d1[i] - d1[i + 1];
    // Averages 10, 12, 15, 20 give d1 = -2, -3, -5, -5 and the result 1, 2, 2, 2.
    d2[n - 2] = d2[n - 1] = d2[n - 3];
    return d2;
}

std::string GeneralNumber(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Also catches negative zero, which %G would print as "-0".
    if (v == 0) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return buf;
}

std::string TwoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace measure
