#pragma once
// Calibration of the simulated controllers.
//
//   positions      every touch position the controller reports passes
//                  through its calibration rows: x' = (A00 x + A01 y) /
//                  0x4000 + B0 and y' = (A10 x + A11 y) / 0x4000 + B1, the
//                  coefficients signed fixed point with 0x4000 = 1.0, the
//                  offsets signed logical units, the result kept to
//                  0..32767 (rows the device does not have count as the
//                  identity)
//   auto-calibration  at each restart, while "AUTOCAL_GEN_CONF" holds the
//                  enable bits 0x2E, the reference image (source 8)
//                  becomes the frame the panel reads now
#include <cstdint>

#include "simulator/SimController.h"

namespace sim {

struct CalibrationSim {
    uint64_t autoCalibrations = 0;
};

CalibrationSim& CalibrationOf(SimController& c);

struct Position {
    uint16_t x = 0, y = 0;
};
// The position the controller reports for a touch at p.
Position CalibratedPosition(SimController& c, Position p);

void InstallCalibration(SimController& c);

}  // namespace sim
