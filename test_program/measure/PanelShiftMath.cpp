/*
 * Fits an affine calibration to measured touch points and converts between millimetres, logical
 * units and fixed point. inverseMatrix is the shared solver: computeCoefficients uses it on the
 * normal equations, InverseEdgeCorners to run a stored calibration backwards. The functions keep
 * no state, and results that cannot be computed come back as an empty optional, zeros or the
 * unchanged input. Rounding uses nearbyint, which gives halves to even in the default rounding
 * mode.
 */
#include "test_program/measure/PanelShiftMath.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

// An absolute limit that does not scale with the matrix entries, so the units of the input affect
// what counts as singular.
constexpr double kPivotFloor = 1e-9;
constexpr double kLogicalMax = 32767.0;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Rounded to the nearest integer (halves to even) and limited to int16.
int16_t RoundToInt16(double v) {
    // clamp lets NaN through, and converting NaN to an integer is undefined, so it is caught
    // first.
    if (std::isnan(v)) return 0;
    // Limiting before the cast keeps the value representable; 2.5 becomes 2 and 3.5 becomes 4.
    const double r = std::nearbyint(std::clamp(v, -32768.0, 32767.0));
    return static_cast<int16_t>(r);
}

}  // namespace

// Every row operation is applied to both matrices, so once matrix has become the identity, inverse
// holds the result. When false is returned both are left partly reduced and must not be used.
bool inverseMatrix(double* matrix, double* inverse, int dim) {
    const auto at = [dim](double* m, int r, int c) -> double& { return m[r * dim + c]; };
    for (int r = 0; r < dim; ++r)
        for (int c = 0; c < dim; ++c) at(inverse, r, c) = r == c ? 1.0 : 0.0;

    for (int k = 0; k < dim; ++k) {
        // A vanishing pivot takes the rows below it, one after the other.
        for (int below = k + 1; std::fabs(at(matrix, k, k)) < kPivotFloor; ++below) {
            // The last row has nothing below it, so a vanishing pivot there fails at once. For the
            // rows (0,1) and (1,0), adding the second to the first gives (1,1) and a usable pivot
            // of 1.
            if (below >= dim) return false;
            for (int c = 0; c < dim; ++c) {
                at(matrix, k, c) += at(matrix, below, c);
                at(inverse, k, c) += at(inverse, below, c);
            }
        }
        // Copied because the loop overwrites the diagonal entry at c == k, and later columns still
        // need the old value. The factor f below is copied for the same reason.
        const double pivot = at(matrix, k, k);
        for (int c = 0; c < dim; ++c) {
            at(matrix, k, c) /= pivot;
            at(inverse, k, c) /= pivot;
        }
        for (int r = 0; r < dim; ++r) {
            if (r == k) continue;
            const double f = at(matrix, r, k);
            for (int c = 0; c < dim; ++c) {
                at(matrix, r, c) -= f * at(matrix, k, c);
                at(inverse, r, c) -= f * at(inverse, k, c);
            }
        }
    }
    return true;
}

std::optional<PanelShiftFit> computeCoefficients(const std::vector<LogicalPoint>& targets,
                                                 const std::vector<LogicalPoint>& averages, int width, int height) {
    const size_t n = std::min(targets.size(), averages.size());
    // Each axis has three unknowns, two coefficients and an offset, so fewer points cannot
    // determine them. The sizes are also divisors further down.
    if (n < 3 || width <= 0 || height <= 0) return std::nullopt;

    // In millimetres: M = (mx, my, 1) per point, T = (tx, ty).
    // Normal equations: MMt = M * M^T (3 x 3), TMt = T * M^T (2 x 3).
    double mmt[9] = {};
    double tmt[6] = {};
    for (size_t k = 0; k < n; ++k) {
        // Full scale maps to the panel side: on a 200 mm wide panel 16383.5 becomes 100 mm.
        const double tx = targets[k].x / kLogicalMax * width;
        const double ty = targets[k].y / kLogicalMax * height;
        const double m[3] = {averages[k].x / kLogicalMax * width, averages[k].y / kLogicalMax * height, 1.0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) mmt[r * 3 + c] += m[r] * m[c];
        // The first row of tmt gathers the x targets and the second the y targets; both are solved
        // with the same inverse.
        for (int c = 0; c < 3; ++c) {
            tmt[c] += tx * m[c];
            tmt[3 + c] += ty * m[c];
        }
    }
    double inv[9];
    // This overwrites mmt, which is not needed afterwards.
    if (!inverseMatrix(mmt, inv, 3)) return std::nullopt;

    // C = TMt * inv (2 x 3).
    double coef[6] = {};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) coef[r * 3 + c] += tmt[r * 3 + k] * inv[k * 3 + c];

    PanelShiftFit fit;
    fit.A00 = static_cast<float>(coef[0]);
    fit.A01 = static_cast<float>(coef[1]);
    fit.A10 = static_cast<float>(coef[3]);
    fit.A11 = static_cast<float>(coef[4]);
    // The third column holds the offsets in millimetres. An offset of 1 mm on a 200 mm side is
    // 163.835 units and is stored as 164.
    fit.B0 = RoundToInt16(coef[2] * kLogicalMax / width);
    fit.B1 = RoundToInt16(coef[5] * kLogicalMax / height);
    // The ratio is formed in single precision before the arctangent. With A10 = 0.01 and A11 = 1
    // the angle is about 0.57 degrees.
    const float ratio = fit.A10 / fit.A11;
    fit.Angle = static_cast<float>(kDegreesPerRadian * std::atan(static_cast<double>(ratio)));
    return fit;
}

Q14Value ToQ14(float a) {
    if (a >= 2.0f) return {32767, 1.99993896484375f};
    if (a < -2.0f) return {-32768, -2.0f};
    // NaN fails both comparisons above, so it reaches this test instead of the integer cast.
    if (std::isnan(a)) return {0, 0.0f};
    const float scaled = a * 16384.0f;
    // The largest float below 2.0 scales to about 32767.998 and rounds to 32768, which int16
    // cannot hold; hence the upper limit.
    const float r = std::min(std::nearbyint(scaled), 32767.0f);
    return {static_cast<int16_t>(r), a};
}

LogicalPoint AverageSamples(const std::vector<LogicalPoint>& ring, size_t received) {
    // Until the ring is full only the received samples count; once received exceeds the ring size,
    // the whole ring does.
    const size_t n = std::min(ring.size(), received);
    if (n == 0) return {};
    LogicalPoint sum;
    for (size_t i = 0; i < n; ++i) {
        sum.x += ring[i].x;
        sum.y += ring[i].y;
    }
    return {sum.x / static_cast<double>(n), sum.y / static_cast<double>(n)};
}

ShiftBounds ShiftLimits(double low, double high, int width, int height) {
    ShiftBounds b;
    if (width <= 0 || height <= 0) return b;
    // For -1..1 mm on 400 x 200 mm, s is 200 and the limits are -163.84 and 163.84. They give
    // -82..82 in x and -164..164 in y.
    const int s = std::min(width, height);
    const float lower = static_cast<float>(low * 32768.0 / s);
    const float upper = static_cast<float>(high * 32768.0 / s);
    const auto side = [s](float limit, int n) {
        return static_cast<int>(std::nearbyint(static_cast<double>(limit) * s / n));
    };
    b.xLow = side(lower, width);
    b.xHigh = side(upper, width);
    b.yLow = side(lower, height);
    b.yHigh = side(upper, height);
    return b;
}

LogicalPoint EdgeSample(LogicalPoint target, float dxMm, float dyMm, int width, int height) {
    if (width <= 0 || height <= 0) return target;
    const float qx = dxMm * 32768.0f / static_cast<float>(width);
    const float qy = dyMm * 32768.0f / static_cast<float>(height);
    // A NaN would pass the range test below, because all its comparisons are false.
    if (!std::isfinite(qx) || !std::isfinite(qy)) return target;
    const double x = target.x + std::nearbyint(static_cast<double>(qx));
    const double y = target.y + std::nearbyint(static_cast<double>(qy));
    // One axis out of range discards the correction of both, so a half-moved point is never
    // returned.
    if (x < 0 || x > 65535 || y < 0 || y > 65535) return target;
    return {x, y};
}

std::optional<std::array<CornerMm, 4>> InverseEdgeCorners(const std::array<int16_t, 6>& q, int width, int height,
                                                          bool enlarged) {
    const auto coef = [&](size_t i) { return static_cast<double>(static_cast<float>(q[i] / 16384.0)); };
    // Row-major affine matrix with the offsets in the third column. The last row 0, 0, 1 makes it
    // square and invertible as a whole, so one inversion also undoes the offsets.
    double m[9] = {coef(0), coef(1), double(q[4]), coef(2), coef(3), double(q[5]), 0, 0, 1};
    double inv[9];
    if (!inverseMatrix(m, inv, 3)) return std::nullopt;
    struct Corner {
        double cx, cy;
        bool right, bottom;
    };
    constexpr Corner kCorners[4] = {
        {0, 0, false, false}, {32767, 0, true, false}, {32767, 32767, true, true}, {0, 32767, false, true}};
    std::array<CornerMm, 4> out{};
    for (size_t i = 0; i < 4; ++i) {
        const Corner& c = kCorners[i];
        // (u, v) is the logical point that the calibration would map onto this corner.
        const double u = inv[0] * c.cx + inv[1] * c.cy + inv[2];
        const double v = inv[3] * c.cx + inv[4] * c.cy + inv[5];
        // Measured from the panel edge the corner belongs to. Corners use 32767 but the scale is
        // 32768, so an identity calibration on 200 mm gives about -0.006 at the right, not exactly
        // 0.
        out[i].x = u * width / 32768.0 - (c.right ? width : 0);
        out[i].y = v * height / 32768.0 - (c.bottom ? height : 0);
        if (enlarged) {
            // The enlargement points outwards: positive at the right and bottom, negative at the
            // left and top.
            out[i].x += c.right ? 2 : -2;
            out[i].y += c.bottom ? 2 : -2;
        }
    }
    return out;
}

}  // namespace measure
