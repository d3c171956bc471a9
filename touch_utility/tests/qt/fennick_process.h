#pragma once
// The program Fennick as a process of a test: started in a scratch folder
// with the socket backend of a simulated controller server, its own
// installation settings and a display of its own (or offscreen), its output
// in out.txt of that folder. Also: running another program to its end,
// and the rows of a template for make_template.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "simulator/SimController.h"
#include "touch_utility/HidDiscovery.h"

extern char** environ;

namespace fennick::testing {

// Polls pred for up to ms milliseconds of real time.
inline bool WaitUntil(const std::function<bool()>& pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Fennick started in dir ($XDG_RUNTIME_DIR too); display "" for the
// offscreen platform; exe the program (a copy elsewhere keeps its own
// program folder). The process id, -1 when it could not be started.
inline pid_t SpawnFennick(const std::string& dir, const std::string& simSocket, const std::string& settingsPath,
                          const std::string& display, const std::string& exe = FENNICK_EXE) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool drop = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "KVX431X_HID=",
                                 "KVX431X_SETTINGS=", "XDG_RUNTIME_DIR="})
            drop = drop || v.rfind(name, 0) == 0;
        if (!drop) env.push_back(v);
    }
    if (display.empty()) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + display);
    }
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    env.push_back("KVX431X_HID=sim:" + simSocket);
    env.push_back("KVX431X_SETTINGS=" + settingsPath);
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
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program to its end, its output in out; its exit status, -1 when
// it could not be run.
inline int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& out) {
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    std::vector<char*> envp;
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rows of a template of the built-in default table
// (tools/default_parameters.txt), for make_template.
inline std::string TemplateRows() {
    std::ifstream in(std::string(KVX_SOURCE_DIR) + "/tools/default_parameters.txt");
    std::string rows = "header,FirmwareName,S1.3.30\n";
    std::string line;
    const auto hex4 = [](const std::string& v) {
        if (v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0) return v;
        char t[16];
        std::snprintf(t, sizeof t, "0x%04lX", std::strtoul(v.c_str(), nullptr, 10));
        return std::string(t);
    };
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<std::string> w;
        for (std::string s; f >> s;) w.push_back(s);
        if (w.size() < 4 || w[0][0] == '#') continue;
        std::string label = w[0];
        if (w.size() > 4) {
            label = w[4];
            for (size_t i = 5; i < w.size(); ++i) label += " " + w[i];
        }
        rows += "param,Config,,\"" + w[0] + "\",\"" + label + "\",1," +
                std::to_string(std::strtol(w[1].c_str(), nullptr, 0)) + "," + hex4(w[2]) + "," + hex4(w[3]) +
                ",2,0x0000,0xFFFF,false\n";
    }
    return rows;
}

// Installation settings with test values of every key, for the programs and
// the simulated controllers: the temporary folder and the buzzer's port
// device given.
inline std::string InstallationSettings(const std::string& tempDir, const std::string& portDevice) {
    return "SoftResetGuard = 5a5a\n"
           "DeviceAuthSecret = 00112233445566778899aabbccddeeff\n"
           "TemplateKey = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
           "DocumentKey = 102132435465768798a9bacbdcedfe0f\n"
           "DocumentIV = 0123456789abcdef\n"
           "FlashLockCode = c0ffee\nFlashUnlockCode = 0badc0\n"
           "TempDir = " +
           tempDir +
           "\n"
           "[Controllers]\nVendorId1 = 1a2b\n"
           "[Fennick]\nPortDevice = " +
           portDevice + "\n";
}

// The lines of a [MonitorN] section that map the record to the simulated
// controller's touch collection; "" when its path has no unique id.
inline std::string ControllerRecordLines(sim::SimController& c) {
    const std::string touch = c.PortInfo(*c.PortIndex(sim::Port::Touch)).devicePath;
    std::string uniqueId;
    if (DeviceUniqueIdFromPath(touch, &uniqueId) != 1) return "";
    char pid[8];
    std::snprintf(pid, sizeof pid, "%X", c.profile().productId);
    return "Device_Pid=" + std::string(pid) + "\r\nDevice_Path=" + touch + "\r\nDevice_UniqueId=" + uniqueId + "\r\n";
}

// The protected template of the default table at path, made by make_template
// with the settings file given; its output kept in dir. Its exit status.
inline int MakeTemplate(const std::string& dir, const std::string& settingsPath, const std::string& path) {
    const std::string rows = dir + "/rows.csv";
    if (!plat::WriteFileAtomic(rows, TemplateRows())) return -1;
    return RunProgram({KVX_MAKE_TEMPLATE_EXE, "--settings", settingsPath, rows, path}, {}, dir + "/make_template.txt");
}

}  // namespace fennick::testing
