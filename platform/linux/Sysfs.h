#pragma once
// What sysfs tells about the hidraw nodes: the HID device behind each, its
// USB interface and USB device (port path, ids, revision, strings) and its
// report descriptor. The sysfs and /dev roots are parameters so that tests
// can point them at a fake tree.
#include "platform/linux/ReportDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat::linuxhid {

struct HidrawNode {
    std::string name;      // "hidraw3"
    std::string devNode;   // "<dev root>/hidraw3"
    std::string sysPath;   // canonical sysfs path of the HID device
    uint16_t busType = 0;  // 0x0003 USB
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t revision = 0;
    // USB interface number when the USB device has several interfaces, -1
    // otherwise (and off USB).
    int interfaceNumber = -1;
    std::string usbPort;  // USB device name, the port path "1-1.4"; empty off USB
    std::string hidName;  // the HID device's own name "0003:1A2B:00C1.0005"
    std::string manufacturer, product;
    bool driverBound = false;
    ReportDescriptor descriptor;
};

// The node of one hidraw name, nullopt when sysfs does not describe it.
std::optional<HidrawNode> ReadHidrawNode(const std::string& sysRoot, const std::string& devRoot,
                                         const std::string& name);
// All hidraw nodes in a stable order (by sysfs location, numbers compared
// as numbers, so by port and interface).
std::vector<HidrawNode> ScanHidraw(const std::string& sysRoot, const std::string& devRoot);

// "a10" < "a9" compared as text; this compares runs of digits as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace plat::linuxhid
