// The real Fennick under Xvfb against a family S controller served by the
// simulator over its socket, touched by the controller's own touch script
// (finger strokes reported as a digitizer reports them, not hand-made
// reports): two fingers draw their traces in the drawing window; in press
// and drag a stroke presses, moves and releases the X server's pointer. Screenshots of the screen go next to the
// test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/XvfbServer.h"
#include "simulator/touch_script.h"
#include "simulator/touch_strokes.h"
#include "touch_utility/CommandPackets.h"
#include "touch_utility/tests/qt/fennick_on_sim.h"
#include "touch_utility/tests/qt/x_screen.h"

namespace {

using fennick::testing::GrabScreen;
using fennick::testing::WaitUntil;

constexpr int kW = 1024, kH = 768;

// The panel coordinate of a pixel of the screen.
uint16_t Panel(int pixel, int size) { return static_cast<uint16_t>((pixel * 32768 + size - 1) / size); }

// Some pixel within `radius` of (x, y) has colour c.
bool ColourNear(const QImage& shot, int x, int y, QColor c, int radius = 3) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (shot.valid(x + dx, y + dy) && shot.pixelColor(x + dx, y + dy) == c) return true;
    return false;
}

class FennickTouchedBySim : public fennick::testing::FennickOnSimTest {
protected:
    // Monitor0 is the whole screen, with the Drawing button (option 1) and
    // the click mode given; Fennick starts on display and puts the
    // controller into emulation.
    void Start(const std::string& display, int touchDown) {
        WriteFennickIni("MultiTouch=0\r\nOption=1\r\nPrimaryCX=1024\r\nPrimaryCY=768\r\n",
                        "TouchDown=" + std::to_string(touchDown) + "\r\nCX=1024\r\nCY=768\r\n");
        Spawn(display);
        ASSERT_TRUE(Emulating()) << Output();
    }
    void Play(const std::vector<sim::TouchFrame>& frames) { sim::PlayTouches(*m_c, frames); }
};

TEST_F(FennickTouchedBySim, TwoFingerStrokesDrawTheirTraces) {
    plattest::XvfbServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    Start(x.display(), 2);

    // Command packet 238 opens the drawing window over the whole screen.
    const std::string socket = Path("fennick-commands.sock");
    ASSERT_TRUE(WaitUntil(
        [&] { return fennick::SendCommandPacket(socket, fennick::BuildCommandPacket(0, fennick::cmd::kDrawing)); },
        10000));
    const QColor grey(128, 128, 128);
    ASSERT_TRUE(WaitUntil([&] { return GrabScreen(x.display()).pixelColor(10, 10) == grey; }, 10000)) << Output();

    // Fingers 1 and 2 a third and two thirds down, from x 128 to x 896
    // over 800 ms, then lifted: red and green lines.
    Play(sim::StrokeFrames(sim::ParallelStrokes(2), 100, 800, 20));
    QImage shot;
    const bool drawn = WaitUntil(
        [&] {
            shot = GrabScreen(x.display());
            return ColourNear(shot, 850, 256, QColor(255, 0, 0)) && ColourNear(shot, 850, 511, QColor(0, 255, 0));
        },
        10000);
    fennick::testing::SaveShot(shot, "fennick_sim_drawing.png");
    ASSERT_TRUE(drawn) << Output();
    for (int px : {160, 300, 512, 700}) {
        SCOPED_TRACE(px);
        EXPECT_TRUE(ColourNear(shot, px, 256, QColor(255, 0, 0)));
        EXPECT_TRUE(ColourNear(shot, px, 511, QColor(0, 255, 0)));
    }
    // Between the traces, and before their start, only the grey ground.
    EXPECT_EQ(shot.pixelColor(512, 384), grey);
    EXPECT_EQ(shot.pixelColor(100, 256), grey);
    // Clear at (170, 512, 340, 640), Exit at (684, 512, 854, 640): their faces.
    EXPECT_EQ(shot.pixelColor(180, 520), QColor(128, 128, 200));
    EXPECT_EQ(shot.pixelColor(694, 520), QColor(128, 128, 168));

    // The packet again closes it.
    ASSERT_TRUE(fennick::SendCommandPacket(socket, fennick::BuildCommandPacket(0, fennick::cmd::kDrawing)));
    EXPECT_TRUE(WaitUntil([&] { return GrabScreen(x.display()).pixelColor(10, 10) != grey; }, 10000)) << Output();
    fennick::testing::SaveShot(GrabScreen(x.display()), "fennick_sim_drawing_closed.png");

    EXPECT_EQ(Terminate(), 0) << Output();
}

TEST_F(FennickTouchedBySim, AStrokePressesMovesAndReleasesThePointer) {
    plattest::XvfbServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    Start(x.display(), 2);  // press and drag

    // Held at (256, 384) for 600 ms, moved to (768, 384) over 600 ms, lifted.
    std::vector<sim::TouchFrame> frames =
        sim::StrokeFrames({{1, Panel(256, kW), Panel(384, kH), Panel(256, kW), Panel(384, kH)}}, 100, 600, 20);
    frames.pop_back();  // still touching: the move follows
    for (sim::TouchFrame& f :
         sim::StrokeFrames({{1, Panel(256, kW), Panel(384, kH), Panel(768, kW), Panel(384, kH)}}, 720, 600, 20))
        frames.push_back(std::move(f));
    Play(frames);

    plattest::XvfbServer::PointerState s;
    const auto where = [&s] {
        return "pointer at (" + std::to_string(s.x) + ", " + std::to_string(s.y) + "), left " +
               (s.left ? "down" : "up");
    };
    ASSERT_TRUE(x.WaitForPointer([](const auto& p) { return p.left && p.x == 256 && p.y == 384; }, 10000, &s))
        << where() << "\n"
        << Output();
    ASSERT_TRUE(
        x.WaitForPointer([](const auto& p) { return p.left && p.x > 300 && p.x < 760 && p.y == 384; }, 10000, &s))
        << where();
    ASSERT_TRUE(x.WaitForPointer([](const auto& p) { return !p.left && p.x == 768 && p.y == 384; }, 10000, &s))
        << where();
    EXPECT_FALSE(s.right);

    EXPECT_EQ(Terminate(), 0) << Output();
}

}  // namespace
