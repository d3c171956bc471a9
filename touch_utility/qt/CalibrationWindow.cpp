#include "touch_utility/qt/CalibrationWindow.h"

#include "touch_utility/qt/MonitorWindow.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace fennick {

namespace {

QColor ToQt(Rgb c) { return QColor(c.r, c.g, c.b); }
QRect ToQt(const DrawRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
const QColor kBackground = ToQt(kCalibrationBackground);

QFont CountdownFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(kCountdownFontPoints);
    return font;
}

class ImageCanvas : public CalibrationCanvas {
public:
    explicit ImageCanvas(QImage& image) : m_painter(&image), m_metrics(CountdownFont()) {
        m_painter.setRenderHint(QPainter::Antialiasing, false);
        m_painter.setFont(CountdownFont());
    }
    void FillRect(const DrawRect& r, Rgb c) override { m_painter.fillRect(ToQt(r), ToQt(c)); }
    void Ellipse(const DrawRect& r, Rgb fill) override {
        // Inside r, right and bottom edges excluded, as the pen is one pixel.
        m_painter.setPen(QPen(Qt::black, 1));
        m_painter.setBrush(ToQt(fill));
        m_painter.drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    }
    TextExtent MeasureText(const std::string& text) override {
        const QSize s = m_metrics.size(Qt::TextSingleLine, QString::fromStdString(text));
        return {s.width(), s.height()};
    }
    void Text(int left, int top, const std::string& text, Rgb colour, Rgb background) override {
        const TextExtent e = MeasureText(text);
        const QRect r(left, top, e.width, e.height);
        m_painter.fillRect(r, ToQt(background));
        m_painter.setPen(ToQt(colour));
        m_painter.drawText(r, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
    }

private:
    QPainter m_painter;
    QFontMetrics m_metrics;
};

}  // namespace

CalibrationWindow::CalibrationWindow(const MonitorRect& rect, CalibrationSurfaceClient& client)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_client(client) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QString());
    ShowOverMonitor(*this, rect);
    GrowImage(m_image, size(), kBackground);
}

CalibrationWindow::~CalibrationWindow() {
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow()) w->setParent(nullptr, w->windowFlags());
}

void CalibrationWindow::Invalidate(const DrawRect& r) {
    const QRect area = ToQt(r).intersected(m_image.rect());
    QPainter(&m_image).fillRect(area, kBackground);
    update(area);
}

void CalibrationWindow::resizeEvent(QResizeEvent*) { GrowImage(m_image, size(), kBackground); }

void CalibrationWindow::paintEvent(QPaintEvent*) {
    {
        ImageCanvas canvas(m_image);
        m_client.Paint(canvas);
    }
    QPainter(this).drawImage(0, 0, m_image);
}

void CalibrationWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape)
        m_client.OnEscapeKey();
    else
        QWidget::keyPressEvent(e);
}

}  // namespace fennick
