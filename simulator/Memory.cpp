/*
 * Stores bytes in 256-byte pages that are created on the first write, so a 32-bit address space
 * costs only what is used.
 */
#include "simulator/Memory.h"

namespace sim {

uint8_t SparseMemory::Get(uint32_t address) const {
    auto it = m_pages.find(address / kPage);
    return it == m_pages.end() ? m_fill : it->second[address % kPage];
}

void SparseMemory::Set(uint32_t address, uint8_t value) {
    auto [it, inserted] = m_pages.try_emplace(address / kPage);
    // A new page starts as zeros, which would be wrong for a non-zero fill value.
    if (inserted) it->second.fill(m_fill);
    it->second[address % kPage] = value;
}

Bytes SparseMemory::Read(uint32_t address, size_t n) const {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = Get(address + static_cast<uint32_t>(i));
    return out;
}

void SparseMemory::Write(uint32_t address, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) Set(address + static_cast<uint32_t>(i), data[i]);
}

void SparseMemory::Erase(uint32_t address, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = address + static_cast<uint32_t>(i);
        // A page that does not exist already reads as the fill value, so erasing allocates
        // nothing.
        if (m_pages.count(a / kPage)) Set(a, m_fill);
    }
}

}  // namespace sim
