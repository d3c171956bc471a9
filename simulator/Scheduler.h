#pragma once
// Timed device-side events (a restart's removal and return, a wake-up).
// The simulated controllers schedule them on the test's VirtualClock, so
// they happen when the host's waits move virtual time past them.
#include <cstdint>
#include <functional>

#include "platform/Clock.h"

namespace sim {

class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual int64_t NowMs() = 0;
    // Run fn once delayMs from now. Returns an id for Cancel.
    virtual int After(int64_t delayMs, std::function<void()> fn) = 0;
    virtual void Cancel(int id) = 0;
    // Something the transport takes from the controllers (an input report)
    // falls due delayMs from now. A transport that sleeps until its next
    // event wakes then; others look for input whenever they read.
    virtual void WakeIn(int64_t delayMs) { (void)delayMs; }
};

class VirtualScheduler : public Scheduler {
public:
    explicit VirtualScheduler(plat::VirtualClock& clock) : m_clock(clock) {}
    int64_t NowMs() override { return m_clock.SteadyMs(); }
    int After(int64_t delayMs, std::function<void()> fn) override { return m_clock.ScheduleIn(delayMs, std::move(fn)); }
    void Cancel(int id) override { m_clock.Cancel(id); }

private:
    plat::VirtualClock& m_clock;
};

}  // namespace sim
