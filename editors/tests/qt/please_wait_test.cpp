// The please-wait window: its controls as its users drive them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "editors/qt/PleaseWait.h"
#include "editors/tests/qt/EditorQtTestSupport.h"

namespace {

// The test sets up the progress bar directly, then drives the window by its step and status calls
// and checks that bar and label follow.
TEST(PleaseWaitWindow, ShowsStatusAndSteps) {
    PleaseWait w;
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), "Please Wait");
    EXPECT_FALSE(w.isModal());
    EXPECT_EQ(w.label1->text(), "Please wait...");
    EXPECT_EQ(w.label1->pos(), QPoint(12, 9));
    EXPECT_EQ(w.progressBar1->geometry(), QRect(15, 36, 145, 23));

    w.progressBar1->setRange(0, 6);
    w.progressBar1->setValue(0);
    // The range, start value and step size come before the stepping: four steps of 1 from 0 give
    // 4.
    w.setStep(1);
    w.SetStatus("Entering Flash Mode...");
    for (int i = 0; i < 4; ++i) w.PerformStep();
    EXPECT_EQ(w.progressBar1->value(), 4);
    EXPECT_EQ(w.label1->text(), "Entering Flash Mode...");
    EXPECT_TRUE(editors_test::SaveScreenshot(w, "please_wait"));
    // Four more steps from 4 would reach 8, but the bar must stop at 6.
    for (int i = 0; i < 4; ++i) w.PerformStep();
    EXPECT_EQ(w.progressBar1->value(), 6) << "never past the maximum";
}

}  // namespace
