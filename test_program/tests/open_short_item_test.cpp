// The open/short item, its golden capture and the golden-file save on a
// simulated family S controller; the matrix view on the headless window.
#include <gtest/gtest.h>

#include "test_program/TestProgram.h"
#include "test_program/items/OpenShort.h"
#include "test_program/tests/panel_rig.h"
#include "test_program/views/FullScreen.h"

using paneltest::Has;
using paneltest::Lines;
using paneltest::PanelRig;
using views::RecordingCanvas;

namespace {

// The text comes from GoldenFileText, so these tests hold no copy of the file format. The noise
// half stays at its defaults, and a test only chooses the open/short limits.
std::string GoldenText(const measure::OpenShortGoldenTables& os) {
    return measure::GoldenFileText(measure::NoiseGoldenTables{}, os);
}

// Average and deviation tables get the same value, so one fixture serves the subtypes that compare
// averages and those that compare deviations. Columns, rows and cells are set apart, so that a
// test can make the kinds it does not expect to be compared plainly wrong.
std::unique_ptr<measure::OpenShortGoldenTables> FlatGolden(uint16_t cs, uint16_t cd, uint16_t cell) {
    auto t = std::make_unique<measure::OpenShortGoldenTables>();
    t->csAvg.fill(cs);
    t->csStd.fill(cs);
    t->cdAvg.fill(cd);
    t->cdStd.fill(cd);
    for (auto& col : t->rawAvg) col.fill(cell);
    for (auto& col : t->rawStd) col.fill(cell);
    return t;
}

// Runs steps one after the other on the virtual clock, one look every
// 150 ms; a step that answers false is tried again at the next look.
struct Script {
    // The first look is booked here, so a script has to be built before the Execute it is to act
    // on. The booked callback holds this, so the object must stay in place and alive while a look
    // is pending.
    Script(plat::VirtualClock& clock, std::vector<std::function<bool()>> steps)
        : m_clock(clock), m_steps(std::move(steps)) {
        Tick();
    }
    // Books one look, and that look books the next while steps remain. Nothing is left on the
    // clock once the steps are through.
    void Tick() {
        m_clock.ScheduleIn(150, [this] {
            // One look advances by one step at most, even if the next condition already holds. Two
            // steps that both succeed at once therefore run at 150 ms and 300 ms.
            if (m_next < m_steps.size() && m_steps[m_next]()) ++m_next;
            // The give-up comes at the 401st look, about 60 s of virtual time. Without it a
            // condition that never holds would keep booking looks without end.
            if (++m_looks > 400) m_next = m_steps.size();  // a script that never gets on gives up
            if (m_next < m_steps.size()) Tick();
        });
    }
    int m_looks = 0;
    plat::VirtualClock& m_clock;
    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
};

// The cast is unchecked: it needs m_FullScreen to be set and its window to be the headless kind.
// Scripts call this anew at each look instead of keeping the reference.
views::HeadlessFullScreenWindow& Headless(BrisvaneDevice& d) {
    return *static_cast<views::HeadlessFullScreenWindow*>(d.m_FullScreen->window());
}

// Esc on the device's window at the first look that finds it shown.
Script EscOnceShown(PanelRig& rig) {
    // The Script is returned as a temporary and so is built directly in the caller's variable.
    // That keeps the this pointer booked by its constructor valid; a copy or move on the way out
    // would break it.
    return Script(rig.bench.clock, {[&rig] { return Headless(rig.device).visible; },
                                    [&rig] {
                                        // The key comes from the virtual clock while Execute is
                                        // still showing the matrix, so the test needs no second
                                        // thread.
                                        rig.device.m_FullScreen->KeyPress(FullScreen::Key::Escape);
                                        return true;
                                    }});
}

}  // namespace

TEST(OpenShortItem, FrameCountsFromTheOptionText) {
    struct Case {
        const char* options;
        uint64_t reads;
        uint32_t code;
    } cases[] = {{"8;0", 8, 0}, {"40;0", 32, 0}, {"x", 8, 0}, {"0", 0, 1102}, {"3;1;0", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        PanelRig rig;
        rig.stream().frame.baseline = 1000;
        OpenShort item({0, 0, "os", &rig.device});
        EXPECT_EQ(item.getStrValue(), "8;0");
        item.setStrValue(c.options);
        item.setLowLimit(1);
        item.setHighLimit(5000);
        item.Execute();
        EXPECT_EQ(rig.stream().imageReads, c.reads);
        EXPECT_EQ(item.get_Errorcode(), c.code);
        if (c.reads == 0) {
            // No frame: every average is 0 and the limits decide.
            EXPECT_TRUE(Has(item.getLogContent(), "CS_Min[0]=0 (1)"));
            EXPECT_TRUE(Has(item.getLogContent(), "CD_Min[9]=0 (1)"));
        }
    }
}

TEST(OpenShortItem, ColumnAndRowLimits) {
    // Column 3 reads 100, row 7 reads 3000 elsewhere, the rest 1000; one
    // frame. Column 3 average 100, row 7 average 15 x 187 + 6 = 2811, the
    // other rows 15 x 62 + 6 = 936, the other columns 9 x 100 + 300 = 1200.
    struct Case {
        uint32_t subType;
        double low, high;
        uint32_t code;
        std::vector<std::string> lines;
    } cases[] = {
        {0, 500, 1500, 1102, {"CS_Min[3]=100 (500)", "CD_Max[7]=2811 (1500)"}},
        {0, 50, 1500, 1105, {"CD_Max[7]=2811 (1500)"}},
        {0, 50, 1100, 1103, {"CS_Max[0]=1200 (1100)", "CD_Max[7]=2811 (1100)"}},
        // Golden column 1000 +- HighLimit, golden row 1000 +- LowLimit.
        {10, 1900, 300, 1102, {"CS_Min[3]=100 (700)"}},
        {10, 64, 1000, 1105, {"CD_Max[7]=2811 (1064)"}},  // rows at 936 are not below 1000 - 64
        {10, 63, 1000, 1104, {"CD_Min[0]=936 (937)", "CD_Max[7]=2811 (1063)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PanelRig rig;
        rig.stream().frame.baseline = 1000;
        for (uint16_t cs = 0; cs < 16; ++cs) rig.stream().frame.cells.push_back({7, cs, 3000});
        rig.Column(3, 10, 100);
        rig.WriteGolden(GoldenText(*FlatGolden(1000, 1000, 1000)));
        OpenShort item({c.subType, 0, "os", &rig.device});
        item.set_GoldenFilePath(rig.GoldenPath());
        item.setStrValue("1;0");
        item.setLowLimit(c.low);
        item.setHighLimit(c.high);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        for (const std::string& l : c.lines)
            EXPECT_TRUE(Has(item.getLogContent(), l)) << l << "\n" << item.getLogContent();
        EXPECT_EQ(item.getState(), ItemFail);
    }
}

TEST(OpenShortItem, RelativeChannelsAndDeviation) {
    // Area CS 1..10, CD 2..9; absolute row 7 fails and is row 5 in channel
    // mode 1. Two frames 0 and 1000 on row 7: per cell average 500 and
    // deviation sqrt(2 x 250000 / 2) = 500; the row's deviation 10 x 50.
    PanelRig rig({16, 10, 1, 10, 2, 9});
    rig.stream().frame.baseline = 0;
    rig.stream().frame.zeroFrames = 1;
    for (uint16_t cs = 0; cs < 16; ++cs) rig.stream().frame.cells.push_back({7, cs, 1000});
    OpenShort item({1, 0, "os", &rig.device});
    item.setStrValue("2;1");
    item.setLowLimit(0);
    item.setHighLimit(300);
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 1205u);
    EXPECT_EQ(item.get_ErrorMsg(), "CD_MAX Is Error");
    EXPECT_TRUE(Has(item.getLogContent(), "CD_Max[5]=500 (300)")) << item.getLogContent();
    EXPECT_EQ(item.get_XML_TestType(), "OpenShort");
    EXPECT_EQ(item.get_XML_TestName(), "Open Short - Std");
}

TEST(OpenShortItem, CellLimitsAroundTheGolden) {
    // Golden cells 1000, LowLimit 30, HighLimit 50: 970 .. 1050 pass.
    struct Case {
        std::vector<sim::FrameSpec::Cell> cells;
        uint32_t code;
        std::vector<std::string> lines;
    } cases[] = {
        {{{2, 2, 970}, {3, 3, 1050}}, 0, {}},
        {{{1, 1, 969}, {4, 4, 1051}}, 1108, {"RAW_MIN[1,1]=969 (970)", "RAW_MAX[4,4]=1051 (1050)"}},
        {{{4, 4, 1051}}, 1109, {"RAW_MAX[4,4]=1051 (1050)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PanelRig rig;
        rig.stream().frame.baseline = 1000;
        rig.stream().frame.cells = c.cells;
        rig.WriteGolden(GoldenText(*FlatGolden(0, 0, 1000)));
        OpenShort item({20, 0, "os", &rig.device});
        item.set_GoldenFilePath(rig.GoldenPath());
        item.setStrValue("1;0");
        item.setLowLimit(30);
        item.setHighLimit(50);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_EQ(Lines(item.getLogContent()).size(), c.lines.size());
        for (const std::string& l : c.lines) EXPECT_TRUE(Has(item.getLogContent(), l)) << l;
    }
}

TEST(OpenShortItem, FailuresBeforeTheTest) {
    struct Case {
        uint32_t subType;
        paneltest::Geometry g;
        const char* options;
        std::vector<uint64_t> failReads;
        bool golden;
        uint32_t code;
    } cases[] = {
        {0, {}, "8;0", {3}, false, 1107},
        {1, {}, "8;0", {1}, false, 1207},
        {21, {}, "8;0", {}, false, 1003},
        {21, {}, "8;0", {2}, true, 1207},
        {20, {140, 10, 0, 128, 0, 9}, "1;0", {}, true, 1107},    // beyond the golden tables
        {20, {140, 10, 0, 127, 0, 9}, "1;0;1", {}, true, 1107},  // beyond the label grid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PanelRig rig(c.g);
        rig.stream().frame.baseline = 1000;
        rig.stream().failImageReads = c.failReads;
        if (c.golden) rig.WriteGolden(GoldenText(*FlatGolden(1000, 1000, 1000)));
        OpenShort item({c.subType, 0, "os", &rig.device});
        item.set_GoldenFilePath(rig.GoldenPath());
        item.setStrValue(c.options);
        int stopped = 0;
        item.add_EventStopRun([&](TestItem*) { ++stopped; });
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_NE(item.getState(), ItemPass);
        EXPECT_EQ(stopped, c.code == 1003 ? 0 : 1);
        if (c.code != 1003) {
            EXPECT_EQ(item.get_ErrorMsg(), "Get Image Data Is Error");
        }
    }
}

TEST(OpenShortItem, LineMatrixUntilEsc) {
    PanelRig rig;
    rig.stream().frame.baseline = 1000;
    rig.Column(3, 10, 100);
    OpenShort item({0, 0, "os", &rig.device});
    item.setStrValue("1;0;1");
    item.setLowLimit(500);
    item.setHighLimit(1500);
    item.PrepareEnv(0, 0, 1600, 1000);
    ASSERT_TRUE(rig.device.m_FullScreen);
    EXPECT_FALSE(Headless(rig.device).visible);
    EXPECT_EQ(item.get_DrawingState().myColors[3], views::colors::Red);
    Script esc = EscOnceShown(rig);
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 1102u);
    EXPECT_TRUE(rig.device.m_FullScreen->IsDisposed());
    const RecordingCanvas& rec = Headless(rig.device).recording();
    const auto rects = rec.OfKind(RecordingCanvas::Kind::FillRectangle);
    ASSERT_EQ(rects.size(), 1u);
    // 1600 / 16 = 100 per column, no margins: column 3 at x 300.
    EXPECT_EQ(rects[0].rect, (views::Rect{300, 2, 98, 996}));
    EXPECT_EQ(rects[0].color, views::colors::Red);
    EXPECT_EQ(rec.OfKind(RecordingCanvas::Kind::Text)[0].text, "3");
}

TEST(OpenShortItem, PassMatrixShowsOnlyPass) {
    PanelRig rig;
    rig.stream().frame.baseline = 1000;
    OpenShort item({0, 0, "os", &rig.device});
    item.setStrValue("1;0;1");
    item.setLowLimit(1);
    item.setHighLimit(5000);
    // No PrepareEnv: the matrix makes its own window of the screen size (0 x 0
    // here, so it is given one).
    rig.device.m_FullScreen = std::make_shared<FullScreen>(1200, 900, true, 3);
    Script esc = EscOnceShown(rig);
    item.Execute();
    EXPECT_EQ(item.getState(), ItemPass);
    const auto texts = Headless(rig.device).recording().OfKind(RecordingCanvas::Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "PASS");
    EXPECT_EQ(texts[0].from, (views::Point{450, 300}));
    EXPECT_EQ(texts[0].font, (views::Font{"Arial", 60}));
    EXPECT_EQ(texts[0].color, views::colors::Lime);
}

TEST(OpenShortItem, CellMatrixHoverOnAWidePanel) {
    // 110 columns (CS 5..114) by 20 rows; cell CS 110 / CD 3 is 20 below its
    // limit.
    PanelRig rig({120, 20, 5, 114, 0, 19});
    rig.stream().frame.baseline = 1000;
    rig.stream().frame.cells = {{3, 110, 950}};
    rig.WriteGolden(GoldenText(*FlatGolden(0, 0, 1000)));
    OpenShort item({20, 0, "os", &rig.device});
    item.set_GoldenFilePath(rig.GoldenPath());
    item.setStrValue("1;0;1");
    item.setLowLimit(30);
    item.setHighLimit(50);
    item.PrepareEnv(0, 0, 1100, 400);
    // 1100 / 110 = 10 per column, 400 / 20 = 20 per row: the cell is at
    // (1050, 60), 8 x 18.
    auto clears = [&] { return Headless(rig.device).recording().OfKind(RecordingCanvas::Kind::Clear).size(); };
    size_t clearsBeforeMove = 0, clearsAfterHorizontal = 0;
    int waited = 0;
    Script script(rig.bench.clock, {[&] { return clears() >= 2; },  // shown and drawn once
                                    [&] {
                                        Headless(rig.device).pointer = {1053, 65};
                                        return true;
                                    },
                                    [&] { return clears() >= 3; },  // redrawn for the pointer
                                    [&] {
                                        clearsBeforeMove = clears();
                                        Headless(rig.device).pointer = {1055, 65};  // horizontal only
                                        return true;
                                    },
                                    [&] { return ++waited == 4; },
                                    [&] {
                                        clearsAfterHorizontal = clears();
                                        rig.device.m_FullScreen->KeyPress(FullScreen::Key::Escape);
                                        return true;
                                    }});
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 1108u);
    EXPECT_EQ(clearsAfterHorizontal, clearsBeforeMove);
    const RecordingCanvas& rec = Headless(rig.device).recording();
    const auto rects = rec.OfKind(RecordingCanvas::Kind::FillRectangle);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects.back().rect, (views::Rect{1050, 60, 8, 18}));
    EXPECT_EQ(rig.device.m_FullScreen->Label(110, 3), "-20");
    bool hover = false;
    for (const auto& t : rec.OfKind(RecordingCanvas::Kind::Text))
        if (t.text == "-20" && t.color == views::colors::Lime) {
            hover = true;
            // CS 110 is above nCS - 5: the text goes left of the pointer.
            EXPECT_EQ(t.from, (views::Point{1053 - 30, 65 + 40}));
        }
    EXPECT_TRUE(hover);
}

TEST(GoldenSave, WritesTheFileFromBothCaptures) {
    // Area CS 2..13, CD 1..8; one column and one cell stand out.
    PanelRig rig({16, 10, 2, 13, 1, 8});
    rig.stream().frame.baseline = 1000;
    rig.stream().frame.cells = {{4, 5, 1200}};
    TestProgram program(&rig.device);
    ASSERT_TRUE(program.SaveGoldenFile(rig.GoldenPath()));
    EXPECT_EQ(program.getState(), ProgramPass);
    EXPECT_TRUE(program.getConsole().ends_with(">> PASS <<"));
    EXPECT_NE(program.getConsole().find("CS_Min[2]=1000\r\n"), std::string::npos);
    EXPECT_NE(program.getConsole().find(">>Golden Sample, Open Short - Raw_Std, "), std::string::npos);
    const std::string text = *plat::ReadFile(rig.GoldenPath());
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 168u);
    EXPECT_TRUE(lines[6].starts_with("CS_MIN=0,0,1000,1000,1000,1000,1000,")) << lines[6];
    EXPECT_TRUE(lines[7].starts_with("CS_MAX=0,0,1000,1000,1000,1200,")) << lines[7];
    // 8 frames of 1200 in one cell of 8 rows: column 5 average 7 x 125 + 150.
    EXPECT_TRUE(lines[1].starts_with("CS_AVG=0,0,1000,1000,1000,1025,1000,")) << lines[1];
    EXPECT_TRUE(lines[9].starts_with("CD_0=0,0,0,")) << lines[9];
    EXPECT_TRUE(lines[13].starts_with("CD_4=0,0,1000,1000,1000,1200,1000,")) << lines[13];

    // Read back by fresh items.
    OpenShort os({20, 0, "", &rig.device});
    os.set_GoldenFilePath(rig.GoldenPath());
    ASSERT_TRUE(os.LoadGoldenFile());
    EXPECT_EQ(os.get_Raw_Golden(0, 5, 4), 1200);
    EXPECT_EQ(os.get_CS_Golden(0, 1), 0);
}

// A save that fails must leave no file behind, whether the capture or the writing went wrong.
TEST(GoldenSave, RefusesWithoutGoodFrames) {
    struct Case {
        const char* what;
        uint64_t zeroFrames;
        std::vector<uint64_t> failReads;
        bool ready;
        bool badPath;
    } cases[] = {
        {"only empty frames", 1000, {}, true, false},   {"noise read error", 0, {1}, true, false},
        {"open/short read error", 0, {4}, true, false}, {"no usable device", 0, {}, false, false},
        {"file cannot be written", 0, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelRig rig;
        rig.stream().frame.baseline = 1000;
        rig.stream().frame.zeroFrames = c.zeroFrames;
        rig.stream().failImageReads = c.failReads;
        rig.device.set_DeviceBootReady(c.ready);
        // The folder named missing is never created, so the capture succeeds and the write is what
        // fails.
        const std::string path = c.badPath ? rig.scratch / "missing/golden.ini" : rig.GoldenPath();
        TestProgram program(&rig.device);
        EXPECT_FALSE(program.SaveGoldenFile(path));
        EXPECT_EQ(program.getState(), ProgramFail);
        EXPECT_FALSE(plat::FileExists(path));
        // The state is ProgramFail in all cases, but the closing FAIL line appears only when the
        // run got as far as writing the file.
        EXPECT_EQ(program.getConsole().ends_with(">> FAIL <<"), c.badPath);
    }
}
