#pragma once
// What the draw test paints for one contact: its pixel on the drawing (with
// the window's F1 / F2 mirroring), a dot, and the stroke that joins it to
// the contact's point of the previous touch frame. Pure drawing on a
// Canvas, so the coordinates are checked on the recording canvas.
#include <array>
#include <vector>

#include "test_program/views/Canvas.h"

namespace views {

// The colours of contact ids 1 .. 10: Red, Lime, SteelBlue, HotPink,
// Orange, White, LightGreen, Cyan, Yellow, Gray.
const std::array<Color, 10>& ContactColors();

// The pixel of a touch at the fractions (fx, fy) of the panel on a drawing
// of width x height: truncated products, mirrored to width - x (mirrorX)
// and height - y (mirrorY).
Point TouchPixel(float fx, float fy, int width, int height, bool mirrorX, bool mirrorY);

// The dot size a paint thickness gives: 0 (a single pixel) for thickness 1,
// otherwise the thickness.
int DotSize(int thickness);

// A dot at c: one pixel for size 0, otherwise a filled circle of that
// diameter centred on c.
void DrawDot(Canvas& canvas, Color color, Point c, int dotSize);

// The four corners of the band of width dotSize from p to c: the angle of
// c - p (a horizontal distance of 0 counts as 1; plus pi when it is
// negative) gives the offset o = (h sin, -h cos) with h = dotSize / 2, and
// the corners are p + o, c + o, c - o, p - o, rounded.
std::vector<Point> StrokeBand(Point p, Point c, int dotSize);

// The stroke from p to c: thickness 1 a sharp line of width 1, thickness 2
// a sharp line of width 2, any other the band filled anti-aliased and
// outlined with a 1-pixel pen.
void DrawStroke(Canvas& canvas, Color color, Point p, Point c, int thickness);

}  // namespace views
