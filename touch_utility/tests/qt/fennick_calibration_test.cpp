// The calibration window on the real dialog, offscreen: the "Calibration"
// button opens it over its monitor, the targets and the captured points
// are circles of their colours in its pixels, the countdown is in its
// centre, Esc closes it. The screenshot goes next to the test program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "platform/Dispatcher.h"
#include "touch_utility/qt/GlidraDlg.h"
#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::OneContact;
using fennick::testing::PartsRig;

namespace {

class CalibrationWindowTest : public ::testing::Test, public PartsRig {
protected:
    ~CalibrationWindowTest() override { dlg.reset(); }
    void Open() {
        ASSERT_TRUE(WriteSettings(
            "MultiTouch=0\r\nMultiMonitor=1\r\nOption=2\r\nPrimaryCX=800\r\nPrimaryCY=600\r\n",
            Record(0, 1, 0x101, uniqueId, "Device_Path=" + info.devicePath + "\r\nCX=800\r\nCY=600\r\n")));
        dlg = std::make_unique<CGlidraDlg>(CoreServices{timers, session, notifier, touch, glidra, glidra}, tray);
        dlg->Start();
        dlg->core().ShowDialog();
        glidra.versionQueries().Join();
    }
    CalibrationWindow* Window() {
        return glidra.calibrationWindow() ? dynamic_cast<CalibrationWindow*>(glidra.calibrationWindow()->surface())
                                          : nullptr;
    }
    // 119 reports on target k: the target is finished.
    void FinishTarget(int k) {
        const CalPoint t = glidra.calibration().state().targets[static_cast<size_t>(k)];
        for (int i = 0; i < 119; ++i) Deliver(OneContact(true, P(t.x, 800), P(t.y, 600)));
    }
    // Whether some pixel of the square of side 2r around (x, y) is black.
    static bool HasBlack(const QImage& img, int x, int y, int r) {
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i)
                if (img.pixelColor(i, j) == QColor(0, 0, 0)) return true;
        return false;
    }
    static int P(int pixel, int size) { return (pixel * 32768 + size - 1) / size; }

    CTrayIcon tray;
    std::unique_ptr<CGlidraDlg> dlg;
};

TEST_F(CalibrationWindowTest, TargetsCirclesCountdownAndEscape) {
    Open();
    auto* button = qobject_cast<QPushButton*>(dlg->control(ctl::kCalibration));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    CalibrationWindow* w = Window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->geometry(), QRect(0, 0, 800, 600));

    QImage shot = w->grab().toImage();
    const QColor green(0, 255, 0), orange(255, 128, 0), grey(128, 128, 128);
    EXPECT_EQ(shot.pixelColor(40, 40), green);  // target 0 only
    EXPECT_EQ(shot.pixelColor(760, 40), grey);
    EXPECT_EQ(shot.pixelColor(5, 5), grey);
    EXPECT_TRUE(HasBlack(shot, 400, 300, 15));  // "30" in the centre

    FinishTarget(0);
    FinishTarget(1);
    shot = w->grab().toImage();
    shot.save(QCoreApplication::applicationDirPath() + "/fennick_calibration.png");
    // Targets 0 to 2 green, the points of 0 and 1 orange over them.
    EXPECT_EQ(shot.pixelColor(40, 40), orange);
    EXPECT_EQ(shot.pixelColor(760, 40), orange);
    EXPECT_EQ(shot.pixelColor(40, 560), green);
    EXPECT_EQ(shot.pixelColor(760, 560), grey);
    EXPECT_EQ(shot.pixelColor(40, 40 - 19), orange);  // radius 20
    EXPECT_EQ(shot.pixelColor(40, 40 - 22), grey);

    // The next tick shows 30 again (the capture set 31).
    clock.Advance(1000);
    EXPECT_EQ(glidra.calibrationWindow()->countdownText(), "30");

    QTest::keyClick(w, Qt::Key_Escape);
    plat::dispatcher().Pump();
    QCoreApplication::processEvents();
    EXPECT_EQ(glidra.calibrationWindow(), nullptr);
    EXPECT_FALSE(dlg->core().state().CalibrationCapture);
}

TEST_F(CalibrationWindowTest, AMessageBoxOverTheWindowOutlivesIt) {
    Open();
    glidra.ToggleCalibration();
    CalibrationWindow* w = Window();
    ASSERT_TRUE(w);
    // A box parented to the window while it shows; the window closes
    // (the countdown runs out) under it, then the box is answered.
    QMessageBox* box = new QMessageBox(QMessageBox::NoIcon, "Fennick", "beep fault", QMessageBox::Ok, w);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMessageBox> alive(box);
    box->show();
    glidra.CloseCalibrationWindow(false);
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(box->parent(), nullptr);
    box->close();
    QCoreApplication::processEvents();
}

}  // namespace
