#include "touch_utility/qt/QtTimers.h"

#include <QTimer>

#include <string>

#include "touch_utility/EventGuard.h"

namespace fennick {

QtTimers::QtTimers() = default;
QtTimers::~QtTimers() = default;

void QtTimers::Start(int id, int64_t periodMs, bool once, std::function<void()> fn) {
    std::unique_ptr<QTimer>& t = m_timers[id];
    if (!t) t = std::make_unique<QTimer>();
    t->stop();
    t->disconnect();
    t->setSingleShot(once);
    t->setInterval(static_cast<int>(periodMs));
    QObject::connect(t.get(), &QTimer::timeout,
                     [fn = std::move(fn), source = "timer " + std::to_string(id)] { Guarded(source, fn); });
    t->start();
}

void QtTimers::Stop(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end()) it->second->stop();
}

bool QtTimers::IsRunning(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

}  // namespace fennick
