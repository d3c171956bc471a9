#pragma once
// The jet colour map of the touch data view: 256 entries from dark blue
// through cyan, yellow and red to dark red, indexed by an 8-bit level.
#include <array>
#include <cstdint>

struct CMap {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const CMap&) const = default;
};

// The process-wide table.
extern const std::array<CMap, 256>& JETMAP;
