/*
 * Keeps the drawing surface in memory, apart from any widget: the Canvas calls change m_image, and
 * a window shows the result by reading image() when it paints or refreshes.
 */
#pragma once
// The canvas of the full-screen window: an image the window paints, drawn
// on with QPainter.
#include <QImage>

#include "test_program/views/Canvas.h"

namespace views {

class QImageCanvas : public Canvas {
public:
    QImageCanvas(int width, int height);
    int Width() const override { return m_image.width(); }
    int Height() const override { return m_image.height(); }
    void SetAntiAlias(bool on) override { m_antiAlias = on; }
    void Clear(Color c) override;
    void FillRectangle(Color c, const Rect& r) override;
    void Line(Color c, int penWidth, Point from, Point to) override;
    void FillPolygon(Color c, const std::vector<Point>& points) override;
    void Ellipse(Color c, int penWidth, const Rect& r) override;
    void FillEllipse(Color c, const Rect& r) override;
    void Text(const std::string& text, const Font& f, Color c, Point p) override;
    void StretchImage(const Bitmap& b, const Rect& r) override;
    // Nothing is buffered: each drawing call has reached m_image by the time it returns.
    void Flush() override {}

    // A reference, valid only while the canvas lives.
    const QImage& image() const { return m_image; }

private:
    QImage m_image;
    bool m_antiAlias = false;
};

}  // namespace views
