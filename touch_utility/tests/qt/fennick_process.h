#pragma once
// The program Fennick as a process of a test: started in a scratch folder
// with the socket backend of a simulated controller server, its own
// installation settings and a display of its own (or offscreen), its output
// in out.txt of that folder.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
// offscreen platform. The process id, -1 when it could not be started.
inline pid_t SpawnFennick(const std::string& dir, const std::string& simSocket, const std::string& settingsPath,
                          const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool drop = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "KVX431X_HID=", "KVX431X_SETTINGS=",
                                 "XDG_RUNTIME_DIR="})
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
    if (posix_spawn(&pid, FENNICK_EXE, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace fennick::testing
