#include "touch_utility/HidDiscovery.h"

#include <cstdlib>
#include <memory>

#include "platform/hid/HidNames.h"
#include "platform/text/NumberText.h"

namespace fennick {

namespace {

using plat::hid::Access;
using plat::hid::Handle;
using plat::hid::InterfaceInfo;
using plat::hid::OpenResult;

std::unique_ptr<Handle> OpenPath(const std::string& path, Access access) {
    OpenResult result = OpenResult::Error;
    std::unique_ptr<Handle> h = plat::hid::bus().Open(path, access, &result);
    if (result != OpenResult::Ok) h.reset();
    return h;
}

// The n characters that start `skip` characters after the first occurrence
// of marker; empty when the path is too short or has no marker.
std::string FieldAfter(const std::string& path, const char* marker, size_t skip, size_t n) {
    size_t at = path.find(marker);
    if (at == std::string::npos || at + skip + n > path.size()) return std::string();
    return path.substr(at + skip, n);
}

}  // namespace

int32_t OpenDeviceInterface(const InterfaceInfo& iface, int32_t vid, std::string* path) {
    // Four lower-case hexadecimal digits, zero-filled.
    const std::string vidText = HexLower(static_cast<uint32_t>(vid), 4);

    const std::string& p = iface.devicePath;
    if (FieldAfter(p, "vid", 4, 4) != vidText) return 0;

    // The handles close when they go out of scope: searching never leaves
    // a handle open.
    std::unique_ptr<Handle> writeHandle = OpenPath(p, Access::Write);
    std::unique_ptr<Handle> readHandle;
    std::unique_ptr<Handle> queryHandle;
    if (writeHandle) readHandle = OpenPath(p, Access::Read);
    Handle* last = readHandle.get();
    if (!writeHandle || !readHandle) {
        queryHandle = OpenPath(p, Access::None);
        if (!queryHandle) return 0;
        last = queryHandle.get();
    }
    plat::hid::Caps caps;
    if (!last->GetCapabilities(&caps)) return 0;

    std::string pidText = FieldAfter(p, "pid", 4, 4);
    if (p.find("col") != std::string::npos && FieldAfter(p, "col", 3, 2) != "03") return 0;
    // Every interface of one controller carries the controller's unique id,
    // so a second (vendor) interface would pass for another controller with
    // the same identity: only the first interface holds the touch collection.
    if (p.find("&mi_") != std::string::npos && FieldAfter(p, "&mi_", 4, 2) != "00") return 0;
    int32_t pid = static_cast<int32_t>(std::strtoul(pidText.c_str(), nullptr, 16));
    if (pid != 0 && path) *path = p;
    return pid;
}

int DeviceUniqueIdFromPath(const std::string& path, std::string* uniqueId) {
    // Never empty when the path has the shape: the id holds at least the
    // first "&".
    const std::string id = plat::hid::UniqueIdOfPath(path);
    if (id.empty()) return 0;
    if (uniqueId) *uniqueId = CutToField(id, kUniqueIdSize);
    return 1;
}

int SearchHID(int32_t vid, FoundDeviceTable* table) {
    if (!table) return 0;
    table->FoundCount = 0;
    for (const InterfaceInfo& iface : plat::hid::bus().Enumerate()) {
        std::string path;
        int32_t pid = OpenDeviceInterface(iface, vid, &path);
        if (pid == 0 || table->FoundCount >= kMaxFoundDevices) continue;
        FoundDevice& d = table->Devices[static_cast<size_t>(table->FoundCount++)];
        d.pid = pid;
        d.path = CutToField(path, kPathTextSize);
        d.uniqueId.clear();
        DeviceUniqueIdFromPath(path, &d.uniqueId);
    }
    return table->FoundCount;
}

int FindHidDevice(int32_t vid, int32_t pid, const std::string& uniqueId, FoundDevice* found) {
    for (const InterfaceInfo& iface : plat::hid::bus().Enumerate()) {
        std::string path;
        int32_t got = OpenDeviceInterface(iface, vid, &path);
        std::string id;
        // A path without a unique id never matches a stored one. The
        // interface must also be the device its name says it is.
        if (got == 0 || got != pid || !DeviceUniqueIdFromPath(path, &id) || id != uniqueId) continue;
        if (iface.vendorId != vid || iface.productId != pid) continue;
        if (found) {
            found->pid = got;
            found->path = CutToField(path, kPathTextSize);
            found->uniqueId = id;
        }
        return 1;
    }
    return 0;
}

int AttachFoundDevice(const FoundDevice* found, MonitorData* rec) {
    if (!rec) return 0;
    if (found) {
        rec->Device_Pid = found->pid;
        rec->Device_Path = CutToField(found->path, kPathTextSize);
        rec->Device_UniqueId = CutToField(found->uniqueId, kUniqueIdSize);
    }
    rec->DeviceHandle.reset();
    rec->DeviceHandle = OpenPath(rec->Device_Path, Access::Write);
    return rec->DeviceHandle ? 1 : 0;
}

bool VerifyDevicePath(const std::string& path, int32_t vid, int32_t pid, const std::string& uniqueId) {
    std::string id;
    if (!DeviceUniqueIdFromPath(path, &id) || id != uniqueId) return false;
    for (const InterfaceInfo& iface : plat::hid::bus().Enumerate())
        if (iface.devicePath == path) return iface.vendorId == vid && iface.productId == pid;
    return false;
}

int OpenRecordDevice(OptionData* opt, int index) {
    if (!opt || index < 0 || index >= RecordCount(*opt)) return 0;
    MonitorData& rec = opt->Monitor[static_cast<size_t>(index)];
    // The stored path may now name another device, or the bus may still map
    // it to a node that another device has taken over (hidraw numbers are
    // reused): reopen it only when a fresh enumeration shows the record's
    // controller there, and keep the handle only when that still holds
    // once it is open.
    auto stillOurs = [&] {
        return VerifyDevicePath(rec.Device_Path, opt->Device_Vid, rec.Device_Pid, rec.Device_UniqueId);
    };
    if (stillOurs() && AttachFoundDevice(nullptr, &rec) && stillOurs()) return 1;
    rec.DeviceHandle.reset();
    FoundDevice found;
    if (FindHidDevice(opt->Device_Vid, rec.Device_Pid, rec.Device_UniqueId, &found) && AttachFoundDevice(&found, &rec))
        return 1;
    rec.DeviceHandle.reset();
    return 0;
}

}  // namespace fennick
