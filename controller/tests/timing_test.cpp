/*
 * Checks how a delay factor is picked and how the sleep helpers apply it. The factor comes from
 * the counter frequency or from the DelayFactor setting, GetCpuSpeed stores it in the global
 * p_CpuSpeed, and AdvSleep and QuerySleep take it from there. Sleeps run on a virtual clock, so
 * waits are compared to the exact millisecond.
 */
#include "controller/Timing.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

namespace {

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetSettings(plat::Settings::FromText("")); }
    void TearDown() override {
        // The factor and the settings outlive a test, so both are put back before the next one
        // runs.
        p_CpuSpeed.store(0.0f);
        plat::SetSettings(plat::Settings::FromText(""));
    }
    plat::VirtualClock m_clock;
    plat::ScopedClock m_scoped{m_clock};
};

// The steps lie between neighbouring values: 35 gives 2.5 but 36 gives 3.0, and 50 gives 4.0 but
// 51 gives 5.0. A frequency below 10 gives 1.0.
TEST_F(TimingTest, FactorFollowsTheFirstTwoDigitsOfTheFrequency) {
    struct Case {
        int64_t frequency;
        float factor;
    } cases[] = {
        {10000000, 1.0f},   {3579545, 2.5f}, {2600000, 2.0f}, {51000000, 5.0f}, {50000000, 4.0f},
        {14318180, 1.0f},   {2929736, 2.0f}, {21, 1.5f},      {4100, 3.5f},     {36, 3.0f},
        {1000000000, 1.0f}, {9, 1.0f},       {0, 1.0f},       {-5, 1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(DelayFactorForFrequency(c.frequency), c.factor) << c.frequency;
}

TEST_F(TimingTest, GetCpuSpeedUsesTheCounterFrequencyUnlessTheSettingNamesAFactor) {
    GetCpuSpeed();
    EXPECT_EQ(p_CpuSpeed.load(), DelayFactorForFrequency(MyQueryPerformanceFrequency()));
    EXPECT_EQ(p_CpuSpeed.load(), 1.0f);

    struct Case {
        const char* value;
        float factor;
    } cases[] = {{"2.5", 2.5f}, {"5", 5.0f}, {"4.5", 1.0f}, {"fast", 1.0f}, {"3.0x", 1.0f}, {"", 1.0f}};
    for (const Case& c : cases) {
        plat::SetSettings(plat::Settings::FromText(std::string("DelayFactor = ") + c.value + "\n"));
        GetCpuSpeed();
        EXPECT_EQ(p_CpuSpeed.load(), c.factor) << c.value;
    }
}

TEST_F(TimingTest, AdvSleepScalesOnlyWithAddMore) {
    struct Case {
        float factor;
        uint32_t time;
        int32_t addMore;
        int64_t slept;
    } cases[] = {
        {2.5f, 300, 0, 300}, {2.5f, 300, -1, 300}, {2.5f, 300, 1, 750}, {1.5f, 1, 2, 3},
        {5.0f, 1, 2, 10},    {0.0f, 300, 1, 0},    {0.0f, 300, 0, 300}, {1.5f, 5, 1, 7},
    };
    for (const Case& c : cases) {
        p_CpuSpeed.store(c.factor);
        int64_t before = m_clock.SleptMs();
        AdvSleep(c.time, c.addMore);
        EXPECT_EQ(m_clock.SleptMs() - before, c.slept) << c.factor << " x " << c.time << " x " << c.addMore;
    }
}

TEST_F(TimingTest, QuerySleepWaitsTheScaledTimeAndPumpsTheUiThread) {
    auto ui = plat::MakeLocalDispatcher();
    plat::SetDispatcher(ui.get());
    int ran = 0;
    ui->Post([&] { ++ran; });

    p_CpuSpeed.store(2.0f);
    // A zero time does not pump, so the posted task is still waiting.
    QuerySleep(0);
    EXPECT_EQ(m_clock.SleptMs(), 0);
    EXPECT_EQ(ran, 0);

    QuerySleep(100);
    EXPECT_EQ(m_clock.SleptMs(), 200);
    EXPECT_EQ(ran, 1);

    p_CpuSpeed.store(0.0f);
    QuerySleep(100);
    EXPECT_EQ(m_clock.SleptMs(), 200);
    plat::SetDispatcher(nullptr);
}

TEST_F(TimingTest, CounterMovesWithTheProcessClock) {
    int64_t c0 = MyQueryPerformanceCounter();
    m_clock.SleepMs(3);
    EXPECT_EQ(MyQueryPerformanceCounter() - c0, 3 * MyQueryPerformanceFrequency() / 1000);
}

}  // namespace
