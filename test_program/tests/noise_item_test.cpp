// The noise item on a simulated family S controller.
#include <gtest/gtest.h>

#include "test_program/items/NoiseTest.h"
#include "test_program/tests/panel_rig.h"

using paneltest::Has;
using paneltest::PanelRig;

namespace {

// A golden file whose noise minima and maxima are the same for every column.
std::string NoiseGoldenText(uint16_t min, uint16_t max) {
    measure::NoiseGoldenTables n;
    n.min.fill(min);
    n.max.fill(max);
    return measure::GoldenFileText(n, measure::OpenShortGoldenTables{});
}

}  // namespace

TEST(NoiseItem, LimitsAndCodes) {
    struct Case {
        uint32_t subType;
        double low, high;
        uint16_t goldenMin, goldenMax;
        uint16_t cell;  // column 3's value in row 2; the rest of the panel reads 1000
        uint32_t code;
        const char* line;
    } cases[] = {
        {0, 100, 0, 0, 0, 87, 1302, "CS_Min[03]=87 (100)  @CD[02]"},
        {0, 100, 0, 0, 0, 100, 0, nullptr},
        {1, 0, 1500, 0, 0, 1501, 1303, "CS_Max[03]=1501 (1500)  @CD[02]"},
        {10, 50, 0, 500, 0, 449, 1502, "CS_Min[03]=449 (450)  @CD[02]"},
        {10, 50, 0, 500, 0, 450, 0, nullptr},
        {11, 0, 20, 0, 0, 21, 1503, nullptr},  // every column of golden max 0 fails
        {11, 0, 1020, 0, 0, 1020, 0, nullptr},
        {11, 0, 1000, 0, 0, 1000, 0, nullptr},
        {11, 0, 999.5, 0, 0, 1000, 1503, "CS_Max[00]=1000 (999.5)  @CD[00]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subType * 100000 + c.cell);
        PanelRig rig;
        rig.stream().frame.baseline = 1000;
        rig.stream().frame.cells.push_back({2, 3, c.cell});
        rig.WriteGolden(NoiseGoldenText(c.goldenMin, c.goldenMax));
        NoiseTest item({c.subType, 0, "noise", &rig.device});
        item.set_GoldenFilePath(rig.GoldenPath());
        item.setLowLimit(c.low);
        item.setHighLimit(c.high);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_EQ(item.getState(), c.code == 0 ? ItemPass : ItemFail);
        if (c.line) {
            EXPECT_TRUE(Has(item.getLogContent(), c.line)) << item.getLogContent();
            EXPECT_TRUE(Has(item.getConsole(), c.line));
        }
        if (c.code == 0) {
            EXPECT_EQ(item.getLogContent(), "");
        }
        EXPECT_FALSE(rig.device.get_DebugInterfaceOpen());
    }
}

TEST(NoiseItem, RelativeChannelsAndFallingColumn) {
    // Area CS 4..12, CD 3..9; absolute column 9 falls from its first active
    // row: its maximum is that row's value.
    PanelRig rig({16, 10, 4, 12, 3, 9});
    rig.stream().frame.baseline = 1000;
    rig.stream().frame.fallingColumns = {9};
    rig.stream().frame.fallStep = 10;
    NoiseTest item({1, 0, "noise", &rig.device});
    item.setStrValue("1");
    item.setHighLimit(960);
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 1303u);
    // Row 3 reads 1000 - 30 = 970: column 05 and row 00 relative to the area.
    EXPECT_TRUE(Has(item.getLogContent(), "CS_Max[05]=970 (960)  @CD[00]"));
    EXPECT_EQ(paneltest::Lines(item.getLogContent()).size(), 9u);  // every column is above 960
}

TEST(NoiseItem, GoldenFileIsReadOncePerItem) {
    PanelRig rig;
    rig.stream().frame.baseline = 1000;
    NoiseTest item({11, 0, "noise", &rig.device});
    item.set_GoldenFilePath(rig.GoldenPath());
    item.setHighLimit(10);
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 1003u);
    EXPECT_EQ(item.get_ErrorMsg(), "Load Golden File Error");
    EXPECT_NE(item.getState(), ItemPass);
    EXPECT_EQ(rig.stream().imageReads, 0u);

    rig.WriteGolden(NoiseGoldenText(0, 995));
    item.Execute();
    EXPECT_EQ(item.getState(), ItemPass);
    EXPECT_TRUE(item.get_LoadGoldenFile());
    // A changed file is not seen by the same item object.
    rig.WriteGolden(NoiseGoldenText(0, 0));
    item.Execute();
    EXPECT_EQ(item.getState(), ItemPass);
    NoiseTest fresh({11, 0, "noise", &rig.device});
    fresh.set_GoldenFilePath(rig.GoldenPath());
    fresh.setHighLimit(10);
    fresh.Execute();
    EXPECT_EQ(fresh.get_Errorcode(), 1503u);
}

TEST(NoiseItem, FrameReadsAndGeometry) {
    struct Case {
        uint32_t subType;
        paneltest::Geometry g;
        std::vector<uint64_t> failReads;
        uint64_t zeroFrames;
        uint32_t code;
        uint64_t reads;
    } cases[] = {
        {0, {}, {1}, 0, 1305, 1},
        {1, {}, {1}, 0, 1505, 1},
        {11, {140, 10, 0, 130, 0, 9}, {}, 0, 1505, 0},
        {0, {}, {}, 10, 1302, 10},                      // 10 empty frames: the last is judged
        {0, {}, {}, 3, 0, 4},                           // the fourth frame has data
        {10, {140, 10, 0, 130, 0, 9}, {}, 0, 1305, 0},  // columns beyond the golden tables
        {0, {16, 10, 0, 16, 0, 9}, {}, 0, 1305, 0},     // an area wider than the frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PanelRig rig(c.g);
        rig.stream().frame.baseline = 1000;
        rig.stream().frame.zeroFrames = c.zeroFrames;
        rig.stream().failImageReads = c.failReads;
        rig.WriteGolden(NoiseGoldenText(500, 500));
        NoiseTest item({c.subType, 0, "noise", &rig.device});
        item.set_GoldenFilePath(rig.GoldenPath());
        item.setLowLimit(1);
        item.setHighLimit(2000);
        int started = 0, stopped = 0;
        item.add_EventStartRun([&](TestItem*) { ++started; });
        item.add_EventStopRun([&](TestItem*) { ++stopped; });
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_EQ(rig.stream().imageReads, c.reads);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(stopped, 1);
        if (c.code == 1305 || c.code == 1505) {
            EXPECT_EQ(item.getState(), ItemFail);
            EXPECT_EQ(item.get_ErrorMsg(), "Get Image Data Is Error");
        }
    }
}
