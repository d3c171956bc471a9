// The real Fennick with the real configuration tool beside it and a family
// S controller served by the simulator over its socket: the start-up rescan
// runs the tool's information command for the mapped controller, and the
// controller's revision and both fingerprints end up in the settings
// record (Fennick.ini, written when the program ends).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/Settings.h"
#include "simulator/SimServer.h"
#include "simulator/image_config.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/tests/lifecycle_controller.h"
#include "touch_utility/tests/qt/fennick_process.h"

namespace {

namespace fs = std::filesystem;

// A family S controller of protocol version 1 at revision 37.
constexpr uint32_t kFirmware = 0x13302025;

using fennick::testing::WaitUntil;

class FennickWithTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        const std::string settings = fennick::testing::InstallationSettings(Path("temp"), "/dev/null");
        ASSERT_TRUE(plat::WriteFileAtomic(Path("settings.ini"), settings, 0600));
        plat::SetSettings(plat::Settings::FromText(settings));

        // The tool beside Fennick (it reads its templates beside itself).
        fs::copy_file(KVX_TOOL_EXE, Path("KVX431X_Kitwell_2010"));
        fs::permissions(Path("KVX431X_Kitwell_2010"), fs::perms::owner_all);
        fs::create_directories(Path("conf"));
        ASSERT_EQ(fennick::testing::MakeTemplate(m_dir.path(), Path("settings.ini"),
                                                 Path("conf/Config-" + std::to_string(kFirmware))),
                  0)
            << plat::ReadFile(Path("make_template.txt")).value_or("");

        sim::Profile profile = sim::Profile::Composite(sim::Family::S, kFirmware, 0x1A2B);
        profile.usbPort = "9-9";
        m_c = &m_server.Add(profile);
        sim::SetConfigValue(*m_c, "XMLS_ID1", 0x0012);
        sim::SetConfigValue(*m_c, "XMLS_ID2", 0xABCD);
        std::string error;
        ASSERT_TRUE(m_server.Start(&error)) << error;

        const std::string record = fennick::testing::ControllerRecordLines(*m_c);
        ASSERT_FALSE(record.empty());
        ASSERT_TRUE(plat::WriteFileAtomic(Path("Fennick.ini"),
                                          "[Glidra]\r\nDevice_Vid=1a2b\r\nMultiTouch=1\r\nMultiMonitor=1\r\n"
                                          "[Monitor0]\r\nFlags=1\r\nBeepOn=0\r\n" +
                                              record));
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_server.Stop();
        plat::SetSettings(plat::Settings::FromText(""));
    }
    std::string Path(const std::string& name) const { return m_dir.path() + "/" + name; }

    void Spawn() {
        m_pid = fennick::testing::SpawnFennick(m_dir.path(), m_server.socketPath(), Path("settings.ini"), "");
    }

    fennick::testing::ScratchCwd m_dir;
    sim::SimServer m_server{{m_dir.path() + "/sim.sock"}};
    sim::SimController* m_c = nullptr;
    pid_t m_pid = -1;
};

TEST_F(FennickWithTool, TheRescanShowsTheControllersRevisionAndFingerprints) {
    Spawn();
    ASSERT_GT(m_pid, 0);
    const std::string output = Path("temp/verInfo0.txt");
    ASSERT_TRUE(
        WaitUntil([&] { return plat::ReadFile(output).value_or("").find("XML_ID2") != std::string::npos; }, 60000))
        << plat::ReadFile(output).value_or("<no output>") << plat::ReadFile(Path("out.txt")).value_or("");
    EXPECT_EQ(plat::ReadFile(output).value_or(""),
              " \r\nVid: 1A2B     Pid: 0001\r\nFWID: 37     XML_ID1: 0012     XML_ID2: ABCD\r\n \r\n");
    // The query's thread hands the result to the dialog as soon as the tool
    // has ended; the settings file gets it when the program ends.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(kill(m_pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(m_pid, &status, 0), m_pid);
    m_pid = -1;
    const plat::IniFile ini = plat::IniFile::Load(Path("Fennick.ini"));
    EXPECT_EQ(ini.Get("Monitor0", "FW_Ver").value_or(""), "37") << plat::ReadFile(Path("out.txt")).value_or("");
    EXPECT_EQ(ini.Get("Monitor0", "XML_ID1").value_or(""), "12");
    EXPECT_EQ(ini.Get("Monitor0", "XML_ID2").value_or(""), "ABCD");
}

}  // namespace
