#pragma once
// The headless core of the utility's dialog: start-up, the events the
// dialog's window receives (touch reports, device arrival, display change,
// session and power events, timers), hiding to the tray and the clean-up at
// exit. The Qt dialog only forwards its events here and carries out the
// window requests of DialogView.
#include <memory>
#include <string>

#include "platform/hid/HidBus.h"
#include "touch_utility/AppState.h"
#include "touch_utility/CalibrationWnd.h"
#include "touch_utility/DrawWnd.h"
#include "touch_utility/Emulation.h"
#include "touch_utility/LifecycleHooks.h"
#include "touch_utility/ModePolicy.h"
#include "touch_utility/SessionEvents.h"
#include "touch_utility/Settings.h"
#include "touch_utility/Timers.h"

namespace fennick {

// Timer ids of the dialog.
inline constexpr int kTimerWatch = 200;      // 500 ms: screen saver and lock screen
inline constexpr int kTimerKeepAlive = 300;  // 1000 ms: keep-alive cycle
inline constexpr int kTimerArrival = 500;    // once: device arrivals gathered into one rescan
inline constexpr int kWatchPeriodMs = 500;
inline constexpr int kKeepAlivePeriodMs = 1000;
// Quiet time after the last arrival event before the one rescan: a
// controller brings several interfaces, each announced by itself.
inline constexpr int kArrivalSettleMs = 300;

inline constexpr const char* kSettingsFileName = "Fennick.ini";
inline constexpr const char* kPortIoFailedText = "Can't open the WinIo Service...";
inline constexpr const char* kMessageCaption = "Fennick";

// What the core asks of the dialog window, its controls included.
class DialogView : public ControlsView {
public:
    virtual ~DialogView() = default;
    // Make the dialog visible, restore it when minimised, bring it forward.
    virtual void ShowDialog() = 0;
    virtual void HideDialog() = 0;
    // End the modal run of the dialog (the program then ends).
    virtual void EndDialog(int result) = 0;
    // Put the tray icon up unless it is there already.
    virtual void AddTrayIcon() = 0;
    // Load the logo image of the dialog (option 0x20).
    virtual void LoadLogo(const std::string& /*path*/) {}
    // Queue a close request to the dialog (the tray menu's Exit).
    virtual void PostClose() = 0;
    // The drawing window over rect (desktop pixels), topmost, the mouse
    // captured, its paint, clicks and Esc going to client; nullptr when no
    // window can be made.
    virtual std::unique_ptr<DrawSurface> CreateDrawSurface(const MonitorRect& /*rect*/, DrawSurfaceClient& /*client*/) {
        return nullptr;
    }
    // The calibration window over rect (desktop pixels), topmost, its paint
    // and Esc going to client; nullptr when no window can be made.
    virtual std::unique_ptr<CalibrationSurface> CreateCalibrationSurface(const MonitorRect& /*rect*/,
                                                                         CalibrationSurfaceClient& /*client*/) {
        return nullptr;
    }
    // The configuration tool's output while a firmware update runs: a small
    // window opened with a title, its lines, closed at the end.
    virtual void ShowToolOutput(const std::string& /*title*/) {}
    virtual void AppendToolOutput(const std::string& /*line*/) {}
    virtual void CloseToolOutput() {}
};

// Everything the core uses besides the dialog window.
struct CoreServices {
    Timers& timers;
    SessionEventSource& session;
    plat::hid::DeviceNotifier& notifier;
    plat::hid::TouchReportSource& touch;
    LifecycleHooks& hooks;
    EmulationHooks& emulationHooks;
};

class GlidraCore {
public:
    GlidraCore(const CoreServices& s, DialogView& view);
    ~GlidraCore();
    GlidraCore(const GlidraCore&) = delete;
    GlidraCore& operator=(const GlidraCore&) = delete;

    // Dialog initialisation: settings, controllers, tray icon, hidden
    // dialog, rescan, notifications, timers, report modes.
    void InitDialog();
    // Settings, controllers, mouse settings, beeper, touch reports.
    void SetOption();

    // Events of the dialog window.
    void OnTouchReport(const plat::hid::TouchReport& r);
    void OnDeviceEvent(const plat::hid::DeviceEvent& e);
    void OnDisplayChange();
    void OnSessionEvent(SessionEvent e);
    // A version query finished for a record.
    void OnVersionQueryDone(int record);
    // OK (Close button) and Cancel (Esc, the close box): hide to the tray,
    // or end the dialog once Exit was chosen.
    void OnOkOrCancel();
    // The window is asked to close; false when ignored (mapping running).
    bool OnClose();
    // A notification of one of the dialog's controls.
    void OnControl(int id, ControlEvent e) { m_s.hooks.OnControl(id, e); }
    // Esc: ends an identification countdown, else as Cancel.
    void OnEscapeKey();
    // The tray menu's Exit.
    void RequestExit();
    // Tray click, tray menu, a command packet: allow and show the dialog.
    void ShowDialog();
    void HideToTray();
    // Save, hand the controllers back, close them, unregister. Runs once.
    void ReleaseOnExit();

    bool showAllowed() const { return m_showAllowed; }
    DialogView& view() { return m_view; }
    Timers& timers() { return m_s.timers; }
    OptionData& options() { return m_opt; }
    AppState& state() { return m_state; }
    PointerInjector& injector() { return m_injector; }
    ModePolicy& policy() { return m_policy; }
    const std::string& settingsPath() const { return m_settingsPath; }
    const std::string& currentDirectory() const { return m_currentDir; }
    const OptionData& systemMouseSnapshot() const { return m_systemMouse; }

private:
    void ApplyMouseSettings(const OptionData& from);
    void ArmArrivalRescan();
    // While emulating, hold the kernel input devices of the usable
    // controllers, so that only the injected pointer moves; release them
    // otherwise.
    void SyncInputGrab();
    void Unregister();

    CoreServices m_s;
    DialogView& m_view;
    OptionData m_opt;
    AppState m_state;
    OptionData m_systemMouse;  // SystemMouseSnapshot: the system's own mouse settings
    PointerInjector m_injector;
    ModePolicy m_policy;
    std::string m_currentDir;
    std::string m_settingsPath;
    bool m_showAllowed = false;
    bool m_released = false;
    int m_touchSub = -1;
    int m_deviceSub = -1;
    int m_sessionSub = -1;
};

}  // namespace fennick
