/*
 * Computes area statistics of one frame, grey levels, a running time stamp and per-cell statistics
 * over recent frames. The parts are independent; only StampClock and FrameFifo keep state between
 * calls. FrameFifo is filled by Push and evaluated by MeanAndDeviation, which can be called at any
 * fill level.
 */
#include "test_program/measure/TouchStats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace measure {

TouchAreaStats TouchAreaStatistics(const std::vector<uint16_t>& frame, const ActiveArea& a) {
    TouchAreaStats s;
    uint64_t count = 0, sum = 0;
    auto each = [&](auto&& fn) {
        for (int cd = a.y1; cd <= int(a.yn); ++cd)
            for (int cs = a.x1; cs <= int(a.xn); ++cs) {
                const size_t i = a.Index(cs, cd);
                if (i < frame.size()) fn(frame[i]);
            }
    };
    // The first pass must finish before the second, which needs the mean. Cells 1 and 2 give a
    // truncated mean of 1, a squared sum of 1 and a deviation of 0.71, rounded to 1.
    each([&](uint16_t v) {
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        sum += v;
        ++count;
    });
    if (count == 0) return s;
    s.empty = false;
    s.mean = static_cast<uint32_t>(sum / count);
    // The squared differences in 64 bits: a frame of 5184 cells cannot
    // overflow them.
    uint64_t squares = 0;
    each([&](uint16_t v) {
        const int64_t d = int64_t(v) - int64_t(s.mean);
        squares += uint64_t(d * d);
    });
    const double root = std::nearbyint(std::sqrt(double(squares) / double(count)));
    s.std = root > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(root);
    return s;
}

uint8_t GreyLevel(uint16_t value) {
    // 127 gives 0 and 128 gives 1. From 65408 upwards the sum shifts to 256, which the limit
    // brings back to 255.
    return static_cast<uint8_t>(std::min<uint32_t>((uint32_t(value) + 128) >> 8, 255));
}

void StampClock::Advance(uint16_t now) {
    int32_t diff = int32_t(now) - int32_t(last16);
    // From 65530 to 4 the difference is -65526, corrected to 10. Only one wrap can be recognised,
    // so calls must come less than 65536 units apart.
    if (diff < 0) diff += 65536;
    total += uint32_t(diff);
    last16 = now;
}

FrameFifo::FrameFifo() : m_rows(kFifoRows * kTouchFrameCells, 0) {}

void FrameFifo::Clear() {
    std::fill(m_rows.begin(), m_rows.begin() + kDepth * kTouchFrameCells, uint16_t{0});
    m_counter = 0;
}

void FrameFifo::Push(const std::vector<uint16_t>& frame) {
    uint16_t* row = m_rows.data() + (m_counter % kDepth) * kTouchFrameCells;
    const size_t n = std::min(frame.size(), kTouchFrameCells);
    std::memcpy(row, frame.data(), n * sizeof(uint16_t));
    // Clears what an older, longer frame left in this row.
    std::fill(row + n, row + kTouchFrameCells, uint16_t{0});
    ++m_counter;
}

void FrameFifo::MeanAndDeviation(size_t n, std::vector<uint32_t>& mean, std::vector<uint32_t>& deviation) const {
    n = std::min(n, kTouchFrameCells);
    mean.assign(n, 0);
    deviation.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        uint32_t sum = 0;
        // Sixteen 16-bit values add up to at most 1048560, well within 32 bits.
        for (size_t r = 0; r < kDepth; ++r) sum += m_rows[r * kTouchFrameCells + i];
        // The divisor stays 16 while rows are unfilled: a single frame with 160 in a cell gives
        // mean 10 and deviation 38.
        const uint32_t m = (sum + 8) / 16;
        uint64_t squares = 0;
        for (size_t r = 0; r < kDepth; ++r) {
            const int64_t d = int64_t(m_rows[r * kTouchFrameCells + i]) - int64_t(m);
            squares += uint64_t(d * d);
        }
        mean[i] = m;
        deviation[i] = static_cast<uint32_t>(std::sqrt(double(squares) / 16.0));
    }
}

}  // namespace measure
