#include "controller/Palm.h"

#include "controller/HidReports.h"

const std::vector<std::string> PalmRegion_v2::PropertyList = {"ID", "R0", "C0", "R1", "C1", "State", "Area", "BoxArea"};

uint32_t PalmRegion_v2::get_BoxArea() {
    // The product is taken in 64 bits because 65535 x 65535 = 4294836225 fits the unsigned result
    // but not a signed int.
    m_BoxArea = static_cast<uint32_t>(static_cast<int64_t>(m_R1 - m_R0) * (m_C1 - m_C0));
    return m_BoxArea;
}

// Not const, since asking for BoxArea recomputes and stores m_BoxArea. "ID" has no test of its own
// and reaches the final return.
uint32_t PalmRegion_v2::getValueByName(const std::string& name) {
    if (name == "R0") return m_R0;
    if (name == "C0") return m_C0;
    if (name == "R1") return m_R1;
    if (name == "C1") return m_C1;
    if (name == "State") return m_State;
    if (name == "Area") return m_Area;
    if (name == "BoxArea") return get_BoxArea();
    return m_ID;
}

const std::vector<std::string> PalmRegion_v1::PropertyList = {"ID",
                                                              "R0",
                                                              "C0",
                                                              "R1",
                                                              "C1",
                                                              "nPk",
                                                              "Area",
                                                              "Energy",
                                                              "LTV",
                                                              "Time",
                                                              "LTVState",
                                                              "DecisionPointState",
                                                              "PalmDetectionState",
                                                              "PalmRejectionState"};

uint32_t PalmRegion_v1::getValueByName(const std::string& name) const {
    if (name == "R0") return m_R0;
    if (name == "C0") return m_C0;
    if (name == "R1") return m_R1;
    if (name == "C1") return m_C1;
    if (name == "nPk") return m_nPk;
    if (name == "Area") return m_Area;
    if (name == "Energy") return m_Energy;
    if (name == "LTV") return m_LTV;
    if (name == "Time") return m_Time;
    if (name == "LTVState") return m_LTVState;
    if (name == "DecisionPointState") return m_DecisionPointState;
    if (name == "PalmDetectionState") return m_PalmDetectionState;
    if (name == "PalmRejectionState") return m_PalmRejectionState;
    return m_ID;
}

namespace palm {

bool ParseBuffer(const std::vector<uint8_t>& buf, uint8_t type, size_t recordLength, std::vector<Record>& records) {
    // A record holds at least the id, the state and the four corners.
    if (recordLength < kClusterRecord || buf.size() < 2) return false;
    size_t pos;
    if (buf[0] == type)
        pos = 1;
    else if (buf[1] == type)
        pos = 2;
    else
        return false;
    // The count byte may be missing from a cut buffer.
    if (pos >= buf.size()) return false;
    const size_t count = buf[pos++];
    if (count > kEntries) return false;

    records.clear();
    for (size_t k = 0; k < count && pos + recordLength <= buf.size(); ++k, pos += recordLength) {
        const proto::ByteSpan p(&buf[pos], recordLength);
        Record r;
        r.id = p[0];
        if (r.id == 0) break;
        r.state = p[1];
        r.c0 = proto::GetLe16(p, 2);
        r.r0 = proto::GetLe16(p, 4);
        r.c1 = proto::GetLe16(p, 6);
        r.r1 = proto::GetLe16(p, 8);
        if (recordLength >= kRegionRecord) r.area = proto::GetLe16(p, 10);
        records.push_back(r);
    }
    return true;
}

// The explicit template argument is needed: a plain call would pick this overload again and
// recurse without end. Entries past the stored records keep their old corners and area, so the
// validity must be checked before using them.
void Store(const std::vector<Record>& records, PalmRegion_v2* out, size_t n) {
    // Clearing the id also clears the validity.
    Store<PalmRegion_v2>(records, out, n);
    for (size_t k = 0; k < records.size() && k < n; ++k) out[k].set_Area(records[k].area);
}

}  // namespace palm
