// Family T: commands in the command output report (protocol version 1),
// configuration image and touch image through the vendor interface's debug
// stream, random access through report 0xF3 big-endian. The touch channel
// is woken before each transfer. The test items leave it alone.
#include "controller/family/FamilyStrategy.h"

namespace family {

namespace {

class T final : public FamilyStrategy {
public:
    proto::Family family() const override { return proto::Family::T; }
    int32_t modelGate() const override { return 4; }
    bool needsDebugChannel() const override { return true; }
    uint8_t imageFamilyCode() const override { return 1; }
    uint32_t chipModel() const override { return 0x600; }
    char documentDigit() const override { return '1'; }
    bool takesImageSource() const override { return true; }
    int32_t SwitchFlashMode(BrisvaneDevice& dev, bool on) const override { return FlashModeByCommand(dev, on); }

    FlashProtocol flash() const override { return FlashProtocol::DebugPackets; }
    CommandPath commands(uint8_t protocol) const override {
        return protocol == 1 ? CommandPath::OutputReport : protocol == 2 ? CommandPath::Report8 : CommandPath::None;
    }
    const ConfigImageTransfer& configImage() const override { return DebugReportImage(); }
    bool wakesBeforeTransfers() const override { return true; }
    bool vendorStream() const override { return true; }
    ImageSource imageSource() const override { return ImageSource::DebugStream; }
    TouchReports touchReports() const override { return TouchReports::AnyLayout; }
    bool answersStatus() const override { return true; }
    RandomAccessPath randomAccess() const override { return RandomAccessPath::ReportF3BigEndian; }
};

}  // namespace

const FamilyStrategy& FamilyT() {
    static const T s;
    return s;
}

}  // namespace family
