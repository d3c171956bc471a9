#pragma once
// Field access on report buffers for the device side. Reads beyond the end
// of a buffer give 0 and writes beyond it are dropped, so a handler never
// depends on the length the host chose for a report.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

inline uint8_t ByteAt(const Bytes& b, size_t i) { return i < b.size() ? b[i] : 0; }

inline uint32_t ReadLe(const Bytes& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | ByteAt(b, at + static_cast<size_t>(i));
    return v;
}

inline uint32_t ReadBe(const Bytes& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | ByteAt(b, at + static_cast<size_t>(i));
    return v;
}

inline void WriteLe(Bytes& b, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        if (at + static_cast<size_t>(i) < b.size()) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline void WriteBe(Bytes& b, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        if (at + static_cast<size_t>(i) < b.size())
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

inline void WriteBytes(Bytes& b, size_t at, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n && at + i < b.size(); ++i) b[at + i] = src[i];
}

}  // namespace sim
