/*
 * Checks that virtual time moves only by sleeping, runs due callbacks on its way and carries the
 * calendar along, and that a scoped clock replaces the process clock only within its scope.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plat;

TEST(VirtualClock, SleepAdvancesAndRunsDueCallbacksInOrder) {
    VirtualClock c;
    std::vector<int> ran;
    c.Schedule(50, [&] { ran.push_back(50); });
    c.Schedule(10, [&] {
        ran.push_back(10);
        // The callback sees its own due time, 10, not the sleep's end at 30.
        EXPECT_EQ(c.SteadyMs(), 10);
    });
    int cancelled = c.Schedule(20, [&] { ran.push_back(20); });
    c.Cancel(cancelled);
    c.SleepMs(30);
    EXPECT_EQ(ran, std::vector<int>({10}));
    EXPECT_EQ(c.SteadyMs(), 30);
    c.SleepMs(1000);
    EXPECT_EQ(ran, std::vector<int>({10, 50}));
    // The total counts both sleeps in full: 30 + 1000.
    EXPECT_EQ(c.SleptMs(), 1030);
}

TEST(VirtualClock, LocalTimeFollowsSteadyTimeAcrossMidnight) {
    VirtualClock c;
    c.SetLocal({2026, 12, 31, 23, 59, 58});
    // 23:59:58 plus 2.5 s is half a second past midnight, so second is 0 and day, month and year
    // all roll over.
    c.SleepMs(2500);
    LocalTime t = c.LocalNow();
    EXPECT_EQ(t.year, 2027);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
}

TEST(ScopedClock, InstallsAndRestores) {
    VirtualClock c;
    {
        ScopedClock s(c);
        processClock().SleepMs(100000);
        EXPECT_EQ(c.SteadyMs(), 100000);
    }
    EXPECT_NE(&processClock(), static_cast<Clock*>(&c));
}
