// The arithmetic of the touch data view, the jet colour map, the
// calibration numbers and the draw test's stroke geometry.
#include <gtest/gtest.h>

#include "test_program/measure/Calibration.h"
#include "test_program/measure/TouchStats.h"
#include "test_program/views/JetMap.h"
#include "test_program/views/TouchStrokes.h"

using measure::ActiveArea;

TEST(TouchStats, AreaStatistics) {
    // A 4 x 3 frame; the area columns 1..2, rows 0..1.
    std::vector<uint16_t> f{9, 10, 20, 9, 9, 30, 40, 9, 9, 9, 9, 9};
    // The bounds are inclusive, columns first and then rows, followed by the frame's width and
    // height. With 4 cells to a row this picks indexes 1, 2, 5 and 6, which hold 10, 20, 30 and
    // 40.
    const ActiveArea a{1, 2, 0, 1, 4, 3};
    measure::TouchAreaStats s = measure::TouchAreaStatistics(f, a);
    EXPECT_FALSE(s.empty);
    EXPECT_EQ(s.min, 10);
    EXPECT_EQ(s.max, 40);
    EXPECT_EQ(s.mean, 25u);
    // Squares 225 + 25 + 25 + 225 = 500, / 4 = 125, root 11.18.
    EXPECT_EQ(s.std, 11u);

    // Roots of exactly 2.5 and 3.5 round to the even neighbours 2 and 4.
    struct Case {
        // The deviation is taken from the whole-number mean. For 16, 7, 8, 10 the mean 10.25
        // becomes 10, the squares 36 + 9 + 4 + 0 give 49, and 49 / 4 = 12.25 has the root 3.5.
        // With the exact mean the root would be about 3.49 and round to 3.
        std::vector<uint16_t> cells;
        uint32_t std;
    } cases[] = {{{7, 14, 10, 10}, 2}, {{16, 7, 8, 10}, 4}, {{100, 100, 100, 100}, 0}};
    for (const Case& c : cases) EXPECT_EQ(measure::TouchAreaStatistics(c.cells, {0, 3, 0, 0, 4, 1}).std, c.std);

    // An empty area, and cells beyond the end of the frame.
    EXPECT_TRUE(measure::TouchAreaStatistics(f, {3, 2, 0, 1, 4, 3}).empty);
    // Rows 3 to 5 do not exist in a frame of 3 rows and are left out. Counted as zeros they would
    // pull the mean down to 36 / 16 = 2.
    s = measure::TouchAreaStatistics(f, {0, 3, 2, 5, 4, 3});
    EXPECT_EQ(s.mean, 9u);
    EXPECT_EQ(s.std, 0u);
}

TEST(TouchStats, GreyLevelIsClampedNotWrapped) {
    // The level is the value divided by 256 and rounded: 127 gives 0, 128 gives 1, and 2000 gives
    // 7.8, so 8. From 65408 on, rounding reaches 256, which has to stay at 255 because a byte
    // would wrap to 0.
    const std::pair<uint16_t, uint8_t> cases[] = {{0, 0},       {127, 0},     {128, 1},    {2000, 8},
                                                  {65279, 255}, {65408, 255}, {65535, 255}};
    for (auto [v, level] : cases) EXPECT_EQ(measure::GreyLevel(v), level) << v;
}

TEST(TouchStats, FifoMeanAndDeviation) {
    measure::FrameFifo fifo;
    std::vector<uint32_t> mean, dev;
    // One frame of six cells; the fifo averages each cell over its last 16 frames.
    const std::vector<uint16_t> flat(6, 1000);
    fifo.Push(flat);
    fifo.MeanAndDeviation(6, mean, dev);
    // The 8 is half the divisor and rounds the mean: 1008 / 16 = 63.
    EXPECT_EQ(mean[0], (1000u + 8) / 16);  // the empty rows count as zeros
    // Fifteen more pushes fill the fifo, so no empty rows are left to lower the mean.
    for (int i = 1; i < 16; ++i) fifo.Push(flat);
    fifo.MeanAndDeviation(6, mean, dev);
    EXPECT_EQ(mean, std::vector<uint32_t>(6, 1000));
    EXPECT_EQ(dev, std::vector<uint32_t>(6, 0));
    // Alternating 0 and 101: mean (808 + 8) / 16 = 51, deviation
    // sqrt((8 x 51^2 + 8 x 50^2) / 16) = 50.5, truncated.
    for (int i = 0; i < 16; ++i) fifo.Push(std::vector<uint16_t>(6, i % 2 ? 101 : 0));
    // The sixteen alternating frames have pushed out the flat ones, so nothing of the value 1000
    // remains in this result.
    fifo.MeanAndDeviation(6, mean, dev);
    EXPECT_EQ(mean[5], 51u);
    EXPECT_EQ(dev[5], 50u);
    // Counts the frames pushed, 1 + 15 + 16, and not the 16 that are held.
    EXPECT_EQ(fifo.count(), 32u);
}

TEST(TouchStats, StampsAccumulateAcrossTheWrap) {
    measure::StampClock c;
    c.Advance(65530);
    const uint32_t before = c.total;
    // The stamp has 16 bits and went past its end: 6 steps from 65530 to 65536 and 4 more make 10.
    // A plain subtraction would give a large negative step.
    c.Advance(4);
    EXPECT_EQ(c.total - before, 10u);
    c.Advance(20004);
    EXPECT_EQ(c.total, 65540u + 20000u);
    // The total is 85540. At 10000 stamps to the second that is 8.55, and the fraction is dropped.
    EXPECT_EQ(c.Seconds(), 8u);
}

TEST(JetMap, TellingEntries) {
    // The entries sit mainly around the places where one colour stops changing and another starts:
    // blue is full by 30, green by 94 and red by 158, and the last entry is a darkened red.
    const std::pair<int, CMap> cases[] = {
        {0, {1, 1, 142}},     {30, {1, 2, 255}},    {32, {1, 10, 255}},     {64, {1, 137, 254}},
        {94, {2, 255, 253}},  {96, {10, 255, 245}}, {128, {137, 254, 118}}, {158, {255, 253, 0}},
        {160, {255, 245, 0}}, {192, {254, 118, 1}}, {222, {253, 0, 1}},     {224, {245, 0, 1}},
        {255, {126, 1, 1}},   {28, {1, 0, 247}},    {92, {0, 247, 254}},    {159, {255, 249, 0}}};
    for (const auto& [e, want] : cases) {
        const CMap& got = JETMAP[size_t(e)];
        EXPECT_EQ(got, want) << e << ": " << int(got.red) << "," << int(got.green) << "," << int(got.blue);
    }
    // Every rise and fall moves by at most 5 from one entry to the next.
    for (size_t e = 1; e < 256; ++e) {
        // A channel at its floor of 0 or 1 is let through, so the step between the floor and a
        // ramp may be larger than 5.
        auto near = [](int a, int b) { return std::abs(a - b) <= 5 || a <= 1 || b <= 1; };
        EXPECT_TRUE(near(JETMAP[e].blue, JETMAP[e - 1].blue) && near(JETMAP[e].green, JETMAP[e - 1].green) &&
                    near(JETMAP[e].red, JETMAP[e - 1].red))
            << e;
    }
}

TEST(Calibration, AutoCalWords) {
    // The written and the read-back word are independent inputs, so a row can pair a correct write
    // with a store that kept something else.
    struct Case {
        int status;
        uint16_t current, written, readBack;
        bool stored;
    } cases[] = {
        {1, 0x0601, 0x062F, 0x062F, false},  // the low byte then reads 0x2F
        {1, 0x0600, 0x062E, 0x062E, true},  {0, 0x062E, 0x060E, 0x060E, true},  {0, 0x062F, 0x060E, 0x062F, false},
        {2, 0x1234, 0x060C, 0x060C, true},  {7, 0x1234, 0x060C, 0x160C, false},
    };
    for (const Case& c : cases) {
        // Status 1 builds on the current word: 0x0601 with the bits of 0x2E added is 0x062F, so
        // bit 0 survives and the stored check then refuses it. In the rows for 0, 2 and 7 the
        // result does not show the bits of the current word, and 7 is treated like 2.
        EXPECT_EQ(measure::AutoCalWord(c.status, c.current), c.written) << c.status;
        EXPECT_EQ(measure::AutoCalStored(c.status, c.readBack), c.stored) << c.status;
    }
}

TEST(Calibration, DxDyOffsets) {
    // The offset is input / panel x 32768, cut toward zero: -5 / 300 gives -546.1, so -546. A
    // ratio of exactly 1 gives 32768, one more than 16 bits can hold. A panel of 0, or one so
    // small that the result is out of range, yields no value.
    struct Case {
        double input, panel;
        std::optional<int16_t> offset;
    } cases[] = {
        {-5, 300, int16_t(-546)},                                   // written 0xFDDE
        {150, 300, int16_t(16384)},   {300, 300, int16_t(-32768)},  // the whole width wraps
        {-300, 300, int16_t(-32768)}, {0.5, 300, int16_t(54)},      // 54.6 truncated
        {-0.5, 300, int16_t(-54)},                                  // toward zero
        {5, 0, std::nullopt},         {5, 1e-300, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(measure::DxDyOffset(c.input, c.panel), c.offset) << c.input << "/" << c.panel;
    // The same 16 bits read as unsigned: 65536 - 546 = 64990, which is 0xFDDE.
    EXPECT_EQ(uint16_t(*measure::DxDyOffset(-5, 300)), 0xFDDE);
}

TEST(Calibration, FirmwareThatTakesDxDy) {
    // The first three rows pin the limit between 0x133020C1 and 0x133020C2. 0x13A02FFF is refused
    // although it is the larger number, so the rule is more than one comparison of the whole id.
    const std::pair<uint32_t, bool> cases[] = {{0x13302FFF, true}, {0x133020C2, true},  {0x133020C1, false},
                                               {0x13312000, true}, {0x13292FFF, false}, {0x13A02FFF, false},
                                               {0x25000000, true}, {0x00000002, false}};
    for (auto [id, ok] : cases) EXPECT_EQ(measure::DxDySupported(id), ok) << std::hex << id;
}

TEST(TouchStrokes, PixelsDotsAndBands) {
    EXPECT_EQ(views::TouchPixel(0.5f, 0.25f, 800, 600, false, false), (views::Point{400, 150}));
    EXPECT_EQ(views::TouchPixel(0.5f, 0.25f, 800, 600, true, false), (views::Point{400, 150}));
    // With both flags set, both axes are mirrored: 0.9 x 800 = 720 and 0.75 x 600 = 450. In the
    // check before it, x lies at the middle, which is its own mirror image, so the point does not
    // move.
    EXPECT_EQ(views::TouchPixel(0.1f, 0.25f, 800, 600, true, true), (views::Point{720, 450}));

    views::RecordingCanvas c(100, 100);
    views::DrawDot(c, views::colors::Red, {10, 20}, views::DotSize(1));
    // A dot wider than one pixel is an ellipse centred on the point: half of 5 is cut to 2, so it
    // starts at 8, 18. The single pixel is a rectangle at the point itself.
    views::DrawDot(c, views::colors::Red, {10, 20}, views::DotSize(5));
    ASSERT_EQ(c.ops().size(), 2u);
    EXPECT_EQ(c.ops()[0].kind, views::RecordingCanvas::Kind::FillRectangle);
    EXPECT_EQ(c.ops()[0].rect, (views::Rect{10, 20, 1, 1}));
    EXPECT_EQ(c.ops()[1].kind, views::RecordingCanvas::Kind::FillEllipse);
    EXPECT_EQ(c.ops()[1].rect, (views::Rect{8, 18, 5, 5}));

    // Horizontal: the band is the stroke's width across it.
    EXPECT_EQ(views::StrokeBand({10, 10}, {30, 10}, 4),
              (std::vector<views::Point>{{10, 8}, {30, 8}, {30, 12}, {10, 12}}));
    // Leftwards: the angle gains pi, so the corners swap sides.
    EXPECT_EQ(views::StrokeBand({30, 10}, {10, 10}, 4),
              (std::vector<views::Point>{{30, 12}, {10, 12}, {10, 8}, {30, 8}}));
    // A vertical stroke (dx = 0 counts as 1) is a band of full width.
    EXPECT_EQ(views::StrokeBand({50, 10}, {50, 60}, 4),
              (std::vector<views::Point>{{52, 10}, {52, 60}, {48, 60}, {48, 10}}));

    // Empties the recording, so the counts below belong to the next stroke alone.
    c.Forget();
    views::DrawStroke(c, views::colors::Lime, {1, 1}, {5, 5}, 2);
    const auto lines = c.OfKind(views::RecordingCanvas::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].penWidth, 2);
    EXPECT_FALSE(c.ops()[0].on);  // sharp
    c.Forget();
    // At width 4 the stroke is no longer one pen line, as it was at width 2, but a filled band
    // with its four edges drawn.
    views::DrawStroke(c, views::colors::Lime, {10, 10}, {30, 10}, 4);
    EXPECT_EQ(c.OfKind(views::RecordingCanvas::Kind::FillPolygon).size(), 1u);
    EXPECT_EQ(c.OfKind(views::RecordingCanvas::Kind::Line).size(), 4u);  // the 1-pixel outline
}
