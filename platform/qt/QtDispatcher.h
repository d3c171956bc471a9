#pragma once
// The UI dispatcher of the windowed programs: work from other threads runs
// on the Qt GUI thread through queued invocation; RunAndWait blocks the
// caller until the GUI thread has run it (the GUI thread keeps pumping with
// Pump while it waits for a worker, and WaitForWork wakes it when work
// comes).
#include "platform/Dispatcher.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

class QObject;

namespace plat {

class QtDispatcher : public Dispatcher {
public:
    // Construct on the GUI thread, after the QApplication.
    QtDispatcher();
    ~QtDispatcher() override;

    bool IsUiThread() const override;
    void RunAndWait(std::function<void()> fn) override;
    void Post(std::function<void()> fn) override;
    void PostIdle(std::function<void()> fn) override;
    void Pump() override;
    bool WaitForWork(int64_t ms) override;

private:
    // Work handed to the GUI thread counts until it has run.
    void Queued();
    void Ran();

    std::unique_ptr<QObject> m_context;  // lives on the GUI thread
    std::mutex m_mutex;
    std::condition_variable m_queued;
    size_t m_pending = 0;
};

}  // namespace plat
