#include "platform/Dispatcher.h"

#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace plat {

namespace {

// A task queue owned by the thread that created it. Other threads queue
// work; the owner runs it when it pumps.
class LocalDispatcher : public Dispatcher {
public:
    LocalDispatcher() : m_owner(std::this_thread::get_id()) {}

    bool IsUiThread() const override { return std::this_thread::get_id() == m_owner; }

    void RunAndWait(std::function<void()> fn) override {
        if (IsUiThread()) {
            fn();
            return;
        }
        // The owner runs the task when it pumps; its exception, if any,
        // comes back to this thread.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> result = done->get_future();
        Post([fn = std::move(fn), done] {
            try {
                fn();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        result.get();
    }

    void Post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({std::move(fn), false});
        ++m_waking;
        m_posted.notify_all();
    }

    void PostIdle(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({std::move(fn), true});
    }

    bool WaitForWork(int64_t ms) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        return processClock().WaitFor(m_posted, lock, ms, [this] { return m_waking > 0; });
    }

    void Pump() override {
        if (!IsUiThread()) return;
        // The tasks queued so far run one at a time from the shared queue,
        // so a task that waits and pumps itself runs those queued behind it
        // (a nested pump); work queued while they run waits for the next
        // pump. A task that throws leaves the rest queued, in order.
        size_t n;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            n = m_queue.size();
        }
        for (; n > 0; --n) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty()) return;
                fn = std::move(m_queue.front().fn);
                if (!m_queue.front().idle) --m_waking;
                m_queue.pop_front();
            }
            if (fn) fn();
        }
    }

private:
    std::thread::id m_owner;
    std::mutex m_mutex;
    std::condition_variable m_posted;
    struct Task {
        std::function<void()> fn;
        bool idle;  // queued by PostIdle: ends no wait
    };
    std::deque<Task> m_queue;
    size_t m_waking = 0;  // tasks in the queue that end a wait
};

std::atomic<Dispatcher*> g_dispatcher{nullptr};

}  // namespace

bool Dispatcher::WaitForWork(int64_t ms) {
    processClock().SleepMs(ms);
    return false;
}

std::unique_ptr<Dispatcher> MakeLocalDispatcher() { return std::make_unique<LocalDispatcher>(); }

Dispatcher& dispatcher() {
    if (Dispatcher* d = g_dispatcher.load()) return *d;
    static std::unique_ptr<Dispatcher> local = MakeLocalDispatcher();
    return *local;
}

void SetDispatcher(Dispatcher* d) { g_dispatcher.store(d); }

}  // namespace plat
