#include "test_program/measure/FrameMeasure.h"

#include <gtest/gtest.h>

using namespace measure;

namespace {

// A frame of w x h cells filled by f(cs, cd).
template <class F>
std::vector<uint16_t> Frame(uint16_t w, uint16_t h, F f) {
    std::vector<uint16_t> v(size_t(w) * h);
    for (int cd = 0; cd < h; ++cd)
        for (int cs = 0; cs < w; ++cs) v[size_t(cd) * w + cs] = static_cast<uint16_t>(f(cs, cd));
    return v;
}

ActiveArea Area(uint16_t x1, uint16_t xn, uint16_t y1, uint16_t yn, uint16_t w, uint16_t h) {
    ActiveArea a;
    a.x1 = x1, a.xn = xn, a.y1 = y1, a.yn = yn, a.frameW = w, a.frameH = h;
    return a;
}

}  // namespace

TEST(FrameMeasure, AreaChecks) {
    EXPECT_TRUE(InsideFrame(Area(0, 47, 0, 31, 48, 32), 48 * 32));
    EXPECT_FALSE(InsideFrame(Area(0, 48, 0, 31, 48, 32), 48 * 32));  // column beyond the frame
    EXPECT_FALSE(InsideFrame(Area(0, 47, 0, 32, 48, 32), 48 * 32));
    EXPECT_FALSE(InsideFrame(Area(5, 4, 0, 31, 48, 32), 48 * 32));  // empty area
    EXPECT_FALSE(InsideFrame(Area(0, 47, 0, 31, 48, 32), 100));     // frame buffer too small
    EXPECT_TRUE(WithinTables(Area(0, 126, 0, 78, 200, 100), 127, 79));
    EXPECT_FALSE(WithinTables(Area(0, 127, 0, 78, 200, 100), 127, 79));
    EXPECT_FALSE(WithinTables(Area(0, 126, 0, 79, 200, 100), 127, 79));
}

TEST(FrameMeasure, ColumnExtremesKeepFirstRowAndTrueMaximum) {
    // Column 1 falls from its first row on, column 2 is flat, column 3 has its
    // minimum twice (the first row where it occurs counts).
    const auto f = Frame(5, 6, [](int cs, int cd) {
        switch (cs) {
        case 1: return 900 - 10 * cd;
        case 2: return 77;
        case 3: return cd == 2 || cd == 4 ? 5 : 50;
        default: return 1000;
        }
    });
    const auto e = ColumnExtremes(f, Area(1, 3, 1, 5, 5, 6));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].cs, 1);
    EXPECT_EQ(e[0].max, 890);
    EXPECT_EQ(e[0].maxCD, 1);
    EXPECT_EQ(e[0].min, 850);
    EXPECT_EQ(e[0].minCD, 5);
    EXPECT_EQ(e[1].min, 77);
    EXPECT_EQ(e[1].max, 77);
    EXPECT_EQ(e[1].minCD, 1);
    EXPECT_EQ(e[1].maxCD, 1);
    EXPECT_EQ(e[2].min, 5);
    EXPECT_EQ(e[2].minCD, 2);
    // An all-zero column keeps the starting maximum and its row.
    const auto z = ColumnExtremes(std::vector<uint16_t>(12, 0), Area(0, 2, 1, 3, 3, 4));
    EXPECT_EQ(z[0].min, 0);
    EXPECT_EQ(z[0].max, 0);
    EXPECT_EQ(z[0].maxCD, 1);
    EXPECT_FALSE(HasNonZeroCell(std::vector<uint16_t>(12, 0), Area(0, 2, 1, 3, 3, 4)));
}

TEST(FrameMeasure, StatisticsTruncateEveryTerm) {
    // 7 and 8 over two frames: 7/2 + 8/2 = 3 + 4 = 7; (0^2)/2 + (1^2)/2 = 0.
    auto stats1 = ComputeStats({{7}, {8}}, 1, 1);
    EXPECT_EQ(stats1.cellAvg[0], 7u);
    EXPECT_EQ(stats1.cellStd[0], 0u);
    // 0 and 10: avg 5, terms 25/2 = 12 each, sqrt(24) = 4.
    auto stats2 = ComputeStats({{0}, {10}}, 1, 1);
    EXPECT_EQ(stats2.cellAvg[0], 5u);
    EXPECT_EQ(stats2.cellStd[0], 4u);
    // No frame: all zero.
    auto none = ComputeStats({}, 2, 2);
    EXPECT_EQ(none.cellAvg, std::vector<uint32_t>(4, 0));
    EXPECT_EQ(none.csAvg, std::vector<uint32_t>(2, 0));
    // Extreme values stay exact: 0 and 65535.
    auto wide = ComputeStats({{0}, {65535}}, 1, 1);
    EXPECT_EQ(wide.cellAvg[0], 32767u);
    EXPECT_EQ(wide.cellStd[0], 32767u);
}

TEST(FrameMeasure, RowAndColumnReductionsTruncatePerCell) {
    // 3 columns x 2 rows, one frame: row 0 = 10, 11, 13; row 1 = 5, 5, 5.
    auto s = ComputeStats({{10, 11, 13, 5, 5, 5}}, 3, 2);
    EXPECT_EQ(s.cdAvg, (std::vector<uint32_t>{3 + 3 + 4, 1 + 1 + 1}));
    EXPECT_EQ(s.csAvg, (std::vector<uint32_t>{5 + 2, 5 + 2, 6 + 2}));
}

TEST(FrameMeasure, OptionFields) {
    struct Case {
        const char* text;
        int frames, mode, flag;
    } cases[] = {
        {"8;0", 8, 0, 0}, {"40;1;1", 32, 1, 1},   {"x;2", 8, 2, 0},   {"0", 0, 0, 0},
        {"", 8, 0, 0},    {" 12 ;y;3", 12, 0, 3}, {"70000", 8, 0, 0}, {"+5;;-1", 5, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FrameCountOption(c.text, 0, 8, 32), c.frames);
        EXPECT_EQ(IntOption(c.text, 1), c.mode);
        EXPECT_EQ(IntOption(c.text, 2), c.flag);
    }
}

TEST(FrameMeasure, ReferenceStepOfTheWorkedExample) {
    const auto r = ReferenceStep({1000, 3000, 5000, 7000, 7100, 9100});
    EXPECT_EQ(r.steps, (std::vector<uint32_t>{2000, 2000, 2000, 100, 2000}));
    EXPECT_EQ(r.reference, 2000u);
    EXPECT_EQ(r.nearCount, 4);
    EXPECT_EQ(r.farCount, 1);
    EXPECT_EQ(r.spec, 2000u);
    EXPECT_EQ(r.percentage, 80);
    EXPECT_EQ(r.minorityCount, 1);
}

TEST(FrameMeasure, ReferenceStepGroupsAndRunningValue) {
    struct Case {
        std::vector<uint32_t> avg;
        uint32_t reference, spec;
        int nearCount, farCount, percentage;
    } cases[] = {
        // steps 100, 3000, 3100, 2900: the middle 1600 is not within 500 of any
        // step, the reference stays 100; the far group (3) wins: (3000+3100)/2 =
        // 3050, (3050+2900)/2 = 2975.
        {{0, 100, 3100, 6200, 9100}, 100, 2975, 1, 3, 75},
        // steps 1000, 1200: middle 1100, both within 500, the last wins.
        {{0, 1000, 2200}, 1200, 1100, 2, 0, 100},
        // one step: the reference is that step.
        {{500, 100}, 400, 400, 1, 0, 100},
        // a tie keeps the near group.
        {{0, 10, 5000}, 10, 10, 1, 1, 50},
    };
    for (const Case& c : cases) {
        const auto r = ReferenceStep(c.avg);
        EXPECT_EQ(r.reference, c.reference);
        EXPECT_EQ(r.spec, c.spec);
        EXPECT_EQ(r.nearCount, c.nearCount);
        EXPECT_EQ(r.farCount, c.farCount);
        EXPECT_EQ(r.percentage, c.percentage);
    }
}

TEST(FrameMeasure, SecondDifferencesRepeatTheLast) {
    // cd 10, 7, 5, 4, 10: d1 = 3, 2, 1, -6, -6; d2 = 1, 1, 7, 7, 7.
    EXPECT_EQ(SecondDifferences({10, 7, 5, 4, 10}), (std::vector<int64_t>{1, 1, 7, 7, 7}));
    EXPECT_EQ(SecondDifferences({1, 2, 4}), (std::vector<int64_t>{1, 1, 1}));
    EXPECT_TRUE(SecondDifferences({1, 2}).empty());
}

TEST(FrameMeasure, NumberTexts) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{100, "100"},    {99.5, "99.5"},     {-3, "-3"},
                 {450, "450"},    {0.1, "0.1"},       {-0.0, "0"},
                 {1e15, "1E+15"}, {0.00001, "1E-05"}, {1.0 / 3, "0.333333333333333"}};
    for (const Case& c : cases) EXPECT_EQ(GeneralNumber(c.v), c.text);
    EXPECT_EQ(TwoDigits(5), "05");
    EXPECT_EQ(TwoDigits(123), "123");
}
