#pragma once
// The calibration arithmetic of the panel-shift measurement: the averaged
// touch positions of a set of targets are fitted to the targets by least
// squares, giving the controller's affine calibration
//     (x', y') = A * (x, y) + B
// with the coefficients A00, A01, A10, A11 (fixed point, 0x4000 = 1.0) and
// the offsets B0, B1 in logical touch units (0..32767 across the panel).
// The fit is done in millimetres of the panel, so its size matters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace measure {

// A point in logical touch units.
struct LogicalPoint {
    double x = 0;
    double y = 0;
};

struct PanelShiftFit {
    float A00 = 1, A01 = 0, A10 = 0, A11 = 1;
    int16_t B0 = 0, B1 = 0;
    float Angle = 0;  // rotation in degrees
};

// Gauss-Jordan inversion of the dim x dim row-major matrix into inverse
// (dim x dim); matrix is overwritten. A pivot below 1e-9 in magnitude gets
// the rows below it added to its row one by one until it is large enough;
// false when no row is left (the matrix counts as singular).
bool inverseMatrix(double* matrix, double* inverse, int dim);

// The least-squares fit of the averages (measured) to the targets, both in
// logical units, over the first min(targets, averages) points, on a panel of
// width x height millimetres. Nothing when the normal matrix cannot be
// inverted, fewer than three points are given or the panel has no size.
std::optional<PanelShiftFit> computeCoefficients(const std::vector<LogicalPoint>& targets,
                                                 const std::vector<LogicalPoint>& averages, int width, int height);

// A coefficient in the controller's fixed point: 32767 for 2.0 and above
// (the coefficient then counts as 1.99993896484375), -32768 below -2.0 (it
// counts as -2.0), otherwise a x 16384 in single precision rounded to the
// nearest integer, halves to even, at most 32767.
struct Q14Value {
    int16_t q = 0;
    float value = 0;  // the coefficient as the fixed point keeps it
};
Q14Value ToQ14(float a);

// The mean of the first min(ring size, received) samples of a sample ring;
// (0, 0) when nothing was received.
LogicalPoint AverageSamples(const std::vector<LogicalPoint>& ring, size_t received);

// The allowed offsets for a shift of low..high millimetres: with s the
// smaller side, each limit becomes limit x 32768 / s in single precision,
// then limit x s / side rounded to the nearest integer (halves to even) for
// each axis. The panel must have a size.
struct ShiftBounds {
    int xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
    bool Holds(int16_t b0, int16_t b1) const { return b0 >= xLow && b0 <= xHigh && b1 >= yLow && b1 <= yHigh; }
};
ShiftBounds ShiftLimits(double low, double high, int width, int height);

// A corner target moved by a correction of (dxMm, dyMm): target +
// (round(dx x 32768 / width), round(dy x 32768 / height)), the quotients
// in single precision; the target itself when the result leaves the
// 16-bit range of a sample or the panel has no size.
LogicalPoint EdgeSample(LogicalPoint target, float dxMm, float dyMm, int width, int height);

// The corner corrections in millimetres (top left, top right, bottom right,
// bottom left) that a corner measurement would have needed to give the
// stored calibration q (A00, A01, A10, A11 in fixed point, B0, B1 logical
// units) on a panel of width x height millimetres, with the 2 mm
// enlargement when enlarged. Nothing when the calibration cannot be
// inverted.
struct CornerMm {
    double x = 0, y = 0;
};
std::optional<std::array<CornerMm, 4>> InverseEdgeCorners(const std::array<int16_t, 6>& q, int width, int height,
                                                          bool enlarged);

}  // namespace measure
