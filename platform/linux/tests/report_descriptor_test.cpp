// Report descriptors a device may hand over: sizes and counts that do not
// fit 32 bits.
#include "platform/linux/ReportDescriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace plat::linuxhid;

namespace {

TEST(ReportDescriptor, HugeSizesAndCountsAreHeldAtTheLongestReport) {
    struct Case {
        const char* what;
        std::vector<uint8_t> items;  // inside one collection
        uint16_t featureLength;
    } cases[] = {
        // 0x80000001 bits * 0x40 wraps to 0x40 bits (8 bytes) in 32 bits.
        {"product past 32 bits", {0x77, 0x01, 0x00, 0x00, 0x80, 0x97, 0x40, 0x00, 0x00, 0x00, 0xB1, 0x02}, 0xFFFF},
        // Two items of 0xFFFFFFFF bits each would sum to 0xFFFFFFFE.
        {"sum past 32 bits", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x95, 0x01, 0xB1, 0x02, 0xB1, 0x02}, 0xFFFF},
        {"an ordinary report", {0x75, 0x08, 0x95, 0x3F, 0xB1, 0x02}, 64},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0xF3};
        d.insert(d.end(), c.items.begin(), c.items.end());
        d.push_back(0xC0);
        const ReportDescriptor r = ParseReportDescriptor(d.data(), d.size());
        ASSERT_EQ(r.collections.size(), 1u) << c.what;
        EXPECT_EQ(r.collections[0].FeatureLength(), c.featureLength) << c.what;
        EXPECT_GE(ReportCollection::Bytes(r.collections[0].featureBits, 0xF3), c.featureLength - 1) << c.what;
    }
}

}  // namespace
