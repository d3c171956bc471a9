/*
 * Turns a status or a measured shift into the controller's 16-bit words and decides whether a
 * firmware id takes DX/DY; the patterns AutoCalStored expects must be kept in step with the masks
 * in AutoCalWord.
 */
#include "test_program/measure/Calibration.h"

#include <cmath>

#include "platform/text/NumberText.h"

namespace measure {

uint16_t AutoCalWord(int status, uint16_t current) {
    if (status == 1) return uint16_t(current | 0x2E);
    if (status == 0) return uint16_t(current & 0xFF0E);
    return 0x060C;
}

bool AutoCalStored(int status, uint16_t readBack) {
    if (status == 1) return (readBack & 0xFF) == 0x2E;
    if (status == 0) return (readBack & 0xFF) == 0x0E;
    return readBack == 0x060C;
}

std::optional<int16_t> DxDyOffset(double inputMm, double panelMm) {
    if (panelMm == 0) return std::nullopt;
    const double q = inputMm / panelMm * 32768;
    // Converting a double outside the 64-bit range is undefined.
    if (!(std::fabs(q) < 9.0e18)) return std::nullopt;
    const int64_t whole = static_cast<int64_t>(q);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFF));
}

// Id 0x133000C2 gives V 1330 and R 194 and is accepted; 0x133000C1 gives R 193 and is refused;
// 0x13310000 passes whatever R is.
bool DxDySupported(uint32_t firmwareId) {
    const std::string digits = HexUpper(firmwareId, 8).substr(0, 4);
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    const int v = ParseDecimal<int32_t>(digits).value_or(0);
    const uint32_t revision = firmwareId & 0xFFF;
    return (v == 1330 && revision >= 194) || v > 1330;
}

}  // namespace measure
