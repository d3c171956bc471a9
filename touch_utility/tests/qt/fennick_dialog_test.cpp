// The dialog's controls on the real dialog, offscreen: the refresh from the
// settings record, the setting handlers, their silence during a mapping,
// Default, Help, and the identification prompt. Screenshots of the dialog
// and the prompt go next to the test program.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <memory>

#include "platform/Ini.h"
#include "touch_utility/qt/GlidraDlg.h"
#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::Lines;
using fennick::testing::PartsRig;

namespace {

// Each test writes a Fennick.ini, builds the dialog on the rig's services and drives its widgets
// with synthetic clicks and keys. Results are read in up to three places: the widgets, the live
// settings record behind them, and the commands logged for the controller, which Take() hands
// over. Open() has to run first, because dlg is null until then and the other helpers go through
// it. Questions the dialog asks are answered from a queue filled before the action that raises
// them.
class DialogControls : public ::testing::Test, public PartsRig {
protected:
    // Destroys the dialog while the tray icon and the rig's timers, session and parts it was built
    // on still exist.
    ~DialogControls() override { dlg.reset(); }
    // Fennick.ini with Monitor0 mapped to the rig's controller.
    void Open(const std::string& glidraKeys, const std::string& monitor0, const std::string& more = "") {
        ASSERT_TRUE(
            WriteSettings("MultiMonitor=1\r\n" + glidraKeys,
                          Record(0, 1, 0x101, uniqueId,
                                 "Device_Path=" + info.devicePath + "\r\nDispName=DP-1\r\nIsPrimary=1\r\n" + monitor0) +
                              more));
        dlg = std::make_unique<CGlidraDlg>(CoreServices{timers, session, notifier, touch, glidra, glidra}, tray);
        dlg->Start();
        dlg->core().ShowDialog();
        // Drops the commands logged during startup, so that a later Take() compares only what the
        // test's own steps sent.
        Take();
    }
    // Finds the control by id and checks its widget type; a missing control or another type fails
    // the test with the id. The check is an EXPECT because a fatal ASSERT cannot be used in a
    // function that returns a value.
    template <class W>
    W* Control(int id) {
        W* w = qobject_cast<W*>(dlg->control(id));
        EXPECT_TRUE(w) << id;
        return w;
    }
    // A reference into the running core's options, not the ini file, so it shows a handler's
    // change before anything is saved.
    MonitorData& Rec() { return dlg->core().options().Monitor[0]; }
    // A click on the button of id where its box or text is (check boxes and
    // radio buttons take clicks there only).
    void Click(int id) {
        QAbstractButton* b = Control<QAbstractButton>(id);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    void Save(QWidget* w, const char* name) { w->grab().save(QCoreApplication::applicationDirPath() + "/" + name); }

    CTrayIcon tray;
    std::unique_ptr<CGlidraDlg> dlg;
};

TEST_F(DialogControls, RefreshShowsTheRecordAndMakesSilentTheSpeaker) {
    Open("MultiTouch=0\r\n",
         "PlayMethod=1\r\nFrequency=1200\r\nDuration=30\r\nTouchDown=0\r\nFW_Ver=37\r\nXML_ID1=ab12\r\n");
    EXPECT_EQ(dlg->windowTitle(), "Fennick v T.22f");
    // The file says 1, but the record holds 2 after loading, which is why the speaker button is
    // the checked one below.
    EXPECT_EQ(Rec().PlayMethod, 2);
    EXPECT_TRUE(Control<QRadioButton>(ctl::kSpeaker)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(ctl::kBuzzer)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(ctl::kClickOnRelease)->isChecked());
    // The check box is the inverse of MultiTouch: 0 in the file checks it, 1 clears it.
    EXPECT_TRUE(Control<QCheckBox>(ctl::kGlidra)->isChecked());
    EXPECT_EQ(Control<QSlider>(ctl::kFrequency)->value(), 1200);
    EXPECT_EQ(Control<QSlider>(ctl::kDuration)->value(), 30);
    EXPECT_EQ(Control<QLabel>(ctl::kFwIdLabel)->text(), "FW ID: 37");
    EXPECT_EQ(Control<QLabel>(ctl::kXmlId1Label)->text(), "XML ID1: AB12");
    EXPECT_EQ(Control<QLabel>(ctl::kUtilLabel)->text(), "UTIL: V3.0");
    EXPECT_EQ(Control<QGroupBox>(ctl::kBeepGroup)->title(), "Current Beep Setting: DP-1 *");
    EXPECT_EQ(Control<QLabel>(ctl::kDisplayModeLabel)->text(),
              "1 display device(s), 1 monitor(s) attached, it is mirror mode !");
    QListWidget* list = Control<QListWidget>(ctl::kMonitorList);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "DP-1 *");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(Control<QComboBox>(ctl::kFingers)->isHidden());
    EXPECT_TRUE(Control<QPushButton>(ctl::kDrawing)->isHidden());
    Save(dlg.get(), "fennick_dialog.png");
}

TEST_F(DialogControls, UpdateButtonShownBelowTheImagesRevisionOnly) {
    for (int fw : {99, 100}) {
        // Without this, the assignment in Open() would construct the second dialog while the first
        // one was still alive.
        dlg.reset();
        Open("", "FW_Ver=" + std::to_string(fw) + "\r\n",
             "[UpdateInfo]\r\nEnable=1\r\nBinAlwaysUpdate=0\r\nBinVer=100\r\n");
        // Revision 99 is below BinVer 100 and shows the button; 100 equals it and hides the
        // button.
        EXPECT_EQ(Control<QPushButton>(ctl::kUpdateFw)->isHidden(), fw == 100) << fw;
    }
}

TEST_F(DialogControls, HandlersStoreTheUsersChoices) {
    Open("MultiTouch=0\r\n", "PlayMethod=0\r\nTouchDown=2\r\nBeepOn=1\r\nFrequency=800\r\n");
    Click(ctl::kSpeaker);
    EXPECT_EQ(Rec().PlayMethod, 2);
    Click(ctl::kClickOnTouch);
    EXPECT_EQ(Rec().TouchDown, 1);
    Click(ctl::kBeepOn);
    EXPECT_EQ(Rec().BeepOn, 0);
    Control<QSlider>(ctl::kFrequency)->setValue(1500);
    EXPECT_EQ(Rec().Frequency, 1500);
    // 1500 Hz for 20 ms is 30 periods, so the expected size is 44 + 2 * 30 * 29 = 1784.
    EXPECT_EQ(Rec().WaveSize, 44 + 2 * 30 * 29) << "the tone was rebuilt for 1500 Hz, 20 ms";
    // The check box: digitizer reporting, and back.
    Click(ctl::kGlidra);
    EXPECT_EQ(dlg->core().options().MultiTouch, 1);
    EXPECT_FALSE(Control<QComboBox>(ctl::kRegion)->isEnabled());
    Click(ctl::kGlidra);
    EXPECT_EQ(dlg->core().options().MultiTouch, 0);
    // Two entries in all: the first click on the check box sent C0:21 and the second C0:1. The
    // sound, touch mode and slider changes before them sent no command.
    EXPECT_EQ(Take(), (Lines{"C0:21", "C0:1"}));

    // The region: No keeps the stored one.
    QComboBox* region = Control<QComboBox>(ctl::kRegion);
    prompts.QueueAnswer(plat::Answer::No);
    QTest::keyClick(region, Qt::Key_Down);
    EXPECT_TRUE(prompts.Saw("Some touch area will be disabled."));
    EXPECT_EQ(Rec().MouseEventRegion, 0);
    // The combo box has to return to 0 along with the record; the next Down key then moves it from
    // 0 to 1 again and asks once more.
    EXPECT_EQ(region->currentIndex(), 0);
    prompts.QueueAnswer(plat::Answer::Yes);
    QTest::keyClick(region, Qt::Key_Down);
    EXPECT_EQ(Rec().MouseEventRegion, 1);
}

TEST_F(DialogControls, NoOnTheFingerQuestionSendsTheOldCountAgain) {
    Open("MultiTouch=1\r\nOption=8\r\n", "NTouch_Idx=0\r\n");
    QComboBox* fingers = Control<QComboBox>(ctl::kFingers);
    EXPECT_FALSE(fingers->isHidden());
    EXPECT_TRUE(fingers->isEnabled());
    prompts.QueueAnswer(plat::Answer::No);
    QTest::keyClick(fingers, Qt::Key_Down);  // "5"
    EXPECT_TRUE(prompts.Saw("The finger number have been changed."));
    // The new choice goes out as C4:5 even though the answer is No; C4:A then puts the controller
    // back in step with index 0, which the record and the combo box still hold.
    EXPECT_EQ(Take(), (Lines{"C4:5", "C4:A"}));
    EXPECT_EQ(Rec().NTouch_Idx, 0);
    EXPECT_EQ(fingers->currentIndex(), 0);
}

TEST_F(DialogControls, HandlersDoNothingWhileAMappingRuns) {
    Open("MultiTouch=0\r\n", "BeepOn=1\r\nFrequency=800\r\nTouchDown=2\r\n");
    // Sets the flag by hand, so the handlers see a running mapping without a prompt or a
    // countdown.
    dlg->core().state().MappingBusy = true;
    Click(ctl::kBeepOn);
    Click(ctl::kClickOnTouch);
    Click(ctl::kDefault);
    QSlider* frequency = Control<QSlider>(ctl::kFrequency);
    frequency->setValue(1500);
    EXPECT_EQ(Rec().BeepOn, 1);
    EXPECT_EQ(Rec().TouchDown, 2);
    // This also covers the Default click, which would have left 1000 here. BeepOn 1 and TouchDown
    // 2 equal the defaults and could not show it.
    EXPECT_EQ(Rec().Frequency, 800);
    EXPECT_EQ(frequency->value(), 800) << "the slider shows the stored value again";
    EXPECT_EQ(Take(), Lines{});
    dlg->close();
    EXPECT_TRUE(dlg->isVisible()) << "no close while mapping";
}

TEST_F(DialogControls, DefaultRestoresTheDefaultsWhichTheCloseSaves) {
    // The values given here all differ from the defaults, for example Duration 20 against 50 and
    // MouseEventRegion 3 against 0, so a setting that Default skipped would show up in the saved
    // file.
    Open("MultiTouch=0\r\n",
         "BeepOn=0\r\nFrequency=800\r\nDuration=20\r\nPlayMethod=2\r\nTouchDown=1\r\nMouseEventRegion=3\r\n");
    Click(ctl::kDefault);
    EXPECT_EQ(Take(), (Lines{"C4:A", "C0:21"}));
    EXPECT_EQ(Control<QSlider>(ctl::kFrequency)->value(), 1000);
    EXPECT_EQ(Control<QSlider>(ctl::kDuration)->value(), 50);
    EXPECT_FALSE(Control<QCheckBox>(ctl::kGlidra)->isChecked());
    Click(ctl::kClose);
    // Loaded only after the Close click, since that is what writes the restored values; the checks
    // below therefore cover the saving as well.
    const plat::IniFile ini = plat::IniFile::Load(IniPath());
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{{"BeepOn", "1"},
                                                                                     {"Frequency", "1000"},
                                                                                     {"Duration", "50"},
                                                                                     {"PlayMethod", "0"},
                                                                                     {"TouchDown", "2"},
                                                                                     {"MouseEventRegion", "0"},
                                                                                     {"NTouch_Idx", "0"}})
        EXPECT_EQ(ini.Get("Monitor0", key), value) << key;
    EXPECT_EQ(ini.Get("Glidra", "MultiTouch"), "1");
}

TEST_F(DialogControls, HelpShowsTheTextFileReadOnlyOrSaysItIsMissing) {
    ASSERT_TRUE(plat::WriteFileAtomic(cwd.path() + "/help.txt", "Touch the screen.\n"));
    // The name is relative, and the file was written to the rig's working folder, where the dialog
    // finds it.
    Open("Help_File=help.txt\r\n", "");
    Click(ctl::kHelp);
    ASSERT_TRUE(dlg->helpViewer());
    EXPECT_EQ(dlg->helpViewer()->text(), "Touch the screen.\n");
    EXPECT_TRUE(dlg->helpViewer()->isVisible());

    // Changing the live option is enough: the name is read at the click, so the dialog need not be
    // opened again.
    dlg->core().options().Help_File = "gone.txt";
    Click(ctl::kHelp);
    EXPECT_TRUE(prompts.Saw("File not found: gone.txt"));
}

TEST_F(DialogControls, MapDeviceCoversTheMonitorWithThePrompt) {
    Open("MultiTouch=0\r\n", "");
    Click(ctl::kMapDevice);
    EXPECT_TRUE(dlg->core().state().MappingBusy);
    // Advances the rig's clock by 30 identification periods, so the countdown text moves on
    // without real waiting.
    Ticks(30);
    ASSERT_TRUE(dlg->prompt());
    EXPECT_TRUE(dlg->prompt()->isVisible());
    EXPECT_EQ(dlg->prompt()->text(), "Touch on the primary monitor in 10 seconds, 1 seconds");
    Save(dlg->prompt(), "fennick_prompt.png");
    // Esc on the prompt ends the countdown at the next tick.
    QTest::keyClick(dlg->prompt(), Qt::Key_Escape);
    // The key press alone does not stop the timer, so one more period has to pass before the check
    // below.
    Ticks(1);
    EXPECT_FALSE(timers.IsRunning(kTimerIdentifyPrimary));
    EXPECT_TRUE(dlg->isVisible());
}

}  // namespace
