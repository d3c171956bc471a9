#pragma once
// The HID bus layer: what the system needs of the platform's device
// installer, HID API, raw input and device-change messages. Each present HID
// top-level collection is one interface with a Windows-shaped hardware id
// and device path, because the controller logic selects interfaces by
// substrings of those names ("mi_00", "col01", "&pid_", a path filter).
//
// Implementations: the Linux hidraw backend, the fixture bus of the tests
// (scripted interfaces backed by device models, e.g. the simulator) and the
// socket client of kvx-sim. The process bus is chosen by $KVX431X_HID.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::hid {

// The HID interface class GUID that ends every device path.
inline constexpr const char* kHidClassGuid = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

struct InterfaceInfo {
    // "hid\vid_1a2b&pid_0001&rev_0100[&mi_00][&col03]", lower case.
    std::string hardwareId;
    // "\\?\hid#vid_1a2b&pid_0001[&mi_00][&col03]#<instance>#{4d1e55b2-...}".
    std::string devicePath;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t revision = 0;
    int interfaceNumber = -1;  // -1: single-interface device (no "mi_")
    int collection = 0;        // 1-based; 0: the interface has one collection (no "col")
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    // Largest report of each kind plus the id byte; 0 when unknown.
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
};

enum class Access { None, Read, Write, ReadWrite };
// Outcome of Bus::Open. A failed open gives no handle; a handle together with
// a result other than Ok is an open that succeeded but reported an error code.
enum class OpenResult { Ok, NotFound, AccessDenied, Error };

// Result of a timed read or write.
enum class IoResult { Ok, Timeout, Error };

// The HID capabilities of one collection (lengths as in InterfaceInfo).
struct Caps {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
};

class Handle;

// One feature transfer of a list (Handle::RunFeatureTransfers): a write of
// report, or a read into report (report[0] the id on entry, its size the
// length), on handle. A read with a nonzero intactShare also fails when the
// report it read is not a framed reply whose sum matches its first
// intactShare data bytes, so a damaged reply ends the list before the
// controller is sent anything after it.
struct FeatureTransfer {
    Handle* handle = nullptr;
    bool get = false;
    uint8_t intactShare = 0;
    std::vector<uint8_t> report;
};


// One opened interface (one collection). A handle may be used from several
// threads at once (a reader thread reads while another thread writes or
// cancels).
class Handle {
public:
    virtual ~Handle() = default;
    // Write one output report (data[0] is the report id). A negative
    // time-out waits without limit.
    virtual IoResult WriteOutput(const uint8_t* data, size_t len, int timeoutMs) = 0;
    // Read one input report into buf (buf[0] is the report id, 0 for an
    // unnumbered report). *got receives the byte count. A negative time-out
    // waits without limit; CancelIo ends a pending read with Error.
    virtual IoResult ReadInput(uint8_t* buf, size_t len, size_t* got, int timeoutMs) = 0;
    // buf[0] holds the report id on entry; the report is placed in buf.
    virtual bool GetFeature(uint8_t* buf, size_t len) = 0;
    virtual bool SetFeature(const uint8_t* buf, size_t len) = 0;
    // The manufacturer and product strings as the HID API gives them: UTF-16
    // little-endian with a terminating 0, at most len bytes. False on failure.
    virtual bool GetManufacturerString(uint8_t* buf, size_t len) = 0;
    virtual bool GetProductString(uint8_t* buf, size_t len) = 0;
    // The capabilities of the opened collection; false when unavailable.
    virtual bool GetCapabilities(Caps* caps) = 0;
    bool GetCaps(uint16_t* inputLen, uint16_t* outputLen, uint16_t* featureLen) {
        Caps c;
        if (!GetCapabilities(&c)) return false;
        *inputLen = c.inputReportLength;
        *outputLen = c.outputReportLength;
        *featureLen = c.featureReportLength;
        return true;
    }
    // Abandon pending reads and writes of this handle.
    virtual void CancelIo() = 0;
    // Run the feature transfers in order, each on its own handle (this one
    // where it names none), and stop at the first that fails: the number
    // that succeeded (the index of the failed one). A backend that can
    // carries the list in one exchange; this default runs them one by one.
    virtual size_t RunFeatureTransfers(std::vector<FeatureTransfer>& list);
};

// Windows device node status "driver loaded, started, disableable, NT
// enumerator, NT driver".
inline constexpr uint32_t kStableNodeStatus = 0x0180200A;

class Bus {
public:
    virtual ~Bus() = default;
    // Present interfaces in a stable order, one entry per top-level collection.
    virtual std::vector<InterfaceInfo> Enumerate() = 0;
    virtual std::unique_ptr<Handle> Open(const std::string& devicePath, Access access, OpenResult* result) = 0;
    // Device node status of the interface, nullopt when it cannot be read.
    virtual std::optional<uint32_t> NodeStatus(const std::string& devicePath) = 0;
    // Start (true) or stop (false) the device of hardwareId. False when not
    // supported by the backend.
    virtual bool SetDeviceStarted(const std::string& hardwareId, bool started) = 0;
};

// Device-change notifications (in place of WM_DEVICECHANGE).
struct DeviceEvent {
    enum Kind { Arrival = 0x8000, RemovePending = 0x8003, RemoveComplete = 0x8004, ConfigChanged = 0x18 };
    Kind kind = Arrival;
    // The device interface name, of the device-path form.
    std::string interfaceName;
};

class DeviceNotifier {
public:
    virtual ~DeviceNotifier() = default;
    // The callback runs on the UI thread (through the dispatcher).
    virtual int Subscribe(std::function<void(const DeviceEvent&)> cb) = 0;
    virtual void Unsubscribe(int id) = 0;
};

// Touch reports of touch-screen collections (usage page 0x0D, usage 0x04),
// in place of raw input.
struct TouchReport {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string devicePath;
    std::vector<uint8_t> data;  // data[0] is the report id
};

class TouchReportSource {
public:
    virtual ~TouchReportSource() = default;
    // The callback runs on the UI thread. Returns an id, or -1 on failure.
    virtual int Subscribe(std::function<void(const TouchReport&)> cb) = 0;
    virtual void Unsubscribe(int id) = 0;
    // Number of live subscriptions (isRegistered asks for exactly one).
    virtual int Subscriptions() const = 0;
};

// The process services (chosen from $KVX431X_HID: unset or "linux" for the
// hidraw backend, "<scheme>:<argument>" for a registered backend such as
// "sim:<socket path>" for kvx-sim); tests install their own.
Bus& bus();
DeviceNotifier& notifier();
TouchReportSource& touchSource();
// Install services (nullptr restores the one chosen from $KVX431X_HID).
void SetServices(Bus* b, DeviceNotifier* n, TouchReportSource* t);

// What a backend provides for the process.
struct Services {
    std::shared_ptr<Bus> bus;
    std::shared_ptr<DeviceNotifier> notifier;
    std::shared_ptr<TouchReportSource> touchSource;
};
// Make the backend of $KVX431X_HID values "<scheme>[:<argument>]" known,
// before the first use of the services: the hidraw backend registers itself
// as "linux" (platform/linux/Register.cpp) in the programs that link it, a
// test or a program may register its own. An unknown scheme gives a bus
// without interfaces and a message on standard error.
void RegisterBackend(const std::string& scheme, std::function<Services(const std::string& argument)> make);
// The services $KVX431X_HID (or "linux" when unset) selects.
Services MakeServices(const std::string& selection);

// The device side of one fixture interface: what a simulated controller
// implements to sit behind the fixture bus or the kvx-sim server.
class DeviceModel {
public:
    virtual ~DeviceModel() = default;
    // An output report from the host (report[0] = id). False: write fails.
    virtual bool OnOutput(const std::vector<uint8_t>& report) = 0;
    virtual bool OnSetFeature(const std::vector<uint8_t>& report) = 0;
    // Fill report (sized to the requested length, report[0] = id) or fail.
    virtual bool OnGetFeature(std::vector<uint8_t>& report) = 0;
    // The next pending input report, if any.
    virtual std::optional<std::vector<uint8_t>> TakeInput() = 0;
    // UTF-16 text; an empty text when the device gives none.
    virtual std::u16string Manufacturer() = 0;
    virtual std::u16string Product() = 0;
};

}  // namespace plat::hid
