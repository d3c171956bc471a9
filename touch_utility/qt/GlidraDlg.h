#pragma once
// The utility's dialog: a top-level window that stays hidden until the
// user opens it from the tray icon (or nothing is mapped yet). It forwards
// its events to the headless GlidraCore and carries out the core's window
// requests; the tray icon's left click opens it, the tray menu offers
// "Fennick" (open) and "Exit". Its controls are known by their ids
// (DialogControls.h); their notifications go to the core by id.
#include <QDialog>
#include <QPixmap>

#include <map>
#include <memory>

#include "touch_utility/Lifecycle.h"
#include "touch_utility/qt/CalibrationWindow.h"
#include "touch_utility/qt/DrawWindow.h"
#include "touch_utility/qt/IdentifyPrompt.h"
#include "touch_utility/qt/TrayIcon.h"

class QListWidget;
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
    std::unique_ptr<DrawSurface> CreateDrawSurface(const MonitorRect& rect, DrawSurfaceClient& client) override;
    std::unique_ptr<CalibrationSurface> CreateCalibrationSurface(const MonitorRect& rect,
                                                                 CalibrationSurfaceClient& client) override;
    void ShowToolOutput(const std::string& title) override;
    void AppendToolOutput(const std::string& line) override;
    void CloseToolOutput() override;
    // The configuration tool's output window, once shown.
    ToolOutputWindow* toolOutput() const { return m_toolOutput.get(); }
    // The logo loaded at start-up (null without option 0x20 or a readable file).
    const QPixmap& logo() const { return m_logo; }

    // Controls (ControlsView)
    void SetTitle(const std::string& title) override;
    void SetText(int id, const std::string& text) override;
    void SetChecked(int id, bool on) override;
    bool IsChecked(int id) const override;
    void SetEnabled(int id, bool on) override;
    void SetShown(int id, bool on) override;
    void SetRange(int id, int min, int max, int page) override;
    void SetPosition(int id, int pos) override;
    int Position(int id) const override;
    void SetSelection(int id, int index) override;
    int Selection(int id) const override;
    void ClearList() override;
    int AddListEntry(const std::string& text, uint32_t key) override;
    int ListCount() const override;
    uint32_t ListKey(int index) const override;
    void ShowPrompt(const MonitorRect& monitor, const std::string& text) override;
    void HidePrompt() override;
    void ShowHelp(const std::string& path) override;
    void SetWaitCursor(bool on) override;

    // The control of id (nullptr when there is none).
    QWidget* control(int id) const;
    // The identification prompt and the help viewer, once shown.
    IdentifyPrompt* prompt() const { return m_prompt.get(); }
    HelpViewer* helpViewer() const { return m_help.get(); }

    // TrayNotificationTarget
    int OnTrayNotification(CTrayIcon& tray, int mouse) override;

    void setVisible(bool visible) override;

public slots:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void BuildControls();
    template <class W>
    W* Add(int id, W* w);
    void Notify(int id, ControlEvent e);
    void WatchDisplays();
    void OnDisplaysChanged();
    void UpdatePointerGeometry();
    bool TrayAvailable() const;

    CTrayIcon& m_tray;
    std::unique_ptr<GlidraCore> m_core;
    std::unique_ptr<QMenu> m_menu;
    QPushButton* m_close = nullptr;
    QListWidget* m_list = nullptr;
    std::map<int, QWidget*> m_controls;
    std::unique_ptr<IdentifyPrompt> m_prompt;
    std::unique_ptr<HelpViewer> m_help;
    std::unique_ptr<ToolOutputWindow> m_toolOutput;
    bool m_waitCursor = false;
    QPixmap m_logo;
    bool m_ended = false;
    bool m_displayChangePending = false;
    int m_result = 0;
};

// The application icon (the dialog's and the tray's).
QIcon FennickIcon();

}  // namespace fennick
