#pragma once
// Session events from the desktop's services over D-Bus: logind (the
// session's lock and unlock, its activity on the seat, the manager's
// suspend and shutdown announcements) and the screen-saver service
// (freedesktop or GNOME names). Events are delivered on the GUI thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "touch_utility/SessionEvents.h"

namespace fennick {

class DbusSessionEvents : public QObject, public SessionEventHub {
    Q_OBJECT
public:
    DbusSessionEvents();
    ~DbusSessionEvents() override;

    bool ScreenSaverRunning() override { return m_screenSaver; }
    bool InputDesktopSwitched() override { return m_locked; }

private slots:
    void OnLock();
    void OnUnlock();
    void OnSessionProperties(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void OnPrepareForSleep(bool start);
    void OnPrepareForShutdown(bool start);
    void OnScreenSaverActive(bool active);

protected:
    // logind's session or a screen saver could be reached.
    bool Available() const override { return m_haveSession || m_haveScreenSaver; }

private:
    void SetLocked(bool locked);

    QString m_sessionPath;
    bool m_haveSession = false;
    bool m_haveScreenSaver = false;
    bool m_locked = false;
    bool m_active = true;
    bool m_screenSaver = false;
};

}  // namespace fennick
