// Touch reports (vendor and standard layouts), palm buffers and the images
// of the debug stream and of polled buffers. The first bytes choose the
// decoder and its layout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "controller/DebugImage.h"
#include "controller/HidReports.h"
#include "controller/Palm.h"
#include "controller/Touches.h"

// Inputs under three bytes return before data[2] is read, while exactly three still run a decoder,
// with n = 0. A refused payload is an acceptable outcome, so the results are discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t which = data[0], a = data[1], b = data[2];
    const uint8_t* p = data + 3;
    const size_t n = size - 3;
    switch (which % 4) {
    case 0: {
        TouchesContainer c(static_cast<uint8_t>(std::max<uint8_t>(a, 10)));
        (void)touchrep::DecodeVendor(p, n, b & 1 ? touchrep::Layout::Vendor82 : touchrep::Layout::Vendor62, b & 2, c);
        break;
    }
    case 1: {
        // maxId lies in 0 to 31, and the container is built with maxId + 1 so that id maxId itself
        // has a place: a = 63 gives maxId 31 and a container for 32.
        const uint8_t maxId = static_cast<uint8_t>(a % 32);
        TouchesContainer c(static_cast<uint8_t>(maxId + 1));
        (void)touchrep::DecodeStandard(p, n, 1 + b % 10, static_cast<uint8_t>(5 + (b >> 4) % 4), maxId, c);
        break;
    }
    case 2: {
        // The three palm buffers with their record lengths.
        static const std::pair<uint8_t, size_t> kinds[] = {{hidrep::kBufferClusters, palm::kClusterRecord},
                                                           {hidrep::kBufferRegions, palm::kRegionRecord},
                                                           {hidrep::kBufferWaters, palm::kWaterRecord}};
        // One index picks type and length together, so a buffer is parsed with its own record
        // length; a = 4 takes the region pair.
        const auto& [type, length] = kinds[a % 3];
        std::vector<palm::Record> records;
        (void)palm::ParseBuffer(std::vector<uint8_t>(p, p + n), type, length, records);
        break;
    }
    case 3: {
        dbgimg::Geometry g;
        g.width = static_cast<uint16_t>(1 + a % 80);
        g.height = static_cast<uint16_t>(1 + b % 80);
        // The sense window can be inverted: a = 80 gives width 1 and lastCS 0 but firstCS 80 % 7 =
        // 3, so the decoders also meet a first channel beyond the last.
        g.firstCS = static_cast<uint16_t>(a % 7);
        g.lastCS = static_cast<uint16_t>(g.width - 1);
        g.firstCD = static_cast<uint16_t>(b % 5);
        g.lastCD = static_cast<uint16_t>(g.height - 1);
        // The same array goes through three decoders in turn, so the later ones start from what
        // the earlier ones left.
        std::vector<uint16_t> image(g.cells(), 0);
        const uint16_t dbgCfg = static_cast<uint16_t>(a << 8 | b);
        (void)dbgimg::DecodeStreamImage(p, n, dbgimg::ModeFor(g, dbgCfg), g, dbgCfg, image);
        dbgimg::Scope scope;
        (void)dbgimg::DecodeScope(p, n, scope);
        (void)dbgimg::DecodeSImage(p, n, g, image);
        (void)dbgimg::DecodePolledImage(std::vector<uint8_t>(p, p + n), g, image);
        break;
    }
    }
    return 0;
}
