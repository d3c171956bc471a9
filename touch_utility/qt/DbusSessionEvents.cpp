#include "touch_utility/qt/DbusSessionEvents.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <cstdlib>

namespace fennick {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 1000;

QDBusMessage Call(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, kCallTimeoutMs);
}

QVariant FirstArgument(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    QVariant v = reply.arguments().first();
    if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    return v;
}

}  // namespace

DbusSessionEvents::DbusSessionEvents() {
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        const char* id = std::getenv("XDG_SESSION_ID");
        QDBusMessage reply = id && *id ? Call(system, kLogin, kManagerPath, kManager, QStringLiteral("GetSession"),
                                              {QString::fromUtf8(id)})
                                       : Call(system, kLogin, kManagerPath, kManager, QStringLiteral("GetSessionByPID"),
                                              {static_cast<uint>(getpid())});
        QVariant path = FirstArgument(reply);
        if (path.canConvert<QDBusObjectPath>()) m_sessionPath = path.value<QDBusObjectPath>().path();
        if (!m_sessionPath.isEmpty()) {
            m_haveSession = true;
            system.connect(kLogin, m_sessionPath, kSession, QStringLiteral("Lock"), this, SLOT(OnLock()));
            system.connect(kLogin, m_sessionPath, kSession, QStringLiteral("Unlock"), this, SLOT(OnUnlock()));
            system.connect(kLogin, m_sessionPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                           SLOT(OnSessionProperties(QString, QVariantMap, QStringList)));
            m_locked = FirstArgument(Call(system, kLogin, m_sessionPath, kProperties, QStringLiteral("Get"),
                                          {kSession, QStringLiteral("LockedHint")}))
                           .toBool();
            QVariant active = FirstArgument(Call(system, kLogin, m_sessionPath, kProperties, QStringLiteral("Get"),
                                                 {kSession, QStringLiteral("Active")}));
            if (active.isValid()) m_active = active.toBool();
        }
        system.connect(kLogin, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(OnPrepareForSleep(bool)));
        system.connect(kLogin, kManagerPath, kManager, QStringLiteral("PrepareForShutdown"), this,
                       SLOT(OnPrepareForShutdown(bool)));
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        struct Saver {
            QString service, path, interface;
        } savers[] = {
            {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
             QStringLiteral("org.freedesktop.ScreenSaver")},
            {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
             QStringLiteral("org.gnome.ScreenSaver")},
        };
        for (const Saver& s : savers) {
            QDBusMessage reply = Call(session, s.service, s.path, s.interface, QStringLiteral("GetActive"));
            if (reply.type() != QDBusMessage::ReplyMessage) continue;
            m_haveScreenSaver = true;
            m_screenSaver = m_screenSaver || FirstArgument(reply).toBool();
            session.connect(s.service, s.path, s.interface, QStringLiteral("ActiveChanged"), this,
                            SLOT(OnScreenSaverActive(bool)));
        }
    }
}

DbusSessionEvents::~DbusSessionEvents() = default;

void DbusSessionEvents::SetLocked(bool locked) {
    if (locked == m_locked) return;
    m_locked = locked;
    Raise(locked ? SessionEvent::Lock : SessionEvent::Unlock);
}

void DbusSessionEvents::OnLock() { SetLocked(true); }
void DbusSessionEvents::OnUnlock() { SetLocked(false); }

void DbusSessionEvents::OnSessionProperties(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != kSession) return;
    if (auto it = changed.find(QStringLiteral("LockedHint")); it != changed.end()) SetLocked(it->toBool());
    if (auto it = changed.find(QStringLiteral("Active")); it != changed.end() && it->toBool() != m_active) {
        m_active = it->toBool();
        Raise(m_active ? SessionEvent::ConsoleConnect : SessionEvent::ConsoleDisconnect);
    }
}

void DbusSessionEvents::OnPrepareForSleep(bool start) { Raise(start ? SessionEvent::Suspend : SessionEvent::Resume); }

void DbusSessionEvents::OnPrepareForShutdown(bool start) {
    if (start) Raise(SessionEvent::SessionEnd);
}

void DbusSessionEvents::OnScreenSaverActive(bool active) { m_screenSaver = active; }

}  // namespace fennick
