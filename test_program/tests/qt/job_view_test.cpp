// The job view over real widgets, driven by a program run whose worker hands
// every update to the GUI thread. Screenshot to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include "test_program/TestProgram.h"
#include "test_program/qt/QtJobView.h"

namespace {

// An item that walks the bar and writes two stages, noting on which thread
// the widgets were touched.
class StagedItem : public TestItem {
public:
    StagedItem(QWidget* watched) : TestItem({0, 0, "staged"}), m_watched(watched) {
        m_XML_TestType = "ProgFlash";
        m_XML_TestName = "Program Firmware";
    }
    void Execute() override {
        ResetProgress(1, 4);
        SetRichText("Loading file ...", true);
        SetProgress(1, 0);
        SetRichText("Programming ...", true);
        SetProgress(2, 0);
        m_Result = kResultPass;
        m_TestState = ItemPass;
    }
    QWidget* m_watched;
};

}  // namespace

TEST(QtJobView, WorkerUpdatesReachTheWidgetsOnTheGuiThread) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QProgressBar;
    auto* pane = new QTextEdit;
    layout->addWidget(bar);
    layout->addWidget(pane);
    window.resize(455, 160);
    views::QtJobView view(bar, pane);
    EXPECT_TRUE(pane->isReadOnly());

    // Every change of the widgets must come on the GUI thread.
    int offThread = 0;
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&] { offThread += QThread::currentThread() != qApp->thread(); });
    QObject::connect(pane, &QTextEdit::textChanged, [&] { offThread += QThread::currentThread() != qApp->thread(); });

    TestProgram program;
    program.addAfterTestItem(-1, std::make_shared<StagedItem>(&window));
    program.DefProgress(&view);
    window.show();
    ASSERT_TRUE(program.Execute(false));
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(bar->maximum(), 4);
    EXPECT_EQ(bar->value(), 3);
    const std::string text = pane->toPlainText().toStdString();
    EXPECT_NE(text.find("Loading file ...\nProgramming ...\n>>ProgFlash, Program Firmware, PASS, 0000, (null), "),
              std::string::npos);
    EXPECT_NE(text.find(">> PASS <<"), std::string::npos);
    window.grab().save(QString(KVX_TEST_OUTPUT_DIR) + "/job_view.png");
}
