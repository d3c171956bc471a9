#pragma once
// What a simulated controller is: its family, USB identity, interfaces and
// collections (the topology the host's selection rules see), and the
// identity its identification reports carry. The factory functions give
// the topologies the tool meets; their vendor id is the setting
// Controllers.VendorId1 unless given (product ids are free). Tests adjust the
// fields they care about.
#include "protocol/Family.h"
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/HidBus.h"

namespace sim {

// The simulated families are T, R, S and U (never X).
using Family = proto::Family;

// The role of one collection.
enum class Port { Touch, Mouse, Keyboard, Vendor };

struct PortLayout {
    Port port = Port::Touch;
    int interfaceNumber = -1;  // -1: single-interface device (no "mi_")
    int collection = 0;        // 0: the interface has one collection (no "col")
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t inputLength = 0;  // report id byte included, as the capabilities give them
    uint16_t outputLength = 0;
    uint16_t featureLength = 0;
};

// What identification reports carry.
struct Identity {
    uint32_t firmwareId = 0;
    uint32_t hardwareId = 0;
    uint32_t serialNo = 0;
    uint8_t maxContacts = 10;
    uint8_t contactsPerReport = 10;
    uint8_t bytesPerContact = 5;
    std::array<uint8_t, 256> signature{};
    uint16_t fwRevision = 0;
    uint16_t algoRevision = 0;
    uint8_t fwMarker = 38;    // 38 clean build, 39 locally modified
    uint8_t algoMarker = 25;  // 25 clean, 26 locally modified
    // Report 0xF2 carries firmware id 0; the id comes from report 0x07 after
    // the host writes the 0xF2 request.
    bool firmwareIdViaReport07 = false;
    // The firmware id the authenticity exchange is computed over (0: the
    // firmware id above; the recovery device uses the recovery firmware id).
    uint32_t authFirmwareId = 0;
    // The firmware carries the marker the authenticity check recognises.
    bool authMarked = false;
};

struct Profile {
    std::string name;
    Family family = Family::T;
    uint16_t vendorId = 0;
    uint16_t productId = 0x0001;
    uint16_t revision = 0x0100;
    std::string usbPort = "1-1";  // USB port path: the unique id of its device paths
    std::u16string manufacturer = u"Simulated Touch Controls";
    std::u16string product = u"Simulated Touch Controller";
    std::vector<PortLayout> ports;
    Identity id;

    // Interface 0 with collections 1 (mouse), 2 (keyboard) and 3 (touch
    // screen 0x0D/0x04: input report 1, the command output report, the
    // feature reports); interface 1 "mi_01", an unnumbered vendor collection
    // with a 1531-byte output report and the stream input.
    static Profile Composite(Family family, uint32_t firmwareId, std::optional<uint16_t> vid = std::nullopt);
    // Family S: interface 0 with the touch collection and, when
    // withVendorInterface, interface 1; without it a single interface.
    static Profile FamilyS(uint32_t firmwareId, bool withVendorInterface = true,
                           std::optional<uint16_t> vid = std::nullopt);
    // One interface, one collection: no "mi_" and no "col".
    static Profile SingleInterface(Family family, uint32_t firmwareId, std::optional<uint16_t> vid = std::nullopt);
    // Protocol version 2 (algorithm byte 0x23 or 0x25): the composite
    // topology with a feature report length of 1023.
    static Profile Protocol2(uint32_t firmwareId, std::optional<uint16_t> vid = std::nullopt);
    // Identification through the 270-byte report 0x04.
    static Profile Ident270(uint32_t firmwareId, std::optional<uint16_t> vid = std::nullopt);
    // The recovery device: VID 0xFFFF, PID 0x0001, firmware id 0.
    static Profile Recovery();

    // The touch collection (the first Port::Touch).
    const PortLayout& touch() const;
    PortLayout& touch();
    // Families T and R address report 0xF3 big-endian, S little-endian.
    bool bigEndianAddresses() const { return family == Family::T || family == Family::R; }
    uint8_t protocolVersion() const;
};

// The family letter rule of the controllers' firmware ids: "FFFF" first
// digits give R; otherwise the fifth hexadecimal digit: 1 T, 2 or 8 S, 3 U.
// Others (and the recovery id 0) give S, the family of the recovery firmware.
Family FamilyOfFirmware(uint32_t firmwareId);

using proto::kRecoveryFirmwareId;
using proto::kRecoveryPid;
using proto::kRecoveryVid;

// Report lengths of the standard topologies.
inline constexpr uint16_t kTouchInputLength = 54;     // 10 records of 5 bytes, time, count
inline constexpr uint16_t kTouchOutputLength = 8;     // the command report
inline constexpr uint16_t kTouchFeatureLength = 258;  // report 0x44 with its 256-byte signature
inline constexpr uint16_t kProtocol2FeatureLength = 1023;
inline constexpr uint16_t kVendorOutputLength = 1531;
// Report id, the largest image (3072 16-bit cells) and the scope block.
inline constexpr uint16_t kVendorInputLength = 1 + 6144 + 4 + 512;

// The InterfaceInfo of one port, with Windows-shaped names.
plat::hid::InterfaceInfo DescribePort(const Profile& p, const PortLayout& s);

}  // namespace sim
