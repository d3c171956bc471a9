/*
 * Corrects touch positions with the calibration coefficients of the configuration, and at a
 * restart takes a new reference image when auto-calibration is enabled.
 */
#include "simulator/calibration.h"

#include <algorithm>

#include "simulator/image_config.h"
#include "simulator/image_state.h"
#include "simulator/stream_debug.h"

namespace sim {

namespace {

constexpr uint16_t kAutoCalEnable = 0x2E;
constexpr uint8_t kReferenceSource = 8;

int32_t Signed(SimController& c, const char* name, uint16_t identity) {
    // The cast to int16_t gives the row its sign: 0xC000 becomes -16384, a factor of -1.0.
    return static_cast<int16_t>(ConfigValueOr(c, name, identity));
}

}  // namespace

CalibrationSim& CalibrationOf(SimController& c) { return ExtensionOf<CalibrationSim>(c); }

Position CalibratedPosition(SimController& c, Position p) {
    const int64_t a00 = Signed(c, "CALIBRATION_A00", 0x4000), a01 = Signed(c, "CALIBRATION_A01", 0);
    const int64_t a10 = Signed(c, "CALIBRATION_A10", 0), a11 = Signed(c, "CALIBRATION_A11", 0x4000);
    const int64_t b0 = Signed(c, "CALIBRATION_B0", 0), b1 = Signed(c, "CALIBRATION_B1", 0);
    // 64 bits, because the sum of two 16-bit products can exceed int32_t. With A00 = 0x2000, x =
    // 1000 becomes 500 before the offset is added.
    const int64_t x = (a00 * p.x + a01 * p.y) / 0x4000 + b0;
    const int64_t y = (a10 * p.x + a11 * p.y) / 0x4000 + b1;
    return {static_cast<uint16_t>(std::clamp<int64_t>(x, 0, 32767)),
            static_cast<uint16_t>(std::clamp<int64_t>(y, 0, 32767))};
}

void InstallCalibration(SimController& c) {
    c.OnReset([&c] {
        // All the enable bits must be set; a partial match leaves the reference image as it was.
        if ((ConfigValueOr(c, "AUTOCAL_GEN_CONF", 0) & kAutoCalEnable) != kAutoCalEnable) return;
        StreamSim& s = StreamOf(c);
        s.sourceFrames[kReferenceSource] = s.frame;
        ++CalibrationOf(c).autoCalibrations;
    });
}

}  // namespace sim
