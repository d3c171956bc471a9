#include "touch_utility/qt/GlidraDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/input/Pointer.h"
#include "touch_utility/EventGuard.h"
#include "touch_utility/GlidraParts.h"

namespace fennick {

// Draws the icon in code, so no image file is needed: a rounded blue square with a white disc of
// radius 12 inside a ring. The ring's 4 pixel pen is centred on radius 22 and so covers 20 to 24,
// leaving a blue gap of 8.
QIcon FennickIcon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 32), 12, 12);
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 22, 22);
    // The painter has to let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pm);
}

CGlidraDlg::CGlidraDlg(const CoreServices& services, CTrayIcon& tray, QWidget* parent) : QDialog(parent), m_tray(tray) {
    // The controls come first because the core is given this view and may use it at once. Until
    // m_core is set, Notify drops whatever the widgets signal.
    BuildControls();
    m_core = std::make_unique<GlidraCore>(services, *this);
    setWindowTitle(QString::fromLatin1(kDefaultTitle));
    setWindowIcon(FennickIcon());

    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(QStringLiteral("Fennick"), this, [this] { m_core->ShowDialog(); });
    m_menu->addAction(QStringLiteral("Exit"), this, [this] { m_core->RequestExit(); });
    m_tray.SetMenu(m_menu.get());
    m_tray.SetCallbackObject(this);
}

// Registers the widget under its id and returns it with its own type for further set-up. The map
// does not own it, the Qt parent does; a second widget with the same id would replace the first in
// the map.
template <class W>
W* CGlidraDlg::Add(int id, W* w) {
    m_controls[id] = w;
    return w;
}

void CGlidraDlg::Notify(int id, ControlEvent e) {
    if (m_core && !m_ended) Guarded("control " + std::to_string(id), [&] { m_core->OnControl(id, e); });
}

void CGlidraDlg::BuildControls() {
    const auto label = [this](int id, const char* text) {
        return Add(id, new QLabel(QString::fromLatin1(text), this));
    };
    const auto button = [this](int id, const char* text) {
        QPushButton* b = Add(id, new QPushButton(QString::fromLatin1(text), this));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, id] { Notify(id, ControlEvent::Clicked); });
        return b;
    };
    const auto clicked = [this](int id, QAbstractButton* b) {
        connect(b, &QAbstractButton::clicked, this, [this, id] { Notify(id, ControlEvent::Clicked); });
        return Add(id, b);
    };
    const auto slider = [this](int id) {
        QSlider* sl = Add(id, new QSlider(Qt::Horizontal, this));
        connect(sl, &QSlider::valueChanged, this, [this, id] { Notify(id, ControlEvent::Moved); });
        return sl;
    };
    const auto combo = [this](int id, const QStringList& items) {
        QComboBox* c = Add(id, new QComboBox(this));
        c->addItems(items);
        connect(c, &QComboBox::activated, this, [this, id] { Notify(id, ControlEvent::SelectionChanged); });
        return c;
    };
    setFont(QFont(QStringLiteral("Sans Serif"), 10));

    auto* layout = new QGridLayout(this);
    // Left column: emulation, mapped monitors, region and fingers, versions.
    auto* left = new QVBoxLayout;
    left->addWidget(clicked(ctl::kGlidra, new QCheckBox(QStringLiteral("Glidra"), this)));
    m_list = Add(ctl::kMonitorList, new QListWidget(this));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this] { Notify(ctl::kMonitorList, ControlEvent::SelectionChanged); });
    left->addWidget(m_list);
    auto* region = new QHBoxLayout;
    region->addWidget(label(ctl::kRegionLabel, "Mouse Region :"));
    region->addWidget(combo(ctl::kRegion, {"All", "None", "Left", "Right", "Top", "Bottom"}));
    left->addLayout(region);
    auto* fingers = new QHBoxLayout;
    fingers->addWidget(label(ctl::kFingersLabel, "Touch Finger Num :"));
    fingers->addWidget(combo(ctl::kFingers, {"10", "5", "2", "1"}));
    left->addLayout(fingers);
    auto* version = Add(ctl::kVersionGroup, new QGroupBox(QStringLiteral("Version Info"), this));
    auto* versionLines = new QVBoxLayout(version);
    versionLines->addWidget(label(ctl::kUtilLabel, "UTIL:"));
    versionLines->addWidget(label(ctl::kFwIdLabel, "FWID:"));
    versionLines->addWidget(label(ctl::kXmlId1Label, "XML_ID1:"));
    versionLines->addWidget(label(ctl::kXmlId2Label, "XML_ID2"));
    QLabel* toolNote = label(ctl::kToolNoteLabel, "");
    toolNote->setWordWrap(true);
    toolNote->hide();
    versionLines->addWidget(toolNote);
    left->addWidget(version);
    layout->addLayout(left, 0, 0);

    // Right column: beep, click mode, monitors.
    auto* right = new QVBoxLayout;
    auto* beep = Add(ctl::kBeepGroup, new QGroupBox(QStringLiteral("Beep Sound Setting"), this));
    auto* beepLines = new QGridLayout(beep);
    beepLines->addWidget(clicked(ctl::kBeepOn, new QCheckBox(QStringLiteral("Beep On"), this)), 0, 0, 1, 2);
    auto* method = new QWidget(beep);  // the two sound buttons exclude each other only
    auto* methodLine = new QHBoxLayout(method);
    methodLine->setContentsMargins(0, 0, 0, 0);
    methodLine->addWidget(clicked(ctl::kBuzzer, new QRadioButton(QStringLiteral(" Buzzer"), method)));
    methodLine->addWidget(clicked(ctl::kSpeaker, new QRadioButton(QStringLiteral(" Speaker"), method)));
    beepLines->addWidget(method, 1, 0, 1, 2);
    beepLines->addWidget(label(ctl::kFrequencyLabel, "Frequency"), 2, 0);
    beepLines->addWidget(slider(ctl::kFrequency), 2, 1);
    beepLines->addWidget(label(ctl::kDurationLabel, "Duration"), 3, 0);
    beepLines->addWidget(slider(ctl::kDuration), 3, 1);
    right->addWidget(beep);
    auto* click = new QGroupBox(this);
    auto* clickLines = new QVBoxLayout(click);
    clickLines->addWidget(clicked(ctl::kClickOnTouch, new QRadioButton(QStringLiteral("Click on touch"), click)));
    clickLines->addWidget(clicked(ctl::kClickOnRelease, new QRadioButton(QStringLiteral("Click on release"), click)));
    clickLines->addWidget(clicked(ctl::kDrag, new QRadioButton(QStringLiteral(" Glidra"), click)));
    right->addWidget(click);
    auto* monitors = Add(ctl::kMultiMonitorGroup, new QGroupBox(QStringLiteral("MultiMonitor"), this));
    auto* monitorLines = new QVBoxLayout(monitors);
    QLabel* mode = label(ctl::kDisplayModeLabel, "");
    mode->setWordWrap(true);
    monitorLines->addWidget(mode);
    monitorLines->addWidget(button(ctl::kMapDevice, "Map Device"));
    right->addWidget(monitors);
    layout->addLayout(right, 0, 1);

    // Bottom row of buttons.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(ctl::kDrawing, "Drawing"));
    buttons->addWidget(button(ctl::kCalibration, "Calibration"));
    buttons->addWidget(button(ctl::kHelp, "Help"));
    buttons->addWidget(button(ctl::kDefault, "Default"));
    buttons->addWidget(button(ctl::kUpdateFw, "Update FW"));
    buttons->addStretch();
    m_close = Add(ctl::kClose, new QPushButton(QStringLiteral("Close"), this));
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &CGlidraDlg::accept);
    buttons->addWidget(m_close);
    layout->addLayout(buttons, 1, 0, 1, 2);

    // Controls that exist without being shown.
    for (int id : {ctl::kDblClkWidth, ctl::kDblClkHeight, ctl::kDblClkInterval}) slider(id)->hide();
    label(ctl::kWidthLabel, "Width")->hide();
    label(ctl::kHeightLabel, "Height")->hide();
    label(ctl::kIntervalLabel, "Inteval")->hide();
    Add(ctl::kBeepFile, new QLineEdit(this))->hide();
    Add(ctl::kAdv, new QPushButton(QStringLiteral("Adv"), this))->hide();  // its clicks do nothing
    Add(ctl::kPicture, new QLabel(this))->hide();
    m_controls[ctl::kUpdateFw]->hide();
}

// The tray object belongs to the caller and outlives the dialog, so it must not keep pointers to
// the dialog or its menu.
CGlidraDlg::~CGlidraDlg() {
    m_tray.SetCallbackObject(nullptr);
    m_tray.SetMenu(nullptr);
}

bool CGlidraDlg::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// The pointer learns the screen geometry before the core starts working. InitDialog may already
// end the dialog, so m_ended is checked before showing it.
void CGlidraDlg::Start() {
    UpdatePointerGeometry();
    WatchDisplays();
    m_core->InitDialog();
    // Without a notification area the dialog is the only way in: show it.
    if (!TrayAvailable() && !m_ended) m_core->ShowDialog();
}

void CGlidraDlg::Terminate() { EndDialog(0); }

// show, showNormal and showMinimized all pass through this override, which makes it the single
// gate for appearing. Hiding is never refused.
void CGlidraDlg::setVisible(bool visible) {
    // Until the user asks for it, the dialog stays invisible whoever shows it.
    if (visible && !m_core->showAllowed()) return;
    QDialog::setVisible(visible);
}

void CGlidraDlg::ShowDialog() {
    show();
    // HideDialog may have minimised the window instead of hiding it, and show alone does not undo
    // that.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

// Without a notification area a hidden window could not be opened again, so it is minimised
// instead. Once the dialog has ended, or while showing is not allowed, it is really hidden.
void CGlidraDlg::HideDialog() {
    if (!TrayAvailable() && m_core->showAllowed() && !m_ended)
        showMinimized();
    else
        hide();
}

// m_ended is set before the core is called, so a nested EndDialog returns at once and the first
// result stands. exit only acts on a running loop; for an end during start-up, the caller has to
// check ended().
void CGlidraDlg::EndDialog(int result) {
    if (m_ended) return;
    m_ended = true;
    m_result = result;
    // The dialog's end is its destruction: save, hand back, close.
    m_core->ReleaseOnExit();
    hide();
    QCoreApplication::exit(result);
}

void CGlidraDlg::AddTrayIcon() {
    if (!m_tray.visible()) {
        m_tray.SetIcon(FennickIcon(), true);
        m_tray.SetVisible(true);
    }
}

// A logo 40 pixels high gives a top margin of 48. An unreadable file leaves the pixmap null, and
// then the margins stay unchanged and paintEvent draws nothing extra.
void CGlidraDlg::LoadLogo(const std::string& path) {
    m_logo.load(QString::fromStdString(path));
    // Room above the check box for the logo.
    if (!m_logo.isNull()) layout()->setContentsMargins(11, m_logo.height() + 8, 11, 11);
}

void CGlidraDlg::paintEvent(QPaintEvent* e) {
    if (!m_logo.isNull()) {
        const QWidget* check = control(ctl::kGlidra);
        // Centres the logo between the window's top edge and the check box: with the box at 48 and
        // a logo of 40 it starts at 4. If the space is too small, it starts at 0 rather than above
        // the window.
        const int top = std::max(0, (check->geometry().top() - m_logo.height()) / 2);
        QPainter p(this);
        p.drawPixmap(check->geometry().left(), top, m_logo);
    }
    QDialog::paintEvent(e);
}

// An unknown id gives nullptr. The casts in the setters turn that into nullptr as well, so such
// calls are ignored.
QWidget* CGlidraDlg::control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CGlidraDlg::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

// The text lands where the widget's kind shows it: label text, group title, edit content or button
// caption. Other kinds are left alone.
void CGlidraDlg::SetText(int id, const std::string& text) {
    QWidget* w = control(id);
    const QString t = QString::fromStdString(text);
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
}

void CGlidraDlg::SetChecked(int id, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(control(id))) {
        // Radio buttons of one group may all be cleared for a moment.
        const bool exclusive = b->autoExclusive();
        // Qt refuses to uncheck the checked button of an auto-exclusive group, so the rule is
        // lifted for the change. setChecked does not emit clicked, so nothing is sent to the core.
        b->setAutoExclusive(false);
        b->setChecked(on);
        b->setAutoExclusive(exclusive);
    }
}

bool CGlidraDlg::IsChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(control(id));
    return b && b->isChecked();
}

void CGlidraDlg::SetEnabled(int id, bool on) {
    if (QWidget* w = control(id)) w->setEnabled(on);
}

void CGlidraDlg::SetShown(int id, bool on) {
    if (QWidget* w = control(id)) w->setVisible(on);
}

void CGlidraDlg::SetRange(int id, int min, int max, int page) {
    if (auto* sl = qobject_cast<QSlider*>(control(id))) {
        // A narrower range can force the value to move, which would otherwise be reported as a
        // user's move.
        const QSignalBlocker quiet(sl);
        sl->setRange(min, max);
        sl->setPageStep(page);
    }
}

// Qt limits the value to the slider's current range, so SetRange has to come before SetPosition.
void CGlidraDlg::SetPosition(int id, int pos) {
    if (auto* sl = qobject_cast<QSlider*>(control(id))) {
        const QSignalBlocker quiet(sl);
        sl->setValue(pos);
    }
}

int CGlidraDlg::Position(int id) const {
    auto* sl = qobject_cast<QSlider*>(control(id));
    return sl ? sl->value() : 0;
}

void CGlidraDlg::SetSelection(int id, int index) {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        const QSignalBlocker quiet(c);
        // An index outside the list clears the choice. With the four finger entries, 3 selects "1"
        // and 4 becomes -1.
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    } else if (w == m_list) {
        const QSignalBlocker quiet(m_list);
        m_list->setCurrentRow(index);
    }
}

// Returns -1 when nothing is selected, and also when the id is neither a combo box nor the monitor
// list.
int CGlidraDlg::Selection(int id) const {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex();
    if (w == m_list) return m_list->currentRow();
    return -1;
}

void CGlidraDlg::ClearList() {
    const QSignalBlocker quiet(m_list);
    m_list->clear();
}

// Constructing the item with the list as parent appends it and gives the list ownership. The key
// travels in the item's UserRole data for ListKey; the third entry returns index 2.
int CGlidraDlg::AddListEntry(const std::string& text, uint32_t key) {
    const QSignalBlocker quiet(m_list);
    auto* item = new QListWidgetItem(QString::fromStdString(text), m_list);
    item->setData(Qt::UserRole, QVariant::fromValue(key));
    return m_list->count() - 1;
}

int CGlidraDlg::ListCount() const { return m_list->count(); }

// An index without an entry yields 0, which a caller cannot tell from an entry stored with key 0.
uint32_t CGlidraDlg::ListKey(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->data(Qt::UserRole).value<uint32_t>() : 0;
}

void CGlidraDlg::ShowPrompt(const MonitorRect& monitor, const std::string& text) {
    // Created on first use and then reused, so repeated calls only move it and change its text.
    if (!m_prompt) m_prompt = std::make_unique<IdentifyPrompt>([this] { m_core->OnEscapeKey(); });
    m_prompt->ShowOver(QRect(monitor.left, monitor.top, monitor.width, monitor.height), QString::fromStdString(text));
}

void CGlidraDlg::HidePrompt() {
    if (m_prompt) m_prompt->hide();
}

void CGlidraDlg::ShowHelp(const std::string& path) {
    if (!m_help) m_help = std::make_unique<HelpViewer>();
    // When the file cannot be read, the viewer is neither shown nor raised and keeps its earlier
    // content.
    if (!m_help->Load(QString::fromStdString(path))) return;
    m_help->show();
    m_help->raise();
}

// Qt stacks override cursors, so each set needs exactly one restore. m_waitCursor makes repeated
// calls count once: on, on, off ends with the normal cursor.
void CGlidraDlg::SetWaitCursor(bool on) {
    if (on == m_waitCursor) return;
    m_waitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Queued, so OnClose runs from the event loop after the current handler has returned. With this as
// context, the call is dropped if the dialog is destroyed first.
void CGlidraDlg::PostClose() {
    QMetaObject::invokeMethod(
        this, [this] { m_core->OnClose(); }, Qt::QueuedConnection);
}

// The caller owns the returned window. The window keeps only a reference to client, which must
// therefore outlive it.
std::unique_ptr<DrawSurface> CGlidraDlg::CreateDrawSurface(const MonitorRect& rect, DrawSurfaceClient& client) {
    return std::make_unique<DrawWindow>(rect, client);
}

std::unique_ptr<CalibrationSurface> CGlidraDlg::CreateCalibrationSurface(const MonitorRect& rect,
                                                                         CalibrationSurfaceClient& client) {
    return std::make_unique<CalibrationWindow>(rect, client);
}

// Without a parent the output window can be seen while the dialog itself is hidden. Closing only
// hides it; lines appended before the first call here are dropped.
void CGlidraDlg::ShowToolOutput(const std::string& title) {
    if (!m_toolOutput) m_toolOutput = std::make_unique<ToolOutputWindow>(nullptr);
    m_toolOutput->Begin(QString::fromStdString(title));
}

void CGlidraDlg::AppendToolOutput(const std::string& line) {
    if (m_toolOutput) m_toolOutput->Append(QString::fromStdString(line));
}

void CGlidraDlg::CloseToolOutput() {
    if (m_toolOutput) m_toolOutput->hide();
}

int CGlidraDlg::OnTrayNotification(CTrayIcon&, int mouse) {
    // The right click's menu ("Fennick", "Exit") is the tray's own.
    if (mouse == kTrayLeftUp) m_core->ShowDialog();
    return 0;
}

void CGlidraDlg::accept() {
    Guarded("Close", [this] { m_core->OnOkOrCancel(); });
}
void CGlidraDlg::reject() {
    Guarded("Esc", [this] { m_core->OnEscapeKey(); });
}

void CGlidraDlg::closeEvent(QCloseEvent* e) {
    // The core hides the dialog or ends the program itself.
    e->ignore();
    if (!m_ended) m_core->OnClose();
}

void CGlidraDlg::WatchDisplays() {
    auto watchScreen = [this](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, &CGlidraDlg::OnDisplaysChanged);
        connect(s, &QScreen::virtualGeometryChanged, this, &CGlidraDlg::OnDisplaysChanged);
    };
    for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
    // A screen plugged in later needs the same watching as those present at the start.
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* s) {
        watchScreen(s);
        OnDisplaysChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &CGlidraDlg::OnDisplaysChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &CGlidraDlg::OnDisplaysChanged);
}

void CGlidraDlg::OnDisplaysChanged() {
    // One change of the layout brings several notifications: handle them once.
    if (m_displayChangePending) return;
    m_displayChangePending = true;
    // The zero timer fires once control is back in the event loop, after a burst of notifications.
    // The flag is cleared before the work, so a change arriving during it schedules another round.
    QTimer::singleShot(0, this, [this] {
        m_displayChangePending = false;
        UpdatePointerGeometry();
        if (!m_ended) m_core->OnDisplayChange();
    });
}

void CGlidraDlg::UpdatePointerGeometry() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    const qreal ratio = primary->devicePixelRatio();
    // Qt reports device-independent pixels, the pointer wants physical ones. At a ratio of 1.5,
    // 1280 x 720 becomes 1920 x 1080; fractions are cut off. The primary screen's ratio is applied
    // to the whole virtual desktop too.
    auto toPixels = [ratio](const QRect& r) {
        return plat::input::PixelRect{static_cast<int>(r.x() * ratio), static_cast<int>(r.y() * ratio),
                                      static_cast<int>(r.width() * ratio), static_cast<int>(r.height() * ratio)};
    };
    plat::input::pointer().SetGeometry({toPixels(primary->geometry()), toPixels(primary->virtualGeometry())});
}

}  // namespace fennick
