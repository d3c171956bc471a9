/*
 * Carries the state and rules of a screen-sized drawing window and leaves showing it to a window
 * object from the installed factory or a headless fallback. Drawing goes to that window's canvas
 * and is shown through Refresh. Esc and the cancel button meet in CancelAction, which either
 * raises an event or closes the view. Closing sets m_disposed, after which showing, hiding,
 * repainting and clearing do nothing, while the window object itself lives on until the
 * destructor. The label grid is plain storage that the drawing here does not read.
 */
#include "test_program/views/FullScreen.h"

#include <mutex>

#include "platform/Dispatcher.h"
#include "test_program/views/SharedSlot.h"

namespace views {

namespace {

WindowFactorySlot<FullScreenWindow, FullScreen> g_factory;

std::unique_ptr<FullScreenWindow> MakeWindow(FullScreen& owner) {
    return g_factory.Make(owner,
                          [&] { return std::make_unique<HeadlessFullScreenWindow>(owner.Width(), owner.Height()); });
}

constexpr int kCancelWidth = 75;
// With a button height of 23 the bottom edge lies at -27, so the button is wholly above the
// visible area.
constexpr int kHiddenY = -50;
constexpr int kLogicalMax = 32767;
constexpr int kCrossArm = 30;
constexpr Color kGridDark{40, 40, 40};
constexpr Color kGridLight{100, 100, 100};

}  // namespace

void SetFullScreenWindowFactory(FullScreenWindowFactory factory) { g_factory.Set(std::move(factory)); }

}  // namespace views

using views::Color;

// The public constructors delegate here; the braced rectangle as fifth argument selects this
// overload over the one that takes an int there.
FullScreen::FullScreen(int W, int H, bool closeOnEsc, bool antiAlias, Rect cancel)
    : m_width(W),
      m_height(H),
      m_CloseOnEsc(closeOnEsc),
      m_antiAlias(antiAlias),
      m_cancelRect(cancel),
      m_MsgXY(size_t(kLabelCS) * kLabelCD),
      m_MsgPos(size_t(kLabelCS) * kLabelCD, {0, 0, 0, 0}) {
    // Made in the body, once the members are initialised, because the factory receives this object
    // and the headless fallback reads Width and Height.
    m_window = views::MakeWindow(*this);
    m_window->canvas().SetAntiAlias(m_antiAlias);
}

FullScreen::FullScreen(int W, int H, bool p_CancelVisible, bool, int)
    : FullScreen(W, H, false, true, {396, p_CancelVisible ? 0 : views::kHiddenY, views::kCancelWidth, kButtonHeight}) {}

FullScreen::FullScreen(int W, int H, bool, int)
    : FullScreen(W, H, true, true, {396, views::kHiddenY, views::kCancelWidth, kButtonHeight}) {}

FullScreen::FullScreen(int W, int H)
    : FullScreen(W, H, true, false, {396, views::kHiddenY, views::kCancelWidth, kButtonHeight}) {}

// The button is centred: a width of 1920 puts its left edge at 960 - 37 = 923.
FullScreen::FullScreen(int W, int H, bool)
    : FullScreen(W, H, false, false, {W / 2 - views::kCancelWidth / 2, 0, views::kCancelWidth, kButtonHeight}) {}

FullScreen::~FullScreen() {
    // A window belongs to the GUI thread; the last owner may be the worker.
    if (!m_window) return;
    plat::Dispatcher& d = plat::dispatcher();
    if (d.IsUiThread())
        m_window.reset();
    else
        d.RunAndWait([this] { m_window.reset(); });
}

views::Canvas& FullScreen::canvas() { return m_window->canvas(); }

void FullScreen::Show() {
    if (!m_disposed) m_window->Show();
}

void FullScreen::Hide() {
    if (!m_disposed) m_window->Hide();
}

void FullScreen::BringToFront() {
    if (!m_disposed) m_window->BringToFront();
}

bool FullScreen::IsMinimized() const { return !m_disposed && m_window->IsMinimized(); }

views::Point FullScreen::PointerPosition() const { return m_window->PointerPosition(); }

void FullScreen::Refresh() {
    if (!m_disposed) m_window->Repaint();
}

void FullScreen::Close() {
    // The exchange lets one call through, so the window is closed once, and the flag is already
    // set should the window call back into this object.
    if (m_disposed.exchange(true)) return;
    m_window->Close();
}

void FullScreen::WindowClosed() { m_disposed = true; }

void FullScreen::drawCross(Point p) {
    Canvas& c = canvas();
    c.SetAntiAlias(false);
    // Logical 16384 on a canvas 1920 wide gives 16384 * 1920 / 32767 = 960, rounded down. The
    // product is taken in 64 bits so that it cannot overflow an int.
    const int x = static_cast<int>(int64_t(p.x) * c.Width() / views::kLogicalMax);
    const int y = static_cast<int>(int64_t(p.y) * c.Height() / views::kLogicalMax);
    const Color white = views::colors::White;
    c.Line(white, 1, {x - views::kCrossArm, y}, {x + views::kCrossArm, y});
    c.Line(white, 1, {x, y - views::kCrossArm}, {x, y + views::kCrossArm});
    c.Ellipse(white, 1, {x - kCrossSize / 2, y - kCrossSize / 2, kCrossSize, kCrossSize});
    c.Text("(" + std::to_string(x) + ", " + std::to_string(y) + ")", views::Font{"Arial", 10}, white,
           {x + views::kCrossArm, y + views::kCrossArm});
    Refresh();
}

void FullScreen::clearScreen() {
    if (m_disposed) return;
    try {
        Canvas& c = canvas();
        // Pending drawing is finished before the wipe, and the grid follows it because Clear would
        // cover the tiles.
        c.Flush();
        c.Clear(views::colors::Black);
        if (m_GridMode) DrawGrid();
        Refresh();
    } catch (...) {
        // A failing clear leaves the canvas as it was.
    }
}

views::Bitmap FullScreen::GridBitmap() const {
    Bitmap b;
    // A size of zero or less becomes one tile, so the bitmap is never empty.
    b.width = touchPanelWidth > 0 ? touchPanelWidth : 1;
    b.height = touchPanelHeight > 0 ? touchPanelHeight : 1;
    b.pixels.resize(size_t(b.width) * size_t(b.height));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            b.pixels[size_t(y) * size_t(b.width) + size_t(x)] =
                (x % 2) == (y % 2) ? views::kGridDark : views::kGridLight;
    return b;
}

void FullScreen::DrawGrid() {
    Canvas& c = canvas();
    c.SetAntiAlias(false);
    // The default 48 x 96 tiles on a 1920 x 1080 window are each 40 pixels wide and 11.25 high.
    c.StretchImage(GridBitmap(), {0, 0, m_width, m_height});
    c.SetAntiAlias(m_antiAlias);
}

void FullScreen::KeyPress(Key k) {
    switch (k) {
    case Key::Escape: CancelAction(); break;
    case Key::Enter: clearScreen(); break;
    case Key::F1: m_PressF1 = !m_PressF1; break;
    case Key::F2: m_PressF2 = !m_PressF2; break;
    case Key::Other: break;
    }
}

void FullScreen::CancelAction() {
    if (!m_CloseOnEsc) {
        m_EventCatchEsc.Raise(this);
        return;
    }
    // Set before Close, so that code which sees the view disposed can already tell that it was
    // cancelled.
    m_PressEsc = true;
    Close();
}

void FullScreen::ClearLabels() {
    for (auto& t : m_MsgXY) t.clear();
    for (auto& r : m_MsgPos) r = {0, 0, 0, 0};
}

bool FullScreen::SetLabel(int cs, int cd, const std::string& text, int left, int right, int top, int bottom) {
    if (cs < 0 || cs >= kLabelCS || cd < 0 || cd >= kLabelCD) return false;
    // Each cs owns 79 consecutive entries: (2, 5) is entry 2 * 79 + 5 = 163. Without the range
    // check (0, 79) would overwrite (1, 0).
    m_MsgXY[Cell(cs, cd)] = text;
    m_MsgPos[Cell(cs, cd)] = {left, right, top, bottom};
    return true;
}

const std::string& FullScreen::Label(int cs, int cd) const {
    // Static, so the returned reference stays valid after the call.
    static const std::string kNone;
    if (cs < 0 || cs >= kLabelCS || cd < 0 || cd >= kLabelCD) return kNone;
    return m_MsgXY[Cell(cs, cd)];
}

std::array<int, 4> FullScreen::LabelBounds(int cs, int cd) const {
    if (cs < 0 || cs >= kLabelCS || cd < 0 || cd >= kLabelCD) return {0, 0, 0, 0};
    return m_MsgPos[Cell(cs, cd)];
}
