#pragma once
// Session events from the desktop's services over D-Bus: logind (the
// session's lock and unlock, its activity on the seat, the manager's
// suspend and shutdown announcements) and the screen-saver service
// (freedesktop or GNOME names). Events are delivered on the GUI thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>

#include "touch_utility/SessionEvents.h"

namespace fennick {

class DbusSessionEvents : public QObject, public SessionEventSource {
    Q_OBJECT
public:
    DbusSessionEvents();
    ~DbusSessionEvents() override;

    int Subscribe(std::function<void(SessionEvent)> cb) override;
    void Unsubscribe(int id) override;
    bool ScreenSaverRunning() override { return m_screenSaver; }
    bool InputDesktopSwitched() override { return m_locked; }

    // True when logind's session or a screen saver could be reached.
    bool available() const { return m_haveSession || m_haveScreenSaver; }

private slots:
    void OnLock();
    void OnUnlock();
    void OnSessionProperties(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void OnPrepareForSleep(bool start);
    void OnPrepareForShutdown(bool start);
    void OnScreenSaverActive(bool active);

private:
    void Raise(SessionEvent e);
    void SetLocked(bool locked);

    std::map<int, std::function<void(SessionEvent)>> m_callbacks;
    int m_next = 1;
    QString m_sessionPath;
    bool m_haveSession = false;
    bool m_haveScreenSaver = false;
    bool m_locked = false;
    bool m_active = true;
    bool m_screenSaver = false;
};

}  // namespace fennick
