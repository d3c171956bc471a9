// kvx-sim's server under load, through the socket client as programs use
// it. Prints:
//  - an identification (enumerate, open, firmware id read) with no other
//    client, and with 2,000 idle connections and one pending read;
//  - the server's resident memory before and after 100,000 transfers, and
//    the served controller's transcript entries;
//  - the loop's passes over one second with an idle touch subscriber.
//
//   simnet_load_bench [IDLE CONNECTIONS] [TRANSFERS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Settings.h"
#include "platform/hid/SocketBus.h"
#include "simulator/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, so a wall-clock adjustment during a run does not
// distort a figure.
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Resident memory of this process in KiB (the server runs in it).
long RssKiB() {
    // Scans the process status text for the VmRSS line and parses what follows its six-character
    // label; atol skips the padding and stops before the unit. Without such a line the result is
    // -1.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Returns a connected descriptor that the caller must close, or -1 after closing the socket
// itself. The address starts zeroed and at most its size less one byte is copied, so the path
// stays terminated.
int Connect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Takes the first touch-screen interface (usage page 0x0D, usage 0x04), opens it once and repeats
// the firmware id read on that handle. With reads = 1000 the cost is therefore nearly all
// transfers, with one enumeration and one open.
bool Identify(plat::hid::Services& s, size_t reads = 1) {
    for (const plat::hid::InterfaceInfo& i : s.bus->Enumerate()) {
        if (i.usagePage != 0x0D || i.usage != 0x04) continue;
        plat::hid::OpenResult r;
        auto h = s.bus->Open(i.devicePath, plat::hid::Access::ReadWrite, &r);
        std::vector<uint8_t> f2(i.featureReportLength, 0);
        for (size_t k = 0; k < reads; ++k) {
            // The report id goes back into byte 0 each time because the buffer also receives the
            // reply.
            f2[0] = 0xF2;
            if (!h || !h->GetFeature(f2.data(), f2.size())) return false;
        }
        return true;
    }
    return false;
}

// Mean over the rounds; the first failure ends the run with -1, so a negative figure in the output
// means a failed identification.
double IdentifyMs(plat::hid::Services& s, int rounds) {
    const auto t = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!Identify(s)) return -1;
    return MsSince(t) / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int idle = argc > 1 ? std::atoi(argv[1]) : 2000;
    const long transfers = argc > 2 ? std::atol(argv[2]) : 100000;
    plat::SetSettings(
        plat::Settings::FromText("Controllers.VendorId1 = 1a2b\n"
                                 "DeviceAuthSecret = 00112233445566778899aabbccddeeff\n"));
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/kvx-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    sim::SimServer::Options options;
    options.socketPath = std::string(dir) + "/sim.sock";
    // Leaves 16 places beyond the idle clients for the identifying and reading ones: 2000 idle
    // connections give a limit of 2016.
    options.maxConnections = static_cast<size_t>(idle) + 16;
    sim::SimServer server(options);
    sim::SimController& c = server.Add(sim::Profile::FamilyS(0x13302025));
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    plat::hid::Services s = plat::hid::MakeSocketServices(server.socketPath());
    // One untimed identification first, so that first-use costs stay out of the mean below.
    Identify(s);
    std::printf("identification, no other client:                    %.2f ms\n", IdentifyMs(s, 50));

    std::vector<int> fds;
    for (int i = 0; i < idle; ++i) fds.push_back(Connect(server.socketPath()));
    plat::hid::Services reader = plat::hid::MakeSocketServices(server.socketPath());
    const plat::hid::InterfaceInfo vendor = c.PortInfo(*c.PortIndex(sim::Port::Vendor));
    plat::hid::OpenResult r;
    auto h = reader.bus->Open(vendor.devicePath, plat::hid::Access::ReadWrite, &r);
    // The read uses timeout -1 and occupies its own thread until CancelIo below releases it. The
    // lambda refers to h, so the handle has to outlive the join.
    std::thread pending([&] {
        uint8_t buf[64];
        size_t got = 0;
        if (h) h->ReadInput(buf, sizeof buf, &got, -1);
    });
    // Timing starts only when the server counts the idle connections and two more, 2002 by
    // default; otherwise accepting them would be part of the figure.
    while (server.Connections() < static_cast<size_t>(idle) + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("identification, %d idle connections + 1 read:     %.2f ms\n", idle, IdentifyMs(s, 50));
    if (h) h->CancelIo();
    pending.join();
    for (int fd : fds) ::close(fd);

    const long before = RssKiB();
    const auto t = Clock::now();
    // Each call makes 1000 reads on one handle, so 100,000 transfers take 100 calls; a count
    // between thousands is rounded up.
    for (long done = 0; done < transfers; done += 1000) Identify(s, 1000);
    std::printf("%ld transfers: %.0f ms; resident memory %ld KiB before, %ld KiB after; transcript %zu entries\n",
                transfers, MsSince(t), before, RssKiB(), c.transcript().Entries().size());

    // The empty callback keeps a subscription open without work of its own. The 100 ms pause lets
    // the subscribing traffic settle before the pass counter is sampled.
    const int sub = s.touchSource->Subscribe([](const plat::hid::TouchReport&) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t passes = server.LoopPasses();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("loop passes in 1 s with an idle touch subscriber:   %llu\n",
                static_cast<unsigned long long>(server.LoopPasses() - passes));
    s.touchSource->Unsubscribe(sub);
    server.Stop();
    ::rmdir(dir);
    return 0;
}
