// Family R (firmware ids "FFFF...."): as family T, without the wake-up, the
// touch reports, the status report and the image source command; its
// hardware id and serial number are not known. The test items leave it
// alone.
#include "controller/BrisvaneDevice.h"
#include "controller/family/FamilyStrategy.h"

namespace family {

namespace {

class R final : public FamilyStrategy {
public:
    proto::Family family() const override { return proto::Family::R; }
    int32_t modelGate() const override { return 5; }
    bool needsDebugChannel() const override { return true; }
    uint8_t imageFamilyCode() const override { return 1; }
    uint32_t chipModel() const override { return 0x610; }
    int32_t SwitchFlashMode(BrisvaneDevice& dev, bool on) const override { return FlashModeByCommand(dev, on); }
    void RefreshHardwareIdentity(BrisvaneDevice& dev) const override {
        dev.UpdateIdentity([](DeviceIdentity& id) {
            id.hardwareId = 0;
            id.serialNo = 0;
        });
    }

    FlashProtocol flash() const override { return FlashProtocol::DebugPackets; }
    CommandPath commands(uint8_t protocol) const override {
        return protocol == 1 ? CommandPath::OutputReport : protocol == 2 ? CommandPath::Report8 : CommandPath::None;
    }
    const ConfigImageTransfer& configImage() const override { return DebugReportImage(); }
    bool vendorStream() const override { return true; }
    ImageSource imageSource() const override { return ImageSource::DebugStream; }
    RandomAccessPath randomAccess() const override { return RandomAccessPath::ReportF3BigEndian; }
    bool parametersReadOnly() const override { return true; }
};

}  // namespace

const FamilyStrategy& FamilyR() {
    static const R s;
    return s;
}

}  // namespace family
