#pragma once
// The dialog's timers as Qt timers on the GUI thread.
#include <QObject>

#include <map>
#include <memory>

#include "touch_utility/Timers.h"

class QTimer;

namespace fennick {

class QtTimers : public Timers {
public:
    QtTimers();
    ~QtTimers() override;
    void Start(int id, int64_t periodMs, bool once, std::function<void()> fn) override;
    void Stop(int id) override;
    bool IsRunning(int id) const override;

private:
    std::map<int, std::unique_ptr<QTimer>> m_timers;
};

}  // namespace fennick
