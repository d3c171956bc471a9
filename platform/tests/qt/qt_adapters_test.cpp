#include "platform/qt/QtDispatcher.h"
#include "platform/qt/QtPrompts.h"
#include "platform/tests/DispatcherWaits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace plat;

namespace {

// Pumps the GUI thread until done is set, as the windowed program does while
// a worker runs.
void PumpUntil(Dispatcher& d, const std::atomic<bool>& done) {
    // The 5000 rounds of at least 1 ms each bound the pumping to roughly 5 seconds or more if the
    // flag is never set.
    for (int i = 0; i < 5000 && !done; ++i) {
        d.Pump();
        QThread::msleep(1);
    }
}

}  // namespace

TEST(QtDispatcher, WorkFromAWorkerRunsOnTheGuiThread) {
    QtDispatcher d;
    QThread* gui = QThread::currentThread();
    EXPECT_TRUE(d.IsUiThread());

    std::atomic<bool> done{false};
    QThread* ranOn = nullptr;
    QThread* postedOn = nullptr;
    bool workerIsUi = true;
    std::string error;
    std::thread worker([&] {
        workerIsUi = d.IsUiThread();
        d.RunAndWait([&] { ranOn = QThread::currentThread(); });
        // What the function throws on the GUI thread is thrown again here, in the worker that
        // waits for it.
        try {
            d.RunAndWait([] { throw std::runtime_error("from the GUI thread"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        d.Post([&] {
            postedOn = QThread::currentThread();
            // The flag is set last, so postedOn is already written when the main thread sees it.
            done = true;
        });
    });
    PumpUntil(d, done);
    worker.join();
    EXPECT_FALSE(workerIsUi);
    EXPECT_EQ(ranOn, gui);
    EXPECT_EQ(postedOn, gui);
    EXPECT_EQ(error, "from the GUI thread");

    int inline_ = 0;
    d.RunAndWait([&] { ++inline_; });  // on the GUI thread: at once
    EXPECT_EQ(inline_, 1);
}

TEST(QtDispatcher, WorkHandedOverEndsTheWaitAtOnce) {
    QtDispatcher d;
    plattest::ExpectHandOffsWakeTheWait(d);
}

TEST(QtPrompts, ABoxAskedFromAWorkerIsShownOnTheGuiThread) {
    QtPrompts p;
    QtDispatcher d;
    QThread* boxThread = nullptr;
    QString shownText;
    // Answer the box like a user would: press its "No" button.
    QTimer presser;
    // The box runs its own event loop while it is open, and the timer keeps firing inside it.
    // Ticks before the box appears find no modal widget and do nothing.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxThread = box->thread();
            shownText = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    presser.start(5);

    std::atomic<bool> done{false};
    Answer answer = Answer::None;
    std::thread worker([&] {
        MessageBoxRequest r;
        r.caption = "Brisvane GUI - Message";
        // Markup and "%s" must reach the box unchanged.
        r.text = "<b>Update?</b> %s";
        r.buttons = Buttons::YesNo;
        answer = p.MessageBox(r);
        done = true;
    });
    PumpUntil(d, done);
    worker.join();
    EXPECT_EQ(answer, Answer::No);
    EXPECT_EQ(boxThread, QApplication::instance()->thread());
    EXPECT_EQ(shownText.toStdString(), "<b>Update?</b> %s");
}

TEST(QtPrompts, WindowsFiltersBecomeQtNameFilters) {
    // The patterns come from the part after each bar, and a pattern list already in the label is
    // dropped: "Images (*.bin)" with "*.bin;*.hex" becomes "Images (*.bin *.hex)".
    struct Case {
        const char* windows;
        const char* qt;
    } cases[] = {
        {"XML files (*.xml)|*.xml|All files (*.*)|*.*", "XML files (*.xml);;All files (*.*)"},
        {"Parameter files|*.xml;*.xmls", "Parameter files (*.xml *.xmls)"},
        {"Images (*.bin)|*.bin;*.hex", "Images (*.bin *.hex)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QtFileFilter(c.windows), c.qt) << c.windows;
}

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is constructed, so the default must be set before
    // that. A value from the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
