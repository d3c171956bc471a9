#pragma once
// The main window as a Qt widget. Its state and rules are the form's
// (shell/MainForm): every widget is bound to one control of the form, user
// actions call the form's handlers, and Sync() shows the controls again
// (after each handler, after each update of the job view, and on a short
// timer for what device changes alter). Fixed client area 483 x 577 with
// the controls at their absolute places; the two lamps are plain coloured
// frames over the progress bar. A close asked for during a job waits until
// the job has ended: the window and its progress stay in sight meanwhile.
#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QProgressBar;
class QTextEdit;

namespace BrisvaneGUI {

class MainForm;
struct Control;

class MainWindow : public QWidget {
public:
    static constexpr int kClientWidth = 483;
    static constexpr int kClientHeight = 577;
    static constexpr int kSyncMs = 100;
    static const QColor kGreenLamp;
    static const QColor kRedLamp;

    // Binds to form (which must outlive the window) and places the window
    // where the form's start-up put it.
    explicit MainWindow(MainForm& form, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The widgets from the form's controls.
    void Sync();

protected:
    // Closing while a job runs keeps the window until the job has ended,
    // then closes it.
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    enum class Kind { Box, Button, Check, Radio, Plain };
    struct Binding {
        QWidget* widget;
        Control* control;
        Kind kind;
    };
    template <class W>
    W* Add(QWidget* parent, Control& control, Kind kind, const char* name, QRect geometry,
           const char* toolTip = nullptr);
    // A button bound to its control that runs a handler of the form when
    // clicked.
    template <class W>
    W* Clickable(QWidget* parent, Control& control, Kind kind, const char* name, QRect geometry, const char* text,
                 std::function<void(MainForm&)> handler, const char* toolTip = nullptr);
    void BuildControls();
    // Runs a handler of the form, then shows the result.
    template <class F>
    void Handle(F&& handler);

    MainForm& m_form;
    std::vector<Binding> m_bindings;
    QLineEdit* m_xmlBox = nullptr;
    QLineEdit* m_binBox = nullptr;
    QProgressBar* m_bar = nullptr;
    QTextEdit* m_pane = nullptr;
    QTimer m_syncTimer;
    bool m_closeAfterJob = false;
};

}  // namespace BrisvaneGUI
