// The draw test on a simulated family S controller (62-byte touch reports)
// whose finger strokes are played from scripts, drawn on the headless
// full-screen window's recording canvas.
#include <gtest/gtest.h>

#include "simulator/touch_strokes.h"
#include "test_program/ItemFactory.h"
#include "test_program/items/DrawBar.h"
#include "test_program/tests/touch_rig.h"

using touchtest::Logical;
using touchtest::TouchRig;
using views::RecordingCanvas;
using Kind = views::RecordingCanvas::Kind;

namespace {

constexpr int kW = 800, kH = 600;

struct DrawRun {
    explicit DrawRun(const std::string& options = "0", double fingers = 5, double seconds = 3) {
        item.PrepareEnv(0, 0, kW, kH);
        item.setStrValue(options);
        item.setLowLimit(fingers);
        item.setHighLimit(seconds);
    }
    void Play(const std::vector<sim::TouchFrame>& frames) { sim::PlayTouches(*rig.dev, frames); }
    std::vector<RecordingCanvas::Op> Ops(Kind k) { return rig.Canvas().OfKind(k); }

    TouchRig rig;
    DrawBar item{{0, 0, "draw", &rig.device}};
};

// One frame at atMs with the contacts given as pixels of the drawing.
sim::TouchFrame PixelFrame(int64_t atMs, std::vector<std::tuple<uint8_t, int, int>> contacts) {
    sim::TouchFrame f;
    f.atMs = atMs;
    for (auto [id, x, y] : contacts) f.contacts.push_back({id, Logical(x, kW), Logical(y, kH), true, 0});
    return f;
}

}  // namespace

TEST(DrawBarItem, Descriptor) {
    const tp::ItemClass* cls = tp::ItemFactory::instance().ByTypeName("DrawBar");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->traits.windowHandle);
    EXPECT_EQ(cls->traits.prepareEnv, tp::PrepareSize::Screen);
    DrawBar item({0});
    EXPECT_EQ(item.get_Type(), "DrawBar\t\t: Draw Test");
    EXPECT_EQ(item.get_XML_TestName(), "Draw Test");
    EXPECT_EQ(item.get_LowLimit(), 5);
    EXPECT_EQ(item.get_HighLimit(), 5);
    item.setLowLimit(10);
    EXPECT_EQ(DrawBar(item).get_LowLimit(), 10);  // a copy keeps its limits
}

TEST(DrawBarItem, FingerCountAndTheOperatorsVerdict) {
    struct Case {
        int fingers;
        double low;
        plat::Answer answer;
        uint32_t code;
        t_TState state;
        bool asked;
    } cases[] = {
        {4, 5, plat::Answer::Yes, 1703, ItemFail, false},
        {5, 5, plat::Answer::Yes, 0, ItemPass, true},
        {5, 5, plat::Answer::No, 1702, ItemFail, true},
        {5, 2.5, plat::Answer::Yes, 1703, ItemFail, false},  // never an exact count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fingers) + " fingers, " + std::to_string(c.low));
        DrawRun run("1", c.low);
        run.rig.prompts.QueueAnswer(c.answer);
        run.Play(sim::StrokeFrames(sim::ParallelStrokes(c.fingers), 1000, 400, 20));
        run.item.Execute();
        EXPECT_EQ(run.item.get_FingerCount(), c.fingers);
        EXPECT_EQ(run.item.get_Errorcode(), c.code);
        EXPECT_EQ(run.item.getState(), c.state);
        const auto boxes = run.rig.prompts.boxes();
        ASSERT_EQ(boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(boxes[0].caption, "Brisvane GUI - Message");
            EXPECT_EQ(boxes[0].text, "Do you consider this test as PASS? (Yes=PASS / No=FAIL)");
            EXPECT_EQ(boxes[0].buttons, plat::Buttons::YesNo);
            EXPECT_EQ(boxes[0].icon, plat::Icon::Question);
        }
        if (c.code == 1703) {
            EXPECT_NE(run.item.getConsole().find("Test Fingers Is Error\r\n"), std::string::npos);
        }
        // The window was shown with the banner, cleared by the first touch
        // and closed at the end.
        const auto texts = run.Ops(Kind::Text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].text, (c.low == 5 ? "5" : "2.5") + std::string("  Finger(s) Drawing ...."));
        EXPECT_EQ(texts[0].from, (views::Point{kW / 3, kH / 3}));
        EXPECT_EQ(texts[0].font, (views::Font{"Arial", 20}));
        EXPECT_TRUE(run.rig.Window().closed);
        EXPECT_TRUE(run.rig.dev->state().touchReporting == false);
    }
}

TEST(DrawBarItem, FreeTestEndsWithEscOrAWindowClosedOtherwise) {
    for (bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "closed by the desktop");
        DrawRun run("0;1", 5, 3);
        run.Play({PixelFrame(1000, {{1, 100, 100}})});
        // Far beyond the timed test's 3 s: only the window ends it.
        run.rig.bench.clock.ScheduleIn(20000, [&run, esc] {
            if (esc)
                run.rig.device.m_FullScreen->KeyPress(FullScreen::Key::Escape);
            else
                run.rig.device.m_FullScreen->WindowClosed();
        });
        const int64_t start = run.rig.bench.clock.SteadyMs();
        run.item.Execute();
        EXPECT_GE(run.rig.bench.clock.SteadyMs() - start, 20000);
        EXPECT_EQ(run.item.getState(), ItemPass);
        EXPECT_TRUE(run.rig.prompts.boxes().empty());
        EXPECT_EQ(run.Ops(Kind::Text).front().text, "   Free  Drawing ....");
    }
}

TEST(DrawBarItem, ContactElevenCountsButIsNotDrawn) {
    DrawRun run("0;0;5", 2, 2);
    run.rig.prompts.QueueAnswer(plat::Answer::Yes);
    run.Play({PixelFrame(1000, {{1, 100, 100}, {11, 300, 300}}), PixelFrame(1100, {{1, 120, 100}, {11, 320, 300}})});
    run.item.Execute();
    EXPECT_EQ(run.item.get_FingerCount(), 2);
    EXPECT_EQ(run.item.getState(), ItemPass);
    const auto dots = run.Ops(Kind::FillEllipse);
    ASSERT_EQ(dots.size(), 2u);  // contact 1 only, in Red, size 5
    for (const auto& d : dots) EXPECT_EQ(d.color, views::colors::Red);
    EXPECT_EQ(dots[0].rect, (views::Rect{98, 98, 5, 5}));
    EXPECT_EQ(dots[1].rect, (views::Rect{118, 98, 5, 5}));
    EXPECT_TRUE(run.Ops(Kind::FillPolygon).empty());  // dot mode
}

TEST(DrawBarItem, F1MirrorsThePointsThatFollow) {
    DrawRun run("0;0;1", 1, 2);
    run.rig.prompts.QueueAnswer(plat::Answer::Yes);
    run.Play({PixelFrame(1000, {{2, 100, 150}}), PixelFrame(1200, {{2, 100, 150}})});
    run.rig.bench.clock.ScheduleIn(1100, [&run] { run.rig.device.m_FullScreen->KeyPress(FullScreen::Key::F1); });
    run.item.Execute();
    // Thickness 1 paints single pixels, in Lime for contact 2.
    const auto pixels = run.Ops(Kind::FillRectangle);
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ(pixels[0].rect, (views::Rect{100, 150, 1, 1}));
    EXPECT_EQ(pixels[1].rect, (views::Rect{kW - 100, 150, 1, 1}));
    EXPECT_EQ(pixels[1].color, views::colors::Lime);
}

TEST(DrawBarItem, StrokesJoinAcrossPollsWithoutNewReports) {
    // A vertical stroke (dx = 0) from y 100 to 300 at x 400, a frame every
    // 40 ms while the item looks every 10 ms: every frame joins the one
    // before it although most looks find no new report. The distance 0
    // counts as 1, so the band's half width 1.5 comes out just below 1.5
    // across it.
    DrawRun run("1", 1, 2);
    run.rig.prompts.QueueAnswer(plat::Answer::Yes);
    const uint16_t x = Logical(400, kW);
    run.Play(sim::StrokeFrames({{1, x, Logical(100, kH), x, Logical(300, kH)}}, 1000, 200, 40));
    run.item.Execute();
    EXPECT_EQ(run.item.getState(), ItemPass);
    const auto bands = run.Ops(Kind::FillPolygon);
    ASSERT_EQ(bands.size(), 5u);  // 6 points, 5 joins
    int y = 100;
    for (const auto& b : bands) {
        ASSERT_EQ(b.points.size(), 4u);
        EXPECT_EQ(b.points[0], (views::Point{401, y}));
        EXPECT_EQ(b.points[3], (views::Point{399, y}));
        y = b.points[1].y;
        EXPECT_EQ(b.points[1].x, 401);
        EXPECT_EQ(b.points[2], (views::Point{399, y}));
        EXPECT_EQ(b.color, views::colors::Red);
    }
    EXPECT_EQ(y, 300);
    // Each band is outlined with a 1-pixel pen.
    EXPECT_EQ(run.Ops(Kind::Line).size(), 4u * bands.size());
}
