#pragma once
// Session, power and screen-saver events of the desktop session the utility
// runs in: lock and unlock, console connect and disconnect (a switch to and
// from another seat session), suspend and resume, session end. The Linux
// source listens to logind and the screen-saver service over D-Bus (Qt
// side, see qt/DbusSessionEvents.h); tests script the events.
#include <functional>
#include <map>

namespace fennick {

enum class SessionEvent {
    ConsoleConnect,     // the session became the active one of its seat
    ConsoleDisconnect,  // another session took the seat
    Lock,
    Unlock,
    SuspendQueryFailed,  // a suspend was refused
    Suspend,
    Resume,
    SessionEnd,  // logout or shutdown
};

const char* SessionEventName(SessionEvent e);

class SessionEventSource {
public:
    virtual ~SessionEventSource() = default;
    // The callback runs on the UI thread. -1 when the events cannot be had.
    virtual int Subscribe(std::function<void(SessionEvent)> cb) = 0;
    virtual void Unsubscribe(int id) = 0;
    // A screen saver is running.
    virtual bool ScreenSaverRunning() = 0;
    // The lock screen (the desktop that takes the input in place of the
    // user's) is showing.
    virtual bool InputDesktopSwitched() = 0;
};

// The subscriptions of a source: Subscribe fails while the source is not
// available; Raise calls every subscriber.
class SessionEventHub : public SessionEventSource {
public:
    int Subscribe(std::function<void(SessionEvent)> cb) override;
    void Unsubscribe(int id) override;
    int subscriptions() const { return static_cast<int>(m_callbacks.size()); }

protected:
    virtual bool Available() const { return true; }
    void Raise(SessionEvent e);

private:
    std::map<int, std::function<void(SessionEvent)>> m_callbacks;
    int m_next = 1;
};

// Scripted events and states (tests).
class ScriptedSessionEvents : public SessionEventHub {
public:
    bool ScreenSaverRunning() override { return m_screenSaver; }
    bool InputDesktopSwitched() override { return m_switched; }

    using SessionEventHub::Raise;
    void SetScreenSaverRunning(bool on) { m_screenSaver = on; }
    void SetInputDesktopSwitched(bool on) { m_switched = on; }
    // Make Subscribe fail (a session service that is not there).
    void SetUnavailable(bool off) { m_unavailable = off; }

protected:
    bool Available() const override { return !m_unavailable; }

private:
    bool m_screenSaver = false;
    bool m_switched = false;
    bool m_unavailable = false;
};

}  // namespace fennick
