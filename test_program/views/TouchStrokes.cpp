/*
 * Turns contact positions into pixels and paints them as dots and joining strokes. TouchPixel
 * supplies the points, DotSize turns the paint thickness into a width, and DrawStroke uses
 * StrokeBand for strokes that are not drawn as plain lines. The only state is the constant colour
 * table.
 */
#include "test_program/views/TouchStrokes.h"

#include <cmath>
#include <numbers>

namespace views {

const std::array<Color, 10>& ContactColors() {
    static const std::array<Color, 10> colors{{
        {255, 0, 0},      // Red
        {0, 255, 0},      // Lime
        {70, 130, 180},   // SteelBlue
        {255, 105, 180},  // HotPink
        {255, 165, 0},    // Orange
        {255, 255, 255},  // White
        {144, 238, 144},  // LightGreen
        {0, 255, 255},    // Cyan
        {255, 255, 0},    // Yellow
        {128, 128, 128},  // Gray
    }};
    return colors;
}

Point TouchPixel(float fx, float fy, int width, int height, bool mirrorX, bool mirrorY) {
    // On a width of 800, 0.25 gives 200, or 600 when mirrored.
    int x = static_cast<int>(double(fx) * width);
    int y = static_cast<int>(double(fy) * height);
    if (mirrorX) x = width - x;
    if (mirrorY) y = height - y;
    return {x, y};
}

int DotSize(int thickness) { return thickness == 1 ? 0 : thickness; }

void DrawDot(Canvas& canvas, Color color, Point c, int dotSize) {
    if (dotSize == 0) {
        canvas.FillRectangle(color, {c.x, c.y, 1, 1});
        return;
    }
    canvas.FillEllipse(color, {c.x - dotSize / 2, c.y - dotSize / 2, dotSize, dotSize});
}

std::vector<Point> StrokeBand(Point p, Point c, int dotSize) {
    double dx = double(c.x) - p.x;
    const double dy = double(c.y) - p.y;
    if (dx == 0) dx = 1;
    double angle = std::atan(dy / dx);
    // atan covers only the right half plane, so strokes running left are turned by half a circle.
    if (dx < 0) angle += std::numbers::pi;
    const double h = dotSize / 2.0;
    const double ox = h * std::sin(angle), oy = -h * std::cos(angle);
    auto at = [](Point q, double x, double y) {
        return Point{static_cast<int>(std::lround(q.x + x)), static_cast<int>(std::lround(q.y + y))};
    };
    // From (0, 0) to (10, 0) with size 4 the corners are (0, -2), (10, -2), (10, 2) and (0, 2).
    return {at(p, ox, oy), at(c, ox, oy), at(c, -ox, -oy), at(p, -ox, -oy)};
}

void DrawStroke(Canvas& canvas, Color color, Point p, Point c, int thickness) {
    if (thickness == 1 || thickness == 2) {
        canvas.SetAntiAlias(false);
        canvas.Line(color, thickness, p, c);
        canvas.SetAntiAlias(true);
        return;
    }
    const std::vector<Point> band = StrokeBand(p, c, DotSize(thickness));
    canvas.SetAntiAlias(true);
    canvas.FillPolygon(color, band);
    // The modulo joins the last corner to the first and closes the outline.
    for (size_t i = 0; i < band.size(); ++i) canvas.Line(color, 1, band[i], band[(i + 1) % band.size()]);
}

}  // namespace views
