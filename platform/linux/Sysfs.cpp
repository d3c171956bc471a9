/*
 * Reads hidraw nodes from sysfs into HidrawNode records, sorted by device path. A scan lists
 * class/hidraw and reads each entry by name; a single read resolves the entry to its real path and
 * climbs from there to the HID device and, on USB, to the interface and the device above. A node
 * that cannot be resolved or has no usable uevent is left out, while other missing attributes do
 * not stop the read.
 */
#include "platform/linux/Sysfs.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace plat::linuxhid {

namespace {

std::optional<std::string> ReadText(const fs::path& p) {
    std::optional<std::string> text = ReadFile(p.string());
    if (!text) return std::nullopt;
    std::string& s = *text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return text;
}

std::optional<unsigned long> ReadHex(const fs::path& p) {
    auto t = ReadText(p);
    if (!t) return std::nullopt;
    // Some sysfs numbers come padded with a space, as bNumInterfaces does. Text that is blank or
    // has no hex digit in front gives nullopt, not 0.
    size_t start = t->find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(t->c_str() + start, &end, 16);
    if (end == t->c_str() + start) return std::nullopt;
    return v;
}

bool Exists(const fs::path& p) {
    // The error_code form does not throw: a path that cannot be examined counts as missing.
    std::error_code ec;
    return fs::exists(p, ec);
}

// HID_ID=0003:00001A2B:000000C1 from the HID device's uevent.
bool ParseHidId(const std::string& uevent, uint16_t* bus, uint16_t* vid, uint16_t* pid) {
    std::istringstream in(uevent);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("HID_ID=", 0) != 0) continue;
        unsigned b = 0, v = 0, p = 0;
        if (std::sscanf(line.c_str() + 7, "%x:%x:%x", &b, &v, &p) != 3) return false;
        *bus = static_cast<uint16_t>(b);
        *vid = static_cast<uint16_t>(v);
        *pid = static_cast<uint16_t>(p);
        return true;
    }
    return false;
}

std::string UeventValue(const std::string& uevent, const std::string& key) {
    std::istringstream in(uevent);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i] >= '0' && a[i] <= '9', db = b[j] >= '0' && b[j] <= '9';
        if (da && db) {
            size_t ie = i, je = j;
            while (ie < a.size() && a[ie] >= '0' && a[ie] <= '9') ++ie;
            while (je < b.size() && b[je] >= '0' && b[je] <= '9') ++je;
            std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            // Leading zeros go, so that the longer digit string is the larger number without
            // converting it, which could overflow. For all zeros find_first_not_of gives npos, and
            // min then clears the string.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // Example: 1-1.9 sorts before 1-1.10, as one digit is less than two.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one string has run out: the shorter rest comes first, so 1-1 sorts before 1-1.4,
    // and equal rests are not less, as std::sort needs.
    return a.size() - i < b.size() - j;
}

std::optional<HidrawNode> ReadHidrawNode(const std::string& sysRoot, const std::string& devRoot,
                                         const std::string& name) {
    std::error_code ec;
    // The class entry is a symbolic link; once resolved, its parents are the real device's
    // directories, which the steps below depend on.
    fs::path node = fs::canonical(fs::path(sysRoot) / "class" / "hidraw" / name, ec);
    if (ec) return std::nullopt;
    // <hid device>/hidraw/<name>
    fs::path hidDev = node.parent_path().parent_path();
    auto uevent = ReadText(hidDev / "uevent");
    if (!uevent) return std::nullopt;

    HidrawNode n;
    n.name = name;
    n.devNode = (fs::path(devRoot) / name).string();
    n.sysPath = hidDev.string();
    n.hidName = hidDev.filename().string();
    if (!ParseHidId(*uevent, &n.busType, &n.vendorId, &n.productId)) return std::nullopt;
    n.product = UeventValue(*uevent, "HID_NAME");
    n.driverBound = Exists(hidDev / "driver");
    if (auto desc = ReadFile((hidDev / "report_descriptor").string())) {
        n.descriptor = ParseReportDescriptor(reinterpret_cast<const uint8_t*>(desc->data()), desc->size());
    }

    // On USB the HID device sits below its USB interface ("1-1.4:1.0"),
    // which sits below the USB device ("1-1.4", the port path).
    fs::path usbIf = hidDev.parent_path();
    fs::path usbDev = usbIf.parent_path();
    // The bus type alone does not prove USB parents: a virtual device can claim it, so both files
    // must be there before the two levels are read.
    if (n.busType == 0x0003 && Exists(usbIf / "bInterfaceNumber") && Exists(usbDev / "idVendor")) {
        n.usbPort = usbDev.filename().string();
        if (auto rev = ReadHex(usbDev / "bcdDevice")) n.revision = static_cast<uint16_t>(*rev);
        auto count = ReadHex(usbDev / "bNumInterfaces");
        auto number = ReadHex(usbIf / "bInterfaceNumber");
        // A device with a single interface keeps the field's default, so its number is set just
        // when it tells interfaces apart.
        if (count && *count > 1 && number) n.interfaceNumber = static_cast<int>(*number);
        n.manufacturer = ReadText(usbDev / "manufacturer").value_or("");
        if (auto product = ReadText(usbDev / "product")) n.product = *product;
    }
    return n;
}

std::vector<HidrawNode> ScanHidraw(const std::string& sysRoot, const std::string& devRoot) {
    std::vector<HidrawNode> nodes;
    std::error_code ec;
    // Without the hidraw class directory ec is set, the loop does not run and the result is an
    // empty list.
    fs::directory_iterator it(fs::path(sysRoot) / "class" / "hidraw", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (auto n = ReadHidrawNode(sysRoot, devRoot, it->path().filename().string())) nodes.push_back(std::move(*n));
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const HidrawNode& a, const HidrawNode& b) { return NaturalLess(a.sysPath, b.sysPath); });
    return nodes;
}

}  // namespace plat::linuxhid
