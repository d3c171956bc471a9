#pragma once
// Palm data of protocol-2 controllers: the palm regions, clusters and water
// areas their palm-rejection and water-detection logic has found, as image
// cells (row R, column C; (R0, C0) and (R1, C1) the corners of the bounding
// box), and the parser of the buffers that carry them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A palm cluster, water area or region: id, state and bounding box. The tag
// only keeps the kinds apart as types.
template <int Tag>
struct PalmBox {
    uint8_t get_ID() const { return m_ID; }
    void set_ID(uint8_t v) { m_ID = v; }
    uint16_t get_R0() const { return m_R0; }
    void set_R0(uint16_t v) { m_R0 = v; }
    uint16_t get_C0() const { return m_C0; }
    void set_C0(uint16_t v) { m_C0 = v; }
    uint16_t get_R1() const { return m_R1; }
    void set_R1(uint16_t v) { m_R1 = v; }
    uint16_t get_C1() const { return m_C1; }
    void set_C1(uint16_t v) { m_C1 = v; }
    uint8_t get_State() const { return m_State; }
    void set_State(uint8_t v) { m_State = v; }

    uint8_t m_ID = 0;
    uint16_t m_R0 = 0, m_C0 = 0, m_R1 = 0, m_C1 = 0;
    uint8_t m_State = 0;
};
using PalmCluster = PalmBox<0>;
using PalmWater = PalmBox<1>;

// A palm region: a box with its area; the id also carries the validity.
struct PalmRegion_v2 : PalmBox<2> {
    static const std::vector<std::string> PropertyList;

    // The id also sets the validity flag (id != 0).
    void set_ID(uint8_t v) {
        m_ID = v;
        m_IsValid = v != 0;
    }
    uint16_t get_Area() const { return m_Area; }
    void set_Area(uint16_t v) { m_Area = v; }
    // (R1 - R0) x (C1 - C0), computed on every call.
    uint32_t get_BoxArea();
    bool get_IsValid() const { return m_ID != 0 && m_IsValid; }
    void set_IsValid(bool v) { m_IsValid = v; }
    // The value of a name of PropertyList; the id for any other name.
    uint32_t getValueByName(const std::string& name);

    uint16_t m_Area = 0;
    uint32_t m_BoxArea = 0;
    bool m_IsValid = false;
};

// The first region layout; no operation fills it.
struct PalmRegion_v1 {
    static const std::vector<std::string> PropertyList;

    uint8_t get_ID() const { return m_ID; }
    void set_ID(uint8_t v) { m_ID = v; }
    uint8_t get_R0() const { return m_R0; }
    void set_R0(uint8_t v) { m_R0 = v; }
    uint8_t get_C0() const { return m_C0; }
    void set_C0(uint8_t v) { m_C0 = v; }
    uint8_t get_R1() const { return m_R1; }
    void set_R1(uint8_t v) { m_R1 = v; }
    uint8_t get_C1() const { return m_C1; }
    void set_C1(uint8_t v) { m_C1 = v; }
    uint8_t get_nPk() const { return m_nPk; }
    void set_nPk(uint8_t v) { m_nPk = v; }
    uint16_t get_Area() const { return m_Area; }
    void set_Area(uint16_t v) { m_Area = v; }
    uint16_t get_Energy() const { return m_Energy; }
    void set_Energy(uint16_t v) { m_Energy = v; }
    uint16_t get_LTV() const { return m_LTV; }
    void set_LTV(uint16_t v) { m_LTV = v; }
    uint16_t get_Time() const { return m_Time; }
    void set_Time(uint16_t v) { m_Time = v; }
    uint8_t get_LTVState() const { return m_LTVState; }
    void set_LTVState(uint8_t v) { m_LTVState = v; }
    uint8_t get_DecisionPointState() const { return m_DecisionPointState; }
    void set_DecisionPointState(uint8_t v) { m_DecisionPointState = v; }
    uint8_t get_PalmDetectionState() const { return m_PalmDetectionState; }
    void set_PalmDetectionState(uint8_t v) { m_PalmDetectionState = v; }
    uint8_t get_PalmRejectionState() const { return m_PalmRejectionState; }
    void set_PalmRejectionState(uint8_t v) { m_PalmRejectionState = v; }
    bool get_IsValid() const { return m_IsValid; }
    void set_IsValid(bool v) { m_IsValid = v; }
    // The value of a name of PropertyList; the id for any other name.
    uint32_t getValueByName(const std::string& name) const;

    uint8_t m_ID = 0, m_R0 = 0, m_C0 = 0, m_R1 = 0, m_C1 = 0, m_nPk = 0;
    uint16_t m_Area = 0, m_Energy = 0, m_LTV = 0, m_Time = 0;
    uint8_t m_LTVState = 0, m_DecisionPointState = 0, m_PalmDetectionState = 0, m_PalmRejectionState = 0;
    bool m_IsValid = false;
};

namespace palm {

inline constexpr size_t kEntries = 64;
inline constexpr size_t kClusterRecord = 10;
inline constexpr size_t kRegionRecord = 12;
inline constexpr size_t kWaterRecord = 10;

// One record as the buffers carry it (little-endian; columns before rows).
struct Record {
    uint8_t id = 0;
    uint8_t state = 0;
    uint16_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    uint16_t area = 0;  // regions only
};

// Parse a palm buffer of the given type: the type at byte 0 or 1, the record
// count after it, then the records. False when the buffer has
// fewer than 2 bytes, no type marker, no count byte, or a count above 64.
// Otherwise records holds the records up to (not including) the first with
// id 0, at most count of them and only those wholly inside the buffer.
bool ParseBuffer(const std::vector<uint8_t>& buf, uint8_t type, size_t recordLength, std::vector<Record>& records);

// Clear every entry (id and state 0; regions also not valid), then store
// the records from entry 0 on (regions with their area). Entries beyond the
// array's end are never written.
void Store(const std::vector<Record>& records, PalmRegion_v2* out, size_t n);

template <class Entry>
void Store(const std::vector<Record>& records, Entry* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i].set_ID(0);
        out[i].set_State(0);
    }
    for (size_t k = 0; k < records.size() && k < n; ++k) {
        const Record& r = records[k];
        out[k].set_ID(r.id);
        out[k].set_State(r.state);
        out[k].set_C0(r.c0);
        out[k].set_R0(r.r0);
        out[k].set_C1(r.c1);
        out[k].set_R1(r.r1);
    }
}

template <class Entries>
void Store(const std::vector<Record>& records, Entries& out) {
    Store(records, out.data(), out.size());
}

}  // namespace palm
