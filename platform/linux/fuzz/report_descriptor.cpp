// HID report descriptors as a device hands them over, and the lengths the
// capabilities are made of.
#include <cstddef>
#include <cstdint>

#include "platform/linux/ReportDescriptor.h"

using namespace plat::linuxhid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ReportDescriptor d = ParseReportDescriptor(data, size);
    for (const ReportCollection& c : d.collections) {
        (void)c.InputLength();
        (void)c.OutputLength();
        (void)c.FeatureLength();
        for (const auto& [id, bits] : c.featureBits) (void)ReportCollection::Bytes(c.featureBits, id);
    }
    return 0;
}
