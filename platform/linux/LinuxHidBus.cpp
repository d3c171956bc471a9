/*
 * Gives each top-level collection of a hidraw node a device path, opens nodes by that path and
 * turns udev events into arrivals and removals. Scans turn the sysfs records into targets and keep
 * them in a map under m_mutex; Open and NodeStatus look a path up there and scan when it is
 * absent. An opened handle owns its node and its own copy of the target, and reshapes reports
 * between the caller's buffers and hidraw. The event translator remembers the paths of each node
 * name, because a removed node can no longer be read from sysfs.
 */
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/hid/HidNames.h"
#include "platform/linux/LinuxHid.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::linuxhid {

using hid::Access;
using hid::IoResult;
using hid::OpenResult;

namespace {

// Device node status bits of a node whose driver is loaded and started.
constexpr uint32_t kDriverLoaded = 0x00000002;
constexpr uint32_t kStarted = 0x00000008;

// The string as the HID API gives it: UTF-16 little-endian, terminated,
// cut to len bytes; false for a device without it.
bool PutString(const std::string& text, uint8_t* buf, size_t len) {
    return hid::CopyHidString(Utf16LeBytes(Utf8ToUtf16(text)), buf, len);
}

class HidrawHandle : public hid::Handle {
public:
    HidrawHandle(std::unique_ptr<NodeIo> io, Target t) : m_io(std::move(io)), m_t(std::move(t)) {}

    IoResult WriteOutput(const uint8_t* data, size_t len, int) override {
        // Sized reads data[0], so an empty report must be refused first.
        if (len == 0) return IoResult::Error;
        std::vector<uint8_t> report = Sized(m_t.collection.outputBits, data, len);
        return m_io->Write(report.data(), report.size()) ? IoResult::Ok : IoResult::Error;
    }

    IoResult ReadInput(uint8_t* buf, size_t len, size_t* got, int timeoutMs) override {
        *got = 0;
        if (len == 0) return IoResult::Error;
        // Also sized for the collection's full input report, so a short caller buffer cuts the
        // copy below and not the read.
        std::vector<uint8_t> raw(std::max<size_t>(len, m_t.info.inputReportLength) + 1);
        const int64_t start = processClock().SteadyMs();
        for (;;) {
            int remaining = -1;
            // The wait is worked out anew each round, since reports of other collections use up
            // time: with a time-out of 100 ms and a foreign report after 30, the next wait is 70.
            // A negative time-out stays unlimited.
            if (timeoutMs >= 0) {
                int64_t left = timeoutMs - (processClock().SteadyMs() - start);
                remaining = static_cast<int>(std::max<int64_t>(left, 0));
            }
            size_t n = 0;
            IoResult r = m_io->Read(raw.data(), raw.size(), &n, remaining);
            if (r != IoResult::Ok) return r;
            size_t actual;
            if (m_t.numbered) {
                // The node carries every collection of its interface: take
                // only the reports of this one.
                if (n == 0 || !m_t.collection.inputBits.count(raw[0])) {
                    // Past the deadline Read polls without waiting; without this return a steady
                    // stream of foreign reports would hold the loop here.
                    if (remaining == 0) return IoResult::Timeout;
                    continue;
                }
                actual = std::min(n, len);
                std::memcpy(buf, raw.data(), actual);
            } else {
                // hidraw leaves out the 0 id byte of an unnumbered report.
                buf[0] = 0;
                // The id byte takes one place of the caller's buffer: a payload of 8 bytes with
                // len 64 gives 9, with len 8 it is cut to 7 payload bytes.
                actual = std::min(n + 1, len);
                std::memcpy(buf + 1, raw.data(), actual - 1);
            }
            // Reports come at the collection's input length, as on Windows.
            size_t full = std::min<size_t>(len, m_t.info.inputReportLength);
            // Example: with an input length of 65, a 9-byte report and a 100-byte buffer, bytes 9
            // to 64 are cleared and 65 is returned.
            if (actual < full) {
                std::memset(buf + actual, 0, full - actual);
                actual = full;
            }
            *got = actual;
            return IoResult::Ok;
        }
    }

    bool GetFeature(uint8_t* buf, size_t len) override {
        if (len == 0) return false;
        const uint8_t id = buf[0];
        int bytes = ReportCollection::Bytes(m_t.collection.featureBits, m_t.numbered ? id : 0);
        // An id with 7 payload bytes and a caller buffer of 65 asks the device for 8 bytes; the
        // other 57 come back as zeros. An undeclared id has -1 here and asks for the full len.
        size_t n = bytes >= 0 ? std::min(len, static_cast<size_t>(bytes) + 1) : len;
        std::vector<uint8_t> report(n, 0);
        report[0] = id;
        int r = m_io->GetFeature(report.data(), n);
        if (r < 0) return false;
        std::memset(buf, 0, len);
        std::memcpy(buf, report.data(), std::min(static_cast<size_t>(r), n));
        buf[0] = id;
        return true;
    }

    bool SetFeature(const uint8_t* buf, size_t len) override {
        if (len == 0) return false;
        std::vector<uint8_t> report = Sized(m_t.collection.featureBits, buf, len);
        return m_io->SetFeature(report.data(), report.size());
    }

    bool GetManufacturerString(uint8_t* buf, size_t len) override { return PutString(m_t.manufacturer, buf, len); }
    bool GetProductString(uint8_t* buf, size_t len) override { return PutString(m_t.product, buf, len); }

    bool GetCapabilities(hid::Caps* caps) override {
        const hid::InterfaceInfo& i = m_t.info;
        *caps = hid::Caps{i.usagePage, i.usage, i.inputReportLength, i.outputReportLength, i.featureReportLength};
        return true;
    }

    void CancelIo() override { m_io->Cancel(); }

private:
    // The report at its id's declared size (id byte included): longer data
    // is cut, shorter data completed with zeros. An id the collection does
    // not declare goes as given.
    std::vector<uint8_t> Sized(const std::map<uint8_t, uint32_t>& kind, const uint8_t* data, size_t len) const {
        // Callers have ruled out len 0, since data[0] is read here. Declared at 63 payload bytes,
        // a 10-byte report grows to 64 and a 100-byte one is cut to 64. An unnumbered device is
        // looked up under id 0, and its first byte stays in the report.
        int bytes = ReportCollection::Bytes(kind, m_t.numbered ? data[0] : 0);
        std::vector<uint8_t> report(data, data + len);
        if (bytes >= 0) report.resize(static_cast<size_t>(bytes) + 1, 0);
        return report;
    }

    std::unique_ptr<NodeIo> m_io;
    Target m_t;
};

}  // namespace

std::vector<Target> TargetsOf(const HidrawNode& node) {
    std::vector<Target> out;
    // The USB port path identifies the device when there is one; otherwise the HID device's own
    // name does.
    const std::string uniqueId =
        node.usbPort.empty() ? hid::MakeUniqueId("hid", node.hidName) : hid::MakeUniqueId("usb", node.usbPort);
    std::vector<ReportCollection> collections = node.descriptor.collections;
    if (collections.empty()) collections.emplace_back();  // unknown descriptor: one interface, lengths 0
    for (size_t k = 0; k < collections.size(); ++k) {
        Target t;
        t.devNode = node.devNode;
        t.nodeName = node.name;
        t.sysPath = node.sysPath;
        t.numbered = node.descriptor.numbered;
        t.collection = collections[k];
        t.manufacturer = node.manufacturer;
        t.product = node.product;
        t.driverBound = node.driverBound;
        hid::InterfaceInfo& i = t.info;
        i.vendorId = node.vendorId;
        i.productId = node.productId;
        i.revision = node.revision;
        i.interfaceNumber = node.interfaceNumber;
        // Counted from 1 when the node has several collections; 0 says that there is just one.
        i.collection = collections.size() > 1 ? static_cast<int>(k + 1) : 0;
        i.usagePage = t.collection.usagePage;
        i.usage = t.collection.usage;
        i.inputReportLength = t.collection.InputLength();
        i.outputReportLength = t.collection.OutputLength();
        i.featureReportLength = t.collection.FeatureLength();
        hid::NameInterface(i, uniqueId);
        out.push_back(std::move(t));
    }
    return out;
}

LinuxHidBus::LinuxHidBus(std::string sysRoot, std::string devRoot, std::shared_ptr<NodeOpener> opener)
    : m_sysRoot(std::move(sysRoot)), m_devRoot(std::move(devRoot)), m_opener(std::move(opener)) {}

std::vector<Target> LinuxHidBus::Scan() {
    std::vector<Target> all;
    for (const HidrawNode& node : ScanHidraw(m_sysRoot, m_devRoot)) {
        for (Target& t : TargetsOf(node)) all.push_back(std::move(t));
    }
    // sysfs is read before the lock is taken, so lookups do not wait for it. The map is replaced
    // whole, which drops the paths of devices that have gone.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targets.clear();
    for (const Target& t : all) m_targets[t.info.devicePath] = t;
    return all;
}

std::vector<Target> LinuxHidBus::ScanNode(const std::string& nodeName) {
    auto node = ReadHidrawNode(m_sysRoot, m_devRoot, nodeName);
    if (!node) return {};
    std::vector<Target> targets = TargetsOf(*node);
    // Merged into the map, not replacing it: the other nodes' paths must stay. A node that cannot
    // be read returns earlier and leaves its old entries until the next full scan.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Target& t : targets) m_targets[t.info.devicePath] = t;
    return targets;
}

std::vector<hid::InterfaceInfo> LinuxHidBus::Enumerate() {
    std::vector<hid::InterfaceInfo> out;
    for (const Target& t : Scan()) out.push_back(t.info);
    return out;
}

std::optional<Target> LinuxHidBus::Find(const std::string& devicePath) {
    {
        // The inner block releases the lock before Scan, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_targets.find(devicePath);
        if (it != m_targets.end()) return it->second;
    }
    for (Target& t : Scan()) {
        if (t.info.devicePath == devicePath) return t;
    }
    return std::nullopt;
}

std::unique_ptr<hid::Handle> LinuxHidBus::Open(const std::string& devicePath, Access access, OpenResult* result) {
    OpenResult r = OpenResult::NotFound;
    std::unique_ptr<hid::Handle> h;
    if (std::optional<Target> t = Find(devicePath)) {
        if (std::unique_ptr<NodeIo> io = m_opener->Open(t->devNode, access, &r)) {
            h = std::make_unique<HidrawHandle>(std::move(io), std::move(*t));
        }
    }
    if (result) *result = h ? OpenResult::Ok : r;
    return h;
}

std::optional<uint32_t> LinuxHidBus::NodeStatus(const std::string& devicePath) {
    // The node is stable when sysfs still shows it with its driver bound
    // and the device node exists; it is read fresh, not from the last scan.
    std::optional<Target> known = Find(devicePath);
    if (!known) return std::nullopt;
    std::optional<Target> now;
    // The node name can have passed to another device since the last scan, so the path has to
    // match again; otherwise the answer is nullopt.
    for (Target& t : ScanNode(known->nodeName)) {
        if (t.info.devicePath == devicePath) now = std::move(t);
    }
    if (!now) return std::nullopt;
    // Both bits are cleared and set again from what is seen now: a bound driver without a device
    // node gives loaded but not started.
    uint32_t status = hid::kStableNodeStatus & ~(kDriverLoaded | kStarted);
    if (now->driverBound) {
        status |= kDriverLoaded;
        if (FileExists(now->devNode)) status |= kStarted;
    }
    return status;
}

bool LinuxHidBus::SetDeviceStarted(const std::string&, bool) { return false; }

// ---- device events ----

std::string InterfaceNameFromDevPath(const std::string& devPath) {
    // Components from the end: hidrawN, "hidraw", the HID device
    // "BBBB:VVVV:PPPP.NNNN", then on USB the interface "1-1.4:1.0" and the
    // USB device "1-1.4".
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty components are skipped, so leading or doubled slashes do not shift the count from the
    // end. A last component without a slash after it moves start past the size and ends the loop.
    while (start <= devPath.size()) {
        size_t slash = devPath.find('/', start);
        if (slash == std::string::npos) slash = devPath.size();
        if (slash > start) parts.push_back(devPath.substr(start, slash - start));
        start = slash + 1;
    }
    if (parts.size() < 3) return {};
    const std::string& hidName = parts[parts.size() - 3];
    unsigned bus = 0, vid = 0, pid = 0;
    // %x stops at the dot, so 0003:1A2B:00C1.0005 gives bus 3, vendor 0x1A2B and product 0xC1 and
    // leaves the trailing number out.
    if (std::sscanf(hidName.c_str(), "%x:%x:%x", &bus, &vid, &pid) != 3) return {};
    int mi = -1;
    std::string uniqueId = hid::MakeUniqueId("hid", hidName);
    if (bus == 0x0003 && parts.size() >= 5) {
        const std::string& usbIf = parts[parts.size() - 4];
        // The last dot, not the first: 1-1.4:1.0 has one in its port path as well, and the
        // interface number follows the last.
        size_t dot = usbIf.rfind('.');
        if (usbIf.find(':') != std::string::npos && dot != std::string::npos) {
            mi = std::atoi(usbIf.c_str() + dot + 1);
            uniqueId = hid::MakeUniqueId("usb", parts[parts.size() - 5]);
        }
    }
    return hid::MakeDevicePath(static_cast<uint16_t>(vid), static_cast<uint16_t>(pid), mi, 0,
                               hid::MakeInstanceId(uniqueId, 0));
}

DeviceEventTranslator::DeviceEventTranslator(LinuxHidBus& bus) : m_bus(bus) {}

void DeviceEventTranslator::Prime() {
    m_names.clear();
    for (const Target& t : m_bus.Scan()) m_names[t.nodeName].push_back(t.info.devicePath);
}

std::vector<hid::DeviceEvent> DeviceEventTranslator::OnUevent(const std::string& action, const std::string& nodeName,
                                                              const std::string& devPath) {
    std::vector<hid::DeviceEvent> out;
    if (action == "add") {
        // A node name can be used again by another device, so its old paths are cleared first.
        // When the node cannot be read the list stays empty, and a later remove falls back to the
        // sysfs path.
        std::vector<std::string>& names = m_names[nodeName];
        names.clear();
        for (const Target& t : m_bus.ScanNode(nodeName)) names.push_back(t.info.devicePath);
        for (const std::string& n : names) out.push_back({hid::DeviceEvent::Arrival, n});
    } else if (action == "remove") {
        auto it = m_names.find(nodeName);
        if (it != m_names.end() && !it->second.empty()) {
            for (const std::string& n : it->second) out.push_back({hid::DeviceEvent::RemoveComplete, n});
            m_names.erase(it);
        } else {
            out.push_back({hid::DeviceEvent::RemoveComplete, InterfaceNameFromDevPath(devPath)});
        }
    }
    return out;
}

hid::Services MakeLinuxServices() {
    // One bus for all three services, so that they share its map of targets.
    auto bus = std::make_shared<LinuxHidBus>();
    return {bus, std::make_shared<UdevNotifier>(bus), std::make_shared<HidrawTouchSource>(bus)};
}

}  // namespace plat::linuxhid
