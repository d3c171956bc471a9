#pragma once
// Seeded touch-image generators of the simulated controllers: a baseline
// with noise, and the panel faults the measuring items look for (an open
// column or row, a shorted pair of columns or rows, hot and cold cells).
// The same frame description, size and frame number always give the same frame.
#include <cstdint>
#include <vector>

namespace sim {

struct FrameSpec {
    uint64_t seed = 1;
    uint16_t baseline = 2000;
    // Each cell is baseline + a value drawn from -noise..+noise.
    uint16_t noise = 8;
    // Channels whose electrode is open read only the noise around
    // openLevel.
    std::vector<uint16_t> openColumns, openRows;
    uint16_t openLevel = 20;
    // Pairs of channels shorted together read the mean of the two, cell by
    // cell.
    struct Pair {
        uint16_t a = 0, b = 0;
    };
    std::vector<Pair> shortedColumns, shortedRows;
    // Cells with a fixed value (a hot cell reads high, a cold one low).
    struct Cell {
        uint16_t row = 0, column = 0, value = 0;
    };
    std::vector<Cell> cells;
    // Columns whose value falls row by row from baseline (the first row
    // holds the column's highest value): baseline - fallStep x row.
    std::vector<uint16_t> fallingColumns;
    uint16_t fallStep = 10;
    // The first zeroFrames frames (frame numbers 0 .. zeroFrames - 1) are all 0.
    uint64_t zeroFrames = 0;
};

// A width x height frame, row-major (cell (row d, column s) at d * width + s).
std::vector<uint16_t> GenerateFrame(const FrameSpec& spec, uint16_t width, uint16_t height, uint64_t frameNo);

}  // namespace sim
