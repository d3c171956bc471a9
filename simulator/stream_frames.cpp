/*
 * Builds a touch image in layers, where a later layer overwrites an earlier one: noise around a
 * level, shorted pairs, falling columns, then fixed cells. The generator state is local to each
 * call and derived from seed and frame number, so a frame can be made without its predecessors.
 * Channels outside the frame are ignored.
 */
#include "simulator/stream_frames.h"

#include <algorithm>

namespace sim {

namespace {

// splitmix64: a small generator whose sequence is the same on every build.
uint64_t Mix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint16_t Noisy(uint64_t& state, int level, int noise) {
    // Noise 8 gives 17 possible offsets, so level 2000 yields 1992 to 2008. Clamping keeps a low
    // level from wrapping to a high reading.
    const int span = 2 * noise + 1;
    const int v = level + static_cast<int>(Mix(state) % static_cast<uint64_t>(span)) - noise;
    return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF));
}

}  // namespace

std::vector<uint16_t> GenerateFrame(const FrameSpec& spec, uint16_t width, uint16_t height, uint64_t frameNo) {
    const size_t w = width, h = height;
    std::vector<uint16_t> f(w * h, 0);
    if (frameNo < spec.zeroFrames) return f;
    uint64_t state = spec.seed * 0x100000001B3ull + frameNo;
    auto isIn = [](const std::vector<uint16_t>& list, size_t v) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    for (size_t d = 0; d < h; ++d) {
        for (size_t s = 0; s < w; ++s) {
            const bool open = isIn(spec.openColumns, s) || isIn(spec.openRows, d);
            // Each cell draws once whether open or not, so opening a channel leaves the noise of
            // the other cells unchanged.
            f[d * w + s] = Noisy(state, open ? spec.openLevel : spec.baseline, spec.noise);
        }
    }
    // Pairs apply in order, not as one group: 10, 20, 40 with pairs (0,1) and (1,2) end as 15, 27,
    // 27.
    for (const FrameSpec::Pair& p : spec.shortedColumns) {
        if (p.a >= w || p.b >= w) continue;
        for (size_t d = 0; d < h; ++d) {
            const uint16_t m = static_cast<uint16_t>((f[d * w + p.a] + f[d * w + p.b]) / 2);
            f[d * w + p.a] = f[d * w + p.b] = m;
        }
    }
    for (const FrameSpec::Pair& p : spec.shortedRows) {
        if (p.a >= h || p.b >= h) continue;
        for (size_t s = 0; s < w; ++s) {
            const uint16_t m = static_cast<uint16_t>((f[p.a * w + s] + f[p.b * w + s]) / 2);
            f[p.a * w + s] = f[p.b * w + s] = m;
        }
    }
    for (uint16_t s : spec.fallingColumns) {
        if (s >= w) continue;
        for (size_t d = 0; d < h; ++d)
            f[d * w + s] = static_cast<uint16_t>(std::max<int>(spec.baseline - int(spec.fallStep) * int(d), 0));
    }
    for (const FrameSpec::Cell& c : spec.cells)
        if (c.row < h && c.column < w) f[c.row * w + c.column] = c.value;
    return f;
}

}  // namespace sim
