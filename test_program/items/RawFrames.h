#pragma once
// The raw-frame steps the noise, open/short and short-check items share:
// opening the debug interface for a measurement, selecting image source 0,
// reading the active area, reading frames and closing again.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_program/TestItem.h"
#include "test_program/measure/FrameMeasure.h"

namespace rawframes {

// Marks the debug interface closed and starts it (so the item always stops
// it again at its end), then raises the item's EventStartRun.
void Open(TestItem& item);
// Stops the debug interface and raises EventStopRun.
void Close(TestItem& item);
// Image source 0 without recording it (only families T and U act on it),
// a pause of waitMs, then the active area and the frame size. False when
// the geometry parameters cannot be read.
bool SelectArea(TestItem& item, int64_t waitMs, measure::ActiveArea& area);
// One frame into frame (W x H cells). When the controller has no new image
// the buffer keeps its content; false when the read failed.
bool Read(BrisvaneDevice& dev, std::vector<uint16_t>& frame);
// N frames of the active area, each read, 200 ms, copied; an item's run
// (paced) then waits the debug channel's thread period + 50 ms and makes one
// progress step after each of the first 8. False at the first failed read.
bool Capture(TestItem& item, const measure::ActiveArea& area, int n, bool paced,
             std::vector<std::vector<uint16_t>>& samples);

// Channel number as the lines give it: absolute in channel mode 0, else
// relative to the first channel of the area.
inline int Channel(int absolute, int first, int channelMode) { return channelMode == 0 ? absolute : absolute - first; }

}  // namespace rawframes
