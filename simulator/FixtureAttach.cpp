/*
 * Keeps a fixture bus in step with a controller and sets up a bench around both. The attachment
 * plugs in the collections of a present controller, then follows its link events: leaving removes
 * the paths, returning adds them again, and becoming stable updates the node status. SimBench
 * installs its members as process services and gives each controller a scheduler on its own clock.
 */
#include "simulator/FixtureAttach.h"

namespace sim {

FixtureAttachment::FixtureAttachment(plat::hid::FixtureBus& bus, std::shared_ptr<SimController> controller)
    : m_bus(bus), m_controller(std::move(controller)) {
    // An absent controller is plugged in later, by its Returned event.
    if (m_controller->Present()) Plug();
    m_subscription = m_controller->Subscribe([this](LinkEvent e) {
        switch (e) {
        case LinkEvent::Left: Unplug(); break;
        case LinkEvent::Returned: Plug(); break;
        case LinkEvent::Stable:
            for (const auto& p : Paths()) m_bus.SetNodeStatus(p, m_controller->NodeStatus());
            break;
        }
    });
}

FixtureAttachment::~FixtureAttachment() { m_controller->Unsubscribe(m_subscription); }

std::vector<std::string> FixtureAttachment::Paths() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < m_controller->PortCount(); ++i) out.push_back(m_controller->PortInfo(i).devicePath);
    return out;
}

void FixtureAttachment::Plug() {
    plat::hid::FixtureOptions options;
    options.nodeStatus = m_controller->NodeStatus();
    for (size_t i = 0; i < m_controller->PortCount(); ++i)
        m_bus.Add(m_controller->PortInfo(i), m_controller->PortModel(i), options);
}

void FixtureAttachment::Unplug() {
    for (const auto& p : Paths()) m_bus.Remove(p);
}

SimBench::SimBench() {
    bus.SetNotifier(&notifier);
    plat::hid::SetServices(&bus, &notifier, &touchSource);
}

SimBench::~SimBench() {
    // Withdraw the process-wide pointers first, because they refer to members of this bench.
    plat::hid::SetServices(nullptr, nullptr, nullptr);
    m_attachments.clear();
    bus.SetNotifier(nullptr);
}

SimController& SimBench::Add(Profile profile) {
    auto c = SimController::Create(std::move(profile), std::make_shared<VirtualScheduler>(clock));
    m_attachments.push_back(std::make_unique<FixtureAttachment>(bus, c));
    return *c;
}

}  // namespace sim
