/*
 * Turns key = value descriptions into simulated controllers and serves their HID interfaces to
 * clients over a Unix domain socket. ProfileReader collects raw settings with Set or ReadText,
 * Finish builds them into profiles, and MakeServedController makes a controller from each and arms
 * its faults. SimServer is a thin front of Core, which owns the interfaces, the connections and
 * the one thread that accepts, answers requests, runs timed device work and passes on input
 * reports. Core's recursive mutex guards the interfaces and connections, because other threads may
 * add, remove or change them while the loop runs. Start must succeed before clients can connect,
 * and Stop joins the thread before the descriptors are closed.
 */
#include "simulator/SimServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

#include "parameters/DefaultConfigTable.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/hid/HidNames.h"
#include "platform/hid/SimProtocol.h"
#include "simulator/image_config.h"

namespace sim {

namespace proto = plat::hid::simproto;
using plat::hid::Access;
using plat::hid::DeviceEvent;
using plat::hid::InterfaceInfo;
using plat::hid::IoResult;
using plat::hid::OpenResult;

// --- controller descriptions -------------------------------------------------

namespace {

// Splits at runs of blanks and tabs, so no word is empty. For the last word end is npos: substr
// then takes the rest, and the next search starts at npos, finds nothing and ends the loop.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = s.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = s.find_first_of(" \t", at);
        out.push_back(s.substr(at, end - at));
        at = end;
    }
    return out;
}

// Puts the key in front of the reason; ReadText catches the exception and puts source name and
// line number in front of that, as in "name:3: vid: ...".
[[noreturn]] void Bad(const std::string& key, const std::string& why) { throw std::invalid_argument(key + ": " + why); }

// Hexadecimal text of T's width ("0x" allowed).
template <class T>
T HexOf(const std::string& key, const std::string& text) {
    // The width of T sets the range and the digits named in the message: uint8_t gives 2, uint16_t
    // 4 and uint32_t 8.
    auto v = ParseHex<T>(text);
    if (!v)
        Bad(key,
            "\"" + text + "\" is not a hexadecimal number of at most " + std::to_string(2 * sizeof(T)) + " digits");
    return *v;
}

// Compares with exact case. Checking names while parsing lets the error carry its line number;
// MakeServedController checks again whether the built controller really has the row.
bool IsDefaultRow(const std::string& name) {
    for (const DefaultConfigRow& r : DefaultConfigRows())
        if (name == r.name) return true;
    return false;
}

}  // namespace

// Starts an empty description. Set works on the newest one, so the settings of one controller must
// all be given before the next Begin.
void ProfileReader::Begin() { m_pending.emplace_back(); }

void ProfileReader::Set(const std::string& rawKey, const std::string& rawValue) {
    // Settings given without a Begin describe the first controller, so a caller with just one
    // controller need not call it.
    if (m_pending.empty()) Begin();
    Pending& p = m_pending.back();
    // Only the key is lowered. The value keeps its case because row names and topologies are
    // compared exactly; family is the one value folded, to upper case, further down.
    const std::string key = AsciiLower(TrimBlanks(rawKey));
    const std::string value = TrimBlanks(rawValue);
    if (key == "family") {
        static const std::map<std::string, Family> families = {
            {"T", Family::T}, {"R", Family::R}, {"S", Family::S}, {"U", Family::U}};
        auto it = families.find(AsciiUpper(value));
        if (it == families.end()) Bad(key, "\"" + value + "\" is not one of T, R, S, U");
        p.family = it->second;
    } else if (key == "firmware-id") {
        p.firmwareId = HexOf<uint32_t>(key, value);
    } else if (key == "vid") {
        p.vid = HexOf<uint16_t>(key, value);
    } else if (key == "pid") {
        p.pid = HexOf<uint16_t>(key, value);
    } else if (key == "topology") {
        // Only the spelling is checked here. Whether the topology fits the firmware and family
        // shows in Build, when all keys are known, so the keys may come in any order.
        if (value != "standard" && value != "single" && value != "protocol2" && value != "ident270" &&
            value != "recovery")
            Bad(key, "\"" + value + "\" is not one of standard, single, protocol2, ident270, recovery");
        p.topology = value;
    } else if (key == "hardware-id") {
        p.hardwareId = HexOf<uint32_t>(key, value);
    } else if (key == "serial-no") {
        auto v = ParseDecimal<uint32_t>(value);
        if (!v) Bad(key, "\"" + value + "\" is not a decimal number");
        p.serialNo = *v;
    } else if (key == "auth-marked") {
        if (value != "0" && value != "1") Bad(key, "give 0 or 1");
        p.authMarked = value == "1";
    } else if (key == "port") {
        // An empty value is refused because an empty port in the description means "not given" and
        // makes Build derive one. Otherwise only the characters are checked, not the form of the
        // path.
        if (value.empty() || value.find_first_not_of("0123456789-.") != std::string::npos)
            Bad(key, "\"" + value + "\" is not a USB port path such as 1-1.4");
        p.port = value;
    } else if (key == "row") {
        const auto w = Words(value);
        if (w.size() != 2) Bad(key, "give the row name and its hexadecimal value");
        if (!IsDefaultRow(w[0])) Bad(key, "\"" + w[0] + "\" is not a row of the default table");
        // row, memory and fault add to a list each time they are given; the other keys hold one
        // value, and the last one given wins.
        p.rows.emplace_back(w[0], HexOf<uint16_t>(key, w[1]));
    } else if (key == "memory") {
        const auto w = Words(value);
        if (w.size() < 2) Bad(key, "give the hexadecimal address and at least one byte");
        Bytes bytes;
        // Each word after the address is one byte: "1000 01 FF" stores the bytes 01 and FF
        // starting at address 0x1000.
        for (size_t i = 1; i < w.size(); ++i) bytes.push_back(HexOf<uint8_t>(key, w[i]));
        p.memory.emplace_back(HexOf<uint32_t>(key, w[0]), std::move(bytes));
    } else if (key == "fault") {
        // The parser's own message does not go through Bad, so it is caught and thrown again to
        // get the key in front like the other errors.
        try {
            p.faults.push_back(ParseFaultSpec(value));
        } catch (const std::invalid_argument& e) {
            Bad(key, e.what());
        }
    } else {
        throw std::invalid_argument("unknown key \"" + rawKey + "\"");
    }
}

// The flag begun belongs to this call, so keys at the top of a text open a description of their
// own and never extend the last one of an earlier text. Several texts can therefore be read one
// after the other before Finish.
void ProfileReader::ReadText(const std::string& text, const std::string& sourceName) {
    bool begun = false;
    size_t lineNo = 0;
    size_t at = 0;
    // The position moves past each line feed. When the last line has none, end is the text's size,
    // at becomes one more and the loop stops. A text that ends in a line feed gives one more empty
    // line, which is skipped.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = TrimBlanks(text.substr(at, end - at));
        at = end + 1;
        ++lineNo;
        const std::string where = sourceName + ":" + std::to_string(lineNo) + ": ";
        // A comment must take the whole line; # or ; after a value is part of that value.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (!EqualsNoCase(line, "[controller]")) throw std::invalid_argument(where + "unknown section " + line);
            Begin();
            begun = true;
            continue;
        }
        // The first = splits the line, so a value may itself contain one.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) throw std::invalid_argument(where + "expected key = value");
        if (!begun) {
            Begin();
            begun = true;
        }
        try {
            Set(line.substr(0, eq), line.substr(eq + 1));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(where + e.what());
        }
    }
}

// Makes one profile from the collected settings. The recovery topology needs no firmware id and
// takes no family, vid or pid from the description; the identity values and the port apply to
// every topology.
ServedController ProfileReader::Build(const Pending& p, size_t index) {
    const std::string who = "controller " + std::to_string(index + 1);
    ServedController out;
    out.rows = p.rows;
    out.memory = p.memory;
    out.faults = p.faults;
    Profile& prof = out.profile;
    if (p.topology == "recovery") {
        prof = Profile::Recovery();
    } else {
        if (!p.firmwareId) throw std::invalid_argument(who + ": firmware-id is missing");
        const uint32_t fw = *p.firmwareId;
        const Family family = p.family.value_or(FamilyOfFirmware(fw));
        try {
            // A named special topology is tested before the family. With standard, or none given,
            // family S gets its own profile and the other families the composite one.
            if (p.topology == "single")
                prof = Profile::SingleInterface(family, fw, p.vid);
            else if (p.topology == "protocol2")
                prof = Profile::Protocol2(fw, p.vid);
            else if (p.topology == "ident270")
                prof = Profile::Ident270(fw, p.vid);
            else if (family == Family::S)
                prof = Profile::FamilyS(fw, true, p.vid);
            else
                prof = Profile::Composite(family, fw, p.vid);
        } catch (const plat::SettingsError&) {
            throw std::invalid_argument(who + ": no vid given, and the setting Controllers.VendorId1 is missing");
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(who + ": " + e.what());
        }
        // The protocol 2 and ident270 factories are given only firmware and vendor, so the family
        // is set afterwards; this way one stated in the description also holds for them.
        prof.family = family;
        if (p.pid) prof.productId = *p.pid;
    }
    if (p.hardwareId) prof.id.hardwareId = *p.hardwareId;
    if (p.serialNo) prof.id.serialNo = *p.serialNo;
    if (p.authMarked) prof.id.authMarked = *p.authMarked;
    // The default follows the position in the list: the first controller gets 1-1, the third 1-3.
    // A port given by hand can equal another controller's default, which Finish then refuses if
    // vid and pid are equal too.
    prof.usbPort = p.port.empty() ? "1-" + std::to_string(index + 1) : p.port;
    return out;
}

// Builds in the order of the descriptions and clears them only when all succeeded, after which the
// reader can be used afresh. An error in any description throws, and no controller is returned.
std::vector<ServedController> ProfileReader::Finish() {
    std::vector<ServedController> out;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        out.push_back(Build(m_pending[i], i));
        // Device paths are made of these three: equal ones would hide a controller.
        const Profile& p = out.back().profile;
        // Each profile is compared with the earlier ones only, which covers each pair once and
        // makes the message name the later controller first.
        for (size_t k = 0; k < i; ++k) {
            const Profile& q = out[k].profile;
            if (p.vendorId == q.vendorId && p.productId == q.productId && p.usbPort == q.usbPort)
                throw std::invalid_argument("controller " + std::to_string(i + 1) +
                                            ": same vid, pid and port as controller " + std::to_string(k + 1));
        }
    }
    m_pending.clear();
    return out;
}

std::shared_ptr<SimController> MakeServedController(const ServedController& spec,
                                                    std::shared_ptr<Scheduler> scheduler) {
    // Creating the controller installs its family's behaviours, so the rows, memory and faults
    // below are applied to a device that is already complete.
    auto c = SimController::Create(spec.profile, std::move(scheduler));
    // The scheduler may belong to a running server thread, so the lock is held until the set-up is
    // finished. It is declared after c and is therefore released first if something below throws,
    // while the mutex still exists.
    auto lock = c->Lock();
    for (const auto& [name, value] : spec.rows)
        if (!SetConfigValue(*c, name, value)) throw std::invalid_argument("the controller has no row " + name);
    for (const auto& [address, bytes] : spec.memory) c->state().memory.Write(address, bytes);
    for (const FaultSpec& f : spec.faults) {
        if (f.transfer) c->faults().Arm(*f.transfer);
        if (!f.leave) continue;
        const std::optional<int64_t> back = f.leave->returnMs;
        // The return is scheduled from inside the removal, so its delay counts from the removal:
        // afterMs 2000 and returnMs 500 give a return at 2500. Without returnMs the controller
        // stays away. The callbacks receive the controller as an argument instead of holding a
        // reference that would keep it alive.
        c->Schedule(f.leave->afterMs, [back](SimController& self) {
            self.Leave();
            if (back) self.Schedule(*back, [](SimController& again) { again.Return(); });
        });
    }
    return c;
}

// --- the server ----------------------------------------------------------------

namespace {

// Reports kept per handle for reads still to come (older ones are dropped,
// as the HID driver's ring buffer does).
constexpr size_t kHandleQueue = 64;
// Reports taken from one model per pass.
constexpr int kTakesPerPass = 8;
// How often pending reads look for input (touch subscriptions wait for the
// controllers' wake-ups instead).
constexpr int kInputPollMs = 5;
// Output a client may leave unread before it is dropped.
constexpr size_t kMaxPendingOutput = 16u << 20;
// The longest request: a report of the longest kind with its handle and
// length. A frame announcing more closes its connection before it is
// buffered, so a connection holds at most this much partial input.
constexpr uint32_t kMaxRequestBytes = proto::kHeaderBytes + 16 + proto::kMaxReportBytes;
// Reads and delayed replies one connection may have waiting; a read beyond
// them fails at once.
constexpr size_t kMaxPendingReads = 64;
// How long accepting pauses when the process is out of file descriptors
// (sooner when a connection closes).
constexpr int64_t kAcceptPauseMs = 250;

// Page 0x0D is the HID digitizer page and usage 0x04 its touch screen. Only input of such
// collections goes to touch subscribers.
bool IsTouchCollection(const InterfaceInfo& i) { return i.usagePage == 0x0D && i.usage == 0x04; }

// Timed events of the served controllers, run on the server's thread at
// real time.
class LoopScheduler : public Scheduler {
public:
    int64_t NowMs() override { return m_clock.SteadyMs(); }

    // A negative delay counts as zero, and events due at the same time run in the order they were
    // added. The loop is woken because it may be asleep in poll with a time-out worked out before
    // this event existed.
    int After(int64_t delayMs, std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int id = m_next++;
        m_due.emplace(m_clock.SteadyMs() + std::max<int64_t>(delayMs, 0), std::make_pair(id, std::move(fn)));
        WakeLocked();
        return id;
    }

    // The loop wakes now, or at a no-op event delayMs from now, and takes
    // the input that fell due.
    void WakeIn(int64_t delayMs) override {
        // The event has nothing to do itself: its due time ends the poll, and the same pass then
        // takes input from the models.
        if (delayMs > 0)
            After(delayMs, [] {});
        else
            Wake();
    }

    // The map is ordered by time, so the id has to be searched for. An id that has run, or that
    // RunDue has already taken out, is not found and nothing happens.
    void Cancel(int id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_due.begin(); it != m_due.end(); ++it) {
            if (it->second.first == id) {
                m_due.erase(it);
                return;
            }
        }
    }

    // Run what is due, each without the lock (it may schedule more).
    void RunDue() {
        // The event is taken out of the map before it runs, and the clock is read again each
        // round. Work that an event schedules with no delay thus runs in this same call, so an
        // event that repeats itself needs a positive delay or the loop would not end.
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_due.empty() || m_due.begin()->first > m_clock.SteadyMs()) return;
                fn = std::move(m_due.begin()->second.second);
                m_due.erase(m_due.begin());
            }
            fn();
        }
    }

    // Milliseconds to the next event, -1 when none.
    int64_t MsToNext() {
        // An overdue event gives 0 and not a negative number, because -1 is kept for "nothing
        // scheduled", where the loop may sleep without limit.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_due.empty()) return -1;
        return std::max<int64_t>(m_due.begin()->first - m_clock.SteadyMs(), 0);
    }

    // The event descriptor that wakes the server's poll (-1: none any more).
    void SetWakeFd(int fd) {
        // Taken under the same mutex as the writes, so once Stop has set -1 no other thread can
        // still write to the descriptor it is about to close.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wakeFd = fd;
    }
    void Wake() {
        std::lock_guard<std::mutex> lock(m_mutex);
        WakeLocked();
    }

private:
    void WakeLocked() {
        // Writing to an eventfd adds to its counter, so several wake-ups before the loop looks
        // merge into one. The write must be eight bytes. Before Start and after Stop there is no
        // descriptor and nothing to wake.
        if (m_wakeFd < 0) return;
        uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }

    plat::SystemClock m_clock;
    std::mutex m_mutex;
    std::multimap<int64_t, std::pair<int, std::function<void()>>> m_due;
    int m_next = 1;
    int m_wakeFd = -1;
};

// Shared by the interface list and the open handles. After a removal the handles keep the object
// alive, and present = false tells them the device is gone. A device that comes back gets a new
// object, so old handles stay unusable.
struct Iface {
    InterfaceInfo info;
    std::shared_ptr<plat::hid::DeviceModel> model;
    plat::hid::FixtureOptions options;
    bool present = true;
};

// One client's open of an interface. Each handle has its own queue, so two clients reading the
// same interface both get every report.
struct ServerHandle {
    std::shared_ptr<Iface> iface;
    std::deque<Bytes> inputs;
};

// A read request without an answer yet. request is the id of its frame, which the reply must
// repeat, and deadline is on the steady clock.
struct PendingRead {
    uint32_t request = 0;
    uint32_t handle = 0;
    uint32_t length = 0;
    int64_t deadline = -1;  // -1: none
};

// A reply held back by a delay fault.
struct DelayedReply {
    int64_t due = 0;
    std::string frame;
};

// State of one client. There is no destructor that closes fd: Core::Run closes it when it drops
// the entry, so a connection is ended by setting dead.
struct Connection {
    int fd = -1;
    proto::FrameBuffer in{kMaxRequestBytes};
    std::string out;
    bool touch = false;
    bool dead = false;
    std::map<uint32_t, ServerHandle> handles;
    std::deque<PendingRead> reads;
    std::deque<DelayedReply> delayed;  // in order of their due times

    void Queue(proto::Writer& w) { Queue(w.Frame()); }
    void Queue(const std::string& frame) {
        out += frame;
        // Only marked here, since replies and events are queued while the connections are being
        // iterated. Run removes dead entries at the end of its pass.
        if (out.size() > kMaxPendingOutput) dead = true;
    }
    size_t Waiting() const { return reads.size() + delayed.size(); }
};

}  // namespace

// Held by shared_ptr so that the controllers' event callbacks can refer to it weakly and do
// nothing once the server is gone.
struct SimServer::Core {
    explicit Core(const Options& o)
        : allowedUid(o.allowedUid),
          maxConnections(o.maxConnections),
          transcriptEntries(o.transcriptEntries),
          acceptFn(o.accept),
          timers(std::make_shared<LoopScheduler>()) {}
    ~Core() {
        // A controller may be shared with others and outlive the server, so its callback is taken
        // back here.
        for (auto& a : attached) a.controller->Unsubscribe(a.subscription);
    }

    const uid_t allowedUid;
    const size_t maxConnections;
    const size_t transcriptEntries;
    // When set, it stands in for accept4 and must behave like it: return a descriptor, or a
    // negative number with errno set.
    const std::function<int(int)> acceptFn;
    std::shared_ptr<LoopScheduler> timers;
    plat::SystemClock clock;

    // Interfaces, connections and attachments. Models are called with it
    // held; a controller's events (which change the interfaces) may come
    // from inside such a call, hence recursive.
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<Iface>> ifaces;
    std::map<int, std::unique_ptr<Connection>> connections;  // by descriptor
    struct Attached {
        std::shared_ptr<SimController> controller;
        int subscription = 0;
    };
    // Keeps the attached controllers alive as long as Core, which is what keeps the references
    // returned by SimServer::Add valid.
    std::vector<Attached> attached;
    // Counted over all connections and starting at 1, because 0 is what a failed open reports as
    // its handle.
    uint32_t nextHandle = 1;

    std::string path;
    int listenFd = -1;
    int wakeFd = -1;
    dev_t socketDev = 0;
    ino_t socketIno = 0;
    std::atomic<bool> stop{false};
    std::thread loop;
    std::atomic<uint64_t> passes{0};
    int64_t acceptPausedUntil = -1;  // -1: accepting
    // Each message is printed once and not again until an accept succeeds, for
    // toldOutOfDescriptors, or a connection is taken, for toldFull. A client that keeps trying
    // does not fill the log.
    bool toldFull = false, toldOutOfDescriptors = false;

    // --- interfaces ---

    std::shared_ptr<Iface> Find(const std::string& devicePath) {
        for (auto& i : ifaces)
            if (i->info.devicePath == devicePath) return i;
        return nullptr;
    }

    // Goes to every connection, with id 0 because it answers no request. The caller may be on
    // another thread, so the loop is woken to send what was queued. The mutex must be held.
    void PushEvent(DeviceEvent::Kind kind, const std::string& name) {
        for (auto& [fd, c] : connections) {
            proto::Writer w(proto::Msg::DeviceEvent, 0);
            w.U32(static_cast<uint32_t>(kind)).Text(name);
            c->Queue(w);
        }
        timers->Wake();
    }

    void Add(const InterfaceInfo& info, std::shared_ptr<plat::hid::DeviceModel> model,
             const plat::hid::FixtureOptions& options) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // An arrival on a path still in use replaces the old interface. Its handles fail from then
        // on, but clients see only the arrival event, no removal.
        if (auto old = Find(info.devicePath)) {
            old->present = false;
            std::erase(ifaces, old);
        }
        auto i = std::make_shared<Iface>();
        i->info = info;
        i->model = std::move(model);
        i->options = options;
        ifaces.push_back(std::move(i));
        PushEvent(DeviceEvent::Arrival, info.devicePath);
    }

    // Open handles are not closed: their waiting reads end with an error in CompleteReads and
    // later transfers fail, until the client closes them.
    bool Remove(const std::string& devicePath) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto i = Find(devicePath);
        if (!i) return false;
        i->present = false;
        std::erase(ifaces, i);
        PushEvent(DeviceEvent::RemoveComplete, devicePath);
        return true;
    }

    // Each plug starts with fresh options, so open results set with SetOpenResult do not survive a
    // restart. The node status is asked for anew and is the same for all collections.
    void Plug(SimController& c) {
        plat::hid::FixtureOptions options;
        options.nodeStatus = c.NodeStatus();
        for (size_t p = 0; p < c.PortCount(); ++p) Add(c.PortInfo(p), c.PortModel(p), options);
    }

    // Finds the interfaces by path, so PortInfo must still give the paths that Plug used when the
    // Left event arrives. Paths that are already gone are passed over.
    void Unplug(SimController& c) {
        for (size_t p = 0; p < c.PortCount(); ++p) Remove(c.PortInfo(p).devicePath);
    }

    void OnLink(SimController& c, LinkEvent e) {
        switch (e) {
        case LinkEvent::Left: Unplug(c); break;
        case LinkEvent::Returned: Plug(c); break;
        case LinkEvent::Stable: {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            // The status is changed in place without any event, so handles opened since the return
            // stay valid.
            for (size_t p = 0; p < c.PortCount(); ++p)
                if (auto i = Find(c.PortInfo(p).devicePath)) i->options.nodeStatus = c.NodeStatus();
            break;
        }
        }
    }

    // --- the loop ---

    // One pass: wait for a request, a wake-up (an event falls due, a model
    // queued input), a pending read's next look for input or a delayed
    // reply; then serve what came. Nothing is polled while only touch
    // subscriptions wait.
    void Run() {
        std::vector<pollfd> fds;
        while (!stop) {
            ++passes;
            int64_t now = clock.SteadyMs();
            if (acceptPausedUntil >= 0 && now >= acceptPausedUntil) acceptPausedUntil = -1;
            const bool accepting = acceptPausedUntil < 0;
            // The two fixed slots keep the connections at index 2 and up. During an accept pause
            // the second holds -1, which poll ignores, so the indices do not move.
            fds.assign({{wakeFd, POLLIN, 0}, {accepting ? listenFd : -1, POLLIN, 0}});
            int64_t wait = accepting ? -1 : acceptPausedUntil - now;
            // Keeps the shortest wait, with negative meaning without limit. A read wanting a look
            // in 5 ms, a delayed reply due in 2 and an event due in 40 give 2. Overdue times are
            // raised to 0 first, or they would be taken for "no limit".
            auto sooner = [&wait](int64_t ms) {
                ms = std::max<int64_t>(ms, 0);
                if (wait < 0 || ms < wait) wait = ms;
            };
            {
                // The mutex is held only while the list is built; poll runs without it, so other
                // threads can add or remove interfaces while the loop sleeps.
                std::lock_guard<std::recursive_mutex> lock(mutex);
                for (auto& [fd, c] : connections) {
                    // Writability is asked for only while output is left over. A socket is
                    // writable nearly all the time, and asking always would make poll return at
                    // once on every pass.
                    fds.push_back({fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
                    if (!c->reads.empty()) sooner(kInputPollMs);
                    if (!c->delayed.empty()) sooner(c->delayed.front().due - now);
                }
                const int64_t next = timers->MsToNext();
                if (next >= 0) sooner(next);
            }
            const int timeout = wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, 60000));
            // After an interrupting signal the revents are still 0 from the assignment above, so
            // the pass goes on and merely finds nothing to read. Other errors end the loop by the
            // same farewell as a stop.
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                // Reading sets the counter back to 0; otherwise the next poll would return at
                // once.
                uint64_t n;
                (void)!::read(wakeFd, &n, sizeof n);
            }
            if (fds[1].revents & POLLIN) Accept();
            {
                std::lock_guard<std::recursive_mutex> lock(mutex);
                for (size_t k = 2; k < fds.size(); ++k) {
                    // Hang-ups and errors also go to Receive, where recv reports the end or the
                    // error and marks the connection dead.
                    if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    auto it = connections.find(fds[k].fd);
                    if (it != connections.end() && !it->second->dead) Receive(*it->second);
                }
            }
            // Runs without Core's mutex, and before the input is taken, so reports queued by timed
            // work still go out in this pass.
            timers->RunDue();
            std::lock_guard<std::recursive_mutex> lock(mutex);
            // The order matters: first the models' reports reach the handles, then waiting reads
            // take them or time out, and the flush comes last. A report can so be taken, matched
            // and sent in one pass.
            PumpInputs();
            CompleteReads();
            now = clock.SteadyMs();
            for (auto& [fd, c] : connections) {
                while (!c->delayed.empty() && c->delayed.front().due <= now) {
                    c->Queue(c->delayed.front().frame);
                    c->delayed.pop_front();
                }
                Flush(*c);
            }
            const size_t before = connections.size();
            // Closing and erasing go together, on the only thread that accepts. The kernel cannot
            // hand out the same descriptor number again while its old entry is in the map.
            std::erase_if(connections, [](const auto& entry) {
                if (entry.second->dead) ::close(entry.first);
                return entry.second->dead;
            });
            // A closed connection gave a descriptor back.
            if (connections.size() < before) acceptPausedUntil = -1;
        }
        // Clients see the interfaces go away before the connection ends.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        for (auto& i : ifaces) PushEvent(DeviceEvent::RemoveComplete, i->info.devicePath);
        // One limit for all connections together: clients that do not read can hold up Stop by
        // about half a second in total, not each.
        const int64_t until = clock.SteadyMs() + 500;
        for (auto& [fd, c] : connections) {
            while (!c->dead && !c->out.empty() && clock.SteadyMs() < until) {
                pollfd p{c->fd, POLLOUT, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                Flush(*c);
            }
            ::close(c->fd);
        }
        connections.clear();
    }

    // Takes one client per call. If more are waiting, the listening socket is still readable and
    // the next poll returns at once.
    void Accept() {
        int fd = acceptFn ? acceptFn(listenFd) : ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting client stays queued; accepting pauses instead
                // of failing on every pass.
                acceptPausedUntil = clock.SteadyMs() + kAcceptPauseMs;
                if (!toldOutOfDescriptors)
                    std::fprintf(stderr,
                                 "kvx-sim: out of file descriptors (%s); new connections wait until one closes\n",
                                 std::strerror(errno));
                toldOutOfDescriptors = true;
            }
            // Other failures, such as a client that has already given up, need no pause; the next
            // pass simply tries again when poll reports one.
            return;
        }
        toldOutOfDescriptors = false;
        // SO_PEERCRED gives the uid the kernel recorded for the client when it connected, so the
        // client does not state it itself.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != allowedUid) {
            std::fprintf(stderr, "kvx-sim: refused a connection of uid %u (only uid %u may connect)\n",
                         static_cast<unsigned>(cred.uid), static_cast<unsigned>(allowedUid));
            ::close(fd);
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Tested after accepting, so a client beyond the limit sees its connection close at once
        // instead of waiting unanswered in the queue.
        if (connections.size() >= maxConnections) {
            if (!toldFull)
                std::fprintf(stderr, "kvx-sim: refused a connection: %zu connections are being served, the limit\n",
                             connections.size());
            toldFull = true;
            ::close(fd);
            return;
        }
        toldFull = false;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        connections[fd] = std::move(c);
    }

    void Receive(Connection& c) {
        uint8_t buf[16384];
        // One read per pass; what does not fit in the buffer stays in the socket, and poll reports
        // it again in the next pass.
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            c.dead = true;
            return;
        }
        c.in.Append(buf, static_cast<size_t>(n));
        // One read can hold several requests, and all complete ones are answered here. The rest of
        // an unfinished frame stays in c.in until more arrives.
        proto::Frame f;
        for (;;) {
            auto s = c.in.Next(f);
            if (s == proto::FrameBuffer::Status::NeedMore) return;
            // A dead connection is no longer flushed, so replies queued but not yet sent are
            // dropped with it.
            if (s == proto::FrameBuffer::Status::Malformed || !Serve(c, f)) {
                std::fprintf(stderr, "kvx-sim: malformed or oversized request; connection closed\n");
                c.dead = true;
                return;
            }
        }
    }

    void Flush(Connection& c) {
        while (!c.dead && !c.out.empty()) {
            // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would
            // end the process. MSG_DONTWAIT keeps the loop from blocking even when acceptFn
            // supplied a blocking descriptor. What is not sent stays in out for the next pass.
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                c.dead = true;
                return;
            }
            c.out.erase(0, static_cast<size_t>(n));
        }
    }

    // The handle of the connection with a present interface behind it.
    ServerHandle* Usable(Connection& c, uint32_t handle) {
        // An unknown handle, a removed interface or one without a model gives nullptr. Callers
        // answer that with a failed transfer; it does not count as a malformed request.
        auto it = c.handles.find(handle);
        if (it == c.handles.end() || !it->second.iface->present || !it->second.iface->model) return nullptr;
        return &it->second;
    }

    // Answers each waiting read of the handle with an error, so no client is left waiting for it.
    // Reads of other handles keep their places.
    void EndReads(Connection& c, uint32_t handle) {
        for (auto it = c.reads.begin(); it != c.reads.end();) {
            if (it->handle != handle) {
                ++it;
                continue;
            }
            proto::Writer w(proto::ReplyOf(proto::Msg::Read), it->request);
            w.U8(static_cast<uint8_t>(IoResult::Error)).Bytes(nullptr, 0);
            c.Queue(w);
            it = c.reads.erase(it);
        }
    }

    OpenResult OpenOutcome(const Iface& i, Access access) {
        const auto& o = i.options;
        switch (access) {
        case Access::None: return o.openNone;
        case Access::Read: return o.openRead;
        case Access::Write: return o.openWrite;
        case Access::ReadWrite:
            // Opening for both needs all three results to be Ok, and the first that is not is
            // reported. With openReadWrite and openRead Ok but openWrite NotFound, the outcome is
            // NotFound.
            return o.openReadWrite != OpenResult::Ok ? o.openReadWrite
                   : o.openRead != OpenResult::Ok    ? o.openRead
                                                     : o.openWrite;
        }
        return OpenResult::Error;
    }

    // Asks the controllers and not the interface list, so a device that is away is still found and
    // can be brought back. Case does not matter, and the first match in the order of attachment
    // wins.
    std::shared_ptr<SimController> ControllerOf(const std::string& hardwareId) {
        const std::string wanted = AsciiLower(hardwareId);
        for (auto& a : attached)
            for (size_t p = 0; p < a.controller->PortCount(); ++p)
                if (AsciiLower(a.controller->PortInfo(p).hardwareId) == wanted) return a.controller;
        return nullptr;
    }

    // Answer one request; false when it is malformed.
    bool Serve(Connection& c, const proto::Frame& f) {
        // False ends the connection, so it is kept for requests that cannot be parsed: each case
        // needs all its fields, in range, and nothing after them. Failures of the simulated device
        // are told in the reply.
        if (!proto::IsRequest(f.type)) return false;
        // The delay faults of this request hold its reply back.
        DeferredDelay delay;
        const auto type = static_cast<proto::Msg>(f.type);
        proto::Reader r(f.body);
        proto::Writer w(proto::ReplyOf(type), f.id);
        uint32_t h = 0;
        switch (type) {
        case proto::Msg::Hello: {
            uint32_t version;
            if (!r.U32(version) || !r.Done()) return false;
            w.U32(proto::kVersion);
            break;
        }
        case proto::Msg::Enumerate: {
            if (!r.Done()) return false;
            w.U32(static_cast<uint32_t>(ifaces.size()));
            for (auto& i : ifaces) w.Info(i->info);
            break;
        }
        case proto::Msg::Open: {
            std::string path;
            uint8_t access;
            // The range is checked before the number is cast to Access, so OpenOutcome sees only
            // declared values.
            if (!r.Text(path) || !r.U8(access) || !r.Done() || access > static_cast<uint8_t>(Access::ReadWrite))
                return false;
            auto i = Find(path);
            OpenResult result = i ? OpenOutcome(*i, static_cast<Access>(access)) : OpenResult::NotFound;
            const bool opened = result == OpenResult::Ok;
            // An open can succeed and still report an error. The reply then carries Error together
            // with the flag 1 and a valid handle, which the client has to close; a real failure
            // has the flag 0 and handle 0.
            if (opened && i->options.openReportsError) result = OpenResult::Error;
            if (opened) {
                h = nextHandle++;
                c.handles[h] = ServerHandle{i, {}};
            }
            w.U8(static_cast<uint8_t>(result)).U8(opened ? 1 : 0).U32(h);
            break;
        }
        case proto::Msg::Close:
        case proto::Msg::Cancel: {
            if (!r.U32(h) || !r.Done()) return false;
            // Neither request gets a reply of its own; the client sees the effect in its ended
            // reads. An unknown handle changes nothing.
            EndReads(c, h);
            if (type == proto::Msg::Close) c.handles.erase(h);
            return true;
        }
        case proto::Msg::Output: {
            Bytes report;
            if (!r.U32(h) || !r.Bytes(report) || !r.Done()) return false;
            ServerHandle* sh = Usable(c, h);
            // An empty report has no report id, so it fails here and the model never sees it.
            const bool ok = sh && !report.empty() && sh->iface->model->OnOutput(report);
            w.U8(static_cast<uint8_t>(ok ? IoResult::Ok : IoResult::Error));
            break;
        }
        case proto::Msg::Read: {
            uint32_t length;
            int32_t timeoutMs;
            if (!r.U32(h) || !r.U32(length) || !r.I32(timeoutMs) || !r.Done() || length > proto::kMaxReportBytes)
                return false;
            // Only the handle's existence matters here. If its interface is gone, the read is
            // still queued and CompleteReads ends it with an error in the same pass.
            if (!c.handles.count(h) || c.Waiting() >= kMaxPendingReads) {
                w.U8(static_cast<uint8_t>(IoResult::Error)).Bytes(nullptr, 0);
                break;
            }
            // A negative time-out waits without limit. With 0 the deadline is now, so the read
            // takes a report that is there by the end of this pass, or else times out.
            c.reads.push_back({f.id, h, length, timeoutMs < 0 ? -1 : clock.SteadyMs() + timeoutMs});
            return true;  // answered when a report comes or the time-out runs out
        }
        case proto::Msg::GetFeature: {
            uint8_t id;
            uint32_t length;
            // Length 0 is refused because the first byte of the buffer carries the report id to
            // the model.
            if (!r.U32(h) || !r.U8(id) || !r.U32(length) || !r.Done() || length == 0 || length > proto::kMaxReportBytes)
                return false;
            ServerHandle* sh = Usable(c, h);
            Bytes report(length, 0);
            report[0] = id;
            const bool ok = sh && sh->iface->model->OnGetFeature(report);
            // The model may have changed the size of the report; the client gets exactly the
            // length it asked for, cut or filled with zeros.
            report.resize(length, 0);
            w.U8(ok ? 1 : 0);
            if (ok)
                w.Bytes(report);
            else
                w.Bytes(nullptr, 0);
            break;
        }
        case proto::Msg::SetFeature: {
            Bytes report;
            if (!r.U32(h) || !r.Bytes(report) || !r.Done()) return false;
            ServerHandle* sh = Usable(c, h);
            w.U8(sh && !report.empty() && sh->iface->model->OnSetFeature(report) ? 1 : 0);
            break;
        }
        case proto::Msg::String: {
            uint8_t which;
            if (!r.U32(h) || !r.U8(which) || !r.Done() || which > 1) return false;
            ServerHandle* sh = Usable(c, h);
            std::u16string text;
            if (sh) text = which ? sh->iface->model->Product() : sh->iface->model->Manufacturer();
            const Bytes bytes = Utf16LeBytes(text);
            // An empty string is reported as a failure, so a missing handle and a device without
            // that string look the same to the client.
            w.U8(text.empty() ? 0 : 1).Bytes(bytes);
            break;
        }
        case proto::Msg::Caps: {
            if (!r.U32(h) || !r.Done()) return false;
            // Does not use Usable, because an interface without a model can still tell its report
            // lengths. When the answer is no, the fields are sent with their defaults so that the
            // reply keeps its form.
            auto it = c.handles.find(h);
            const bool ok =
                it != c.handles.end() && it->second.iface->present && it->second.iface->options.capsAvailable;
            InterfaceInfo i = ok ? it->second.iface->info : InterfaceInfo{};
            w.U8(ok ? 1 : 0).U16(i.usagePage).U16(i.usage);
            w.U16(i.inputReportLength).U16(i.outputReportLength).U16(i.featureReportLength);
            break;
        }
        case proto::Msg::NodeStatus: {
            std::string path;
            if (!r.Text(path) || !r.Done()) return false;
            // Looked up by path, so no open handle is needed. An unknown path and an interface
            // without a status give the same answer, 0.
            auto i = Find(path);
            std::optional<uint32_t> status = i ? i->options.nodeStatus : std::nullopt;
            w.U8(status ? 1 : 0).U32(status.value_or(0));
            break;
        }
        case proto::Msg::SetStarted: {
            std::string hardwareId;
            uint8_t started;
            if (!r.Text(hardwareId) || !r.U8(started) || !r.Done() || started > 1) return false;
            auto controller = ControllerOf(hardwareId);
            // Leaving or returning may change the interface list and queue device events during
            // this very call, so clients can see those events before this reply.
            if (controller) {
                if (started)
                    controller->Return();
                else
                    controller->Leave();
            }
            w.U8(controller ? 1 : 0);
            break;
        }
        case proto::Msg::Touch: {
            uint8_t on;
            if (!r.U8(on) || !r.Done() || on > 1) return false;
            c.touch = on == 1;
            return true;
        }
        // These go from server to client only, so arriving as requests they are malformed.
        case proto::Msg::DeviceEvent:
        case proto::Msg::TouchReport: return false;
        }
        // Held replies count towards the same limit as waiting reads. At the limit the reply is
        // sent at once and its delay is given up, so the queue cannot grow further.
        if (delay.ms() > 0 && c.Waiting() < kMaxPendingReads) {
            // Replies keep their order: one never overtakes a later-due one.
            int64_t due = clock.SteadyMs() + delay.ms();
            // Keeps the queue sorted, as Run looks only at its front. If one reply is due at 1500
            // and the next would be due at 1110, the second is raised to 1500 and both go out
            // then, in order.
            if (!c.delayed.empty()) due = std::max(due, c.delayed.back().due);
            c.delayed.push_back({due, w.Frame()});
            return true;
        }
        c.Queue(w);
        return true;
    }

    // Take input from the models somebody waits on and hand every report
    // to all handles of its interface (and to the touch subscribers).
    void PumpInputs() {
        const bool touchWanted = std::any_of(connections.begin(), connections.end(), [](const auto& entry) {
            return entry.second->touch && !entry.second->dead;
        });
        // Taking input can make a controller leave or return, which changes ifaces. The copy keeps
        // the iteration valid, and present is tested for interfaces that were removed meanwhile.
        const auto copy = ifaces;
        for (const auto& i : copy) {
            if (!i->present || !i->model) continue;
            const bool touch = touchWanted && IsTouchCollection(i->info);
            // The need is tested again after each report. Without touch subscribers only as many
            // are taken as it needs to give each waiting handle something; the rest stays in the
            // model.
            for (int n = 0; n < kTakesPerPass && (touch || Starving(*i)); ++n) {
                auto report = i->model->TakeInput();
                if (!report || report->empty()) break;
                for (auto& [fd, c] : connections) {
                    for (auto& [id, sh] : c->handles) {
                        if (sh.iface != i) continue;
                        // With 64 reports waiting, the next one pushes out the oldest, so a client
                        // that reads late gets the newest 64.
                        if (sh.inputs.size() >= kHandleQueue) sh.inputs.pop_front();
                        sh.inputs.push_back(*report);
                    }
                    if (touch && c->touch) {
                        proto::Writer w(proto::Msg::TouchReport, 0);
                        w.U16(i->info.vendorId).U16(i->info.productId).Text(i->info.devicePath).Bytes(*report);
                        c->Queue(w);
                    }
                }
            }
        }
    }

    // A read waits on a handle of the interface that has nothing queued.
    bool Starving(const Iface& i) {
        for (auto& [fd, c] : connections) {
            for (const PendingRead& rd : c->reads) {
                auto it = c->handles.find(rd.handle);
                // Looks at empty queues, not at the number of reads. A handle with two reads and
                // one queued report does not count; CompleteReads serves the first read and the
                // next pass takes a report for the second.
                if (it != c->handles.end() && it->second.iface.get() == &i && it->second.inputs.empty()) return true;
            }
        }
        return false;
    }

    void CompleteReads() {
        const int64_t now = clock.SteadyMs();
        for (auto& [fd, c] : connections) {
            for (auto it = c->reads.begin(); it != c->reads.end();) {
                auto h = c->handles.find(it->handle);
                IoResult result;
                Bytes data;
                // The order of the tests decides. A removed interface ends the read even if
                // reports are still queued, and a queued report is delivered even if the deadline
                // has just passed.
                if (h == c->handles.end() || !h->second.iface->present) {
                    result = IoResult::Error;
                } else if (!h->second.inputs.empty()) {
                    result = IoResult::Ok;
                    data = std::move(h->second.inputs.front());
                    h->second.inputs.pop_front();
                    // The bytes beyond the asked length are lost: a report of 64 bytes read with
                    // length 10 gives the first 10, and the next read starts with the next report.
                    if (data.size() > it->length) data.resize(it->length);
                } else if (it->deadline >= 0 && now >= it->deadline) {
                    result = IoResult::Timeout;
                } else {
                    ++it;
                    continue;
                }
                proto::Writer w(proto::ReplyOf(proto::Msg::Read), it->request);
                w.U8(static_cast<uint8_t>(result)).Bytes(data);
                c->Queue(w);
                it = c->reads.erase(it);
            }
        }
    }
};

namespace {

// The socket's folder exists (made when missing), is a folder of ours and
// nobody else may enter it.
bool PrivateFolder(const std::string& dir, std::string* error) {
    // The folder is checked below even when it was just created here, so both ways end with the
    // same conditions.
    if (!plat::DirExists(dir) && !plat::MakeDirs(dir, 0700)) {
        *error = "cannot create the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is refused. The mask 077 covers
    // all rights of group and others; mode 0750, for example, fails.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = "the folder " + dir + " of the socket must be yours and closed to others (mode 0700)";
        return false;
    }
    return true;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr, std::string* error) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // One byte must be left for the terminating zero, which the copy below includes, so a path as
    // long as sun_path is already too long.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        *error = "the socket path \"" + path + "\" is empty or too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket left at path by a server that is gone is removed; a live one,
// or anything that is not a socket, keeps the path taken.
bool ClaimPath(const std::string& path, const sockaddr_un& addr, std::string* error) {
    struct stat st {};
    // Nothing at the path means it is free to bind.
    if (::lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISSOCK(st.st_mode)) {
        *error = path + " exists and is not a socket";
        return false;
    }
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connect succeeds only while some process listens on the socket. A file left behind refuses
    // it and is removed, because bind fails on a path that exists.
    const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
        *error = "another server is listening on " + path;
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

}  // namespace

// Opens nothing yet. Controllers and interfaces can be added before Start, and the first client
// then finds them in its enumeration.
SimServer::SimServer(Options options) : m_options(std::move(options)), m_core(std::make_shared<Core>(m_options)) {
    m_core->path = m_options.socketPath;
}

// The thread works on Core by plain reference, so it must have ended before m_core is released.
SimServer::~SimServer() { Stop(); }

bool SimServer::Start(std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    Core& core = *m_core;
    // Stays true until Stop has joined the thread, even if the loop ended by itself after a poll
    // error. Stop is needed before another Start.
    if (core.loop.joinable()) {
        *error = "already serving";
        return false;
    }
    const std::string& path = m_options.socketPath;
    sockaddr_un addr;
    if (!MakeAddress(path, addr, error)) return false;
    std::string dir = std::filesystem::path(path).parent_path().string();
    // A path without a folder lies in the current one, which must then meet the same conditions.
    if (dir.empty()) dir = ".";
    if (!PrivateFolder(dir, error) || !ClaimPath(path, addr, error)) return false;

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat st {};
    // bind creates the socket file, and its mode is set before listen, so nobody can connect while
    // it still has wider rights. The final lstat notes which file this is, for Stop to recognise
    // it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0 || ::lstat(path.c_str(), &st) != 0) {
        *error = "cannot serve on " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    core.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (core.wakeFd < 0) {
        *error = std::string("no event descriptor: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    // All fields the loop uses are set before the thread starts, so it can read them without a
    // lock. Clearing stop lets the server start again after a Stop.
    core.listenFd = fd;
    core.socketDev = st.st_dev;
    core.socketIno = st.st_ino;
    core.stop = false;
    core.timers->SetWakeFd(core.wakeFd);
    core.loop = std::thread([&core] { core.Run(); });
    return true;
}

void SimServer::Stop() {
    Core& core = *m_core;
    if (!core.loop.joinable()) return;
    // The flag must be set before the wake-up, or the loop could wake, find it still false and go
    // back to sleep without limit.
    core.stop = true;
    core.timers->Wake();
    core.loop.join();
    // Other threads may still schedule events, so the scheduler forgets the descriptor before it
    // is closed; otherwise a wake-up could write to an unrelated file that got the same number.
    core.timers->SetWakeFd(-1);
    ::close(core.wakeFd);
    ::close(core.listenFd);
    core.wakeFd = core.listenFd = -1;
    // Remove the socket only when it is still the one this server made.
    struct stat st {};
    // The path alone is no proof: if the file was deleted and another server made a new one there,
    // device and inode differ and that file is left alone.
    if (::lstat(core.path.c_str(), &st) == 0 && st.st_dev == core.socketDev && st.st_ino == core.socketIno)
        ::unlink(core.path.c_str());
}

// For controllers made outside and passed to Attach, so that their timed work runs on this
// server's thread. Events wait while the server is not running.
std::shared_ptr<Scheduler> SimServer::scheduler() { return m_core->timers; }

// The reference stays valid for the server's lifetime, because Attach puts the controller in
// Core's list.
SimController& SimServer::Add(Profile profile) {
    auto c = SimController::Create(std::move(profile), m_core->timers);
    Attach(c);
    return *c;
}

SimController& SimServer::Add(const ServedController& spec) {
    auto c = MakeServedController(spec, m_core->timers);
    Attach(c);
    return *c;
}

void SimServer::Attach(std::shared_ptr<SimController> controller) {
    // Core holds the controller and the controller holds this callback, so a strong reference
    // either way would form a cycle and neither would be freed. The raw pointer is valid whenever
    // the callback runs, as the controller itself makes the call.
    std::weak_ptr<Core> weak = m_core;
    SimController* raw = controller.get();
    controller->transcript().Keep(m_core->transcriptEntries);
    // Held from the subscription to the plug, so an event on another thread cannot change the
    // interface list in between.
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const int sub = controller->Subscribe([weak, raw](LinkEvent e) {
        if (auto core = weak.lock()) core->OnLink(*raw, e);
    });
    m_core->attached.push_back({controller, sub});
    // A controller that is away at this moment gets its interfaces when its Returned event comes.
    if (controller->Present()) m_core->Plug(*controller);
}

// Serves a model that belongs to no attached controller, so a SetStarted request does not find it.
// An interface already on the same path is replaced.
void SimServer::AddInterface(const InterfaceInfo& info, std::shared_ptr<plat::hid::DeviceModel> model,
                             const plat::hid::FixtureOptions& options) {
    m_core->Add(info, std::move(model), options);
}

bool SimServer::RemoveInterface(const std::string& devicePath) { return m_core->Remove(devicePath); }

// Takes effect for later opens; handles already open go on working. An unknown path is ignored,
// and a controller's next return starts again from the default results.
void SimServer::SetOpenResult(const std::string& devicePath, Access access, OpenResult result) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    auto i = m_core->Find(devicePath);
    if (!i) return;
    switch (access) {
    case Access::None: i->options.openNone = result; break;
    case Access::Read: i->options.openRead = result; break;
    case Access::Write: i->options.openWrite = result; break;
    case Access::ReadWrite: i->options.openReadWrite = result; break;
    }
}

// nullopt makes clients see no status at all. For a controller's interface the value lasts until
// its next return or Stable event, which set the controller's own.
void SimServer::SetNodeStatus(const std::string& devicePath, std::optional<uint32_t> status) {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (auto i = m_core->Find(devicePath)) i->options.nodeStatus = status;
}

// Returns copies, so the caller can go through them without the lock while devices come and go.
std::vector<InterfaceInfo> SimServer::Interfaces() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    std::vector<InterfaceInfo> out;
    for (auto& i : m_core->ifaces) out.push_back(i->info);
    return out;
}

size_t SimServer::Connections() {
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return m_core->connections.size();
}

// The counter is atomic and read without the mutex. The difference of two readings tells how often
// the loop woke in between, which stays small when nothing is waiting.
uint64_t SimServer::LoopPasses() const { return m_core->passes.load(); }

}  // namespace sim
