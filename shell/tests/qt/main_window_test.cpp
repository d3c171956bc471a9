// The main window over a simulated family S controller on the fixture bus,
// driven by real clicks on the offscreen platform. The firmware and
// configuration jobs are items of the tests' own class, registered under
// the two job class names, which record what the window asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <unistd.h>

#include "shell/MainForm.h"
#include "shell/qt/MainWindow.h"
#include "shell/tests/ShellTestSupport.h"
#include "test_program/ItemFactory.h"

namespace {

using namespace BrisvaneGUI;
using namespace shelltest;

// What the last job item was made with, and how the next one ends.
struct JobRecord {
    // Counts executions across jobs. SetUp zeroes it, so a test can compare it with a plain
    // number: 0 means that no recording job ran, 1 that a click started a single one.
    int runs = 0;
    std::string testName;
    uint32_t subType = 0;
    double low = 0, high = 0;
    std::string file;
};
JobRecord g_job;
// Read at the end of RecordingJob::Execute. It is a global and outlives a test, so SetUp puts it
// back to true after a test that wanted a failure.
bool g_jobPasses = true;

class RecordingJob : public TestItem {
public:
    explicit RecordingJob(const tp::ItemInit& init) : TestItem(init) {
        m_XML_TestType = "ProgFlash";
        m_XML_TestName = init.testName;
    }
    void Execute() override {
        ResetProgress(1, 4);
        SetRichText("Programming ...", true);
        SetProgress(2, 0);
        g_job = {g_job.runs + 1, getTestName(), get_SubType(), get_LowLimit(), get_HighLimit(), get_StrValue()};
        m_TestState = g_jobPasses ? ItemPass : ItemFail;
        if (!g_jobPasses) {
            m_ErrorCode = 1902;
            m_ErrorMsg = "Open File Error";
        }
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp, and the test body is then skipped. TearDown still runs,
        // which is harmless since resetting an empty unique_ptr does nothing.
        ASSERT_EQ(chdir(m_dir.path().c_str()), 0);  // the test log of the jobs goes here
        g_job = {};
        g_jobPasses = true;
        // The controller has to be on the bench before the form is made: the form connects at
        // start-up, and the tests expect its identity without pressing OPEN first.
        m_controller = &AddFamilySWithTemplate(m_bench, m_dir.path());
        // The first text of the host becomes the tail of the window title. The title test expects
        // it after the version.
        m_form = std::make_unique<MainForm>(PadArguments({}), StartupHost{" (WIN 8)", 1920, 1080, m_dir.path()});
        ASSERT_FALSE(m_form->ExitStatus());
        m_window = std::make_unique<MainWindow>(*m_form);
        m_window->show();
        // These are names only. The fixture writes no such files, which suffices because
        // RecordingJob stores the path without opening it.
        m_binFile = m_dir.path() + "/fw.bin";
        m_xmlFile = m_dir.path() + "/p.xmls";
    }
    void TearDown() override {
        // The window was built on a reference to the form, so it goes first. Leaving the scratch
        // directory afterwards keeps the process from standing in it when m_dir is destroyed.
        m_window.reset();
        m_form.reset();
        ASSERT_EQ(chdir("/"), 0);
    }

    template <class W>
    W* Widget(const char* name) {
        W* w = m_window->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A click on the control; check boxes and radio buttons take it on
    // their box (their text may end well before their right edge).
    void Click(const char* name) {
        QWidget* w = Widget<QWidget>(name);
        const bool box = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(6, w->height() / 2) : w->rect().center());
    }
    void Choose(const char* box, const std::string& file) {
        m_prompts.QueueFile(file);
        QTest::mouseDClick(Widget<QWidget>(box), Qt::LeftButton);
    }
    bool Enabled(const char* name) { return Widget<QWidget>(name)->isEnabled(); }
    bool Shown(const char* name) { return Widget<QWidget>(name)->isVisibleTo(m_window.get()); }
    std::string Pane() { return Widget<QTextEdit>("richTextBox_Console")->toPlainText().toStdString(); }

    // The order of the members matters. The services need the directory's path and m_prompts
    // refers into the services, while form and window stand last so that they are destroyed before
    // the bench, the registrations and the services they were used with.
    ScratchDir m_dir;
    FormServices m_services{m_dir.path()};
    plat::ScriptedPrompts& m_prompts = m_services.prompts;
    sim::SimBench m_bench;
    sim::SimController* m_controller = nullptr;
    // One class serves both names, so firmware and configuration jobs write to the same g_job and
    // its count runs on across both kinds.
    tp::ScopedItemClass m_firmware{tp::ItemClass::Of<RecordingJob>("ProgFlash", {"ProgFlash"}, {.monitorReset = true})};
    tp::ScopedItemClass m_configuration{
        tp::ItemClass::Of<RecordingJob>("SetupConfig", {"SetupConfig"}, {.monitorReset = true})};
    std::unique_ptr<MainForm> m_form;
    std::unique_ptr<MainWindow> m_window;
    std::string m_binFile, m_xmlFile;
};

TEST_F(MainWindowTest, OpensAtItsPlaceWithTheControlsOfTheLayout) {
    EXPECT_EQ(m_window->windowTitle().toStdString(), "KVX431X(S) KITWELL - V1.0.2.2 (WIN 8)");
    EXPECT_EQ(m_window->pos(), QPoint(710, 229));
    EXPECT_EQ(m_window->size(), QSize(483, 577));
    // Equal limits mean that the window cannot be resized, which the fixed coordinates below rely
    // on.
    EXPECT_EQ(m_window->minimumSize(), m_window->maximumSize());

    struct Expected {
        const char* name;
        // Relative to the parent widget, not to the window. button_Bin_Update at (28, 87) sits in
        // groupBox2 at (17, 347), which puts it at (45, 434) in the window.
        QRect geometry;
        const char* text;
        const char* toolTip;
    } controls[] = {
        {"StartAlgo", {325, 74, 145, 32}, "CLOSE", "Connect or Disconnect the Touch Device"},
        {"button_Xml_Update", {27, 164, 145, 32}, "UPDATE", "Update XML file to FLASH"},
        {"button_Xml_Compare", {279, 164, 145, 32}, "COMPARE", "Compare XML file with FLASH"},
        {"button_Bin_Update", {28, 87, 145, 32}, "UPDATE", "Update BIN file to FLASH"},
        {"button_Bin_Compare", {279, 87, 145, 32}, "COMPARE", "Compare BIN file with FLASH"},
        {"radioButton1", {36, 27, 125, 20}, "Update All", ""},
        {"radioButton3", {36, 50, 400, 20}, "Update All and Restore PFlash (Calibration Data)", ""},
        {"checkBox2", {28, 28, 180, 20}, "Reboot Device", ""},
        {"checkBox1", {221, 27, 200, 20}, "Restore PFlash", ""},
        {"checkBox4", {36, 99, 400, 20}, "Compare will bypass AUTOCAL_GEN_CONF", ""},
    };
    for (const Expected& e : controls) {
        // The common base of push buttons, radio buttons and check boxes lets one loop check them
        // all.
        auto* b = Widget<QAbstractButton>(e.name);
        EXPECT_EQ(b->geometry(), e.geometry) << e.name;
        EXPECT_EQ(b->text().toStdString(), e.text) << e.name;
        EXPECT_EQ(b->toolTip().toStdString(), e.toolTip) << e.name;
    }
    EXPECT_EQ(Widget<QWidget>("groupBox1")->geometry(), QRect(17, 122, 453, 210));
    EXPECT_EQ(Widget<QWidget>("groupBox2")->geometry(), QRect(17, 347, 455, 133));
    EXPECT_EQ(Widget<QWidget>("textBox_Bin")->geometry(), QRect(27, 54, 399, 24));
    EXPECT_EQ(Widget<QWidget>("progressBar_Main")->geometry(), QRect(17, 497, 455, 35));
    // The same rectangle as the progress bar: the lamp takes the bar's place when a job ends.
    EXPECT_EQ(Widget<QWidget>("pictureBox_Green")->geometry(), QRect(17, 497, 455, 35));
    EXPECT_EQ(Widget<QWidget>("richTextBox_Console")->geometry(), QRect(16, 545, 455, 26));
    for (const char* box : {"textBox_SN", "textBox_HWID", "textBox_XmlID1", "textBox_XmlID2", "textBox_Model",
                            "textBox_Xml", "textBox_Bin"})
        EXPECT_TRUE(Widget<QLineEdit>(box)->isReadOnly()) << box;
    EXPECT_TRUE(Widget<QTextEdit>("richTextBox_Console")->isReadOnly());
    EXPECT_EQ(Widget<QWidget>("richTextBox_Console")->focusPolicy(), Qt::NoFocus);

    // Connected at start-up: the identity shows, no file is chosen yet.
    EXPECT_EQ(Widget<QLineEdit>("textBox_Model")->text().toStdString(), "F/W ID : S1.3.30 (r37)");
    // Compared with the form's own field rather than a literal, so this checks that the window
    // copies what the form holds.
    EXPECT_EQ(Widget<QLineEdit>("textBox_XmlID2")->text().toStdString(), m_form->textBox_XmlID2.Text);
    EXPECT_TRUE(Widget<QRadioButton>("radioButton1")->isChecked());
    // The device is connected here, so the missing file alone keeps these disabled.
    for (const char* name : {"button_Xml_Update", "button_Bin_Compare", "radioButton2", "checkBox1"})
        EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_FALSE(Shown("pictureBox_Green"));
    EXPECT_FALSE(Shown("pictureBox_Red"));
    m_window->grab().save(QString(KVX_SCREENSHOT_DIR) + "/main_window.png");
}

TEST_F(MainWindowTest, FileChoiceAndConnectionEnableTheGroups) {
    // Disconnected: a chosen file leaves its group disabled.
    Click("StartAlgo");
    // The button names the action it offers next: OPEN means disconnected, CLOSE connected. The
    // steps below depend on this state, hence the fatal check.
    ASSERT_EQ(Widget<QPushButton>("StartAlgo")->text().toStdString(), "OPEN");
    Choose("textBox_Bin", m_binFile);
    EXPECT_EQ(Widget<QLineEdit>("textBox_Bin")->text().toStdString(), "fw.bin");
    EXPECT_EQ(m_form->m_BinFullName, m_binFile);
    ASSERT_EQ(m_prompts.dialogs().size(), 1u);
    EXPECT_EQ(m_prompts.dialogs()[0].title, "Open BIN File");
    EXPECT_EQ(m_prompts.dialogs()[0].filter, "BIN files (*.bin)|*.bin");
    EXPECT_EQ(m_prompts.dialogs()[0].initialDir, m_dir.path());
    for (const char* name : {"button_Bin_Update", "button_Bin_Compare", "checkBox1", "checkBox2"})
        EXPECT_FALSE(Enabled(name)) << name;

    // OPEN makes it usable; the XML group still has no file.
    Click("StartAlgo");
    ASSERT_EQ(Widget<QPushButton>("StartAlgo")->text().toStdString(), "CLOSE");
    for (const char* name : {"button_Bin_Update", "button_Bin_Compare", "checkBox1", "checkBox2"})
        EXPECT_TRUE(Enabled(name)) << name;
    EXPECT_FALSE(Enabled("button_Xml_Update"));

    // Connected, the XML file enables its whole group at once.
    Choose("textBox_Xml", m_xmlFile);
    // The prompts keep a log of the dialogs, so the BIN dialog is still entry 0 and this one is
    // entry 1.
    EXPECT_EQ(m_prompts.dialogs()[1].title, "Open XML(S) File");
    EXPECT_EQ(m_prompts.dialogs()[1].filter, "XMLS files (*.xmls)|*.xmls|XML files (*.xml)|*.xml");
    for (const char* name : {"button_Xml_Update", "button_Xml_Compare", "radioButton1", "radioButton2", "radioButton3",
                             "checkBox3", "checkBox4"})
        EXPECT_TRUE(Enabled(name)) << name;

    // Cancel forgets the file and disables the group again.
    Choose("textBox_Bin", "");
    EXPECT_EQ(Widget<QLineEdit>("textBox_Bin")->text().toStdString(), "");
    EXPECT_EQ(m_form->m_BinFullName, "");
    EXPECT_FALSE(Enabled("button_Bin_Update"));
}

TEST_F(MainWindowTest, ClicksChooseTheJobsSubType) {
    Choose("textBox_Bin", m_binFile);
    Choose("textBox_Xml", m_xmlFile);
    // The cases build on one another: a click toggles a check box, and its state stays for the
    // following rows. The first row turns both BIN boxes on and gives 3; by the third both are off
    // again and the same button gives 0. checkBox3 and checkBox4 are still on in the last two
    // rows, yet high is 0 there: the XML update takes its low value from the radio buttons, 1 or
    // 2.
    struct Case {
        std::vector<const char*> clicks;
        const char* button;
        int32_t subType;
        const char* testName;
        double low, high;
        std::string file;
    } cases[] = {
        {{"checkBox2", "checkBox1"}, "button_Bin_Update", 3, "Program Firmware", 1, 1, m_binFile},
        // Both boxes again: off; only "Restore PFlash" on.
        {{"checkBox2"}, "button_Bin_Compare", 12, "Compare Firmware", 0, 1, m_binFile},
        {{"checkBox1"}, "button_Bin_Update", 0, "Program Firmware", 0, 0, m_binFile},
        {{"checkBox4"}, "button_Xml_Compare", 20, "Compare Flash (XML)", 0, 1, m_xmlFile},
        {{"checkBox3"}, "button_Xml_Compare", 21, "Compare Flash (XML)", 1, 1, m_xmlFile},
        {{"radioButton2"}, "button_Xml_Update", 1, "Program Flash (XML)", 1, 0, m_xmlFile},
        {{"radioButton3"}, "button_Xml_Update", 2, "Program Flash (XML)", 2, 0, m_xmlFile},
    };
    int runs = 0;
    for (const Case& c : cases) {
        for (const char* box : c.clicks) Click(box);
        Click(c.button);
        ++runs;
        EXPECT_EQ(m_form->m_SubType, c.subType) << c.button;
        // An exact count shows that the click started one job, not none and not two, and that the
        // record compared below is not left over from the row before.
        EXPECT_EQ(g_job.runs, runs) << c.button;
        EXPECT_EQ(g_job.testName, c.testName) << c.subType;
        EXPECT_EQ(g_job.low, c.low) << c.subType;
        EXPECT_EQ(g_job.high, c.high) << c.subType;
        EXPECT_EQ(g_job.file, c.file) << c.subType;
        EXPECT_TRUE(Shown("pictureBox_Green")) << c.subType;
    }
    EXPECT_FALSE(Widget<QRadioButton>("radioButton1")->isChecked());
    // The form keeps its own copy of the radio buttons. Choosing the third must also clear the
    // second there, which the row before had set.
    EXPECT_TRUE(m_form->radioButton3.Checked);
    EXPECT_FALSE(m_form->radioButton2.Checked);
}

TEST_F(MainWindowTest, LampAndVerdictOfAFirmwareUpdate) {
    Choose("textBox_Bin", m_binFile);
    Click("button_Bin_Update");
    EXPECT_TRUE(Shown("pictureBox_Green"));
    EXPECT_FALSE(Shown("pictureBox_Red"));
    EXPECT_FALSE(Shown("progressBar_Main"));
    // The whole text of the pane is compared, so the job's "Programming ..." line must have given
    // way to the verdict.
    EXPECT_EQ(Pane(), ">> PASS <<");
    EXPECT_EQ(Widget<QProgressBar>("progressBar_Main")->maximum(), 4);
    EXPECT_TRUE(Enabled("StartAlgo"));
    EXPECT_TRUE(Enabled("button_Bin_Update"));
    EXPECT_FALSE(g_ProcessGoing);
    // The lamp is the window's own colour over the bar.
    const QImage shot = m_window->grab().toImage();
    // The point lies inside the lamp: the rectangle spans x 17 to 471 and y 497 to 531, and 497 +
    // 17 = 514 is its middle row.
    EXPECT_EQ(shot.pixelColor(240, 514), MainWindow::kGreenLamp);
    shot.save(QString(KVX_SCREENSHOT_DIR) + "/main_window_pass.png");

    // The second job runs in the same window, so the red lamp has to replace a green one that is
    // already showing.
    g_jobPasses = false;
    Click("button_Bin_Update");
    EXPECT_TRUE(Shown("pictureBox_Red"));
    EXPECT_FALSE(Shown("pictureBox_Green"));
    EXPECT_EQ(Pane(), ">> FAIL <<, 1902, Open File Error");
    EXPECT_EQ(m_window->grab().toImage().pixelColor(240, 514), MainWindow::kRedLamp);
    m_window->grab().save(QString(KVX_SCREENSHOT_DIR) + "/main_window_fail.png");
}

TEST_F(MainWindowTest, UnknownDeviceEndsTheJobBeforeTheTestProgram) {
    Choose("textBox_Bin", m_binFile);
    // Taken before the click. The same number afterwards shows that the job ended before the test
    // program counted a run.
    const uint16_t tested = m_form->m_TestProgram->get_Tested();
    // The connection's check passed; the job's gets a bad reply.
    m_controller->faults().Arm(sim::Fault::CorruptReply(0xF4, 5));
    Click("button_Bin_Update");
    EXPECT_EQ(Pane(), "You have connected an unkown device.");
    EXPECT_TRUE(Shown("pictureBox_Red"));
    EXPECT_EQ(g_job.runs, 0);
    EXPECT_EQ(m_form->m_TestProgram->get_Tested(), tested);
    // The early end has to release the controls too, or no further job could be started.
    EXPECT_TRUE(Enabled("button_Bin_Update"));
}

TEST_F(MainWindowTest, XmlJobLeavesTheBinGroupWithoutFileDisabled) {
    Choose("textBox_Xml", m_xmlFile);
    Click("button_Xml_Update");
    ASSERT_EQ(g_job.runs, 1);
    // After a job the groups come back according to their chosen files, not all at once: XML has
    // one, BIN has none.
    EXPECT_TRUE(Enabled("button_Xml_Update"));
    EXPECT_TRUE(Enabled("checkBox3"));
    for (const char* name : {"button_Bin_Update", "button_Bin_Compare", "checkBox1", "checkBox2"})
        EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_TRUE(Enabled("StartAlgo"));
}

// A job asked for while one runs (a click queued during the job's message
// pumping, a second call) is refused where the job starts.
class SecondJobWhileRunning : public TestItem {
public:
    using TestItem::TestItem;
    static inline MainForm* form = nullptr;
    static inline int inner = 0;
    void Execute() override {
        ++inner;
        plat::dispatcher().RunAndWait([] {
            form->button_Bin_Compare_Click();
            form->button_Xml_Update_Click();
            form->StartAlgo_Click();
        });
        m_TestState = ItemPass;
    }
};

TEST_F(MainWindowTest, SecondJobCannotStartWhileOneRuns) {
    // Registered on top of the fixture's ProgFlash entry for the length of this test; SetupConfig
    // still makes a RecordingJob.
    tp::ScopedItemClass nested{tp::ItemClass::Of<SecondJobWhileRunning>("ProgFlash", {"ProgFlash"})};
    SecondJobWhileRunning::form = m_form.get();
    // Statics keep their values between tests, so form and counter are set before the click.
    SecondJobWhileRunning::inner = 0;
    Choose("textBox_Bin", m_binFile);
    Choose("textBox_Xml", m_xmlFile);
    Click("button_Bin_Update");
    // The two counters cover both kinds of nested job: another ProgFlash item would bring inner to
    // 2, and a SetupConfig item would bring g_job.runs to 1.
    EXPECT_EQ(SecondJobWhileRunning::inner, 1);
    EXPECT_EQ(g_job.runs, 0);
    // OPEN/CLOSE was not carried out under the job either.
    EXPECT_EQ(m_form->StartAlgo.Text, "CLOSE");
    EXPECT_TRUE(Shown("pictureBox_Green"));
}

// The operator closes the window while the job runs.
class CloseDuringJob : public TestItem {
public:
    using TestItem::TestItem;
    static inline QWidget* window = nullptr;
    static inline bool shownAfterClose = false;
    void Execute() override {
        plat::dispatcher().RunAndWait([] {
            window->close();
            QApplication::processEvents();
            shownAfterClose = window->isVisible();
        });
        Pause(200);
        m_TestState = ItemPass;
    }
};

TEST_F(MainWindowTest, ClosingDuringAJobWaitsForItsEnd) {
    tp::ScopedItemClass closing{tp::ItemClass::Of<CloseDuringJob>("ProgFlash", {"ProgFlash"})};
    CloseDuringJob::window = m_window.get();
    CloseDuringJob::shownAfterClose = false;
    Choose("textBox_Bin", m_binFile);
    Click("button_Bin_Update");
    // The window stayed in sight with its progress until the job ended ...
    EXPECT_TRUE(CloseDuringJob::shownAfterClose);
    EXPECT_TRUE(Shown("pictureBox_Green"));
    // ... and closes then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window->isVisible(); }));
    EXPECT_FALSE(g_ProcessGoing);
}

TEST_F(MainWindowTest, ActivationMakesANewTestProgramOnlyWithoutAJob) {
    // Kept for comparing addresses only. Once the form has replaced its test program, this pointer
    // must not be followed.
    TestProgram* before = m_form->m_TestProgram.get();
    // Setting the flag by hand stands for a running job. It is global, so it has to be cleared
    // again before the click below and for later tests.
    g_ProcessGoing = true;
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(m_window.get(), &activate);
    EXPECT_EQ(m_form->m_TestProgram.get(), before);
    g_ProcessGoing = false;
    QApplication::sendEvent(m_window.get(), &activate);
    ASSERT_NE(m_form->m_TestProgram.get(), before);
    // The replacement must be tied to the same device and the same form as its predecessor, and
    // the device's touch registration must survive the exchange.
    EXPECT_EQ(m_form->m_TestProgram->get_Device(), m_form->m_BrisvaneDevice.get());
    EXPECT_EQ(m_form->m_TestProgram->get_MainFormHandle(), m_form->Handle());
    EXPECT_TRUE(m_form->m_BrisvaneDevice->m_HidTouch.isRegistered());

    // Jobs run on the new program.
    Choose("textBox_Bin", m_binFile);
    Click("button_Bin_Update");
    EXPECT_EQ(g_job.runs, 1);
}

TEST_F(MainWindowTest, ControllerRemovedOutsideAJobShowsInTheWindow) {
    Choose("textBox_Bin", m_binFile);
    ASSERT_TRUE(Enabled("button_Bin_Update"));
    // The notifier's events come through the GUI thread's queue; the window
    // shows what the form's window procedure made of them.
    for (const std::string& path : m_bench.attachment().Paths()) m_bench.bus.Remove(path);
    // Runs the event loop while it waits, up to Qt's default of five seconds. A plain sleep would
    // leave the queued removal undelivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Widget<QPushButton>("StartAlgo")->text() == "OPEN"; }));
    EXPECT_EQ(Pane(), "Unload device !");
    EXPECT_EQ(Widget<QLineEdit>("textBox_Model")->text().toStdString(), "");
    EXPECT_FALSE(Enabled("button_Bin_Update"));
    // Unlike Cancel, losing the controller keeps the chosen file, so the button above is disabled
    // for want of a connection alone.
    EXPECT_EQ(Widget<QLineEdit>("textBox_Bin")->text().toStdString(), "fw.bin");
}

TEST_F(MainWindowTest, FindTouchDialogClosesOnlyThisProcesssWindowOfThatTitle) {
    EXPECT_FALSE(m_form->FindTouchDialog());
    // A top-level widget without a parent, unknown to the form, so it can be found by its title
    // only.
    QWidget touch;
    touch.setWindowTitle("ShowTouchData");
    touch.show();
    EXPECT_TRUE(m_form->FindTouchDialog());
    EXPECT_TRUE(touch.isVisible());  // closed by a posted request
    QApplication::processEvents();
    EXPECT_FALSE(touch.isVisible());
}

}  // namespace
