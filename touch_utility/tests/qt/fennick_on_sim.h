#pragma once
// A test fixture around the real Fennick as a process: a scratch folder
// (its current directory and $XDG_RUNTIME_DIR, with a private temporary
// folder "temp"), installation settings naming that folder and a harmless
// buzzer port (also the settings of the simulated controllers), one family
// S controller served by the simulator over its socket (to be mapped to
// Monitor0 in Fennick.ini), and a copy of the program in "bin", its own
// folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Files.h"
#include "platform/Settings.h"
#include "simulator/SimServer.h"
#include "simulator/utility_commands.h"
#include "touch_utility/tests/lifecycle_controller.h"
#include "touch_utility/tests/qt/fennick_process.h"

namespace fennick::testing {

class FennickOnSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        ASSERT_TRUE(plat::MakeDirs(Path("temp"), 0700));
        WriteInstallationSettings(0600);
        plat::SetSettings(plat::Settings::FromText(InstallationSettings(Path("temp"), "/dev/null")));
        sim::Profile profile = sim::Profile::Composite(sim::Family::S, FirmwareId(), 0x1A2B);
        profile.usbPort = "9-9";  // a port no real device's input nodes sit on
        m_c = &m_server.Add(profile);
        std::string error;
        ASSERT_TRUE(m_server.Start(&error)) << error;
        std::filesystem::create_directories(Path("bin"));
        std::filesystem::copy_file(FENNICK_EXE, Path("bin/Fennick"));
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_server.Stop();
        plat::SetSettings(plat::Settings::FromText(""));
    }

    // The served controller's firmware id.
    virtual uint32_t FirmwareId() const { return 0x13302501; }
    std::string Path(const std::string& name) const { return m_dir.path() + "/" + name; }
    std::string Output() const { return plat::ReadFile(Path("out.txt")).value_or(""); }

    void WriteInstallationSettings(mode_t mode) {
        ASSERT_TRUE(plat::WriteFileAtomic(Path("settings.ini"), InstallationSettings(Path("temp"), "/dev/null"), 0600));
        ASSERT_EQ(chmod(Path("settings.ini").c_str(), mode), 0);
    }
    // Fennick.ini: the [Glidra] keys given (with the vendor id and one
    // record), Monitor0 mapped to the controller without beep, with the
    // record keys given.
    void WriteFennickIni(const std::string& glidra, const std::string& monitor) {
        const std::string record = ControllerRecordLines(*m_c);
        ASSERT_FALSE(record.empty());
        ASSERT_TRUE(plat::WriteFileAtomic(Path("Fennick.ini"), "[Glidra]\r\nDevice_Vid=1a2b\r\nMultiMonitor=1\r\n" +
                                                                   glidra + "[Monitor0]\r\nFlags=1\r\nBeepOn=0\r\n" +
                                                                   monitor + record));
    }
    // The copy in "bin" on display ("" for none).
    void Spawn(const std::string& display) {
        m_pid = SpawnFennick(m_dir.path(), m_server.socketPath(), Path("settings.ini"), display, Path("bin/Fennick"));
        ASSERT_GT(m_pid, 0);
    }
    // The exit status, 128 + the signal for a signal, -1 when the program
    // did not end within ms.
    int WaitForExit(int ms) {
        int status = 0;
        if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, ms)) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // SIGTERM, and the exit status.
    int Terminate() {
        if (kill(m_pid, SIGTERM) != 0) return -1;
        return WaitForExit(20000);
    }
    std::optional<uint32_t> ReportMode() {
        auto lock = m_c->Lock();
        return sim::UtilityValue(m_c->state(), sim::kUtilityReportMode);
    }
    // The controller was put into mouse emulation (within 30 s).
    bool Emulating() {
        return WaitUntil([&] { return ReportMode() == 0x01u; }, 30000);
    }

    ScratchCwd m_dir;
    sim::SimServer m_server{{m_dir.path() + "/sim.sock"}};
    sim::SimController* m_c = nullptr;
    pid_t m_pid = -1;
};

}  // namespace fennick::testing
