/*
 * Samples straight finger movements into touch frames that a script can play. ParallelStrokes
 * gives a ready set of strokes that StrokeFrames can take.
 */
#include "simulator/touch_strokes.h"

#include <algorithm>
#include <cmath>

namespace sim {

std::vector<TouchFrame> StrokeFrames(const std::vector<Stroke>& strokes, int64_t startMs, int64_t durationMs,
                                     int64_t periodMs) {
    std::vector<TouchFrame> frames;
    const int64_t period = std::max<int64_t>(periodMs, 1);
    // Rounds down: 100 ms at a period of 30 gives 3 steps, so the end point is reached at 90 and
    // the lift follows at 120.
    const int64_t steps = std::max<int64_t>(durationMs / period, 0);
    auto along = [](uint16_t a, uint16_t b, double t) {
        return static_cast<uint16_t>(std::lround(a + (double(b) - double(a)) * t));
    };
    for (int64_t i = 0; i <= steps; ++i) {
        // A single sample has no way to travel and goes straight to the end point.
        const double t = steps == 0 ? 1.0 : double(i) / double(steps);
        TouchFrame f;
        f.atMs = startMs + i * period;
        for (const Stroke& s : strokes)
            f.contacts.push_back({s.id, along(s.x0, s.x1, t), along(s.y0, s.y1, t), true, 0});
        frames.push_back(std::move(f));
    }
    TouchFrame lift;
    lift.atMs = startMs + (steps + 1) * period;
    for (const Stroke& s : strokes) lift.contacts.push_back({s.id, s.x1, s.y1, false, 0});
    frames.push_back(std::move(lift));
    return frames;
}

std::vector<Stroke> ParallelStrokes(int k) {
    std::vector<Stroke> out;
    for (int i = 0; i < k; ++i) {
        // For k = 3 the heights are 8191, 16383 and 24575.
        const auto y = static_cast<uint16_t>((i + 1) * 32767 / (k + 1));
        out.push_back({static_cast<uint8_t>(i + 1), 4096, y, 28672, y});
    }
    return out;
}

}  // namespace sim
