// The panel-shift item on a simulated family S controller: the spot
// measurement with touches played from scripts (the simulator applies the
// written calibration to what it reports afterwards), the edge-corner mode
// through the headless edge window, the inverse edge corner from the
// P-Flash store, and the arithmetic they add to the fit.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "protocol/FlashS.h"
#include "simulator/calibration.h"
#include "test_program/ItemFactory.h"
#include "test_program/items/PanelShift.h"
#include "test_program/tests/touch_rig.h"
#include "test_program/views/PSEdgeForm.h"

using paneltest::Has;
using touchtest::TouchRig;

namespace {

// A 300 x 200 mm panel unless a test chooses another size.
struct ShiftRig : TouchRig {
    // The base rig has already read the parameter table, so the size words are set afterwards and
    // the table is read a second time. The transcript is cleared last, so that counts such as
    // PFlashWrites cover just what the item under test sends. The words hold tenths of a
    // millimetre: 3000 is 300 mm.
    explicit ShiftRig(uint16_t widthX10 = 3000, uint16_t heightX10 = 2000) {
        SetWord("Phy_W_mm(x10)", widthX10);
        SetWord("Phy_H_mm(x10)", heightX10);
        EXPECT_TRUE(device.ControllerGetParams());
        dev->transcript().Clear();
    }
    // Changes the controller's live configuration. A test that needs the value in the P-Flash
    // store calls StoreConfiguration afterwards, and the device object sees it after the next
    // ControllerGetParams.
    void SetWord(const char* name, uint16_t v) {
        auto lock = dev->Lock();
        sim::SetConfigValue(*dev, name, v);
    }
    // Reads the six words from the live configuration in the order of kIdentity, so the two
    // compare directly. A name that the configuration lacks would read as 0xFFFF, the default of
    // Config.
    std::array<uint16_t, 6> Calibration() {
        std::array<uint16_t, 6> v{};
        const char* names[6] = {"CALIBRATION_A00", "CALIBRATION_A01", "CALIBRATION_A10",
                                "CALIBRATION_A11", "CALIBRATION_B0",  "CALIBRATION_B1"};
        for (size_t i = 0; i < 6; ++i) v[i] = Config(names[i]);
        return v;
    }
    // Counts the P-Flash write commands sent on report 8 since the transcript was last cleared.
    // Tests that expect 0 show with it that the item left the store alone, which a comparison of
    // stored values could not show if the same values were written back.
    uint64_t PFlashWrites() {
        size_t n = 0;
        for (const auto& e : dev->transcript().Of(sim::Transfer::SetFeature, 8))
            if (IsVendorCommand(e.data, proto::flashs::kPFlashWrite)) ++n;
        return n;
    }
};

// In the order A00, A01, A10, A11, B0, B1. The A words are fixed point with 0x4000 (16384) for
// 1.0, so 15872 is 0.96875. The B words are signed 16-bit offsets in logical units.
constexpr std::array<uint16_t, 6> kIdentity{0x4000, 0, 0, 0x4000, 0, 0};

// Each target's capture lasts 10 s after it opens; the samples of target k
// come well inside its window.
constexpr int64_t kTargetMs = 10010;
// Turns pairs of raw position and sample count into one timed script. The samples of target k
// start at k * 10010 + 2000 ms and come every 5 ms: the 150 samples of target 1 run from 12010 to
// 12755 ms. A count of 0 adds no frames but still uses up its time slot, so the targets after it
// keep their windows.
std::vector<sim::TouchFrame> TargetFrames(const std::vector<std::pair<sim::Position, int>>& perTarget) {
    std::vector<sim::TouchFrame> frames;
    for (size_t k = 0; k < perTarget.size(); ++k)
        for (int j = 0; j < perTarget[k].second; ++j)
            frames.push_back(
                {int64_t(k) * kTargetMs + 2000 + 5 * j, {{1, perTarget[k].first.x, perTarget[k].first.y, true, 0}}, 0});
    return frames;
}

// The touches of a layout, where the panel reports the point p of the
// display at raw(p).
std::vector<std::pair<sim::Position, int>> Touches(int layout, int count,
                                                   const std::function<sim::Position(double, double)>& raw) {
    // The targets are taken from the item itself, so the script follows the order and number of
    // the layout: 3 targets for layout 0, 9 for layout 2.
    std::vector<std::pair<sim::Position, int>> out;
    for (const measure::LogicalPoint& t : PanelShift::Targets(layout)) out.push_back({raw(t.x, t.y), count});
    return out;
}
// The panel without distortion: it reports the display point itself, with the fraction cut off by
// the cast.
sim::Position Same(double x, double y) { return {uint16_t(x), uint16_t(y)}; }

// Sets the scripted operator of the headless edge window for one scope. The operator is static
// state of the window class, so the destructor puts back an empty one; otherwise the script of one
// case would act in the next.
struct EdgeOperator {
    explicit EdgeOperator(views::HeadlessPSEdgeWindow::Operator op) {
        views::HeadlessPSEdgeWindow::SetOperator(std::move(op));
    }
    ~EdgeOperator() { views::HeadlessPSEdgeWindow::SetOperator({}); }
};

}  // namespace

// Sub types 0 to 2 select a mode with its own name and text. 3 and 7 stand for the rest, which
// fall back to the full measure, apply and write run.
TEST(PanelShiftItem, SubTypesAndFactory) {
    struct Case {
        uint32_t subType;
        const char* name;
        const char* type;
    } cases[] = {
        {0, "Measure Spots", "Panel Shift\t: Measure Spots"},
        {1, "Measure Edge Corner", "Panel Shift\t: Measure Edge Corner"},
        {2, "Inverse Edge Corner", "Panel Shift\t: Inverse Edge Corner"},
        {3, "Panel Shift", "Panel Shift\t: Measure, apply, and write to flash"},
        {7, "Panel Shift", "Panel Shift\t: Measure, apply, and write to flash"},
    };
    for (const Case& c : cases) {
        PanelShift item({c.subType});
        EXPECT_EQ(item.get_XML_TestType(), "PanelShift");
        EXPECT_EQ(item.get_XML_TestName(), c.name);
        EXPECT_EQ(item.get_Type(), c.type);
        EXPECT_EQ(item.get_StrValue(), "0;0");
    }
    const tp::ItemClass* cls = tp::ItemFactory::instance().ByTypeName("PanelShift");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->traits.windowHandle);
    // The value differs from the initial "0;0" checked above, so a copy that started from defaults
    // would be noticed.
    PanelShift source({0});
    source.setStrValue("2;5");
    source.setEnLog(false);
    const PanelShift copy(source);
    EXPECT_EQ(copy.get_StrValue(), "2;5");
    EXPECT_FALSE(copy.get_enLog());
}

// The logical range is 32768 units over the panel side, so 1 mm is 32768 / 300 = 109.23 units in X
// and 32768 / 200 = 163.84 in Y. The bounds are these values rounded to whole units.
TEST(PanelShiftMath, ShiftBoundsEdgeSamplesAndInverseCorners) {
    // +-1 mm on 300 x 200: the smaller side gives 163.84 units.
    const measure::ShiftBounds b = measure::ShiftLimits(-1, 1, 300, 200);
    EXPECT_EQ(b.xLow, -109);
    EXPECT_EQ(b.xHigh, 109);
    EXPECT_EQ(b.yLow, -164);
    EXPECT_EQ(b.yHigh, 164);
    // The bounds themselves are still inside: 109 and -164 hold, 110 does not.
    EXPECT_TRUE(b.Holds(109, -164));
    EXPECT_FALSE(b.Holds(110, 0));

    // The target is moved by the correction in millimetres and rounded. For the second row, 32767
    // - 2 * 109.23 = 32548.55 gives 32549, and 32767 - 2 * 163.84 = 32439.32 gives 32439.
    struct Sample {
        measure::LogicalPoint target;
        float dx, dy;
        double x, y;
    } samples[] = {
        {{0, 0}, 1, 0.5, 109, 82},  // 109.23, 81.92
        {{32767, 32767}, -2, -2, 32549, 32439},
        {{0, 0}, -1, 0, 0, 0},  // below 0: the target itself
    };
    for (const Sample& s : samples) {
        const measure::LogicalPoint p = measure::EdgeSample(s.target, s.dx, s.dy, 300, 200);
        EXPECT_EQ(p.x, s.x);
        EXPECT_EQ(p.y, s.y);
    }

    // Compares four decimals as text. This also tells "-0.0000" from "0.0000", which a numeric
    // comparison would take as equal.
    const auto text = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.4f", v);
        return std::string(buf);
    };
    // With the identity the far corners are still one logical unit short, because the last
    // coordinate is 32767 of 32768: 300 / 32768 = 0.0092 mm in X and 200 / 32768 = 0.0061 mm in Y.
    const std::array<int16_t, 6> identity{0x4000, 0, 0, 0x4000, 0, 0};
    auto c = measure::InverseEdgeCorners(identity, 300, 200, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(text((*c)[0].x), "0.0000");
    EXPECT_EQ(text((*c)[1].x), "-0.0092");
    EXPECT_EQ(text((*c)[2].y), "-0.0061");
    EXPECT_EQ(text((*c)[3].y), "-0.0061");
    c = measure::InverseEdgeCorners(identity, 300, 200, true);
    EXPECT_EQ(text((*c)[0].x), "-2.0000");
    EXPECT_EQ(text((*c)[0].y), "-2.0000");
    // With all four A coefficients 0 the matrix has determinant 0 and no inverse, so the result is
    // empty.
    EXPECT_FALSE(measure::InverseEdgeCorners({0, 0, 0, 0, 10, 10}, 300, 200, false));
}

TEST(PanelShiftItem, PerfectSpotsGiveTheIdentityInRamAndFlash) {
    ShiftRig rig;
    // A stored offset of 77 makes sure that the 0 found in flash at the end was written by the
    // item and was not there from the start.
    rig.SetWord("CALIBRATION_B0", 77);
    rig.StoreConfiguration();
    PanelShift item({0, 0, "shift", &rig.device});
    item.setStrValue("0;0");
    item.setLowLimit(-1);
    item.setHighLimit(1);
    sim::PlayTouches(*rig.dev, TargetFrames(Touches(0, 150, Same)));
    // One Yes for each of the three targets of layout 0, then Ok for the question about the flash
    // write. The answers are queued in the order in which the boxes appear.
    for (int i = 0; i < 3; ++i) rig.prompts.QueueAnswer(plat::Answer::Yes);
    rig.prompts.QueueAnswer(plat::Answer::Ok);
    item.Execute();
    EXPECT_EQ(item.getState(), ItemPass) << item.getConsole();
    EXPECT_EQ(rig.Calibration(), kIdentity);
    EXPECT_EQ(rig.Stored("CALIBRATION_B0"), 0);
    EXPECT_EQ(item.get_Angle(), 0);
    for (const char* line :
         {"****** Calibration results ******", "   A00 = 1.000000 ; A00 (hex) = 0x4000",
          "   A01 = 0.000000 ; A01 (hex) = 0x0000", "   B0 = 0", "    TP Width = 300 mm ; TP Height = 200 mm",
          "    X shift = 0.0000 mm +/-4.6 um", "    Theta = 0.0000 degrees +/- 0.01 degrees",
          "    X scale = 1.000000 +/- 0.0001", "Write results to device Flash."})
        EXPECT_TRUE(Has(item.getConsole(), line)) << line;
    EXPECT_TRUE(Has(item.getLogContent(), "A11=1.000000; A11(hex)=0x4000"));
    EXPECT_TRUE(Has(item.getLogContent(), "B1=0"));
    const auto boxes = rig.prompts.boxes();
    // An assertion, because the checks below index the list up to 3.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].caption, "Sequence finished");
    EXPECT_EQ(boxes[0].text,
              "Spot location number 0 is finished. 150 touches received.\r\n\r\n  Do you continue ?\r\n"
              "    Yes: Go to the next spot location\r\n    No: Leave this spot location");
    EXPECT_EQ(boxes[3].text, "Do you want to write to flash?");
    EXPECT_EQ(boxes[3].buttons, plat::Buttons::OkCancel);
    EXPECT_TRUE(item.get_FullScreen() == nullptr || item.get_FullScreen()->IsDisposed());
}

// Each row runs the 3-target layout and queues just the answers its run needs. The second row has
// no Ok, because the run ends with 2904 before the flash question, and the third has a single No,
// because the run stops at spot 0. Code 0 means that the run must pass.
TEST(PanelShiftItem, SpotRunEndings) {
    struct Case {
        const char* what;
        std::vector<int> samples;  // per target of the 3-spot layout
        std::vector<plat::Answer> answers;
        uint32_t code;
        const char* consoleLine;
        const char* boxText;  // part of some box text
    } cases[] = {
        {"touches missing",
         {150, 120, 150},
         {plat::Answer::Yes, plat::Answer::Yes, plat::Answer::Yes, plat::Answer::Ok},
         0,
         nullptr,
         "120 touches received, but expecting 150.\r\n\r\n  Do you want to continue anyway?"},
        {"no touch on the last target",
         {150, 150, 0},
         {plat::Answer::Yes, plat::Answer::Yes},
         2904,
         "****** Calibration results ******",
         nullptr},
        {"operator says No", {150, 150, 150}, {plat::Answer::No}, 2903, nullptr, "Spot location number 0"},
        {"flash write declined",
         {150, 150, 150},
         {plat::Answer::Yes, plat::Answer::Yes, plat::Answer::Yes, plat::Answer::Cancel},
         2909,
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShiftRig rig;
        rig.StoreConfiguration();
        PanelShift item({0, 0, "shift", &rig.device});
        item.setLowLimit(-1);
        item.setHighLimit(1);
        // The positions come from the layout with a count of 0, and the counts are then filled in
        // from the row.
        std::vector<std::pair<sim::Position, int>> touches = Touches(0, 0, Same);
        for (size_t k = 0; k < touches.size(); ++k) touches[k].second = c.samples[k];
        sim::PlayTouches(*rig.dev, TargetFrames(touches));
        for (plat::Answer a : c.answers) rig.prompts.QueueAnswer(a);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code) << item.getConsole();
        EXPECT_EQ(item.getState(), c.code ? ItemFail : ItemPass);
        if (c.consoleLine) {
            EXPECT_TRUE(Has(item.getConsole(), c.consoleLine)) << item.getConsole();
        }
        if (c.boxText) {
            EXPECT_TRUE(rig.prompts.Saw(c.boxText));
        }
        if (c.code) {
            // An early end leaves the identity in RAM and the store alone.
            EXPECT_EQ(rig.Calibration(), kIdentity);
            EXPECT_EQ(rig.PFlashWrites(), 0u);
        }
    }
}

TEST(PanelShiftItem, NineHundredSamplesEndATargetAtOnce) {
    ShiftRig rig;
    PanelShift item({0, 0, "shift", &rig.device});
    std::vector<sim::TouchFrame> frames;
    // The 900th sample falls at 1000 + 5 * 899 = 5495 ms, long before the 10 s window closes. An
    // end below 7000 ms therefore shows that the count closed the capture and not the time.
    for (int j = 0; j < 1000; ++j) frames.push_back({1000 + 5 * j, {{1, 4095, 4095, true, 0}}, 0});
    sim::PlayTouches(*rig.dev, frames);
    rig.prompts.QueueAnswer(plat::Answer::No);
    const int64_t start = rig.bench.clock.SteadyMs();
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 2903u);
    EXPECT_LT(rig.bench.clock.SteadyMs() - start, 7000);
    // Matches a count that begins with 90, such as 900 or 903, so a few samples beyond the limit
    // do not matter.
    EXPECT_TRUE(rig.prompts.Saw("is finished. 90"));
}

TEST(PanelShiftItem, SimulatedDistortionIsUndone) {
    // The panel reports a display point p at (p - B) / A: the fit must give
    // back A = (0.96875, 1.03125) and B = (300, -200).
    const auto raw = [](double x, double y) {
        return sim::Position{uint16_t(std::lround((x - 300) / 0.96875)), uint16_t(std::lround((y + 200) / 1.03125))};
    };
    ShiftRig rig(3000, 3000);  // square: millimetres and logical units agree
    rig.StoreConfiguration();
    PanelShift item({0, 0, "shift", &rig.device});
    item.setStrValue("2;0");
    // The offsets of 300 and 200 units are 2.75 mm and 1.83 mm on a 300 mm side, so the limits
    // have to be wider than the 1 mm used in other tests.
    item.setLowLimit(-10);
    item.setHighLimit(10);
    sim::PlayTouches(*rig.dev, TargetFrames(Touches(2, 150, raw)));
    for (int i = 0; i < 9; ++i) rig.prompts.QueueAnswer(plat::Answer::Yes);
    rig.prompts.QueueAnswer(plat::Answer::Ok);
    item.Execute();
    ASSERT_EQ(item.getState(), ItemPass) << item.getConsole();
    EXPECT_NEAR(item.get_A00(), 0.96875, 1e-4);
    EXPECT_NEAR(item.get_A11(), 1.03125, 1e-4);
    EXPECT_NEAR(item.get_A01(), 0, 1e-4);
    // raw() rounds to whole units, so each reported point can be half a unit off. That is why the
    // offsets and the positions below get a tolerance of 1.
    EXPECT_NEAR(item.get_B0(), 300, 1);
    EXPECT_NEAR(item.get_B1(), -200, 1);
    // 0.96875 * 16384 = 15872 and 1.03125 * 16384 = 16896.
    EXPECT_EQ(rig.Stored("CALIBRATION_A00"), 15872);
    EXPECT_EQ(rig.Stored("CALIBRATION_A11"), 16896);
    // Sends the same distorted points through the calibration that the item left in the
    // controller. They must land on the targets, which shows that the fit and the controller apply
    // the transform in the same direction.
    for (const measure::LogicalPoint& t : PanelShift::Targets(2)) {
        auto lock = rig.dev->Lock();
        const sim::Position p = sim::CalibratedPosition(*rig.dev, raw(t.x, t.y));
        EXPECT_NEAR(p.x, t.x, 1);
        EXPECT_NEAR(p.y, t.y, 1);
    }
}

TEST(PanelShiftItem, FailuresBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint16_t widthX10;
        std::vector<sim::Position> points;  // one per target, 150 samples each
        uint32_t code;
        const char* line;
    } cases[] = {
        // The default size of 7 tenths is 0 mm.
        {"panel without size", 7, {}, 2902, "Warning: Panel width and height must not be 0 !!"},
        {"singular fit", 3000, {{9000, 9000}, {9000, 9000}, {9000, 9000}}, 2914, "Warning: Inverse Matrix error !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShiftRig rig(c.widthX10, 2000);
        // A marker that shows how far the run came. The size check ends the run before the
        // calibration is touched, so 0x3000 stays; the singular fit comes after the item has set
        // the identity for its measurement, so 0x4000 is found. Neither run reaches the P-Flash.
        rig.SetWord("CALIBRATION_A00", 0x3000);
        PanelShift item({0, 0, "shift", &rig.device});
        std::vector<std::pair<sim::Position, int>> touches;
        for (const sim::Position& p : c.points) touches.push_back({p, 150});
        sim::PlayTouches(*rig.dev, TargetFrames(touches));
        for (int i = 0; i < 3; ++i) rig.prompts.QueueAnswer(plat::Answer::Yes);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_TRUE(Has(item.getConsole(), c.line)) << item.getConsole();
        EXPECT_EQ(rig.Config("CALIBRATION_A00"), c.code == 2902 ? 0x3000 : 0x4000);
        EXPECT_EQ(rig.PFlashWrites(), 0u);
    }
}

TEST(PanelShiftItem, ShiftLimitsStayTheSameOnASecondRun) {
    ShiftRig rig;
    PanelShift item({0, 0, "shift", &rig.device});
    item.setLowLimit(-1);
    item.setHighLimit(1);
    // A shift of 2 mm in X on every target.
    const auto shifted = [](double x, double y) { return sim::Position{uint16_t(x + 218), uint16_t(y)}; };
    // 218 units are twice the bound of 109, so both runs end with 2905. The second run shows that
    // the item leaves its limits in millimetres: limits overwritten with logical units would let
    // the same shift pass.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        sim::PlayTouches(*rig.dev, TargetFrames(Touches(0, 150, shifted)));
        for (int i = 0; i < 3; ++i) rig.prompts.QueueAnswer(plat::Answer::Yes);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), 2905u);
        EXPECT_TRUE(Has(item.getConsole(), " => X or Y shift out of limit!"));
        EXPECT_EQ(item.get_LowLimit(), -1);
        EXPECT_EQ(item.get_HighLimit(), 1);
    }
}

TEST(PanelShiftItem, EdgeCornerMode) {
    struct Case {
        const char* what;
        std::function<void(PSEdgeForm&)> op;
        const char* options;
        uint32_t code;
        int16_t b0, b1;
        uint16_t a00 = 0x4000;
    } cases[] = {
        {"all corrections 0", [](PSEdgeForm& f) { f.WriteToFlash(); }, "0;0", 0, 0, 0},
        // Every corner 1 mm to the right: the later corners read the copy
        // taken when the window went.
        {"shift of every corner",
         [](PSEdgeForm& f) {
             // The even fields are the X corrections of the four corners, the odd ones Y. 1 mm to
             // the right is 109.23 units, and the offset that takes it back is -109.
             for (int i = 0; i < 8; i += 2) f.TextChanged(i, "1");
             f.WriteToFlash();
         },
         "0;0", 0, -109, 0},
        // The corners measured 2 mm inward on a panel 4 mm larger: 304 / 300.
        {"enlarged", [](PSEdgeForm& f) { f.WriteToFlash(); }, "0;1", 0, -219, -327, 16603},
        {"cancel", [](PSEdgeForm& f) { f.Cancel(); }, "0;0", 2903, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShiftRig rig;
        rig.StoreConfiguration();
        // Must be in place before Execute opens the window, and stays until the end of this pass.
        EdgeOperator op(c.op);
        PanelShift item({1, 0, "edge", &rig.device});
        item.setStrValue(c.options);
        item.setLowLimit(-5);
        item.setHighLimit(5);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code) << item.getConsole();
        // This mode asks nothing through message boxes; the decision to write is made in the
        // window.
        EXPECT_TRUE(rig.prompts.boxes().empty());
        if (c.code) {
            EXPECT_TRUE(Has(item.getConsole(), " Test has been canceled by user."));
            continue;
        }
        // In the enlarged row 2 mm are 218.45 units in X and 327.68 in Y, which is where the
        // offsets of -219 and -327 come from.
        EXPECT_EQ(item.get_B0(), c.b0);
        EXPECT_EQ(item.get_B1(), c.b1);
        // The store holds the offset as a 16-bit two's complement word, -109 as 0xFF93, so it is
        // cast back before the comparison.
        EXPECT_EQ(int16_t(rig.Stored("CALIBRATION_B0")), c.b0);
        EXPECT_EQ(rig.Stored("CALIBRATION_A00"), c.a00);
    }
}

TEST(PanelShiftItem, EdgeCornerClosedWithTheCloseBoxWritesNothing) {
    // Corrections measured elsewhere that would move the offset; the
    // operator closes the dialog without "Write To Flash".
    plattest::ScratchDir dir;
    const std::string file = dir / "edge.txt";
    // Eight lines, X and Y for each corner in turn: 1 mm in X everywhere, the same corrections
    // that give an offset of -109 in the test above.
    ASSERT_TRUE(plat::WriteFileAtomic(file, "1\n0\n1\n0\n1\n0\n1\n0\n"));
    ShiftRig rig;
    rig.StoreConfiguration();
    const uint16_t b0 = rig.Stored("CALIBRATION_B0");
    // An operator that does nothing leaves the window without WriteToFlash or Cancel, which must
    // count as a cancel.
    EdgeOperator op([](PSEdgeForm&) {});
    PanelShift item({1, 0, "edge", &rig.device});
    item.setStrValue(file + ";0");
    item.setLowLimit(-5);
    item.setHighLimit(5);
    item.Execute();
    EXPECT_EQ(item.get_Errorcode(), 2903u) << item.getConsole();
    EXPECT_TRUE(Has(item.getConsole(), " Test has been canceled by user."));
    EXPECT_EQ(rig.Stored("CALIBRATION_B0"), b0);
}

TEST(PanelShiftItem, InverseEdgeCorner) {
    struct Case {
        const char* what;
        // The words as they lie in the store. 0xFF92 is -110, and 110 * 300 / 32768 = 1.0071 mm is
        // the left top X of that row.
        std::array<uint16_t, 6> stored;
        double low;
        uint32_t code;
        std::vector<std::string> lines;
    } cases[] = {
        {"identity",
         kIdentity,
         0,
         0,
         {"CALIBRATION_A00(H)=4000", "CALIBRATION_B1=0", "Left,Top(mm)_X=0.0000", "Left,Top(mm)_Y=0.0000",
          "Right,Top(mm)_X=-0.0092", "Right,Bottom(mm)_Y=-0.0061", "Left,Bottom(mm)_Y=-0.0061"}},
        {"enlarged", kIdentity, 1.0, 0, {"Left,Top(mm)_X=-2.0000", "Left,Top(mm)_Y=-2.0000"}},
        {"negative offset", {0x4000, 0, 0, 0x4000, 0xFF92, 0}, 0, 0, {"CALIBRATION_B0=-110", "Left,Top(mm)_X=1.0071"}},
        {"zero coefficients",
         {0, 0, 0, 0, 0, 0},
         0,
         2914,
         {"Left,Top(mm)_X=0", "Left,Top(mm)_Y=0", "Right,Top(mm)_X=0", "Right,Top(mm)_Y=0", "Right,Bottom(mm)_X=0",
          "Right,Bottom(mm)_Y=0", "Left,Bottom(mm)_X=0", "Left,Bottom(mm)_Y=0"}},
    };
    const char* names[6] = {"CALIBRATION_A00", "CALIBRATION_A01", "CALIBRATION_A10",
                            "CALIBRATION_A11", "CALIBRATION_B0",  "CALIBRATION_B1"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShiftRig rig;
        // The row's words go to the store by way of the live configuration, which then gets the
        // identity back. An item that read the live values instead of the store would report the
        // identity and fail the rows with other words.
        for (size_t i = 0; i < 6; ++i) rig.SetWord(names[i], c.stored[i]);
        rig.StoreConfiguration();
        for (size_t i = 0; i < 6; ++i) rig.SetWord(names[i], kIdentity[i]);
        PanelShift item({2, 0, "inverse", &rig.device});
        // In this mode the low limit is a switch: 1 selects the enlarged panel, whose left top
        // corner lies 2 mm further out, and 0 the plain one.
        item.setLowLimit(c.low);
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code) << item.getConsole();
        // Eight lines mark the row with zero coefficients. The other rows list fewer; a row
        // extended to eight would also have to find its lines as one unbroken block.
        if (c.lines.size() == 8) {
            // The zero lines come in the corner order.
            const std::string& log = item.getLogContent();
            std::string joined;
            for (const std::string& l : c.lines) joined += l + "\r\n";
            EXPECT_NE(log.find(joined), std::string::npos) << log;
        }
        for (const std::string& l : c.lines) {
            EXPECT_TRUE(Has(item.getConsole(), l)) << l;
            EXPECT_TRUE(Has(item.getLogContent(), l)) << l;
        }
        EXPECT_EQ(rig.PFlashWrites(), 0u);
    }
}
