/*
 * Turns udev events for hidraw nodes into device events for subscribers. The first Subscribe
 * starts one monitor thread, which polls the udev socket together with an eventfd, passes each
 * event through DeviceEventTranslator and posts the results. Removing subscribers leaves the
 * thread running; the destructor writes to the eventfd to end it.
 */
#include "platform/linux/LinuxHid.h"

#include <cerrno>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat::linuxhid {

UdevNotifier::UdevNotifier(std::shared_ptr<LinuxHidBus> bus) : m_bus(std::move(bus)) {}

UdevNotifier::~UdevNotifier() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable()) {
        uint64_t one = 1;
        (void)!::write(m_stopFd, &one, sizeof one);
        // Join before closing m_stopFd, since the thread polls that descriptor until it leaves
        // Run.
        m_thread.join();
    }
    if (m_stopFd >= 0) ::close(m_stopFd);
}

int UdevNotifier::Subscribe(std::function<void(const hid::DeviceEvent&)> cb) {
    // The subscriber's thread is the UI thread: make sure the dispatcher
    // belongs to it before the monitor thread posts anything.
    (void)dispatcher();
    int id = m_subs.Add(std::move(cb));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) {
        m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Without an eventfd there would be no way to wake the thread, so none is started and a
        // later Subscribe tries again.
        if (m_stopFd >= 0) m_thread = std::thread([this] { Run(); });
    }
    return id;
}

void UdevNotifier::Unsubscribe(int id) { m_subs.Remove(id); }

void UdevNotifier::Run() {
    udev* u = udev_new();
    if (!u) return;
    // The "udev" source: an event arrives once the rules have run, so the
    // node already has its permissions.
    udev_monitor* mon = udev_monitor_new_from_netlink(u, "udev");
    if (!mon || udev_monitor_filter_add_match_subsystem_devtype(mon, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(mon) < 0) {
        if (mon) udev_monitor_unref(mon);
        udev_unref(u);
        return;
    }
    DeviceEventTranslator translator(*m_bus);
    // Receiving is already enabled, so an event that comes in during Prime waits in the socket
    // instead of being lost.
    translator.Prime();
    const int fd = udev_monitor_get_fd(mon);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        udev_device* dev = udev_monitor_receive_device(mon);
        if (!dev) continue;
        const char* action = udev_device_get_action(dev);
        const char* name = udev_device_get_sysname(dev);
        const char* path = udev_device_get_syspath(dev);
        if (action && name) {
            for (const hid::DeviceEvent& e : translator.OnUevent(action, name, path ? path : "")) m_subs.PostAll(e);
        }
        // Released only now because action, name and path point into dev.
        udev_device_unref(dev);
    }
    udev_monitor_unref(mon);
    udev_unref(u);
}

}  // namespace plat::linuxhid
