#pragma once
// Timed events of the controllers kvx-sim serves, run on the server's thread
// at real time. Any thread may schedule; the server's loop runs what fell
// due and sleeps until the next event, and an event descriptor wakes it
// when something is scheduled sooner or a controller queued input.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/Clock.h"
#include "simulator/Scheduler.h"

namespace sim {

class LoopScheduler : public Scheduler {
public:
    int64_t NowMs() override { return m_clock.SteadyMs(); }
    int After(int64_t delayMs, std::function<void()> fn) override;
    // The loop wakes now, or at a no-op event delayMs from now, and takes
    // the input that fell due.
    void WakeIn(int64_t delayMs) override;
    void Cancel(int id) override;

    // Run what is due, each without the scheduler's lock (it may schedule
    // more).
    void RunDue();
    // Milliseconds to the next event, -1 when none.
    int64_t MsToNext();
    // The event descriptor that wakes the server's loop (-1: none any more).
    void SetWakeFd(int fd);
    void Wake();

private:
    void WakeLocked();

    plat::SystemClock m_clock;
    std::mutex m_mutex;
    std::multimap<int64_t, std::pair<int, std::function<void()>>> m_due;
    int m_next = 1;
    int m_wakeFd = -1;
};

}  // namespace sim
