#include "touch_utility/qt/DrawWindow.h"

#include "touch_utility/qt/MonitorWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace fennick {

namespace {

QColor ToQt(Rgb c) { return QColor(c.r, c.g, c.b); }
QRect ToQt(const DrawRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Paints on the window's image.
class ImageCanvas : public DrawCanvas {
public:
    explicit ImageCanvas(QImage& image) : m_painter(&image) {}
    void FillRect(const DrawRect& r, Rgb c) override { m_painter.fillRect(ToQt(r), ToQt(c)); }
    void Line(int x0, int y0, int x1, int y1, Rgb c, int width) override {
        m_painter.setPen(QPen(ToQt(c), width, Qt::SolidLine));
        m_painter.drawLine(x0, y0, x1, y1);
    }
    void ButtonText(const DrawRect& r, const std::string& text, Rgb face) override {
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(16);
        m_painter.setFont(font);
        m_painter.setBackground(ToQt(face));
        m_painter.setPen(Qt::black);
        m_painter.drawText(ToQt(r), Qt::AlignCenter, QString::fromStdString(text));
    }

private:
    QPainter m_painter;
};

}  // namespace

DrawWindow::DrawWindow(const MonitorRect& rect, DrawSurfaceClient& client)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_client(client) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QString());
    ShowOverMonitor(*this, rect);
    GrowImage(m_image, size(), QColor(kDrawBackground.r, kDrawBackground.g, kDrawBackground.b));
}

void DrawWindow::resizeEvent(QResizeEvent*) {
    GrowImage(m_image, size(), QColor(kDrawBackground.r, kDrawBackground.g, kDrawBackground.b));
}

void DrawWindow::paintEvent(QPaintEvent*) {
    {
        ImageCanvas canvas(m_image);
        m_client.Paint(canvas);
    }
    QPainter(this).drawImage(0, 0, m_image);
}

void DrawWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_client.OnLeftButtonDown(e->position().toPoint().x(), e->position().toPoint().y());
    QWidget::mousePressEvent(e);
}

void DrawWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape)
        m_client.OnEscapeKey();
    else
        QWidget::keyPressEvent(e);
}

ToolOutputWindow::ToolOutputWindow(QWidget* parent) : QDialog(parent), m_text(new QPlainTextEdit(this)) {
    m_text->setReadOnly(true);
    m_text->setFont(QFont(QStringLiteral("Monospace"), 9));
    m_text->setMinimumSize(560, 240);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    // While the tool runs the dialog takes no input.
    setWindowModality(Qt::ApplicationModal);
}

void ToolOutputWindow::Begin(const QString& title) {
    setWindowTitle(title);
    m_text->clear();
    show();
    raise();
}

void ToolOutputWindow::Append(const QString& line) { m_text->appendPlainText(line); }

QString ToolOutputWindow::text() const { return m_text->toPlainText(); }

}  // namespace fennick
