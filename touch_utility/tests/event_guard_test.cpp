// Work run from the utility's event sources: an exception that escapes it
// is reported on standard error once per distinct line and the source goes
// on (a timer keeps ticking), so nothing ends the program through
// std::terminate.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/Clock.h"
#include "touch_utility/EventGuard.h"
#include "touch_utility/Timers.h"

using namespace fennick;

namespace {

TEST(EventGuard, AThrowingTimerIsReportedOnceAndKeepsTicking) {
    plat::VirtualClock clock;
    VirtualClockTimers timers(clock);
    int ticks = 0;
    timers.Start(7, 100, false, [&] {
        ++ticks;
        if (ticks <= 3) throw std::runtime_error("the folder is gone");
        if (ticks == 4) throw 42;
    });
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(clock.Advance(600));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Fennick: timer 7: the folder is gone\nFennick: timer 7: an unknown failure\n");
    EXPECT_EQ(ticks, 6);
    EXPECT_TRUE(timers.IsRunning(7));
}

TEST(EventGuard, GuardedSaysWhetherTheWorkEnded) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(Guarded("packet", [] {}));
    EXPECT_FALSE(Guarded("packet", [] { throw std::logic_error("no record"); }));
    EXPECT_FALSE(ReportOnce("packet: no record"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fennick: packet: no record\n");
}

}  // namespace
