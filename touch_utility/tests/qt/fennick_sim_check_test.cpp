// The program Fennick against a controller served by kvx-sim's server over
// its socket: once it has put the controller into mouse emulation, a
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
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Settings.h"
#include "simulator/SimServer.h"
#include "simulator/utility_commands.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/tests/lifecycle_controller.h"

extern char** environ;

namespace {

bool WaitUntil(const std::function<bool()>& pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Exit status of the child, -1 when it did not end within ms.
int WaitForExit(pid_t pid, int ms) {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Fennick in dir, with the socket backend of the HID bus, its own settings
// file, no display, and its output in dir/out.txt.
pid_t SpawnFennick(const std::string& dir, const std::string& socketPath) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool drop = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "KVX431X_HID=",
                                 "KVX431X_SETTINGS=", "XDG_RUNTIME_DIR="})
            drop = drop || v.rfind(name, 0) == 0;
        if (!drop) env.push_back(v);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    env.push_back("KVX431X_HID=sim:" + socketPath);
    env.push_back("KVX431X_SETTINGS=" + dir + "/settings.ini");
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string argv0 = "Fennick";
    char* argv[] = {argv0.data(), nullptr};

    const std::string out = dir + "/out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, FENNICK_EXE, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(FennickExit, ATerminationSignalHandsTheControllerBack) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        fennick::testing::ScratchCwd dir;
        ASSERT_FALSE(dir.path().empty());
        plat::SetSettings(plat::Settings::FromText("Controllers.VendorId1 = 1a2b\n"));
        ASSERT_TRUE(plat::WriteFileAtomic(dir.path() + "/settings.ini", "[Controllers]\nVendorId1 = 1a2b\n", 0600));

        sim::SimServer server({dir.path() + "/sim.sock"});
        sim::Profile profile = sim::Profile::Composite(sim::Family::S, 0x13302501, 0x1A2B);
        profile.usbPort = "9-9";   // a port no real device's input nodes sit on
        sim::SimController& c = server.Add(profile);
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;

        const std::string touch = c.PortInfo(*c.PortIndex(sim::Port::Touch)).devicePath;
        std::string uniqueId;
        ASSERT_EQ(fennick::DeviceUniqueIdFromPath(touch, &uniqueId), 1);
        char pid[8];
        std::snprintf(pid, sizeof pid, "%X", c.profile().productId);
        ASSERT_TRUE(plat::WriteFileAtomic(dir.path() + "/Fennick.ini",
                                          "[Glidra]\r\nDevice_Vid=1a2b\r\nMultiTouch=0\r\nMultiMonitor=1\r\n"
                                          "[Monitor0]\r\nFlags=1\r\nDevice_Pid=" + std::string(pid) +
                                              "\r\nDevice_Path=" + touch + "\r\nDevice_UniqueId=" + uniqueId + "\r\n"));
        auto reportMode = [&] {
            auto lock = c.Lock();
            return sim::UtilityValue(c.state(), sim::kUtilityReportMode);
        };

        const pid_t fennick = SpawnFennick(dir.path(), server.socketPath());
        ASSERT_GT(fennick, 0);
        const bool emulating = WaitUntil([&] { return reportMode() == 0x01u; }, 30000);
        if (!emulating) {
            kill(fennick, SIGKILL);
            WaitForExit(fennick, 10000);
            FAIL() << "never switched to emulation: " << plat::ReadFile(dir.path() + "/out.txt").value_or("");
        }

        ASSERT_EQ(kill(fennick, signo), 0);
        const int status = WaitForExit(fennick, 20000);
        if (status < 0) kill(fennick, SIGKILL);
        EXPECT_EQ(status, 0) << plat::ReadFile(dir.path() + "/out.txt").value_or("");
        // The digitizer mode is the last report mode the controller heard.
        EXPECT_EQ(reportMode(), 0x21u);
    }
    plat::SetSettings(plat::Settings::FromText(""));
}

}  // namespace
