#include "test_program/views/JetMap.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

using Knots = std::vector<std::pair<int, int>>;

// One channel: 1 outside its ramp; a rise through the rise knots, a
// plateau of 255 in its first half and 254 in its second, a fall through
// the fall knots, each stretch between knots linear and rounded.
struct Channel {
    Knots rise, fall;
    std::vector<std::pair<int, int>> zeros;  // entry ranges that read 0

    uint8_t At(int e) const {
        for (auto [from, to] : zeros)
            if (e >= from && e <= to) return 0;
        if (e < rise.front().first || e > fall.back().first) return 1;
        auto along = [e](const Knots& k) -> int {
            for (size_t i = 0; i + 1 < k.size(); ++i) {
                const auto [e0, v0] = k[i];
                const auto [e1, v1] = k[i + 1];
                if (e >= e0 && e <= e1) return int(std::lround(v0 + double(v1 - v0) * (e - e0) / double(e1 - e0)));
            }
            return -1;
        };
        if (e <= rise.back().first) return uint8_t(along(rise));
        if (e >= fall.front().first) return uint8_t(along(fall));
        const int middle = (rise.back().first + fall.front().first) / 2;
        return e <= middle ? 255 : 254;
    }
};

std::array<CMap, 256> Make() {
    const Channel red{{{94, 2}, {96, 10}, {128, 137}, {158, 255}}, {{222, 253}, {224, 245}, {255, 126}}, {{91, 93}}};
    const Channel green{{{30, 2}, {32, 10}, {64, 137}, {94, 255}},
                        {{158, 253}, {160, 245}, {192, 118}, {222, 0}},
                        {{27, 29}, {222, 224}}};
    const Channel blue{{{0, 142}, {30, 255}}, {{94, 253}, {96, 245}, {128, 118}, {158, 0}}, {{158, 160}}};
    std::array<CMap, 256> t{};
    for (int e = 0; e < 256; ++e) t[size_t(e)] = {red.At(e), green.At(e), blue.At(e)};
    return t;
}

const std::array<CMap, 256> kTable = Make();

}  // namespace

const std::array<CMap, 256>& JETMAP = kTable;
