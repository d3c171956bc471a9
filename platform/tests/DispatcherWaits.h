#pragma once
// What every dispatcher's WaitForWork must do, checked for the headless and
// the Qt dispatcher alike: run on the thread that owns d.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/Clock.h"
#include "platform/Dispatcher.h"

namespace plattest {

inline void ExpectHandOffsWakeTheWait(plat::Dispatcher& d) {
    // A loop that waits and pumps, as the test program's UI thread does
    // while its worker runs: every wait ends because work came, never
    // because its time ran out.
    constexpr int kHandOffs = 5;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kHandOffs; ++i) d.RunAndWait([] {});
        d.Post([&] { done = true; });
    });
    int woken = 0, timedOut = 0;
    while (!done) {
        if (d.WaitForWork(10000))
            ++woken;
        else
            ++timedOut;
        d.Pump();
    }
    worker.join();
    EXPECT_EQ(timedOut, 0);
    EXPECT_GE(woken, 1);

    // On a clock of tests, a wait with nothing queued is a sleep of the
    // whole time; with work queued it costs none.
    plat::VirtualClock clock;
    plat::ScopedClock scoped(clock);
    EXPECT_FALSE(d.WaitForWork(30));
    EXPECT_EQ(clock.SleptMs(), 30);
    d.Post([] {});
    EXPECT_TRUE(d.WaitForWork(30));
    EXPECT_EQ(clock.SleptMs(), 30);
    d.Pump();

    // Idle work (a check that queues itself again at every pump) runs at
    // the next pump but ends no wait, so the loop above still sleeps
    // between pumps instead of spinning.
    int checks = 0;
    std::function<void()> check = [&] {
        ++checks;
        d.PostIdle(check);
    };
    d.PostIdle(check);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(d.WaitForWork(30));
        d.Pump();
    }
    EXPECT_EQ(clock.SleptMs(), 120);
    EXPECT_EQ(checks, 3);
    // A hand-off queued behind idle work still wakes the wait.
    d.Post([] {});
    EXPECT_TRUE(d.WaitForWork(30));
    EXPECT_EQ(clock.SleptMs(), 120);
    check = [] {};
    d.Pump();
}

}  // namespace plattest
