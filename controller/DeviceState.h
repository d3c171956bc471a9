#pragma once
// The controller state the device object keeps, as small values. The
// device object publishes each of them under one lock and hands out
// copies, so a reader on another thread sees a whole value: never a
// firmware id with the revision, protocol version or family of another.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "controller/HidReports.h"
#include "protocol/Family.h"

// Identity of the connected controller, as identification and the firmware
// id give it.
struct DeviceIdentity {
    uint32_t firmwareId = 0;  // 0: not identified
    uint32_t hardwareId = 0;
    uint32_t serialNo = 0;
    uint16_t SVNRevision = 0;
    uint16_t SVNAlgoRevision = 0;
    uint8_t SVNFwLocalModif = 0;
    uint8_t SVNAlgoLocalModif = 0;
    uint8_t AlgoVersion = 0;
    uint8_t ProtocolVersion = 0;
    // The family as derived from the firmware id or as a job named it
    // (nullopt before identification). Its letter is the controller type.
    std::optional<proto::Family> family;
    // "" before identification, else the family's letter.
    std::string ControllerType() const { return family ? proto::FamilyLetter(*family) : ""; }
    // The family a letter names: "" none, a letter of no family X.
    void SetControllerType(const std::string& letter) {
        family = letter.empty() ? std::nullopt : std::optional(proto::FamilyFromLetter(letter).value_or(proto::Family::X));
    }
    std::string FWVersion;
    std::string FW_MoreInfo = "No more info about firmware";
    std::string BoardType;
};

// Size of the touch image in cells and the window of drive (D) and sense
// (S) channels the stream carries.
struct ImageGeometry {
    uint16_t FrameWidth = 48;
    uint16_t FrameHeight = 32;
    uint16_t FirstCS = 0, LastCS = 0, FirstCD = 0, LastCD = 0;
};

// The oscilloscope-like samples of the last image that carried them.
struct ScopeSamples {
    static constexpr size_t kSamples = 64;
    using Channel = std::array<uint16_t, kSamples>;
    uint16_t Scope1stSampleIdx = 0;
    uint16_t ScopeSampleNb = 0;
    std::array<Channel, 4> channels{};  // A, B, C, D
};

// The flags of status report 0xF0.
using DeviceStatus = hidrep::StatusFlags;
