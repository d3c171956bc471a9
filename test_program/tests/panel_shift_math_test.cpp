/*
 * Checks the panel shift arithmetic: inverting a 3 x 3 matrix, fitting an affine correction from
 * measured touches to target points, turning a coefficient into Q14 fixed point, and averaging
 * samples. The fit tests pass points in logical units of 0 to 32767 together with a panel size in
 * millimetres, and compare the coefficients with ones known beforehand. Input without a unique
 * solution must come back as false or as an empty result. The tests share only constant point
 * lists, so their order does not matter.
 */
#include "test_program/measure/PanelShiftMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace measure;

namespace {

// a x b of two dim x dim row-major matrices.
std::vector<double> Multiply(const std::vector<double>& a, const std::vector<double>& b, int dim) {
    std::vector<double> out(size_t(dim) * dim, 0.0);
    for (int r = 0; r < dim; ++r)
        for (int c = 0; c < dim; ++c)
            for (int k = 0; k < dim; ++k) out[r * dim + c] += a[r * dim + k] * b[k * dim + c];
    return out;
}

const std::vector<LogicalPoint> kThreeSpots = {{4095, 4095}, {16383, 28581}, {28581, 16383}};
const std::vector<LogicalPoint> kCorners = {{0, 0}, {32767, 0}, {32767, 32767}, {0, 32767}};

}  // namespace

TEST(PanelShiftMath, InverseMatrix) {
    struct Case {
        const char* what;
        std::vector<double> m;
        bool invertible;
    };
    const std::vector<Case> cases = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
        {"general", {4, 7, 2, 3, 6, 1, 2, 5, 3}, true},
        // The first pivot is 0: the row below is added to it first.
        {"zero first pivot", {0, 2, 1, 1, 1, 0, 3, 0, 1}, true},
        // After adding every lower row the pivot is still 0.
        {"singular", {1, 2, 3, 2, 4, 6, 1, 1, 1}, false},
        {"zero column", {0, 1, 2, 0, 3, 4, 0, 5, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The inversion works on a copy, so c.m is still intact for the product below. Filling inv
        // with -1 keeps an entry that was not written from passing as a correct 0.
        std::vector<double> work = c.m, inv(9, -1.0);
        ASSERT_EQ(inverseMatrix(work.data(), inv.data(), 3), c.invertible);
        if (!c.invertible) continue;
        const std::vector<double> product = Multiply(c.m, inv, 3);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(product[r * 3 + k], r == k ? 1.0 : 0.0, 1e-12);
    }
}

TEST(PanelShiftMath, PerfectTouchesGiveTheIdentity) {
    for (const auto* points : {&kThreeSpots, &kCorners}) {
        const std::optional<PanelShiftFit> fit = computeCoefficients(*points, *points, 221, 125);
        ASSERT_TRUE(fit);
        EXPECT_NEAR(fit->A00, 1.0f, 1e-6);
        EXPECT_NEAR(fit->A11, 1.0f, 1e-6);
        EXPECT_NEAR(fit->A01, 0.0f, 1e-6);
        EXPECT_NEAR(fit->A10, 0.0f, 1e-6);
        EXPECT_EQ(fit->B0, 0);
        EXPECT_EQ(fit->B1, 0);
        EXPECT_NEAR(fit->Angle, 0.0f, 1e-4);
        // Q14 scales by 16384, so 1.0 becomes 0x4000; an error of a millionth in the fit still
        // rounds to it.
        EXPECT_EQ(ToQ14(fit->A00).q, 0x4000);
    }
}

TEST(PanelShiftMath, FitRecoversAScaledShiftedAndRotatedPanel) {
    // The touches t = A * m + b in millimetres of a 200 x 100 mm panel;
    // the measured points are the corners pulled inward.
    const double w = 200, h = 100;
    const double a00 = 1.02, a01 = 0.01, a10 = -0.015, a11 = 0.98, b0 = 1.5, b1 = -2.0;
    const std::vector<LogicalPoint> measured = {{1000, 1200}, {31000, 900}, {31500, 31800}, {800, 31000}};
    std::vector<LogicalPoint> targets;
    for (const LogicalPoint& m : measured) {
        // Logical units become millimetres here and are turned back on the next line, because the
        // matrix applies to lengths. For the first point mx is 6.104 and my is 3.662, so x becomes
        // 1.02 * 6.104 + 0.01 * 3.662 + 1.5 = 7.762 mm, about 1271.75 logical units.
        const double mx = m.x / 32767 * w, my = m.y / 32767 * h;
        targets.push_back({(a00 * mx + a01 * my + b0) / w * 32767, (a10 * mx + a11 * my + b1) / h * 32767});
    }
    const std::optional<PanelShiftFit> fit = computeCoefficients(targets, measured, 200, 100);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->A00, a00, 1e-6);
    EXPECT_NEAR(fit->A01, a01, 1e-6);
    EXPECT_NEAR(fit->A10, a10, 1e-6);
    EXPECT_NEAR(fit->A11, a11, 1e-6);
    EXPECT_EQ(fit->B0, std::lround(b0 * 32767 / w));  // 245.75 -> 246
    EXPECT_EQ(fit->B1, std::lround(b1 * 32767 / h));  // -655.34 -> -655
    EXPECT_NEAR(fit->Angle, 57.29577951308232 * std::atan(a10 / a11), 1e-4);
}

TEST(PanelShiftMath, FitFailsWithoutAnInvertibleMatrix) {
    // All touches on one line, no panel size, too few points.
    const std::vector<LogicalPoint> line = {{1000, 1000}, {2000, 2000}, {3000, 3000}, {4000, 4000}};
    EXPECT_FALSE(computeCoefficients(kCorners, line, 200, 100));
    EXPECT_FALSE(computeCoefficients(kCorners, kCorners, 0, 100));
    EXPECT_FALSE(computeCoefficients(kCorners, kCorners, 200, 0));
    // Two points give four equations for the six unknowns of an affine fit.
    EXPECT_FALSE(computeCoefficients({kCorners[0], kCorners[1]}, {kCorners[0], kCorners[1]}, 200, 100));
}

TEST(PanelShiftMath, FixedPoint) {
    struct Case {
        float a;
        int16_t q;
        float value;
    };
    // In these cases value changes only where the input is 2.0 or more, or below -2.0: 7.5 comes
    // back as 32767 / 16384. 1.99998 keeps its value, although 1.99998 * 16384 = 32767.67 rounds
    // out of range and q has to be limited.
    const Case cases[] = {
        {1.0f, 0x4000, 1.0f},
        {0.0f, 0, 0.0f},
        {-0.5f, static_cast<int16_t>(0xE000), -0.5f},
        {2.0f, 32767, 1.99993896484375f},
        {7.5f, 32767, 1.99993896484375f},
        {-2.0f, -32768, -2.0f},
        {-2.5f, -32768, -2.0f},
        // Just below 2.0: rounds to 32768, limited to 32767.
        {1.99998f, 32767, 1.99998f},
        // Halves go to the even neighbour.
        {0.5f / 16384, 0, 0.5f / 16384},
        {1.5f / 16384, 2, 1.5f / 16384},
        {-2.5f / 16384, -2, -2.5f / 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        const Q14Value v = ToQ14(c.a);
        EXPECT_EQ(v.q, c.q);
        EXPECT_EQ(v.value, c.value);
    }
}

TEST(PanelShiftMath, AverageOfTheSampleRing) {
    std::vector<LogicalPoint> ring(150);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = {double(i), 2.0 * double(i)};
    // The entries 0 to 119 sum to 7140, and 7140 / 120 = 59.5.
    const LogicalPoint part = AverageSamples(ring, 120);  // entries 0..119
    EXPECT_DOUBLE_EQ(part.x, 59.5);
    EXPECT_DOUBLE_EQ(part.y, 119.0);
    // A count beyond the 150 entries is cut to the ring's size.
    const LogicalPoint whole = AverageSamples(ring, 900);  // the whole ring
    EXPECT_DOUBLE_EQ(whole.x, 74.5);
    // A count of 0 has to give the origin, not the NaN of a 0 / 0 division.
    const LogicalPoint none = AverageSamples(ring, 0);
    EXPECT_EQ(none.x, 0.0);
    EXPECT_EQ(none.y, 0.0);
}
