// Calibrated touch positions, auto-calibration at a restart, the status
// bits of the standard report and finger strokes of the simulated
// controllers.
#include <gtest/gtest.h>

#include "protocol/Bytes.h"
#include "simulator/FixtureAttach.h"
#include "simulator/calibration.h"
#include "simulator/image_config.h"
#include "simulator/stream_debug.h"
#include "simulator/tests/SimTestSupport.h"
#include "simulator/touch_strokes.h"

namespace {

// The tests below read contacts at the offsets of this 62-byte report.
sim::Profile Vendor62() {
    sim::Profile p = sim::Profile::FamilyS(0x13302134);
    p.touch().inputLength = 62;
    return p;
}

}  // namespace

TEST(SimCalibration, ReportedPositionsPassThroughTheCalibrationRows) {
    simtest::UseSettings();
    sim::SimBench bench;
    sim::SimController& c = bench.Add(Vendor62());
    {
        // The lock covers just the row writes and is released before touches are played.
        auto lock = c.Lock();
        sim::SetConfigValue(c, "CALIBRATION_A00", 0x2000);  // 0.5
        sim::SetConfigValue(c, "CALIBRATION_A10", 0x1000);  // 0.25
        sim::SetConfigValue(c, "CALIBRATION_B0", 0xFF9C);   // -100
        sim::SetConfigValue(c, "CALIBRATION_B1", 12000);
    }
    sim::PlayTouches(c, {{0, {{1, 10000, 20000, true, 0}, {11, 30000, 30000, true, 0}}, 0}});
    const std::optional<sim::Bytes> r = c.TakeInput(simtest::Touch(c));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 62u);
    const proto::ByteSpan b(*r);
    EXPECT_EQ(b[1], 0x11);  // tip
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(proto::GetLe16(b, 3), 4900);   // 0.5 x 10000 - 100
    // The sum is 34500, above the limit of 32767. The y factor for y itself was not set and still
    // counts as 1.
    EXPECT_EQ(proto::GetLe16(b, 5), 32767);  // 2500 + 20000 + 12000, kept to the panel
    EXPECT_EQ(b[8], 11);                     // contact 11 in the 62-byte layout
    EXPECT_EQ(proto::GetLe16(b, 9), 14900);
    // The last byte holds the number of contacts.
    EXPECT_EQ(b[61], 2);

    // Below the panel's edge the position is kept at 0; rows the device
    // does not have count as the identity.
    EXPECT_EQ(sim::CalibratedPosition(c, {7, 9}).x, 0);
    {
        auto lock = c.Lock();
        // Renaming the rows leaves their values in place but hides them from lookup by name, so
        // the offsets -100 and 12000 no longer apply. Before this, x = 7 came to 3.5 - 100 and was
        // held at 0.
        sim::ConfigOf(c).rowNames.assign(10, "OTHER");
        const sim::Position p = sim::CalibratedPosition(c, {7, 9});
        EXPECT_EQ(p.x, 7);
        EXPECT_EQ(p.y, 9);
    }
}

TEST(SimCalibration, AutoCalibrationAtARestart) {
    // The two words differ only in bit 0x0020, so that bit alone decides whether the restart
    // calibrates.
    for (uint16_t word : {uint16_t(0x062E), uint16_t(0x060E)}) {
        simtest::UseSettings();
        sim::SimBench bench;
        sim::SimController& c = bench.Add(Vendor62());
        {
            auto lock = c.Lock();
            sim::SetConfigValue(c, "AUTOCAL_GEN_CONF", word);
            // 1500 differs from the default baseline of 2000, so finding it under source 8 shows
            // that the frame was taken over and not default-built.
            sim::StreamOf(c).frame.baseline = 1500;
        }
        c.Restart();
        bench.clock.Advance(2000);
        auto lock = c.Lock();
        const bool on = word == 0x062E;
        EXPECT_EQ(sim::CalibrationOf(c).autoCalibrations, on ? 1u : 0u);
        // This has to stop the test on a mismatch, because the [8] below would insert a default
        // frame for a missing entry.
        ASSERT_EQ(sim::StreamOf(c).sourceFrames.count(8), on ? 1u : 0u);
        if (on) {
            EXPECT_EQ(sim::StreamOf(c).sourceFrames[8].baseline, 1500);
        }
    }
}

TEST(SimCalibration, FingerStrokes) {
    // 40 ms in steps of 10 gives points at 100, 110, 120, 130 and 140; the lift follows one step
    // later, at 150, at the last position.
    const std::vector<sim::TouchFrame> f = sim::StrokeFrames(sim::ParallelStrokes(2), 100, 40, 10);
    ASSERT_EQ(f.size(), 6u);  // 5 points and the lift
    EXPECT_EQ(f[0].atMs, 100);
    EXPECT_EQ(f[4].atMs, 140);
    EXPECT_EQ(f[5].atMs, 150);
    ASSERT_EQ(f[2].contacts.size(), 2u);
    EXPECT_EQ(f[2].contacts[1].id, 2);
    EXPECT_EQ(f[2].contacts[1].x, 16384);  // halfway from 4096 to 28672
    // Two strokes divide the height into three parts, so the second runs at 65534 / 3 = 21844 in
    // integer division.
    EXPECT_EQ(f[2].contacts[1].y, 2 * 32767 / 3);
    EXPECT_TRUE(f[4].contacts[0].tip);
    EXPECT_FALSE(f[5].contacts[0].tip);
    EXPECT_EQ(f[5].contacts[0].x, 28672);
}

TEST(SimCalibration, StandardReportsCarryTipAndInRangeAsADigitizerDoes) {
    simtest::UseSettings();
    sim::SimBench bench;
    sim::SimController& c = bench.Add(sim::Profile::FamilyS(0x13302134));
    // Touching, held above the panel, lifted.
    sim::PlayTouches(c, {{0, {{1, 100, 200, true, 0}, {2, 300, 400, false, 0, true}, {3, 500, 600, false, 0}}, 0}});
    const std::optional<sim::Bytes> r = c.TakeInput(simtest::Touch(c));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 54u);
    const proto::ByteSpan b(*r);
    EXPECT_EQ(b[1], (1 << 3) | 0x03);   // tip and in range
    EXPECT_EQ(b[6], (2 << 3) | 0x02);   // in range alone
    EXPECT_EQ(b[11], (3 << 3) | 0x00);  // neither
    EXPECT_EQ(proto::GetLe16(b, 7), 300);
    EXPECT_EQ(b[53], 3);
}
