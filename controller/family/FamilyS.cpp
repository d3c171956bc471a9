// Family S: everything through feature reports of the touch channel:
// commands in report 8 mode 0x84, configuration image and touch image by
// framed transfers, random access framed and little-endian, the debug
// interface opened by the _KV operations.
#include "controller/ConfigImage.h"
#include "controller/family/FamilyStrategy.h"

namespace family {

namespace {

class S final : public FamilyStrategy {
public:
    proto::Family family() const override { return proto::Family::S; }
    FlashProtocol flash() const override { return FlashProtocol::VendorFeature; }
    CommandPath commands(uint8_t) const override { return CommandPath::Report8; }
    ConfigImagePath configImage() const override { return ConfigImagePath::FramedFeature; }
    size_t configImageMaxRows() const override { return cfgimg::kMaxRowsS; }
    DebugInterfaceStyle debugInterface() const override { return DebugInterfaceStyle::Kv; }
    ImageSource imageSource() const override { return ImageSource::FramedRead; }
    TouchReports touchReports() const override { return TouchReports::Vendor62; }
    bool answersStatus() const override { return true; }
    bool calibrationStatusAlways() const override { return true; }
    RandomAccessPath randomAccess() const override { return RandomAccessPath::FramedLittleEndian; }
    HardwareIdentity hardwareIdentity(uint32_t) const override { return HardwareIdentity::RandomAccess; }
};

}  // namespace

const FamilyStrategy& FamilyS() {
    static const S s;
    return s;
}

}  // namespace family
