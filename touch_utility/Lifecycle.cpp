#include "touch_utility/Lifecycle.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/input/EventGrab.h"
#include "platform/input/MouseSettings.h"
#include "touch_utility/EventGuard.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {

// m_opt and m_state are declared ahead of m_injector and m_policy in the class, so they are
// already built when passed on here; keep that order.
GlidraCore::GlidraCore(const CoreServices& s, DialogView& view)
    : m_s(s), m_view(view), m_injector(m_opt, m_state, s.emulationHooks), m_policy(m_opt, m_state, s.session, s.hooks) {
    m_s.hooks.Attach(*this);
}

// Only timers and subscriptions end here; saving the settings and handing the controllers back
// belong to ReleaseOnExit, which has to run first.
GlidraCore::~GlidraCore() { Unregister(); }

static std::string CurrentDirectory() {
    // The buffer includes the terminating zero; a longer path makes getcwd fail and the settings
    // path becomes "./Fennick.ini".
    std::vector<char> buf(4096);
    if (!getcwd(buf.data(), buf.size())) return ".";
    return buf.data();
}

void GlidraCore::SetOption() {
    m_policy.DeriveOsClass();
    m_currentDir = CurrentDirectory();
    m_settingsPath = m_currentDir + "/" + kSettingsFileName;

    m_opt = OptionData{};
    if (plat::FileExists(m_settingsPath))
        LoadIniFile(m_settingsPath, &m_opt, m_state.os);
    else
        SetOptionDefault(&m_opt);

    for (int i = 0; i < RecordCount(m_opt); ++i) {
        MonitorData& rec = m_opt.Monitor[i];
        rec.WaveBuffer.clear();
        rec.WaveSize = 0;
        rec.TrackedContact = -1;
        m_s.hooks.BuildWaveTone(i);
        OpenRecordDevice(&m_opt, i);
    }

    // Only the double-click and speed values of the snapshot are used (at exit).
    m_systemMouse = OptionData{};
    SnapshotMouseSettings(&m_systemMouse, m_opt.PrimaryCX, m_opt.PrimaryCY, m_opt.MultiMonitor);
    ApplyMouseSettings(m_opt);

    if (m_state.os != OsClass::XP && !m_s.hooks.OpenPortIo())
        plat::prompts().Show(kPortIoFailedText, kMessageCaption, plat::Icon::None);

    if (m_touchSub < 0) {
        m_touchSub = m_s.touch.Subscribe(
            [this](const plat::hid::TouchReport& r) { Guarded("touch report", [&] { OnTouchReport(r); }); });
        m_state.RawInputRegistered = m_touchSub >= 0;
    }
}

void GlidraCore::ApplyMouseSettings(const OptionData& from) {
    plat::input::mouseSettings().Apply({from.DBLCLK_Width, from.DBLCLK_Height, from.DBLCLK_Interval, from.Speed});
}

void GlidraCore::InitDialog() {
    SetOption();
    m_s.hooks.InitTitleAndSliders();
    if (m_opt.Option & 0x20) m_view.LoadLogo(m_currentDir + "/" + m_opt.LogoFile);
    m_view.AddTrayIcon();
    m_view.HideDialog();
    m_s.hooks.RescanDevices(true);
    m_s.hooks.RefreshControls();
    m_deviceSub = m_s.notifier.Subscribe(
        [this](const plat::hid::DeviceEvent& e) { Guarded("device event", [&] { OnDeviceEvent(e); }); });
    m_sessionSub =
        m_s.session.Subscribe([this](SessionEvent e) { Guarded("session event", [&] { OnSessionEvent(e); }); });
    // While a firmware update runs the utility sends the controllers nothing.
    m_s.timers.Start(kTimerWatch, kWatchPeriodMs, false, [this] {
        if (m_state.BurnBusy) return;
        m_policy.OnWatchTick();
        SyncInputGrab();
    });
    m_policy.OnStart();
    m_s.timers.Start(kTimerKeepAlive, kKeepAlivePeriodMs, false, [this] {
        if (m_state.BurnBusy) return;
        m_policy.OnKeepAliveTick();
        SyncInputGrab();
    });
    SyncInputGrab();
}

// Builds the list of ports that should be held and changes only the differences, so it can be
// called after any event. With A and B held and B and C wanted, A is released, C is grabbed and B
// stays untouched.
void GlidraCore::SyncInputGrab() {
    std::vector<std::string> want;
    // When emulation is off or the exit has begun the list stays empty, and everything held is
    // released below.
    if (m_state.EmulationActive && !m_released) {
        for (int i = 0; i < RecordCount(m_opt); ++i) {
            if (!IsUsable(m_opt, i)) continue;
            const std::string port = plat::input::UsbPortOfUniqueId(m_opt.Monitor[i].Device_UniqueId);
            // Two records can share a port, which must be listed once; a controller whose port
            // cannot be found is passed over.
            if (!port.empty() && std::find(want.begin(), want.end(), port) == want.end()) want.push_back(port);
        }
    }
    plat::input::EventGrab& grab = plat::input::eventGrab();
    const std::vector<std::string> held = grab.Grabbed();
    for (const std::string& p : held)
        if (std::find(want.begin(), want.end(), p) == want.end()) grab.Release(p);
    for (const std::string& p : want)
        if (std::find(held.begin(), held.end(), p) == held.end()) grab.Grab(p);
}

void GlidraCore::OnTouchReport(const plat::hid::TouchReport& r) {
    if (!m_state.RawInputRegistered || m_released || m_state.BurnBusy) return;
    if (m_state.IdentifyMode)
        m_s.hooks.OnIdentifyTouch(r);
    else
        m_injector.OnRawInput(r, m_opt.Device_Vid);
}

void GlidraCore::OnDeviceEvent(const plat::hid::DeviceEvent& e) {
    if (e.kind != plat::hid::DeviceEvent::Arrival || m_released) return;
    ArmArrivalRescan();
}

void GlidraCore::ArmArrivalRescan() {
    // Every interface of a plugged controller arrives by itself: wait until
    // they have settled and rescan once. A controller restarted by a
    // firmware update is rescanned once the update has ended.
    m_s.timers.Start(kTimerArrival, kArrivalSettleMs, true, [this] {
        if (m_state.BurnBusy) {
            // The one-shot timer is armed again for as long as the update lasts, so the arrival is
            // postponed and not lost.
            ArmArrivalRescan();
            return;
        }
        // A re-plugged controller has new event devices.
        plat::input::eventGrab().ReleaseAll();
        m_policy.OnDeviceArrival();
        // Grabs afresh after ReleaseAll; a re-plugged controller on the same port would otherwise
        // still count as held and be skipped.
        SyncInputGrab();
    });
}

void GlidraCore::OnDisplayChange() {
    m_s.hooks.BuzzerOff();
    m_s.hooks.UpdateDisplayMode();
    m_policy.DeriveOsClass();
    m_s.hooks.RecomputeMonitorOffsets();
    m_s.hooks.RefreshControls();
    SyncInputGrab();
}

void GlidraCore::OnSessionEvent(SessionEvent e) {
    if (m_released) return;
    if (e == SessionEvent::SessionEnd) {
        // Saving and handing back are complete before the dialog is told to end.
        ReleaseOnExit();
        m_view.EndDialog(0);
        return;
    }
    m_policy.OnSessionEvent(e);
    SyncInputGrab();
}

void GlidraCore::OnVersionQueryDone(int /*record*/) { m_s.hooks.RefreshControls(); }

void GlidraCore::OnOkOrCancel() {
    if (m_state.ExitRequested)
        m_view.EndDialog(0);
    else
        HideToTray();
}

bool GlidraCore::OnClose() {
    // An Exit chosen while mapping runs is refused here too, but ExitRequested stays set, so the
    // next accepted close ends the dialog.
    if (m_state.MappingBusy) return false;
    OnOkOrCancel();
    return true;
}

void GlidraCore::OnEscapeKey() {
    if (!m_s.hooks.OnEscape()) OnOkOrCancel();
}

void GlidraCore::RequestExit() {
    m_state.ExitRequested = true;
    m_view.PostClose();
}

void GlidraCore::ShowDialog() {
    m_showAllowed = true;
    m_view.ShowDialog();
}

void GlidraCore::HideToTray() {
    ApplyMouseSettings(m_opt);
    SaveIniFile(m_settingsPath, &m_opt);
    m_view.AddTrayIcon();
    m_view.HideDialog();
}

void GlidraCore::ReleaseOnExit() {
    if (m_released) return;
    // Set before any other step, so that a nested call returns at once and the final SyncInputGrab
    // wants no port.
    m_released = true;
    // The controllers go back to digitizer reporting before anything else,
    // so that no way out of the program leaves them in emulation.
    m_policy.OnExit();
    SaveIniFile(m_settingsPath, &m_opt);
    ApplyMouseSettings(m_systemMouse);
    for (int i = 0; i < RecordCount(m_opt); ++i) {
        MonitorData& rec = m_opt.Monitor[i];
        m_s.hooks.StopSound(i);
        rec.WaveBuffer.clear();
        rec.WaveSize = 0;
        // Closed only after OnExit, which needs the open handles to reach the controllers.
        rec.DeviceHandle.reset();
    }
    if (m_state.os != OsClass::XP) m_s.hooks.ClosePortIo();
    SyncInputGrab();
    Unregister();
}

void GlidraCore::Unregister() {
    m_s.timers.Stop(kTimerWatch);
    m_s.timers.Stop(kTimerKeepAlive);
    m_s.timers.Stop(kTimerArrival);
    if (m_sessionSub >= 0) m_s.session.Unsubscribe(m_sessionSub);
    if (m_deviceSub >= 0) m_s.notifier.Unsubscribe(m_deviceSub);
    if (m_touchSub >= 0) m_s.touch.Unsubscribe(m_touchSub);
    // With the ids back at -1, the destructor's second call after ReleaseOnExit unsubscribes
    // nothing twice.
    m_sessionSub = m_deviceSub = m_touchSub = -1;
}

}  // namespace fennick
