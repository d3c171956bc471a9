// Status report 0xF0: status word A in bytes 0-1 (byte 0 is the low byte of
// the word, in the report-id position), word B in bytes 2-3 with the reset
// counter in its bits 8-15, and the touch utility's status in bits 4-6 of
// byte 5.
#include "protocol/Reports.h"
#include "simulator/SimController.h"

namespace sim {

using namespace proto::status;

uint16_t StatusWordA(const DeviceState& s) {
    uint16_t a = s.statusA;
    if (s.lastResetSoft) a |= kSoftReset;
    if (s.parameterMode) a |= kParameterMode;
    if (s.flashMode) a |= kFlashMode;
    return a;
}

uint16_t StatusWordB(const DeviceState& s) {
    uint16_t b = static_cast<uint16_t>((s.statusB & 0x00FF) | (s.resetCounter << kResetCounterShift));
    if (s.calibrating) b |= kCalibrationFull;
    if (s.touching) b |= kTouchesDetected;
    return b;
}

void InstallStatus(SimController& c) {
    c.HandleGetFeature(kReport, [&c](Port, Bytes& r) {
        const DeviceState& s = c.state();
        proto::PutLe16(r, kWordAAt, StatusWordA(s));
        proto::PutLe16(r, kWordBAt, StatusWordB(s));
        proto::PutU8(r, kUtilityAt, static_cast<uint8_t>((s.utilityStatus & kUtilityMask) << kUtilityShift));
        return true;
    });
}

}  // namespace sim
