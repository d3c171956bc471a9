// Family R (firmware ids "FFFF...."): as family T, without the wake-up, the
// touch reports and the status report; its hardware id and serial number
// are not known.
#include "controller/ConfigImage.h"
#include "controller/family/FamilyStrategy.h"

namespace family {

namespace {

class R final : public FamilyStrategy {
public:
    proto::Family family() const override { return proto::Family::R; }
    FlashProtocol flash() const override { return FlashProtocol::DebugPackets; }
    CommandPath commands(uint8_t protocol) const override {
        return protocol == 1 ? CommandPath::OutputReport : protocol == 2 ? CommandPath::Report8 : CommandPath::None;
    }
    ConfigImagePath configImage() const override { return ConfigImagePath::DebugOutputReport; }
    size_t configImageMaxRows() const override { return cfgimg::kMaxRowsTR; }
    bool vendorStream() const override { return true; }
    ImageSource imageSource() const override { return ImageSource::DebugStream; }
    RandomAccessPath randomAccess() const override { return RandomAccessPath::ReportF3BigEndian; }
    HardwareIdentity hardwareIdentity(uint32_t) const override { return HardwareIdentity::None; }
    bool parametersReadOnly() const override { return true; }
};

}  // namespace

const FamilyStrategy& FamilyR() {
    static const R s;
    return s;
}

}  // namespace family
