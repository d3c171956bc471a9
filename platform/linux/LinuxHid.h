#pragma once
// The HID services on Linux: hidraw nodes described by sysfs, shown as
// Windows-shaped interfaces (one per top-level collection), device events
// from udev, touch reports read from the touch-screen collections.
//
// Linux has one hidraw node per USB interface, shared by its collections;
// the bus keeps the map from each synthesized device path to its node and
// collection, and adapts the reports to what the Windows HID class driver
// would have done: feature and output reports are sent at their report id's
// declared size, a feature read asks for that size and pads the rest of the
// caller's buffer with zeros, an unnumbered input report gets its 0 id byte
// back, and an input report is padded to the collection's input length.
#include "platform/hid/HidBus.h"
#include "platform/hid/Subscribers.h"
#include "platform/linux/HidrawIo.h"
#include "platform/linux/Sysfs.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace plat::linuxhid {

// One synthesized interface: a collection of a hidraw node.
struct Target {
    hid::InterfaceInfo info;
    std::string devNode;
    std::string nodeName;  // "hidraw3"
    std::string sysPath;   // sysfs path of the HID device
    bool numbered = false;
    ReportCollection collection;
    std::string manufacturer, product;
    bool driverBound = false;
};

// The interfaces of one node, in collection order.
std::vector<Target> TargetsOf(const HidrawNode& node);

class LinuxHidBus : public hid::Bus {
public:
    explicit LinuxHidBus(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                         std::shared_ptr<NodeOpener> opener = SystemNodeOpener());

    std::vector<hid::InterfaceInfo> Enumerate() override;
    std::unique_ptr<hid::Handle> Open(const std::string& devicePath, hid::Access access,
                                      hid::OpenResult* result) override;
    std::optional<uint32_t> NodeStatus(const std::string& devicePath) override;
    // Starting and stopping a device is not done on Linux (nothing calls it).
    bool SetDeviceStarted(const std::string& hardwareId, bool started) override;

    // Every interface with its node, as of a new scan.
    std::vector<Target> Scan();
    // The interfaces of one hidraw node, from a new scan of that node.
    std::vector<Target> ScanNode(const std::string& nodeName);
    const std::string& SysRoot() const { return m_sysRoot; }

private:
    std::optional<Target> Find(const std::string& devicePath);

    std::string m_sysRoot, m_devRoot;
    std::shared_ptr<NodeOpener> m_opener;
    std::mutex m_mutex;
    std::map<std::string, Target> m_targets;  // device path -> target, as of the last scan
};

// Turns udev events of hidraw nodes into device events: an added node gives
// an arrival per interface of it, a removed one a remove-complete per
// interface it had (known from its arrival or from the first scan; else
// built from the removed device's sysfs path).
class DeviceEventTranslator {
public:
    explicit DeviceEventTranslator(LinuxHidBus& bus);
    // Learn the nodes present now.
    void Prime();
    std::vector<hid::DeviceEvent> OnUevent(const std::string& action, const std::string& nodeName,
                                           const std::string& devPath);

private:
    LinuxHidBus& m_bus;
    std::map<std::string, std::vector<std::string>> m_names;  // node name -> interface names
};

// The interface name of a removed node from its sysfs device path alone:
// ".../1-1.4/1-1.4:1.0/0003:1A2B:00C1.0005/hidraw/hidraw3".
std::string InterfaceNameFromDevPath(const std::string& devPath);

// Device events from a libudev monitor ("udev" source: events arrive after
// the rules have set the node's permissions), delivered on the UI thread.
class UdevNotifier : public hid::DeviceNotifier {
public:
    explicit UdevNotifier(std::shared_ptr<LinuxHidBus> bus);
    ~UdevNotifier() override;
    int Subscribe(std::function<void(const hid::DeviceEvent&)> cb) override;
    void Unsubscribe(int id) override;

private:
    void Run();

    std::shared_ptr<LinuxHidBus> m_bus;
    hid::Subscribers<hid::DeviceEvent> m_subs;
    std::mutex m_mutex;  // m_thread
    std::thread m_thread;
    int m_stopFd = -1;
};

// Touch reports of every touch-screen collection (usage page 0x0D, usage
// 0x04) whose node can be read, delivered on the UI thread; collections that
// appear later are picked up within a second.
class HidrawTouchSource : public hid::TouchReportSource {
public:
    explicit HidrawTouchSource(std::shared_ptr<LinuxHidBus> bus);
    ~HidrawTouchSource() override;
    int Subscribe(std::function<void(const hid::TouchReport&)> cb) override;
    void Unsubscribe(int id) override;
    int Subscriptions() const override;

private:
    struct Reader;
    void Supervise();
    void Stop();

    std::shared_ptr<LinuxHidBus> m_bus;
    hid::Subscribers<hid::TouchReport> m_subs;
    std::mutex m_mutex;  // m_supervisor, m_stop
    std::condition_variable m_wake;
    std::thread m_supervisor;
    bool m_stop = false;
};

hid::Services MakeLinuxServices();

}  // namespace plat::linuxhid
