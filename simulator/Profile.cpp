/*
 * Assembles controller profiles in layers. Base supplies the name, USB ids and a default identity,
 * and each factory then sets the list of collections; Protocol2 and Ident270 take the Composite
 * result and change its name and touch feature length. The order of the list matters, since a
 * controller addresses its collections by their index in it. DescribePort turns one entry into the
 * interface description used by the bus.
 */
#include "simulator/Profile.h"

#include <stdexcept>

#include "platform/hid/FixtureBus.h"
#include "simulator/SimSettings.h"

namespace sim {

namespace {

PortLayout Layout(Port port, int ifc, int col, uint16_t page, uint16_t usage, uint16_t in, uint16_t out,
                  uint16_t feat) {
    PortLayout s;
    s.port = port;
    s.interfaceNumber = ifc;
    s.collection = col;
    s.usagePage = page;
    s.usage = usage;
    s.inputLength = in;
    s.outputLength = out;
    s.featureLength = feat;
    return s;
}

PortLayout TouchLayout(int ifc, int col) {
    return Layout(Port::Touch, ifc, col, 0x0D, 0x04, kTouchInputLength, kTouchOutputLength, kTouchFeatureLength);
}

PortLayout VendorLayout() {
    return Layout(Port::Vendor, 1, 0, 0xFF00, 0x01, kVendorInputLength, kVendorOutputLength, 0);
}

Identity DefaultIdentity(uint32_t firmwareId) {
    Identity id;
    id.firmwareId = firmwareId;
    id.hardwareId = 0x00A10203;
    id.serialNo = 1000001;
    // A fixed pattern that differs from byte to byte: 3, 10, 17 and so on, wrapping modulo 256, so
    // index 37 (262) gives 6.
    for (size_t i = 0; i < id.signature.size(); ++i) id.signature[i] = static_cast<uint8_t>(i * 7 + 3);
    // The low 12 bits of the firmware id, so 0x12345678 gives revision 0x678.
    id.fwRevision = static_cast<uint16_t>(firmwareId & 0xFFF);
    id.algoRevision = 0x0102;
    return id;
}

Profile Base(const std::string& name, Family family, std::optional<uint16_t> vid, uint32_t firmwareId) {
    Profile p;
    p.name = name;
    p.family = family;
    p.vendorId = vid ? *vid : setting::ControllerVid(1);
    p.id = DefaultIdentity(firmwareId);
    return p;
}

}  // namespace

// Maps the protocol's X result to S, so that a simulated controller has a family whose behaviour
// exists.
Family FamilyOfFirmware(uint32_t firmwareId) {
    const Family f = proto::FamilyOfFirmware(firmwareId);
    return f == Family::X ? Family::S : f;
}

Profile Profile::Composite(Family family, uint32_t firmwareId, std::optional<uint16_t> vid) {
    Profile p = Base("composite", family, vid, firmwareId);
    p.ports = {Layout(Port::Mouse, 0, 1, 0x01, 0x02, 5, 0, 0), Layout(Port::Keyboard, 0, 2, 0x01, 0x06, 9, 2, 0),
               TouchLayout(0, 3), VendorLayout()};
    return p;
}

Profile Profile::FamilyS(uint32_t firmwareId, bool withVendorInterface, std::optional<uint16_t> vid) {
    Profile p = Base(withVendorInterface ? "family S" : "family S, one interface", Family::S, vid, firmwareId);
    if (withVendorInterface)
        p.ports = {TouchLayout(0, 0), VendorLayout()};
    else
        p.ports = {TouchLayout(-1, 0)};
    return p;
}

Profile Profile::SingleInterface(Family family, uint32_t firmwareId, std::optional<uint16_t> vid) {
    Profile p = Base("single interface", family, vid, firmwareId);
    p.ports = {TouchLayout(-1, 0)};
    return p;
}

Profile Profile::Protocol2(uint32_t firmwareId, std::optional<uint16_t> vid) {
    // Checked before anything is built, so a profile with the long feature report cannot come out
    // with another protocol version.
    if (proto::ProtocolVersion(firmwareId) != 2)
        throw std::invalid_argument("protocol 2 needs algorithm byte 0x23 or 0x25");
    Profile p = Composite(FamilyOfFirmware(firmwareId), firmwareId, vid);
    p.name = "protocol 2";
    p.touch().featureLength = kProtocol2FeatureLength;
    return p;
}

Profile Profile::Ident270(uint32_t firmwareId, std::optional<uint16_t> vid) {
    Profile p = Composite(FamilyOfFirmware(firmwareId), firmwareId, vid);
    p.name = "270-byte identification";
    // The report 0x04 handler looks at this length and refuses the read when it differs.
    p.touch().featureLength = 270;
    return p;
}

Profile Profile::Recovery() {
    Profile p = Base("recovery", Family::S, kRecoveryVid, 0);
    p.productId = kRecoveryPid;
    p.ports = {TouchLayout(-1, 0)};
    // The reported firmware id stays 0, so the authenticity exchange needs its own id here.
    p.id.authFirmwareId = kRecoveryFirmwareId;
    p.product = u"Recovery Loader";
    return p;
}

const PortLayout& Profile::touch() const {
    for (const auto& s : ports)
        if (s.port == Port::Touch) return s;
    // A profile without a touch collection is a set-up mistake, so it throws instead of returning
    // a null result.
    throw std::logic_error("profile without a touch collection");
}

// Reuses the const search; casting const away is valid because this overload is called on a
// non-const profile.
PortLayout& Profile::touch() { return const_cast<PortLayout&>(static_cast<const Profile*>(this)->touch()); }

uint8_t Profile::protocolVersion() const { return proto::ProtocolVersion(id.firmwareId); }

plat::hid::InterfaceInfo DescribePort(const Profile& p, const PortLayout& s) {
    return plat::hid::FixtureInterface(p.vendorId, p.productId, s.interfaceNumber, s.collection, s.inputLength,
                                       s.outputLength, s.featureLength, p.usbPort, s.usagePage, s.usage, p.revision);
}

}  // namespace sim
