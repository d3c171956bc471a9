// The run of a test program: Execute on the UI thread, the worker that
// runs the items, and the result lines of the test log and the console.
#include "test_program/TestProgram.h"

#include "controller/BrisvaneDevice.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "test_program/ConsoleLog.h"
#include "test_program/ItemFactory.h"

#include <exception>
#include <system_error>

namespace {

// How often, at least, the UI thread looks at the worker and runs its
// pending work; work the worker hands over wakes it at once.
constexpr int64_t kPollMs = 30;

}  // namespace

struct TestProgram::Run {
    std::thread worker;
    std::atomic<bool> done{false};
    // The program was destroyed while Execute still waited in its loop (a
    // handler run by the loop's pumping did it): Execute must not touch it.
    bool orphaned = false;
};

TestProgram::~TestProgram() {
    if (m_run && m_running.load()) {
        // Destroyed while its worker runs (an owner that did not ask
        // Dispose): the worker uses the items and the view until it ends,
        // and on the UI thread it needs the queue served meanwhile.
        plat::Dispatcher& ui = plat::dispatcher();
        while (!m_run->done.load()) {
            if (!ui.IsUiThread()) {
                plat::processClock().SleepMs(kPollMs);
                continue;
            }
            ui.WaitForWork(kPollMs);
            ui.Pump();
        }
        m_run->orphaned = true;
    }
    WaitForWorker();
    clearTestList();
}

void TestProgram::WaitForWorker() {
    if (m_run && m_run->worker.joinable()) m_run->worker.join();
}

bool TestProgram::Execute(bool DisconnectWhenDone, bool RunBatchFile, bool RunBatch_NoStop) {
    // One run at a time: a second Execute (from a handler the loop below
    // runs, say) would share the items and the view with the first.
    if (m_running.exchange(true)) return false;
    WaitForWorker();
    m_DisconnectWhenDone = DisconnectWhenDone;
    m_RunBatchFile = RunBatchFile;
    m_RunBatch_NoStop = RunBatch_NoStop;

    plat::Dispatcher& ui = plat::dispatcher();
    auto run = std::make_shared<Run>();
    try {
        run->worker = std::thread([this, run, queue = &ui] {
            WorkerThread();
            run->done = true;
            queue->Post(nullptr);  // the UI thread's wait ends now
        });
    } catch (const std::system_error&) {
        m_ProgramState = ProgramError;
        m_running = false;
        return false;
    }
    m_run = run;

    std::exception_ptr pumpError;
    while (!run->done.load()) {
        ui.WaitForWork(kPollMs);
        // Work of others that fails must not leave the worker unjoined.
        try {
            ui.Pump();
        } catch (...) {
            if (!pumpError) pumpError = std::current_exception();
        }
    }
    if (!run->orphaned) {
        if (run->worker.joinable()) run->worker.join();
        m_running = false;
    }
    if (pumpError) std::rethrow_exception(pumpError);
    return true;
}

void TestProgram::WorkerThread() {
    Reset();
    m_ProgramState = ProgramRunning;
    ++m_Tested;
    m_Console.clear();
    ShowConsole("");

    bool logWritten = false;
    if (m_RunBatchFile && WriteLog(kBatchStartMarker)) logWritten = true;

    bool failed = false;
    const TestItem* last = nullptr;
    const ItemList items = m_TestList;
    for (const ItemPtr& item : items) {
        last = item.get();
        if (!RunItem(*item, logWritten, failed)) break;
    }

    std::string endLine = failed ? kEndLineFail : kEndLinePass;
    m_ProgramState = failed ? ProgramFail : ProgramPass;
    if (m_RunBatchFile) endLine += std::string(kLineEnd) + kBatchEndMarker;
    if (logWritten) WriteLog(endLine);
    m_Console += kLineEnd + endLine + kLineEnd;

    if (!m_IsKitwellMode)
        ShowConsole(m_Console);
    else if (!failed || !last)
        ShowConsole(endLine);
    else
        ShowConsole(endLine + ", " + CodeText(last->get_Errorcode()) + ", " + last->get_ErrorMsg());
}

bool TestProgram::RunItem(TestItem& item, bool& logWritten, bool& failed) {
    if (m_BrisvaneDevice) m_BrisvaneDevice->WakeUpTouch();
    item.GetVidPid(m_DefinedVID, m_DefinedPID);
    ExecuteGuarded(item);
    const std::string time = GetTimeNow(true, 1);

    const bool passed = item.get_State() == ItemPass;
    std::string line;
    if (passed) {
        line = ResultLine(item.get_XML_TestType(), item.get_XML_TestName(), "PASS", CodeText(0), kNullMessage, time);
        ++m_Passed;
    } else {
        line = ResultLine(item.get_XML_TestType(), item.get_XML_TestName(), "FAIL", CodeText(item.get_Errorcode()),
                          item.get_ErrorMsg(), time);
        ++m_Failed;
        failed = true;
    }
    if (item.get_enLog() && WriteLog(item.getLogContent() + line)) logWritten = true;
    if (item.get_enConsole()) {
        m_Console += item.getConsole() + line + kLineEnd;
        ShowConsole(m_Console);
    }
    switch (item.get_State()) {
    case ItemIdle: m_ProgramState = ProgramIdle; break;
    case ItemPass: m_ProgramState = ProgramPass; break;
    case ItemFail: m_ProgramState = ProgramFail; break;
    case ItemError: m_ProgramState = ProgramError; break;
    }
    return passed || m_RunBatch_NoStop;
}

void TestProgram::ExecuteGuarded(TestItem& item) {
    // An exception escaping an item would end the process through the
    // worker thread: it becomes the item's failure, keeping the code the
    // item had set, or else naming the exception.
    std::string what;
    try {
        item.Execute();
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (int code) {
        what = "error " + std::to_string(code);
    } catch (...) {
        what = "unknown error";
    }
    item.set_State(ItemFail);
    if (item.get_Errorcode() == 0) item.set_ErrorMsg("Exception: " + what);
}

bool TestProgram::WriteLog(const std::string& text) {
    if (!m_Datalog || !m_Datalog->Open()) return false;
    m_Datalog->Write(text);
    m_Datalog->Close();
    return true;
}

void TestProgram::ShowConsole(const std::string& text) {
    tp::JobView& view = m_View ? *m_View : tp::NullJobView();
    plat::dispatcher().RunAndWait([&] { view.SetText(text); });
}

// ---------------------------------------------------------------------------

void TestProgram::DefProgress(tp::JobView* view) {
    m_View = view;
    for (const ItemPtr& i : m_TestList) i->DefProgress(view);
}

void TestProgram::DefConnection(WindowHandle button) {
    m_startAlgo = button;
    for (const ItemPtr& i : m_TestList) i->DefConnection(button);
}

void TestProgram::PrepareEnv(WindowHandle panel, WindowHandle form, int32_t width, int32_t height) {
    for (const ItemPtr& i : m_TestList) {
        switch (tp::ItemFactory::instance().ClassOf(*i).traits.prepareEnv) {
        case tp::PrepareSize::None: break;
        case tp::PrepareSize::Program: i->PrepareEnv(panel, form, width, height); break;
        case tp::PrepareSize::Screen: i->PrepareEnv(panel, form, m_ScreenWidth, m_ScreenHeight); break;
        }
    }
}

void TestProgram::Reset() {
    m_ProgramState = ProgramIdle;
    m_Console.clear();
    for (const ItemPtr& i : m_TestList) i->Reset();
}

void TestProgram::StartLot(const std::string&) {
    if (!m_Datalog)
        m_Datalog = std::make_unique<Datalog>(kTestLogName);
    else
        m_Datalog->setFileName(kTestLogName);
    m_Tested = 0;
    m_Passed = 0;
    m_Failed = 0;
}

void TestProgram::StopLot() {
    if (m_Datalog) m_Datalog->Close();
}
