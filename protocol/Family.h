#pragma once
// The controller families and the rules read from a firmware id.
//
// A firmware id is a 32-bit number; written as eight upper-case hexadecimal
// digits h[0..7]:
//   h[0..1]  the algorithm version (id >> 24): 0x23 and 0x25 speak
//            protocol version 2, every other value protocol version 1
//   h[4]     the family digit: 1 T, 2 and 8 S, 3 U, anything else X
//   "FFFF"   as h[0..3]: family R, whatever h[4] says
//   h[5..7]  the firmware revision (id AND 0xFFF)
// The version gates below are the firmware-id thresholds at which the
// controllers changed a report or a layout; each has a name so that the
// host and the simulated controllers test the same threshold.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace proto {

// X: a firmware id of no known family (the recovery loader's id 0 included).
enum class Family { T, R, S, U, X };
// Every family, X last.
inline constexpr Family kFamilies[] = {Family::T, Family::R, Family::S, Family::U, Family::X};

// "T", "R", "S", "U" or "X".
const char* FamilyLetter(Family f);
// The family a letter names ("T", "R", "S", "U", "X", upper case only);
// nullopt for any other text.
std::optional<Family> FamilyFromLetter(std::string_view letter);

// The family digit h[4].
inline uint8_t FamilyDigit(uint32_t firmwareId) { return static_cast<uint8_t>((firmwareId >> 12) & 0xF); }
// The family by h[4] alone (no "FFFF" rule).
Family DigitFamily(uint32_t firmwareId);
// "FFFF" first digits give R; otherwise DigitFamily.
Family FamilyOfFirmware(uint32_t firmwareId);

inline uint8_t AlgoVersion(uint32_t firmwareId) { return static_cast<uint8_t>(firmwareId >> 24); }
inline uint16_t FirmwareRevision(uint32_t firmwareId) { return static_cast<uint16_t>(firmwareId & 0xFFF); }
// 2 for algorithm versions 0x23 and 0x25, else 1.
uint8_t ProtocolVersion(uint32_t firmwareId);

// h[0] "." h[1] "." h[2] h[3], e.g. "1.3.30".
std::string VersionText(uint32_t firmwareId);
// "" for 0; otherwise the DigitFamily letter, VersionText and " (r" + the
// decimal revision + ")", e.g. "S1.3.30 (r37)".
std::string IdString(uint32_t firmwareId);

// ---------------------------------------------------------------------------
// Version gates.

namespace gate {
// The command output report carries the report word 0x00F1 (else 0x0004)
// from id / 65536 = 0x1314 on.
inline bool CommandReportF1(uint32_t firmwareId) { return (firmwareId / 65536) >= 0x1314; }
// Firmware 0x1321xxxx takes command codes shifted by 0xE1 (modulo 256).
inline bool ShiftedCommandCodes(uint32_t firmwareId) { return firmwareId >= 0x13210000u && firmwareId < 0x13220000u; }
inline constexpr uint8_t kCommandCodeShift = 0xE1;
// Below algorithm version 0x23 the signature comes in report 0x44 and the
// revision block of report 0xF2 starts at byte 16 (from 0x23 on at 15).
inline bool SignatureInReport44(uint32_t firmwareId) { return AlgoVersion(firmwareId) < 0x23; }
inline size_t F2RevisionOffset(uint32_t firmwareId) { return SignatureInReport44(firmwareId) ? 16 : 15; }
// Identification of family digit 2 ends with the firmware id (report 0xF2
// carries nothing else that is read).
inline bool IdentificationIsIdOnly(uint32_t firmwareId) { return FamilyDigit(firmwareId) == 2; }
// The image stream of families T and R carries the scope block from
// 0x13220000 on.
inline constexpr uint32_t kScopeFirmware = 0x13220000;
inline bool StreamCarriesScope(uint32_t firmwareId) { return firmwareId >= kScopeFirmware; }
// From 0x13221066 on the image window is bounded by the parameters Phy_X1,
// Phy_Xn, Phy_Y1, Phy_Yn (before by Phy_X0, Phy_X1, Phy_Y0, Phy_Y1).
inline constexpr uint32_t kNewWindowRowsFirmware = 0x13221066;
inline bool NewWindowRows(uint32_t firmwareId) { return firmwareId >= kNewWindowRowsFirmware; }
// Protocol 1 firmware that answers the status report 0xF0: above
// 0x1331xxxx, or 0x1331xxxx from revision 308 on.
inline bool AnswersStatusReport(uint32_t firmwareId, uint16_t revision) {
    const uint32_t base = firmwareId & 0xFFFF0000u;
    return base > 0x13310000u || (base == 0x13310000u && revision >= 308);
}
// Firmware from algorithm version 0x25 on keeps the hardware id and serial
// number (family U) and the calibration values in headed parameter records.
inline constexpr uint32_t kHeadedFirmware = 0x25000000;
inline bool HeadedIdentity(uint32_t firmwareId) { return firmwareId >= kHeadedFirmware; }
inline bool HeadedCalibration(uint32_t firmwareId) { return firmwareId >= kHeadedFirmware; }
// Firmware revisions from 776 on answer a buffer request after 1 ms (before
// after 6 ms) and report water areas.
inline constexpr uint16_t kFastBufferRevision = 776;
inline bool FastBufferReads(uint16_t revision) { return revision >= kFastBufferRevision; }
inline bool ReportsWaterAreas(uint16_t revision) { return revision >= kFastBufferRevision; }
}  // namespace gate

// ---------------------------------------------------------------------------
// The recovery loader: its USB ids, and the firmware id it stands for in
// the authenticity exchange.
inline constexpr uint16_t kRecoveryVid = 0xFFFF;
inline constexpr uint16_t kRecoveryPid = 0x0001;
inline constexpr uint32_t kRecoveryFirmwareId = 0x13302FFF;

}  // namespace proto
