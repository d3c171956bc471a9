/*
 * Turns session events, device arrivals and two timer ticks into report mode commands for the
 * controllers. The handlers share three flags in AppState, Suspended, SessionLocked and
 * ScreenSaverActive; OnKeepAliveTick stops after the bare keep-alive while one of them is set.
 * DeriveOsClass has to run first, because the mode changes branch on the OS class it stores.
 */
#include "touch_utility/ModePolicy.h"

#include "platform/Clock.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {

ModePolicy::ModePolicy(OptionData& opt, AppState& state, SessionEventSource& session, LifecycleHooks& hooks)
    : m_opt(opt), m_state(state), m_session(session), m_hooks(hooks) {}

void ModePolicy::DeriveOsClass() {
    m_state.os = OsClassFromSettings();
    if (Xp()) {
        m_opt.MultiTouch = 0;
        m_state.EmulationActive = true;
    }
}

// Win7/Win8 only: EmulationActive follows and the report mode is sent.
void ModePolicy::SetDigitizer(bool digitizer) {
    // The flag is the inverse of the argument: SetDigitizer(false) marks emulation as active and
    // then sends 0x01.
    m_state.EmulationActive = !digitizer;
    SetReportMode(m_opt, digitizer);
}

void ModePolicy::EnterEmulation() {
    if (Win78())
        SetDigitizer(false);
    else if (Xp())
        SetXpEmulationFlag(m_opt, m_state.os, 0);
}

void ModePolicy::LeaveEmulation() {
    if (Win78())
        SetDigitizer(true);
    else if (Xp())
        SetXpEmulationFlag(m_opt, m_state.os, 1);
}

void ModePolicy::OnStart() {
    // The status has to be read first, since SwitchPersonality decides by the status bits stored
    // in each record.
    ReadControllerStatus(m_opt);
    SwitchPersonality(m_opt, m_state.os);
    if (m_opt.MultiTouch == 0) EnterEmulation();
}

// Commands reach only records with an open handle, so the rescan comes before the mode is sent.
void ModePolicy::OnDeviceArrival() {
    m_hooks.RescanDevices(false);
    if (Win78()) {
        // Digitizer mode goes out even in a locked session, as the lock wants that mode too;
        // emulation is held back until the Unlock event sends it.
        if (m_opt.MultiTouch != 0)
            SetDigitizer(true);
        else if (!m_state.SessionLocked)
            SetDigitizer(false);
    } else if (Xp()) {
        if (!m_state.SessionLocked) SetXpEmulationFlag(m_opt, m_state.os, 0);
    }
}

void ModePolicy::OnSessionEvent(SessionEvent e) {
    switch (e) {
    case SessionEvent::SuspendQueryFailed:
    case SessionEvent::Suspend:
        m_state.Suspended = true;
        // On Win7 and Win8 a suspend only sets the flag, which pauses the keep-alive cycle.
        if (Xp()) SetXpEmulationFlag(m_opt, m_state.os, 1);
        break;
    case SessionEvent::Resume:
        m_state.Suspended = false;
        // Behind the lock screen emulation must not start. XP sends nothing on resume; the
        // keep-alive cycle restores flag 0 later.
        if (m_state.SessionLocked || m_session.InputDesktopSwitched()) {
            if (Win78() && m_opt.MultiTouch != 0) SetDigitizer(true);
        } else if (Win78()) {
            m_hooks.RescanDevices(false);
            SetDigitizer(m_opt.MultiTouch != 0);
        }
        break;
    case SessionEvent::ConsoleConnect:
    case SessionEvent::Unlock:
        if (Win78() && m_opt.MultiTouch == 0) {
            m_state.Suspended = false;
            SetDigitizer(false);
        } else if (Xp() && !m_session.InputDesktopSwitched()) {
            m_state.Suspended = false;
            // The sleep holds the caller for a second before the devices are scanned and claimed
            // again.
            plat::processClock().SleepMs(1000);
            m_hooks.RescanDevices(false);
            SetXpEmulationFlag(m_opt, m_state.os, 0);
        }
        m_state.SessionLocked = false;
        break;
    case SessionEvent::ConsoleDisconnect:
    case SessionEvent::Lock:
        m_state.SessionLocked = true;
        if (Win78() && m_opt.MultiTouch == 0)
            SetDigitizer(true);
        else if (Xp())
            SetXpEmulationFlag(m_opt, m_state.os, 1);
        break;
    case SessionEvent::SessionEnd: break;
    }
}

void ModePolicy::OnWatchTick() {
    if (m_opt.MultiTouch != 0) return;
    const bool shown = m_session.ScreenSaverRunning() || m_session.InputDesktopSwitched();
    // Only a change is acted on: if the screen saver shows for three ticks in a row,
    // LeaveEmulation runs once.
    if (!m_state.ScreenSaverActive && shown) {
        m_state.ScreenSaverActive = true;
        LeaveEmulation();
    } else if (m_state.ScreenSaverActive && !shown) {
        m_state.ScreenSaverActive = false;
        m_hooks.ReinitCaptureWindows(m_opt.CurrentMonitor);
        m_state.Suspended = false;
        m_hooks.RescanDevices(false);
        EnterEmulation();
    }
}

void ModePolicy::OnKeepAliveTick() {
    // The counter also runs while the cycle is paused. Ticks 1, 2 and 3 send mode, delay frames
    // and finger count, tick 4 only the keep-alive, and tick 5 starts again. Wrapping at 32 bits
    // keeps this rhythm, as 2^32 is a multiple of 4.
    ++m_keepAliveCounter;
    SendKeepAlive(m_opt);
    if (m_state.Suspended || m_state.ScreenSaverActive || m_state.SessionLocked) return;
    switch (m_keepAliveCounter % 4) {
    case 1:
        if (m_opt.MultiTouch == 0) EnterEmulation();
        break;
    case 2:
        for (int i = 0; i < RecordCount(m_opt); ++i) SendDelayFrames(m_opt, i, m_opt.Monitor[i].DelayFrameNum);
        break;
    case 3:
        for (int i = 0; i < RecordCount(m_opt); ++i)
            SendFingerCount(m_opt, i, FingerCountFromIndex(m_opt.Monitor[i].NTouch_Idx));
        break;
    default: break;
    }
}

void ModePolicy::OnExit() {
    // With MultiTouch set the controllers are meant to be digitizers already, so there is nothing
    // to hand back.
    if (m_opt.MultiTouch == 0) LeaveEmulation();
}

}  // namespace fennick
