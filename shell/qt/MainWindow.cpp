#include "shell/qt/MainWindow.h"

#include "platform/qt/WindowsFonts.h"
#include "shell/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <tuple>
#include <utility>

namespace BrisvaneGUI {

const QColor MainWindow::kGreenLamp(0, 192, 0);
const QColor MainWindow::kRedLamp(224, 0, 0);

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The pane shows the form's text with Windows line ends as plain breaks.
QString PaneText(const std::string& s) {
    QString t = Q(s);
    // QTextEdit gives its text back with plain breaks, so without this the comparison in Sync()
    // would differ each time and the pane would be set again on every pass.
    t.replace("\r\n", "\n");
    return t;
}

// Labels are not bound to a control, since their text and state stay fixed; the parent widget owns
// them.
QLabel* Label(QWidget* parent, const char* text, QRect geometry) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QFrame* Lamp(QWidget* parent, const char* name, const QColor& colour) {
    auto* lamp = new QFrame(parent);
    lamp->setObjectName(name);
    // The same rectangle as the progress bar, so a visible lamp covers it.
    lamp->setGeometry(17, 497, 455, 35);
    // Without this a child widget does not paint its own palette's window colour, and the lamp
    // would look like the window behind it.
    lamp->setAutoFillBackground(true);
    QPalette p = lamp->palette();
    p.setColor(QPalette::Window, colour);
    lamp->setPalette(p);
    return lamp;
}

}  // namespace

template <class W>
W* MainWindow::Add(QWidget* parent, Control& control, Kind kind, const char* name, QRect geometry,
                   const char* toolTip) {
    auto* w = new W(parent);
    w->setObjectName(name);
    w->setGeometry(geometry);
    if (toolTip) w->setToolTip(toolTip);
    // Text boxes in 9 pt, the rest in the window's 8.25 pt.
    if (kind == Kind::Box) w->setFont(plat::qt::FormFont(9));
    m_bindings.push_back({w, &control, kind});
    return w;
}

// A null text is for push buttons, whose caption Sync() takes from the control. Radio buttons need
// their text here because Sync() copies only their mark.
template <class W>
W* MainWindow::Clickable(QWidget* parent, Control& control, Kind kind, const char* name, QRect geometry,
                         const char* text, std::function<void(MainForm&)> handler, const char* toolTip) {
    W* w = Add<W>(parent, control, kind, name, geometry, toolTip);
    if (text) w->setText(text);
    // Qt emits clicked for user clicks but not for setChecked(), so the marks that Sync() sets do
    // not start handlers.
    connect(w, &QAbstractButton::clicked, this,
            [this, handler = std::move(handler)] { Handle([&] { handler(m_form); }); });
    return w;
}

// The closing Sync() also shows the changes of handlers that do not call Changed() themselves,
// such as MainForm_Activated().
template <class F>
void MainWindow::Handle(F&& handler) {
    handler();
    Sync();
}

MainWindow::MainWindow(MainForm& form, QWidget* parent) : QWidget(parent), m_form(form) {
    setWindowTitle(Q(form.Text()));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(plat::qt::FormFont());
    BuildControls();
    if (std::optional<WindowGeometry> g = form.Bounds()) move(g->left, g->top);

    form.hooks.changed = [this] { Sync(); };
    form.hooks.bringToFront = [this] {
        raise();
        activateWindow();
    };
    // Only this process's own windows are looked at.
    form.hooks.closeWindowTitled = [](const std::string& title) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowTitle() != Q(title)) continue;
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
            return true;
        }
        return false;
    };
    // Device changes alter the form outside the window's handlers.
    connect(&m_syncTimer, &QTimer::timeout, this, [this] { Sync(); });
    m_syncTimer.start(kSyncMs);
    Sync();
}

// The hooks capture this window, and the form lives on after it; left in place they would call
// into a destroyed object.
MainWindow::~MainWindow() { m_form.hooks = WindowHooks{}; }

void MainWindow::BuildControls() {
    MainForm& f = m_form;

    // The identity of the connected controller.
    Label(this, "SN :", {40, 10, 68, 24});
    Label(this, "HW :", {276, 12, 68, 24});
    Label(this, "XMLS_ID1 :", {20, 39, 88, 24});
    Label(this, "XMLS_ID2 :", {256, 40, 88, 24});
    for (auto [control, name, geometry] : {std::tuple{&f.textBox_SN, "textBox_SN", QRect(111, 10, 123, 24)},
                                           std::tuple{&f.textBox_HWID, "textBox_HWID", QRect(347, 12, 123, 24)},
                                           std::tuple{&f.textBox_XmlID1, "textBox_XmlID1", QRect(111, 39, 123, 24)},
                                           std::tuple{&f.textBox_XmlID2, "textBox_XmlID2", QRect(347, 40, 123, 24)},
                                           std::tuple{&f.textBox_Model, "textBox_Model", QRect(24, 77, 279, 24)}})
        Add<QLineEdit>(this, *control, Kind::Box, name, geometry)->setReadOnly(true);
    Clickable<QPushButton>(
        this, f.StartAlgo, Kind::Button, "StartAlgo", {325, 74, 145, 32}, nullptr,
        [](MainForm& form) { form.StartAlgo_Click(); }, "Connect or Disconnect the Touch Device");

    // The configuration file.
    auto* xml = new QGroupBox("XML (Configuration File)", this);
    xml->setObjectName("groupBox1");
    xml->setGeometry(17, 122, 453, 210);
    Clickable<QRadioButton>(xml, f.radioButton1, Kind::Radio, "radioButton1", {36, 27, 125, 20}, "Update All",
                            [](MainForm& form) { form.radioButton1_Click(); });
    Clickable<QRadioButton>(xml, f.radioButton2, Kind::Radio, "radioButton2", {165, 27, 280, 20},
                            "Update All and Reboot DUT", [](MainForm& form) { form.radioButton2_Click(); });
    Clickable<QRadioButton>(xml, f.radioButton3, Kind::Radio, "radioButton3", {36, 50, 400, 20},
                            "Update All and Restore PFlash (Calibration Data)",
                            [](MainForm& form) { form.radioButton3_Click(); });
    auto* c3 = Add<QCheckBox>(xml, f.checkBox3, Kind::Check, "checkBox3", {36, 76, 400, 20});
    auto* c4 = Add<QCheckBox>(xml, f.checkBox4, Kind::Check, "checkBox4", {36, 99, 400, 20});
    c3->setText("Compare will bypass Calibration Data");
    c4->setText("Compare will bypass AUTOCAL_GEN_CONF");
    m_xmlBox = Add<QLineEdit>(xml, f.textBox_Xml, Kind::Box, "textBox_Xml", {25, 133, 399, 24});
    Clickable<QPushButton>(
        xml, f.button_Xml_Update, Kind::Button, "button_Xml_Update", {27, 164, 145, 32}, nullptr,
        [](MainForm& form) { form.button_Xml_Update_Click(); }, "Update XML file to FLASH");
    Clickable<QPushButton>(
        xml, f.button_Xml_Compare, Kind::Button, "button_Xml_Compare", {279, 164, 145, 32}, nullptr,
        [](MainForm& form) { form.button_Xml_Compare_Click(); }, "Compare XML file with FLASH");

    // The firmware file.
    auto* bin = new QGroupBox("BIN (Firmware File)", this);
    bin->setObjectName("groupBox2");
    bin->setGeometry(17, 347, 455, 133);
    auto* c2 = Add<QCheckBox>(bin, f.checkBox2, Kind::Check, "checkBox2", {28, 28, 180, 20});
    auto* c1 = Add<QCheckBox>(bin, f.checkBox1, Kind::Check, "checkBox1", {221, 27, 200, 20});
    c2->setText("Reboot Device");
    c1->setText("Restore PFlash");
    m_binBox = Add<QLineEdit>(bin, f.textBox_Bin, Kind::Box, "textBox_Bin", {27, 54, 399, 24});
    Clickable<QPushButton>(
        bin, f.button_Bin_Update, Kind::Button, "button_Bin_Update", {28, 87, 145, 32}, nullptr,
        [](MainForm& form) { form.button_Bin_Update_Click(); }, "Update BIN file to FLASH");
    Clickable<QPushButton>(
        bin, f.button_Bin_Compare, Kind::Button, "button_Bin_Compare", {279, 87, 145, 32}, nullptr,
        [](MainForm& form) { form.button_Bin_Compare_Click(); }, "Compare BIN file with FLASH");

    for (auto [box, control] : {std::pair{c1, &f.checkBox1}, std::pair{c2, &f.checkBox2}, std::pair{c3, &f.checkBox3},
                                std::pair{c4, &f.checkBox4}})
        connect(box, &QCheckBox::clicked, this, [this, control](bool on) {
            control->Checked = on;
            Sync();
        });
    // A double click on a file box opens its dialog.
    for (QLineEdit* box : {m_xmlBox, m_binBox}) {
        box->setReadOnly(true);
        box->installEventFilter(this);
    }

    // The progress bar, the lamps over it and the one-line console pane.
    m_bar = Add<QProgressBar>(this, f.progressBar_Main, Kind::Plain, "progressBar_Main", {17, 497, 455, 35});
    m_bar->setTextVisible(false);
    m_bindings.push_back({Lamp(this, "pictureBox_Green", kGreenLamp), &f.pictureBox_Green, Kind::Plain});
    m_bindings.push_back({Lamp(this, "pictureBox_Red", kRedLamp), &f.pictureBox_Red, Kind::Plain});
    m_pane = Add<QTextEdit>(this, f.richTextBox_Console, Kind::Plain, "richTextBox_Console", {16, 545, 455, 26});
    m_pane->setReadOnly(true);
    // Two lines of the window's font fill the pane's 26 pixels: no frame and
    // no margin above or below the text, a little room on either side.
    m_pane->setFrameShape(QFrame::NoFrame);
    m_pane->document()->setDocumentMargin(0);
    m_pane->setContentsMargins(3, 0, 3, 0);
    m_pane->setFocusPolicy(Qt::NoFocus);
    m_pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void MainWindow::Sync() {
    for (const Binding& b : m_bindings) {
        const Control& c = *b.control;
        b.widget->setEnabled(c.Enabled);
        b.widget->setVisible(c.Visible);
        switch (b.kind) {
        case Kind::Box:
            if (auto* box = static_cast<QLineEdit*>(b.widget); box->text() != Q(c.Text)) box->setText(Q(c.Text));
            break;
        case Kind::Button: static_cast<QPushButton*>(b.widget)->setText(Q(c.Text)); break;
        case Kind::Check: static_cast<QCheckBox*>(b.widget)->setChecked(c.Checked); break;
        case Kind::Radio:
            // The group unchecks the others itself.
            if (c.Checked) static_cast<QRadioButton*>(b.widget)->setChecked(true);
            break;
        case Kind::Plain: break;
        }
    }
    const ProgressBarState& bar = m_form.progressBar;
    if (m_bar->maximum() != bar.maximum) m_bar->setRange(0, bar.maximum);
    if (m_bar->value() != bar.value) m_bar->setValue(bar.value);
    const QString text = PaneText(m_form.richTextBox_Console.Text);
    if (m_pane->toPlainText() != text) m_pane->setPlainText(text);
    if (m_closeAfterJob && !m_form.JobRunning()) {
        m_closeAfterJob = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (m_form.JobRunning()) {
        m_closeAfterJob = true;
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

bool MainWindow::event(QEvent* e) {
    // The form's handler runs first, and the event still goes on to QWidget for its normal
    // treatment.
    if (e->type() == QEvent::WindowActivate) Handle([this] { m_form.MainForm_Activated(); });
    return QWidget::event(e);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick && (watched == m_xmlBox || watched == m_binBox)) {
        const bool xml = watched == m_xmlBox;
        Handle([this, xml] { xml ? m_form.textBox_Xml_DoubleClick() : m_form.textBox_Bin_DoubleClick(); });
        // The double click ends here, so the line edit does not also select a word; other events
        // take the normal path.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace BrisvaneGUI
