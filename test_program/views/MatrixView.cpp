/*
 * Divides a window into a matrix of channels and draws failing columns, rows and cells on it.
 * LayoutMatrix comes first, since the rectangle and label functions take their geometry from its
 * result. DrawCellFailures also stores hover texts and rectangles in the FullScreen's label grid;
 * FindHover later searches that grid for the pointer, and DrawHover writes what it found.
 */
#include "test_program/views/MatrixView.h"

#include "test_program/measure/FrameMeasure.h"
#include "test_program/views/FullScreen.h"

namespace views {

namespace {

const Font kSmall{"Arial", 8};

Color FailColor(bool below) { return below ? colors::Red : colors::Blue; }

void Numbers(Canvas& c, const std::array<Point, 3>& at, int number) {
    for (const Point& p : at) c.Text(std::to_string(number), kSmall, colors::White, p);
}

}  // namespace

MatrixLayout LayoutMatrix(int W, int H, int nCS, int nCD) {
    MatrixLayout m;
    m.W = W;
    m.H = H;
    // Integer division leaves a remainder that is split between the two sides: W = 1920 with nCS =
    // 50 gives cells 38 wide, 20 pixels over and a left margin of 10.
    m.cellW = W / nCS;
    m.cellH = H / nCD;
    m.left = (W % nCS) / 2;
    m.top = (H % nCD) / 2;
    return m;
}

Rect ColumnRect(const MatrixLayout& m, int col) {
    // The width is 2 less than the cell pitch, which keeps a gap between neighbours. With H = 1080
    // and top = 12 the bar runs from y 14 to 1066, 2 pixels inside the margin at both ends.
    return {col * m.cellW + m.left, m.top + 2, m.cellW - 2, m.H - 2 * m.top - 4};
}

Rect RowRect(const MatrixLayout& m, int row) {
    return {m.left + 2, row * m.cellH + m.top, m.W - 2 * m.left - 4, m.cellH - 2};
}

Rect CellRect(const MatrixLayout& m, int col, int row) {
    return {col * m.cellW + m.left, row * m.cellH + m.top, m.cellW - 2, m.cellH - 2};
}

std::array<Point, 3> ColumnLabelPoints(const MatrixLayout& m, int col) {
    const int x = ColumnRect(m, col).x;
    return {Point{x, 4 * m.top}, Point{x, m.H / 2}, Point{x, m.H - 6 * m.top}};
}

std::array<Point, 3> OpenShortRowLabelPoints(const MatrixLayout& m, int row) {
    const int y = RowRect(m, row).y;
    return {Point{3 * m.left, y}, Point{m.W / 2, y}, Point{m.W - 4 * m.left, y}};
}

std::array<Point, 3> ShortCheckRowLabelPoints(const MatrixLayout& m, int row) {
    const int y = RowRect(m, row).y;
    return {Point{4 * m.left, y}, Point{m.W / 2, y}, Point{m.W - 6 * m.left, y}};
}

void DrawColumnFailures(Canvas& c, const MatrixLayout& m, const std::vector<LineFailure>& failures) {
    for (const LineFailure& f : failures) {
        c.FillRectangle(FailColor(f.below), ColumnRect(m, f.index));
        Numbers(c, ColumnLabelPoints(m, f.index), f.number);
    }
}

void DrawRowFailures(Canvas& c, const MatrixLayout& m, const std::vector<LineFailure>& failures, bool shortCheck) {
    for (const LineFailure& f : failures) {
        c.FillRectangle(FailColor(f.below), RowRect(m, f.index));
        Numbers(c, shortCheck ? ShortCheckRowLabelPoints(m, f.index) : OpenShortRowLabelPoints(m, f.index), f.number);
    }
}

void DrawCellFailures(FullScreen& fs, const MatrixLayout& m, const std::vector<CellFailure>& failures) {
    Canvas& c = fs.canvas();
    for (const CellFailure& f : failures) {
        const Rect r = CellRect(m, f.col, f.row);
        c.FillRectangle(FailColor(f.below), r);
        c.Text(measure::TwoDigits(f.csNumber), kSmall, colors::White, {r.x + 3, r.y - 2});
        c.Text(measure::TwoDigits(f.cdNumber), kSmall, colors::White, {r.x + 3, r.y + 8});
        // Right and bottom are stored as exclusive edges, matching the half-open test in
        // FindHover. Labels of earlier failures stay in the grid unless the caller clears them
        // with ClearLabels.
        fs.SetLabel(f.absCS, f.absCD, f.hover, r.x, r.x + r.width, r.y, r.y + r.height);
    }
}

void DrawPass(Canvas& c, int W, int H) { c.Text("PASS", Font{"Arial", 60}, colors::Lime, {W / 2 - 150, H / 3}); }

Hover FindHover(const FullScreen& fs, int x1, int xn, int y1, int yn, Point p) {
    const int nCS = xn - x1 + 1, nCD = yn - y1 + 1;
    for (int cd = y1; cd <= yn; ++cd) {
        for (int cs = x1; cs <= xn; ++cs) {
            const std::string& text = fs.Label(cs, cd);
            // Cells that passed have no text, and Label also returns an empty one outside the
            // grid, so both are skipped before the bounds are read.
            if (text.empty()) continue;
            const auto [left, right, top, bottom] = fs.LabelBounds(cs, cd);
            if (p.x < left || p.x >= right || p.y < top || p.y >= bottom) continue;
            Hover h;
            h.found = true;
            h.text = text;
            // Near the right or bottom end the text moves to the other side of the pointer to stay
            // in view. With x1 = 0 and xn = 49, nCS is 50, so columns 46 to 49 put it 30 pixels to
            // the left.
            h.at = {cs > nCS - 5 ? p.x - 30 : p.x + 20, cd > nCD - 5 ? p.y - 20 : p.y + 40};
            return h;
        }
    }
    // Reached in the gaps between cells too, since the stored rectangles leave them out.
    return {};
}

void DrawHover(Canvas& c, const Hover& h) {
    if (h.found) c.Text(h.text, kSmall, colors::Lime, h.at);
}

}  // namespace views
