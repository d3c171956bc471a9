// The dialog's side of the drawing window: opening and closing it for the
// current record, its close request, Esc, and its restart after the screen
// saver.
#include "platform/Dispatcher.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/Lifecycle.h"

namespace fennick {

void GlidraParts::ToggleDrawing() {
    OptionData& o = opt();
    if (state().MappingBusy || !(o.Option & 0x1)) return;
    const int r = HandlerRecord();
    if (r < 0) return;
    MonitorData& rec = o.Monitor[static_cast<size_t>(r)];
    if (!(rec.Flags & 1)) return;
    if (rec.RunFlags & kRunDrawingCapture) {
        if (m_draw && m_draw->surface() && m_draw->record() == r) CloseDrawingWindow();
        return;
    }
    // One drawing window at most: the one open for the other record goes
    // first, its capture bit with it.
    if (m_draw) CloseDrawingWindow();

    const std::weak_ptr<int> alive = m_alive;
    CDrawWnd::Callbacks cb;
    // The window asks to be closed by a posted request, so that it is never
    // destroyed inside its own handlers.
    cb.postClose = [this, alive] {
        plat::dispatcher().Post([this, alive] {
            if (alive.lock()) OnDrawingCloseRequest();
        });
    };
    cb.escape = [this, alive] {
        plat::dispatcher().Post([this, alive] {
            if (alive.lock() && m_core) m_core->OnEscapeKey();
        });
    };
    auto wnd = std::make_unique<CDrawWnd>(m_core->injector().drawPoints(), *m_timers, std::move(cb));
    const MonitorRect area{static_cast<int>((int64_t{rec.X_Offset} * o.PrimaryCX) >> 16),
                           static_cast<int>((int64_t{rec.Y_Offset} * o.PrimaryCY) >> 16), rec.CX, rec.CY};
    std::unique_ptr<DrawSurface> surface = view().CreateDrawSurface(area, *wnd);
    if (!surface) return;
    rec.RunFlags |= kRunDrawingCapture;
    wnd->SetSurface(std::move(surface));
    wnd->StartDrawingWindow(r);
    m_draw = std::move(wnd);
    state().DrawingCapture = true;
}

void GlidraParts::OnDrawingCloseRequest() {
    if (state().DrawingCapture && m_draw) CloseDrawingWindow();
}

void GlidraParts::CloseDrawingWindow() {
    if (!m_draw) return;
    const int r = m_draw->record();
    if (r >= 0 && r < kMonitorRecords) opt().Monitor[static_cast<size_t>(r)].RunFlags &= ~kRunDrawingCapture;
    state().DrawingCapture = false;
    m_draw.reset();  // stops its timers and destroys the window
}

bool GlidraParts::EscapeCaptureWindow() {
    if (state().DrawingCapture && m_draw) {
        CloseDrawingWindow();
        return true;
    }
    if (state().CalibrationCapture && m_calWnd) {
        CloseCalibrationWindow(false);
        return true;
    }
    return false;
}

void GlidraParts::ReinitCaptureWindows(int record) {
    if (record < 0 || record >= kMonitorRecords) return;
    if (m_draw) m_draw->StartDrawingWindow(record);
    if (m_calWnd) m_calWnd->StartCalibrationWindow(record);
}

}  // namespace fennick
