#pragma once
// A sparse byte-addressed memory of a simulated controller: its RAM and
// registers, or its flash. Bytes never written read as the fill value.
#include <array>
#include <cstdint>
#include <map>

#include "simulator/Bytes.h"

namespace sim {

class SparseMemory {
public:
    SparseMemory() = default;
    explicit SparseMemory(uint8_t fill) : m_fill(fill) {}

    uint8_t Get(uint32_t address) const;
    void Set(uint32_t address, uint8_t value);
    // n bytes from address (wrapping at the end of the 32-bit space).
    Bytes Read(uint32_t address, size_t n) const;
    void Write(uint32_t address, const uint8_t* data, size_t n);
    void Write(uint32_t address, const Bytes& data) { Write(address, data.data(), data.size()); }
    // Forget every byte (all read as the fill value again).
    void Clear() { m_pages.clear(); }
    // Fill the range with the fill value.
    void Erase(uint32_t address, size_t n);
    uint8_t fill() const { return m_fill; }

private:
    static constexpr uint32_t kPage = 256;
    uint8_t m_fill = 0;
    std::map<uint32_t, std::array<uint8_t, kPage>> m_pages;
};

}  // namespace sim
