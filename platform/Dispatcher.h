#pragma once
// The UI thread's work queue. Windows, the device notifier and the test
// program's worker hand work to the UI thread through it; batch mode and the
// tests use the headless LocalDispatcher, the windowed programs the Qt one.
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // True on the thread that owns the queue.
    virtual bool IsUiThread() const = 0;
    // Run fn on the UI thread and wait for it (inline when already there).
    virtual void RunAndWait(std::function<void()> fn) = 0;
    // Queue fn for the UI thread and return at once.
    virtual void Post(std::function<void()> fn) = 0;
    // Queue fn for the next pump without ending a WaitForWork: for a check
    // that puts itself back on the queue at every pump, which as ordinary
    // work would keep a waiting loop from ever waiting. This default posts.
    virtual void PostIdle(std::function<void()> fn) { Post(std::move(fn)); }
    // On the UI thread: run the work queued so far (message pumping).
    virtual void Pump() = 0;
    // On the UI thread: wait up to ms on the process clock until work is
    // queued, so that a loop that waits and pumps serves a hand-off as soon
    // as it comes. True when work is waiting. This default only sleeps.
    virtual bool WaitForWork(int64_t ms);
};

// A task queue owned by the thread that created it.
std::unique_ptr<Dispatcher> MakeLocalDispatcher();

// The process dispatcher; a LocalDispatcher owned by the first thread that
// asks, unless the program installed another.
Dispatcher& dispatcher();
void SetDispatcher(Dispatcher* d);

}  // namespace plat
