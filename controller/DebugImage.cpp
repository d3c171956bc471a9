/*
 * Decodes raw controller buffers into row-major 16-bit cells and scope samples. For stream images,
 * ModeFor picks the layout from the frame size and configuration word, ImageBytes gives the length
 * that layout needs, and DecodeStreamImage must be called with the same mode, geometry and word.
 * The decoders check sizes before they write, and the caller sizes the image vector beforehand.
 */
#include "controller/DebugImage.h"

#include <algorithm>

#include "controller/HidReports.h"

namespace dbgimg {

namespace {}  // namespace

StreamMode ModeFor(const Geometry& g, uint16_t dbgCfg) {
    if (g.cells() <= kFullModeMaxCells) return StreamMode::Full;
    return (dbgCfg & kWindowModeBit) ? StreamMode::Window : StreamMode::Byte8;
}

// Half the cells at two bytes each take as much room as the 8-bit image: 4000 cells give 2000
// slots, or 4000 bytes. From 6144 cells on, the cap applies.
size_t WindowSlots(const Geometry& g) { return std::min(kFullModeMaxCells, g.cells() / 2); }

size_t ImageBytes(StreamMode mode, const Geometry& g) {
    switch (mode) {
    case StreamMode::Full: return 2 * g.cells();
    case StreamMode::Window: return 2 * WindowSlots(g);
    case StreamMode::Byte8: return g.cells();
    }
    return 0;
}

bool DecodeStreamImage(const uint8_t* p, size_t len, StreamMode mode, const Geometry& g, uint16_t dbgCfg,
                       std::vector<uint16_t>& image) {
    const size_t cells = g.cells();
    if (image.size() < cells || len < ImageBytes(mode, g)) return false;
    const proto::ByteSpan b(p, len);
    switch (mode) {
    case StreamMode::Full:
        for (size_t i = 0; i < cells; ++i) image[i] = proto::GetLe16(b, 2 * i);
        break;
    case StreamMode::Byte8: {
        const unsigned shift = dbgCfg & 0x0F;
        // The cast drops bits shifted past 16: 0xFF with shift 10 gives 0xFC00.
        for (size_t i = 0; i < cells; ++i) image[i] = static_cast<uint16_t>(p[i] << shift);
        break;
    }
    case StreamMode::Window: {
        std::fill(image.begin(), image.begin() + static_cast<long>(cells), 0);
        const size_t slots = WindowSlots(g);
        size_t k = 0;
        // The counters are wider than the 16-bit limits, so the loop still ends when lastCD or
        // lastCS is 65535.
        for (size_t d = g.firstCD; d <= g.lastCD && k < slots; ++d) {
            for (size_t s = g.firstCS; s <= g.lastCS && k < slots; ++s, ++k) {
                // A window reaching past the frame uses its slot but has no
                // cell to fill.
                if (d < g.height && s < g.width) image[d * g.width + s] = proto::GetLe16(b, 2 * k);
            }
        }
        break;
    }
    }
    return true;
}

bool DecodeScope(const uint8_t* p, size_t len, Scope& scope) {
    if (len < kScopeHeader || (p[0] & 0x0F) == 0) return false;
    scope.count = std::min<uint16_t>(kScopeSamples, p[1]);
    const proto::ByteSpan b(p, len);
    scope.firstSample = proto::GetLe16(b, 2);
    const size_t base = kScopeHeader;
    for (size_t ch = 0; ch < kScopeChannels; ++ch) {
        for (size_t i = 0; i < scope.count; ++i) {
            // Channels sit at a fixed stride whatever the count, so they start at bytes 4, 132,
            // 260 and 388.
            const size_t at = base + ch * kScopeChannelStride + 2 * i;
            if (at + 2 > len) break;
            scope.channels[ch][i] = proto::GetLe16(b, at);
        }
    }
    return true;
}

bool DecodeSImage(const uint8_t* p, size_t len, const Geometry& g, std::vector<uint16_t>& image) {
    const size_t cells = g.cells();
    if (image.size() < cells || len < 2 * cells) return false;
    const proto::ByteSpan b(p, len);
    for (size_t i = 0; i < cells; ++i) image[i] = proto::GetBe16(b, 2 * i);
    return true;
}

bool DecodePolledImage(const std::vector<uint8_t>& buf, const Geometry& g, std::vector<uint16_t>& image) {
    constexpr uint8_t kType = 4;
    if (buf.size() < 6) return false;
    size_t pos;
    if (buf[0] == kType)
        pos = 1;
    else if (buf[1] == kType)
        pos = 2;
    else
        return false;
    // For 4, 4, 2 the marker is found at byte 0, the repeat is skipped and the cell size is read
    // from byte 2.
    if (buf[pos] == kType) ++pos;
    // Five header bytes must remain: one for the cell size and two each for width and height.
    if (pos + 5 > buf.size()) return false;
    const uint8_t perCell = buf[pos];
    const uint16_t w = proto::GetBe16(buf, pos + 1);
    const uint16_t h = proto::GetBe16(buf, pos + 3);
    pos += 5;
    if (w != g.width || h != g.height) return false;
    if (perCell != 1 && perCell != 2) return false;
    const size_t cells = g.cells();
    if (buf.size() + 6 < cells * perCell) return false;
    if (image.size() < cells) return false;
    for (size_t i = 0; i < cells && pos + perCell <= buf.size(); ++i, pos += perCell) {
        image[i] = perCell == 1 ? static_cast<uint16_t>(buf[pos] * 256) : proto::GetLe16(buf, pos);
    }
    return true;
}

bool CellIndex(const Geometry& g, uint16_t x, uint16_t y, size_t imageCells, size_t& index) {
    // With W = 48, x = 16 and y = 1365 the sum is 65536, which wraps to cell 0.
    const size_t i = (static_cast<size_t>(y) * g.width + x) % 65536;
    if (i >= imageCells) return false;
    index = i;
    return true;
}

}  // namespace dbgimg
