#pragma once
// The Windows-shaped names of HID interfaces. The controller logic selects
// interfaces by substrings of these names, and the touch utility cuts a
// unique id out of the device path, so every bus builds them the same way:
//
//   hardware id  hid\vid_1a2b&pid_0001&rev_0100[&mi_00][&col03]
//   device path  \\?\hid#vid_1a2b&pid_0001[&mi_00][&col03]#<instance>#{4d1e55b2-...}
//   instance     <unique id>&0&<collection index, 4 hex digits>
//   unique id    usb&1-1.4_   (bus kind, "&", location, terminator "_")
//
// The unique id is the text between the second "#" and the second "&"
// after it. It is derived from the USB port path, so it is stable for a port
// and the same for every interface and collection of one controller; the
// terminator keeps port 1-1.4 from matching port 1-1.41 in a substring test.
#include "platform/hid/HidBus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::hid {

// interfaceNumber -1: single-interface device (no "&mi_"); collection 0:
// the interface has one collection (no "&col").
std::string MakeHardwareId(uint16_t vid, uint16_t pid, uint16_t rev, int interfaceNumber, int collection);
std::string MakeDevicePath(uint16_t vid, uint16_t pid, int interfaceNumber, int collection,
                           const std::string& instance);
std::string MakeInstanceId(const std::string& uniqueId, int collection);
// busKind "usb" with the port path ("1-1.4"), or another bus kind with a
// location of its own. Characters that would break the path's structure
// ("#", "&", blanks) become "-"; letters are lower-cased.
std::string MakeUniqueId(const std::string& busKind, const std::string& location);
// The unique id inside a device path, empty when the path lacks the shape.
std::string UniqueIdOfPath(const std::string& devicePath);
// Fill hardwareId and devicePath of info from its numbers and the unique id.
void NameInterface(InterfaceInfo& info, const std::string& uniqueId);

// The controllers' USB vendor ids of this installation, from the settings
// "Controllers.VendorId1" to "Controllers.VendorId3" (hexadecimal, "0x"
// allowed); missing or unreadable values are left out.
inline constexpr const char* kVendorIdSettings[] = {"Controllers.VendorId1", "Controllers.VendorId2",
                                                    "Controllers.VendorId3"};
std::vector<uint16_t> ConfiguredVendorIds();

// A device string as the HID API gives it: the UTF-16 little-endian bytes of
// the text and a terminating 0, cut to len bytes, the rest of buf zeroed.
// False, with buf untouched, for an empty text (the device has none).
bool CopyHidString(std::vector<uint8_t> utf16le, uint8_t* buf, size_t len);

}  // namespace plat::hid
