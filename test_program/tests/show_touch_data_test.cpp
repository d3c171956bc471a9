// The touch data view on a simulated family S controller, its timer ticked
// by hand or by the headless window's modal loop on the virtual clock.
#include <gtest/gtest.h>

#include "test_program/tests/touch_rig.h"
#include "test_program/views/JetMap.h"
#include "test_program/views/ShowTouchData.h"

using touchtest::TouchRig;
using views::RecordingCanvas;

namespace {

views::HeadlessTouchDataWindow& Headless(ShowTouchData& v) {
    return *static_cast<views::HeadlessTouchDataWindow*>(v.window());
}

}  // namespace

TEST(ShowTouchData, SixteenFrameMeanOfAConstantImage) {
    TouchRig rig;  // 16 x 10, every cell 2000
    ShowTouchData view(&rig.device);
    view.m_Display = true;
    view.m_ShowType = 1;
    view.PreSetEnv();
    view.Tick();
    EXPECT_EQ(view.displayed()[0], (2000 + 8) / 16);  // 15 rows still zero
    for (int i = 1; i < 16; ++i) view.Tick();
    for (size_t i = 0; i < 160; ++i) ASSERT_EQ(view.displayed()[i], 2000) << i;
    EXPECT_EQ(view.m_reg_mean, 2000u);
    EXPECT_EQ(view.m_reg_min, 2000);
    EXPECT_EQ(view.m_reg_std, 0u);
    EXPECT_EQ(view.fields().stats[2], "2000");

    // The area is drawn grey, stretched over the panel less 4 pixels.
    const auto images = Headless(view).recording().OfKind(RecordingCanvas::Kind::StretchImage);
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.back().rect, (views::Rect{2, 2, 708, 485}));
    EXPECT_EQ(images.back().bitmap.width, 16);
    EXPECT_EQ(images.back().bitmap.At(3, 3), (views::Color{8, 8, 8}));

    // The jet map colours the area; the deviation view of a still image is 0.
    view.m_JetColor = 1;
    view.m_ShowType = 2;
    for (int i = 0; i < 16; ++i) view.Tick();
    EXPECT_EQ(view.displayed()[5], 0);
    const CMap& zero = JETMAP[0];
    EXPECT_EQ(Headless(view).recording().OfKind(RecordingCanvas::Kind::StretchImage).back().bitmap.At(0, 0),
              (views::Color{zero.red, zero.green, zero.blue}));
    view.PreClrEnv();
    EXPECT_FALSE(view.BuffersReady());
}

TEST(ShowTouchData, ClosingByLimitsAndTimeOut) {
    struct Case {
        const char* name;
        uint16_t noise;
        int32_t gaussian, showType, max, min, avg, std;
        int ticksToClose;  // 0: only the time-out closes it
    } cases[] = {
        // The first tick judges the results of no tick (all 0).
        {"min reached on the second tick", 30, 0, 0, 0, 1000, 0, 0, 2},
        // Mode 0 checks only maximum and minimum: no check, closed at once.
        {"only the average in mode 0", 0, 0, 0, 0, 0, 1000, 0, 1},
        // A flat image (deviation below 10) never meets a limit.
        {"flat image", 0, 1, 0, 1, 0, 0, 0, 0},
        // Show type 2 judges the deviation image, whose values must stay
        // at most at the limits.
        {"at most in deviation mode", 300, 1, 2, 60000, 0, 60000, 100, 2},
        {"at most not met", 300, 1, 2, 100, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchRig rig;
        rig.stream().frame.noise = c.noise;
        ShowTouchData view(&rig.device);
        view.m_TimeoutExit = 3;
        view.m_Gaussian_Mode = c.gaussian;
        view.m_ShowType = c.showType;
        view.m_Max_Limit = c.max;
        view.m_Min_Limit = c.min;
        view.m_Avg_Limit = c.avg;
        view.m_StdDev_Limit = c.std;
        view.PreSetEnv();
        const int64_t slept = rig.bench.clock.SleptMs();
        view.ShowDialog();
        EXPECT_TRUE(view.IsClosed());
        const int ticks = Headless(view).ticks;
        if (c.ticksToClose > 0) {
            EXPECT_EQ(ticks, c.ticksToClose);
        } else {
            EXPECT_EQ(rig.bench.clock.SleptMs() - slept, 3000);
            EXPECT_GE(ticks, 29);
        }
    }
}

TEST(ShowTouchData, EmptyAreaShowsUndefined) {
    TouchRig rig({16, 10, 5, 4, 0, 9});
    ShowTouchData view(&rig.device);
    view.PreSetEnv();
    view.Tick();
    for (const std::string& f : view.fields().stats) EXPECT_EQ(f, "udf.");
    EXPECT_EQ(view.m_reg_max, 0);
}
