#pragma once
// The failure matrix the open/short and short-check items show on the
// full-screen window: its layout over the active area, the drawing of failing
// columns, rows and cells, the "PASS" text and the hover text of a cell.
// Layout and hover are pure; drawing goes through the canvas.
#include <array>
#include <string>
#include <vector>

#include "test_program/views/Canvas.h"

class FullScreen;

namespace views {

// W x H window, nCS x nCD active channels: cell width W / nCS, cell height
// H / nCD, left margin (W mod nCS) / 2, top margin (H mod nCD) / 2.
struct MatrixLayout {
    int W = 0, H = 0;
    int cellW = 0, cellH = 0;
    int left = 0, top = 0;
};
// nCS and nCD must be at least 1.
MatrixLayout LayoutMatrix(int W, int H, int nCS, int nCD);

// Column col (0-based in the area) over the whole height.
Rect ColumnRect(const MatrixLayout& m, int col);
// Row row over the whole width.
Rect RowRect(const MatrixLayout& m, int row);
// The cell (col, row).
Rect CellRect(const MatrixLayout& m, int col, int row);

// Where the channel number of a failing column is written: (x, 4 x top),
// (x, H / 2), (x, H - 6 x top).
std::array<Point, 3> ColumnLabelPoints(const MatrixLayout& m, int col);
// Where the number of a failing row is written, at the row's y: the
// open/short item at 3 x left, W / 2, W - 4 x left; the short check at
// 4 x left, W / 2, W - 6 x left.
std::array<Point, 3> OpenShortRowLabelPoints(const MatrixLayout& m, int row);
std::array<Point, 3> ShortCheckRowLabelPoints(const MatrixLayout& m, int row);

// A failing column or row: its place in the area, the number written for
// it, and whether it lies below its limit (Red) or above (Blue).
struct LineFailure {
    int index = 0;
    int number = 0;
    bool below = false;
};
void DrawColumnFailures(Canvas& c, const MatrixLayout& m, const std::vector<LineFailure>& failures);
void DrawRowFailures(Canvas& c, const MatrixLayout& m, const std::vector<LineFailure>& failures, bool shortCheck);

// A failing cell of the per-cell view. absCS and absCD index the label grid;
// csNumber and cdNumber are written (two digits at least).
struct CellFailure {
    int col = 0, row = 0;
    int absCS = 0, absCD = 0;
    int csNumber = 0, cdNumber = 0;
    bool below = false;
    std::string hover;  // "-" or "+" and the distance to the limit
};
// Draws the cells and stores their hover texts and rectangles in the label
// grid of the window (cells outside the grid are drawn but not stored).
void DrawCellFailures(FullScreen& fs, const MatrixLayout& m, const std::vector<CellFailure>& failures);

// "PASS" in Arial 60 pt, Lime, at (W / 2 - 150, H / 3).
void DrawPass(Canvas& c, int W, int H);

// The hover text under the pointer: among the active cells (absolute CS
// x1..xn, CD y1..yn) the one whose stored rectangle holds the pointer
// (left <= x < right, top <= y < bottom) and whose text is not empty. The
// text goes to the pointer + (20, 40); for an absolute CS above nCS - 5 to
// pointer X - 30, for an absolute CD above nCD - 5 to pointer Y - 20.
struct Hover {
    bool found = false;
    std::string text;
    Point at;
};
Hover FindHover(const FullScreen& fs, int x1, int xn, int y1, int yn, Point pointer);
// The hover text in Lime, Arial 8 pt.
void DrawHover(Canvas& c, const Hover& h);

}  // namespace views
