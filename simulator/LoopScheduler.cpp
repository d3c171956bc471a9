#include "simulator/LoopScheduler.h"

#include <algorithm>
#include <unistd.h>

namespace sim {

int LoopScheduler::After(int64_t delayMs, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_next++;
    m_due.emplace(m_clock.SteadyMs() + std::max<int64_t>(delayMs, 0), std::make_pair(id, std::move(fn)));
    WakeLocked();
    return id;
}

void LoopScheduler::WakeIn(int64_t delayMs) {
    if (delayMs > 0)
        After(delayMs, [] {});
    else
        Wake();
}

void LoopScheduler::Cancel(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_due.begin(); it != m_due.end(); ++it) {
        if (it->second.first == id) {
            m_due.erase(it);
            return;
        }
    }
}

void LoopScheduler::RunDue() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_due.empty() || m_due.begin()->first > m_clock.SteadyMs()) return;
            fn = std::move(m_due.begin()->second.second);
            m_due.erase(m_due.begin());
        }
        fn();
    }
}

int64_t LoopScheduler::MsToNext() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_due.empty()) return -1;
    return std::max<int64_t>(m_due.begin()->first - m_clock.SteadyMs(), 0);
}

void LoopScheduler::SetWakeFd(int fd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeFd = fd;
}

void LoopScheduler::Wake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    WakeLocked();
}

void LoopScheduler::WakeLocked() {
    if (m_wakeFd < 0) return;
    uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

}  // namespace sim
