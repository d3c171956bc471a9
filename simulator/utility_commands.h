#pragma once
// The touch utility's side of a simulated controller: the sub-commands it
// sends in report 8 mode 0x84 (08 84 sub-command u16 value u32, the frame of
// the family S commands) and the status it reads in bits 4 to 6 of byte 5 of
// report 0xF0 (state().utilityStatus: bit 2 the personality can be
// switched, bits 0 and 1 the personality, 0 for Windows 7/8 and 2 for XP).
//
//   0xC0 report mode: 0x21 digitizer, 0x01 mouse emulation
//   0xC1 keep-alive time in ms
//   0xC2 delay in frames
//   0xC3 XP emulation flag (0 or 1)
//   0xC4 number of reported fingers (10, 5, 2 or 1)
//   0xC9 personality: 0x123 XP, 0x120 Windows 7/8; when the status allows a
//        switch the device takes it and re-enumerates (Restart)
//
// Every command is logged with its time in state().commands; what a host
// sent last is read back from there (UtilityValue).
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/Reports.h"
#include "simulator/SimController.h"

namespace sim {

inline constexpr uint16_t kUtilityReportMode = proto::utility::kReportMode;
inline constexpr uint16_t kUtilityKeepAlive = proto::utility::kKeepAlive;
inline constexpr uint16_t kUtilityDelayFrames = proto::utility::kDelayFrames;
inline constexpr uint16_t kUtilityXpFlag = proto::utility::kXpEmulation;
inline constexpr uint16_t kUtilityFingerCount = proto::utility::kFingerCount;
inline constexpr uint16_t kUtilityPersonality = proto::utility::kPersonality;

// Status bits of state().utilityStatus.
inline constexpr uint8_t kUtilityCanSwitch = 0x4;
inline constexpr uint8_t kUtilityPersonalityXp = 0x2;

void InstallUtilityCommands(SimController& c);

// The value of the last command code received, nullopt when none came.
std::optional<uint32_t> UtilityValue(const DeviceState& s, uint16_t code);
// The utility's commands received (codes 0xC0 to 0xC4 and 0xC9), in order.
std::vector<CommandLogEntry> UtilityCommands(const DeviceState& s);

}  // namespace sim
