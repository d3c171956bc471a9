/*
 * Walks a HID report descriptor item by item and adds up the bits of each report id, per top-level
 * collection and report kind. Global items change a running state, which push and pop save and
 * restore whole; usages gather until the next main item. Main items then open and close
 * collections or add a field of report size times report count bits to the open one. The length
 * helpers turn these sums into bytes.
 */
#include "platform/linux/ReportDescriptor.h"

#include <algorithm>

#include "protocol/Bytes.h"
namespace plat::linuxhid {

int ReportCollection::Bytes(const std::map<uint8_t, uint32_t>& m, uint8_t id) {
    auto it = m.find(id);
    // Rounded up to whole bytes: 12 bits give 2. A declared id with 0 bits gives 0, which stays
    // apart from the -1 of an unknown id.
    return it == m.end() ? -1 : static_cast<int>((it->second + 7) / 8);
}

static uint16_t Largest(const std::map<uint8_t, uint32_t>& m) {
    uint32_t bits = 0;
    for (const auto& [id, b] : m) bits = std::max(bits, b);
    if (m.empty()) return 0;
    // The id byte can take a full-size report to 0x10000, which would wrap to 0 in 16 bits; hence
    // the cap.
    return static_cast<uint16_t>(std::min<uint32_t>((bits + 7) / 8 + 1, 0xFFFF));
}

uint16_t ReportCollection::InputLength() const { return Largest(inputBits); }
uint16_t ReportCollection::OutputLength() const { return Largest(outputBits); }
uint16_t ReportCollection::FeatureLength() const { return Largest(featureBits); }

namespace {

// 0xFFFF bytes: the longest report a capabilities length can give.
constexpr uint64_t kMaxReportBits = 0xFFFFull * 8;

struct Globals {
    uint16_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

}  // namespace

ReportDescriptor ParseReportDescriptor(const uint8_t* data, size_t len) {
    ReportDescriptor out;
    Globals g;
    std::vector<Globals> stack;
    std::vector<uint32_t> usages;  // local usages since the last main item
    int depth = 0;

    size_t i = 0;
    while (i < len) {
        const uint8_t prefix = data[i];
        if (prefix == 0xFE) {  // long item: size, tag, data
            if (i + 2 >= len) break;
            // A size byte of 5 skips 8 bytes. The step may pass len, which just ends the loop.
            i += 3 + data[i + 1];
            continue;
        }
        static const size_t kSizes[4] = {0, 1, 2, 4};
        // Example: prefix 0x75 has size 1, type 1 and tag 7, a one-byte report size item. Size
        // code 3 means four bytes.
        const size_t size = kSizes[prefix & 3];
        if (i + 1 + size > len) break;
        const uint32_t value = proto::GetLe({data + i + 1, size}, 0, size);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + size;

        if (type == 1) {  // global
            switch (tag) {
            case 0: g.usagePage = static_cast<uint16_t>(value); break;
            case 7: g.reportSize = value; break;
            case 8:
                g.reportId = static_cast<uint8_t>(value);
                out.numbered = true;
                break;
            case 9: g.reportCount = value; break;
            case 10: stack.push_back(g); break;
            case 11:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default: break;
            }
        } else if (type == 2) {  // local
            if (tag == 0) {
                // A four-byte usage carries its own page in the high half.
                usages.push_back(size == 4 ? value : (static_cast<uint32_t>(g.usagePage) << 16) | (value & 0xFFFF));
            }
        } else if (type == 0) {  // main
            switch (tag) {
            case 10:  // collection
                // Inner collections raise depth alone; their fields count for the outermost one,
                // which takes its name from the first usage before it.
                if (depth == 0) {
                    ReportCollection c;
                    uint32_t u = usages.empty() ? (static_cast<uint32_t>(g.usagePage) << 16) : usages.front();
                    c.usagePage = static_cast<uint16_t>(u >> 16);
                    c.usage = static_cast<uint16_t>(u & 0xFFFF);
                    out.collections.push_back(c);
                }
                ++depth;
                break;
            case 12:  // end collection
                if (depth > 0) --depth;
                break;
            case 8:   // input
            case 9:   // output
            case 11:  // feature
                if (depth > 0 && !out.collections.empty()) {
                    ReportCollection& c = out.collections.back();
                    // Fields of one id add up: eight 1-bit buttons and two 8-bit axes give 24
                    // bits, so 3 bytes.
                    auto& m = tag == 8 ? c.inputBits : tag == 9 ? c.outputBits : c.featureBits;
                    // Summed in 64 bits and held at the longest report the
                    // lengths can tell: a hostile size and count must not
                    // wrap to a short report.
                    const uint64_t bits = uint64_t{m[g.reportId]} + uint64_t{g.reportSize} * g.reportCount;
                    m[g.reportId] = static_cast<uint32_t>(std::min<uint64_t>(bits, kMaxReportBits));
                }
                break;
            default: break;
            }
            // Usages belong to the next main item alone; left over, they would name a later
            // collection.
            usages.clear();
        }
    }
    return out;
}

}  // namespace plat::linuxhid
