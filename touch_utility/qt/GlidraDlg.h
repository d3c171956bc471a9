#pragma once
// The utility's dialog: a top-level window that stays hidden until the
// user opens it from the tray icon (or nothing is mapped yet). It forwards
// its events to the headless GlidraCore and carries out the core's window
// requests; the tray icon's left click opens it, the tray menu offers
// "Fennick" (open) and "Exit".
#include <QDialog>
#include <QPixmap>

#include <memory>

#include "touch_utility/Lifecycle.h"
#include "touch_utility/qt/TrayIcon.h"

class QMenu;
class QPushButton;

namespace fennick {

class CGlidraDlg : public QDialog, public DialogView, public TrayNotificationTarget {
    Q_OBJECT
public:
    CGlidraDlg(const CoreServices& services, CTrayIcon& tray, QWidget* parent = nullptr);
    ~CGlidraDlg() override;

    // The start-up sequence (the dialog's initialisation).
    void Start();
    // SIGTERM and the like: release the controllers and end.
    void Terminate();

    GlidraCore& core() { return *m_core; }
    QMenu& trayMenu() { return *m_menu; }
    bool ended() const { return m_ended; }
    int result() const { return m_result; }

    // DialogView
    void ShowDialog() override;
    void HideDialog() override;
    void EndDialog(int result) override;
    void AddTrayIcon() override;
    void LoadLogo(const std::string& path) override;
    void PostClose() override;
    // The logo loaded at start-up (null without option 0x20 or a readable file).
    const QPixmap& logo() const { return m_logo; }

    // TrayNotificationTarget
    int OnTrayNotification(CTrayIcon& tray, int mouse) override;

    void setVisible(bool visible) override;

public slots:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void WatchDisplays();
    void OnDisplaysChanged();
    void UpdatePointerGeometry();
    bool TrayAvailable() const;

    CTrayIcon& m_tray;
    std::unique_ptr<GlidraCore> m_core;
    std::unique_ptr<QMenu> m_menu;
    QPushButton* m_close = nullptr;
    QPixmap m_logo;
    bool m_ended = false;
    bool m_displayChangePending = false;
    int m_result = 0;
};

// The application icon (the dialog's and the tray's).
QIcon FennickIcon();

}  // namespace fennick
