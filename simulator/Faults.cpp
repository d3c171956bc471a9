/*
 * Builds fault descriptions and applies them to transfers. Each factory starts from FailNth and
 * changes only what differs. Arm stores a fault with zeroed counters; Strike then advances the
 * counters of the faults that match a transfer, merges those that hit into one FaultEffect and
 * removes the ones used up. One mutex guards the armed list, while delays can be collected per
 * thread in a DeferredDelay.
 */
#include "simulator/Faults.h"

#include <algorithm>

namespace sim {

Fault Fault::FailNth(Transfer kind, int nth, int reportId) {
    Fault f;
    f.kind = kind;
    f.nth = nth;
    f.reportId = reportId;
    return f;
}

Fault Fault::DelayNth(Transfer kind, int nth, int64_t delayMs, int reportId) {
    Fault f = FailNth(kind, nth, reportId);
    f.action = Action::Delay;
    f.delayMs = delayMs;
    return f;
}

Fault Fault::DropReply(int reportId, int nth) {
    Fault f = FailNth(Transfer::GetFeature, nth, reportId);
    f.action = Action::Drop;
    return f;
}

Fault Fault::CorruptReply(int reportId, size_t offset, int nth, uint8_t mask) {
    Fault f = FailNth(Transfer::GetFeature, nth, reportId);
    f.action = Action::Corrupt;
    f.offset = offset;
    f.mask = mask;
    return f;
}

Fault Fault::WrongEcho(int nth) { return CorruptReply(0xF3, 5, nth, 0x01); }

Fault Fault::Busy(int reportId, int n) {
    Fault f = FailNth(Transfer::GetFeature, 1, reportId);
    f.count = n;
    return f;
}

namespace {
thread_local DeferredDelay* t_deferred = nullptr;
}

// Instances nest: the newest collects the delays and its destructor puts the outer one back, so
// they must end in reverse order on the thread that made them.
DeferredDelay::DeferredDelay() : m_outer(t_deferred) { t_deferred = this; }
DeferredDelay::~DeferredDelay() { t_deferred = m_outer; }

bool DeferredDelay::Add(int64_t ms) {
    if (!t_deferred) return false;
    t_deferred->m_ms += ms;
    return true;
}

void Faults::Arm(const Fault& f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed.push_back(ArmedFault{f, 0, 0});
}

void Faults::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed.clear();
}

size_t Faults::Armed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_armed.size();
}

FaultEffect Faults::Strike(Transfer kind, uint8_t reportId, Port port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    FaultEffect e;
    for (auto& a : m_armed) {
        const Fault& f = a.fault;
        if (f.kind != kind || (f.reportId >= 0 && f.reportId != reportId) || (f.port && *f.port != port)) continue;
        ++a.seen;
        // With nth 3 and count 2, matches 1 and 2 are only counted, and 3 and 4 are struck.
        if (a.seen < f.nth || a.struck >= f.count) continue;
        ++a.struck;
        switch (f.action) {
        case Fault::Action::Fail: e.fail = true; break;
        case Fault::Action::Delay: e.delayMs += f.delayMs; break;
        case Fault::Action::Drop: e.drop = true; break;
        case Fault::Action::Corrupt: e.corrupt.emplace_back(f.offset, f.mask); break;
        }
    }
    // Erase after the loop, as erasing inside it would invalidate the iteration.
    m_armed.erase(
        std::remove_if(m_armed.begin(), m_armed.end(), [](const ArmedFault& a) { return a.struck >= a.fault.count; }),
        m_armed.end());
    return e;
}

}  // namespace sim
