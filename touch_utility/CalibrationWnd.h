#pragma once
// The calibration window: a grey, topmost window over one monitor with the
// four targets (green circles, from the first up to the one being
// captured), the points already captured (orange circles) and a countdown
// of seconds in its centre. A one-second timer counts down; at 0 the window
// asks for the timeout. It takes no touch input itself: the touches reach
// the capture (Calibration) through the touch reports of its record. The
// window itself is the CalibrationSurface the dialog's view makes; this
// class is its behaviour.
#include <functional>
#include <memory>
#include <string>

#include "touch_utility/Calibration.h"
#include "touch_utility/DrawWnd.h"
#include "touch_utility/Timers.h"

namespace fennick {

inline constexpr Rgb kCalibrationBackground{128, 128, 128};
inline constexpr Rgb kCalibrationTextColour{0, 0, 0};
inline constexpr Rgb kTargetColour{0, 255, 0};
inline constexpr Rgb kReceivedColour{255, 128, 0};
inline constexpr int kTargetInset = 40;
inline constexpr int kTargetRadius = 20;
inline constexpr int kCountdownBox = 100;
inline constexpr int kCountdownFontPoints = 30;
// The window's own timer 200 (one second).
inline constexpr int kTimerCalibrationTick = 2200;
inline constexpr int kCalibrationTickMs = 1000;

struct TextExtent {
    int width = 0;
    int height = 0;
};

// What the calibration window paints on.
class CalibrationCanvas {
public:
    virtual ~CalibrationCanvas() = default;
    virtual void FillRect(const DrawRect& r, Rgb c) = 0;
    // An ellipse in r filled with fill, outlined by the default black pen.
    virtual void Ellipse(const DrawRect& r, Rgb fill) = 0;
    // Text in Arial 30 points.
    virtual TextExtent MeasureText(const std::string& text) = 0;
    virtual void Text(int left, int top, const std::string& text, Rgb colour, Rgb background) = 0;
};

class CalibrationSurfaceClient {
public:
    virtual ~CalibrationSurfaceClient() = default;
    virtual void Paint(CalibrationCanvas& c) = 0;
    virtual void OnEscapeKey() = 0;
};

// The window: topmost over its monitor.
class CalibrationSurface {
public:
    virtual ~CalibrationSurface() = default;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    // Ask for a paint of r, erased to the background first.
    virtual void Invalidate(const DrawRect& r) = 0;
    // To the top of the z-order, neither moved nor sized.
    virtual void BringToTop() = 0;
};

class CDrawPanelShiftWnd : public CalibrationSurfaceClient {
public:
    struct Callbacks {
        std::function<void()> postTimeout;  // queue the timeout to the dialog
        std::function<void()> escape;       // Esc pressed in the window
    };
    // The capture starts over: sample index -20, no target.
    CDrawPanelShiftWnd(CalibrationState& cal, const OptionData& opt, Timers& timers, Callbacks cb);
    // Stops the timer; no target any more.
    ~CDrawPanelShiftWnd() override;
    CDrawPanelShiftWnd(const CDrawPanelShiftWnd&) = delete;
    CDrawPanelShiftWnd& operator=(const CDrawPanelShiftWnd&) = delete;

    void SetSurface(std::unique_ptr<CalibrationSurface> s) { m_surface = std::move(s); }
    CalibrationSurface* surface() const { return m_surface.get(); }

    // Start (or start again) for record i: targets 40 pixels in from the
    // corners of its monitor, nothing received, countdown 30, timer on.
    void StartCalibrationWindow(int record);
    void StopTimer();
    // A target was finished by the capture: repaint all; after the last the
    // window comes to the top.
    void OnTargetFinished(bool last);

    // CalibrationSurfaceClient
    void Paint(CalibrationCanvas& c) override;
    void OnEscapeKey() override;

    void OnTimer();

    int record() const { return m_record; }
    const std::string& countdownText() const { return m_countdownText; }

private:
    CalibrationState& m_cal;
    const OptionData& m_opt;
    Timers& m_timers;
    Callbacks m_cb;
    std::unique_ptr<CalibrationSurface> m_surface;
    int m_record = -1;
    bool m_redrawBackground = false;
    std::string m_countdownText;
};

}  // namespace fennick
