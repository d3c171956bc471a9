/*
 * Shows a FullScreen's canvas in a borderless Qt window and passes user input back to it. Control
 * runs both ways: the owner shows, repaints and closes the window through the FullScreenWindow
 * interface, while keys, buttons and menu entries call the owner. The widget keeps a reference to
 * its owner, which must therefore outlive it.
 */
#include "test_program/qt/FullScreenWidget.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace views {

namespace {

QRect ToQt(const Rect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

FullScreenWidget::FullScreenWidget(FullScreen& owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_owner(owner), m_canvas(owner.Width(), owner.Height()) {
    setObjectName("FullScreen");
    setWindowTitle("FullScreen");
    // Qt then skips erasing the background, so paintEvent has to cover the whole window. It does
    // so because canvas and window take the same size from the owner.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held and m_pointer would go
    // stale.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(owner.Width(), owner.Height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // The screen origin is added because a screen need not start at (0, 0) on the desktop. A
        // 1280 wide window on a 1920 wide screen starts 320 pixels in.
        move(s.x() + (s.width() - owner.Width()) / 2, s.y() + (s.height() - owner.Height()) / 2);
    }
    // The buttons take no focus, so Enter and Esc reach the window's keys.
    m_reset = new QPushButton("reset", this);
    m_reset->setGeometry(ToQt(owner.ResetButtonRect()));
    m_reset->setFocusPolicy(Qt::NoFocus);
    connect(m_reset, &QPushButton::clicked, this, [this] { m_owner.clearScreen(); });
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setGeometry(ToQt(owner.CancelButtonRect()));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_owner.CancelAction(); });
}

void FullScreenWidget::Show() {
    show();
    setFocus();
}

void FullScreenWidget::BringToFront() {
    raise();
    activateWindow();
}

void FullScreenWidget::Close() {
    // Set before close(), which runs closeEvent before it returns; otherwise the owner's own close
    // would be reported back to it.
    m_closing = true;
    close();
}

void FullScreenWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_canvas.image());
}

void FullScreenWidget::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Escape: m_owner.KeyPress(FullScreen::Key::Escape); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: m_owner.KeyPress(FullScreen::Key::Enter); break;
    case Qt::Key_F1: m_owner.KeyPress(FullScreen::Key::F1); break;
    case Qt::Key_F2: m_owner.KeyPress(FullScreen::Key::F2); break;
    // Other keys go to the base class, and the early return leaves acceptance to it.
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

void FullScreenWidget::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Stored in widget coordinates, which match canvas pixels because the image is drawn at (0,
    // 0).
    m_pointer = {p.x(), p.y()};
    QWidget::mouseMoveEvent(e);
}

void FullScreenWidget::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    menu.addAction("Close", this, [this] { m_owner.CancelAction(); });
    menu.addAction("Clear Image", this, [this] { m_owner.clearScreen(); });
    // exec runs its own event loop until the menu is dismissed, so the menu can live on the stack.
    menu.exec(e->globalPos());
}

void FullScreenWidget::closeEvent(QCloseEvent* e) {
    // Closed by the desktop rather than by the owner: the owner is done too.
    if (!m_closing) m_owner.WindowClosed();
    e->accept();
}

void InstallQtFullScreenWindows() {
    // The window belongs to whoever receives the unique_ptr; closing it does not delete it, as
    // WA_DeleteOnClose is not set.
    SetFullScreenWindowFactory([](FullScreen& owner) { return std::make_unique<FullScreenWidget>(owner); });
}

}  // namespace views
