#pragma once
// The subscriber list of a notifier or touch source: callbacks keyed by id,
// each delivery posted to the UI thread through plat::dispatcher(). A
// callback unsubscribed before its posted delivery runs is skipped, so a
// window that unsubscribes in its teardown is never called afterwards.
#include "platform/Dispatcher.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::hid {

template <typename Arg>
class Subscribers {
public:
    using Callback = std::function<void(const Arg&)>;

    int Add(Callback cb) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int id = m_next++;
        m_subs[id] = std::make_shared<Callback>(std::move(cb));
        return id;
    }
    // True when id was subscribed.
    bool Remove(int id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_subs.erase(id) > 0;
    }
    int Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_subs.size());
    }
    void PostAll(const Arg& arg) {
        std::vector<std::weak_ptr<Callback>> subs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& [id, cb] : m_subs) subs.push_back(cb);
        }
        for (auto& weak : subs) {
            dispatcher().Post([weak, arg] {
                if (auto cb = weak.lock()) (*cb)(arg);
            });
        }
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, std::shared_ptr<Callback>> m_subs;
    int m_next = 1;
};

}  // namespace plat::hid
