/*
 * Shows the calibration targets, the averaged touches and a countdown, and asks for a timeout when
 * the time runs out. It shares CalibrationState with the capture: the window sets up the targets
 * and counts down, while the capture advances targetIndex and renews the countdown. The surface
 * should be set before StartCalibrationWindow, as invalidation is skipped without one.
 */
#include "touch_utility/CalibrationWnd.h"

#include <algorithm>

namespace fennick {

namespace {

DrawRect Circle(const CalPoint& p) {
    return {p.x - kTargetRadius, p.y - kTargetRadius, p.x + kTargetRadius, p.y + kTargetRadius};
}

}  // namespace

CDrawPanelShiftWnd::CDrawPanelShiftWnd(CalibrationState& cal, const OptionData& opt, Timers& timers, Callbacks cb)
    : m_cal(cal), m_opt(opt), m_timers(timers), m_cb(std::move(cb)) {
    // StartCalibrationWindow leaves sampleIndex alone, so this is where a new run gets its skipped
    // reports back.
    m_cal.sampleIndex = -kCalibrationSkipped;
    m_cal.targetIndex = -1;
}

// The timer callback holds this pointer and must not outlive the window. The index of -1 makes the
// capture refuse further samples.
CDrawPanelShiftWnd::~CDrawPanelShiftWnd() {
    StopTimer();
    m_cal.targetIndex = -1;
}

void CDrawPanelShiftWnd::StopTimer() { m_timers.Stop(kTimerCalibrationTick); }

void CDrawPanelShiftWnd::StartCalibrationWindow(int record) {
    if (record < 0 || record >= kMonitorRecords) return;
    m_record = record;
    // Clears the averages of the record before, which would otherwise enter this record's run.
    m_cal.received.fill({});
    const MonitorData& rec = m_opt.Monitor[static_cast<size_t>(record)];
    const int w = rec.CX, h = rec.CY;
    m_cal.targets = {CalPoint{kTargetInset, kTargetInset}, CalPoint{w - kTargetInset, kTargetInset},
                     CalPoint{kTargetInset, h - kTargetInset}, CalPoint{w - kTargetInset, h - kTargetInset}};
    m_cal.targetIndex = 0;
    m_cal.countdown = kCalibrationCountdown;
    m_countdownText = std::to_string(m_cal.countdown);
    m_redrawBackground = true;
    if (m_surface) m_surface->Invalidate({0, 0, m_surface->ClientWidth(), m_surface->ClientHeight()});
    m_timers.Start(kTimerCalibrationTick, kCalibrationTickMs, false, [this] { OnTimer(); });
}

void CDrawPanelShiftWnd::OnTargetFinished(bool last) {
    if (!m_surface || m_record < 0) return;
    const MonitorData& rec = m_opt.Monitor[static_cast<size_t>(m_record)];
    m_surface->Invalidate({0, 0, rec.CX, rec.CY});
    if (last) m_surface->BringToTop();
}

void CDrawPanelShiftWnd::Paint(CalibrationCanvas& c) {
    const int cw = m_surface ? m_surface->ClientWidth() : 0;
    const int ch = m_surface ? m_surface->ClientHeight() : 0;
    // The background is filled once per start; later paints draw over what is there.
    if (m_redrawBackground) {
        c.FillRect({0, 0, cw, ch}, kCalibrationBackground);
        m_redrawBackground = false;
    }
    // Targets up to the one being captured, then the points received.
    const int last = std::min(m_cal.targetIndex, 3);
    for (int i = 0; i <= last; ++i) {
        const CalPoint& p = m_cal.targets[static_cast<size_t>(i)];
        if (p.x > 0 && p.y > 0) c.Ellipse(Circle(p), kTargetColour);
    }
    for (int i = 0; i < std::min(m_cal.targetIndex, 4); ++i) {
        const CalPoint& p = m_cal.received[static_cast<size_t>(i)];
        if (p.x > 0 && p.y > 0) c.Ellipse(Circle(p), kReceivedColour);
    }
    // The countdown centred, over a box as wide as "100".
    const TextExtent box = c.MeasureText("100");
    const int boxLeft = (cw - box.width) / 2, boxTop = (ch - box.height) / 2;
    // The fixed box wipes the previous number, so going from 10 to 9 leaves no digit behind.
    c.FillRect({boxLeft, boxTop, boxLeft + box.width, boxTop + box.height}, kCalibrationBackground);
    const TextExtent t = c.MeasureText(m_countdownText);
    c.Text((cw - t.width) / 2, (ch - t.height) / 2, m_countdownText, kCalibrationTextColour, kCalibrationBackground);
}

void CDrawPanelShiftWnd::OnEscapeKey() {
    if (m_cb.escape) m_cb.escape();
}

void CDrawPanelShiftWnd::OnTimer() {
    // Stopping at 0 keeps further ticks from posting the timeout again.
    if (m_cal.countdown <= 0) return;
    m_cal.countdown -= 1;
    m_countdownText = std::to_string(m_cal.countdown);
    if (m_surface) {
        const int left = (m_surface->ClientWidth() - kCountdownBox) / 2;
        const int top = (m_surface->ClientHeight() - kCountdownBox) / 2;
        m_surface->Invalidate({left, top, left + kCountdownBox, top + kCountdownBox});
    }
    if (m_cal.countdown == 0 && m_cb.postTimeout) m_cb.postTimeout();
}

}  // namespace fennick
