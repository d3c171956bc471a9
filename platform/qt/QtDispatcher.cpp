/*
 * Runs functions on the thread m_context belongs to, by queuing calls on that object. Queued()
 * raises m_pending before a call is queued, and Ran() lowers it just before the function runs.
 * WaitForWork reads that count under m_mutex, so work queued before the wait starts ends it at
 * once.
 */
#include "platform/qt/QtDispatcher.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>

namespace plat {

QtDispatcher::QtDispatcher() : m_context(std::make_unique<QObject>()) {}

QtDispatcher::~QtDispatcher() = default;

bool QtDispatcher::IsUiThread() const { return QThread::currentThread() == m_context->thread(); }

void QtDispatcher::RunAndWait(std::function<void()> fn) {
    // A blocking queued call to the caller's own thread would deadlock, so fn runs directly here.
    if (IsUiThread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    Queued();
    QMetaObject::invokeMethod(
        m_context.get(),
        [&] {
            Ran();
            try {
                fn();
            } catch (...) {
                // Exceptions must not pass through Qt's event loop; this one is kept and rethrown
                // in the waiting caller.
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

void QtDispatcher::Post(std::function<void()> fn) {
    Queued();
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, fn = std::move(fn)] {
            Ran();
            if (fn) fn();
        },
        Qt::QueuedConnection);
}

void QtDispatcher::PostIdle(std::function<void()> fn) {
    // Skips Queued(), so a function that queues itself again at every pump does not end each wait.
    QMetaObject::invokeMethod(
        m_context.get(), [fn = std::move(fn)] { if (fn) fn(); }, Qt::QueuedConnection);
}

void QtDispatcher::Pump() {
    if (IsUiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtDispatcher::WaitForWork(int64_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return processClock().WaitFor(m_queued, lock, ms, [this] { return m_pending > 0; });
}

void QtDispatcher::Queued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_pending;
    m_queued.notify_all();
}

void QtDispatcher::Ran() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending > 0) --m_pending;
}

}  // namespace plat
