/*
 * Takes a fresh snapshot of Qt's screen list at each call and keeps nothing between calls, so a
 * changed monitor layout shows up the next time Outputs runs.
 */
#include "touch_utility/qt/QtMonitors.h"

#include <QGuiApplication>
#include <QScreen>

namespace fennick {

std::vector<MonitorInfo> QtMonitors::Outputs() {
    std::vector<MonitorInfo> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens()) {
        const qreal ratio = s->devicePixelRatio();
        const QRect g = s->geometry();
        // The casts cut toward zero: a width of 1707 at ratio 1.5 is 2560.5 and becomes 2560.
        out.push_back({s->name().toStdString(),
                       {static_cast<int>(g.x() * ratio), static_cast<int>(g.y() * ratio),
                        static_cast<int>(g.width() * ratio), static_cast<int>(g.height() * ratio)},
                       s == primary});
    }
    return out;
}

}  // namespace fennick
