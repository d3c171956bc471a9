// The main window's procedure against a simulated family S controller: the
// connection and disconnection on device changes, and the reboot handshake
// of a job's reset wait run by the real test program, its worker and the
// UI thread's queue, on a clock that lets the threads take turns.
#include "shell/MainForm.h"

#include "platform/Console.h"
#include "platform/Dispatcher.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "shell/tests/ShellTestSupport.h"
#include "simulator/FixtureAttach.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/ProcessState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace BrisvaneGUI;
using namespace shelltest;

// Virtual time shared by the UI thread and a job's worker so that they take
// turns: only one of them runs at a time, and time moves on only when both
// wait (asleep, or the worker for the UI thread's queue), to the earliest
// wake-up; equal wake-ups go in the order they were asked for. The
// interplay of the two threads is then the same on every run.
class TurnClock : public plat::Clock {
public:
    explicit TurnClock(plat::VirtualClock& time) : m_time(time) {}
    int64_t SteadyMs() override { return m_time.SteadyMs(); }
    plat::LocalTime LocalNow() override { return m_time.LocalNow(); }
    void SleepMs(int64_t ms) override {
        EnsureMember();
        std::unique_lock<std::mutex> lock(m_mutex);
        --m_running;
        Turn(lock, m_time.SteadyMs() + std::max<int64_t>(ms, 0));
    }
    // The calling thread takes part from now on.
    void Join() {
        std::lock_guard<std::mutex> lock(m_mutex);
        t_member = true;
        ++m_running;
    }
    void Leave() {
        std::lock_guard<std::mutex> lock(m_mutex);
        t_member = false;
        --m_running;
        m_cv.notify_all();
    }
    // A thread about to start takes part from its start: it counts as
    // running until it first waits.
    void Expect() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_expected;
        ++m_running;
    }
    // fn waits for another thread: this thread does not hold the turn
    // meanwhile, and takes it back afterwards.
    void Blocked(const std::function<void()>& fn) {
        EnsureMember();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_running;
            m_cv.notify_all();
        }
        fn();
        std::unique_lock<std::mutex> lock(m_mutex);
        Turn(lock, m_time.SteadyMs());
    }

private:
    // A thread that waits on the clock takes part until it ends.
    void EnsureMember() {
        if (t_member) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        t_member = true;
        t_leaver.clock = this;
        if (m_expected > 0)
            --m_expected;
        else
            ++m_running;
    }
    // Wait (not running) until this thread is the earliest and nobody runs;
    // move time on to its wake-up, then run.
    void Turn(std::unique_lock<std::mutex>& lock, int64_t wakeAt) {
        const std::pair<int64_t, uint64_t> key{wakeAt, m_seq++};
        m_queue.insert(key);
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_running == 0 && *m_queue.begin() == key; });
        m_queue.erase(key);
        ++m_running;
        const int64_t now = m_time.SteadyMs();
        if (wakeAt > now) {
            // Device-side work falls due here, on this thread.
            lock.unlock();
            m_time.Advance(wakeAt - now);
            lock.lock();
        }
    }

    struct Leaver {
        TurnClock* clock = nullptr;
        ~Leaver() {
            if (clock && t_member) clock->Leave();
        }
    };

    plat::VirtualClock& m_time;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_running = 0;
    int m_expected = 0;
    uint64_t m_seq = 0;
    std::set<std::pair<int64_t, uint64_t>> m_queue;
    static thread_local bool t_member;
    static thread_local Leaver t_leaver;
};
thread_local TurnClock::Leaver TurnClock::t_leaver;
thread_local bool TurnClock::t_member = false;

// The process dispatcher with the worker's waits for it taken out of the
// turns.
class TurnDispatcher : public plat::Dispatcher {
public:
    explicit TurnDispatcher(TurnClock& clock) : m_inner(plat::MakeLocalDispatcher()), m_clock(clock) {}
    bool IsUiThread() const override { return m_inner->IsUiThread(); }
    void RunAndWait(std::function<void()> fn) override {
        if (IsUiThread()) {
            fn();
            return;
        }
        m_clock.Blocked([&] { m_inner->RunAndWait(std::move(fn)); });
    }
    void Post(std::function<void()> fn) override { m_inner->Post(std::move(fn)); }
    void Pump() override { m_inner->Pump(); }

private:
    std::unique_ptr<plat::Dispatcher> m_inner;
    TurnClock& m_clock;
};

// What the reset-wait item saw.
struct WaitOutcome {
    int32_t rounds = -1;
    uint32_t code = 0;
    std::vector<int32_t> polls;  // the cell at each reconnect request
} g_outcome;

// The firmware item's reset wait, on the worker.
class ResetWaitItem : public TestItem {
public:
    using TestItem::TestItem;
    void Execute() override {
        if (BeginExecute("ResetWaitItem::Execute()", 10)) {
            m_Result = kResultPass;
            BrisvaneDevice& dev = Device();
            const int token =
                add_EventMonitorReset([&](TestItem*) { g_outcome.polls.push_back(dev.get_RebootDevice()); });
            {
                tp::JobSteps steps(*this);
                g_outcome.rounds = steps.LongResetWait({1909, "Timeout to Reboot Device"});
            }
            remove_EventMonitorReset(token);
            g_outcome.code = m_ErrorCode;
            SettleResult();
        }
    }
};

// A job that asks for no reset while its controller is unplugged and, when
// g_unplug.back, plugged in again; the job itself passes.
struct Unplug {
    sim::SimController* sim = nullptr;
    bool back = false;
    int runs = 0;
} g_unplug;

class UnplugItem : public TestItem {
public:
    using TestItem::TestItem;
    void Execute() override {
        if (BeginExecute("UnplugItem::Execute()", 10)) {
            ++g_unplug.runs;
            g_unplug.sim->Leave();
            Pause(500);
            if (g_unplug.back) {
                g_unplug.sim->Return();
                Pause(500);
            }
            m_Result = kResultPass;
            SettleResult();
        }
    }
};

class HandshakeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetSettings(plat::Settings::FromText(SettingsText(m_dir.path() + "/temp")));
        plat::SetConsole(&m_console);
        plat::SetPrompts(&m_prompts);
        p_RunBatchFile = false;
        p_RunBatch_VidPid = false;
        g_ProcessGoing = false;
        p_uniqueIdStr.clear();
        g_outcome = {};
        m_sim = &m_bench.Add(sim::Profile::FamilyS(kFamilySFirmware, true, kVid));
        WriteTemplate(m_dir.path(), kFamilySFirmware, RowList("S1.3.30", {}, false));
    }
    void TearDown() override {
        g_ProcessGoing = false;
        form.reset();
        plat::SetConsole(nullptr);
        plat::SetPrompts(nullptr);
        plat::SetSettings(plat::Settings::FromText(""));
    }
    void Open() {
        form = std::make_unique<MainForm>(PadArguments({}), StartupHost{" (WIN 8)", 1920, 1080, m_dir.path()});
        ASSERT_FALSE(form->ExitStatus());
        ASSERT_EQ(form->StartAlgo.Text, "CLOSE");
        form->OnHandshakeAnswer = [this](int32_t a) {
            answers.push_back(a);
            if (onAnswer) onAnswer(a);
        };
    }
    // The notifications of the last device change, as the UI thread gets them.
    void Deliver() { plat::dispatcher().Pump(); }
    Message Removal(const std::string& name) {
        return DeviceChangeMessage({plat::hid::DeviceEvent::RemoveComplete, name});
    }
    std::string OurPath() { return m_bench.attachment().Paths().front(); }

    // Runs a one-item program with the reset-wait item as a job, with the
    // turns of the UI thread (this one) and the worker.
    void RunResetWaitJob() {
        TurnClock turns(m_bench.clock);
        TurnDispatcher ui(turns);
        plat::SetClock(&turns);
        plat::SetDispatcher(&ui);
        turns.Join();
        {
            tp::ScopedItemClass cls{
                tp::ItemClass::Of<ResetWaitItem>("ProgFlash", {"ProgFlash"}, {.monitorReset = true})};
            Open();
            if (form) {
                ASSERT_TRUE(form->m_TestProgram->addKitwellItem(0, 0, "fw.bin", false));
                g_ProcessGoing = true;
                // The job's worker takes part from its start.
                turns.Expect();
                form->ThreadRun();
                g_ProcessGoing = false;
                form.reset();
            }
        }
        turns.Leave();
        plat::SetDispatcher(nullptr);
        plat::SetClock(&m_bench.clock);
    }

    // BIN COMPARE from the window with the unplugging job, with the turns of
    // the UI thread (this one) and the job's worker.
    void RunUnplugJob() {
        TurnClock turns(m_bench.clock);
        TurnDispatcher ui(turns);
        plat::SetClock(&turns);
        plat::SetDispatcher(&ui);
        turns.Join();
        {
            tp::ScopedItemClass cls{tp::ItemClass::Of<UnplugItem>("ProgFlash", {"ProgFlash"}, {.monitorReset = true})};
            g_unplug.sim = m_sim;
            form->m_BinFullName = m_dir.path() + "/fw.bin";
            // The worker starts after the job's own checks on this thread;
            // it takes part from its first wait.
            form->button_Bin_Compare_Click();
        }
        turns.Leave();
        plat::SetDispatcher(nullptr);
        plat::SetClock(&m_bench.clock);
    }

    ScratchDir m_dir;
    sim::SimBench m_bench;
    plat::CaptureConsole m_console;
    plat::ScriptedPrompts m_prompts;
    sim::SimController* m_sim = nullptr;
    std::unique_ptr<MainForm> form;
    std::vector<int32_t> answers;
    std::function<void(int32_t)> onAnswer;
};

TEST_F(HandshakeWindowTest, DeviceChangesWithoutAJobConnectAndDisconnect) {
    plat::dispatcher();
    Open();
    BrisvaneDevice& dev = *form->m_BrisvaneDevice;
    const std::string ours = OurPath();

    // Connected: an arrival changes nothing.
    form->WndProc(DeviceChangeMessage({plat::hid::DeviceEvent::Arrival, ours}));
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");

    // Another vendor's controller leaves: ignored.
    form->WndProc(Removal("\\\\?\\hid#vid_04f3&pid_0001#7&9-9&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
    EXPECT_TRUE(dev.m_HidTouch.isDeviceAttached());

    // Ours: closed, "Unload device !".
    form->WndProc(Removal(ours));
    EXPECT_EQ(form->StartAlgo.Text, "OPEN");
    EXPECT_EQ(form->richTextBox_Console.Text, kUnloadDevice);
    EXPECT_FALSE(dev.m_HidTouch.isDeviceAttached());

    // Not attached: "Opening ..." four times, then the whole connection.
    const int64_t before = m_bench.clock.SteadyMs();
    form->WndProc(DeviceChangeMessage({plat::hid::DeviceEvent::Arrival, ours}));
    EXPECT_GE(m_bench.clock.SteadyMs() - before, 400);
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
    EXPECT_EQ(dev.get_RebootDevice(), REBOOT_RECONNECTED);
    EXPECT_TRUE(answers.empty());  // no handshake was armed

    // A configuration change carries no name: the controller is closed.
    form->WndProc(DeviceChangeMessage({plat::hid::DeviceEvent::ConfigChanged, ""}));
    EXPECT_EQ(form->StartAlgo.Text, "OPEN");
}

TEST_F(HandshakeWindowTest, ControllerUnpluggedDuringAJobIsClosedWhenTheJobEnds) {
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "plugged in again" : "left unplugged");
        if (back) m_sim->Return();
        plat::dispatcher().Pump();
        Open();
        BrisvaneDevice& dev = *form->m_BrisvaneDevice;
        g_unplug = {};
        g_unplug.back = back;
        RunUnplugJob();
        ASSERT_EQ(g_unplug.runs, 1);
        EXPECT_FALSE(g_ProcessGoing);
        // The job's verdict stays on the lamp.
        EXPECT_TRUE(form->pictureBox_Green.Visible);
        if (!back) {
            EXPECT_EQ(form->StartAlgo.Text, "OPEN");
            EXPECT_EQ(form->richTextBox_Console.Text, kUnloadDevice);
            EXPECT_FALSE(dev.m_HidTouch.isDeviceAttached());
        } else {
            // Connected again as an arrival outside a job connects: the
            // next job's authenticity check talks to the controller.
            EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
            EXPECT_EQ(form->textBox_Model.Text, "F/W ID : S1.3.30 (r37)");
            EXPECT_EQ(dev.Vnd_Check_HashCode(), 1);
        }
        EXPECT_TRUE(answers.empty());  // no handshake was armed
        form.reset();
    }
}

TEST_F(HandshakeWindowTest, ArmedCellIsAnsweredAtTheNextMessage) {
    plat::dispatcher();
    Open();
    BrisvaneDevice& dev = *form->m_BrisvaneDevice;
    g_ProcessGoing = true;

    // Not armed: passed on, raw input still reaches the touch channel.
    dev.set_RebootDevice(REBOOT_IDLE);
    form->WndProc(Removal(OurPath()));
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
    EXPECT_EQ(dev.get_RebootDevice(), REBOOT_IDLE);

    // Waiting for the removal: a tick is our controller leaving.
    dev.set_RebootDevice(REBOOT_WAIT_REMOVAL);
    Message tick;
    tick.Msg = WM_TIMER;
    form->WndProc(tick);
    EXPECT_EQ(dev.get_RebootDevice(), REBOOT_REMOVED);
    EXPECT_EQ(g_Input_RebootDevice.load(), REBOOT_WAIT_REMOVAL);
    EXPECT_EQ(form->StartAlgo.Text, "OPEN");

    // Waiting for the arrival while the controller is still away: 23.
    m_sim->Leave();
    Deliver();
    dev.set_RebootDevice(REBOOT_WAIT_ARRIVAL);
    form->WndProc(tick);
    EXPECT_EQ(dev.get_RebootDevice(), REBOOT_RECONNECT_FAILED);
    EXPECT_EQ(form->richTextBox_Console.Text, kUnloadDevice);

    // Back, and re-armed: 22.
    m_sim->Return();
    Deliver();
    dev.set_RebootDevice(REBOOT_WAIT_ARRIVAL);
    form->WndProc(tick);
    EXPECT_EQ(dev.get_RebootDevice(), REBOOT_RECONNECTED);
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
    EXPECT_EQ(answers, (std::vector<int32_t>{REBOOT_REMOVED, REBOOT_RECONNECT_FAILED, REBOOT_RECONNECTED}));
}

TEST_F(HandshakeWindowTest, LateReconnectRequestDoesNothingOnceTheItemMovedOn) {
    plat::dispatcher();
    Open();
    BrisvaneDevice& dev = *form->m_BrisvaneDevice;
    const auto raiseFromWorker = [&] {
        std::thread worker([&] {
            struct Relay : TestItem {
                using TestItem::TestItem;
            } item(tp::ItemInit{});
            form->m_TestProgram->CatchMonitorReset(&item);
        });
        worker.join();
    };
    for (int32_t cell :
         {REBOOT_IDLE, REBOOT_RECONNECTED, REBOOT_REMOVED, REBOOT_WAIT_ARRIVAL, REBOOT_RECONNECT_FAILED}) {
        form->DeviceDisconnect();
        dev.set_RebootDevice(REBOOT_WAIT_ARRIVAL);
        raiseFromWorker();
        // The item had its answer (or gave up) before the request ran.
        dev.set_RebootDevice(cell);
        plat::dispatcher().Pump();
        const bool waiting = cell == REBOOT_WAIT_ARRIVAL || cell == REBOOT_RECONNECT_FAILED;
        EXPECT_EQ(form->StartAlgo.Text, waiting ? "CLOSE" : "OPEN") << cell;
    }
}

TEST_F(HandshakeWindowTest, LateReturnIsAnsweredTwiceWithAFailureThenReconnected) {
    // The controller leaves 50 ms after the soft reset and comes back only
    // once the window has failed to reconnect it twice. (Its return is tied
    // to the answers rather than to a delay: how long a connection attempt
    // takes on the virtual clock depends on the channels' reader threads.)
    m_sim->lifecycle().leaveDelayMs = 50;
    m_sim->lifecycle().restart = sim::Lifecycle::Restart::NeverReturn;
    onAnswer = [this](int32_t a) {
        if (a == REBOOT_RECONNECT_FAILED && std::count(answers.begin(), answers.end(), a) == 2) m_sim->Return(true);
    };
    RunResetWaitJob();
    EXPECT_EQ(g_outcome.code, 0u);
    // The first tick, while the item still waits for the removal, closes
    // the controller; the reconnections of the first two arrival waits
    // fail; the third connects.
    EXPECT_EQ(answers, (std::vector<int32_t>{REBOOT_REMOVED, REBOOT_RECONNECT_FAILED, REBOOT_RECONNECT_FAILED,
                                             REBOOT_RECONNECTED}));
    // The item re-armed after each failure and ended its wait at the
    // answer; the full connection may outlast a poll round (the cell then
    // reads busy once).
    ASSERT_FALSE(g_outcome.polls.empty());
    EXPECT_EQ(g_outcome.polls.back(), REBOOT_RECONNECTED);
    for (size_t i = 0; i + 1 < g_outcome.polls.size(); ++i)
        EXPECT_TRUE(g_outcome.polls[i] == REBOOT_RECONNECT_FAILED || g_outcome.polls[i] == REBOOT_BUSY) << i;
    EXPECT_GE(g_outcome.rounds, 2);
    EXPECT_LE(g_outcome.rounds, 3);
    EXPECT_EQ(m_sim->state().resetCounter, 1);
}

TEST_F(HandshakeWindowTest, ReturnOnAnotherPortIsReconnected) {
    m_sim->lifecycle().returnDelayMs = 1500;
    m_sim->lifecycle().returnUsbPort = "3-2";
    RunResetWaitJob();
    EXPECT_EQ(g_outcome.code, 0u);
    EXPECT_NE(m_bench.attachment().Paths().front().find("3-2"), std::string::npos);
}

TEST_F(HandshakeWindowTest, ControllerThatNeverReturnsEndsTheWaitAfter31Rounds) {
    m_sim->lifecycle().restart = sim::Lifecycle::Restart::NeverReturn;
    const int64_t start = m_bench.clock.SteadyMs();
    RunResetWaitJob();
    EXPECT_EQ(g_outcome.rounds, 31);
    EXPECT_EQ(g_outcome.code, 1909u);
    EXPECT_GE(m_bench.clock.SteadyMs() - start, 1000 + 31 * 2000);
    for (int32_t a : answers) EXPECT_NE(a, REBOOT_RECONNECTED);
}

TEST_F(HandshakeWindowTest, ControllerThatNeverLeavesIsReconnectedInPlace) {
    m_sim->lifecycle().restart = sim::Lifecycle::Restart::NeverLeave;
    RunResetWaitJob();
    EXPECT_EQ(g_outcome.code, 0u);
    EXPECT_EQ(g_outcome.rounds, 0);
}

}  // namespace
