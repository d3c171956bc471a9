#pragma once
// The drawing test's window: a borderless topmost window over one monitor
// that keeps what was drawn in an image of its own (the traces accumulate
// until Clear), shows it on every paint, and hands its paint, left button
// and Esc to the drawing behaviour (CDrawWnd). Also the small window that
// shows the configuration tool's output during a firmware update.
#include <QDialog>
#include <QImage>
#include <QWidget>

#include "touch_utility/DrawWnd.h"
#include "touch_utility/Monitors.h"

class QPlainTextEdit;

namespace fennick {

class DrawWindow : public QWidget, public DrawSurface {
    Q_OBJECT
public:
    // rect in desktop pixels of the display server.
    DrawWindow(const MonitorRect& rect, DrawSurfaceClient& client);

    // DrawSurface
    int ClientWidth() const override { return width(); }
    int ClientHeight() const override { return height(); }
    void Invalidate() override { update(); }

    // What has been drawn so far.
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    DrawSurfaceClient& m_client;
    QImage m_image;
};

class ToolOutputWindow : public QDialog {
    Q_OBJECT
public:
    explicit ToolOutputWindow(QWidget* parent);
    void Begin(const QString& title);
    void Append(const QString& line);
    QString text() const;

private:
    QPlainTextEdit* m_text;
};

}  // namespace fennick
