// Family S: everything through feature reports of the touch channel:
// commands in report 8 mode 0x84, configuration image and touch image by
// framed transfers, random access framed and little-endian, the debug
// interface opened by the _KV operations, flash mode by the flash engine's
// unlock and lock. The test items act on it.
#include "controller/BrisvaneDevice.h"
#include "controller/family/FamilyStrategy.h"
#include "controller/flash/Flash.h"

namespace family {

namespace {

class S final : public FamilyStrategy {
public:
    proto::Family family() const override { return proto::Family::S; }
    int32_t modelGate() const override { return 0; }
    uint8_t imageFamilyCode() const override { return 2; }
    uint32_t chipModel() const override { return 0x700; }
    char documentDigit() const override { return '2'; }
    int32_t SwitchFlashMode(BrisvaneDevice& dev, bool on) const override {
        flash::Flash& engine = dev.get_Flash();
        return on ? engine.UnlockFlash(dev.m_HidTouch) : engine.LockFlash(dev.m_HidTouch);
    }
    // The identification random-access parameters, where the list is loaded
    // and the controller attached; otherwise none.
    void RefreshHardwareIdentity(BrisvaneDevice& dev) const override {
        if (!dev.get_RandomAccessParameters().empty() && dev.m_HidTouch.isDeviceAttached()) {
            dev.ReadIdentityParameters();
            return;
        }
        dev.UpdateIdentity([](DeviceIdentity& id) {
            id.hardwareId = 0;
            id.serialNo = 0;
        });
    }

    FlashProtocol flash() const override { return FlashProtocol::VendorFeature; }
    CommandPath commands(uint8_t) const override { return CommandPath::Report8; }
    const ConfigImageTransfer& configImage() const override { return FramedFeatureImage(); }
    DebugInterfaceStyle debugInterface() const override { return DebugInterfaceStyle::Kv; }
    ImageSource imageSource() const override { return ImageSource::FramedRead; }
    TouchReports touchReports() const override { return TouchReports::Vendor62; }
    bool answersStatus() const override { return true; }
    bool calibrationStatusAlways() const override { return true; }
    RandomAccessPath randomAccess() const override { return RandomAccessPath::FramedLittleEndian; }
};

}  // namespace

const FamilyStrategy& FamilyS() {
    static const S s;
    return s;
}

}  // namespace family
