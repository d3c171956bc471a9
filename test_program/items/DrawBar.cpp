#include "test_program/items/DrawBar.h"

#include <algorithm>

#include "controller/BrisvaneDevice.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Prompts.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/MatrixWindow.h"
#include "test_program/items/ScreenWindow.h"
#include "test_program/items/TouchFeed.h"
#include "test_program/measure/FrameMeasure.h"
#include "test_program/views/FullScreen.h"
#include "test_program/views/TouchStrokes.h"

// The editors' kinds of DrawBar items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
void DrawRows(TestItem& item, tp::DetailRows& rows) {
    DefaultOption(item, "0;0;3");
    const std::string o = item.getStrValue();
    Add(rows, "Test Finger", Clamped(item.getLowLimit(), 1, 10), "1", "10");
    // Shown within the bounds its row states and the edit enforces.
    Add(rows, "Test Time(sec)", Clamped(item.getHighLimit(), 1, 300), "1", "300");
    Add(rows, "Draw Type (0:Dot, 1:Paint)", Field(o, 0) > 0 ? "1" : "0", "0", "1");
    AddBool(rows, "Free Test", Field(o, 1) > 0);
    const int32_t t = Field(o, 2);
    Add(rows, "Thickness", Dec(t <= 0 ? 1 : std::min(t, 100)), "1", "100");
}
void DrawWrite(TestItem& item, const tp::DetailValues& v) {
    Set(item, v.I(2), v.I(3), v.S(4) + v.Flag(5) + ";" + v.S(6));
}
}  // namespace

KVX_DEFINE_ITEM_CLASS(kDrawBarClass,
                      tp::ItemClass::Of<DrawBar>("DrawBar", {"DrawBar"},
                                                 {.windowHandle = true, .prepareEnv = tp::PrepareSize::Screen},
                                                 {{.subType = 0,
                                                   .itemName = "Draw Test",
                                                   .code = 7000,
                                                   .xmlType = "DrawBar",
                                                   .xmlName = "Draw Test",
                                                   .rows = DrawRows,
                                                   .write = DrawWrite}}))

namespace {

constexpr ItemCode kDrawLineError{1702, "Draw Line Is Error"};
constexpr ItemCode kFingersError{1703, "Test Fingers Is Error"};

constexpr const char* kQuestion = "Do you consider this test as PASS? (Yes=PASS / No=FAIL)";
constexpr const char* kQuestionCaption = "Brisvane GUI - Message";

// Returns once fn has run on the UI thread, so callers may capture locals by reference and read
// them right afterwards.
void OnUi(const std::function<void()>& fn) { plat::dispatcher().RunAndWait(fn); }

// Field i of the ";"-separated option text as an integer; def when missing
// or not a number.
int IntField(const std::string& text, size_t i, int def) {
    const std::optional<std::string> f = measure::OptionField(text, i);
    if (!f) return def;
    return ParseDecimal<int32_t>(*f).value_or(def);
}

}  // namespace

DrawBar::DrawBar(const tp::ItemInit& init) : TestItem(init) {
    SetupDesc(init.subType);
    m_WindowHandle = init.windowHandle;
}
DrawBar::DrawBar(const DrawBar& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

void DrawBar::SetupDesc(uint32_t SubType) {
    ConsoleShow("DrawBar::SetupDesc()");
    m_XML_TestType = "DrawBar";
    m_XML_TestName = "Draw Test";
    m_Type = "DrawBar\t\t: Draw Test";
    m_Description = "Draw Test is intended to verify that the touches on screen are well acquired.";
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
    m_LowLimit = 5.0;   // expected finger count
    m_HighLimit = 5.0;  // test time in seconds
}

void DrawBar::Dispose(bool disposing) {
    if (disposing) {
        m_Touches.reset();
        m_prevTouches.reset();
    }
    TestItem::Dispose(disposing);
}

void DrawBar::PrepareEnv(WindowHandle BarTouches, WindowHandle, int32_t p_ScreenW, int32_t p_ScreenH) {
    ConsoleShow("DrawBar::PrepareEnv()");
    m_BarTouches = BarTouches;
    PaintThickness = 3;
    PaintLines = true;
    ScreenWidth = p_ScreenW;
    ScreenHeight = p_ScreenH;
    touchWindowWidth = p_ScreenW;
    touchWindowHeight = p_ScreenH;
    myBasicColors = views::ContactColors();
    if (m_BrisvaneDevice)
        m_BrisvaneDevice->m_FullScreen = std::make_shared<FullScreen>(p_ScreenW, p_ScreenH, PaintLines, 3);
}

void DrawBar::ReadOptions() {
    // The text "1;0;4" means draw type 1, no free test and line thickness 4; missing or unreadable
    // fields fall back to 0, 0 and 3.
    m_DrawType = IntField(m_StrValue, 0, 0);
    m_FreeTest = IntField(m_StrValue, 1, 0) > 0;
    PaintThickness = IntField(m_StrValue, 2, 3);
}

// Looked up at each use, since the device holds the window and it may go away during a run; the
// returned pointer keeps it alive for the caller.
std::shared_ptr<FullScreen> DrawBar::Window() { return Device().m_FullScreen; }

void DrawBar::open_touches(bool FreeTest) {
    ConsoleShow("DrawBar::open_touches()");
    myBasicColors = views::ContactColors();
    myColors = myBasicColors;
    OnUi([&] {
        FullScreen& fs = screenwin::ShowCleared(Device(), ScreenWidth, ScreenHeight, PaintLines, PaintThickness);
        // Contacts are scaled to the size the window really has, which replaces the screen size
        // given to PrepareEnv.
        touchWindowWidth = fs.Width();
        touchWindowHeight = fs.Height();
        const std::string banner = FreeTest ? std::string("   Free  Drawing ....")
                                            : measure::GeneralNumber(m_LowLimit) + "  Finger(s) Drawing ....";
        fs.canvas().Text(banner, {"Arial", 20}, views::colors::Yellow, {touchWindowWidth / 3, touchWindowHeight / 3});
        fs.Refresh();
    });
}

void DrawBar::close_touches() {
    ConsoleShow("DrawBar::close_touches()");
    matrixwin::Close(Window());
}

void DrawBar::update_touches_tab(WindowHandle) {
    BrisvaneDevice& dev = Device();
    if (!m_Touches || !m_prevTouches) return;
    // The touch channel keeps the last report until another one comes; a
    // report taken once reads as zeros, which the 62-byte layout would
    // decode as a frame without contacts. Only a new report is a new frame.
    if (!dev.TakeTouchReport()) return;
    if (!dev.ControllerGetTouches(*m_Touches)) return;
    const std::shared_ptr<FullScreen> fs = Window();
    if (!fs) return;

    const std::vector<OneTouch>& now = m_Touches->get_touches();
    const std::vector<OneTouch>& before = m_prevTouches->get_touches();
    const size_t slots = std::min<size_t>(m_Touches->get_nMax(), now.size());
    const int dot = views::DotSize(PaintThickness);
    bool cleared = false;
    for (size_t i = 0; i < slots; ++i) {
        const OneTouch& t = now[i];
        const uint8_t id = t.get_ID();
        if (id == 0 || id > 10 || !t.get_tipsw()) continue;
        const bool mirrorX = fs->m_PressF1, mirrorY = fs->m_PressF2;
        const views::Point c =
            views::TouchPixel(t.get_x(), t.get_y(), touchWindowWidth, touchWindowHeight, mirrorX, mirrorY);
        // The first touch of the run erases the banner.
        if (m_FingerCount == 0 && !cleared) {
            fs->clearScreen();
            cleared = true;
        }
        if (fs->IsDisposed()) break;
        try {
            views::Canvas& canvas = fs->canvas();
            const views::Color color = myColors[id - 1u];
            views::DrawDot(canvas, color, c, dot);
            if (m_DrawType > 0) {
                for (const OneTouch& p : before) {
                    if (p.get_ID() != id || !p.get_tipsw()) continue;
                    const views::Point from =
                        views::TouchPixel(p.get_x(), p.get_y(), touchWindowWidth, touchWindowHeight, mirrorX, mirrorY);
                    views::DrawStroke(canvas, color, from, c, PaintThickness);
                }
            }
        } catch (...) {
            // A contact that cannot be drawn is skipped.
        }
    }
    if (!fs->IsDisposed()) fs->Refresh();

    const size_t reported =
        std::min<size_t>(std::min<size_t>(m_Touches->get_nTotal(), m_Touches->get_nMax()), now.size());
    realcount = 0;
    for (size_t i = 0; i < reported; ++i)
        if (now[i].get_tipsw()) ++realcount;
    m_prevTouches->Assign(*m_Touches);
    m_FingerCount = std::max(m_FingerCount, realcount);
}

void DrawBar::Execute() {
    if (!BeginExecute("DrawBar::Execute()", 5)) return;
    BrisvaneDevice& dev = Device();
    // Starts as a failure; only a free test or a Yes at the end turns it into a pass.
    m_Result = kResultFail;
    m_Touches = std::make_unique<TouchesContainer>(dev.get_nTouchesMax());
    m_prevTouches = std::make_unique<TouchesContainer>(dev.get_nTouchesMax());
    // Read before the window opens, because the banner, the line mode and the thickness depend on
    // it.
    ReadOptions();
    if (m_DrawType == 1) {
        SetRichText("Paint Mode to Drawing...", true);
        PaintLines = true;
    } else {
        SetRichText("Dot Mode to Drawing...", true);
        PaintLines = false;
    }
    MOD_EnableTouch();

    open_touches(m_FreeTest);
    Pause(500);
    plat::Clock& clock = plat::processClock();
    // Taken after the half-second pause, so the pause does not count towards the drawing time.
    const int64_t start = clock.SteadyMs();
    m_FingerCount = 0;
    realcount = 0;
    touchfeed::Ensure(dev);

    const double limitMs = m_HighLimit * 1000;
    for (;;) {
        // A limit of 5.0 gives 5000 ms. A free test has no time limit and runs until the window
        // check below stops it.
        if (!m_FreeTest && double(clock.SteadyMs() - start) >= limitMs) break;
        bool stop = false;
        OnUi([&] {
            const std::shared_ptr<FullScreen> fs = Window();
            // Esc ends the drawing; so does a window that went away by
            // other means, which could never report Esc.
            if (!fs || fs->IsDisposed() || fs->m_PressEsc) {
                // The return leaves just the lambda; stop carries the decision out to the loop.
                stop = true;
                return;
            }
            // While the window is minimized no reports are taken, but the time keeps running.
            if (!fs->IsMinimized()) update_touches_tab(m_BarTouches);
        });
        if (stop) break;
        PumpMessages();
        Pause(kPollMs);
    }
    close_touches();

    if (m_FreeTest) {
        m_Result = kResultPass;
    } else if (double(m_FingerCount) != m_LowLimit) {
        // The count must match exactly: with a limit of 5, both 4 and 6 fingers fail, and the
        // operator is not asked.
        ConsoleLine("Test Fingers Is Error");
        Fail(kFingersError);
    } else {
        plat::MessageBoxRequest q;
        q.caption = kQuestionCaption;
        q.text = kQuestion;
        q.icon = plat::Icon::Question;
        q.buttons = plat::Buttons::YesNo;
        if (plat::prompts().MessageBox(q) == plat::Answer::Yes) {
            m_Result = kResultPass;
        } else {
            ConsoleLine("Draw Line Is Error");
            Fail(kDrawLineError);
        }
    }
    // The outcomes above all come through here, so the touch reports enabled before the drawing
    // are turned off again before the result is settled.
    MOD_DisableTouch();
    SettleResult();
    m_Touches.reset();
    m_prevTouches.reset();
    FullProgress();
}
