#include "touch_utility/Timers.h"

#include <string>

#include "platform/Clock.h"
#include "touch_utility/EventGuard.h"

namespace fennick {

VirtualClockTimers::~VirtualClockTimers() {
    // The scheduled calls hold this, so none may outlive the object.
    for (auto& [id, e] : m_timers) m_clock.Cancel(e.scheduled);
}

void VirtualClockTimers::Start(int id, int64_t periodMs, bool once, std::function<void()> fn) {
    Stop(id);
    Entry& e = m_timers[id];
    // A period of 0 or less counts as 1 ms, so a repeat lies ahead in time.
    e.period = periodMs > 0 ? periodMs : 1;
    e.once = once;
    e.fn = std::move(fn);
    Arm(id);
}

void VirtualClockTimers::Arm(int id) {
    Entry& e = m_timers[id];
    e.scheduled = m_clock.ScheduleIn(e.period, [this, id] { Fire(id); });
}

void VirtualClockTimers::Fire(int id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    std::function<void()> fn = it->second.fn;  // the function may stop or restart its timer
    if (it->second.once)
        m_timers.erase(it);
    else
        Arm(id);
    if (fn) Guarded("timer " + std::to_string(id), fn);
}

void VirtualClockTimers::Stop(int id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    m_clock.Cancel(it->second.scheduled);
    m_timers.erase(it);
}

bool VirtualClockTimers::IsRunning(int id) const { return m_timers.count(id) != 0; }

}  // namespace fennick
