#pragma once
// Per-controller state of the configuration image, stream, buffer and touch
// behaviours (image_*, stream_*, touch_*). Each behaviour keeps one record
// per simulated controller, owned by the controller; the handlers change it
// with the controller's lock held, and tests reach it through ExtensionOf
// (holding c.Lock() while a reader thread of the host may be running).
#include <memory>

#include "simulator/SimController.h"

namespace sim {

// The record of type T of controller c, created on first use.
template <class T>
std::shared_ptr<T> ExtensionPtr(SimController& c) {
    return c.Extension<T>();
}

template <class T>
T& ExtensionOf(SimController& c) {
    return *c.Extension<T>();
}

}  // namespace sim
