#pragma once
// The touch drawing test: a grey window over one monitor on which every
// finger leaves a coloured trace, with "Clear" and "Exit" buttons drawn
// near the bottom. While it is open the touches of its record feed the
// drawing points (PointerInjector::TouchToDrawPoints) instead of the mouse;
// a timer repaints when points are waiting, another one presses a button
// under a touch held still for three ticks. The window itself is the
// DrawSurface the dialog's view makes; this class is its behaviour.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "touch_utility/Emulation.h"
#include "touch_utility/Monitors.h"
#include "touch_utility/Timers.h"

namespace fennick {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A rectangle in client pixels, right and bottom exclusive.
struct DrawRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const DrawRect&) const = default;
};

inline constexpr Rgb kDrawBackground{128, 128, 128};
inline constexpr Rgb kClearFace{128, 128, 200};
inline constexpr Rgb kExitFace{128, 128, 168};
inline constexpr int kDrawLineWidth = 2;

// What the drawing paints on.
class DrawCanvas {
public:
    virtual ~DrawCanvas() = default;
    virtual void FillRect(const DrawRect& r, Rgb c) = 0;
    // A solid line of width pixels.
    virtual void Line(int x0, int y0, int x1, int y1, Rgb c, int width) = 0;
    // Text centred in r, black on the face colour, in Arial 16 points.
    virtual void ButtonText(const DrawRect& r, const std::string& text, Rgb face) = 0;
};

// What the behaviour calls back on: its paint, the left button, Esc.
class DrawSurfaceClient {
public:
    virtual ~DrawSurfaceClient() = default;
    virtual void Paint(DrawCanvas& c) = 0;
    virtual void OnLeftButtonDown(int x, int y) = 0;
    virtual void OnEscapeKey() = 0;
};

// The window: topmost over its monitor, the mouse captured.
class DrawSurface {
public:
    virtual ~DrawSurface() = default;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    // Ask for a paint of the whole client area.
    virtual void Invalidate() = 0;
};

// Timer ids of the drawing window (its own timers 100 and 150).
inline constexpr int kTimerDrawRepaint = 2100;  // 20 ms
inline constexpr int kTimerDrawHold = 2150;     // 100 ms
inline constexpr int kDrawRepaintMs = 20;
inline constexpr int kDrawHoldMs = 100;
inline constexpr int kHoldTicks = 3;
inline constexpr int kHoldRange = 100;

// The colour of a contact id: entry id of the table for 0 to 10, and for
// the larger ids (the field holds up to 31) entry id mod 10 + 1.
Rgb ContactColour(int id);

class CDrawWnd : public DrawSurfaceClient {
public:
    struct Callbacks {
        std::function<void()> postClose;  // queue the close request to the dialog
        std::function<void()> escape;     // Esc pressed in the window
    };
    CDrawWnd(DrawPoints& points, Timers& timers, Callbacks cb);
    // Stops the timers; the surface goes with the window.
    ~CDrawWnd() override;
    CDrawWnd(const CDrawWnd&) = delete;
    CDrawWnd& operator=(const CDrawWnd&) = delete;

    void SetSurface(std::unique_ptr<DrawSurface> s) { m_surface = std::move(s); }
    DrawSurface* surface() const { return m_surface.get(); }

    // Start (or start again) for a record: buttons laid out, point tables
    // cleared, timers started, the next paint clears the window.
    void StartDrawingWindow(int record);

    // DrawSurfaceClient
    void Paint(DrawCanvas& c) override;
    void OnLeftButtonDown(int x, int y) override;
    void OnEscapeKey() override;

    void OnRepaintTick();
    void OnHoldTick();

    int record() const { return m_record; }
    const DrawRect& clearRect() const { return m_clear; }
    const DrawRect& exitRect() const { return m_exit; }
    int holdCount() const { return m_holdCount; }

private:
    void DrawButtons(DrawCanvas& c);
    void RedrawAll();

    DrawPoints& m_points;
    Timers& m_timers;
    Callbacks m_cb;
    std::unique_ptr<DrawSurface> m_surface;
    DrawPoints m_previous;
    int m_record = -1;
    int m_holdCount = 0;
    int m_heldX = -1, m_heldY = -1;
    bool m_redrawAll = false;
    DrawRect m_clear, m_exit;
};

}  // namespace fennick
