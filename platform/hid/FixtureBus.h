#pragma once
// A HID bus of scripted interfaces for tests and for the simulator: each
// interface has its identity (hardware id, path, lengths), scripted open
// outcomes and node status, and a DeviceModel that receives every report of
// the handles opened on it. Every open and transfer is recorded in a
// transcript; faults can be injected (fail or time out the Nth transfer,
// refuse an open). Waits go through plat::processClock(), so a read with a
// time-out advances a VirtualClock instead of blocking (a reader thread that
// keeps reading an idle interface thus moves virtual time on as fast as it
// loops; tests that measure virtual time stop their readers first).
//
// FixtureNotifier and FixtureTouchSource stand in for device-change
// notifications and raw input; they deliver on the UI thread through
// plat::dispatcher().
#include "platform/hid/HidBus.h"
#include "platform/hid/Subscribers.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat::hid {

class FixtureNotifier;

// The scripted behaviour of one fixture interface beyond its identity.
struct FixtureOptions {
    // Outcome of an open per access (Access::Read also stands for ReadWrite
    // when no own outcome is set for it).
    OpenResult openNone = OpenResult::Ok;
    OpenResult openRead = OpenResult::Ok;
    OpenResult openWrite = OpenResult::Ok;
    OpenResult openReadWrite = OpenResult::Ok;
    // The open succeeds but reports an error code (a handle and Error).
    bool openReportsError = false;
    // Device node status; nullopt: cannot be read.
    std::optional<uint32_t> nodeStatus = kStableNodeStatus;
    // The capabilities can be read.
    bool capsAvailable = true;
};

// An InterfaceInfo with Windows-shaped names for the given numbers.
// interfaceNumber -1: single-interface device; collection 0: one collection.
InterfaceInfo FixtureInterface(uint16_t vid, uint16_t pid, int interfaceNumber, int collection, uint16_t inputLen,
                               uint16_t outputLen, uint16_t featureLen, const std::string& port = "1-1",
                               uint16_t usagePage = 0xFF00, uint16_t usage = 0x01, uint16_t revision = 0x0100);

class FixtureBus : public Bus {
public:
    enum class Op { Open, Close, Output, Input, GetFeature, SetFeature, Strings, CancelIo, SetStarted };
    // One transcript line. data: the report written or read (for
    // GetFeature the report as returned); ok: the operation succeeded.
    struct Record {
        int64_t atMs = 0;
        std::string path;
        Op op = Op::Open;
        Access access = Access::None;  // Open
        std::vector<uint8_t> data;
        bool ok = false;
    };
    // Transfers that fault injection counts (Any: every kind below).
    enum class Transfer { Any, Output, Input, GetFeature, SetFeature };

    FixtureBus();
    ~FixtureBus() override;

    // Add an interface; model may be null (opens work, transfers fail).
    // With a notifier set, an arrival is raised for it.
    void Add(const InterfaceInfo& info, std::shared_ptr<DeviceModel> model, const FixtureOptions& options = {});
    // Remove an interface (handles on it fail from now on). With a notifier
    // set, a remove-complete is raised. False when the path is unknown.
    bool Remove(const std::string& devicePath);
    void Clear();
    // Device notifications for Add and Remove (nullptr: none).
    void SetNotifier(FixtureNotifier* n);

    void SetOpenResult(const std::string& devicePath, Access access, OpenResult result);
    void SetNodeStatus(const std::string& devicePath, std::optional<uint32_t> status);
    void SetCapsAvailable(const std::string& devicePath, bool available);
    std::shared_ptr<DeviceModel> Model(const std::string& devicePath);
    // The next pending input report of the interface's model, taken the way
    // a handle takes it (under the bus lock, not recorded).
    std::optional<std::vector<uint8_t>> TakeInput(const std::string& devicePath);

    // Make the nth transfer of kind from now on (1 = the next one) fail with
    // how (Error or Timeout). A timed-out write waits its time-out first; a
    // failed read consumes the report it would have delivered.
    void FailTransfer(int nth, IoResult how = IoResult::Error, Transfer kind = Transfer::Any);
    // Transfers of each kind so far (Any: all).
    int TransferCount(Transfer kind = Transfer::Any);

    std::vector<Record> Transcript();
    // Records of one operation kind.
    std::vector<Record> Transcript(Op op);
    void ClearTranscript();
    // Handles currently open.
    int OpenHandles();
    // Hardware ids SetDeviceStarted was asked for, with the state.
    std::vector<std::pair<std::string, bool>> StartRequests();

    // Bus
    std::vector<InterfaceInfo> Enumerate() override;
    std::unique_ptr<Handle> Open(const std::string& devicePath, Access access, OpenResult* result) override;
    std::optional<uint32_t> NodeStatus(const std::string& devicePath) override;
    bool SetDeviceStarted(const std::string& hardwareId, bool started) override;

    // The bus state, shared with the handles so that a handle outliving
    // the bus fails its transfers instead of touching freed memory.
    struct Core;
    struct Entry;

private:
    std::shared_ptr<Core> m_core;
};

// Device-change notifications raised by the test (or by FixtureBus::Add and
// Remove). Callbacks run on the UI thread when it pumps the dispatcher; a
// callback unsubscribed before that does not run.
class FixtureNotifier : public DeviceNotifier {
public:
    int Subscribe(std::function<void(const DeviceEvent&)> cb) override;
    void Unsubscribe(int id) override;
    void Raise(const DeviceEvent& e);
    int Subscriptions();

private:
    Subscribers<DeviceEvent> m_subs;
};

// Touch reports delivered by the test, as raw input would deliver them.
class FixtureTouchSource : public TouchReportSource {
public:
    int Subscribe(std::function<void(const TouchReport&)> cb) override;
    void Unsubscribe(int id) override;
    int Subscriptions() const override;
    // Make the next subscriptions fail (-1).
    void SetRefuseSubscribe(bool refuse);
    // Post the report to every subscriber.
    void Deliver(const TouchReport& r);
    // Deliver every pending input report of the touch-screen collections
    // (usage page 0x0D, usage 0x04) of the bus; returns how many.
    int DeliverPending(FixtureBus& bus);

private:
    Subscribers<TouchReport> m_subs;
    std::atomic<bool> m_refuse{false};
};

// A simple device for tests: records what the host sends, answers a feature
// read with the reply set for its report id (zeros after the id when none is
// set), hands out queued input reports. It may be fed from the test thread
// while a reader thread takes its input.
class RecordingModel : public DeviceModel {
public:
    void QueueInput(std::vector<uint8_t> report);
    // Reply to feature reads of reply[0]; copied over the requested report.
    void SetFeatureReply(std::vector<uint8_t> reply);
    // Feature reads of id fail (true) or are answered (false).
    void RefuseFeature(uint8_t id, bool refuse);
    void SetStrings(std::u16string manufacturer, std::u16string product);
    std::vector<std::vector<uint8_t>> Outputs();
    std::vector<std::vector<uint8_t>> SetFeatures();
    // Report ids of the feature reads so far.
    std::vector<uint8_t> FeatureReads();
    size_t PendingInputs();

    bool OnOutput(const std::vector<uint8_t>& report) override;
    bool OnSetFeature(const std::vector<uint8_t>& report) override;
    bool OnGetFeature(std::vector<uint8_t>& report) override;
    std::optional<std::vector<uint8_t>> TakeInput() override;
    std::u16string Manufacturer() override;
    std::u16string Product() override;

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_outputs, m_setFeatures;
    std::vector<uint8_t> m_featureReads;
    std::map<uint8_t, std::vector<uint8_t>> m_replies;
    std::map<uint8_t, bool> m_refused;
    std::deque<std::vector<uint8_t>> m_inputs;
    std::u16string m_manufacturer = u"Manufacturer", m_product = u"Product";
};

// Installs a fixture bus, notifier and touch source as the process HID
// services for the lifetime of the object (tests). The bus raises its
// arrivals and removals on the notifier.
class ScopedFixtureServices {
public:
    ScopedFixtureServices() {
        bus.SetNotifier(&notifier);
        SetServices(&bus, &notifier, &touch);
    }
    ~ScopedFixtureServices() { SetServices(nullptr, nullptr, nullptr); }
    ScopedFixtureServices(const ScopedFixtureServices&) = delete;
    ScopedFixtureServices& operator=(const ScopedFixtureServices&) = delete;

    FixtureNotifier notifier;
    FixtureTouchSource touch;
    FixtureBus bus;
};

const char* ToString(FixtureBus::Op op);

}  // namespace plat::hid
