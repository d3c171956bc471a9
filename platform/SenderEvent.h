#pragma once
// An event of the controller objects: handlers subscribed with add_ and
// removed with remove_ by their token, raised with the sender and no other
// arguments. A handler may be added or removed from any thread; raising
// calls a snapshot of the handlers outside the lock, so a handler may
// unsubscribe itself.
#include <functional>
#include <map>
#include <mutex>
#include <vector>

template <class Sender>
class SenderEvent {
public:
    using Handler = std::function<void(Sender* sender)>;

    int Add(Handler h) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int token = m_next++;
        m_handlers[token] = std::move(h);
        return token;
    }

    void Remove(int token) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handlers.erase(token);
    }

    void Raise(Sender* sender) {
        std::vector<Handler> handlers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& entry : m_handlers) handlers.push_back(entry.second);
        }
        for (const auto& h : handlers)
            if (h) h(sender);
    }

private:
    std::mutex m_mutex;
    std::map<int, Handler> m_handlers;
    int m_next = 1;
};
