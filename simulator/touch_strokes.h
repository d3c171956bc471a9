#pragma once
// Finger strokes for the touch scripts: k contacts that each move in a
// straight line from a start to an end point, sampled into script frames
// one period apart, ending with a frame in which every finger is lifted.
#include <cstdint>
#include <vector>

#include "simulator/touch_script.h"

namespace sim {

struct Stroke {
    uint8_t id = 1;
    uint16_t x0 = 0, y0 = 0;  // 0..32767
    uint16_t x1 = 0, y1 = 0;
};

// Frames at startMs, startMs + periodMs, ... up to startMs + durationMs
// holding every stroke's point at that moment (linear, rounded), then one
// frame periodMs later with the last points and the tips off.
std::vector<TouchFrame> StrokeFrames(const std::vector<Stroke>& strokes, int64_t startMs, int64_t durationMs,
                                     int64_t periodMs);

// k parallel horizontal strokes (ids 1..k), finger i at height
// (i + 1) x 32767 / (k + 1), from x 4096 to x 28672.
std::vector<Stroke> ParallelStrokes(int k);

}  // namespace sim
