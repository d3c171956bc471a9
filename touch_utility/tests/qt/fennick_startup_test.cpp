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

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/input/Keyboard.h"
#include "platform/tests/XvfbServer.h"
#include "touch_utility/tests/qt/fennick_on_sim.h"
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

class FennickInstallation : public fennick::testing::FennickOnSimTest {
protected:
    void SetUp() override {
        FennickOnSimTest::SetUp();
        WriteFennickIni("MultiTouch=0\r\n", "");
    }
    // A stand-in for the configuration tool (and its conf folder) in dir:
    // it prints no identity and leaves a mark that it ran.
    void FakeTool(const std::string& dir, const std::string& mark) {
        ASSERT_TRUE(plat::MakeDirs(dir + "/conf", 0700));
        ASSERT_TRUE(
            plat::WriteFileAtomic(dir + "/KVX431X_Kitwell_2010", "#!/bin/sh\ntouch '" + mark + "'\nexit 1\n", 0700));
    }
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
        WriteInstallationSettings(c.settingsMode);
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
        EXPECT_FALSE(ReportMode().has_value());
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
    fennick::testing::SaveShot(fennick::testing::GrabScreen(x.display()), "fennick_start_refused.png");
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
    EXPECT_EQ(Terminate(), 0) << Output();
    const std::string out = Output();
    EXPECT_EQ(Count(out, "Fennick: the controllers' versions are not read: the folder of the setting TempDir, "), 1u)
        << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    EXPECT_EQ(ReportMode(), 0x21u);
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
    fennick::testing::SaveShot(fennick::testing::GrabScreen(x.display()), "fennick_tool_missing.png");
    // A rescan after the controller's restart asks again: still said once.
    {
        auto lock = m_c->Lock();
        m_c->Restart();
    }
    ASSERT_TRUE(Emulating()) << Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Terminate(), 0) << Output();
    const std::string out = Output();
    EXPECT_EQ(Count(out, "Fennick: the configuration tool " + Path("bin/KVX431X_Kitwell_2010") +
                             " is missing: the controllers' versions are not read and Update FW updates nothing\n"),
              1u)
        << out;
    EXPECT_FALSE(plat::FileExists(Path("planted-ran")));
}

}  // namespace
