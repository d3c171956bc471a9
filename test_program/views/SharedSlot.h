#pragma once
// A value that one thread sets and others read whole: the window factory a
// view uses for its new windows, the operator a test installs for the
// headless dialogs.
#include <mutex>

namespace views {

template <class T>
class SharedSlot {
public:
    void Set(T v) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(v);
    }
    T Get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

}  // namespace views
