#include "protocol/Family.h"

namespace proto {

namespace {

char HexDigitAt(uint32_t id, int index) {
    // Index 0 is the top digit: for 0x13302FFF, index 2 shifts by 20 and yields 3. An index above
    // 7 would make the shift negative.
    const uint32_t nibble = (id >> (4 * (7 - index))) & 0xF;
    return "0123456789ABCDEF"[nibble];
}

}  // namespace

const char* FamilyLetter(Family f) {
    switch (f) {
    case Family::T: return "T";
    case Family::R: return "R";
    case Family::S: return "S";
    case Family::U: return "U";
    case Family::X: break;
    }
    // Also reached by values outside the enum, so the result is never null.
    return "X";
}

std::optional<Family> FamilyFromLetter(std::string_view letter) {
    for (Family f : kFamilies)
        if (letter == FamilyLetter(f)) return f;
    return std::nullopt;
}

Family DigitFamily(uint32_t firmwareId) {
    switch (FamilyDigit(firmwareId)) {
    case 1: return Family::T;
    case 2:
    case 8: return Family::S;
    case 3: return Family::U;
    default: return Family::X;
    }
}

Family FamilyOfFirmware(uint32_t firmwareId) {
    // Tested before the digit: 0xFFFF1000 is R here, though DigitFamily gives T.
    if ((firmwareId >> 16) == 0xFFFF) return Family::R;
    return DigitFamily(firmwareId);
}

uint8_t ProtocolVersion(uint32_t firmwareId) {
    const uint8_t algo = AlgoVersion(firmwareId);
    return algo == 0x23 || algo == 0x25 ? 2 : 1;
}

std::string VersionText(uint32_t firmwareId) {
    return std::string{HexDigitAt(firmwareId, 0), '.', HexDigitAt(firmwareId, 1), '.', HexDigitAt(firmwareId, 2),
                       HexDigitAt(firmwareId, 3)};
}

std::string IdString(uint32_t firmwareId) {
    if (firmwareId == 0) return {};
    return std::string(FamilyLetter(DigitFamily(firmwareId))) + VersionText(firmwareId) + " (r" +
           std::to_string(FirmwareRevision(firmwareId)) + ")";
}

}  // namespace proto
