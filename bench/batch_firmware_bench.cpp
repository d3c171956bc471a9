// The batch firmware update through kvx-sim's server and the socket
// transport, in real time.
//
// First the firmware job (a one-item update without reset, as the batch
// command "1" with sub-flag 0 runs it) in this process against a family
// S controller served by kvx-sim's server on a Unix socket: its wall
// time against the sum of the waits the job and the flash protocol
// prescribe for this image and what the controller saw (the item's
// progress stages, file conversion, flash-mode and P-Flash waits, the
// serial-flash instruction, erase-frame and page-frame pauses), their
// ratio, and this thread's CPU time.
//
// Then the configuration tool itself (KVX431X_Kitwell_2010 IMAGE 1 0 VID PID
// "") against kvx-sim, when both programs are given: its wall time and
// CPU time (its start-up and connection included).
//
// Usage: batch_firmware_bench [IMAGE_KIB] [PROGRAM KVX_SIM]
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controller/BrisvaneDevice.h"
#include "controller/tests/flash_update.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "simulator/SimServer.h"
#include "simulator/flash/FlashS.h"
#include "test_program/items/ProgFlash.h"
#include "test_program/tests/backup_rig.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings =
    "Controllers.VendorId1 = 1a2b\nSoftResetGuard = 5a5a\nFlashLockCode = c0ffee\nFlashUnlockCode = 0badc0\n"
    "DeviceAuthSecret = 00112233445566778899aabbccddeeff\nTemplateKey = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
    "DocumentKey = 102132435465768798a9bacbdcedfe0f\nDocumentIV = 0123456789abcdef\n";

// The waits of the firmware job itself for an update without backup or
// reset: the model gate's progress step (100), the pause after the debug
// stream opened (200), the raw image's conversion (200), five stages of
// 100 (loading, erasing the parameters, erasing, programming, verifying),
// the P-Flash erase (500 for the command, 100 after it) and two flash-mode
// waits of a controller that does not report the mode (2 x 100 each).
constexpr int64_t kJobWaitsMs = 100 + 200 + 200 + 5 * 100 + 500 + 100 + 2 * 200;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int64_t NowMs() { return plat::SystemClock().SteadyMs(); }

// The real clock, counting what the code on this thread sleeps: a wait the
// code does beyond the prescribed ones shows as a difference to them.
class CountingClock : public plat::SystemClock {
public:
    void SleepMs(int64_t ms) override {
        if (ms > 0) slept += ms;
        plat::SystemClock::SleepMs(ms);
    }
    std::atomic<int64_t> slept{0};
};

// Runs argv with env; its wall time and CPU time (user + system).
bool RunProgram(std::vector<std::string> argv, std::vector<std::string> env, const std::string& out, double& wallMs,
                double& cpuMs, int& status) {
    std::vector<char*> a, e;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int64_t t0 = NowMs();
    const bool started = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    int ws = 0;
    rusage ru{};
    if (wait4(pid, &ws, 0, &ru) != pid) return false;
    wallMs = double(NowMs() - t0);
    cpuMs = ru.ru_utime.tv_sec * 1000.0 + ru.ru_utime.tv_usec / 1000.0 + ru.ru_stime.tv_sec * 1000.0 +
            ru.ru_stime.tv_usec / 1000.0;
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long kib = argc > 1 ? std::atol(argv[1]) : 128;
    if (kib < 1 || kib > 128) {
        std::fprintf(stderr, "usage: batch_firmware_bench [IMAGE_KIB 1..128] [PROGRAM KVX_SIM]\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("kvx-batch-fw-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sim");
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(dir / "sim", fs::perms::owner_all);
    const std::string image = dir / "fw.bin";
    const sim::Bytes data = sim::ApplicationImage({0x13302031}, size_t(kib) * 1024);
    plat::WriteFileAtomic(image, std::string(data.begin(), data.end()));
    plat::SetSettings(plat::Settings::FromText(kSettings));
    plat::dispatcher();            // this thread runs the job's view work
    plat::CaptureConsole console;  // the job's trace lines stay out of the figures
    plat::SetConsole(&console);

    // The job in this process, over the socket.
    sim::SimServer::Options options;
    options.socketPath = dir / "sim/kvx-sim.sock";
    sim::SimServer server(options);
    sim::SimController& controller = server.Add(sim::Profile::FamilyS(0x13302025, true, 0x1A2B));
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    setenv("KVX431X_HID", ("sim:" + options.socketPath).c_str(), 1);
    double jobWall = 0, jobCpu = 0;
    int64_t mandated = 0, slept = 0;
    uint32_t pageFrames = 0;
    {
        BrisvaneDevice device;
        device.m_Parameters.setMyUsbVid(0x1A2B);
        device.m_Parameters.setMyUsbPid(0x0001);
        device.m_HidTouch.findDevice(0x1A2B, 0, "");
        device.m_HidCustom.findDevice(0x1A2B, 0, "");
        if (!device.m_HidTouch.isDeviceAttached()) {
            std::fprintf(stderr, "the served controller was not found\n");
            return 1;
        }
        device.readDeviceID();
        device.set_DeviceBootReady(true);
        ProgFlash item({0, 0, "Program Firmware", &device});
        item.setStrValue(image);
        CountingClock clock;
        plat::ScopedClock scoped(clock);
        const int64_t t0 = NowMs();
        const double c0 = ThreadCpuMs();
        item.Execute();
        slept = clock.slept;
        jobCpu = ThreadCpuMs() - c0;
        jobWall = double(NowMs() - t0);
        if (item.get_State() != ItemPass) {
            std::fprintf(stderr, "the update failed: %04u %s\n", item.get_Errorcode(), item.get_ErrorMsg().c_str());
            return 1;
        }
        auto lock = controller.Lock();
        const sim::FlashS& f = *controller.state().flashS;
        mandated = kJobWaitsMs + flashtest::MandatedWaitsMs(f, f.counters.vendorErases);
        pageFrames = f.counters.pageWrites + f.counters.pageReads;
    }
    server.Stop();
    unsetenv("KVX431X_HID");
    std::printf("firmware job, %ld KiB image, socket transport\n", kib);
    std::printf("  wall time            %8.0f ms\n", jobWall);
    std::printf("  prescribed waits     %8lld ms\n", static_cast<long long>(mandated));
    std::printf("  slept by the code    %8lld ms\n", static_cast<long long>(slept));
    std::printf("  wall / waits         %8.4f\n", jobWall / double(mandated));
    std::printf("  host CPU (job thread) %7.1f ms\n", jobCpu);
    std::printf("  page frames          %8u (%.0f us of wall time beyond the waits per frame)\n", pageFrames,
                pageFrames ? 1000.0 * (jobWall - double(mandated)) / pageFrames : 0.0);

    // The program against kvx-sim.
    if (argc > 3) {
        const std::string settings = dir / "settings.ini";
        plat::WriteFileAtomic(settings, kSettings + ("TempDir = " + (dir / "temp").string() + "\n"), 0600);
        // The program reads the controller's template beside itself.
        const std::string program = dir / "bin/KVX431X_Kitwell_2010";
        fs::create_directories(dir / "bin/conf");
        fs::copy_file(argv[2], program);
        plat::WriteFileAtomic(cfgdoc::TemplatePath((dir / "bin").string(), 0x13302025),
                              cfgdoc::BuildProtectedDocument(backuptest::TemplateRows(), cfgdoc::KeyRole::Template),
                              0600);
        const std::string socket = dir / "sim/kvx-sim2.sock";
        std::vector<std::string> simArgv = {argv[3],    "--socket", socket, "--family", "S",   "--firmware-id",
                                            "13302025", "--vid",    "1a2b", "--pid",    "0001"};
        std::vector<char*> sa;
        for (std::string& s : simArgv) sa.push_back(s.data());
        sa.push_back(nullptr);
        std::string simEnv = "KVX431X_SETTINGS=" + settings;
        char* se[] = {simEnv.data(), nullptr};
        pid_t simPid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool started = posix_spawn(&simPid, sa[0], &actions, nullptr, sa.data(), se) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // Serving once the socket exists and accepts.
        for (int i = 0; started && i < 300 && !fs::exists(socket); ++i) ::usleep(10000);
        ::usleep(100000);
        double wall = 0, cpu = 0;
        int status = -1;
        const std::string out = dir / "out.txt";
        const bool ran = started && RunProgram({program, image, "1", "0", "1a2b", "0001", ""},
                                               {"KVX431X_SETTINGS=" + settings, "KVX431X_HID=sim:" + socket}, out, wall,
                                               cpu, status);
        if (simPid > 0) {
            ::kill(simPid, SIGTERM);
            int ws = 0;
            ::waitpid(simPid, &ws, 0);
        }
        const std::string text = plat::ReadFile(out).value_or("");
        if (!ran || text.find("Bin Update Pass !") == std::string::npos) {
            std::fprintf(stderr, "the program's update did not pass (status %d):\n%s", status, text.c_str());
            return 1;
        }
        std::printf("KVX431X_Kitwell_2010 IMAGE 1 0 1a2b 0001 \"\" against kvx-sim (start-up included)\n");
        std::printf("  wall time            %8.0f ms (job's prescribed waits %lld ms)\n", wall,
                    static_cast<long long>(mandated));
        std::printf("  program CPU          %8.1f ms\n", cpu);
    }
    plat::SetConsole(nullptr);
    fs::remove_all(dir);
    return 0;
}
