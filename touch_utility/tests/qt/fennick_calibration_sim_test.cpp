// The real Fennick under Xvfb with the device-access library beside it and a
// family S controller served by the simulator over its socket: a command
// packet starts the calibration, the library sets the identity calibration,
// the four targets are touched 6 pixels right of and 5 above where they are
// drawn, the done and write questions are answered with Return, and the
// simulator stores the new calibration in its parameter store and reports
// the finger's position on the targets from then on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/input/Keyboard.h"
#include "platform/tests/XvfbServer.h"
#include "simulator/SimServer.h"
#include "simulator/calibration.h"
#include "simulator/flash/FlashS.h"
#include "simulator/image_config.h"
#include "simulator/touch_script.h"
#include "simulator/utility_commands.h"
#include "touch_utility/CommandPackets.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/tests/lifecycle_controller.h"
#include "touch_utility/tests/qt/fennick_on_sim.h"

namespace {

namespace fs = std::filesystem;
using fennick::testing::WaitUntil;

constexpr uint32_t kFirmware = 0x13302025;
constexpr int kW = 1024, kH = 768;
// Where the finger lands beside each target, in pixels.
constexpr int kDx = 6, kDy = -5;

int Panel(int pixel, int size) { return (pixel * 32768 + size - 1) / size; }

class FennickCalibrationOnSim : public fennick::testing::FennickOnSimTest {
protected:
    uint32_t FirmwareId() const override { return kFirmware; }
    void SetUp() override {
        FennickOnSimTest::SetUp();
        // The buzzer's ports are a harmless file that reads and writes like them.
        const std::string settings = fennick::testing::InstallationSettings(Path("temp"), Path("ports"));
        ASSERT_TRUE(plat::WriteFileAtomic(Path("settings.ini"), settings, 0600));
        ASSERT_TRUE(plat::WriteFileAtomic(Path("ports"), std::string(256, '\0'), 0600));
        plat::SetSettings(plat::Settings::FromText(settings));

        // Fennick's own folder: the program, the library, the template.
        fs::create_directories(Path("bin/conf"));
        fs::copy_file(KVX_DEVICE_API_LIB, Path("bin/libKVX431X_S_2010.so"));
        ASSERT_EQ(fennick::testing::MakeTemplate(m_dir.path(), Path("settings.ini"),
                                                 Path("bin/conf/Config-" + std::to_string(kFirmware))),
                  0)
            << plat::ReadFile(Path("make_template.txt")).value_or("");
        {
            auto lock = m_c->Lock();
            // A calibration from before, so that the reset shows.
            sim::SetConfigValue(*m_c, "CALIBRATION_B0", 0x0100);
            sim::SetConfigValue(*m_c, "Phy_W_mm(x10)", 2210);
            sim::SetConfigValue(*m_c, "Phy_H_mm(x10)", 1250);
        }
        // Calibration button and library (0x102), press and drag, no beep.
        WriteFennickIni("MultiTouch=0\r\nOption=258\r\nPrimaryCX=1024\r\nPrimaryCY=768\r\n",
                        "TouchDown=2\r\nCX=1024\r\nCY=768\r\n");
    }
    uint16_t Value(const std::string& name) {
        auto lock = m_c->Lock();
        return sim::ConfigValueOr(*m_c, name, 0xDEAD);
    }
    bool Stored() {
        auto lock = m_c->Lock();
        const sim::FlashS* f = m_c->state().flashS.get();
        return f && f->pflashValid && f->pflashStored == m_c->state().configImage;
    }
    // n frames 10 ms apart with one contact at pixel (x, y), then a release.
    void Touch(int x, int y, int n) {
        std::vector<sim::TouchFrame> frames;
        for (int i = 0; i < n; ++i)
            frames.push_back({i * 10, {sim::TouchContact{1, uint16_t(Panel(x, kW)), uint16_t(Panel(y, kH)), true}}});
        frames.push_back({n * 10, {sim::TouchContact{1, uint16_t(Panel(x, kW)), uint16_t(Panel(y, kH)), false}}});
        sim::PlayTouches(*m_c, frames);
    }
};

TEST_F(FennickCalibrationOnSim, ACommandPacketCalibratesAndTheControllerStoresIt) {
    plattest::XvfbServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    std::unique_ptr<plat::input::Keyboard> keys = plat::input::MakeXTestKeyboard(x.display());
    if (!keys) GTEST_SKIP() << "no XTest keyboard";
    Spawn(x.display());
    ASSERT_TRUE(Emulating()) << Output();

    // The packet starts the calibration; the library's reset shows.
    const std::string socket = m_dir.path() + "/fennick-commands.sock";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return fennick::SendCommandPacket(socket, fennick::BuildCommandPacket(0, fennick::cmd::kCalibrationToggle));
        },
        10000));
    ASSERT_TRUE(WaitUntil([&] { return Value("CALIBRATION_B0") == 0; }, 30000)) << Output();

    const int targets[4][2] = {{40, 40}, {kW - 40, 40}, {40, kH - 40}, {kW - 40, kH - 40}};
    for (const auto& t : targets) {
        Touch(t[0] + kDx, t[1] + kDy, 140);
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    }
    // "Panel calibration done !" and "Do you want to write to flash ?":
    // Return presses their default buttons.
    ASSERT_TRUE(WaitUntil(
        [&] {
            keys->Send({plat::input::vk::kReturn, true});
            keys->Send({plat::input::vk::kReturn, false});
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return Stored() && Value("CALIBRATION_B0") != 0;
        },
        40000))
        << Output();

    // The fit moves the touches back by the finger's offset.
    const int16_t b0 = static_cast<int16_t>(Value("CALIBRATION_B0"));
    const int16_t b1 = static_cast<int16_t>(Value("CALIBRATION_B1"));
    EXPECT_NEAR(b0, -kDx * 32768 / kW, 8);
    EXPECT_NEAR(b1, -kDy * 32768 / kH, 8);
    EXPECT_NEAR(Value("CALIBRATION_A00"), 0x4000, 8);
    EXPECT_NEAR(Value("CALIBRATION_A11"), 0x4000, 8);

    // The controller reports calibrated positions: the finger beside each
    // target is now reported on it.
    for (const auto& t : targets) {
        auto lock = m_c->Lock();
        const sim::Position p =
            sim::CalibratedPosition(*m_c, {uint16_t(Panel(t[0] + kDx, kW)), uint16_t(Panel(t[1] + kDy, kH))});
        EXPECT_NEAR(p.x * kW / 32768.0, t[0], 0.5);
        EXPECT_NEAR(p.y * kH / 32768.0, t[1], 0.5);
    }
}

}  // namespace
