// The main window's side of the jobs: the test program it creates at
// start-up, the execute handler and the reconnect request of a reset wait.
#include "shell/MainForm.h"

#include "platform/Console.h"
#include "platform/Dispatcher.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "shell/tests/ShellTestSupport.h"
#include "simulator/FixtureAttach.h"
#include "test_program/ProcessState.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace BrisvaneGUI;
using namespace shelltest;

class JobHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetSettings(plat::Settings::FromText(SettingsText(m_dir.path() + "/temp")));
        plat::SetConsole(&m_console);
        plat::SetPrompts(&m_prompts);
        plat::dispatcher();
        p_RunBatchFile = false;
        p_RunBatch_VidPid = false;
        g_ProcessGoing = false;
        p_uniqueIdStr.clear();
        m_bench.Add(sim::Profile::FamilyS(kFamilySFirmware, true, kVid));
        WriteTemplate(m_dir.path(), kFamilySFirmware, RowList("S1.3.30", {}, false));
        form = std::make_unique<MainForm>(PadArguments({}), StartupHost{" (WIN 8)", 1920, 1080, m_dir.path()});
        ASSERT_FALSE(form->ExitStatus());
        ASSERT_EQ(form->StartAlgo.Text, "CLOSE");
    }
    void TearDown() override {
        form.reset();
        plat::SetConsole(nullptr);
        plat::SetPrompts(nullptr);
        plat::SetSettings(plat::Settings::FromText(""));
    }

    // The reconnect request as a job's worker raises it.
    void RaiseFromWorker() {
        TestProgram& program = *form->m_TestProgram;
        struct Relay : TestItem {
            using TestItem::TestItem;
        };
        std::thread worker([&] {
            // The program relays its items' requests; raise it the same way.
            Relay item(tp::ItemInit{});
            program.CatchMonitorReset(&item);
        });
        worker.join();
    }

    ScratchDir m_dir;
    sim::SimBench m_bench;
    plat::CaptureConsole m_console;
    plat::ScriptedPrompts m_prompts;
    std::unique_ptr<MainForm> form;
};

TEST_F(JobHandlersTest, TestProgramHasTheDeviceAndTheWindowHandle) {
    EXPECT_EQ(form->m_TestProgram->get_Device(), form->m_BrisvaneDevice.get());
    EXPECT_EQ(form->m_TestProgram->get_MainFormHandle(), form->Handle());
    EXPECT_NE(form->Handle(), 0u);
}

TEST_F(JobHandlersTest, ReconnectRequestRunsOnTheUiThreadUnlessReconnected) {
    BrisvaneDevice& dev = *form->m_BrisvaneDevice;
    form->DeviceDisconnect();
    ASSERT_EQ(form->StartAlgo.Text, "OPEN");
    dev.set_RebootDevice(REBOOT_WAIT_ARRIVAL);

    RaiseFromWorker();
    // Posted, not run on the worker.
    EXPECT_EQ(form->StartAlgo.Text, "OPEN");
    plat::dispatcher().Pump();
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
    EXPECT_EQ(dev.get_RebootDevice(), REBOOT_RECONNECTED);

    // Already reconnected: nothing is done.
    form->DeviceDisconnect();
    dev.set_RebootDevice(REBOOT_RECONNECTED);
    RaiseFromWorker();
    plat::dispatcher().Pump();
    EXPECT_EQ(form->StartAlgo.Text, "OPEN");
}

TEST_F(JobHandlersTest, ThreadRunExecutesTheTestProgram) {
    TestProgram& program = *form->m_TestProgram;
    form->ThreadRun();
    EXPECT_EQ(program.get_Tested(), 1);
    EXPECT_EQ(program.getState(), ProgramPass);

    // Raised on another thread, the run is handed to the UI thread.
    std::thread other([&] { form->CatchExecute(form.get()); });
    other.join();
    EXPECT_EQ(program.get_Tested(), 1);
    plat::dispatcher().Pump();
    EXPECT_EQ(program.get_Tested(), 2);
}

TEST_F(JobHandlersTest, RequestPostedBeforeTheWindowIsGoneIsDropped) {
    form->DeviceDisconnect();
    RaiseFromWorker();
    form.reset();
    plat::dispatcher().Pump();  // must not touch the window
    SUCCEED();
}

}  // namespace
