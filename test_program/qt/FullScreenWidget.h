#pragma once
// The Qt window of FullScreen: borderless, black, centred on the screen,
// showing the canvas image; keys, the two buttons and the pop-up menu go to
// its owner. InstallQtFullScreenWindows makes every new FullScreen use it.
#include <QWidget>

#include "test_program/qt/QImageCanvas.h"
#include "test_program/views/FullScreen.h"

class QPushButton;

namespace views {

class FullScreenWidget : public QWidget, public FullScreenWindow {
    Q_OBJECT
public:
    explicit FullScreenWidget(FullScreen& owner);

    Canvas& canvas() override { return m_canvas; }
    void Show() override;
    void Hide() override { hide(); }
    void BringToFront() override;
    void Close() override;
    bool IsMinimized() const override { return isMinimized(); }
    Point PointerPosition() const override { return m_pointer; }
    void Repaint() override { update(); }

    const QImage& image() const { return m_canvas.image(); }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* resetButton() const { return m_reset; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    FullScreen& m_owner;
    QImageCanvas m_canvas;
    QPushButton* m_reset = nullptr;
    QPushButton* m_cancel = nullptr;
    Point m_pointer;
    bool m_closing = false;
};

// Every FullScreen made from now on shows in a FullScreenWidget.
void InstallQtFullScreenWindows();

}  // namespace views
