#pragma once
// The dialog's timers. Each timer has an id; it runs its function on the UI
// thread every period (or once). The program uses Qt timers; the tests run
// them on the virtual clock, so that a second of keep-alive costs nothing.
#include <cstdint>
#include <functional>
#include <map>

namespace plat {
class VirtualClock;
}

namespace fennick {

class Timers {
public:
    virtual ~Timers() = default;
    // Start (or restart) timer id.
    virtual void Start(int id, int64_t periodMs, bool once, std::function<void()> fn) = 0;
    virtual void Stop(int id) = 0;
    virtual bool IsRunning(int id) const = 0;
};

// Timers on a VirtualClock: they fire while the clock advances.
class VirtualClockTimers : public Timers {
public:
    explicit VirtualClockTimers(plat::VirtualClock& clock) : m_clock(clock) {}
    ~VirtualClockTimers() override;
    void Start(int id, int64_t periodMs, bool once, std::function<void()> fn) override;
    void Stop(int id) override;
    bool IsRunning(int id) const override;

private:
    struct Entry {
        int64_t period = 0;
        bool once = false;
        int scheduled = 0;  // clock schedule id
        std::function<void()> fn;
    };
    void Arm(int id);
    void Fire(int id);
    plat::VirtualClock& m_clock;
    std::map<int, Entry> m_timers;
};

}  // namespace fennick
