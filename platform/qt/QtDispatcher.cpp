/*
 * Hands work to the thread that owns m_context by queuing calls to that object, so that thread's
 * event loop must be turning before posted or awaited work can run.
 */
#include "platform/qt/QtDispatcher.h"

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
    // An exception may not escape through Qt's event loop; it is carried across and thrown again
    // in the waiting caller.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        m_context.get(),
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

void QtDispatcher::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        m_context.get(),
        [fn = std::move(fn)] {
            if (fn) fn();
        },
        Qt::QueuedConnection);
}

void QtDispatcher::Pump() {
    if (IsUiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace plat
