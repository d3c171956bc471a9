// The firmware and configuration jobs through kvx-sim's server and the
// socket transport, in real time, run the way the programs run them.
//
// First, in this process, for each image size: the firmware job (a one-item
// update without reset, as the batch command "1" with sub-flag 0 runs
// it) on a worker thread while this thread is the UI thread that waits
// for work and pumps (as TestProgram::Execute does), against a family S
// controller served by kvx-sim's server on a Unix socket. Printed: its
// wall time against the waits the job and the flash protocol prescribe
// for this image and what the controller saw, their ratio, the CPU time
// of every thread of the process (job, UI, the socket client's thread
// and the server's loop: client and server), and the feature transfers
// the controller saw with the wall time beyond the waits per transfer.
// Then the same for the configuration job (a protected document
// written, stored and read back, sub-flag 0), whose prescribed waits
// are what its worker slept.
// Then, with both programs given: the configuration tool's batch firmware
// command for each size (KVX431X_Kitwell_2010 IMAGE 1 0 VID PID "")
// against a kvx-sim process: wall time, the program's CPU time and
// kvx-sim's CPU time while it served (start-up included for the
// program).
//
// Usage: batch_firmware_bench [PROGRAM KVX_SIM] [--sizes BYTES...]
// (sizes default to 16384, 131072 and 131328, the largest raw image).
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controller/BrisvaneDevice.h"
#include "controller/tests/flash_update.h"
#include "parameters/ConfigDocument.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "simulator/SimServer.h"
#include "simulator/device_memory.h"
#include "simulator/flash/FlashS.h"
#include "test_program/items/ProgFlash.h"
#include "test_program/items/SetupConfig.h"
#include "test_program/tests/backup_rig.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings =
    "Controllers.VendorId1 = 1a2b\nSoftResetGuard = 5a5a\nFlashLockCode = c0ffee\nFlashUnlockCode = 0badc0\n"
    "DeviceAuthSecret = 00112233445566778899aabbccddeeff\nTemplateKey = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
    "DocumentKey = 102132435465768798a9bacbdcedfe0f\nDocumentIV = 0123456789abcdef\n";
constexpr uint16_t kVid = 0x1A2B;
constexpr uint32_t kFirmwareId = 0x13302025;

// The waits of the firmware job itself for an update without backup or
// reset: the model gate's progress step (100), the pause after the debug
// stream opened (200), the raw image's conversion (200), five stages of
// 100 (loading, erasing the parameters, erasing, programming, verifying),
// the P-Flash erase (500 for the command, 100 after it) and two flash-mode
// waits of a controller that does not report the mode (2 x 100 each).
constexpr int64_t kJobWaitsMs = 100 + 200 + 200 + 5 * 100 + 500 + 100 + 2 * 200;
// How often, at least, the UI thread pumps while a job runs.
constexpr int64_t kPollMs = 30;

double CpuMs(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int64_t NowMs() { return plat::SystemClock().SteadyMs(); }

// The real clock, counting what the job's worker sleeps: a wait the code
// does beyond the prescribed ones shows as a difference to them.
class CountingClock : public plat::SystemClock {
public:
    void SleepMs(int64_t ms) override {
        if (ms > 0 && t_counted) slept += ms;
        plat::SystemClock::SleepMs(ms);
    }
    static void CountThisThread() { t_counted = true; }
    std::atomic<int64_t> slept{0};

private:
    static thread_local bool t_counted;
};
thread_local bool CountingClock::t_counted = false;

struct Figures {
    double wallMs = 0, cpuMs = 0;
    int64_t waitsMs = 0, sleptMs = 0;
    size_t sets = 0, gets = 0;
};

// Runs job on a worker while this thread waits for work and pumps, as the
// test program's UI thread does; wall and process CPU time around it.
bool RunAsTheProgramDoes(const std::function<bool()>& job, Figures& fig) {
    CountingClock clock;
    plat::ScopedClock scoped(clock);
    plat::Dispatcher& ui = plat::dispatcher();
    std::atomic<bool> done{false};
    bool ok = false;
    const int64_t t0 = NowMs();
    const double c0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    std::thread worker([&] {
        CountingClock::CountThisThread();
        ok = job();
        done = true;
        ui.Post(nullptr);
    });
    while (!done) {
        ui.WaitForWork(kPollMs);
        ui.Pump();
    }
    worker.join();
    fig.cpuMs = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - c0;
    fig.wallMs = double(NowMs() - t0);
    fig.sleptMs = clock.slept;
    return ok;
}

// A family S controller served on a socket of dir, and a device connected
// to it through the socket transport.
struct Served {
    explicit Served(const fs::path& socket) : server(Options(socket)) {}
    static sim::SimServer::Options Options(const fs::path& socket) {
        sim::SimServer::Options o;
        o.socketPath = socket;
        o.transcriptEntries = 0;  // every transfer counted
        return o;
    }
    bool Start(uint32_t firmwareId) {
        controller = &server.Add(sim::Profile::FamilyS(firmwareId, true, kVid));
        std::string error;
        if (!server.Start(&error)) {
            std::fprintf(stderr, "server: %s\n", error.c_str());
            return false;
        }
        // The process's socket transport connects to it (again) on first use.
        setenv("KVX431X_HID", ("sim:" + server.socketPath()).c_str(), 1);
        return true;
    }
    bool Connect(BrisvaneDevice& device) {
        device.m_Parameters.setMyUsbVid(kVid);
        device.m_Parameters.setMyUsbPid(0x0001);
        device.m_HidTouch.findDevice(kVid, 0, "");
        device.m_HidCustom.findDevice(kVid, 0, "");
        if (!device.m_HidTouch.isDeviceAttached()) {
            std::fprintf(stderr, "the served controller was not found\n");
            return false;
        }
        device.readDeviceID();
        device.set_DeviceBootReady(true);
        return true;
    }
    void Count(Figures& fig) {
        auto lock = controller->Lock();
        fig.sets = controller->transcript().Count(sim::Transfer::SetFeature);
        fig.gets = controller->transcript().Count(sim::Transfer::GetFeature);
    }
    ~Served() {
        server.Stop();
        unsetenv("KVX431X_HID");
    }
    sim::SimServer server;
    sim::SimController* controller = nullptr;
};

void Print(const char* what, const Figures& f) {
    const size_t transfers = f.sets + f.gets;
    std::printf("%s\n", what);
    std::printf("  wall time              %8.0f ms\n", f.wallMs);
    std::printf("  prescribed waits       %8lld ms (slept by the job's worker %lld ms)\n",
                static_cast<long long>(f.waitsMs), static_cast<long long>(f.sleptMs));
    std::printf("  wall / waits           %8.4f\n", f.wallMs / double(f.waitsMs));
    std::printf("  CPU, every thread      %8.1f ms (%.2f %% of the wall time; client and server)\n", f.cpuMs,
                100.0 * f.cpuMs / f.wallMs);
    std::printf("  feature transfers      %8zu (%zu set, %zu get): %.1f us of wall time beyond the waits and "
                "%.1f us CPU each\n",
                transfers, f.sets, f.gets, transfers ? 1000.0 * (f.wallMs - double(f.waitsMs)) / transfers : 0.0,
                transfers ? 1000.0 * f.cpuMs / transfers : 0.0);
}

// The one-item job with its file, run as the program runs it; the
// transfers the controller saw.
bool RunItem(TestItem& item, const std::string& file, Served& served, Figures& fig) {
    item.setStrValue(file);
    served.controller->transcript().Clear();
    const bool ran = RunAsTheProgramDoes(
        [&] {
            item.Execute();
            return item.get_State() == ItemPass;
        },
        fig);
    if (!ran) {
        std::fprintf(stderr, "the job failed: %04u %s\n", item.get_Errorcode(), item.get_ErrorMsg().c_str());
        return false;
    }
    served.Count(fig);
    return true;
}

bool FirmwareJob(const fs::path& dir, size_t bytes, Figures& fig) {
    // One file per size: the job keeps a checksum sidecar beside each.
    const std::string image = dir / ("fw-" + std::to_string(bytes) + ".bin");
    const sim::Bytes data = sim::ApplicationImage({0x13302031}, bytes);
    plat::WriteFileAtomic(image, std::string(data.begin(), data.end()));
    Served served(dir / "sim/kvx-sim.sock");
    if (!served.Start(kFirmwareId)) return false;
    BrisvaneDevice device;
    if (!served.Connect(device)) return false;
    ProgFlash item({0, 0, "Program Firmware", &device});
    if (!RunItem(item, image, served, fig)) return false;
    auto lock = served.controller->Lock();
    const sim::FlashS& f = *served.controller->state().flashS;
    fig.waitsMs = kJobWaitsMs + flashtest::MandatedWaitsMs(f, f.counters.vendorErases);
    return true;
}

bool ConfigurationJob(const fs::path& dir, Figures& fig) {
    backuptest::UseBackupSettings(dir);
    const std::string document = dir / "params.xmls";
    plat::WriteFileAtomic(document, cfgdoc::BuildProtectedDocument(backuptest::DocumentRows(), cfgdoc::KeyRole::Document),
                          0600);
    Served served(dir / "sim/kvx-sim.sock");
    if (!served.Start(0x13302000 + 376)) return false;
    {
        auto lock = served.controller->Lock();
        sim::InstallIdentityMemory(*served.controller);
    }
    BrisvaneDevice device;
    if (!served.Connect(device)) return false;
    backuptest::PrepareTemplate(device, dir, 0, kVid);
    SetupConfig item({0, 0, "Setup Config", &device});
    const bool ran = RunItem(item, document, served, fig);
    backuptest::DropBackupSettings();
    plat::SetSettings(plat::Settings::FromText(kSettings));
    if (!ran) return false;
    fig.waitsMs = fig.sleptMs;
    return true;
}

// CPU time of process pid so far (user + system).
double ProcessCpuMs(pid_t pid) {
    const std::string stat = plat::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return 1000.0 * double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& out) {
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
    const bool started = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : -1;
}

// The program's batch firmware command against a kvx-sim process.
bool ProgramRun(const fs::path& dir, const std::string& programSource, const std::string& kvxSim, size_t bytes) {
    // One file per size: the job keeps a checksum sidecar beside each.
    const std::string image = dir / ("fw-" + std::to_string(bytes) + ".bin");
    const sim::Bytes data = sim::ApplicationImage({0x13302031}, bytes);
    plat::WriteFileAtomic(image, std::string(data.begin(), data.end()));
    const std::string settings = dir / "settings.ini";
    plat::WriteFileAtomic(settings, kSettings + ("TempDir = " + (dir / "temp").string() + "\n"), 0600);
    // The program reads the controller's template beside itself.
    const std::string program = dir / "bin/KVX431X_Kitwell_2010";
    if (!fs::exists(program)) {
        fs::create_directories(dir / "bin/conf");
        fs::copy_file(programSource, program);
        plat::WriteFileAtomic(cfgdoc::TemplatePath((dir / "bin").string(), kFirmwareId),
                              cfgdoc::BuildProtectedDocument(backuptest::TemplateRows(), cfgdoc::KeyRole::Template),
                              0600);
    }
    const std::string socket = dir / "sim/kvx-sim-process.sock";
    const pid_t sim = Spawn({kvxSim, "--socket", socket, "--family", "S", "--firmware-id", "13302025", "--vid", "1a2b",
                             "--pid", "0001"},
                            {"KVX431X_SETTINGS=" + settings}, "/dev/null");
    // Serving once the socket exists.
    for (int i = 0; sim > 0 && i < 300 && !fs::exists(socket); ++i) ::usleep(10000);
    ::usleep(100000);
    const double simCpu0 = sim > 0 ? ProcessCpuMs(sim) : 0;
    const std::string out = dir / "out.txt";
    const int64_t t0 = NowMs();
    const pid_t pid = sim > 0 ? Spawn({program, image, "1", "0", "1a2b", "0001", ""},
                                      {"KVX431X_SETTINGS=" + settings, "KVX431X_HID=sim:" + socket}, out)
                              : -1;
    int ws = 0;
    rusage ru{};
    const bool ran = pid > 0 && wait4(pid, &ws, 0, &ru) == pid;
    const double wall = double(NowMs() - t0);
    const double simCpu = sim > 0 ? ProcessCpuMs(sim) - simCpu0 : 0;
    if (sim > 0) {
        ::kill(sim, SIGTERM);
        int status = 0;
        ::waitpid(sim, &status, 0);
    }
    const std::string text = plat::ReadFile(out).value_or("");
    if (!ran || text.find("Bin Update Pass !") == std::string::npos) {
        std::fprintf(stderr, "the program's update did not pass:\n%s", text.c_str());
        return false;
    }
    const double cpu = ru.ru_utime.tv_sec * 1000.0 + ru.ru_utime.tv_usec / 1000.0 + ru.ru_stime.tv_sec * 1000.0 +
                       ru.ru_stime.tv_usec / 1000.0;
    std::printf("KVX431X_Kitwell_2010 IMAGE 1 0 1a2b 0001 \"\" against kvx-sim, %zu-byte image (start-up included)\n",
                bytes);
    std::printf("  wall time              %8.0f ms\n", wall);
    std::printf("  program CPU            %8.1f ms\n", cpu);
    std::printf("  kvx-sim CPU            %8.1f ms (while the program ran)\n", simCpu);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> programs;
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sizes") == 0) {
            for (++i; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
        } else {
            programs.push_back(argv[i]);
        }
    }
    if (sizes.empty()) sizes = {16384, 131072, 131328};
    for (size_t s : sizes) {
        if (s < 1024 || s > 131328 || (programs.size() != 0 && programs.size() != 2)) {
            std::fprintf(stderr, "usage: batch_firmware_bench [PROGRAM KVX_SIM] [--sizes BYTES...] (1024..131328)\n");
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("kvx-batch-fw-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sim");
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(dir / "sim", fs::perms::owner_all);
    plat::SetSettings(plat::Settings::FromText(kSettings));
    plat::dispatcher();            // this thread is the UI thread
    plat::CaptureConsole console;  // the job's trace lines stay out of the figures
    plat::SetConsole(&console);

    int status = 0;
    for (size_t bytes : sizes) {
        Figures fig;
        if (!FirmwareJob(dir, bytes, fig)) {
            status = 1;
            continue;
        }
        const std::string what = "firmware job, " + std::to_string(bytes) + "-byte image, through kvx-sim's server";
        Print(what.c_str(), fig);
    }
    Figures cfg;
    if (ConfigurationJob(dir, cfg))
        Print("configuration job (update, store, read-back), through kvx-sim's server", cfg);
    else
        status = 1;
    if (programs.size() == 2)
        for (size_t bytes : sizes)
            if (!ProgramRun(dir, programs[0], programs[1], bytes)) status = 1;
    plat::SetConsole(nullptr);
    fs::remove_all(dir);
    return status;
}
