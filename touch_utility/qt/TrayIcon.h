#pragma once
// The utility's one icon in the desktop's notification area. It is added,
// changed and removed through QSystemTrayIcon, hands the icon's mouse
// notifications to a callback and to a callback object, carries the tray
// menu, and is put up again when the notification area comes back (a
// restarted panel or status-notifier host).
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;

namespace fennick {

// Mouse notifications of the icon, valued as the window messages of the
// notification-icon callback.
enum TrayMouse : int {
    kTrayLeftUp = 0x0202,
    kTrayLeftDoubleClick = 0x0203,
    kTrayRightUp = 0x0205,
    kTrayMiddleUp = 0x0208,
};

class CTrayIcon;

class TrayNotificationTarget {
public:
    virtual ~TrayNotificationTarget() = default;
    virtual int OnTrayNotification(CTrayIcon& tray, int mouse) = 0;
};

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    // Longest tooltip the icon shows.
    static constexpr int kMaxTipLength = 127;

    explicit CTrayIcon(QObject* parent = nullptr);
    ~CTrayIcon() override;

    virtual void SetTipText(const QString& text);
    // 1 when the icon is in the requested state afterwards.
    virtual int SetVisible(bool visible);
    // A null icon stands for the application icon. owns is kept for the
    // icon's owner; Qt icons are values and need no destruction.
    virtual void SetIcon(const QIcon& icon, bool owns);
    // Calls the callback, then the callback object; the last result.
    virtual int Notify(int mouse);

    void SetCallback(std::function<int(CTrayIcon&, int)> cb) { m_callback = std::move(cb); }
    void SetCallbackObject(TrayNotificationTarget* target) { m_target = target; }
    // The menu the tray shows at a right click.
    void SetMenu(QMenu* menu);

    bool visible() const { return m_visible; }
    QString tipText() const { return m_tip; }
    unsigned iconId() const { return 0; }
    // Times the icon was handed to the notification area (tests).
    int addCount() const { return m_adds; }
    QSystemTrayIcon& native() { return m_tray; }

public slots:
    // The notification area was (re)created: put the icon up again.
    void OnTrayCreated();

private:
    bool AddIcon();
    bool DeleteIcon();
    QIcon EffectiveIcon() const;
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_tray;
    QString m_tip = QStringLiteral("Fennick");
    bool m_visible = false;
    QIcon m_icon;
    bool m_owns = false;
    std::function<int(CTrayIcon&, int)> m_callback;
    TrayNotificationTarget* m_target = nullptr;
    int m_adds = 0;
};

}  // namespace fennick
