#pragma once
// Time services: a steady millisecond counter, the local wall-clock time and
// sleeping. Every wait of the system goes through the process clock, so that
// tests can install a VirtualClock whose sleeps cost no real time.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace plat {

struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds of a monotonic counter.
    virtual int64_t SteadyMs() = 0;
    // The local wall-clock time.
    virtual LocalTime LocalNow() = 0;
    // Sleep for ms milliseconds (0 or less returns at once).
    virtual void SleepMs(int64_t ms) = 0;
    // Wait up to ms milliseconds for ready() (checked with lock held) to
    // become true; cv is notified, with the lock's mutex, when it may have.
    // True when ready. The real clock waits on cv and returns as soon as it
    // is notified with ready() true; this default, for clocks of tests,
    // sleeps ms on the clock unless ready() already holds.
    virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                         const std::function<bool()>& ready);
};

// The real clock of the machine.
class SystemClock : public Clock {
public:
    int64_t SteadyMs() override;
    LocalTime LocalNow() override;
    void SleepMs(int64_t ms) override;
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                 const std::function<bool()>& ready) override;
};

// A clock for tests. Time only moves when somebody sleeps on it or calls
// Advance; every sleep advances the shared time at once and runs the
// callbacks that fall due (in due-time order, on the sleeping thread).
// The local time moves with the steady time from the value set last.
class VirtualClock : public Clock {
public:
    VirtualClock();
    int64_t SteadyMs() override;
    LocalTime LocalNow() override;
    void SleepMs(int64_t ms) override;

    void Advance(int64_t ms);
    void SetLocal(const LocalTime& t);
    // Run fn once when the steady time reaches atMs. Returns an id for Cancel.
    int Schedule(int64_t atMs, std::function<void()> fn);
    int ScheduleIn(int64_t delayMs, std::function<void()> fn) { return Schedule(SteadyMs() + delayMs, std::move(fn)); }
    void Cancel(int id);
    // Total of all sleeps so far (what a test asserts waits with).
    int64_t SleptMs();

private:
    void RunDue(int64_t upTo);
    std::recursive_mutex m_mutex;
    int64_t m_now = 0;
    int64_t m_slept = 0;
    int64_t m_localBaseMs = 0;
    LocalTime m_localBase;
    int m_nextId = 1;
    std::multimap<int64_t, std::pair<int, std::function<void()>>> m_due;
};

// The process clock (a SystemClock unless a test installed another).
Clock& processClock();
// Install c as the process clock; nullptr restores the system clock.
void SetClock(Clock* c);

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { SetClock(&c); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d);

}  // namespace plat
