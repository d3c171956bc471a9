/*
 * Keeps the callbacks in a map under rising ids and hands a raised event to them in id order.
 */
#include "touch_utility/SessionEvents.h"

#include <vector>

namespace fennick {

const char* SessionEventName(SessionEvent e) {
    switch (e) {
    case SessionEvent::ConsoleConnect: return "console connect";
    case SessionEvent::ConsoleDisconnect: return "console disconnect";
    case SessionEvent::Lock: return "lock";
    case SessionEvent::Unlock: return "unlock";
    case SessionEvent::SuspendQueryFailed: return "suspend query failed";
    case SessionEvent::Suspend: return "suspend";
    case SessionEvent::Resume: return "resume";
    case SessionEvent::SessionEnd: return "session end";
    }
    return "?";
}

int SessionEventHub::Subscribe(std::function<void(SessionEvent)> cb) {
    // Ids start at 1, so -1 cannot be taken for one.
    if (!Available()) return -1;
    int id = m_next++;
    m_callbacks[id] = std::move(cb);
    return id;
}

void SessionEventHub::Unsubscribe(int id) { m_callbacks.erase(id); }

void SessionEventHub::Raise(SessionEvent e) {
    std::vector<std::function<void(SessionEvent)>> cbs;
    // Copied first, so that a callback may subscribe or unsubscribe without upsetting the loop;
    // one removed meanwhile still gets this event.
    for (auto& [id, cb] : m_callbacks) cbs.push_back(cb);
    for (auto& cb : cbs) cb(e);
}

}  // namespace fennick
