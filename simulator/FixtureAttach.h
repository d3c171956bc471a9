#pragma once
// Simulated controllers on the fixture bus. An attachment adds a
// controller's collections to a FixtureBus and follows its lifecycle: a
// restart removes them (remove-complete events through the bus's notifier)
// and adds them again on return (arrival events), with the node status the
// device reports.
//
// SimBench is the usual test set-up: a VirtualClock installed as the process
// clock, a fixture bus with its notifier and touch source installed as the
// process HID services, and the controllers plugged into it.
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/hid/FixtureBus.h"
#include "simulator/SimController.h"

namespace sim {

class FixtureAttachment {
public:
    FixtureAttachment(plat::hid::FixtureBus& bus, std::shared_ptr<SimController> controller);
    ~FixtureAttachment();
    FixtureAttachment(const FixtureAttachment&) = delete;
    FixtureAttachment& operator=(const FixtureAttachment&) = delete;

    SimController& controller() { return *m_controller; }
    // Device paths of the collections, in profile order.
    std::vector<std::string> Paths() const;

private:
    void Plug();
    void Unplug();
    plat::hid::FixtureBus& m_bus;
    std::shared_ptr<SimController> m_controller;
    int m_subscription = 0;
};

class SimBench {
public:
    SimBench();
    ~SimBench();
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    // Create a controller of the profile (with its family's behaviours) and
    // plug it in.
    SimController& Add(Profile profile);
    SimController& controller(size_t i = 0) { return m_attachments.at(i)->controller(); }
    FixtureAttachment& attachment(size_t i = 0) { return *m_attachments.at(i); }

    plat::VirtualClock clock;
    plat::hid::FixtureBus bus;
    plat::hid::FixtureNotifier notifier;
    plat::hid::FixtureTouchSource touchSource;

private:
    plat::ScopedClock m_scopedClock{clock};
    std::vector<std::unique_ptr<FixtureAttachment>> m_attachments;
};

}  // namespace sim
