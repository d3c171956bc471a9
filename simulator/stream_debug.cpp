/*
 * Synthesises touch images for a simulated controller and hands them out in three ways: as timed
 * input reports, as the answer to a framed read, and as polled buffers. All three take their
 * frames from NextFrame and so share one frame counter in the controller's StreamSim record; a
 * frame used by one path moves the numbering on for the others. The Install functions register
 * callbacks that look up settings when they run, so a row or list changed later counts from the
 * next transfer.
 */
#include "simulator/stream_debug.h"

#include <algorithm>

#include "protocol/Family.h"
#include "protocol/Reports.h"
#include "simulator/image_config.h"
#include "simulator/image_state.h"

namespace sim {

namespace {

constexpr size_t kFullModeMaxCells = 3072;
constexpr uint16_t kWindowBit = 0x10;
constexpr size_t kScopeHeader = 4;
constexpr size_t kScopeStride = 128;
constexpr size_t kScopeSamples = 64;
constexpr uint8_t kSourceConfigImage = 0xFF;
constexpr uint8_t kBufferImage = 4;
constexpr uint8_t kBufferClusters = 7;
constexpr uint8_t kBufferRegions = 8;
constexpr uint8_t kBufferWaters = 9;

// Gives a wait between minPeriodMs and maxPeriodMs inclusive. With 10 and 20 the span is 11, so 4
// frames sent at time 100 give (28 + 100) % 11 = 7 and a wait of 17 ms. A maximum below the
// minimum leaves a span of 1, hence a constant minPeriodMs.
int64_t Period(SimController& c, StreamSim& st) {
    const int64_t span = std::max<int64_t>(st.maxPeriodMs - st.minPeriodMs, 0) + 1;
    // Vary the period with the frame count: deterministic, 10 to 20 ms.
    return st.minPeriodMs + static_cast<int64_t>((st.framesSent * 7 + st.configImagesSent * 3 + c.NowMs()) %
                                                 static_cast<uint64_t>(span));
}

// Records put the column before the row at each corner, the reverse of the member order in
// PalmBoxSpec. Two records with area take 2 + 2 x 12 = 26 bytes, without it 22.
Bytes Palm(uint8_t type, const std::vector<PalmBoxSpec>& list, bool withArea) {
    Bytes out = {type, static_cast<uint8_t>(list.size())};
    for (const PalmBoxSpec& b : list) {
        Bytes rec(withArea ? 12 : 10, 0);
        rec[0] = b.id;
        rec[1] = b.state;
        proto::PutLe(rec, 2, b.c0, 2);
        proto::PutLe(rec, 4, b.r0, 2);
        proto::PutLe(rec, 6, b.c1, 2);
        proto::PutLe(rec, 8, b.r1, 2);
        if (withArea) proto::PutLe(rec, 10, b.area, 2);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

// A test's fixed buffer of that type, else the generated one (nullopt: the
// type is not answered).
void Buffer(SimController& c, uint8_t type, std::function<std::optional<Bytes>()> make) {
    c.HandleBuffer(type, [&c, type, make = std::move(make)]() -> std::optional<Bytes> {
        // The lookup runs on each request, so a test may set or remove its buffer after
        // installation. A fixed buffer also returns before make() and therefore uses up no frame.
        if (auto it = c.state().buffers.find(type); it != c.state().buffers.end()) return it->second;
        return make();
    });
}

// An unset list means no answer, while a set but empty list is answered with [type, 0].
std::optional<Bytes> Palm(uint8_t type, const std::optional<std::vector<PalmBoxSpec>>& list, bool withArea) {
    if (!list) return std::nullopt;
    return Palm(type, *list, withArea);
}

}  // namespace

StreamSim& StreamOf(SimController& c) { return ExtensionOf<StreamSim>(c); }

SimGeometry GeometryOf(SimController& c) {
    SimGeometry g;
    g.width = ConfigValueOr(c, "Phy_Frmbuf_W", 48);
    g.height = ConfigValueOr(c, "Phy_Frmbuf_H", 32);
    // "Phy_X1" and "Phy_Y1" change meaning with the firmware: they are the first channel where the
    // new rows apply and the last one otherwise. Both ends are inclusive, so the fallback of 0 for
    // both describes a single channel, not an empty window.
    const bool newRows = proto::gate::NewWindowRows(c.profile().id.firmwareId);
    g.firstCS = ConfigValueOr(c, newRows ? "Phy_X1" : "Phy_X0", 0);
    g.lastCS = ConfigValueOr(c, newRows ? "Phy_Xn" : "Phy_X1", 0);
    g.firstCD = ConfigValueOr(c, newRows ? "Phy_Y1" : "Phy_Y0", 0);
    g.lastCD = ConfigValueOr(c, newRows ? "Phy_Yn" : "Phy_Y1", 0);
    g.dbgCfg = ConfigValueOr(c, "USB_DBG_CFG", 0);
    return g;
}

bool ShortCheckValuesHeld(SimController& c) {
    static const std::pair<const char*, uint16_t> kValues[] = {
        {"TEST0", 8},         {"DAQ_CONF10", 0xDA}, {"DAQ_CONF14", 0x91}, {"DAQ_CONF15", 0x31},
        {"DAQ_CONF13", 0xE4}, {"CD_CHNSEL0", 0},    {"CD_CHNSEL1", 0},    {"CD_CHNSEL2", 0},
        {"CD_CHNSEL3", 0},    {"CD_CHNSEL4", 0},    {"CD_CHNSEL5", 0},
    };
    for (const auto& [name, value] : kValues)
        if (ConfigValue(c, name) != value) return false;
    return true;
}

// The short-check frame takes precedence over a frame set for the current source, and a source
// without an entry falls back to st.frame.
std::vector<uint16_t> NextFrame(SimController& c, uint16_t width, uint16_t height) {
    StreamSim& st = StreamOf(c);
    const FrameSpec* spec = &st.frame;
    if (st.shortCheckFrame && ShortCheckValuesHeld(c))
        spec = &*st.shortCheckFrame;
    else if (auto it = st.sourceFrames.find(c.state().streamSource); it != st.sourceFrames.end())
        spec = &it->second;
    // The number is taken before the increment, so the first frame is number 0, which zeroFrames
    // relies on. Changing the spec does not restart the numbering.
    return GenerateFrame(*spec, width, height, st.framesSent++);
}

Bytes BuildScopeBlock(SimController& c) {
    const StreamSim& st = StreamOf(c);
    Bytes b(kScopeHeader + 4 * kScopeStride, 0);
    b[0] = st.scopeFlags;
    b[1] = st.scopeCount;
    proto::PutLe(b, 2, st.scopeFirstSample, 2);
    // A channel's 128 bytes hold 64 samples of two bytes, so a larger scopeCount must not run into
    // the next channel. Sample 5 of the second channel is 2005, at offset 4 + 128 + 10 = 142.
    const size_t n = std::min<size_t>(st.scopeCount, kScopeSamples);
    for (size_t ch = 0; ch < 4; ++ch)
        for (size_t i = 0; i < n; ++i)
            proto::PutLe(b, kScopeHeader + ch * kScopeStride + 2 * i, static_cast<uint32_t>(1000 * (ch + 1) + i), 2);
    return b;
}

Bytes BuildStreamReport(SimController& c) {
    StreamSim& st = StreamOf(c);
    const auto vendor = c.PortIndex(Port::Vendor);
    Bytes r(vendor ? c.profile().ports[*vendor].inputLength : 0, 0);
    if (c.state().streamSource == kSourceConfigImage) {
        const Bytes image = NextStreamConfigImage(c);
        proto::PutBytes(r, 1, image);
        // Configuration images have their own counter, which feeds Period; they leave framesSent,
        // and with it the touch frame sequence, unchanged.
        ++st.configImagesSent;
    } else {
        const SimGeometry g = GeometryOf(c);
        const std::vector<uint16_t> f = NextFrame(c, g.width, g.height);
        const size_t cells = f.size();
        // Byte 0 stays 0, and each image mode must leave this offset just behind its image, since
        // the scope block is placed there. A 48 x 32 frame moves it to 1 + 3072 = 3073.
        size_t at = 1;
        if (cells <= kFullModeMaxCells) {
            for (uint16_t v : f) {
                proto::PutLe(r, at, v, 2);
                at += 2;
            }
        } else if (g.dbgCfg & kWindowBit) {
            // An 80 x 50 frame has 4000 cells and so 2000 slots, which puts the scope block at
            // 4001 however small the window is; unused slots stay 0. The slot index also advances
            // for a channel outside the frame, so later cells keep their places.
            const size_t slots = std::min(kFullModeMaxCells, cells / 2);
            size_t k = 0;
            for (size_t d = g.firstCD; d <= g.lastCD && k < slots; ++d)
                for (size_t s = g.firstCS; s <= g.lastCS && k < slots; ++s, ++k)
                    if (d < g.height && s < g.width) proto::PutLe(r, at + 2 * k, f[d * g.width + s], 2);
            at += 2 * slots;
        } else {
            const unsigned shift = g.dbgCfg & 0x0F;
            for (uint16_t v : f) {
                // Values saturate at 255: 2000 shifted by 2 is 500 and becomes 255, shifted by 4
                // it is 125. The offset goes on counting past the end of the report, so it still
                // equals 1 + the number of cells.
                if (at < r.size()) r[at] = static_cast<uint8_t>(std::min(v >> shift, 0xFF));
                ++at;
            }
        }
        if (proto::gate::StreamCarriesScope(c.profile().id.firmwareId)) {
            const Bytes scope = BuildScopeBlock(c);
            proto::PutBytes(r, at, scope);
        }
    }
    // Cutting comes last so that the offsets above are worked out on the full report length.
    if (st.cutReportsTo && r.size() > st.cutReportsTo) r.resize(st.cutReportsTo);
    return r;
}

void InstallDebugStream(SimController& c) {
    auto st = ExtensionPtr<StreamSim>(c);
    c.HandleInput(Port::Vendor, [&c, st]() -> std::optional<Bytes> {
        if (!c.state().streamOn) {
            // Forgetting the due time makes the stream wait a full period when it is switched on
            // again, instead of sending at once on an old due time.
            st->nextDueMs = -1;
            return std::nullopt;
        }
        const int64_t now = c.NowMs();
        if (st->nextDueMs < 0) st->nextDueMs = now + Period(c, *st);
        if (now < st->nextDueMs) return std::nullopt;
        // The next report is timed from now, not from the missed due time, so a late poll yields
        // one report and no burst to catch up.
        st->nextDueMs = now + Period(c, *st);
        return BuildStreamReport(c);
    });
}

void InstallImageRead(SimController& c) {
    c.HandleFramedRead(proto::ep0::mode::kReadImage, [&c](uint32_t, uint32_t) -> std::optional<Bytes> {
        StreamSim& st = StreamOf(c);
        // Refused reads are counted too: with failImageReads = {2} the second read fails and the
        // one after it is number 3. The refusal comes before NextFrame, so it uses up no frame.
        const uint64_t n = ++st.imageReads;
        if (std::find(st.failImageReads.begin(), st.failImageReads.end(), n) != st.failImageReads.end()) {
            c.Note("image read refused");
            return std::nullopt;
        }
        // A test's image is returned exactly as set, with no scope block added and no frame used.
        if (!c.state().touchImage.empty()) return c.state().touchImage;
        const SimGeometry g = GeometryOf(c);
        const std::vector<uint16_t> f = NextFrame(c, g.width, g.height);
        Bytes out(2 * f.size(), 0);
        // Only the cells are big-endian here (2000 is sent as 07 D0); the scope block behind them
        // keeps its little-endian samples.
        for (size_t i = 0; i < f.size(); ++i) proto::PutBe(out, 2 * i, f[i], 2);
        const Bytes scope = BuildScopeBlock(c);
        out.insert(out.end(), scope.begin(), scope.end());
        return out;
    });
}

void InstallPolledBuffers(SimController& c) {
    auto st = ExtensionPtr<StreamSim>(c);
    Buffer(c, kBufferImage, [&c, st]() -> std::optional<Bytes> {
        const std::vector<uint16_t> f = NextFrame(c, st->polledWidth, st->polledHeight);
        // Six header bytes precede the cells, so 48 x 32 cells of two bytes make 3078 bytes. The
        // size comes from the record, not from the configuration rows.
        Bytes out = {kBufferImage, st->polledBytesPerCell, 0, 0, 0, 0};
        proto::PutBe(out, 2, st->polledWidth, 2);
        proto::PutBe(out, 4, st->polledHeight, 2);
        // One byte per cell carries the cell scaled down by 256 (the host
        // scales it back up); two bytes carry the cell little-endian.
        proto::ByteAppender cells(out);
        for (uint16_t v : f) {
            // Division drops the low byte: 2000 becomes 7, which scales back to 1792. A setting
            // other than 1 sends two bytes per cell.
            if (st->polledBytesPerCell == 1)
                cells.U8(static_cast<uint8_t>(v / 256));
            else
                cells.Le16(v);
        }
        return out;
    });
    Buffer(c, kBufferClusters, [st] { return Palm(kBufferClusters, st->clusters, false); });
    Buffer(c, kBufferRegions, [st] { return Palm(kBufferRegions, st->regions, true); });
    Buffer(c, kBufferWaters, [st] { return Palm(kBufferWaters, st->waters, false); });
}

}  // namespace sim
