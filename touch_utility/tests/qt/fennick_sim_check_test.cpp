// The program Fennick against a controller served by kvx-sim's server over
// its socket: it puts the controller into mouse emulation, a tap on the
// simulated panel moves and clicks the X server's pointer, and a
// termination signal still hands the controller back as a digitizer
// (report mode 0x21) before the program ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/tests/XvfbServer.h"
#include "simulator/SimServer.h"
#include "simulator/utility_commands.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/tests/lifecycle_controller.h"
#include "touch_utility/tests/qt/fennick_process.h"

namespace {

using fennick::testing::OneContact;

using fennick::testing::WaitUntil;

class FennickOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        plat::SetSettings(plat::Settings::FromText("Controllers.VendorId1 = 1a2b\n"));
        // The buzzer's port device is a harmless stand-in: no test makes a sound.
        ASSERT_TRUE(plat::WriteFileAtomic(
            Path("settings.ini"), "[Controllers]\nVendorId1 = 1a2b\n[Fennick]\nPortDevice = /dev/null\n", 0600));
        sim::Profile profile = sim::Profile::Composite(sim::Family::S, 0x13302501, 0x1A2B);
        profile.usbPort = "9-9";  // a port no real device's input nodes sit on
        m_c = &m_server.Add(profile);
        std::string error;
        ASSERT_TRUE(m_server.Start(&error)) << error;

        // Fennick.ini maps Monitor0 to the controller, press and drag, no beep.
        const std::string record = fennick::testing::ControllerRecordLines(*m_c);
        ASSERT_FALSE(record.empty());
        ASSERT_TRUE(plat::WriteFileAtomic(Path("Fennick.ini"),
                                          "[Glidra]\r\nDevice_Vid=1a2b\r\nMultiTouch=0\r\nMultiMonitor=1\r\n"
                                          "[Monitor0]\r\nFlags=1\r\nTouchDown=2\r\nBeepOn=0\r\n" +
                                              record));
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            WaitForExit(10000);
        }
        m_server.Stop();
        plat::SetSettings(plat::Settings::FromText(""));
    }

    std::string Path(const std::string& name) const { return m_dir.path() + "/" + name; }
    std::string Output() const { return plat::ReadFile(Path("out.txt")).value_or(""); }

    // Fennick in the scratch folder with the socket backend of the HID bus,
    // its own settings file and the display given ("" for none); its output
    // goes to out.txt.
    void Spawn(const std::string& display) {
        m_pid = fennick::testing::SpawnFennick(m_dir.path(), m_server.socketPath(), Path("settings.ini"), display);
    }

    // Exit status of the program, -1 when it did not end within ms.
    int WaitForExit(int ms) {
        int status = 0;
        if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, ms)) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::optional<uint32_t> ReportMode() {
        auto lock = m_c->Lock();
        return sim::UtilityValue(m_c->state(), sim::kUtilityReportMode);
    }
    bool WaitForEmulation() {
        return WaitUntil([&] { return ReportMode() == 0x01u; }, 30000);
    }

    void Touch(bool tip, int x, int y) {
        auto lock = m_c->Lock();
        m_c->QueueInput(sim::Port::Touch, OneContact(tip, x, y));
    }

    fennick::testing::ScratchCwd m_dir;
    sim::SimServer m_server{{m_dir.path() + "/sim.sock"}};
    sim::SimController* m_c = nullptr;
    pid_t m_pid = -1;
};

TEST_F(FennickOnSim, ATerminationSignalHandsTheControllerBack) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        Spawn("");
        ASSERT_GT(m_pid, 0);
        ASSERT_TRUE(WaitForEmulation()) << Output();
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
    ASSERT_TRUE(WaitForEmulation()) << Output();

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
