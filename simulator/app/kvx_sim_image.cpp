// kvx-sim-image: writes a raw family S application file that a simulated
// controller recognises after it was programmed with it: at its next
// restart it reports the firmware id the image names (a recovery device
// also takes the vendor and product id). For demonstrations and
// benchmarks of the firmware update without real firmware.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Files.h"
#include "simulator/flash/FlashS.h"

namespace {

const char* kUsage =
    "Usage: kvx-sim-image --firmware-id HEX [--vid HEX --pid HEX] [--bytes N] OUTPUT\n"
    "\n"
    "Writes a raw application image of N bytes (default 4096) naming the\n"
    "firmware id (and, for a recovery device to become, vendor and product id).\n";

bool Hex(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 16);
    return *text && end && !*end && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    sim::ImageIdentity id;
    unsigned long bytes = 4096;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long v = 0;
        if (a == "--firmware-id" && hasValue && Hex(argv[++i], 0xFFFFFFFFul, v) && v != 0) {
            id.firmwareId = static_cast<uint32_t>(v);
        } else if (a == "--vid" && hasValue && Hex(argv[++i], 0xFFFF, v)) {
            id.vendorId = static_cast<uint16_t>(v);
        } else if (a == "--pid" && hasValue && Hex(argv[++i], 0xFFFF, v)) {
            id.productId = static_cast<uint16_t>(v);
        } else if (a == "--bytes" && hasValue) {
            char* end = nullptr;
            bytes = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || bytes < sim::kImageIdentityBytes || bytes > 131328) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (a.rfind("--", 0) != 0 && output.empty()) {
            output = a;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (output.empty() || id.firmwareId == 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const sim::Bytes data = sim::ApplicationImage(id, bytes);
    if (!plat::WriteFileAtomic(output, std::string(data.begin(), data.end()), 0644)) {
        std::fprintf(stderr, "kvx-sim-image: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
