// The touch utility's windows opened offscreen with the fonts the program
// uses: each label, button and field of the main dialog shows its whole
// text at its geometry (font metrics of its font). Screenshots go next to
// the test program as textfit_<window>.png.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontInfo>
#include <QTest>

#include <memory>

#include "platform/qt/WindowsFonts.h"
#include "platform/tests/qt/TextFit.h"
#include "touch_utility/qt/DrawWindow.h"
#include "touch_utility/qt/GlidraDlg.h"
#include "touch_utility/qt/IdentifyPrompt.h"
#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::PartsRig;

namespace {

void ExpectWholeTexts(QWidget& w, const std::string& name) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w)) << name;
    QCoreApplication::processEvents();
    w.grab().save(QCoreApplication::applicationDirPath() + "/textfit_" + QString::fromStdString(name) + ".png");
    const std::vector<plattest::CutText> cuts = plattest::CutTexts(&w);
    EXPECT_TRUE(cuts.empty()) << name << ":\n" << plattest::Describe(cuts);
}

class FennickTextFit : public ::testing::Test, public PartsRig {
protected:
    ~FennickTextFit() override { dlg.reset(); }
    CTrayIcon tray;
    std::unique_ptr<CGlidraDlg> dlg;
};

TEST_F(FennickTextFit, MainDialogAndItsWindows) {
    EXPECT_TRUE(plat::qt::WindowsFontReplacements().contains(QFontInfo(QFont("MS Shell Dlg")).family()));
    ASSERT_TRUE(WriteSettings("MultiMonitor=1\r\nMultiTouch=0\r\n",
                              Record(0, 1, 0x101, uniqueId,
                                     "Device_Path=" + info.devicePath +
                                         "\r\nDispName=DP-1\r\nIsPrimary=1\r\nFW_Ver=37\r\nXML_ID1=ab12\r\n"
                                         "XML_ID2=cd34\r\n")));
    dlg = std::make_unique<CGlidraDlg>(CoreServices{timers, session, notifier, touch, glidra, glidra}, tray);
    dlg->Start();
    dlg->core().ShowDialog();
    Take();
    ExpectWholeTexts(*dlg, "fennick_dialog");

    HelpViewer help;
    ExpectWholeTexts(help, "fennick_help");
    ToolOutputWindow output(nullptr);
    output.Begin("Version check");
    ExpectWholeTexts(output, "fennick_tool_output");
}

}  // namespace
