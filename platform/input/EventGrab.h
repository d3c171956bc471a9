#pragma once
// Exclusive use of the kernel's own input devices (evdev) of a USB device.
// While the touch utility turns a controller's reports (read from hidraw)
// into mouse input itself, the kernel's touch-screen device of the same
// controller must not move the pointer as well: grabbing the event device
// (EVIOCGRAB) keeps its events from the display server and leaves hidraw
// untouched. Where the event devices cannot be opened (no access to
// /dev/input), nothing is grabbed and the call says so.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::input {

// The event device nodes ("/dev/input/event5") of every interface of the
// USB device at port ("1-1.4"), found under sysRoot ("/sys").
std::vector<std::string> EventNodesOfUsbPort(const std::string& port, const std::string& sysRoot = "/sys");

// The USB port inside a unique id of the HID layer ("usb&1-1.4_" gives
// "1-1.4"); empty for other buses.
std::string UsbPortOfUniqueId(const std::string& uniqueId);

class EventGrab {
public:
    virtual ~EventGrab() = default;
    // Grab the event devices of the USB device at port; the number grabbed.
    virtual int Grab(const std::string& port) = 0;
    virtual void Release(const std::string& port) = 0;
    virtual void ReleaseAll() = 0;
    // Ports grabbed now.
    virtual std::vector<std::string> Grabbed() = 0;
};

// EVIOCGRAB on the nodes found under sysRoot; a grab lasts until released
// (or the process ends).
class LinuxEventGrab : public EventGrab {
public:
    explicit LinuxEventGrab(std::string sysRoot = "/sys") : m_sysRoot(std::move(sysRoot)) {}
    ~LinuxEventGrab() override;
    int Grab(const std::string& port) override;
    void Release(const std::string& port) override;
    void ReleaseAll() override;
    std::vector<std::string> Grabbed() override;

private:
    std::mutex m_mutex;
    std::string m_sysRoot;
    std::map<std::string, std::vector<int>> m_fds;
};

// Records the ports only (tests, and the process service until the program
// installs the Linux one).
class RecordingEventGrab : public EventGrab {
public:
    int Grab(const std::string& port) override;
    void Release(const std::string& port) override;
    void ReleaseAll() override;
    std::vector<std::string> Grabbed() override;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_ports;
};

EventGrab& eventGrab();
void SetEventGrab(EventGrab* g);

}  // namespace plat::input
