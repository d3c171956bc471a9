/*
 * Turns the numbers of a HID interface into its hardware id and device path, and cuts the unique
 * id back out of such a path. NameInterface joins the pieces: the instance id is built from the
 * unique id first, then set between the second and third "#" of the path. The rest reads vendor
 * ids from the settings and lays out device strings in a caller's buffer.
 */
#include "platform/hid/HidNames.h"

#include "platform/Settings.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat::hid {

bool CopyHidString(std::vector<uint8_t> utf16le, uint8_t* buf, size_t len) {
    if (utf16le.empty()) return false;
    utf16le.push_back(0);
    utf16le.push_back(0);
    std::memset(buf, 0, len);
    std::memcpy(buf, utf16le.data(), std::min(len, utf16le.size()));
    return true;
}

static std::string Hex(unsigned v, int digits) { return HexLower(v, digits); }

static std::string InterfacePart(int interfaceNumber, int collection) {
    std::string s;
    // Interface 0 is a real number and gives "&mi_00"; only a negative one is left out, whereas
    // collections count from 1.
    if (interfaceNumber >= 0) s += "&mi_" + Hex(static_cast<unsigned>(interfaceNumber) & 0xFF, 2);
    if (collection > 0) s += "&col" + Hex(static_cast<unsigned>(collection) & 0xFF, 2);
    return s;
}

std::string MakeHardwareId(uint16_t vid, uint16_t pid, uint16_t rev, int interfaceNumber, int collection) {
    return "hid\\vid_" + Hex(vid, 4) + "&pid_" + Hex(pid, 4) + "&rev_" + Hex(rev, 4) +
           InterfacePart(interfaceNumber, collection);
}

std::string MakeDevicePath(uint16_t vid, uint16_t pid, int interfaceNumber, int collection,
                           const std::string& instance) {
    return "\\\\?\\hid#vid_" + Hex(vid, 4) + "&pid_" + Hex(pid, 4) + InterfacePart(interfaceNumber, collection) + "#" +
           instance + "#" + kHidClassGuid;
}

std::string MakeInstanceId(const std::string& uniqueId, int collection) {
    // Collection 3 gives index 0002 although its path part reads "&col03"; collections 0 and 1
    // both give 0000.
    return uniqueId + "&0&" + Hex(static_cast<unsigned>(collection > 0 ? collection - 1 : 0), 4);
}

std::string MakeUniqueId(const std::string& busKind, const std::string& location) {
    std::string loc = AsciiLower(location);
    for (char& c : loc) {
        // "_" is replaced too, so that within the location part it occurs only as the terminator.
        if (c == '#' || c == '&' || c == ' ' || c == '_' || c == '\\') c = '-';
    }
    return AsciiLower(busKind) + "&" + loc + "_";
}

std::string UniqueIdOfPath(const std::string& devicePath) {
    size_t h1 = devicePath.find('#');
    if (h1 == std::string::npos) return {};
    size_t h2 = devicePath.find('#', h1 + 1);
    if (h2 == std::string::npos) return {};
    size_t a1 = devicePath.find('&', h2 + 1);
    if (a1 == std::string::npos) return {};
    // The unique id has an "&" of its own after the bus kind: "usb&1-1.4_&0&0002" is cut at the
    // second one, giving "usb&1-1.4_".
    size_t a2 = devicePath.find('&', a1 + 1);
    if (a2 == std::string::npos) return {};
    return devicePath.substr(h2 + 1, a2 - h2 - 1);
}

std::vector<uint16_t> ConfiguredVendorIds() {
    std::vector<uint16_t> ids;
    for (const char* key : kVendorIdSettings) {
        auto v = settings().Get(key);
        if (!v) continue;
        std::string t = *v;
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
        // At most four digits keep the value within 16 bits, and the digit test shuts out the
        // signs and blanks that strtoul would accept.
        if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
        ids.push_back(static_cast<uint16_t>(std::strtoul(t.c_str(), nullptr, 16)));
    }
    return ids;
}

void NameInterface(InterfaceInfo& info, const std::string& uniqueId) {
    info.hardwareId =
        MakeHardwareId(info.vendorId, info.productId, info.revision, info.interfaceNumber, info.collection);
    info.devicePath = MakeDevicePath(info.vendorId, info.productId, info.interfaceNumber, info.collection,
                                     MakeInstanceId(uniqueId, info.collection));
}

}  // namespace plat::hid
