// The drawing window and the update's output window on the real dialog,
// offscreen: the "Drawing" button opens the window over its monitor, the
// traces of the touch reports are in its pixels, Exit closes it; the
// configuration tool's lines appear in the output window. Screenshots go
// next to the test program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "platform/Dispatcher.h"
#include "touch_utility/qt/GlidraDlg.h"
#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::C;
using fennick::testing::PartsRig;
using fennick::testing::Report;

namespace {

class DrawingWindow : public ::testing::Test, public PartsRig {
protected:
    ~DrawingWindow() override { dlg.reset(); }
    void Open(const std::string& more = "") {
        ASSERT_TRUE(WriteSettings(
            "MultiTouch=0\r\nMultiMonitor=1\r\nOption=1\r\nPrimaryCX=800\r\nPrimaryCY=600\r\n",
            Record(0, 1, 0x101, uniqueId, "Device_Path=" + info.devicePath + "\r\nCX=800\r\nCY=600\r\n") + more));
        dlg = std::make_unique<CGlidraDlg>(CoreServices{timers, session, notifier, touch, glidra, glidra}, tray);
        dlg->Start();
        dlg->core().ShowDialog();
        glidra.versionQueries().Join();
    }
    DrawWindow* Window() {
        return glidra.drawWindow() ? dynamic_cast<DrawWindow*>(glidra.drawWindow()->surface()) : nullptr;
    }
    // A report, the repaint tick, the paint.
    void Frame(std::initializer_list<C> contacts) {
        Deliver(Report(contacts));
        clock.Advance(20);
        Window()->grab();  // a paint, as the window system would ask for
    }
    static int P(int pixel, int size) { return (pixel * 32768 + size - 1) / size; }

    CTrayIcon tray;
    std::unique_ptr<CGlidraDlg> dlg;
};

TEST_F(DrawingWindow, TracesInThePixelsAndExitCloses) {
    Open();
    QTest::mouseClick(qobject_cast<QPushButton*>(dlg->control(ctl::kDrawing)), Qt::LeftButton);
    DrawWindow* w = Window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->geometry(), QRect(0, 0, 800, 600));
    w->grab();  // the first paint: grey, and the buttons
    Frame({{1, true, P(100, 800), P(100, 600)}, {2, true, P(100, 800), P(300, 600)}});
    Frame({{1, true, P(400, 800), P(100, 600)}, {2, true, P(400, 800), P(300, 600)}});
    Frame({{1, true, P(400, 800), P(250, 600)}});
    const QImage shot = w->grab().toImage();
    shot.save(QCoreApplication::applicationDirPath() + "/fennick_drawing.png");
    EXPECT_EQ(shot.pixelColor(250, 100), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(250, 300), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(400, 180), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(250, 200), QColor(128, 128, 128));
    // Clear at (133, 400, 266, 500), Exit at (534, 400, 667, 500): their faces.
    EXPECT_EQ(shot.pixelColor(140, 405), QColor(128, 128, 200));
    EXPECT_EQ(shot.pixelColor(540, 405), QColor(128, 128, 168));

    // A click on Clear wipes the traces.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(140, 405));
    w->grab();
    EXPECT_EQ(w->grab().toImage().pixelColor(250, 100), QColor(128, 128, 128));
    // A click on Exit closes the window.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(540, 405));
    plat::dispatcher().Pump();
    QCoreApplication::processEvents();
    EXPECT_FALSE(glidra.drawWindow());
    EXPECT_FALSE(dlg->core().state().DrawingCapture);
}

TEST_F(DrawingWindow, TheUpdateShowsTheToolsLines) {
    ASSERT_TRUE(plat::MakeDirs(programDir + "/conf", 0700));
    ASSERT_TRUE(plat::WriteFileAtomic(programDir + "/KVX431X_Kitwell_2010",
                                      "#!/bin/sh\necho \"Update $1\"\necho \"Bin Update Pass !\"\nexit 1\n", 0700));
    Open("[UpdateInfo]\r\nEnable=1\r\nBinVer=40\r\nBinFile=fw.bin\r\n");
    QPushButton* update = qobject_cast<QPushButton*>(dlg->control(ctl::kUpdateFw));
    ASSERT_FALSE(update->isHidden());
    QTest::mouseClick(update, Qt::LeftButton);
    ToolOutputWindow* out = dlg->toolOutput();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->windowTitle(), "Burn_Image_101.bat");
    EXPECT_EQ(out->text(), "Update fw.bin\nBin Update Pass !");
    EXPECT_FALSE(out->isVisible());
    out->show();
    out->grab().save(QCoreApplication::applicationDirPath() + "/fennick_tool_output.png");
    out->hide();
}

}  // namespace
