#pragma once
// The drawing surface of the test program's views. The full-screen window
// draws through it on a QImage (test_program/qt/); the tests use the
// recording canvas, so that coordinates, colours and texts are asserted without fonts
// or pixels. All coordinates are canvas pixels.
#include <cstdint>
#include <string>
#include <vector>

namespace views {

struct Color {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Color&) const = default;
};

// The named colours the views use (the platform's standard values).
namespace colors {
inline constexpr Color Black{0, 0, 0};
inline constexpr Color White{255, 255, 255};
inline constexpr Color Blue{0, 0, 255};
inline constexpr Color Teal{0, 128, 128};
inline constexpr Color HotPink{255, 105, 180};
inline constexpr Color Red{255, 0, 0};
inline constexpr Color Lime{0, 255, 0};
inline constexpr Color Yellow{255, 255, 0};
}  // namespace colors

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Font {
    std::string family = "Arial";
    double pointSize = 8;
    bool operator==(const Font&) const = default;
};

// A small image drawn stretched (the checkerboard).
struct Bitmap {
    int width = 0, height = 0;
    std::vector<Color> pixels;  // row-major
    Color At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Anti-aliased (true) or sharp drawing of what follows.
    virtual void SetAntiAlias(bool on) = 0;
    virtual void Clear(Color c) = 0;
    virtual void FillRectangle(Color c, const Rect& r) = 0;
    virtual void Line(Color c, int penWidth, Point from, Point to) = 0;
    virtual void FillPolygon(Color c, const std::vector<Point>& points) = 0;
    // The outline of the ellipse inside r.
    virtual void Ellipse(Color c, int penWidth, const Rect& r) = 0;
    // The ellipse inside r, filled.
    virtual void FillEllipse(Color c, const Rect& r) = 0;
    // Text with its top-left corner at p.
    virtual void Text(const std::string& text, const Font& f, Color c, Point p) = 0;
    // The bitmap stretched over r, each pixel a sharp-edged tile.
    virtual void StretchImage(const Bitmap& b, const Rect& r) = 0;
    // Finish pending drawing.
    virtual void Flush() = 0;
};

// Keeps every operation in order.
class RecordingCanvas : public Canvas {
public:
    enum class Kind {
        AntiAlias,
        Clear,
        FillRectangle,
        Line,
        FillPolygon,
        Ellipse,
        Text,
        StretchImage,
        Flush,
        FillEllipse
    };
    struct Op {
        Kind kind{};
        Color color;
        int penWidth = 0;
        Rect rect;       // rectangle, ellipse, image target
        Point from, to;  // line; text position in from
        std::vector<Point> points;
        std::string text;
        Font font;
        bool on = false;  // anti-alias
        Bitmap bitmap;
    };

    RecordingCanvas(int width, int height) : m_width(width), m_height(height) {}
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void SetAntiAlias(bool on) override;
    void Clear(Color c) override;
    void FillRectangle(Color c, const Rect& r) override;
    void Line(Color c, int penWidth, Point from, Point to) override;
    void FillPolygon(Color c, const std::vector<Point>& points) override;
    void Ellipse(Color c, int penWidth, const Rect& r) override;
    void FillEllipse(Color c, const Rect& r) override;
    void Text(const std::string& text, const Font& f, Color c, Point p) override;
    void StretchImage(const Bitmap& b, const Rect& r) override;
    void Flush() override;

    const std::vector<Op>& ops() const { return m_ops; }
    // The operations of one kind, in order.
    std::vector<Op> OfKind(Kind k) const;
    void Forget() { m_ops.clear(); }

private:
    Op& Add(Kind k);
    int m_width, m_height;
    std::vector<Op> m_ops;
};

}  // namespace views
