// The short check on a simulated family S controller whose frames show the
// short pattern only while the eleven test parameters hold their test values.
#include <gtest/gtest.h>

#include "test_program/items/ShortCheck.h"
#include "test_program/tests/panel_rig.h"
#include "test_program/views/FullScreen.h"

using paneltest::Has;
using paneltest::Lines;
using paneltest::PanelRig;
using views::RecordingCanvas;

namespace {

// Six columns in one row; the short pattern has the given column values,
// the ordinary frames a flat 500.
struct ShortRig : PanelRig {
    // The geometry gives the frame's width and height, then the first and last column and the
    // first and last row, both ends included: {16, 4, 0, 5, 0, 0} checks columns 0 to 5 of row 0.
    explicit ShortRig(std::vector<uint16_t> columns, paneltest::Geometry g = {16, 4, 0, 5, 0, 0}) : PanelRig(g) {
        stream().frame.baseline = 500;
        sim::FrameSpec pattern;
        pattern.noise = 0;
        for (size_t cs = 0; cs < columns.size(); ++cs) Column(uint16_t(cs), g.h, columns[cs], &pattern);
        stream().shortCheckFrame = pattern;
        original = Originals();
    }
    // Reads the configuration at the moment of the call. The result kept in original is from
    // before any run, so a second call after Execute shows whether the write-back worked.
    std::vector<uint16_t> Originals() {
        std::vector<uint16_t> v;
        for (const auto& p : ShortCheck::TestParameters()) v.push_back(Config(p.name));
        return v;
    }
    std::vector<uint16_t> original;
};

// Neighbouring columns differ by 2000, 2000, 2000, 100 and 2000. Four of the five steps equal the
// spec value of 2000, which is the 80% in the log.
const std::vector<uint16_t> kWorkedExample = {1000, 3000, 5000, 7000, 7100, 9100};

}  // namespace

TEST(ShortCheckItem, WorkedExampleFailsTheSampleLineAndRestores) {
    ShortRig rig(kWorkedExample);
    ASSERT_EQ(rig.Config("TEST0"), 0);
    ShortCheck item({0, 0, "sc", &rig.device});
    EXPECT_EQ(item.getStrValue(), "1;0;0;90;0");
    item.setLowLimit(50);
    item.setHighLimit(150);
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 3009u);
    EXPECT_EQ(item.get_ErrorMsg(), "Sample line is too low");
    EXPECT_EQ(item.getState(), ItemFail);
    EXPECT_EQ(item.getLogContent(),
              "CS_avg sample line=5 (6)\r\nCS_avg spec value=2000\r\nCS_avg sample=80% (90%)\r\n");
    EXPECT_TRUE(Has(item.getConsole(), "Writing Configuration ..."));
    EXPECT_TRUE(Has(item.getConsole(), "Reading Configuration ..."));
    // The test values were in place for the measurement and are gone again.
    EXPECT_EQ(rig.Originals(), rig.original);
    EXPECT_EQ(item.get_SavedParameters().size(), 11u);
    EXPECT_EQ(item.get_SavedParameters()[1], 0x0B0B);
    EXPECT_FALSE(rig.device.get_DebugInterfaceOpen());
}

TEST(ShortCheckItem, SampleLinePercentageIsClamped) {
    struct Case {
        const char* options;
        int sampleLine;
        uint32_t code;
    } cases[] = {{"1;0;0;5;0", 10, 0}, {"1;0;0;150;0", 100, 3009}, {"1;0;0;x", 90, 3009}, {"1;0;0;80", 80, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ShortRig rig(kWorkedExample);
        ShortCheck item({0, 0, "sc", &rig.device});
        item.setStrValue(c.options);
        item.setLowLimit(0);
        item.setHighLimit(10000);
        item.Execute();
        EXPECT_EQ(item.get_SampleChannel(), c.sampleLine);
        EXPECT_EQ(item.get_Errorcode(), c.code);
        if (c.code) {
            EXPECT_TRUE(Has(item.getLogContent(), "CS_avg sample=80% (" + std::to_string(c.sampleLine) + "%)"));
        }
        EXPECT_EQ(rig.Originals(), rig.original);
    }
}

TEST(ShortCheckItem, StepLimitsInPercentOfTheSpecValue) {
    // LowLimit 50 and HighLimit 150 of a spec value of 2000 accept 1000 .. 3000.
    struct Case {
        std::vector<uint16_t> columns;
        uint32_t code;
        std::vector<std::string> lines;
    } cases[] = {
        {{10000, 13000, 14000, 16000, 18000, 20000}, 0, {}},
        {{10000, 13001, 14000, 16000, 18000, 20000},
         3002,
         {"CS_Max[0,1]=10000-13001=3001 (3000)", "CS_Min[1,2]=13001-14000=999 (1000)"}},
        {{10000, 13001, 15001, 17001, 19001, 21001}, 3003, {"CS_Max[0,1]=10000-13001=3001 (3000)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ShortRig rig(c.columns);
        ShortCheck item({0, 0, "sc", &rig.device});
        item.setStrValue("1;0;0;10;0");
        item.setLowLimit(50);
        item.setHighLimit(150);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_TRUE(Has(item.getLogContent(), "CS_avg spec value=2000")) << item.getLogContent();
        EXPECT_EQ(Lines(item.getLogContent()).size(), 2 + c.lines.size());
        for (const std::string& l : c.lines) EXPECT_TRUE(Has(item.getLogContent(), l)) << l;
        EXPECT_EQ(item.getState(), c.code ? ItemFail : ItemPass);
        EXPECT_EQ(rig.Originals(), rig.original);
    }
}

TEST(ShortCheckItem, RestoreOnEveryWayOut) {
    struct Case {
        const char* what;
        paneltest::Geometry g;
        std::vector<uint64_t> failReads;
        uint32_t code;
    } cases[] = {
        {"read error", {16, 4, 0, 5, 0, 0}, {1}, 3004},
        {"one column", {16, 4, 2, 2, 0, 0}, {}, 3009},
        {"area beyond the frame", {16, 4, 0, 16, 0, 0}, {}, 3004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShortRig rig(kWorkedExample, c.g);
        rig.stream().failImageReads = c.failReads;
        ShortCheck item({0, 0, "sc", &rig.device});
        item.setStrValue("1;0;0;10;0");
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_EQ(item.getState(), ItemFail);
        EXPECT_TRUE(Has(item.getConsole(), "Writing Configuration ..."));
        EXPECT_EQ(rig.Originals(), rig.original);
    }
}

TEST(ShortCheckItem, FailedRestoreFailsTheRun) {
    ShortRig rig({10000, 13000, 14000, 16000, 18000, 20000});
    // From the first frame read on, every framed write fails: the set-up
    // got through, the write-back does not.
    {
        auto lock = rig.dev->Lock();
        auto previous = rig.dev->HandleFramedRead(0x64, nullptr);
        rig.dev->HandleFramedRead(0x64, [&rig, previous](uint32_t a, uint32_t n) {
            sim::Fault f = sim::Fault::FailNth(sim::Transfer::SetFeature, 1, 8);
            f.count = 1000;
            rig.dev->faults().Arm(f);
            return previous(a, n);
        });
    }
    ShortCheck item({0, 0, "sc", &rig.device});
    item.setStrValue("1;0;0;10;0");
    item.setLowLimit(50);
    item.setHighLimit(150);
    item.Execute();
    EXPECT_EQ(item.getState(), ItemFail);
    EXPECT_EQ(item.get_Errorcode(), 3005u);
    EXPECT_EQ(item.get_ErrorMsg(), "Reading Configuration Error");
    EXPECT_TRUE(Has(item.getConsole(), "Warning: Reading Configuration error !!"));
}

TEST(ShortCheckItem, RowDifferencesLeaveTheParametersAlone) {
    // One column, rows 10, 7, 5, 4, 10: d2 = 1, 1, 7, 7, 7.
    PanelRig rig({16, 5, 0, 0, 0, 4});
    rig.stream().frame.baseline = 500;
    const uint16_t rows[] = {10, 7, 5, 4, 10};
    for (uint16_t cd = 0; cd < 5; ++cd) rig.stream().frame.cells.push_back({cd, 0, rows[cd]});
    sim::Bytes before;
    {
        auto lock = rig.dev->Lock();
        before = rig.dev->state().configImage;
    }
    ShortCheck item({1, 0, "sc", &rig.device});
    item.setStrValue("1;0;0;1");
    item.setLowLimit(1e9);  // not read by this sub-type
    item.setHighLimit(5);
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 3011u);
    EXPECT_EQ(item.get_ErrorMsg(), "CD_MAX Is Error");
    EXPECT_EQ(item.getLogContent(), "CD_avg all value=10,7,5,4,10\r\nCD_Max[1,2]=1-7=6 (5)\r\n");
    EXPECT_FALSE(Has(item.getConsole(), "Writing Configuration ..."));
    auto lock = rig.dev->Lock();
    EXPECT_EQ(rig.dev->state().configImage, before);
}

TEST(ShortCheckItem, RowDifferencesNeedThreeRows) {
    PanelRig rig({16, 5, 0, 0, 0, 1});
    ShortCheck item({1, 0, "sc", &rig.device});
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 3011u);
    EXPECT_EQ(rig.stream().imageReads, 0u);
    // A read error in sub-type 1 touches no parameter either.
    PanelRig rig2({16, 5, 0, 0, 0, 4});
    rig2.stream().failImageReads = {1};
    ShortCheck item2({1, 0, "sc", &rig2.device});
    item2.Execute();
    EXPECT_EQ(item2.get_Errorcode(), 3004u);
    EXPECT_FALSE(Has(item2.getConsole(), "Writing Configuration ..."));
}

TEST(ShortCheckItem, MatrixIsDrawnOnceUntilEsc) {
    ShortRig rig({10000, 13001, 14000, 16000, 18000, 20000});
    ShortCheck item({0, 0, "sc", &rig.device});
    item.setStrValue("1;0;1;10;0");
    item.setLowLimit(50);
    item.setHighLimit(150);
    item.PrepareEnv(0, 0, 600, 400);
    auto& window = *static_cast<views::HeadlessFullScreenWindow*>(rig.device.m_FullScreen->window());
    int looks = 0;
    std::function<void()> look = [&] {
        if (window.visible && ++looks == 5) {
            rig.device.m_FullScreen->KeyPress(FullScreen::Key::Escape);
            return;
        }
        rig.bench.clock.ScheduleIn(150, look);
    };
    rig.bench.clock.ScheduleIn(150, look);
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 3002u);
    EXPECT_TRUE(rig.device.m_FullScreen->m_PressEsc);
    const RecordingCanvas& rec = window.recording();
    // Shown (one clear), drawn once (one clear).
    EXPECT_EQ(rec.OfKind(RecordingCanvas::Kind::Clear).size(), 2u);
    const auto rects = rec.OfKind(RecordingCanvas::Kind::FillRectangle);
    ASSERT_EQ(rects.size(), 2u);
    // 600 / 6 = 100 per column, top margin 400 mod 1 = 0.
    EXPECT_EQ(rects[0].rect, (views::Rect{0, 2, 98, 396}));
    EXPECT_EQ(rects[0].color, views::colors::Blue);
    EXPECT_EQ(rects[1].rect, (views::Rect{100, 2, 98, 396}));
    EXPECT_EQ(rects[1].color, views::colors::Red);
    EXPECT_EQ(rig.Originals(), rig.original);
}
