// The touch data view, the DX/DY entry dialog and the draw test's drawing
// as Qt windows on the offscreen platform. The view's 100 ms timer runs in real time while the
// test moves the virtual clock on. Screenshots go to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "simulator/touch_strokes.h"
#include "test_program/items/DrawBar.h"
#include "test_program/items/TouchFeed.h"
#include "test_program/qt/FullScreenWidget.h"
#include "test_program/qt/TouchDataDialog.h"
#include "test_program/tests/touch_rig.h"

namespace {

// Grabs the widget as it looks at this moment and writes it under the given name. The result of
// the save is not checked, so a missing screenshot fails no test.
void Save(QWidget& w, const char* name) { w.grab().save(QString(KVX_TEST_OUTPUT_DIR) + "/" + name); }

// The Qt windows for the views of one test.
struct QtViews {
    // Each test declares this before its view, because the view's window comes from the installed
    // factory and because the view is then destroyed before the factories are cleared.
    QtViews() { views::InstallQtTouchViews(); }
    // Empty factories put the process-wide setting back, so a later test does not get Qt windows
    // it did not ask for.
    ~QtViews() {
        views::SetTouchDataWindowFactory({});
        views::SetDxDyEntryWindowFactory({});
    }
};

}  // namespace

TEST(TouchViewsWindow, TouchDataViewClosesItselfAtItsTimeOut) {
    touchtest::TouchRig rig({32, 20, 2, 29, 1, 18});
    rig.stream().frame.noise = 400;
    // The last cell holds 65535, the largest 16-bit value, which the maximum field must show at
    // the end without wrapping or clipping.
    rig.stream().frame.cells = {{5, 10, 40000}, {6, 10, 52000}, {6, 11, 65535}};
    QtViews qt;
    ShowTouchData view(&rig.device);
    auto* dialog = dynamic_cast<views::TouchDataDialog*>(view.window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "ShowTouchData");
    EXPECT_EQ(dialog->size(), QSize(1009, 521));

    touchfeed::Ensure(rig.device);
    sim::PlayTouches(*rig.dev, {{200, {{1, 8000, 9000, true, 0}, {2, 24000, 20000, true, 0}}, 0}});
    view.m_Display = true;
    view.m_JetColor = 1;
    view.m_TimeoutExit = 2;
    view.PreSetEnv();
    // 100 ms of virtual time every 20 ms; a screenshot once touches show.
    bool saved = false;
    QTimer advance;
    // ShowDialog blocks below, so the clock can only move from inside its event loop. Virtual time
    // runs five times as fast as real time: 100 ms for every 20 ms.
    QObject::connect(&advance, &QTimer::timeout, [&] {
        rig.bench.clock.Advance(100);
        // Field 1 belongs to the second finger. Text in it means that a frame with both touches
        // has been drawn.
        if (!saved && dialog->isVisible() && !dialog->xField(1)->text().isEmpty()) {
            Save(*dialog, "touch_data_view.png");
            saved = true;
        }
    });
    advance.start(20);
    view.ShowDialog();
    advance.stop();

    EXPECT_TRUE(view.IsClosed());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(saved);
    EXPECT_EQ(dialog->statField(0)->text(), QString::number(view.m_reg_max));
    EXPECT_EQ(dialog->statField(0)->text(), "65535");
    // Fingers are stored from index 0, so the touch with id 2 and x 24000 ends up at index 1.
    EXPECT_EQ(view.m_finger_X_End[1], 24000u);
}

TEST(TouchViewsWindow, DxDyEntryTypingAndOk) {
    QtViews qt;
    DxDyEntry entry(nullptr);
    entry.Min_Width = entry.Min_Height = -5;
    entry.Max_Width = entry.Max_Height = 5;
    auto* dialog = dynamic_cast<views::DxDyEntryDialog*>(entry.window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "DxDyEntry");
    EXPECT_EQ(dialog->size(), QSize(292, 207));
    QLineEdit* dx = dialog->field(DxDyEntry::Field::DeltaX);
    QLineEdit* dy = dialog->field(DxDyEntry::Field::DeltaY);
    EXPECT_EQ(dx->geometry(), QRect(155, 29, 102, 20));
    EXPECT_EQ(dialog->okButton()->geometry(), QRect(84, 138, 125, 33));

    bool checked = false;
    // The zero timer fires only once ShowDialog runs its event loop, so these steps meet an open
    // dialog.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Typing beyond the limit is pulled back to it: 7 becomes 5 and, below, -8 becomes -5.
        // Text that is no number empties the field, which also prepares the click with both fields
        // empty.
        QTest::keyClicks(dx, "7");
        EXPECT_EQ(dx->text(), "5");
        dx->setText("-8");
        EXPECT_EQ(dx->text(), "-5");
        dx->setText("1.2.3");
        EXPECT_EQ(dx->text(), "");
        // Both empty: the dialog stays open with DY focused.
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dy->hasFocus());
        // Keys arrive one at a time, so the unfinished texts "-" and "-2." must survive the check
        // for -2.5 to be reached.
        QTest::keyClicks(dx, "-2.5");
        QTest::keyClicks(dy, "3");
        Save(*dialog, "dxdy_entry.png");
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        checked = true;
    });
    entry.ShowDialog();
    // Shows that the steps ran to their end and that the dialog was not closed by something else
    // before them.
    EXPECT_TRUE(checked);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(entry.Input_Width, -2.5);
    EXPECT_EQ(entry.Input_Height, 3);
}

TEST(TouchViewsWindow, DxDyEntryCloseBox) {
    QtViews qt;
    DxDyEntry entry(nullptr);
    auto* dialog = dynamic_cast<views::DxDyEntryDialog*>(entry.window());
    ASSERT_NE(dialog, nullptr);
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        dialog->close();
    });
    entry.ShowDialog();
    // Closing without OK leaves both values at the marker for no entry, which a caller can tell
    // from a typed 0.
    EXPECT_EQ(entry.Input_Width, DxDyEntry::kNotEntered);
    EXPECT_EQ(entry.Input_Height, DxDyEntry::kNotEntered);
    EXPECT_FALSE(entry.IsOpen());
}

TEST(TouchViewsWindow, DrawTestOnTheFullScreenWidget) {
    touchtest::TouchRig rig;
    DrawBar item({0, 0, "draw", &rig.device});
    item.PrepareEnv(0, 0, 800, 600);
    auto* widget = dynamic_cast<views::FullScreenWidget*>(rig.device.m_FullScreen->window());
    ASSERT_NE(widget, nullptr);
    item.setStrValue("1;0;5");
    item.setLowLimit(3);
    item.setHighLimit(2);
    // Queued before Execute, which runs on this thread and returns only when the item has
    // finished.
    rig.prompts.QueueAnswer(plat::Answer::Yes);
    std::vector<sim::Stroke> strokes = sim::ParallelStrokes(3);
    strokes[1].y1 = 4000;  // a diagonal up
    sim::PlayTouches(*rig.dev, sim::StrokeFrames(strokes, 1000, 600, 20));
    item.Execute();
    EXPECT_EQ(item.getState(), ItemPass);
    EXPECT_EQ(item.get_FingerCount(), 3);
    const QImage& img = widget->image();
    img.save(QString(KVX_TEST_OUTPUT_DIR) + "/draw_test.png");
    // Finger 1 (red) at a quarter of the height, halfway along its stroke.
    EXPECT_EQ(img.pixelColor(400, 150), QColor(255, 0, 0));
    // Three strokes share the 600 rows evenly, so the third lies at three quarters of the height,
    // 450.
    EXPECT_EQ(img.pixelColor(400, 450), QColor(70, 130, 180));  // finger 3, SteelBlue
    EXPECT_EQ(img.pixelColor(400, 10), QColor(0, 0, 0));
}
