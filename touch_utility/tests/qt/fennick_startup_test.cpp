// The real Fennick as a process, on what its installation gives it: an
// installation it cannot use (the folder of the setting TempDir open to
// others, a settings file others can read) ends the start in order with the
// reason on standard error, and in a message box on a display; the folder
// opened while the program runs leaves the version query out and the
// program runs on; the configuration tool is run only from the program's
// own folder, and its absence is said once, on standard error and in the
// dialog's version box; without a notification area the dialog shows at
// start. Screenshots go next to the test program.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/input/Keyboard.h"
#include "platform/tests/XvfbServer.h"
#include "simulator/SimServer.h"
#include "simulator/utility_commands.h"
#include "touch_utility/tests/lifecycle_controller.h"
#include "touch_utility/tests/qt/fennick_process.h"
#include "touch_utility/tests/qt/x_screen.h"

namespace {

namespace fs = std::filesystem;
using fennick::testing::WaitUntil;

constexpr const char* kDialogTitle = "Fennick v T.22f";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class FennickInstallation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        ASSERT_TRUE(plat::MakeDirs(Path("temp"), 0700));
        WriteSettings(0600);
        plat::SetSettings(plat::Settings::FromText("Controllers.VendorId1 = 1a2b\n"));
        sim::Profile profile = sim::Profile::Composite(sim::Family::S, 0x13302501, 0x1A2B);
        profile.usbPort = "9-9";
        m_c = &m_server.Add(profile);
        std::string error;
        ASSERT_TRUE(m_server.Start(&error)) << error;
        const std::string record = fennick::testing::ControllerRecordLines(*m_c);
        ASSERT_FALSE(record.empty());
        ASSERT_TRUE(plat::WriteFileAtomic(Path("Fennick.ini"),
                                          "[Glidra]\r\nDevice_Vid=1a2b\r\nMultiTouch=0\r\nMultiMonitor=1\r\n"
                                          "[Monitor0]\r\nFlags=1\r\nBeepOn=0\r\n" +
                                              record));
        // Fennick's own folder.
        fs::create_directories(Path("bin"));
        fs::copy_file(FENNICK_EXE, Path("bin/Fennick"));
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
    std::string Output() const { return plat::ReadFile(Path("out.txt")).value_or(""); }
    void WriteSettings(mode_t mode) {
        ASSERT_TRUE(plat::WriteFileAtomic(Path("settings.ini"),
                                          fennick::testing::InstallationSettings(Path("temp"), "/dev/null"), 0600));
        ASSERT_EQ(chmod(Path("settings.ini").c_str(), mode), 0);
    }
    void Spawn(const std::string& display) {
        m_pid = fennick::testing::SpawnFennick(m_dir.path(), m_server.socketPath(), Path("settings.ini"), display,
                                               Path("bin/Fennick"));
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
    bool Emulating() {
        return WaitUntil(
            [&] {
                auto lock = m_c->Lock();
                return sim::UtilityValue(m_c->state(), sim::kUtilityReportMode) == 0x01u;
            },
            30000);
    }
    // A stand-in for the configuration tool (and its conf folder) in dir:
    // it prints no identity and leaves a mark that it ran.
    void FakeTool(const std::string& dir, const std::string& mark) {
        ASSERT_TRUE(plat::MakeDirs(dir + "/conf", 0700));
        ASSERT_TRUE(
            plat::WriteFileAtomic(dir + "/KVX431X_Kitwell_2010", "#!/bin/sh\ntouch '" + mark + "'\nexit 1\n", 0700));
    }
    void Save(const QImage& shot, const std::string& name) {
        shot.save(QCoreApplication::applicationDirPath() + "/" + QString::fromStdString(name));
    }

    fennick::testing::ScratchCwd m_dir;
    sim::SimServer m_server{{m_dir.path() + "/sim.sock"}};
    sim::SimController* m_c = nullptr;
    pid_t m_pid = -1;
};

TEST_F(FennickInstallation, AnUnusableInstallationEndsTheStartWithTheReason) {
    const std::string temp = Path("temp");
    struct Case {
        const char* what;
        mode_t tempMode, settingsMode;
        std::string reason;
    } cases[] = {
        {"TempDir open to others", 0755, 0600,
         "Fennick: the folder of the setting TempDir, " + temp +
             ", must be a folder of yours that others cannot enter; make it so with: chmod 700 " + temp + "\n"},
        {"settings file readable by others", 0700, 0644,
         "Fennick: the settings file " + Path("settings.ini") + " is accessible by other users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(temp.c_str(), c.tempMode), 0);
        WriteSettings(c.settingsMode);
        // Every start ends the same way: with status 1 and the reason.
        for (int run = 0; run < 3; ++run) {
            Spawn("");
            EXPECT_EQ(WaitForExit(20000), 1) << Output();
            const std::string out = Output();
            EXPECT_EQ(out.rfind(c.reason, 0), 0u) << out;
            EXPECT_EQ(Count(out, "Fennick: "), 1u) << out;
            EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
        }
        // Nothing was sent to the controller.
        auto lock = m_c->Lock();
        EXPECT_FALSE(sim::UtilityValue(m_c->state(), sim::kUtilityReportMode).has_value());
    }
}

TEST_F(FennickInstallation, OnADisplayTheReasonIsShownInAMessageBox) {
    plattest::XvfbServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    std::unique_ptr<plat::input::Keyboard> keys = plat::input::MakeXTestKeyboard(x.display());
    if (!keys) GTEST_SKIP() << "no XTest keyboard";
    ASSERT_EQ(chmod(Path("temp").c_str(), 0755), 0);
    Spawn(x.display());
    ASSERT_TRUE(WaitUntil([&] { return fennick::testing::WindowShown(x.display(), "Fennick"); }, 30000)) << Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Save(fennick::testing::GrabScreen(x.display()), "fennick_start_refused.png");
    EXPECT_EQ(Output().rfind("Fennick: the folder of the setting TempDir, ", 0), 0u) << Output();
    // Return presses its OK; the program ends.
    int status = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            keys->Send({plat::input::vk::kReturn, true});
            keys->Send({plat::input::vk::kReturn, false});
            status = WaitForExit(500);
            return status >= 0;
        },
        20000));
    EXPECT_EQ(status, 1) << Output();
    EXPECT_FALSE(fennick::testing::WindowShown(x.display(), kDialogTitle));
}

TEST_F(FennickInstallation, ATempDirOpenedWhileRunningLeavesTheQueryOutAndTheProgramRunsOn) {
    FakeTool(Path("bin"), Path("tool-ran"));
    Spawn("");
    ASSERT_TRUE(Emulating()) << Output();
    ASSERT_TRUE(WaitUntil([&] { return plat::FileExists(Path("tool-ran")); }, 30000)) << Output();
    // Opened to others; the controller restarts, and its arrival rescans.
    ASSERT_EQ(chmod(Path("temp").c_str(), 0755), 0);
    fs::remove(Path("tool-ran"));
    {
        auto lock = m_c->Lock();
        m_c->Restart();
    }
    ASSERT_TRUE(
        WaitUntil([&] { return Output().find("the controllers' versions are not read") != std::string::npos; }, 30000))
        << Output();
    // The program goes on: it takes the controller back into emulation.
    ASSERT_TRUE(Emulating()) << Output();
    EXPECT_EQ(waitpid(m_pid, nullptr, WNOHANG), 0) << Output();
    EXPECT_FALSE(plat::FileExists(Path("tool-ran")));
    ASSERT_EQ(kill(m_pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(20000), 0) << Output();
    const std::string out = Output();
    EXPECT_EQ(Count(out, "Fennick: the controllers' versions are not read: the folder of the setting TempDir, "), 1u)
        << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    auto lock = m_c->Lock();
    EXPECT_EQ(sim::UtilityValue(m_c->state(), sim::kUtilityReportMode), 0x21u);
}

TEST_F(FennickInstallation, TheToolRunsOnlyFromTheProgramsFolderAndItsAbsenceIsSaidOnce) {
    plattest::XvfbServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    // A tool in the current directory is never run.
    FakeTool(m_dir.path(), Path("planted-ran"));
    Spawn(x.display());
    ASSERT_TRUE(Emulating()) << Output();
    // Without a notification area the dialog shows at start; its version
    // box says what is missing.
    ASSERT_TRUE(WaitUntil([&] { return fennick::testing::WindowShown(x.display(), kDialogTitle); }, 30000)) << Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Save(fennick::testing::GrabScreen(x.display()), "fennick_tool_missing.png");
    // A rescan after the controller's restart asks again: still said once.
    {
        auto lock = m_c->Lock();
        m_c->Restart();
    }
    ASSERT_TRUE(Emulating()) << Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(kill(m_pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(20000), 0) << Output();
    const std::string out = Output();
    EXPECT_EQ(Count(out, "Fennick: the configuration tool " + Path("bin/KVX431X_Kitwell_2010") +
                             " is missing: the controllers' versions are not read and Update FW updates nothing\n"),
              1u)
        << out;
    EXPECT_FALSE(plat::FileExists(Path("planted-ran")));
}

}  // namespace
