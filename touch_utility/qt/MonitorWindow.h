#pragma once
// What the utility's full-monitor windows (drawing, calibration) share: the
// placement over a monitor and the image they paint into.
#include <QColor>
#include <QImage>
#include <QWidget>

#include "touch_utility/Monitors.h"

namespace fennick {

// Over rect (native pixels of the display server, which Qt places in its
// own device-independent pixels), shown, raised and focused.
void ShowOverMonitor(QWidget& w, const MonitorRect& rect);

// The image made as large as size, what is new filled with fill.
void GrowImage(QImage& image, const QSize& size, const QColor& fill);

}  // namespace fennick
