#pragma once
// The numbers of the touch-panel calibration and the manual DX/DY: the
// auto-calibration control word written and checked, the offset of a
// measured shift, and the firmware that takes DX/DY.
#include <cstdint>
#include <optional>

namespace measure {

// The control word AUTOCAL_GEN_CONF written for a status: 1 switches
// auto-calibration on (value OR 0x2E), 0 off (value AND 0xFF0E), any other
// status gives the feedback setting 0x060C.
uint16_t AutoCalWord(int status, uint16_t current);
// The word read back after the store shows that status: the low byte 0x2E
// (on), 0x0E (off), or the whole word 0x060C (feedback).
bool AutoCalStored(int status, uint16_t readBack);

// The offset of a shift of inputMm on a panel of panelMm, in 1/32768 of the
// panel: input / panel x 32768 truncated toward zero, then its low 16 bits
// as a signed value (a shift of the whole panel wraps to -32768). nullopt
// for a panel size of 0 or a quotient beyond any integer.
std::optional<int16_t> DxDyOffset(double inputMm, double panelMm);

// Firmware that takes DX/DY: the first four of the eight upper-case
// hexadecimal digits of the id read as a decimal V, the revision R = id AND
// 0xFFF; V 1330 with R at least 194, or V above 1330. Ids whose first four
// digits are not all decimal are refused.
bool DxDySupported(uint32_t firmwareId);

}  // namespace measure
