// A whole family S firmware update of a 228 KiB image (unlock, vendor
// erase, program, read-back checksum, lock) against the simulated
// controller on the virtual clock. Prints the host CPU time per update
// (host and simulated controller together, so an upper bound) against the
// waits the protocol prescribes, and the ratio of simulated wall time to
// those waits.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"
#include "controller/tests/flash_update.h"
#include "platform/Files.h"
#include "simulator/FixtureAttach.h"

namespace {

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    flashtest::UseFlashSettings();
    sim::SimBench bench;
    sim::SimController& sc = bench.Add(sim::Profile::FamilyS(0x13302025));
    BrisvaneDevice device;
    device.m_HidTouch.findDevice(sc.profile().vendorId, 0, "");
    if (!device.m_HidTouch.isDeviceAttached()) {
        std::fprintf(stderr, "simulated controller not found\n");
        return 1;
    }
    device.readDeviceID();

    const std::string dir = std::filesystem::temp_directory_path() / ("kvx-flash-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(1);
    std::string image(228 * 1024, '\0');
    for (auto& ch : image) ch = static_cast<char>(rng());
    plat::WriteFileAtomic(dir + "/fw.bin", image);
    flash::Flash& engine = device.get_Flash();
    if (engine.OpenFlashFile(dir + "/fw.bin") != 0) {
        std::fprintf(stderr, "image not opened\n");
        return 1;
    }

    double cpuTotal = 0;
    int64_t wallTotal = 0, mandatedTotal = 0;
    for (int r = 0; r < rounds; ++r) {
        sim::FlashS& f = *sc.state().flashS;
        f.counters = {};
        // The bus and the device record every report; start each round with
        // empty records, as a single update would.
        sc.transcript().Clear();
        bench.bus.ClearTranscript();
        const int64_t wall0 = bench.clock.SteadyMs();
        const double cpu0 = CpuMs();
        const int32_t result = flashtest::RunUpdate(engine, device.m_HidTouch, false);
        cpuTotal += CpuMs() - cpu0;
        wallTotal += bench.clock.SteadyMs() - wall0;
        mandatedTotal += flashtest::MandatedWaitsMs(f, f.counters.vendorErases);
        if (result != 0) {
            std::fprintf(stderr, "update %d failed: %d\n", r, result);
            return 1;
        }
    }
    std::filesystem::remove_all(dir);
    const double cpuPerUpdate = cpuTotal / rounds;
    const double mandatedPerUpdate = double(mandatedTotal) / rounds;
    std::printf("family S update, 228 KiB, %d rounds\n", rounds);
    std::printf("host CPU per update: %.1f ms (%.3f %% of the %.0f ms of prescribed waits)\n", cpuPerUpdate,
                100.0 * cpuPerUpdate / mandatedPerUpdate, mandatedPerUpdate);
    std::printf("simulated wall time / prescribed waits: %.4f\n", double(wallTotal) / double(mandatedTotal));
    return 0;
}
