// The program Fennick against a controller served by kvx-sim's server over
// its socket: it puts the controller into mouse emulation, a tap on the
// simulated panel moves and clicks the X server's pointer, and a
// termination signal still hands the controller back as a digitizer
// (report mode 0x21) before the program ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <string>

#include "platform/tests/XvfbServer.h"
#include "touch_utility/tests/qt/fennick_on_sim.h"

namespace {

using fennick::testing::OneContact;

class FennickOnSim : public fennick::testing::FennickOnSimTest {
protected:
    // Monitor0 mapped to the controller, press and drag, no beep.
    void SetUp() override {
        FennickOnSimTest::SetUp();
        WriteFennickIni("MultiTouch=0\r\n", "TouchDown=2\r\n");
    }
    void Touch(bool tip, int x, int y) {
        auto lock = m_c->Lock();
        m_c->QueueInput(sim::Port::Touch, OneContact(tip, x, y));
    }
};

TEST_F(FennickOnSim, ATerminationSignalHandsTheControllerBack) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        Spawn("");
        ASSERT_GT(m_pid, 0);
        ASSERT_TRUE(Emulating()) << Output();
        ASSERT_EQ(kill(m_pid, signo), 0);
        EXPECT_EQ(WaitForExit(20000), 0) << Output();
        // The digitizer mode is the last report mode the controller heard.
        EXPECT_EQ(ReportMode(), 0x21u);
    }
}

TEST_F(FennickOnSim, ATapOnThePanelMovesAndClicksTheXPointer) {
    plattest::XvfbServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    Spawn(x.display());
    ASSERT_GT(m_pid, 0);
    ASSERT_TRUE(Emulating()) << Output();

    // Panel (8192, 16384) is a quarter across and half down the primary
    // screen; press and drag holds the left button there. The motion and the
    // press reach the server one after the other, so the pointer may be seen
    // in place before the button is down: wait for the whole state.
    Touch(true, 8192, 16384);
    plattest::XvfbServer::PointerState s;
    ASSERT_TRUE(x.WaitForPointer([](const auto& p) { return p.x == 256 && p.y == 384 && p.left; }, 10000, &s))
        << "pointer at (" << s.x << ", " << s.y << "), left " << (s.left ? "down" : "up") << "\n"
        << Output();
    Touch(false, 8192, 16384);
    EXPECT_TRUE(x.WaitForPointer([](const auto& p) { return !p.left; }, 10000, &s));
    EXPECT_FALSE(s.right);

    ASSERT_EQ(kill(m_pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(20000), 0) << Output();
    EXPECT_EQ(ReportMode(), 0x21u);
}

}  // namespace
