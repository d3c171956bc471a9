// Status report 0xF0: status word A in bytes 0-1 (byte 0 is the low byte of
// the word, in the report-id position), word B in bytes 2-3 with the reset
// counter in its bits 8-15, and the touch utility's status in bits 4-6 of
// byte 5.
#include "simulator/SimController.h"

namespace sim {

uint16_t StatusWordA(const DeviceState& s) {
    uint16_t a = s.statusA;
    if (s.lastResetSoft) a |= 0x0002;
    if (s.parameterMode) a |= 0x0008;
    if (s.flashMode) a |= 0x0010;
    return a;
}

uint16_t StatusWordB(const DeviceState& s) {
    uint16_t b = static_cast<uint16_t>((s.statusB & 0x00FF) | (s.resetCounter << 8));
    if (s.calibrating) b |= 0x0001;
    if (s.touching) b |= 0x0080;
    return b;
}

void InstallStatus(SimController& c) {
    c.HandleGetFeature(0xF0, [&c](Port, Bytes& r) {
        const DeviceState& s = c.state();
        WriteLe(r, 0, StatusWordA(s), 2);
        WriteLe(r, 2, StatusWordB(s), 2);
        WriteLe(r, 5, static_cast<uint32_t>((s.utilityStatus & 0x07) << 4), 1);
        return true;
    });
}

}  // namespace sim
