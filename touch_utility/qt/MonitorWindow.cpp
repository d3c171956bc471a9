/*
 * Places a window over a monitor given in native pixels, and resizes a drawing image without
 * losing its content.
 */
#include "touch_utility/qt/MonitorWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace fennick {

void ShowOverMonitor(QWidget& w, const MonitorRect& rect) {
    qreal ratio = 1.0;
    // A corner on no screen leaves the ratio at 1.0.
    if (const QScreen* s = QGuiApplication::screenAt(QPoint(rect.left, rect.top))) ratio = s->devicePixelRatio();
    w.setGeometry(static_cast<int>(rect.left / ratio), static_cast<int>(rect.top / ratio),
                  static_cast<int>(rect.width / ratio), static_cast<int>(rect.height / ratio));
    w.show();
    w.raise();
    w.activateWindow();
    w.setFocus();
}

// The result has exactly the given size, so a smaller one crops at the right and bottom.
void GrowImage(QImage& image, const QSize& size, const QColor& fill) {
    if (image.size() == size) return;
    QImage bigger(size, QImage::Format_RGB32);
    bigger.fill(fill);
    QPainter(&bigger).drawImage(0, 0, image);
    image = bigger;
}

}  // namespace fennick
