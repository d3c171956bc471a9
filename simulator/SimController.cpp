/*
 * Runs a simulated controller. Bus transfers enter through one model per collection and reach
 * Dispatch, which applies faults, calls the registered handler through Handle and writes the
 * transcript; input reports take their own path through TakeInput. Restarts are timed steps on the
 * scheduler. State is guarded by the recursive m_mutex, so handlers may call back into the
 * controller. Link events are queued under a separate mutex and handed out by DeliverEvents after
 * the state change has released its lock.
 */
#include "simulator/SimController.h"

#include <algorithm>

namespace sim {

namespace {

// One collection of a controller as the bus sees it.
class CollectionModel : public plat::hid::DeviceModel {
public:
    // Holds the controller weakly because the controller owns its models, and a shared pointer
    // would form a cycle. Once the controller is gone, transfers fail and the strings are empty.
    CollectionModel(std::weak_ptr<SimController> c, size_t index) : m_c(std::move(c)), m_index(index) {}
    bool OnOutput(const std::vector<uint8_t>& report) override {
        auto c = m_c.lock();
        return c && c->Output(m_index, report);
    }
    bool OnSetFeature(const std::vector<uint8_t>& report) override {
        auto c = m_c.lock();
        return c && c->SetFeature(m_index, report);
    }
    bool OnGetFeature(std::vector<uint8_t>& report) override {
        auto c = m_c.lock();
        return c && c->GetFeature(m_index, report);
    }
    std::optional<std::vector<uint8_t>> TakeInput() override {
        auto c = m_c.lock();
        return c ? c->TakeInput(m_index) : std::nullopt;
    }
    std::u16string Manufacturer() override {
        auto c = m_c.lock();
        return c ? c->Manufacturer() : std::u16string();
    }
    std::u16string Product() override {
        auto c = m_c.lock();
        return c ? c->Product() : std::u16string();
    }

private:
    std::weak_ptr<SimController> m_c;
    size_t m_index;
};

// Installs fn under the key and returns the handler it displaced, so that a caller can wrap or
// restore it. An empty fn removes the entry; an empty result means there was none.
template <class Map, class Key, class Fn>
Fn Replace(Map& map, const Key& key, Fn fn) {
    Fn old;
    auto it = map.find(key);
    if (it != map.end()) old = std::move(it->second);
    if (fn)
        map[key] = std::move(fn);
    else
        map.erase(key);
    return old;
}

}  // namespace

SimController::SimController(Profile profile, std::shared_ptr<Scheduler> scheduler)
    : m_profile(std::move(profile)), m_scheduler(std::move(scheduler)) {}

SimController::~SimController() = default;

std::shared_ptr<SimController> SimController::Create(Profile profile, std::shared_ptr<Scheduler> scheduler,
                                                     bool installFamily) {
    // Without a given scheduler, a virtual process clock supplies one. With any other clock it
    // stays null, and Schedule and Restart then do nothing timed.
    if (!scheduler) {
        if (auto* vc = dynamic_cast<plat::VirtualClock*>(&plat::processClock()))
            scheduler = std::make_shared<VirtualScheduler>(*vc);
    }
    std::shared_ptr<SimController> c(new SimController(std::move(profile), std::move(scheduler)));
    // The models need a weak pointer to the controller, so they can be made only once a shared
    // pointer owns it. This is why construction goes through Create.
    for (size_t i = 0; i < c->m_profile.ports.size(); ++i)
        c->m_models.push_back(std::make_shared<CollectionModel>(c, i));
    if (installFamily) InstallFamilyBehaviours(*c);
    return c;
}

plat::hid::InterfaceInfo SimController::PortInfo(size_t index) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return DescribePort(m_profile, m_profile.ports.at(index));
}

std::shared_ptr<plat::hid::DeviceModel> SimController::PortModel(size_t index) { return m_models.at(index); }

std::optional<size_t> SimController::PortIndex(Port port) const {
    for (size_t i = 0; i < m_profile.ports.size(); ++i)
        if (m_profile.ports[i].port == port) return i;
    return std::nullopt;
}

// --- registry --------------------------------------------------------------

SimController::GetFn SimController::HandleGetFeature(uint8_t id, GetFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Replace(m_get, id, std::move(fn));
}

SimController::SetFn SimController::HandleSetFeature(uint8_t id, SetFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Replace(m_set, id, std::move(fn));
}

SimController::SetFn SimController::HandleOutput(Port port, SetFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Replace(m_output, port, std::move(fn));
}

SimController::InputFn SimController::HandleInput(Port port, InputFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Replace(m_inputFn, port, std::move(fn));
}

// A code has one entry whatever its layout, so registering it again with another layout replaces
// the first. The previous entry is returned, as with the other handlers.
SimController::Command SimController::HandleCommand(uint16_t code, CommandLayout layout, CommandFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Command old;
    auto it = m_commands.find(code);
    if (it != m_commands.end()) old = it->second;
    if (fn)
        m_commands[code] = Command{layout, std::move(fn)};
    else
        m_commands.erase(code);
    return old;
}

SimController::ReadFn SimController::HandleFramedRead(uint8_t mode, ReadFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Replace(m_reads, mode, std::move(fn));
}

SimController::WriteFn SimController::HandleFramedWrite(uint8_t mode, WriteFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Replace(m_writes, mode, std::move(fn));
}

SimController::BufferFn SimController::HandleBuffer(uint8_t type, BufferFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Replace(m_buffers, type, std::move(fn));
}

SimController::RecordFn SimController::HandleRecord(RecordFn fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // After the swap fn holds the previous handler; passing an empty one uninstalls it.
    std::swap(m_record, fn);
    return fn;
}

void SimController::OnReset(std::function<void()> fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_resets.push_back(std::move(fn));
}

// A command runs only when both its code and its layout match. Unknown ones are logged too, with
// handled left false, so a test can see what the host sent.
bool SimController::RunCommand(uint16_t code, uint32_t value, CommandLayout layout, CommandSource source) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CommandLogEntry log{NowMs(), code, value, source, false};
    auto it = m_commands.find(code);
    if (it != m_commands.end() && it->second.layout == layout) {
        log.handled = true;
        // Logged before the handler runs, so commands that the handler issues itself come after
        // this one in the log.
        m_state.commands.push_back(log);
        it->second.fn(value);
        return true;
    }
    m_state.commands.push_back(log);
    return false;
}

bool SimController::KnowsCommand(uint16_t code, CommandLayout layout) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_commands.find(code);
    return it != m_commands.end() && it->second.layout == layout;
}

// Takes no lock and returns a pointer into the registry instead of a copy, which suits handlers
// that Dispatch runs under the lock. Null means that the mode has no handler.
const SimController::ReadFn* SimController::FramedReadHandler(uint8_t mode) const {
    auto it = m_reads.find(mode);
    return it == m_reads.end() ? nullptr : &it->second;
}

const SimController::WriteFn* SimController::FramedWriteHandler(uint8_t mode) const {
    auto it = m_writes.find(mode);
    return it == m_writes.end() ? nullptr : &it->second;
}

const SimController::BufferFn* SimController::BufferHandler(uint8_t type) const {
    auto it = m_buffers.find(type);
    return it == m_buffers.end() ? nullptr : &it->second;
}

void SimController::Note(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The notes belong to the transfer being dispatched. Outside a dispatch there is no list, and
    // the text is dropped.
    if (m_notes) m_notes->push_back(text);
}

int64_t SimController::NowMs() const { return m_scheduler ? m_scheduler->NowMs() : plat::processClock().SteadyMs(); }

// --- lifecycle -------------------------------------------------------------

bool SimController::Present() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_present;
}

bool SimController::Awake() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_awake;
}

std::optional<uint32_t> SimController::NodeStatus() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nodeStatus;
}

void SimController::Sleep() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_awake = false;
}

void SimController::Wake() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_awake = true;
}

void SimController::Touch() { Wake(); }

// Runs fn later under the controller's lock, then delivers the events it queued after releasing
// it. The weak pointer keeps a pending event from prolonging the controller's life; if the
// controller is gone, the event does nothing.
void SimController::Schedule(int64_t delayMs, std::function<void(SimController&)> fn) {
    if (!m_scheduler) return;
    std::weak_ptr<SimController> weak = weak_from_this();
    m_scheduler->After(delayMs, [weak, fn = std::move(fn)] {
        auto c = weak.lock();
        if (!c) return;
        {
            std::lock_guard<std::recursive_mutex> lock(c->m_mutex);
            fn(*c);
        }
        c->DeliverEvents();
    });
}

// Plans a removal and a return instead of doing them at once, so the transfer that asked for the
// restart can still finish. The return delay counts from the removal: delays of 100 and 2000 ms
// bring the device back 2100 ms after the request.
void SimController::Restart(bool soft) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_present || m_restartPending) {
        Note("restart ignored: already restarting");
        return;
    }
    if (m_lifecycle.restart == Lifecycle::Restart::NeverLeave) {
        Note("restart ignored: the device never leaves");
        return;
    }
    if (!m_scheduler) {
        Note("restart ignored: no scheduler");
        return;
    }
    // Stays set until ReturnLocked clears it, so a second request in between is ignored.
    m_restartPending = true;
    Schedule(m_lifecycle.leaveDelayMs, [soft](SimController& c) {
        c.LeaveLocked();
        if (c.m_lifecycle.restart == Lifecycle::Restart::NeverReturn) {
            // No return is scheduled in this mode; only an explicit Return brings the device back.
            c.m_restartPending = false;
            return;
        }
        c.Schedule(c.m_lifecycle.returnDelayMs, [soft](SimController& c2) { c2.ReturnLocked(soft); });
    });
}

void SimController::Leave() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        LeaveLocked();
    }
    DeliverEvents();
}

void SimController::Return(bool soft) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        ReturnLocked(soft);
    }
    DeliverEvents();
}

void SimController::LeaveLocked() {
    // Only a real change emits an event, so repeated calls do not make listeners remove the paths
    // twice.
    if (!m_present) return;
    m_present = false;
    m_nodeStatus = std::nullopt;
    Emit(LinkEvent::Left);
}

void SimController::ReturnLocked(bool soft) {
    // Cleared even if the device is already back, for example through a manual Return; otherwise
    // later restarts would be refused.
    m_restartPending = false;
    if (m_present) return;
    m_present = true;
    // Changed before listeners hear of the return, so the paths they then read from PortInfo carry
    // the new port.
    if (!m_lifecycle.returnUsbPort.empty()) m_profile.usbPort = m_lifecycle.returnUsbPort;
    m_awake = !m_lifecycle.asleepAfterReturn;
    ++m_state.resetCounter;
    m_state.lastResetSoft = soft;
    // Modes and a prepared framed read do not survive a restart. The simulated memory is not
    // cleared here.
    m_state.touchReporting = true;
    m_state.streamOn = false;
    m_state.flashMode = false;
    m_state.parameterMode = false;
    m_state.flashLocked = true;
    m_state.framedRead = FramedReadState{};
    // The callbacks come after the defaults above, so a behaviour can override them as well as
    // reset its own state.
    for (auto& r : m_resets) r();
    // Reports queued before the restart must not reach the host afterwards.
    for (auto& q : m_inputQueue) q.second.clear();
    // The device is present at once but shows the unstable status first; a Stable event follows
    // when the time is up.
    if (m_lifecycle.unstableMs > 0) {
        m_nodeStatus = m_lifecycle.unstableNodeStatus;
        Schedule(m_lifecycle.unstableMs, [](SimController& c) {
            // It may have left again in the meantime, and an absent device has no node status.
            if (!c.m_present) return;
            c.m_nodeStatus = plat::hid::kStableNodeStatus;
            c.Emit(LinkEvent::Stable);
        });
    } else {
        m_nodeStatus = plat::hid::kStableNodeStatus;
    }
    Emit(LinkEvent::Returned);
}

int SimController::Subscribe(std::function<void(LinkEvent)> fn) {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    const int id = m_nextListener++;
    m_listeners[id] = std::move(fn);
    return id;
}

void SimController::Unsubscribe(int id) {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_listeners.erase(id);
}

// Only queues the event, since callers hold the controller's lock. The outermost operation must
// call DeliverEvents once it has released it.
void SimController::Emit(LinkEvent e) {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_pendingEvents.push_back(e);
}

// Listeners (the bus attachment) run without the controller's lock, so that
// the bus may call back into the device while it changes.
void SimController::DeliverEvents() {
    // Takes one event per round, oldest first, until none is left, so events queued by a listener
    // are delivered too.
    for (;;) {
        LinkEvent e;
        std::vector<std::function<void(LinkEvent)>> listeners;
        {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            if (m_pendingEvents.empty()) return;
            e = m_pendingEvents.front();
            m_pendingEvents.erase(m_pendingEvents.begin());
            // Calling copies with the mutex released lets a listener subscribe or unsubscribe,
            // which would otherwise deadlock on this non-recursive mutex.
            for (auto& l : m_listeners) listeners.push_back(l.second);
        }
        for (auto& l : listeners) l(e);
    }
}

// --- transfers -------------------------------------------------------------

void SimController::QueueInput(Port port, Bytes report) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_inputQueue[port].push_back(std::move(report));
    }
    // Wakes the transport after the report is in the queue and the lock is free, so it finds
    // something to read.
    if (m_scheduler) m_scheduler->WakeIn(0);
}

void SimController::WakeTransportIn(int64_t delayMs) {
    if (m_scheduler) m_scheduler->WakeIn(delayMs);
}

bool SimController::Output(size_t port, const Bytes& report) {
    // Dispatch may XOR fault masks into the report, so the caller's const data is copied first.
    Bytes r = report;
    return Dispatch(Transfer::Output, port, r);
}

bool SimController::SetFeature(size_t port, const Bytes& report) {
    Bytes r = report;
    return Dispatch(Transfer::SetFeature, port, r);
}

bool SimController::GetFeature(size_t port, Bytes& report) { return Dispatch(Transfer::GetFeature, port, report); }

bool SimController::Dispatch(Transfer kind, size_t port, Bytes& report) {
    // Later steps read report[0], so an empty report is refused here, without a fault count or
    // transcript entry.
    if (port >= m_profile.ports.size() || report.empty()) return false;
    const Port role = m_profile.ports[port].port;
    // Faults are counted before presence is checked, so a transfer to an absent or sleeping device
    // uses up a strike as well.
    const FaultEffect fx = m_faults.Strike(kind, report[0], role);
    // A slow answer: wait before taking the lock, so that timed events due
    // meanwhile (they lock the controller) can run on this thread.
    if (fx.delayMs > 0 && !DeferredDelay::Add(fx.delayMs)) plat::processClock().SleepMs(fx.delayMs);

    bool ok = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        TranscriptEntry e;
        e.atMs = NowMs();
        e.port = role;
        e.kind = kind;
        std::vector<std::string> notes;
        // Points at a local list, so it must be reset below before that list goes out of scope.
        m_notes = &notes;
        if (fx.fail) {
            notes.push_back("fault: failed");
        } else if (!m_present) {
            notes.push_back("device absent");
        } else {
            // Data sent to the device is corrupted before it is handled, so the device acts on the
            // changed bytes; offset 0 even changes the report id used for the lookup. A reply is
            // corrupted afterwards, and only if there is one.
            if (kind != Transfer::GetFeature) fx.Corrupt(report);
            ok = Handle(kind, role, report);
            if (ok && kind == Transfer::GetFeature) fx.Corrupt(report);
            // The handler has already run, so its effects on the device remain although the host
            // sees a failure.
            if (fx.drop && ok) {
                ok = false;
                notes.push_back("fault: reply dropped");
            }
        }
        m_notes = nullptr;
        // Recorded after corruption, so the transcript shows the bytes as changed by the faults.
        e.data = report;
        e.ok = ok;
        for (size_t i = 0; i < notes.size(); ++i) e.note += (i ? "; " : "") + notes[i];
        m_transcript.Add(std::move(e));
    }
    DeliverEvents();
    return ok;
}

bool SimController::Handle(Transfer kind, Port port, Bytes& report) {
    const uint8_t id = report[0];
    if (!m_awake) {
        // Asleep: only the random-access probe gets through, and it wakes
        // the device (at once or after the wake delay).
        if (kind != Transfer::SetFeature || id != 0xF3) {
            Note("asleep");
            return false;
        }
        // The probe is reported as successful but does not reach its handler, so the host has to
        // repeat it once the device is awake. Without a delay it wakes the device and is handled
        // in the same call.
        if (m_lifecycle.wakeDelayMs > 0 && m_scheduler) {
            Schedule(m_lifecycle.wakeDelayMs, [](SimController& c) { c.m_awake = true; });
            Note("waking up");
            return true;
        }
        m_awake = true;
        Note("woken by the probe");
    }
    switch (kind) {
    case Transfer::Output: {
        // Output reports are looked up by port and feature reports by report id, because the
        // vendor collection's output is unnumbered and its first byte is data.
        auto it = m_output.find(port);
        if (it == m_output.end()) {
            Note("no output report");
            return false;
        }
        return it->second(port, report);
    }
    case Transfer::SetFeature: {
        auto it = m_set.find(id);
        if (it == m_set.end()) {
            Note("no such feature report");
            return false;
        }
        return it->second(port, report);
    }
    case Transfer::GetFeature: {
        auto it = m_get.find(id);
        if (it == m_get.end()) {
            Note("no such feature report");
            return false;
        }
        // Clears the caller's old bytes but keeps the report id, so a handler needs to write only
        // the fields it knows and the rest read as zero.
        std::fill(report.begin() + 1, report.end(), 0);
        return it->second(port, report);
    }
    // Input reports are fetched through TakeInput and have no handler here.
    case Transfer::Input: break;
    }
    return false;
}

// Hands out at most one input report. Queued reports go first, and the port's input function is
// asked only when the queue is empty.
std::optional<Bytes> SimController::TakeInput(size_t port) {
    if (port >= m_profile.ports.size()) return std::nullopt;
    const Port role = m_profile.ports[port].port;
    std::optional<Bytes> out;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Queued reports stay where they are while the device sleeps, and no fault is counted.
        if (!m_present || !m_awake) return std::nullopt;
        auto& q = m_inputQueue[role];
        if (!q.empty()) {
            out = std::move(q.front());
            q.erase(q.begin());
        } else if (auto it = m_inputFn.find(role); it != m_inputFn.end()) {
            out = it->second();
        }
        // Having no report is not a transfer, so it leaves no transcript entry and uses up no
        // fault. The check also makes reading the first byte below valid.
        if (!out || out->empty()) return std::nullopt;
        const FaultEffect fx = m_faults.Strike(Transfer::Input, (*out)[0], role);
        TranscriptEntry e;
        e.atMs = NowMs();
        e.port = role;
        e.kind = Transfer::Input;
        fx.Corrupt(*out);
        e.data = *out;
        e.ok = !(fx.fail || fx.drop);
        if (!e.ok) e.note = "fault: report lost";
        m_transcript.Add(std::move(e));
        // The report has already left the queue, so a lost one is not offered again; the next call
        // goes on with the one after it.
        if (fx.fail || fx.drop) out.reset();
    }
    return out;
}

std::u16string SimController::Manufacturer() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // An absent or sleeping device answers with an empty string, not with an error.
    return m_present && m_awake ? m_profile.manufacturer : std::u16string();
}

std::u16string SimController::Product() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_present && m_awake ? m_profile.product : std::u16string();
}

}  // namespace sim
