// Family U: commands as family T, touch reports and the status report; no
// configuration image, stream or random access of its own. From algorithm
// version 0x25 on its hardware id and serial number are headed parameters.
// The test items leave it alone.
#include "controller/BrisvaneDevice.h"
#include "controller/family/FamilyStrategy.h"

namespace family {

namespace {

// The headed parameters that hold hardware id and serial number.
constexpr uint16_t kHardwareIdUid = 199;
constexpr uint16_t kSerialNoUid = 200;

class U final : public FamilyStrategy {
public:
    proto::Family family() const override { return proto::Family::U; }
    int32_t modelGate() const override { return 3; }
    uint8_t imageFamilyCode() const override { return 4; }
    uint32_t chipModel() const override { return 0x800; }
    char documentDigit() const override { return '3'; }
    bool takesImageSource() const override { return true; }
    // From the headed parameters on firmware that keeps them there, while a
    // channel is attached (none otherwise); older firmware keeps what
    // identification gave.
    void RefreshHardwareIdentity(BrisvaneDevice& dev) const override {
        if (!proto::gate::HeadedIdentity(dev.get_firmwareId())) return;
        uint32_t hardwareId = 0, serialNo = 0;
        if (dev.m_HidTouch.isDeviceAttached() || dev.m_HidCustom.isDeviceAttached()) {
            if (const HeadedParameter* p = dev.m_HeadedParameters.Find(kHardwareIdUid))
                hardwareId = HardwareIdOfText(p->get_Value());
            if (const HeadedParameter* p = dev.m_HeadedParameters.Find(kSerialNoUid))
                serialNo = SerialNoOfText(p->get_Value());
        }
        dev.UpdateIdentity([&](DeviceIdentity& id) {
            id.hardwareId = hardwareId;
            id.serialNo = serialNo;
        });
    }

    FlashProtocol flash() const override { return FlashProtocol::ReportC2Frames; }
    CommandPath commands(uint8_t protocol) const override {
        return protocol == 1 ? CommandPath::OutputReport : protocol == 2 ? CommandPath::Report8 : CommandPath::None;
    }
    TouchReports touchReports() const override { return TouchReports::AnyLayout; }
    bool answersStatus() const override { return true; }
};

}  // namespace

const FamilyStrategy& FamilyU() {
    static const U s;
    return s;
}

}  // namespace family
