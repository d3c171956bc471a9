/*
 * Turns the touch points waiting in a shared table into coloured line segments and works two
 * painted buttons by mouse press or held touch. The injector fills the table, the repaint tick
 * asks for a paint while points wait, and Paint draws them and empties it. The surface must be set
 * before StartDrawingWindow, which lays the buttons out from its size.
 */
#include "touch_utility/DrawWnd.h"

#include <cstdlib>

namespace fennick {

namespace {

constexpr Rgb kPalette[11] = {{0, 0, 0},     {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 0}, {128, 0, 128},
                              {0, 128, 128}, {128, 0, 0}, {0, 128, 0}, {0, 0, 128}, {0, 0, 0}};

}  // namespace

Rgb ContactColour(int id) {
    if (id >= 0 && id <= 10) return kPalette[id];
    // Id 11 gives entry 2 and id 20 gives entry 1, so the wrapped ids never land on entry 0.
    return kPalette[(id < 0 ? -id : id) % 10 + 1];
}

CDrawWnd::CDrawWnd(DrawPoints& points, Timers& timers, Callbacks cb)
    : m_points(points), m_timers(timers), m_cb(std::move(cb)) {}

CDrawWnd::~CDrawWnd() {
    // Both timer callbacks capture this object, so they must not outlive it.
    m_timers.Stop(kTimerDrawRepaint);
    m_timers.Stop(kTimerDrawHold);
}

void CDrawWnd::StartDrawingWindow(int record) {
    m_record = record;
    m_points = DrawPoints{};
    m_previous = DrawPoints{};
    m_holdCount = 0;
    m_heldX = m_heldY = -1;
    const int w = m_surface ? m_surface->ClientWidth() : 0;
    const int h = m_surface ? m_surface->ClientHeight() : 0;
    const int w6 = w / 6, h6 = h / 6;
    // A 1920 by 1080 client area puts Clear at 320 to 640 and Exit at 1280 to 1600, both from 720
    // down to 900. Without a surface both rectangles are empty and contain no point.
    m_clear = {w6, h - 2 * h6, 2 * w6, h - h6};
    m_exit = {w - 2 * w6, h - 2 * h6, w - w6, h - h6};
    m_timers.Start(kTimerDrawRepaint, kDrawRepaintMs, false, [this] { OnRepaintTick(); });
    m_timers.Start(kTimerDrawHold, kDrawHoldMs, false, [this] { OnHoldTick(); });
    RedrawAll();
}

void CDrawWnd::RedrawAll() {
    m_redrawAll = true;
    if (m_surface) m_surface->Invalidate();
}

void CDrawWnd::DrawButtons(DrawCanvas& c) {
    c.FillRect(m_clear, kClearFace);
    c.ButtonText(m_clear, "Clear", kClearFace);
    c.FillRect(m_exit, kExitFace);
    c.ButtonText(m_exit, "Exit", kExitFace);
}

void CDrawWnd::Paint(DrawCanvas& c) {
    if (m_redrawAll) {
        const int w = m_surface ? m_surface->ClientWidth() : 0;
        const int h = m_surface ? m_surface->ClientHeight() : 0;
        c.FillRect({0, 0, w, h}, kDrawBackground);
        DrawButtons(c);
        m_redrawAll = false;
        // Points still waiting are kept, and the next repaint tick brings them in over the fresh
        // background.
        return;
    }
    // A segment from a contact's previous point, only while that point was
    // touching; a lifted contact still gets its last segment.
    for (int n = 0; n < m_points.count; ++n) {
        const DrawPoint& to = m_points.points[n];
        for (int p = 0; p < m_previous.count; ++p) {
            const DrawPoint& from = m_previous.points[p];
            // A contact without a touching predecessor draws nothing yet; its point only becomes
            // the start of the next segment.
            if (from.id != to.id || !from.tip) continue;
            c.Line(from.x, from.y, to.x, to.y, ContactColour(to.id), kDrawLineWidth);
        }
    }
    // An empty paint keeps the previous points, so a trace continues unbroken when the next report
    // comes.
    if (m_points.count != 0) {
        m_previous = m_points;
        m_points.count = 0;
    }
}

void CDrawWnd::OnRepaintTick() {
    if (m_points.count != 0 && m_surface) m_surface->Invalidate();
}

void CDrawWnd::OnHoldTick() {
    if (m_points.count != 1 || !m_points.points[0].tip) {
        m_holdCount = 0;
        m_heldX = m_heldY = -1;
        return;
    }
    const DrawPoint& pt = m_points.points[0];
    if (m_holdCount == 0) {
        m_heldX = pt.x;
        m_heldY = pt.y;
        m_holdCount = 1;
        return;
    }
    if (std::abs(m_heldX - pt.x) < kHoldRange && std::abs(m_heldY - pt.y) < kHoldRange) {
        if (++m_holdCount != kHoldTicks) return;
        // The button is chosen by where the hold began, not by where the finger has drifted since.
        if (m_clear.Contains(m_heldX, m_heldY))
            RedrawAll();
        else if (m_exit.Contains(m_heldX, m_heldY) && m_cb.postClose)
            m_cb.postClose();
        m_heldX = m_heldY = -1;
        m_holdCount = 0;
        if (m_surface) m_surface->Invalidate();
        return;
    }
    m_holdCount = 0;
    m_heldX = m_heldY = -1;
}

void CDrawWnd::OnLeftButtonDown(int x, int y) {
    if (m_clear.Contains(x, y))
        RedrawAll();
    else if (m_exit.Contains(x, y) && m_cb.postClose)
        m_cb.postClose();
}

void CDrawWnd::OnEscapeKey() {
    if (m_cb.escape) m_cb.escape();
}

}  // namespace fennick
