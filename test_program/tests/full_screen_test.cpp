/*
 * Drives a full-screen window and the matrix layout helpers without a real screen and compares
 * what they drew with worked pixel coordinates. Drawing calls end up in the window's recording
 * canvas, which the tests query by kind and in drawing order. Records pile up until they are
 * dropped, so counts and indexes cover everything drawn since then. The last test joins the parts:
 * a layout gives the cell rectangles, drawing the failures also stores their hover texts and
 * bounds in the window, and the hover lookup reads them back at a pointer position.
 */
#include "test_program/views/FullScreen.h"

#include <gtest/gtest.h>

#include "test_program/views/MatrixView.h"

using views::HeadlessFullScreenWindow;
using views::RecordingCanvas;
using Kind = RecordingCanvas::Kind;

namespace {

// The cast is unchecked, so it holds only while window() yields a HeadlessFullScreenWindow.
HeadlessFullScreenWindow& Headless(FullScreen& fs) { return *static_cast<HeadlessFullScreenWindow*>(fs.window()); }

}  // namespace

TEST(FullScreenCore, CrossCentreAndLabel) {
    FullScreen fs(1920, 1080, true, 3);
    auto& rec = Headless(fs).recording();
    fs.drawCross({16383, 16383});
    const auto lines = rec.OfKind(Kind::Line);
    ASSERT_EQ(lines.size(), 2u);
    // The arms reach 30 pixels to both sides of the centre (959, 539): 959 - 30 = 929, 959 + 30 =
    // 989, 539 - 30 = 509 and 539 + 30 = 569. The circle's box starts 20 before the centre and is
    // 40 wide, and the label sits 30 right of and below it.
    EXPECT_EQ(lines[0].from, (views::Point{929, 539}));
    EXPECT_EQ(lines[0].to, (views::Point{989, 539}));
    EXPECT_EQ(lines[1].from, (views::Point{959, 509}));
    EXPECT_EQ(lines[1].to, (views::Point{959, 569}));
    EXPECT_EQ(lines[0].color, views::colors::White);
    EXPECT_EQ(lines[0].penWidth, 1);
    const auto circle = rec.OfKind(Kind::Ellipse);
    ASSERT_EQ(circle.size(), 1u);
    EXPECT_EQ(circle[0].rect, (views::Rect{939, 519, 40, 40}));
    const auto text = rec.OfKind(Kind::Text);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "(959, 539)");
    EXPECT_EQ(text[0].from, (views::Point{989, 569}));
    EXPECT_EQ(text[0].font, (views::Font{"Arial", 10}));
    // The cross is drawn sharp.
    EXPECT_FALSE(rec.OfKind(Kind::AntiAlias).back().on);

    // Without this, index 0 below would still return the line and text of the first cross.
    rec.Forget();
    fs.drawCross({0, 0});  // only the quarter inside the canvas shows; no error
    EXPECT_EQ(rec.OfKind(Kind::Line)[0].from, (views::Point{-30, 0}));
    EXPECT_EQ(rec.OfKind(Kind::Text)[0].text, "(0, 0)");
}

TEST(FullScreenCore, ConstructorShapes) {
    struct Case {
        std::function<std::unique_ptr<FullScreen>()> make;
        bool closeOnEsc, antiAlias;
        views::Rect cancel;
    } cases[] = {
        {[] { return std::make_unique<FullScreen>(800, 600, true, false, 3); }, false, true, {396, 0, 75, 23}},
        {[] { return std::make_unique<FullScreen>(800, 600, false, false, 3); }, false, true, {396, -50, 75, 23}},
        {[] { return std::make_unique<FullScreen>(800, 600, true, 3); }, true, true, {396, -50, 75, 23}},
        {[] { return std::make_unique<FullScreen>(800, 600); }, true, false, {396, -50, 75, 23}},
        {[] { return std::make_unique<FullScreen>(800, 600, false); }, false, false, {363, 0, 75, 23}},
    };
    // A cancel button at y = -50 with height 23 ends at -27, above the canvas and out of sight,
    // while y = 0 shows it. The reset button starts out hidden in each of these shapes, since -38
    // + 23 = -15.
    for (const Case& c : cases) {
        auto fs = c.make();
        EXPECT_EQ(fs->get_CloseOnEsc(), c.closeOnEsc);
        EXPECT_EQ(fs->get_AntiAlias(), c.antiAlias);
        EXPECT_EQ(fs->CancelButtonRect(), c.cancel);
        EXPECT_EQ(fs->ResetButtonRect(), (views::Rect{3, -38, 65, 23}));
        EXPECT_FALSE(fs->m_PressF1);
        EXPECT_FALSE(fs->get_GridMode());
        EXPECT_EQ(fs->canvas().Width(), 800);
        EXPECT_EQ(fs->canvas().Height(), 600);
    }
}

TEST(FullScreenCore, KeysAndCancelAction) {
    FullScreen items(640, 480, true, 3);
    items.Show();
    items.KeyPress(FullScreen::Key::F1);
    items.KeyPress(FullScreen::Key::F2);
    items.KeyPress(FullScreen::Key::F1);
    // F1 toggles its flag, so two presses cancel out, and the F2 press between them does not
    // disturb it.
    EXPECT_FALSE(items.m_PressF1);
    EXPECT_TRUE(items.m_PressF2);
    auto& rec = Headless(items).recording();
    items.KeyPress(FullScreen::Key::Enter);
    // The recorder has run since construction, so a count of 1 also shows that Show, F1 and F2
    // cleared nothing.
    EXPECT_EQ(rec.OfKind(Kind::Clear).size(), 1u);
    EXPECT_EQ(rec.OfKind(Kind::Clear)[0].color, views::colors::Black);
    int caught = 0;
    items.add_EventCatchEsc([&](FullScreen*) { ++caught; });
    items.KeyPress(FullScreen::Key::Escape);
    EXPECT_TRUE(items.m_PressEsc);
    EXPECT_TRUE(items.IsDisposed());
    EXPECT_TRUE(Headless(items).closed);
    EXPECT_EQ(caught, 0);

    // This shape has CloseOnEsc off: Escape goes to the handler with the window itself as sender,
    // and the window stays open. The first window closed itself instead and left its handler
    // uncalled.
    FullScreen shift(640, 480, false, false, 3);
    FullScreen* sender = nullptr;
    shift.add_EventCatchEsc([&](FullScreen* s) { sender = s; });
    shift.KeyPress(FullScreen::Key::Escape);
    EXPECT_EQ(sender, &shift);
    EXPECT_FALSE(shift.m_PressEsc);
    EXPECT_FALSE(shift.IsDisposed());
}

TEST(FullScreenCore, GridTiles) {
    FullScreen fs(960, 480, true, 3);
    fs.touchPanelWidth = 3;
    fs.touchPanelHeight = 0;  // counts as 1
    fs.set_GridMode(true);
    auto& rec = Headless(fs).recording();
    fs.clearScreen();
    const auto img = rec.OfKind(Kind::StretchImage);
    ASSERT_EQ(img.size(), 1u);
    EXPECT_EQ(img[0].rect, (views::Rect{0, 0, 960, 480}));
    ASSERT_EQ(img[0].bitmap.width, 3);
    ASSERT_EQ(img[0].bitmap.height, 1);
    const views::Color dark{40, 40, 40}, light{100, 100, 100};
    // The bitmap holds one pixel per tile and is stretched over the canvas, here 3 x 1 pixels over
    // 960 x 480. Tiles alternate like a chessboard: dark where column plus row is even, light
    // where it is odd.
    EXPECT_EQ(img[0].bitmap.At(0, 0), dark);
    EXPECT_EQ(img[0].bitmap.At(1, 0), light);
    EXPECT_EQ(img[0].bitmap.At(2, 0), dark);
    fs.touchPanelHeight = 2;
    EXPECT_EQ(fs.GridBitmap().At(0, 1), light);
    EXPECT_EQ(fs.GridBitmap().At(1, 1), dark);
}

TEST(FullScreenCore, LabelGridBounds) {
    FullScreen fs(100, 100);
    EXPECT_TRUE(fs.SetLabel(126, 78, "+3", 1, 2, 3, 4));
    EXPECT_EQ(fs.Label(126, 78), "+3");
    EXPECT_EQ(fs.LabelBounds(126, 78), (std::array<int, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(fs.SetLabel(127, 0, "x", 0, 0, 0, 0));
    EXPECT_FALSE(fs.SetLabel(0, 79, "x", 0, 0, 0, 0));
    EXPECT_EQ(fs.Label(127, 0), "");
    fs.ClearLabels();
    EXPECT_EQ(fs.Label(126, 78), "");
    EXPECT_EQ(fs.LabelBounds(126, 78), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(MatrixView, LayoutAndRectangles) {
    // 1920 x 1080 over 7 x 5 channels: cells 274 x 216, margins 1 and 0.
    const auto m = views::LayoutMatrix(1920, 1080, 7, 5);
    // 1920 / 7 = 274 with 2 left over, split into a left margin of 1; 1080 / 5 = 216 leaves
    // nothing. Cell (2, 3) then starts at 1 + 2 * 274 = 549 and 3 * 216 = 648, and is 2 smaller
    // than the pitch both ways.
    EXPECT_EQ(m.cellW, 274);
    EXPECT_EQ(m.cellH, 216);
    EXPECT_EQ(m.left, 1);
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(views::CellRect(m, 2, 3), (views::Rect{549, 648, 272, 214}));
    EXPECT_EQ(views::ColumnRect(m, 2), (views::Rect{549, 2, 272, 1076}));
    EXPECT_EQ(views::RowRect(m, 3), (views::Rect{3, 648, 1914, 214}));
    const auto m2 = views::LayoutMatrix(1000, 700, 3, 6);  // margins 0 and 2
    EXPECT_EQ(views::ColumnLabelPoints(m2, 1)[0], (views::Point{333, 8}));
    EXPECT_EQ(views::ColumnLabelPoints(m2, 1)[2], (views::Point{333, 688}));
    const auto m3 = views::LayoutMatrix(1001, 700, 3, 7);  // left margin 1
    // The y of row 1 is 1 * 700 / 7 = 100 for both label styles; they differ in x alone, by 1 at
    // the left edge and 2 at the right.
    EXPECT_EQ(views::OpenShortRowLabelPoints(m3, 1)[0], (views::Point{3, 100}));
    EXPECT_EQ(views::OpenShortRowLabelPoints(m3, 1)[2], (views::Point{997, 100}));
    EXPECT_EQ(views::ShortCheckRowLabelPoints(m3, 1)[0], (views::Point{4, 100}));
    EXPECT_EQ(views::ShortCheckRowLabelPoints(m3, 1)[2], (views::Point{995, 100}));
}

TEST(MatrixView, CellsStoreHoverTextsForWidePanels) {
    // 110 columns (CS 10..119) by 20 rows: every failing cell keeps its text,
    // also beyond column 96.
    FullScreen fs(1920, 1080, true, 3);
    const auto m = views::LayoutMatrix(1920, 1080, 110, 20);
    std::vector<views::CellFailure> cells;
    for (int col : {0, 50, 100, 109}) {
        views::CellFailure f;
        f.col = col, f.row = 4;
        // The panel starts at CS 10, so the drawing column and the absolute CS differ by 10:
        // column 109 is CS 119. The hover lookup below is given the absolute range 10..119.
        f.absCS = 10 + col, f.absCD = 4;
        f.csNumber = col, f.cdNumber = 4;
        f.below = col == 0;
        f.hover = "+" + std::to_string(col);
        cells.push_back(f);
    }
    views::DrawCellFailures(fs, m, cells);
    auto& rec = Headless(fs).recording();
    const auto rects = rec.OfKind(Kind::FillRectangle);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0].color, views::colors::Red);
    EXPECT_EQ(rects[1].color, views::colors::Blue);
    const auto texts = rec.OfKind(Kind::Text);
    // A cell draws two texts, the CS number above the CD number, both padded to two digits.
    EXPECT_EQ(texts[0].text, "00");
    EXPECT_EQ(texts[1].text, "04");
    EXPECT_EQ(texts[0].from, (views::Point{rects[0].rect.x + 3, rects[0].rect.y - 2}));
    EXPECT_EQ(texts[1].from, (views::Point{rects[0].rect.x + 3, rects[0].rect.y + 8}));

    for (size_t i = 0; i < cells.size(); ++i) {
        const views::Rect r = views::CellRect(m, cells[i].col, 4);
        const auto h = views::FindHover(fs, 10, 119, 0, 19, {r.x + 1, r.y + 1});
        ASSERT_TRUE(h.found) << cells[i].col;
        EXPECT_EQ(h.text, cells[i].hover);
        // absolute CS above nCS - 5 = 105 draws left of the pointer
        EXPECT_EQ(h.at.x, cells[i].absCS > 105 ? r.x + 1 - 30 : r.x + 1 + 20);
        EXPECT_EQ(h.at.y, r.y + 1 + 40);
        // The right and bottom edges are outside the cell.
        EXPECT_FALSE(views::FindHover(fs, 10, 119, 0, 19, {r.x + r.width, r.y + 1}).found);
        EXPECT_FALSE(views::FindHover(fs, 10, 119, 0, 19, {r.x + 1, r.y + r.height}).found);
    }
    // A cell near the last rows draws above the pointer.
    fs.SetLabel(12, 17, "-2", 0, 10, 0, 10);
    // The two axes are decided separately: CS 12 stays to the right (5 + 20 = 25), while CD 17
    // moves the text up (5 - 20 = -15).
    EXPECT_EQ(views::FindHover(fs, 10, 119, 0, 19, {5, 5}).at, (views::Point{25, -15}));
}
