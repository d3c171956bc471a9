#pragma once
// The UI dispatcher of the windowed programs: work from other threads runs
// on the Qt GUI thread through queued invocation; RunAndWait blocks the
// caller until the GUI thread has run it (the GUI thread keeps pumping with
// Pump while it waits for a worker).
#include "platform/Dispatcher.h"

#include <memory>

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
    void Pump() override;

private:
    std::unique_ptr<QObject> m_context;  // lives on the GUI thread
};

}  // namespace plat
