/*
 * Turns the views' drawing calls into pixels of an in-memory QImage. Clear fills the image
 * directly; the other drawing calls each open their own QPainter on it and end it on return. Pen,
 * brush and font therefore do not carry over between calls; only the pixels and the antialiasing
 * flag do.
 */
#include "test_program/qt/QImageCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

namespace views {

namespace {

QColor ToQt(Color c) { return QColor(c.r, c.g, c.b); }

}  // namespace

// A width or height below 1 is raised to 1, so 0 by 600 still gives an image of 1 by 600.
QImageCanvas::QImageCanvas(int width, int height)
    : m_image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32) {
    // A new QImage holds uninitialised pixels, so it is filled before anything can read it.
    m_image.fill(Qt::black);
}

void QImageCanvas::Clear(Color c) { m_image.fill(ToQt(c)); }

void QImageCanvas::FillRectangle(Color c, const Rect& r) {
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, m_antiAlias);
    p.fillRect(QRect(r.x, r.y, r.width, r.height), ToQt(c));
}

void QImageCanvas::Line(Color c, int penWidth, Point from, Point to) {
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, m_antiAlias);
    p.setPen(QPen(ToQt(c), penWidth));
    p.drawLine(from.x, from.y, to.x, to.y);
}

// Qt joins the last point back to the first, so callers need not repeat it. Without a pen the
// outline adds no width.
void QImageCanvas::FillPolygon(Color c, const std::vector<Point>& points) {
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, m_antiAlias);
    QPolygon poly;
    for (const Point& pt : points) poly << QPoint(pt.x, pt.y);
    p.setPen(Qt::NoPen);
    p.setBrush(ToQt(c));
    p.drawPolygon(poly);
}

void QImageCanvas::Ellipse(Color c, int penWidth, const Rect& r) {
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, m_antiAlias);
    p.setPen(QPen(ToQt(c), penWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(r.x, r.y, r.width, r.height));
}

void QImageCanvas::FillEllipse(Color c, const Rect& r) {
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, m_antiAlias);
    p.setPen(Qt::NoPen);
    p.setBrush(ToQt(c));
    p.drawEllipse(QRect(r.x, r.y, r.width, r.height));
}

void QImageCanvas::Text(const std::string& text, const Font& f, Color c, Point at) {
    QPainter p(&m_image);
    p.setRenderHint(QPainter::TextAntialiasing, m_antiAlias);
    QFont font(QString::fromStdString(f.family));
    font.setPointSizeF(f.pointSize);
    p.setFont(font);
    p.setPen(ToQt(c));
    // The position is the text's top-left corner.
    p.drawText(QPoint(at.x, at.y + QFontMetrics(font).ascent()), QString::fromStdString(text));
}

void QImageCanvas::StretchImage(const Bitmap& b, const Rect& r) {
    if (b.width <= 0 || b.height <= 0) return;
    QImage small(b.width, b.height, QImage::Format_RGB32);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) small.setPixelColor(x, y, ToQt(b.At(x, y)));
    QPainter p(&m_image);
    // Without smoothing, source pixels stay hard-edged blocks: a 2 by 2 bitmap stretched to 100 by
    // 100 shows four plain squares of 50.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(r.x, r.y, r.width, r.height), small);
}

}  // namespace views
