#pragma once
// Byte vectors written as lists in tests: B({0x08, 0x84, 0x00}).
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace plattest {

inline std::vector<uint8_t> B(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int x : v) out.push_back(static_cast<uint8_t>(x));
    return out;
}

}  // namespace plattest
