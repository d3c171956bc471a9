// The drawing window's behaviour on a recording surface and canvas, on the
// virtual clock: its place and buttons, the traces drawn from the touch
// reports of its record, the hold on a button, the ways it closes, and the
// one-window rule.
#include <gtest/gtest.h>

#include "platform/Dispatcher.h"
#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::C;
using fennick::testing::PartsRig;
using fennick::testing::Report;

namespace {

// One trace segment as it reached the canvas. The defaulted comparison lets a test check a whole
// list of segments at once.
struct Line {
    int x0, y0, x1, y1;
    Rgb colour;
    bool operator==(const Line&) const = default;
};

// Keeps what the window draws in three lists, one for each kind of call. The order within a list
// is the drawing order; the order between a fill, a line and a text is not recorded.
class RecordingCanvas : public DrawCanvas {
public:
    void FillRect(const DrawRect& r, Rgb c) override { fills.push_back({r, c}); }
    void Line(int x0, int y0, int x1, int y1, Rgb c, int width) override {
        EXPECT_EQ(width, 2);
        lines.push_back({x0, y0, x1, y1, c});
    }
    void ButtonText(const DrawRect& r, const std::string& text, Rgb) override { texts.push_back({r, text}); }
    std::vector<std::pair<DrawRect, Rgb>> fills;
    // The leading "::" is needed because inside this class the plain name Line means the method
    // above.
    std::vector<::Line> lines;
    std::vector<std::pair<DrawRect, std::string>> texts;
};

// Stands in for the real window surface. Its size is the rectangle it was created with, and it
// counts itself in and out through a counter of the fixture, so tests can tell that a closed
// window has really destroyed its surface.
class RecordingSurface : public DrawSurface {
public:
    RecordingSurface(const MonitorRect& r, DrawSurfaceClient& c, int* alive) : rect(r), client(c), m_alive(alive) {
        ++*m_alive;
    }
    ~RecordingSurface() override { --*m_alive; }
    int ClientWidth() const override { return rect.width; }
    int ClientHeight() const override { return rect.height; }
    // Asking for a repaint just sets a flag. No painting happens until the test calls
    // PaintIfAsked, so a test decides when a frame is drawn.
    void Invalidate() override { invalid = true; }
    MonitorRect rect;
    DrawSurfaceClient& client;
    bool invalid = false;

private:
    int* m_alive;
};

class Drawing : public ::testing::Test, public PartsRig {
protected:
    Drawing() {
        view.makeDrawSurface = [this](const MonitorRect& r, DrawSurfaceClient& c) {
            auto s = std::make_unique<RecordingSurface>(r, c, &surfaces);
            // Ownership goes to the caller with the returned pointer, so this plain pointer is
            // valid only while that window is open. After a close, use it again only once another
            // window has been opened.
            last = s.get();
            return s;
        };
    }
    // Monitor0 mapped to the rig's controller on a 1920 x 1080 monitor.
    void Open(const std::string& monitor0 = "", const std::string& more = "") {
        ASSERT_TRUE(WriteSettings(
            "MultiTouch=0\r\nMultiMonitor=2\r\nOption=1\r\nPrimaryCX=1920\r\nPrimaryCY=1080\r\n",
            Record(0, 1, 0x101, uniqueId, "Device_Path=" + info.devicePath + "\r\nCX=1920\r\nCY=1080\r\n" + monitor0) +
                more));
        Start();
        glidra.versionQueries().Join();
        Take();
    }
    CDrawWnd* Wnd() { return glidra.drawWindow(); }
    // Paint when the window asked for it.
    void PaintIfAsked() {
        if (last && last->invalid) {
            // The flag is cleared before painting, so a repaint asked for during Paint is kept for
            // the next call.
            last->invalid = false;
            last->client.Paint(canvas);
        }
    }
    // A report, the 20 ms repaint tick, the paint.
    void Frame(std::initializer_list<C> contacts) {
        Deliver(Report(contacts));
        clock.Advance(20);
        PaintIfAsked();
    }
    // Panel units of a pixel on the 1920 x 1080 monitor (pixel = CX * v >> 15).
    static int PX(int x) { return (x * 32768 + 1919) / 1920; }
    // Rounding up makes the way back exact. PY(100) is (3276800 + 1079) / 1080 = 3035, and 3035 *
    // 1080 >> 15 is 100 again; rounded down it would be 3034, which lands on pixel 99.
    static int PY(int y) { return (y * 32768 + 1079) / 1080; }

    int surfaces = 0;
    RecordingSurface* last = nullptr;
    RecordingCanvas canvas;
};

// An X_Offset of 65536 is one full width of the primary monitor, so the window starts at pixel
// 1920. The buttons follow the window size: Clear spans one sixth to one third of the width (320
// to 640), Exit two thirds to five sixths (1280 to 1600), and both two thirds to five sixths of
// the height (720 to 900).
TEST_F(Drawing, OpensOverItsMonitorWithTheButtonsLaidOut) {
    Open("X_Offset=65536\r\n");
    glidra.OnControl(ctl::kDrawing, ControlEvent::Clicked);
    ASSERT_TRUE(Wnd());
    EXPECT_EQ(last->rect, (MonitorRect{1920, 0, 1920, 1080}));
    EXPECT_TRUE(core->state().DrawingCapture);
    EXPECT_TRUE(opt().Monitor[0].RunFlags & kRunDrawingCapture);
    EXPECT_EQ(Wnd()->clearRect(), (DrawRect{320, 720, 640, 900}));
    EXPECT_EQ(Wnd()->exitRect(), (DrawRect{1280, 720, 1600, 900}));
    // The first paint clears the window grey and draws both buttons.
    PaintIfAsked();
    // The order counts: the background has to be filled first, or it would cover the buttons.
    ASSERT_EQ(canvas.fills.size(), 3u);
    EXPECT_EQ(canvas.fills[0], (std::pair<DrawRect, Rgb>{{0, 0, 1920, 1080}, kDrawBackground}));
    EXPECT_EQ(canvas.fills[1].second, kClearFace);
    EXPECT_EQ(canvas.fills[2].second, kExitFace);
    EXPECT_EQ(canvas.texts[0].second, "Clear");
    EXPECT_EQ(canvas.texts[1].second, "Exit");
}

// A segment joins a contact's previous point to its present one, and it is the previous point that
// must have been touching. So contact 1 still draws from 200 to 300 in the report that lifts it,
// and draws nothing from 300 to 400 when it comes down again. The first report of a contact draws
// nothing, as it has no earlier point.
TEST_F(Drawing, TracesComeOnlyFromTouchingPreviousPoints) {
    Open();
    glidra.ToggleDrawing();
    PaintIfAsked();
    Frame({{1, true, PX(100), PY(100)}, {2, true, PX(500), PY(500)}});
    Frame({{1, true, PX(200), PY(100)}, {2, true, PX(500), PY(600)}});
    Frame({{1, false, PX(300), PY(100)}});  // lifted: its last segment still comes
    Frame({{1, true, PX(400), PY(100)}});   // down again: no segment from the lift
    Frame({{12, true, PX(10), PY(10)}});
    Frame({{12, true, PX(20), PY(10)}});
    EXPECT_EQ(canvas.lines, (std::vector<Line>{{100, 100, 200, 100, {255, 0, 0}},
                                               {500, 500, 500, 600, {0, 255, 0}},
                                               {200, 100, 300, 100, {255, 0, 0}},
                                               {10, 10, 20, 10, {0, 0, 255}}}));
    // Touches of the drawing's record move no pointer.
    EXPECT_TRUE(pointer.events().empty());
}

TEST_F(Drawing, AHeldTouchPressesTheButtonAfterThreeTicks) {
    Open();
    glidra.ToggleDrawing();
    PaintIfAsked();
    // On Clear: after three ticks the window is cleared and the buttons drawn.
    Deliver(Report({{1, true, PX(400), PY(800)}}));
    // The hold timer ticks every 100 ms, so 200 ms make two ticks, one short of a press.
    clock.Advance(200);
    EXPECT_EQ(Wnd()->holdCount(), 2);
    // The fills of the opening paint are thrown away, so that the three counted below come from
    // the repaint after Clear: the background and the two buttons.
    canvas.fills.clear();
    clock.Advance(100);
    EXPECT_EQ(Wnd()->holdCount(), 0);
    PaintIfAsked();
    EXPECT_EQ(canvas.fills.size(), 3u);

    // On Exit, moving 100 pixels restarts the hold.
    Deliver(Report({{1, true, PX(1300), PY(800)}}));
    clock.Advance(200);
    // Both points lie on Exit, so it is the movement that sets the count back, not leaving the
    // button.
    Deliver(Report({{1, true, PX(1400), PY(800)}}));
    clock.Advance(100);
    EXPECT_EQ(Wnd()->holdCount(), 0);
    clock.Advance(200);
    ASSERT_TRUE(Wnd());
    // A close request waits in the dispatcher's queue. Pumping it here shows that two ticks after
    // the move none has been made.
    plat::dispatcher().Pump();
    EXPECT_TRUE(Wnd());
    clock.Advance(100);  // the third tick in place
    plat::dispatcher().Pump();
    EXPECT_FALSE(Wnd());
    EXPECT_EQ(surfaces, 0);
    EXPECT_FALSE(core->state().DrawingCapture);
    EXPECT_FALSE(opt().Monitor[0].RunFlags & kRunDrawingCapture);
    EXPECT_FALSE(timers.IsRunning(kTimerDrawRepaint));
    EXPECT_FALSE(timers.IsRunning(kTimerDrawHold));
    // Touches move the pointer again.
    Deliver(Report({{1, true, 100, 100}}));
    // The capture flag went with the window, so the same record's reports reach the pointer
    // injection again.
    EXPECT_FALSE(pointer.events().empty());
}

// There are two kinds of close. A click on Exit and the Esc key put a request in the queue, and
// the window lives until the dispatcher is pumped. ToggleDrawing and the command packet close it
// before they return. The packet carries the same command both times, so it opens or closes
// depending on what is there.
TEST_F(Drawing, ClosedByExitClickEscTheButtonAndItsPacket) {
    Open();
    // A failed assertion inside this lambda leaves the lambda, not the test.
    const auto reopen = [&] {
        glidra.ToggleDrawing();
        ASSERT_TRUE(Wnd());
    };
    reopen();
    last->client.OnLeftButtonDown(1300, 800);
    EXPECT_TRUE(Wnd());  // the close request is queued
    plat::dispatcher().Pump();
    EXPECT_FALSE(Wnd());

    reopen();
    last->client.OnEscapeKey();
    plat::dispatcher().Pump();
    EXPECT_FALSE(Wnd());
    EXPECT_FALSE(view.ended);

    reopen();
    glidra.ToggleDrawing();
    EXPECT_FALSE(Wnd());

    glidra.OnCopyDataCommand(BuildCommandPacket(0, cmd::kDrawing));
    EXPECT_TRUE(Wnd());
    glidra.OnCopyDataCommand(BuildCommandPacket(0, cmd::kDrawing));
    EXPECT_FALSE(Wnd());
    EXPECT_FALSE(opt().Monitor[0].RunFlags & kRunDrawingCapture);
}

// Each condition is broken on its own and put back before the next one, so each refusal has a
// single cause.
TEST_F(Drawing, OnlyWithTheOptionAnEnabledRecordAndNoMapping) {
    Open();
    opt().Option = 0;
    glidra.ToggleDrawing();
    EXPECT_FALSE(Wnd());
    opt().Option = 1;
    core->state().MappingBusy = true;
    glidra.ToggleDrawing();
    EXPECT_FALSE(Wnd());
    core->state().MappingBusy = false;
    opt().Monitor[0].Flags = 0;
    glidra.ToggleDrawing();
    EXPECT_FALSE(Wnd());
}

TEST_F(Drawing, OpeningForTheOtherRecordClosesTheFirstWindow) {
    // The controller has to be added before Open, because its unique id is written into the
    // settings file there.
    const std::string second = AddController(0x0202, "1-2");
    Open("", Record(1, 1, 0x202, second, "CX=1280\r\nCY=1024\r\n"));
    opt().CurrentMonitor = 0;
    glidra.ToggleDrawing();
    ASSERT_TRUE(Wnd());
    opt().CurrentMonitor = 1;
    glidra.ToggleDrawing();
    ASSERT_TRUE(Wnd());
    EXPECT_EQ(Wnd()->record(), 1);
    // Two surfaces were created and one is alive, so the first window was destroyed and not just
    // hidden.
    EXPECT_EQ(surfaces, 1);
    EXPECT_FALSE(opt().Monitor[0].RunFlags & kRunDrawingCapture);
    EXPECT_TRUE(opt().Monitor[1].RunFlags & kRunDrawingCapture);
}

// Ids past the table still get a colour instead of reading beyond its end: 11 and 31 both give
// green, and 20 gives red, the colour of id 1.
TEST(DrawColours, TheTableAndIdsBeyondIt) {
    const std::pair<int, Rgb> cases[] = {{0, {0, 0, 0}},    {1, {255, 0, 0}},  {4, {128, 128, 0}}, {10, {0, 0, 0}},
                                         {11, {0, 255, 0}}, {12, {0, 0, 255}}, {20, {255, 0, 0}},  {31, {0, 255, 0}}};
    for (const auto& [id, colour] : cases) EXPECT_EQ(ContactColour(id), colour) << id;
}

}  // namespace
