// A flood of connections against the command-packet socket of the running
// touch utility: the program Fennick is started offscreen in a private
// folder (no controllers), then this process opens and holds as many
// connections to its socket as it can (up to COUNT), sends nothing on them
// for SECONDS, and closes them. Printed for each phase: the CPU the utility
// used (percent of one core), its open descriptors (fewest and most seen),
// and whether a sender's packet got through to the socket.
//
//   fennick_packet_flood_bench [FENNICK [COUNT [SECONDS]]]
//
// FENNICK defaults to build/release/touch_utility/Fennick. Everything stays
// on a Unix socket in the private folder; the run ends within about
// 2 x SECONDS + 10 seconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// User and system time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields after the name: state is field 3; utime 14, stime 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

long Descriptors(pid_t pid) {
    std::error_code ec;
    long n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

int Connect(const std::string& path, bool nonBlocking) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    return -1;
}

// A valid packet (command 0x55 with value 7, which changes nothing) sent
// on a fresh connection: the socket accepted it.
bool SendPacket(const std::string& path) {
    const int fd = Connect(path, false);
    if (fd < 0) return false;
    const unsigned char p[9] = {7, 0, 0, 0, 0x55, 0x55, 0x55, 0x54, static_cast<unsigned char>(7 + 0x55 * 3 + 0x54)};
    const bool ok = send(fd, p, sizeof p, MSG_NOSIGNAL) == 9;
    close(fd);
    return ok;
}

struct Phase {
    double cpuPercent = 0;
    long fdMin = 0, fdMax = 0;
};

// Watches the process for ms, sampling its descriptors every 50 ms.
Phase Watch(pid_t pid, int ms) {
    const long hz = sysconf(_SC_CLK_TCK);
    const long before = CpuTicks(pid);
    const auto start = Clock::now();
    Phase p;
    p.fdMin = p.fdMax = Descriptors(pid);
    while (Clock::now() - start < std::chrono::milliseconds(ms)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long n = Descriptors(pid);
        p.fdMin = std::min(p.fdMin, n);
        p.fdMax = std::max(p.fdMax, n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    p.cpuPercent = 100.0 * static_cast<double>(CpuTicks(pid) - before) / static_cast<double>(hz) / seconds;
    return p;
}

void Row(const char* phase, const Phase& p, const std::string& extra) {
    std::printf("%-22s cpu %6.1f %%   fds %5ld..%-5ld  %s\n", phase, p.cpuPercent, p.fdMin, p.fdMax, extra.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fennick = fs::absolute(argc > 1 ? argv[1] : "build/release/touch_utility/Fennick").string();
    long count = argc > 2 ? std::atol(argv[2]) : 20000;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (access(fennick.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "fennick_packet_flood_bench: %s is not a program\n", fennick.c_str());
        return 2;
    }
    // As many descriptors as this process may have.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    // Room left for this program's own reads of /proc and the fresh senders.
    count = std::min<long>(count, static_cast<long>(lim.rlim_cur) - 64);

    std::string pattern = (fs::temp_directory_path() / "fennick-flood-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 2;
    const fs::path dir = pattern;
    fs::create_directories(dir / "temp");
    fs::permissions(dir / "temp", fs::perms::owner_all);
    {
        // The buzzer's port is a harmless stand-in, so that no message box
        // waits at start.
        std::ofstream(dir / "settings.ini")
            << "TempDir = " << (dir / "temp").string() << "\n[Fennick]\nPortDevice = /dev/null\n";
        fs::permissions(dir / "settings.ini", fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::string socketPath = (dir / "fennick-commands.sock").string();

    // The program's environment: the search path and home of this one, the
    // offscreen platform, the private folder and settings, and a socket
    // backend that serves no controllers.
    std::vector<std::string> env;
    for (const char* name : {"PATH", "HOME"})
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + dir.string());
    env.push_back("KVX431X_SETTINGS=" + (dir / "settings.ini").string());
    env.push_back("KVX431X_HID=sim:" + (dir / "no-controllers.sock").string());
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string argv0 = "Fennick";
    char* args[] = {argv0.data(), nullptr};
    const std::string out = (dir / "out.txt").string();
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child: its folder, no input, both outputs into out.txt.
        if (chdir(dir.c_str()) != 0 || dup2(nullFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(outFd, 2) < 0) _exit(127);
        execve(fennick.c_str(), args, envp.data());
        _exit(127);
    }
    close(outFd);
    close(nullFd);
    if (pid < 0) return 2;

    const auto started = Clock::now();
    while (!SendPacket(socketPath)) {
        if (Clock::now() - started > std::chrono::seconds(30)) {
            std::fprintf(stderr, "fennick_packet_flood_bench: the utility's socket never answered\n");
            kill(pid, SIGKILL);
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("Fennick %s, pid %d; flood of up to %ld connections held %d s\n", fennick.c_str(), pid, count, seconds);
    Row("before", Watch(pid, 2000), "packet " + std::string(SendPacket(socketPath) ? "sent" : "refused"));

    // The flood: connections opened as fast as the socket takes them.
    std::vector<int> held;
    const long ticksBefore = CpuTicks(pid);
    const auto floodStart = Clock::now();
    long refused = 0;
    while (static_cast<long>(held.size()) < count && Clock::now() - floodStart < std::chrono::seconds(seconds)) {
        const int fd = Connect(socketPath, true);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) break;
            ++refused;
            continue;
        }
        held.push_back(fd);
    }
    const double openSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    char opened[160];
    std::snprintf(opened, sizeof opened, "%zu connections opened in %.2f s (%ld connects refused)", held.size(),
                  openSeconds, refused);
    Phase opening;
    opening.cpuPercent = 100.0 * static_cast<double>(CpuTicks(pid) - ticksBefore) /
                         static_cast<double>(sysconf(_SC_CLK_TCK)) / std::max(openSeconds, 0.01);
    opening.fdMin = opening.fdMax = Descriptors(pid);
    Row("opening the flood", opening, opened);
    const Phase during = Watch(pid, seconds * 1000);
    int sent = 0;
    for (int i = 0; i < 10; ++i) sent += SendPacket(socketPath) ? 1 : 0;
    Row("holding the flood", during, "packets of fresh senders: " + std::to_string(sent) + " of 10 sent");
    for (int fd : held) close(fd);
    held.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Row("after", Watch(pid, 2000), "packet " + std::string(SendPacket(socketPath) ? "sent" : "refused"));

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("Fennick ended with status %d; its refusals on standard error: %s\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                [&] {
                    std::ifstream in(out);
                    std::string line;
                    long n = 0;
                    while (std::getline(in, line)) n += line.find("refused a command connection") != std::string::npos;
                    return std::to_string(n) + " line(s)";
                }()
                    .c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
