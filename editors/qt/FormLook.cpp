#include "editors/qt/FormLook.h"

#include "platform/qt/WindowsFonts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace editors_qt {

QFont FormFont(double points) { return plat::qt::FormFont(points); }

void FixedForm(QWidget* w, int clientWidth, int clientHeight) {
    w->setFont(FormFont());
    // Changing window flags hides a visible widget, so call this before showing it.
    w->setWindowFlags((w->windowFlags() | Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                       Qt::WindowTitleHint | Qt::WindowCloseButtonHint) &
                      ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
    w->setFixedSize(clientWidth, clientHeight);
}

void CentreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The available area leaves out task bars and docks. The widget needs its final size first, as
    // half of it is subtracted.
    const QRect area = screen->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

}  // namespace editors_qt
