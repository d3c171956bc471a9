/*
 * Holds the wanted tip, icon and visibility and applies them to a QSystemTrayIcon. Changes made
 * while hidden are stored until AddIcon shows the icon, and the same path puts it back when a
 * notifier host registers on the session bus. Clicks become mouse codes and go through Notify.
 */
#include "touch_utility/qt/TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QMenu>

namespace fennick {

CTrayIcon::CTrayIcon(QObject* parent) : QObject(parent) {
    connect(&m_tray, &QSystemTrayIcon::activated, this, &CTrayIcon::OnActivated);
    // A status-notifier host that starts (again) has lost every icon.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                                QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &CTrayIcon::OnTrayCreated);
    }
}

CTrayIcon::~CTrayIcon() {
    if (m_visible) {
        // Cleared before SetIcon runs below, which then drops the kept icon without setting the
        // window icon on the tray.
        m_visible = false;
        DeleteIcon();
    }
    SetIcon(QIcon(), true);
    m_tip.clear();
}

QIcon CTrayIcon::EffectiveIcon() const { return m_icon.isNull() ? QApplication::windowIcon() : m_icon; }

bool CTrayIcon::AddIcon() {
    m_tray.setIcon(EffectiveIcon());
    m_tray.setToolTip(m_tip.left(kMaxTipLength));
    m_tray.show();
    ++m_adds;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CTrayIcon::DeleteIcon() {
    m_tray.hide();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::SetTipText(const QString& text) {
    m_tip = text;
    if (m_visible) m_tray.setToolTip(m_tip.left(kMaxTipLength));
}

int CTrayIcon::SetVisible(bool visible) {
    if (visible == m_visible) return 1;
    m_visible = visible;
    // The state is kept even when no notification area exists and the result is 0, so a host that
    // registers later still gets the icon from OnTrayCreated.
    return (visible ? AddIcon() : DeleteIcon()) ? 1 : 0;
}

void CTrayIcon::SetIcon(const QIcon& icon, bool owns) {
    // Copies of one QIcon share a cache key, and so do null icons; setting the icon already held
    // changes nothing, owns included.
    if (icon.cacheKey() == m_icon.cacheKey()) return;
    m_icon = icon;
    m_owns = owns;
    if (m_visible) m_tray.setIcon(EffectiveIcon());
}

int CTrayIcon::Notify(int mouse) {
    int result = 0;
    if (m_callback) result = m_callback(*this, mouse);
    if (m_target) result = m_target->OnTrayNotification(*this, mouse);
    return result;
}

// QSystemTrayIcon does not take ownership, so the caller keeps the menu alive.
void CTrayIcon::SetMenu(QMenu* menu) { m_tray.setContextMenu(menu); }

void CTrayIcon::OnTrayCreated() {
    if (!m_visible) return;
    m_tray.hide();  // the new host knows nothing of the icon: register it anew
    // Called directly because SetVisible(true) would return early with m_visible already set.
    AddIcon();
}

void CTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: Notify(kTrayLeftUp); break;
    case QSystemTrayIcon::DoubleClick: Notify(kTrayLeftDoubleClick); break;
    case QSystemTrayIcon::Context: Notify(kTrayRightUp); break;
    case QSystemTrayIcon::MiddleClick: Notify(kTrayMiddleUp); break;
    default: break;
    }
}

}  // namespace fennick
