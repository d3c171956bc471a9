#pragma once
// Which report mode the controllers get as the session changes. With
// MultiTouch 0 the utility keeps the controllers in emulation (report mode
// 0x01 on Win7 and Win8, XP flag 0 on XP) and turns their touches into mouse
// input; with MultiTouch set they stay digitizers (0x21). While the session
// is locked, the console is disconnected, the system suspends or a screen
// saver or the lock screen shows, the controllers are handed back to
// digitizer reporting (XP: flag 1) and taken again when that ends. Every
// second the keep-alive goes out; while nothing suspends the cycle the
// report mode, delay frames and finger count follow in turn.
#include <cstdint>

#include "touch_utility/AppState.h"
#include "touch_utility/LifecycleHooks.h"
#include "touch_utility/SessionEvents.h"
#include "touch_utility/Settings.h"

namespace fennick {

class ModePolicy {
public:
    ModePolicy(OptionData& opt, AppState& state, SessionEventSource& session, LifecycleHooks& hooks);

    // The OS class from the installation; on XP MultiTouch is forced to 0
    // and emulation is on.
    void DeriveOsClass();
    // Win7/Win8: EmulationActive and report mode 0x01; XP: flag 0.
    void EnterEmulation();
    // Win7/Win8: EmulationActive cleared and report mode 0x21; XP: flag 1.
    void LeaveEmulation();

    // The end of the dialog's start-up: status, personality, emulation.
    void OnStart();
    // A device arrived (one call per plug-in).
    void OnDeviceArrival();
    // Session and power events (SessionEnd is the dialog's business).
    void OnSessionEvent(SessionEvent e);
    // Timer 200 (500 ms): screen saver and lock screen watch.
    void OnWatchTick();
    // Timer 300 (1000 ms): keep-alive cycle.
    void OnKeepAliveTick();
    // At exit: the controllers are left in digitizer reporting.
    void OnExit();

    uint32_t keepAliveCounter() const { return m_keepAliveCounter; }

private:
    bool Win78() const { return IsWin78(m_state.os); }
    bool Xp() const { return m_state.os == OsClass::XP; }
    void SetDigitizer(bool digitizer);

    OptionData& m_opt;
    AppState& m_state;
    SessionEventSource& m_session;
    LifecycleHooks& m_hooks;
    uint32_t m_keepAliveCounter = 0;
};

}  // namespace fennick
