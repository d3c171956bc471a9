// The full-screen window on the offscreen platform: keys, buttons and what
// its canvas shows. Screenshots go to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "platform/qt/QtDispatcher.h"
#include "platform/qt/WindowsFonts.h"
#include "test_program/qt/FullScreenWidget.h"
#include "test_program/views/MatrixView.h"

namespace {

// Relies on main having installed the Qt windows: for another window class the cast would give
// null.
views::FullScreenWidget& Widget(FullScreen& fs) { return *dynamic_cast<views::FullScreenWidget*>(fs.window()); }

// The pictures are for viewing; the tests judge pixels of the window's image instead.
void Save(const QImage& img, const char* name) { img.save(QString(KVX_TEST_OUTPUT_DIR) + "/" + name); }

}  // namespace

TEST(FullScreenWindow, EscClosesTheItemsWindow) {
    FullScreen fs(640, 480, true, 3);
    auto& w = Widget(fs);
    EXPECT_EQ(w.objectName(), "FullScreen");
    EXPECT_EQ(w.windowTitle(), "FullScreen");
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.size(), QSize(640, 480));
    fs.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // F1 works as a toggle, so a second press clears the flag again.
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_TRUE(fs.m_PressF1);
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_FALSE(fs.m_PressF1);
    QTest::keyClick(&w, Qt::Key_F2);
    EXPECT_TRUE(fs.m_PressF2);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(fs.m_PressEsc);
    EXPECT_TRUE(fs.IsDisposed());
    EXPECT_FALSE(w.isVisible());
}

TEST(FullScreenWindow, EscOnThePanelShiftWindowOnlyRaisesTheEvent) {
    // The additional false argument selects the panel-shift kind of window, where Esc is left to
    // the subscriber.
    FullScreen fs(640, 480, true, false, 3);
    auto& w = Widget(fs);
    int caught = 0;
    fs.add_EventCatchEsc([&](FullScreen*) { ++caught; });
    fs.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    // Esc raised the event once but neither set the flag nor hid the window, so the test has to
    // close it itself at the end.
    EXPECT_EQ(caught, 1);
    EXPECT_FALSE(fs.m_PressEsc);
    EXPECT_TRUE(w.isVisible());
    // Its Cancel button sits at the top and does the same.
    EXPECT_EQ(w.cancelButton()->geometry(), QRect(396, 0, 75, 23));
    QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(caught, 2);
    fs.Close();
}

TEST(FullScreenWindow, EnterClearsAndGridTiles) {
    FullScreen fs(480, 320, true, 3);
    auto& w = Widget(fs);
    fs.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    fs.canvas().FillRectangle(views::colors::Red, {0, 0, 480, 320});
    EXPECT_EQ(w.image().pixelColor(10, 10), QColor(255, 0, 0));
    QTest::keyClick(&w, Qt::Key_Return);
    // With grid mode still off, Enter clears the canvas to black.
    EXPECT_EQ(w.image().pixelColor(10, 10), QColor(0, 0, 0));

    fs.touchPanelWidth = 4;
    fs.touchPanelHeight = 2;
    fs.set_GridMode(true);
    // In grid mode the same clearing call paints the tiles, so the panel size and the mode have to
    // be set first.
    fs.clearScreen();
    // 4 x 2 tiles of 120 x 160 pixels: dark where x and y share parity.
    EXPECT_EQ(w.image().pixelColor(10, 10), QColor(40, 40, 40));
    // Pixel (130, 10) lies in tile (1, 0), mixed parity, so light; (130, 170) lies in tile (1, 1),
    // so dark again.
    EXPECT_EQ(w.image().pixelColor(130, 10), QColor(100, 100, 100));
    EXPECT_EQ(w.image().pixelColor(130, 170), QColor(40, 40, 40));
    // Column 119 is the last of tile 0; smoothing across the border would change its colour.
    EXPECT_EQ(w.image().pixelColor(119, 10), QColor(40, 40, 40));  // sharp tile edge
    Save(w.grab().toImage(), "fullscreen_grid.png");
    fs.Close();
}

TEST(FullScreenWindow, CrossAndMatrixScreenshot) {
    FullScreen fs(960, 540, true, 3);
    auto& w = Widget(fs);
    fs.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    fs.clearScreen();
    // These are not pixel coordinates: the pair lands on the middle of the 960 x 540 canvas. The
    // check reads 10 pixels to the right, away from the crossing point.
    fs.drawCross({16383, 16383});
    EXPECT_EQ(w.image().pixelColor(479 + 10, 269), QColor(255, 255, 255));  // on the horizontal arm
    Save(w.grab().toImage(), "fullscreen_cross.png");

    fs.clearScreen();
    const auto m = views::LayoutMatrix(960, 540, 12, 8);
    // The third value picks the colour: true paints column 2 red, false paints column 7 blue.
    views::DrawColumnFailures(fs.canvas(), m, {{2, 2, true}, {7, 7, false}});
    views::DrawRowFailures(fs.canvas(), m, {{5, 5, true}}, false);
    fs.Refresh();
    EXPECT_EQ(w.image().pixelColor(ColumnRect(m, 2).x + 10, 20), QColor(255, 0, 0));
    EXPECT_EQ(w.image().pixelColor(ColumnRect(m, 7).x + 10, 20), QColor(0, 0, 255));
    Save(w.grab().toImage(), "fullscreen_matrix.png");
    fs.Close();
}

// The order matters. Qt needs its application object before any widget exists, and the dispatcher
// and window factory must be in place before the tests create windows.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    plat::qt::UseFormFonts();
    plat::QtDispatcher dispatcher;
    plat::SetDispatcher(&dispatcher);
    views::InstallQtFullScreenWindows();
    const int rc = RUN_ALL_TESTS();
    // Both hooks are withdrawn while the application and dispatcher still exist, so no global
    // pointer outlives the local dispatcher. The test result is kept in rc until then.
    views::SetFullScreenWindowFactory({});
    plat::SetDispatcher(nullptr);
    return rc;
}
