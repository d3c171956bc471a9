// One open/short run of a test program on a simulated controller, its
// failure matrix in the offscreen full-screen window, ended by Esc typed
// into that window. The item runs on the program's worker; every window
// operation is carried out on the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "test_program/TestProgram.h"
#include "test_program/items/OpenShort.h"
#include "test_program/qt/FullScreenWidget.h"
#include "test_program/tests/panel_rig.h"

TEST(OpenShortWindow, RunEndsWithEscInTheWindow) {
    paneltest::PanelRig rig;
    rig.stream().frame.baseline = 1000;
    rig.Column(3, 10, 100);
    for (uint16_t cs = 0; cs < 16; ++cs) rig.stream().frame.cells.push_back({7, cs, 3000});

    TestProgram program(&rig.device);
    auto item = std::make_shared<OpenShort>(tp::ItemInit{0, 0, "open short", &rig.device});
    item->setStrValue("2;0;1");
    item->setLowLimit(500);
    item->setHighLimit(1500);
    program.addAfterTestItem(-1, item);
    program.set_ScreenSize(800, 500);
    program.PrepareEnv(0, 0, 800, 500);
    ASSERT_TRUE(rig.device.m_FullScreen);
    auto* widget = dynamic_cast<views::FullScreenWidget*>(rig.device.m_FullScreen->window());
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->isVisible());

    // Once the matrix is up, save what it shows and type Esc into it.
    bool typed = false;
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (typed || !widget->isVisible()) return;
        const QImage img = widget->image();
        if (img.pixelColor(3 * 50 + 10, 20) != QColor(255, 0, 0)) return;  // column 3 not drawn yet
        widget->grab().save(QString(KVX_TEST_OUTPUT_DIR) + "/open_short_matrix.png");
        QTest::keyClick(widget, Qt::Key_Escape);
        typed = true;
    });
    esc.start(20);
    program.Execute(false);
    esc.stop();

    EXPECT_TRUE(typed);
    EXPECT_EQ(item->getState(), ItemFail);
    EXPECT_EQ(item->get_Errorcode(), 1102u);
    EXPECT_EQ(program.getState(), ProgramFail);
    EXPECT_TRUE(rig.device.m_FullScreen->m_PressEsc);
    EXPECT_TRUE(rig.device.m_FullScreen->IsDisposed());
    EXPECT_NE(program.getConsole().find(">>OpenShort, Open Short - Avg, FAIL, 1102, CS_MIN Is Error, "),
              std::string::npos)
        << program.getConsole();
    // Row 7 above: its band crosses the window at 500 / 10 = 50 per row.
    const QImage shown = widget->image();
    EXPECT_EQ(shown.pixelColor(400, 7 * 50 + 10), QColor(0, 0, 255));
}
