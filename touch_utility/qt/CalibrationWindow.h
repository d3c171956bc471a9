#pragma once
// The calibration window as a Qt widget: frameless and on top over its
// monitor, painted into an image of its own. An area asked to be repainted
// is erased to the grey background first; Esc goes to the behaviour.
#include <QImage>
#include <QWidget>

#include "touch_utility/CalibrationWnd.h"
#include "touch_utility/Monitors.h"

namespace fennick {

class CalibrationWindow : public QWidget, public CalibrationSurface {
    Q_OBJECT
public:
    // rect in desktop pixels of the display server.
    CalibrationWindow(const MonitorRect& rect, CalibrationSurfaceClient& client);
    // A message box shown while the window was the active one has it as its
    // parent; the box outlives the window instead of going with it.
    ~CalibrationWindow() override;

    // CalibrationSurface
    int ClientWidth() const override { return width(); }
    int ClientHeight() const override { return height(); }
    void Invalidate(const DrawRect& r) override;
    void BringToTop() override { raise(); }

    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CalibrationSurfaceClient& m_client;
    QImage m_image;
};

}  // namespace fennick
