// The steps the controller jobs share, against a simulated family S
// controller; the reboot handshake cell is answered by the tests the way the
// main window answers it.
#include "test_program/JobSteps.h"

#include "test_program/TestProgram.h"
#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using itemtest::Rig;
using itemtest::ScriptItem;

// The caller supplies the code and text for a timeout, and the tests look for exactly this code on
// the item to see that the step reported it.
constexpr ItemCode kTimeout{1813, "Timeout to Reboot Device"};

// The tests call the steps directly on one shared item. The handler on the item stands in for the
// main window: a wait raises the reconnect request, and the test's answer writes the outcome into
// the reboot cell of the device.
class JobStepsTest : public testing::Test {
protected:
    JobStepsTest() {
        rig.Connect(sim::Profile::FamilyS(itemtest::kFirmwareS));
        // The count goes up before the answer is called, so the first round is 1. Without an
        // answer nothing changes the cell and the wait runs into its timeout.
        item.add_EventMonitorReset([this](TestItem*) {
            ++rounds;
            if (answer) answer(rounds);
        });
        // A job under way: the verdict so far is a pass.
        item.body = [](ScriptItem& i) { i.Pass(); };
        Passing();
    }
    // Scenarios in one test share the item. This clears the code, message and verdict, so a
    // failure left by one does not count against the next.
    void Passing() { item.set_Errorcode(0), item.set_ErrorMsg(""), SetResult(kResultPass); }
    void SetResult(double r) {
        struct Access : ScriptItem {
            static void Set(ScriptItem& i, double v) { static_cast<Access&>(i).m_Result = v; }
        };
        Access::Set(item, r);
    }
    BrisvaneDevice& dev() { return rig.device; }

    Rig rig;
    ScriptItem item{{0, 0, "job", &rig.device}};
    int rounds = 0;
    std::function<void(int round)> answer;
};

TEST_F(JobStepsTest, LongWaitTimesOutAfterItsRoundsRaisingTheReconnectRequest) {
    tp::JobSteps steps(item);
    const int64_t start = rig.bench.clock.SteadyMs();
    // The return value is the number of rounds used, here all 31, with one reconnect request in
    // each.
    EXPECT_EQ(steps.LongResetWait(kTimeout), 31);
    EXPECT_EQ(rounds, 31);
    EXPECT_FALSE(steps.passing());
    EXPECT_EQ(item.get_Errorcode(), 1813u);
    EXPECT_EQ(dev().get_RebootDevice(), REBOOT_IDLE);
    // One second up front and 31 rounds of 2 s make at least 63000 ms, all of it on the virtual
    // clock.
    EXPECT_GE(rig.bench.clock.SteadyMs() - start, 1000 + 31 * 2000);
    // The soft reset went out first, with the guard of the settings.
    const auto frames = rig.Report8Frames();
    // This has to stop the test, since front() on an empty vector is undefined.
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "08 84 09 00 5A 5A");
    const std::string console = item.getConsole();
    EXPECT_NE(console.find("Please wait while watchdog counter expires ...\r\nPlease wait while device reset ...\r\n"),
              std::string::npos);
}

TEST_F(JobStepsTest, LongWaitRearmsAfterAFailedReconnectionAndPasses) {
    answer = [this](int round) { dev().set_RebootDevice(round == 1 ? REBOOT_RECONNECT_FAILED : REBOOT_RECONNECTED); };
    tp::JobSteps steps(item);
    // Round 1 answers with a failed reconnection, which does not end the wait. Round 2 reports
    // success, so the result is 2 and the cell goes back to idle.
    EXPECT_EQ(steps.LongResetWait(kTimeout), 2);
    EXPECT_TRUE(steps.passing());
    EXPECT_EQ(dev().get_RebootDevice(), REBOOT_IDLE);
}

TEST_F(JobStepsTest, LongWaitOfOneRoundKeepsTheCell) {
    tp::JobSteps steps(item);
    // The extra arguments limit the wait to one round and leave the cell as it is. After this
    // timeout it still reads REBOOT_WAIT_ARRIVAL, where the full wait ends with REBOOT_IDLE.
    EXPECT_EQ(steps.LongResetWait({1909, "Timeout to Reboot Device"}, 1, true), 1);
    EXPECT_EQ(item.get_Errorcode(), 1909u);
    EXPECT_EQ(dev().get_RebootDevice(), REBOOT_WAIT_ARRIVAL);
}

TEST_F(JobStepsTest, ShortWaitFollowsRemovalAndArrival) {
    // The first code is for a controller that never leaves, the second for one that leaves and
    // does not return.
    const tp::ResetWaitCodes codes{{1005, "Timeout to Reset Device"}, {1006, "Timeout to Reboot Device"}};
    {
        // Nobody answers: the controller never left.
        tp::JobSteps steps(item);
        steps.ShortResetWait(codes);
        EXPECT_EQ(item.get_Errorcode(), 1005u);
        EXPECT_EQ(dev().get_RebootDevice(), REBOOT_IDLE);
        EXPECT_EQ(item.getConsole().find("Please wait while device reset ..."), std::string::npos);
    }
    Passing();
    {
        // Left after 3 s, back (failed once) after 10 s and 12 s.
        rig.bench.clock.ScheduleIn(3000, [this] { dev().set_RebootDevice(REBOOT_REMOVED); });
        rig.bench.clock.ScheduleIn(10000, [this] { dev().set_RebootDevice(REBOOT_RECONNECT_FAILED); });
        rig.bench.clock.ScheduleIn(12000, [this] { dev().set_RebootDevice(REBOOT_RECONNECTED); });
        tp::JobSteps steps(item);
        steps.ShortResetWait(codes);
        EXPECT_TRUE(steps.passing());
        EXPECT_EQ(dev().get_RebootDevice(), REBOOT_IDLE);
    }
    Passing();
    {
        // Left, never back: 61 rounds of 500 ms.
        rig.bench.clock.ScheduleIn(500, [this] { dev().set_RebootDevice(REBOOT_REMOVED); });
        tp::JobSteps steps(item);
        const int64_t start = rig.bench.clock.SteadyMs();
        steps.ShortResetWait(codes);
        EXPECT_EQ(item.get_Errorcode(), 1006u);
        // The removal after 500 ms leads to the second phase, so the lower bound is 1000 + 61 *
        // 500 = 31500 ms.
        EXPECT_GE(rig.bench.clock.SteadyMs() - start, 1000 + 61 * 500);
    }
}

TEST_F(JobStepsTest, PFlashStoreAndReadBack) {
    {
        tp::JobSteps steps(item);
        steps.StorePFlash({{1804, "Erasing Parameters Error"}, {1805, "Writing Parameters Error"}});
        steps.ReadPFlash({{1806, "Parameters Is Null"}, {1807, "Reading Parameters Error"}});
        EXPECT_TRUE(steps.passing()) << item.get_Errorcode();
    }
    const std::string console = item.getConsole();
    EXPECT_NE(console.find("Erasing Config ...\r\nWriting Config ...\r\nReading Config ...\r\n"), std::string::npos);
    // Writing needs the flash unlocked, so this shows that it is locked again after the store.
    EXPECT_TRUE(rig.sim->state().flashLocked);

    // The legacy firmware id has no store.
    dev().set_firmwareId(2);
    tp::JobSteps legacy(item);
    legacy.StorePFlash({{2407, "Erasing Parameters Error"}, {2408, "Writing Parameters Error"}});
    // The code is 1002 and neither of the two passed in: the refusal of a legacy model has a code
    // of its own, whatever table the caller gives.
    EXPECT_EQ(item.get_Errorcode(), 1002u);
    EXPECT_EQ(item.get_ErrorMsg(), "Not support legacy model");
    EXPECT_NE(item.getConsole().find("Warning: P-Flash feature is not supported in this version.\r\n"),
              std::string::npos);
}

TEST_F(JobStepsTest, ReadBackCodesComeFromTheCallersTable) {
    struct Case {
        const char* name;
        bool unplugged;  // the touch channel is gone: no image read
        uint32_t code;
        const char* warning;
    };
    // The order matters. The touch channel is detached for the second case and not attached again,
    // so a case that needs it has to come before that one.
    const Case cases[] = {
        {"no identification parameters", false, 2009, "Warning: Identification Parameters Is Null !!"},
        {"no image", true, 2005, "Warning: Configuration error !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Passing();
        if (c.unplugged) dev().m_HidTouch.detachUsbDevice();
        tp::JobSteps steps(item);
        // Both cases pass the same table, so the code on the item shows which stage failed: 2009
        // for missing identification parameters, 2005 when no image can be read.
        steps.ReadBack({{2005, "Writing Configuration Error"},
                        {2008, "Reading Identification Parameters Error After Updated"},
                        {2009, "Identification Parameters Is Null"}});
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_NE(item.getConsole().find(c.warning), std::string::npos);
    }
}

TEST_F(JobStepsTest, AnExceptionLeavingTheJobStillClosesIt) {
    auto job = std::make_shared<ScriptItem>(tp::ItemInit{0, 0, "throws", nullptr});
    job->body = [](ScriptItem& i) {
        // The steps object is local to the body, so the exception destroys it on the way out. That
        // is the only chance to undo the three steps below, as no line after the throw runs.
        tp::JobSteps steps(i);
        steps.OpenDebugStream();
        steps.DisableTouch();
        ASSERT_TRUE(steps.EnableFlash());
        throw std::runtime_error("lost the image file");
    };
    TestProgram program(&rig.device);
    program.addAfterTestItem(-1, job);
    // Execute returns true although the job fails. The exception stays inside the program and
    // shows up only in the state of the job and in the console line.
    ASSERT_TRUE(program.Execute(false));
    EXPECT_EQ(job->get_State(), ItemFail);
    EXPECT_NE(program.getConsole().find(", FAIL, 0000, Exception: lost the image file, "), std::string::npos);
    auto lock = rig.sim->Lock();
    // These three values are the reverse of what the body set up: flash enabled, touch disabled
    // and the debug stream open.
    EXPECT_TRUE(rig.sim->state().flashLocked);
    EXPECT_TRUE(rig.sim->state().touchReporting);
    EXPECT_FALSE(rig.sim->state().streamOn);
}

}  // namespace
