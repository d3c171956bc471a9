// Family U: commands as family T, touch reports and the status report; no
// configuration image, stream or random access of its own. From algorithm
// version 0x25 on its hardware id and serial number are headed parameters.
#include "controller/family/FamilyStrategy.h"

namespace family {

namespace {

class U final : public FamilyStrategy {
public:
    proto::Family family() const override { return proto::Family::U; }
    FlashProtocol flash() const override { return FlashProtocol::ReportC2Frames; }
    CommandPath commands(uint8_t protocol) const override {
        return protocol == 1 ? CommandPath::OutputReport : protocol == 2 ? CommandPath::Report8 : CommandPath::None;
    }
    TouchReports touchReports() const override { return TouchReports::AnyLayout; }
    bool answersStatus() const override { return true; }
    HardwareIdentity hardwareIdentity(uint32_t firmwareId) const override {
        return proto::gate::HeadedIdentity(firmwareId) ? HardwareIdentity::HeadedParameters
                                                       : HardwareIdentity::AsIdentified;
    }
};

}  // namespace

const FamilyStrategy& FamilyU() {
    static const U s;
    return s;
}

}  // namespace family
