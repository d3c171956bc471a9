#pragma once
// The arithmetic of the touch data view: the area statistics of one frame
// (minimum, maximum, truncated mean and a deviation rounded half to even),
// the temporal average and deviation of the last 16 frames per cell, and
// the grey level of a cell.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "test_program/measure/FrameMeasure.h"

namespace measure {

// Cells the view's buffers hold.
inline constexpr size_t kTouchFrameCells = 5184;

struct TouchAreaStats {
    bool empty = true;  // no cell of the area lies in the frame
    uint16_t min = 65535, max = 0;
    uint32_t mean = 0;  // sum / count, truncated
    // Square root of (sum of squared differences from mean) / count,
    // rounded to the nearest integer with halves to the even neighbour;
    // 0xFFFFFFFF when it does not fit in 32 bits.
    uint32_t std = 0;
};
// Over columns x1..xn and rows y1..yn of a frame of frameW columns (cell
// at row x frameW + column); cells beyond the frame's end are not part of
// the area.
TouchAreaStats TouchAreaStatistics(const std::vector<uint16_t>& frame, const ActiveArea& a);

// (value + 128) >> 8, at most 255.
uint8_t GreyLevel(uint16_t value);

// The touch time stamps of the view, in 100 us units: the 16-bit stamp of
// the controller (which wraps) accumulated into a 32-bit one.
struct StampClock {
    uint16_t last16 = 0;
    uint32_t total = 0;
    // Adds the distance from the last stamp (plus 65536 across the wrap).
    void Advance(uint16_t now);
    uint32_t Seconds() const { return total / 10000; }
    void Reset() { *this = {}; }
};

// The last 16 frames, row (counter mod 16) replaced by each new frame; the
// rows not yet filled count as zeros. The row storage is made once, for
// kFifoRows rows of kTouchFrameCells cells.
class FrameFifo {
public:
    static constexpr size_t kDepth = 16;
    static constexpr size_t kFifoRows = 512;

    FrameFifo();
    void Clear();
    // Stores the first kTouchFrameCells cells of frame (zeros after a
    // shorter one).
    void Push(const std::vector<uint16_t>& frame);
    // Per cell over the 16 rows: mean = (sum + 8) / 16 and the truncated
    // deviation sqrt(sum of (row - mean)^2 / 16), for the first n cells.
    void MeanAndDeviation(size_t n, std::vector<uint32_t>& mean, std::vector<uint32_t>& deviation) const;
    uint64_t count() const { return m_counter; }

private:
    std::vector<uint16_t> m_rows;  // kFifoRows x kTouchFrameCells
    uint64_t m_counter = 0;
};

}  // namespace measure
