#pragma once
// A value that one thread sets and others read whole: the window factory a
// view uses for its new windows, the operator a test installs for the
// headless dialogs.
#include <functional>
#include <memory>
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

// The factory a kind of view makes its windows with: the Qt code installs
// one (InstallQt...); without it, or when it makes none, the view gets its
// headless window.
template <class Window, class Owner>
class WindowFactorySlot {
public:
    using Factory = std::function<std::unique_ptr<Window>(Owner& owner)>;
    void Set(Factory f) { m_slot.Set(std::move(f)); }
    template <class MakeHeadless>
    std::unique_ptr<Window> Make(Owner& owner, MakeHeadless&& headless) const {
        const Factory f = m_slot.Get();
        std::unique_ptr<Window> w = f ? f(owner) : nullptr;
        if (!w) w = headless();
        return w;
    }

private:
    SharedSlot<Factory> m_slot;
};

}  // namespace views
