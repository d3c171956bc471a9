#pragma once
// Finding the touch controllers on the HID bus and opening the controller of
// a monitor record. Controllers are told apart by vendor id, product id and
// a unique id cut out of the interface path, so that two controllers of one
// model can be found again after a re-plug or a restart.
#include <array>
#include <cstdint>
#include <string>

#include "platform/hid/HidBus.h"
#include "touch_utility/Settings.h"

namespace fennick {

// One result of a search.
struct FoundDevice {
    int32_t pid = 0;       // USB product id parsed from the path
    std::string path;      // HID interface path of the chosen collection
    std::string uniqueId;  // DeviceUniqueIdFromPath of the path
};

inline constexpr int kMaxFoundDevices = 8;

// The table the latest search filled.
struct FoundDeviceTable {
    std::array<FoundDevice, kMaxFoundDevices> Devices;
    int FoundCount = 0;
};

// Search the present HID interfaces for touch collections of vendor vid and
// fill the table (at most 8 entries). Returns FoundCount.
int SearchHID(int32_t vid, FoundDeviceTable* table);

// The product id of an interface that belongs to vendor vid and is its touch
// collection (no "col" in the path, or "col03"), with its path in *path;
// 0 when the interface is not taken. Leaves no handle open.
int32_t OpenDeviceInterface(const plat::hid::InterfaceInfo& iface, int32_t vid, std::string* path);

// The unique id of a path: the text between its second "#" and the second
// "&" after that (an instance part "7&2c8d5e7b&0&0002" gives "7&2c8d5e7b"),
// cut to fit Device_UniqueId. Returns 1 and sets *uniqueId, or 0 (and
// leaves *uniqueId alone) when the path does not have that shape.
int DeviceUniqueIdFromPath(const std::string& path, std::string* uniqueId);

// The first touch collection of vendor vid whose product id and unique id
// equal pid and uniqueId (exact). Returns 1 and fills *found, else 0.
int FindHidDevice(int32_t vid, int32_t pid, const std::string& uniqueId, FoundDevice* found);

// With a found device, copy its product id, path and unique id into rec;
// then (re)open rec's Device_Path for writing. Returns 1 when rec's
// controller is open afterwards.
int AttachFoundDevice(const FoundDevice* found, MonitorData* rec);

// Open the controller of record index (below MultiMonitor): reopen the
// stored path when it is still the record's controller (vendor id, product
// id, unique id; checked before and after opening), else search for it by
// product id and unique id. Returns 1 when open; otherwise the record's
// handle is invalid.
int OpenRecordDevice(OptionData* opt, int index);

// True when the present interface at path is a collection of vendor vid with
// product id pid and unique id uniqueId.
bool VerifyDevicePath(const std::string& path, int32_t vid, int32_t pid, const std::string& uniqueId);

}  // namespace fennick
