// The real Fennick with the real configuration tool and its templates in
// its own folder and a family S controller served by the simulator over
// its socket: the start-up rescan
// runs the tool's information command for the mapped controller, and the
// controller's revision and both fingerprints end up in the settings
// record (Fennick.ini, written when the program ends). Under Xvfb its
// "Update FW" button programs a newer image through the tool's firmware
// command and the query that follows reads the new revision.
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
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/Settings.h"
#include "platform/input/Keyboard.h"
#include "platform/tests/XvfbServer.h"
#include "simulator/flash/FlashS.h"
#include "simulator/SimServer.h"
#include "simulator/image_config.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/tests/lifecycle_controller.h"
#include "touch_utility/tests/qt/fennick_on_sim.h"

namespace {

namespace fs = std::filesystem;

// A family S controller of protocol version 1 at revision 37.
constexpr uint32_t kFirmware = 0x13302025;

using fennick::testing::WaitUntil;

class FennickWithTool : public fennick::testing::FennickOnSimTest {
protected:
    uint32_t FirmwareId() const override { return kFirmware; }
    void SetUp() override {
        FennickOnSimTest::SetUp();
        // Fennick's own folder holds the tool, which reads its templates
        // from "conf" beside itself.
        fs::create_directories(Path("bin/conf"));
        fs::copy_file(KVX_TOOL_EXE, Path("bin/KVX431X_Kitwell_2010"));
        fs::permissions(Path("bin/KVX431X_Kitwell_2010"), fs::perms::owner_all);
        ASSERT_EQ(fennick::testing::MakeTemplate(m_dir.path(), Path("settings.ini"),
                                                 Path("bin/conf/Config-" + std::to_string(kFirmware))),
                  0)
            << plat::ReadFile(Path("make_template.txt")).value_or("");
        {
            auto lock = m_c->Lock();
            sim::SetConfigValue(*m_c, "XMLS_ID1", 0x0012);
            sim::SetConfigValue(*m_c, "XMLS_ID2", 0xABCD);
        }
        WriteFennickIni("MultiTouch=1\r\n", "");
    }
};

TEST_F(FennickWithTool, TheRescanShowsTheControllersRevisionAndFingerprints) {
    Spawn("");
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

TEST_F(FennickWithTool, UpdateFwProgramsTheImageAndTheNewRevisionIsRead) {
    plattest::XvfbServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    std::unique_ptr<plat::input::Keyboard> keys = plat::input::MakeXTestKeyboard(x.display());
    if (!keys) GTEST_SKIP() << "no XTest keyboard";

    // An image of revision 49 for the controller; the settings offer it.
    const sim::Bytes image = sim::ApplicationImage({0x13302031, 0x1A2B, m_c->profile().productId}, 8192);
    ASSERT_TRUE(plat::WriteFileAtomic(Path("fw.bin"), std::string(image.begin(), image.end())));
    const std::string ini = plat::ReadFile(Path("Fennick.ini")).value_or("");
    ASSERT_TRUE(plat::WriteFileAtomic(Path("Fennick.ini"),
                                      ini + "[UpdateInfo]\r\nEnable=1\r\nBinVer=49\r\nBinFile=" + Path("fw.bin") +
                                          "\r\nXmlUpdate=0\r\n"));

    // Without a notification area the dialog shows itself.
    Spawn(x.display());
    const std::string output = Path("temp/verInfo0.txt");
    ASSERT_TRUE(WaitUntil([&] { return plat::ReadFile(output).value_or("").find("FWID: 37 ") != std::string::npos; },
                          60000))
        << plat::ReadFile(Path("out.txt")).value_or("");
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Focus starts on the first control; backwards past Close is "Update FW".
    const auto press = [&](uint8_t vk) {
        keys->Send({vk, true});
        keys->Send({vk, false});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    keys->Send({plat::input::vk::kShift, true});
    press(0x09);
    press(0x09);
    keys->Send({plat::input::vk::kShift, false});
    press(0x20);

    // The record of the command line, then the query after the update.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Path("Burn_Image_1.bat")); }, 30000))
        << plat::ReadFile(Path("out.txt")).value_or("");
    EXPECT_EQ(plat::ReadFile(Path("Burn_Image_1.bat")).value_or(""),
              "KVX431X_Kitwell_2010 " + Path("fw.bin") + " 1 1 1a2b 1 \"" +
                  plat::IniFile::Load(Path("Fennick.ini")).Get("Monitor0", "Device_UniqueId").value_or("") +
                  "\"\r\n");
    ASSERT_TRUE(WaitUntil([&] { return plat::ReadFile(output).value_or("").find("FWID: 49 ") != std::string::npos; },
                          120000))
        << plat::ReadFile(output).value_or("<no output>") << plat::ReadFile(Path("out.txt")).value_or("");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(kill(m_pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(m_pid, &status, 0), m_pid);
    m_pid = -1;
    EXPECT_EQ(plat::IniFile::Load(Path("Fennick.ini")).Get("Monitor0", "FW_Ver").value_or(""), "49")
        << plat::ReadFile(Path("out.txt")).value_or("");
}

}  // namespace
