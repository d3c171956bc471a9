/*
 * Turns each drawing call into one record appended to a list, so that a test can compare what a
 * view drew, and in which order, without rendering anything. A record fills just the fields its
 * operation uses; the others keep their defaults. Points and bitmaps are copied, so later changes
 * by the caller do not alter the record.
 */
#include "test_program/views/Canvas.h"

namespace views {

// The reference is valid until the next Add, which may move the vector's storage, so callers fill
// it at once.
RecordingCanvas::Op& RecordingCanvas::Add(Kind k) {
    m_ops.emplace_back();
    m_ops.back().kind = k;
    return m_ops.back();
}

void RecordingCanvas::SetAntiAlias(bool on) { Add(Kind::AntiAlias).on = on; }

void RecordingCanvas::Clear(Color c) { Add(Kind::Clear).color = c; }

void RecordingCanvas::FillRectangle(Color c, const Rect& r) {
    Op& op = Add(Kind::FillRectangle);
    op.color = c;
    op.rect = r;
}

void RecordingCanvas::Line(Color c, int penWidth, Point from, Point to) {
    Op& op = Add(Kind::Line);
    op.color = c;
    op.penWidth = penWidth;
    op.from = from;
    op.to = to;
}

void RecordingCanvas::FillPolygon(Color c, const std::vector<Point>& points) {
    Op& op = Add(Kind::FillPolygon);
    op.color = c;
    op.points = points;
}

void RecordingCanvas::Ellipse(Color c, int penWidth, const Rect& r) {
    Op& op = Add(Kind::Ellipse);
    op.color = c;
    op.penWidth = penWidth;
    op.rect = r;
}

void RecordingCanvas::FillEllipse(Color c, const Rect& r) {
    Op& op = Add(Kind::FillEllipse);
    op.color = c;
    op.rect = r;
}

void RecordingCanvas::Text(const std::string& text, const Font& f, Color c, Point p) {
    Op& op = Add(Kind::Text);
    op.text = text;
    op.font = f;
    op.color = c;
    op.from = p;
}

void RecordingCanvas::StretchImage(const Bitmap& b, const Rect& r) {
    Op& op = Add(Kind::StretchImage);
    op.bitmap = b;
    op.rect = r;
}

void RecordingCanvas::Flush() { Add(Kind::Flush); }

// Returns copies, which outlive a later Forget.
std::vector<RecordingCanvas::Op> RecordingCanvas::OfKind(Kind k) const {
    std::vector<Op> out;
    for (const Op& op : m_ops)
        if (op.kind == k) out.push_back(op);
    return out;
}

}  // namespace views
