/*
 * Simulates a HID bus in memory. Opening a listed interface gives a handle that shares the bus
 * state and the interface entry, and both stay valid after the interface is removed or the bus is
 * destroyed. A handle's transfer takes the bus lock, is counted against the injected faults, is
 * passed to the device model and is added to the transcript. Waits and device-change events happen
 * with that lock released. The recording model has a lock of its own, taken inside the bus lock
 * during transfers, and it never calls back into the bus.
 */
#include "platform/hid/FixtureBus.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/hid/HidNames.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plat::hid {

InterfaceInfo FixtureInterface(uint16_t vid, uint16_t pid, int interfaceNumber, int collection, uint16_t inputLen,
                               uint16_t outputLen, uint16_t featureLen, const std::string& port, uint16_t usagePage,
                               uint16_t usage, uint16_t revision) {
    InterfaceInfo info;
    info.vendorId = vid;
    info.productId = pid;
    info.revision = revision;
    info.interfaceNumber = interfaceNumber;
    info.collection = collection;
    info.usagePage = usagePage;
    info.usage = usage;
    info.inputReportLength = inputLen;
    info.outputReportLength = outputLen;
    info.featureReportLength = featureLen;
    // Filled in last, once the numbers are in place. The bus finds interfaces by devicePath alone,
    // so two that are to exist side by side need different paths.
    NameInterface(info, MakeUniqueId("usb", port));
    return info;
}

const char* ToString(FixtureBus::Op op) {
    switch (op) {
    case FixtureBus::Op::Open: return "open";
    case FixtureBus::Op::Close: return "close";
    case FixtureBus::Op::Output: return "output";
    case FixtureBus::Op::Input: return "input";
    case FixtureBus::Op::GetFeature: return "get-feature";
    case FixtureBus::Op::SetFeature: return "set-feature";
    case FixtureBus::Op::Strings: return "strings";
    case FixtureBus::Op::CancelIo: return "cancel-io";
    case FixtureBus::Op::SetStarted: return "set-started";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new Op lacks its case.
    return "?";
}

// Shared by the bus list and the handles opened on it, so it outlives its removal from the list.
// Its fields are read and changed under the bus mutex.
struct FixtureBus::Entry {
    InterfaceInfo info;
    std::shared_ptr<DeviceModel> model;
    FixtureOptions options;
    // Goes from true to false and never back: adding the same path again makes a new Entry, so
    // handles on the old one keep failing.
    bool present = true;
};

struct FixtureBus::Core {
    // One pending fault. "at" is an absolute value of the counter for "kind", not a distance from
    // now, and the fault is dropped once it has struck.
    struct Fault {
        int at;
        IoResult how;
        Transfer kind;
    };
    // Recursive because models are called with it held: a model that calls the bus from the same
    // thread would otherwise deadlock.
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<Record> transcript;
    // Running totals that are never reset; clearing the transcript leaves them alone. A kind not
    // yet counted reads as 0 through operator[].
    std::map<Transfer, int> counts;
    std::vector<Fault> faults;
    std::vector<std::pair<std::string, bool>> startRequests;
    FixtureNotifier* notifier = nullptr;
    int openHandles = 0;

    // Exact match on the path. Returns a shared pointer of its own, so the caller can erase the
    // list element and still use the entry.
    std::shared_ptr<Entry> Find(const std::string& path) {
        for (auto& e : entries) {
            if (e->info.devicePath == path) return e;
        }
        return nullptr;
    }
    // The caller holds the mutex. The time is stamped here, which is why callers pass 0 as the
    // first field.
    void Append(Record r) {
        r.atMs = processClock().SteadyMs();
        transcript.push_back(std::move(r));
    }
    // Counts one transfer and gives its injected outcome.
    IoResult Count(Transfer kind) {
        // Each transfer moves two counters, the total and its own kind. With 4 transfers so far, 2
        // of them outputs, the next output gives any = 5 and own = 3, so it meets a fault on Any
        // at 5 or on Output at 3.
        int any = ++counts[Transfer::Any];
        int own = ++counts[kind];
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if ((it->kind == Transfer::Any && it->at == any) || (it->kind == kind && it->at == own)) {
                // Copied out before the erase destroys the element; returning at once also means
                // the invalid iterator is not used again.
                IoResult how = it->how;
                faults.erase(it);
                return how;
            }
        }
        return IoResult::Ok;
    }
};

// A handle on one fixture interface. The model is called with the bus mutex
// held, so a model is never entered by two threads at once.
class FixtureHandle : public Handle {
public:
    FixtureHandle(std::shared_ptr<FixtureBus::Core> core, std::shared_ptr<FixtureBus::Entry> entry, Access access)
        : m_core(std::move(core)), m_entry(std::move(entry)), m_access(access) {}

    // Balances the increment made in Open. It works after the bus is gone too, because the handle
    // co-owns the Core.
    ~FixtureHandle() override {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        --m_core->openHandles;
        m_core->Append({0, m_entry->info.devicePath, FixtureBus::Op::Close, m_access, {}, true});
    }

    IoResult WriteOutput(const uint8_t* data, size_t len, int timeoutMs) override {
        std::vector<uint8_t> report(data, data + len);
        IoResult r;
        {
            std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
            r = m_core->Count(FixtureBus::Transfer::Output);
            // Counting comes first, so a write to a removed or model-less interface still advances
            // the counters and can use up a fault. With an injected fault the model does not see
            // the report, though the transcript keeps it.
            if (r == IoResult::Ok) r = Usable() && m_entry->model->OnOutput(report) ? IoResult::Ok : IoResult::Error;
            m_core->Append({0, Path(), FixtureBus::Op::Output, m_access, report, r == IoResult::Ok});
        }
        // Only an injected fault gives Timeout here. The sleep comes after the lock is released,
        // so other handles and the test can go on meanwhile.
        if (r == IoResult::Timeout && timeoutMs > 0) processClock().SleepMs(timeoutMs);
        return r;
    }

    // Polls the model until a report, removal, cancel or time-out ends the wait. A negative
    // timeoutMs waits without limit and 0 tries once. With 25 and a clock moved only by these
    // sleeps, the steps are 10, 10 and 5 ms, then one last try before Timeout.
    IoResult ReadInput(uint8_t* buf, size_t len, size_t* got, int timeoutMs) override {
        *got = 0;
        // Remembers the cancel count at the start. A later CancelIo makes the values differ and
        // ends this read, while a read begun afterwards takes the new count and is not disturbed,
        // so no flag needs resetting.
        const uint64_t generation = m_cancels.load();
        const int64_t start = processClock().SteadyMs();
        for (;;) {
            {
                std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
                // Checked again on each round, because the interface may be removed while the read
                // sleeps. This exit is neither counted nor recorded.
                if (!Usable()) return IoResult::Error;
                if (auto report = m_entry->model->TakeInput()) {
                    // Counted only once a report exists, so idle polling does not use up faults.
                    // An injected Timeout returns at once, without waiting out timeoutMs.
                    IoResult r = m_core->Count(FixtureBus::Transfer::Input);
                    m_core->Append({0, Path(), FixtureBus::Op::Input, m_access, *report, r == IoResult::Ok});
                    if (r != IoResult::Ok) return r;
                    // A report longer than the buffer is cut and its rest is lost: 64 bytes read
                    // into 8 give *got = 8, while the transcript holds all 64.
                    size_t n = std::min(len, report->size());
                    // An empty report succeeds with *got = 0; the test avoids calling memcpy with
                    // pointers that may be null.
                    if (n) std::memcpy(buf, report->data(), n);
                    *got = n;
                    return IoResult::Ok;
                }
            }
            // Tested before the time-out, so a cancelled read reports Error even if its time has
            // also run out.
            if (m_cancels.load() != generation) return IoResult::Error;
            int64_t waited = processClock().SteadyMs() - start;
            if (timeoutMs >= 0 && waited >= timeoutMs) return IoResult::Timeout;
            int64_t step = timeoutMs >= 0 ? std::min<int64_t>(kPollMs, timeoutMs - waited) : kPollMs;
            processClock().SleepMs(step);
            // Tested again after the sleep, so a cancel during it ends the read before the next
            // report is taken from the model.
            if (m_cancels.load() != generation) return IoResult::Error;
        }
    }

    bool GetFeature(uint8_t* buf, size_t len) override {
        if (len == 0) return false;
        // The model works on a zero-filled copy carrying just the report id from buf[0], so the
        // caller's buffer stays unchanged when the read fails.
        std::vector<uint8_t> report(len, 0);
        report[0] = buf[0];
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        IoResult r = m_core->Count(FixtureBus::Transfer::GetFeature);
        bool ok = r == IoResult::Ok && Usable() && m_entry->model->OnGetFeature(report);
        if (ok) {
            // The model may have changed the vector's size; restoring len keeps the copy below
            // within bounds and pads a short reply with zeros.
            report.resize(len, 0);
            std::memcpy(buf, report.data(), len);
        }
        // A failed read is recorded with its report id alone, since there is no reply to show.
        m_core->Append(
            {0, Path(), FixtureBus::Op::GetFeature, m_access, ok ? report : std::vector<uint8_t>{buf[0]}, ok});
        return ok;
    }

    bool SetFeature(const uint8_t* buf, size_t len) override {
        if (len == 0) return false;
        std::vector<uint8_t> report(buf, buf + len);
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        IoResult r = m_core->Count(FixtureBus::Transfer::SetFeature);
        // Any injected outcome, Timeout included, becomes a plain false with no wait. The report
        // is recorded whether or not the model got it.
        bool ok = r == IoResult::Ok && Usable() && m_entry->model->OnSetFeature(report);
        m_core->Append({0, Path(), FixtureBus::Op::SetFeature, m_access, report, ok});
        return ok;
    }

    bool GetManufacturerString(uint8_t* buf, size_t len) override { return String(buf, len, true); }
    bool GetProductString(uint8_t* buf, size_t len) override { return String(buf, len, false); }

    bool GetCapabilities(Caps* caps) override {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        // Needs the interface but not a model, so an interface added with a null model still
        // answers. The query is neither counted nor recorded.
        if (!m_entry->present || !m_entry->options.capsAvailable) return false;
        const InterfaceInfo& i = m_entry->info;
        *caps = Caps{i.usagePage, i.usage, i.inputReportLength, i.outputReportLength, i.featureReportLength};
        return true;
    }

    void CancelIo() override {
        // Raised before the lock is taken, so a waiting read can notice the cancel even while this
        // call waits for the mutex.
        ++m_cancels;
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        m_core->Append({0, Path(), FixtureBus::Op::CancelIo, m_access, {}, true});
    }

private:
    static constexpr int64_t kPollMs = 10;

    // Call with the bus mutex held, and again for each transfer, as another thread can remove the
    // interface in between.
    bool Usable() const { return m_entry->present && m_entry->model; }
    const std::string& Path() const { return m_entry->info.devicePath; }

    // UTF-16 little-endian with a terminating 0, cut to len bytes.
    bool String(uint8_t* buf, size_t len, bool manufacturer) {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        std::u16string text;
        // A removed or model-less interface leaves the text empty, which is recorded as a failed
        // operation. String reads do not advance the fault counters.
        if (Usable()) text = manufacturer ? m_entry->model->Manufacturer() : m_entry->model->Product();
        bool ok = !text.empty();
        std::vector<uint8_t> bytes = Utf16LeBytes(text);
        // Recorded before the bytes are moved away below, so the transcript has the full text even
        // if the caller's buffer is short.
        m_core->Append({0, Path(), FixtureBus::Op::Strings, m_access, bytes, ok});
        return CopyHidString(std::move(bytes), buf, len);
    }

    std::shared_ptr<FixtureBus::Core> m_core;
    std::shared_ptr<FixtureBus::Entry> m_entry;
    Access m_access;
    // Atomic because it is read and raised without the bus mutex.
    std::atomic<uint64_t> m_cancels{0};
};

FixtureBus::FixtureBus() : m_core(std::make_shared<Core>()) {}

FixtureBus::~FixtureBus() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Open handles keep the Core and its entries alive; clearing the mark makes their later
    // transfers fail.
    for (auto& e : m_core->entries) e->present = false;
}

void FixtureBus::Add(const InterfaceInfo& info, std::shared_ptr<DeviceModel> model, const FixtureOptions& options) {
    FixtureNotifier* n;
    {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        // Adding a known path replaces the interface: handles on the old one fail from here on,
        // and no removal event is raised for it, just the arrival of the new one.
        if (auto old = m_core->Find(info.devicePath)) {
            old->present = false;
            std::erase(m_core->entries, old);
        }
        auto e = std::make_shared<Entry>();
        e->info = info;
        e->model = std::move(model);
        e->options = options;
        m_core->entries.push_back(std::move(e));
        n = m_core->notifier;
    }
    // Raised after the lock is released, so the notifier's own locking never nests inside the bus
    // lock.
    if (n) n->Raise({DeviceEvent::Arrival, info.devicePath});
}

bool FixtureBus::Remove(const std::string& devicePath) {
    FixtureNotifier* n;
    {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        auto e = m_core->Find(devicePath);
        if (!e) return false;
        e->present = false;
        std::erase(m_core->entries, e);
        n = m_core->notifier;
    }
    if (n) n->Raise({DeviceEvent::RemoveComplete, devicePath});
    return true;
}

// Raises no events, unlike Remove. The transcript, counters and pending faults stay as they are.
void FixtureBus::Clear() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    for (auto& e : m_core->entries) e->present = false;
    m_core->entries.clear();
}

// The pointer is not owned: the notifier must outlive its use here or be replaced with nullptr
// first.
void FixtureBus::SetNotifier(FixtureNotifier* n) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_core->notifier = n;
}

// Affects later opens only; handles already open keep working. An unknown path is ignored.
void FixtureBus::SetOpenResult(const std::string& devicePath, Access access, OpenResult result) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    auto e = m_core->Find(devicePath);
    if (!e) return;
    switch (access) {
    case Access::None: e->options.openNone = result; break;
    case Access::Read: e->options.openRead = result; break;
    case Access::Write: e->options.openWrite = result; break;
    case Access::ReadWrite: e->options.openReadWrite = result; break;
    }
}

void FixtureBus::SetNodeStatus(const std::string& devicePath, std::optional<uint32_t> status) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (auto e = m_core->Find(devicePath)) e->options.nodeStatus = status;
}

void FixtureBus::SetCapsAvailable(const std::string& devicePath, bool available) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (auto e = m_core->Find(devicePath)) e->options.capsAvailable = available;
}

std::optional<std::vector<uint8_t>> FixtureBus::TakeInput(const std::string& devicePath) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    auto e = m_core->Find(devicePath);
    if (!e || !e->model) return std::nullopt;
    return e->model->TakeInput();
}

std::shared_ptr<DeviceModel> FixtureBus::Model(const std::string& devicePath) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    auto e = m_core->Find(devicePath);
    return e ? e->model : nullptr;
}

void FixtureBus::FailTransfer(int nth, IoResult how, Transfer kind) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // A value below 1 would name a count already passed, which could never match.
    if (nth < 1) return;
    // Turns "nth from now" into a counter value: with 2 outputs done, nth = 1 on Output stores 3,
    // which the next output reaches.
    m_core->faults.push_back({m_core->counts[kind] + nth, how, kind});
}

int FixtureBus::TransferCount(Transfer kind) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return m_core->counts[kind];
}

std::vector<FixtureBus::Record> FixtureBus::Transcript() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Returned as a copy, so the caller can walk it while other threads go on recording.
    return m_core->transcript;
}

std::vector<FixtureBus::Record> FixtureBus::Transcript(Op op) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    std::vector<Record> out;
    for (const auto& r : m_core->transcript) {
        if (r.op == op) out.push_back(r);
    }
    return out;
}

void FixtureBus::ClearTranscript() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_core->transcript.clear();
}

int FixtureBus::OpenHandles() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return m_core->openHandles;
}

std::vector<std::pair<std::string, bool>> FixtureBus::StartRequests() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return m_core->startRequests;
}

std::vector<InterfaceInfo> FixtureBus::Enumerate() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    std::vector<InterfaceInfo> out;
    // Interfaces come in the order they were added; one replaced by Add moves to the end.
    for (const auto& e : m_core->entries) out.push_back(e->info);
    return out;
}

std::unique_ptr<Handle> FixtureBus::Open(const std::string& devicePath, Access access, OpenResult* result) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    auto e = m_core->Find(devicePath);
    OpenResult r = OpenResult::NotFound;
    if (e) {
        switch (access) {
        case Access::None: r = e->options.openNone; break;
        case Access::Read: r = e->options.openRead; break;
        case Access::Write: r = e->options.openWrite; break;
        case Access::ReadWrite:
            // The outcome set for ReadWrite wins unless it is Ok, then the one for Read, then
            // Write. With Ok, NotFound and Error in that order, the result is NotFound.
            r = e->options.openReadWrite != OpenResult::Ok ? e->options.openReadWrite
                : e->options.openRead != OpenResult::Ok    ? e->options.openRead
                                                           : e->options.openWrite;
            break;
        }
    }
    bool opened = r == OpenResult::Ok;
    // Changes the reported result but not "opened": the caller gets a working handle together with
    // Error, and the transcript marks the open as failed.
    if (opened && e->options.openReportsError) r = OpenResult::Error;
    if (result) *result = r;
    m_core->Append({0, devicePath, Op::Open, access, {}, r == OpenResult::Ok});
    if (!opened) return nullptr;
    ++m_core->openHandles;
    return std::make_unique<FixtureHandle>(m_core, e, access);
}

std::optional<uint32_t> FixtureBus::NodeStatus(const std::string& devicePath) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    auto e = m_core->Find(devicePath);
    // The caller cannot tell an unknown path from a status scripted as unreadable; both give
    // nullopt.
    if (!e) return std::nullopt;
    return e->options.nodeStatus;
}

// Only notes the request: no interface changes state, and unknown ids succeed as well. The record
// carries the hardware id in its path field and the state as one byte, 1 or 0.
bool FixtureBus::SetDeviceStarted(const std::string& hardwareId, bool started) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_core->startRequests.emplace_back(hardwareId, started);
    m_core->Append({0, hardwareId, Op::SetStarted, Access::None, {static_cast<uint8_t>(started)}, true});
    return true;
}

int FixtureNotifier::Subscribe(std::function<void(const DeviceEvent&)> cb) { return m_subs.Add(std::move(cb)); }
void FixtureNotifier::Unsubscribe(int id) { m_subs.Remove(id); }
void FixtureNotifier::Raise(const DeviceEvent& e) { m_subs.PostAll(e); }
int FixtureNotifier::Subscriptions() { return m_subs.Count(); }

int FixtureTouchSource::Subscribe(std::function<void(const TouchReport&)> cb) {
    // Refusing affects new subscriptions alone; existing subscribers still receive reports.
    return m_refuse ? -1 : m_subs.Add(std::move(cb));
}
void FixtureTouchSource::Unsubscribe(int id) { m_subs.Remove(id); }
int FixtureTouchSource::Subscriptions() const { return m_subs.Count(); }
void FixtureTouchSource::SetRefuseSubscribe(bool refuse) { m_refuse = refuse; }
void FixtureTouchSource::Deliver(const TouchReport& r) { m_subs.PostAll(r); }

int FixtureTouchSource::DeliverPending(FixtureBus& bus) {
    int n = 0;
    // Enumerate returns a copy, so the bus lock is taken briefly for each report and not held
    // across deliveries.
    for (const InterfaceInfo& info : bus.Enumerate()) {
        if (info.usagePage != 0x0D || info.usage != 0x04) continue;
        while (auto report = bus.TakeInput(info.devicePath)) {
            Deliver({info.vendorId, info.productId, info.devicePath, std::move(*report)});
            // Counts reports, not subscribers: two touch collections with 3 and 1 pending give 4,
            // even when nobody is subscribed.
            ++n;
        }
    }
    return n;
}

void RecordingModel::QueueInput(std::vector<uint8_t> report) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.push_back(std::move(report));
}

void RecordingModel::SetFeatureReply(std::vector<uint8_t> reply) {
    // Replies are filed under their first byte, the report id, so an empty one has no place.
    if (reply.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // std::move is only a cast here; the contents move during the assignment, after reply[0] has
    // been read as the key.
    m_replies[reply[0]] = std::move(reply);
}

void RecordingModel::RefuseFeature(uint8_t id, bool refuse) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refused[id] = refuse;
}

void RecordingModel::SetStrings(std::u16string manufacturer, std::u16string product) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_manufacturer = std::move(manufacturer);
    m_product = std::move(product);
}

std::vector<std::vector<uint8_t>> RecordingModel::Outputs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputs;
}

std::vector<std::vector<uint8_t>> RecordingModel::SetFeatures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setFeatures;
}

std::vector<uint8_t> RecordingModel::FeatureReads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_featureReads;
}

size_t RecordingModel::PendingInputs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inputs.size();
}

bool RecordingModel::OnOutput(const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputs.push_back(report);
    return true;
}

bool RecordingModel::OnSetFeature(const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setFeatures.push_back(report);
    // Accepts every report, so a failed write on this model comes from an injected fault or a
    // removed interface.
    return true;
}

bool RecordingModel::OnGetFeature(std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint8_t id = report.empty() ? 0 : report[0];
    // Noted before the refusal test, so refused reads appear in FeatureReads too.
    m_featureReads.push_back(id);
    if (m_refused[id]) return false;
    auto it = m_replies.find(id);
    // Copies no more than the smaller size. A reply {5, 1, 2} to an 8-byte request for id 5 gives
    // 5, 1, 2 and five zeros; a longer reply is cut to the request.
    if (it != m_replies.end())
        std::copy_n(it->second.begin(), std::min(it->second.size(), report.size()), report.begin());
    return true;
}

std::optional<std::vector<uint8_t>> RecordingModel::TakeInput() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty queue is no error: nullopt tells a waiting read to keep polling.
    if (m_inputs.empty()) return std::nullopt;
    std::vector<uint8_t> r = std::move(m_inputs.front());
    m_inputs.pop_front();
    return r;
}

std::u16string RecordingModel::Manufacturer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_manufacturer;
}

std::u16string RecordingModel::Product() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_product;
}

}  // namespace plat::hid
