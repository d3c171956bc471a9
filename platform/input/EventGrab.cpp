/*
 * Finds the evdev nodes of a USB device through sysfs and holds them with EVIOCGRAB, keeping one
 * list of open descriptors per port. UsbPortOfUniqueId yields the port that Grab expects; Grab
 * passes it to EventNodesOfUsbPort and stores what it could grab in m_fds until Release or the
 * destructor. eventGrab() hands out the installed object, or a recorder that touches no device
 * while none is set.
 */
#include "platform/input/EventGrab.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace plat::input {

namespace fs = std::filesystem;

static bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> EventNodesOfUsbPort(const std::string& port, const std::string& sysRoot) {
    std::vector<std::string> nodes;
    // A port path is digits, "-" and "."; anything else cannot name a device.
    if (port.empty() || port.find_first_not_of("0123456789-.") != std::string::npos) return nodes;
    std::error_code ec;
    const fs::path usb = fs::path(sysRoot) / "bus/usb/devices";
    // Interfaces of the device: "<port>:<config>.<interface>"; under each,
    // the HID devices and their input devices with the event nodes.
    for (const fs::directory_entry& intf : fs::directory_iterator(usb, ec)) {
        const std::string name = intf.path().filename().string();
        // The colon ends the port: "1-1.4:" matches "1-1.4:1.0" but not "1-1.4.2:1.0", a device
        // behind a hub at that port.
        if (!StartsWith(name, port + ":")) continue;
        for (const fs::directory_entry& hid : fs::directory_iterator(intf.path(), ec)) {
            const fs::path inputDir = hid.path() / "input";
            for (const fs::directory_entry& input : fs::directory_iterator(inputDir, ec)) {
                for (const fs::directory_entry& ev : fs::directory_iterator(input.path(), ec)) {
                    const std::string evName = ev.path().filename().string();
                    if (StartsWith(evName, "event")) nodes.push_back("/dev/input/" + evName);
                }
            }
        }
    }
    // unique drops only neighbouring duplicates, so the sort must come first. The order is
    // textual: event10 precedes event5.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

std::string UsbPortOfUniqueId(const std::string& uniqueId) {
    if (!StartsWith(uniqueId, "usb&")) return {};
    std::string port = uniqueId.substr(4);
    if (!port.empty() && port.back() == '_') port.pop_back();
    return port;
}

LinuxEventGrab::~LinuxEventGrab() { ReleaseAll(); }

int LinuxEventGrab::Grab(const std::string& port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A port already held keeps its descriptors and reports the same count; nodes that appeared
    // since are not added until it is released and grabbed again.
    if (m_fds.count(port)) return static_cast<int>(m_fds[port].size());
    std::vector<int> fds;
    for (const std::string& node : EventNodesOfUsbPort(port, m_sysRoot)) {
        // The grab belongs to this open descriptor, so it has to stay open. O_CLOEXEC keeps a
        // started program from inheriting it and prolonging the grab.
        int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (ioctl(fd, EVIOCGRAB, 1) != 0) {
            close(fd);
            continue;
        }
        fds.push_back(fd);
    }
    const int n = static_cast<int>(fds.size());
    // A port with no grabbed node gets no entry, so Grabbed() omits it and the next Grab tries
    // afresh.
    if (n > 0) m_fds[port] = std::move(fds);
    return n;
}

void LinuxEventGrab::Release(const std::string& port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_fds.find(port);
    if (it == m_fds.end()) return;
    for (int fd : it->second) {
        ioctl(fd, EVIOCGRAB, 0);
        close(fd);
    }
    m_fds.erase(it);
}

void LinuxEventGrab::ReleaseAll() {
    // No lock is taken here: Grabbed and Release each lock m_mutex, which is not recursive. The
    // copied list also lets Release erase from m_fds during the loop.
    std::vector<std::string> ports = Grabbed();
    for (const std::string& p : ports) Release(p);
}

std::vector<std::string> LinuxEventGrab::Grabbed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (auto& [port, fds] : m_fds) out.push_back(port);
    return out;
}

int RecordingEventGrab::Grab(const std::string& port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_ports.begin(), m_ports.end(), port) == m_ports.end()) m_ports.push_back(port);
    return 1;
}

void RecordingEventGrab::Release(const std::string& port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports.erase(std::remove(m_ports.begin(), m_ports.end(), port), m_ports.end());
}

void RecordingEventGrab::ReleaseAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports.clear();
}

std::vector<std::string> RecordingEventGrab::Grabbed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ports;
}

static RecordingEventGrab g_recordingGrab;
static std::atomic<EventGrab*> g_grab{nullptr};

EventGrab& eventGrab() {
    // One load serves both the test and the dereference, so a concurrent SetEventGrab(nullptr)
    // cannot slip in between.
    EventGrab* g = g_grab.load();
    return g ? *g : g_recordingGrab;
}

// Ownership stays with the caller, who must keep the object alive while it can be used; nullptr
// brings the recorder back.
void SetEventGrab(EventGrab* g) { g_grab.store(g); }

}  // namespace plat::input
