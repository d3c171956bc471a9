#include "touch_utility/qt/GlidraDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/input/Pointer.h"

namespace fennick {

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
    p.end();
    return QIcon(pm);
}

CGlidraDlg::CGlidraDlg(const CoreServices& services, CTrayIcon& tray, QWidget* parent)
    : QDialog(parent), m_tray(tray) {
    m_core = std::make_unique<GlidraCore>(services, *this);
    setWindowTitle(QStringLiteral("Fennick v T.22f"));
    setWindowIcon(FennickIcon());
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &CGlidraDlg::accept);
    buttons->addWidget(m_close);
    layout->addStretch();
    layout->addLayout(buttons);

    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(QStringLiteral("Fennick"), this, [this] { m_core->ShowDialog(); });
    m_menu->addAction(QStringLiteral("Exit"), this, [this] { m_core->RequestExit(); });
    m_tray.SetMenu(m_menu.get());
    m_tray.SetCallbackObject(this);
}

CGlidraDlg::~CGlidraDlg() {
    m_tray.SetCallbackObject(nullptr);
    m_tray.SetMenu(nullptr);
}

bool CGlidraDlg::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void CGlidraDlg::Start() {
    UpdatePointerGeometry();
    WatchDisplays();
    m_core->InitDialog();
    // Without a notification area the dialog is the only way in: show it.
    if (!TrayAvailable() && !m_ended) m_core->ShowDialog();
}

void CGlidraDlg::Terminate() { EndDialog(0); }

void CGlidraDlg::setVisible(bool visible) {
    // Until the user asks for it, the dialog stays invisible whoever shows it.
    if (visible && !m_core->showAllowed()) return;
    QDialog::setVisible(visible);
}

void CGlidraDlg::ShowDialog() {
    show();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void CGlidraDlg::HideDialog() {
    if (!TrayAvailable() && m_core->showAllowed() && !m_ended) showMinimized();
    else hide();
}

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

void CGlidraDlg::LoadLogo(const std::string& path) { m_logo.load(QString::fromStdString(path)); }

void CGlidraDlg::PostClose() {
    QMetaObject::invokeMethod(this, [this] { m_core->OnClose(); }, Qt::QueuedConnection);
}

int CGlidraDlg::OnTrayNotification(CTrayIcon&, int mouse) {
    // The right click's menu ("Fennick", "Exit") is the tray's own.
    if (mouse == kTrayLeftUp) m_core->ShowDialog();
    return 0;
}

void CGlidraDlg::accept() { m_core->OnOkOrCancel(); }
void CGlidraDlg::reject() { m_core->OnOkOrCancel(); }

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
    auto toPixels = [ratio](const QRect& r) {
        return plat::input::PixelRect{static_cast<int>(r.x() * ratio), static_cast<int>(r.y() * ratio),
                                      static_cast<int>(r.width() * ratio), static_cast<int>(r.height() * ratio)};
    };
    plat::input::pointer().SetGeometry({toPixels(primary->geometry()), toPixels(primary->virtualGeometry())});
}

}  // namespace fennick
