#pragma once
// Per-controller state of the configuration image, stream, buffer and touch
// behaviours (image_*, stream_*, touch_*). Each behaviour keeps one record
// per simulated controller; the handlers change it with the controller's
// lock held, and tests reach it through ExtensionOf (holding c.Lock() while
// a reader thread of the host may be running).
#include <map>
#include <memory>
#include <mutex>

#include "simulator/SimController.h"

namespace sim {

// The record of type T of controller c, created on first use. A record
// outlives nothing: when a controller is gone, the next controller at the
// same address gets a fresh record.
template <class T>
std::shared_ptr<T> ExtensionPtr(SimController& c) {
    struct Slot {
        std::weak_ptr<SimController> owner;
        std::shared_ptr<T> state;
    };
    static std::mutex mutex;
    static std::map<const SimController*, Slot> slots;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = slots.begin(); it != slots.end();) {
        if (it->second.owner.expired())
            it = slots.erase(it);
        else
            ++it;
    }
    Slot& s = slots[&c];
    if (!s.state) {
        s.owner = c.weak_from_this();
        s.state = std::make_shared<T>();
    }
    return s.state;
}

template <class T>
T& ExtensionOf(SimController& c) {
    return *ExtensionPtr<T>(c);
}

}  // namespace sim
