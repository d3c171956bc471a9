#pragma once
// The borderless, black, screen-sized window the measuring items draw on: a
// canvas, a calibration cross with its coordinates, a clear operation with an
// optional checkerboard, a label grid in which the items keep the texts and
// rectangles of matrix cells, the F1 and F2 toggles and the Esc handling that
// ends a view.
//
// FullScreen holds the behaviour; the on-screen side is a FullScreenWindow
// made by the installed factory (the Qt window of test_program/qt/ in the windowed
// program; a headless window with a recording canvas otherwise). Every
// operation runs on the GUI thread: items on the worker thread reach it
// through plat::dispatcher().RunAndWait.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SenderEvent.h"
#include "test_program/views/Canvas.h"

class FullScreen;

namespace views {

// The window that shows a FullScreen. Its input goes back to the owner
// (FullScreen::KeyPress, CancelAction, clearScreen, WindowClosed).
class FullScreenWindow {
public:
    virtual ~FullScreenWindow() = default;
    virtual Canvas& canvas() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void BringToFront() = 0;
    // Close for good (the owner is then disposed).
    virtual void Close() = 0;
    virtual bool IsMinimized() const = 0;
    // The pointer in window coordinates.
    virtual Point PointerPosition() const = 0;
    // Show what was drawn on the canvas.
    virtual void Repaint() = 0;
};

using FullScreenWindowFactory = std::function<std::unique_ptr<FullScreenWindow>(FullScreen& owner)>;
// The factory every new FullScreen uses; an empty one restores the headless
// window.
void SetFullScreenWindowFactory(FullScreenWindowFactory factory);

// The headless window: a recording canvas of the window's size, a pointer
// the tests place, and flags for what was asked of it.
class HeadlessFullScreenWindow : public FullScreenWindow {
public:
    HeadlessFullScreenWindow(int width, int height) : m_canvas(width, height) {}
    Canvas& canvas() override { return m_canvas; }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    void BringToFront() override {}
    void Close() override {
        visible = false;
        closed = true;
    }
    bool IsMinimized() const override { return minimized; }
    Point PointerPosition() const override { return pointer; }
    void Repaint() override { ++repaints; }

    RecordingCanvas& recording() { return m_canvas; }
    bool visible = false, closed = false, minimized = false;
    Point pointer;
    int repaints = 0;

private:
    RecordingCanvas m_canvas;
};

}  // namespace views

// The name the device object's slot m_FullScreen uses.
class FullScreen {
public:
    using Canvas = views::Canvas;
    using Point = views::Point;
    using Rect = views::Rect;
    using Bitmap = views::Bitmap;
    using FullScreenWindow = views::FullScreenWindow;

    using EventHandler = std::function<void(FullScreen* sender)>;
    static constexpr int kLabelCS = 127;
    static constexpr int kLabelCD = 79;
    static constexpr int kCrossSize = 40;
    static constexpr int kButtonHeight = 23;

    // The panel-shift item's window: Esc raises EventCatchEsc; the Cancel
    // button at the top when p_CancelVisible, else hidden; anti-aliased.
    FullScreen(int W, int H, bool p_CancelVisible, bool PaintLines, int PaintThickness);
    // The measuring items' window: Esc closes it; Cancel hidden; anti-aliased.
    FullScreen(int W, int H, bool PaintLines, int PaintThickness);
    // Esc closes; Cancel hidden; no smoothing.
    FullScreen(int W, int H);
    // Esc raises EventCatchEsc; Cancel at the top, centred (whatever
    // p_CancelVisible says); no smoothing.
    FullScreen(int W, int H, bool p_CancelVisible);
    ~FullScreen();
    FullScreen(const FullScreen&) = delete;
    FullScreen& operator=(const FullScreen&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool get_CloseOnEsc() const { return m_CloseOnEsc; }
    bool get_AntiAlias() const { return m_antiAlias; }
    // Geometry of the two buttons: "reset" above the visible area (Enter),
    // "Cancel" (Esc) where the constructor put it.
    Rect ResetButtonRect() const { return {3, -38, 65, kButtonHeight}; }
    Rect CancelButtonRect() const { return m_cancelRect; }

    // The canvas of the window (the "drawing surface").
    Canvas& canvas();
    FullScreenWindow* window() { return m_window.get(); }
    // Window operations (nothing once disposed).
    void Show();
    void Hide();
    void BringToFront();
    bool IsMinimized() const;
    Point PointerPosition() const;
    // Show what was drawn.
    void Refresh();
    // Closed by its Cancel action, Close or the user: it can no longer show.
    bool IsDisposed() const { return m_disposed; }
    void Close();

    // A target at p in logical touch units (0..32767 on both axes).
    void drawCross(Point p);
    // Clears the canvas to black; with GridMode also the checkerboard.
    void clearScreen();
    bool get_GridMode() const { return m_GridMode; }
    void set_GridMode(bool on) { m_GridMode = on; }
    void DrawGrid();
    // The checkerboard: touchPanelWidth x touchPanelHeight tiles (0 counts as 1),
    // dark grey where x and y are both even or both odd, grey otherwise.
    Bitmap GridBitmap() const;

    // Input.
    enum class Key { Escape, Enter, F1, F2, Other };
    void KeyPress(Key k);
    // Esc, the Cancel button and the "Close" menu item: with CloseOnEsc set
    // m_PressEsc and close; otherwise raise EventCatchEsc.
    void CancelAction();
    // The window went away by other means (the desktop closed it).
    void WindowClosed();

    int add_EventCatchEsc(EventHandler h) { return m_EventCatchEsc.Add(std::move(h)); }
    void remove_EventCatchEsc(int token) { m_EventCatchEsc.Remove(token); }

    // Label grid [CS, CD]: a text and a rectangle (left, right, top, bottom)
    // per matrix cell.
    void ClearLabels();
    // False, nothing stored, for a cell outside the grid.
    bool SetLabel(int cs, int cd, const std::string& text, int left, int right, int top, int bottom);
    const std::string& Label(int cs, int cd) const;
    // Left, right, top, bottom.
    std::array<int, 4> LabelBounds(int cs, int cd) const;

    std::atomic<bool> m_PressEsc{false};
    std::atomic<bool> m_PressF1{false};
    std::atomic<bool> m_PressF2{false};
    int touchPanelWidth = 48;
    int touchPanelHeight = 96;

private:
    FullScreen(int W, int H, bool closeOnEsc, bool antiAlias, Rect cancel);
    static size_t Cell(int cs, int cd) { return size_t(cs) * kLabelCD + size_t(cd); }

    int m_width, m_height;
    bool m_CloseOnEsc;
    bool m_antiAlias;
    Rect m_cancelRect;
    bool m_GridMode = false;
    std::atomic<bool> m_disposed{false};
    std::unique_ptr<FullScreenWindow> m_window;
    SenderEvent<FullScreen> m_EventCatchEsc;
    std::vector<std::string> m_MsgXY;
    std::vector<std::array<int, 4>> m_MsgPos;
};
