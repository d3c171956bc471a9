#include "platform/hid/SocketBus.h"

#include "platform/Dispatcher.h"
#include "platform/hid/HidNames.h"
#include "platform/hid/SimProtocol.h"
#include "platform/hid/Subscribers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <thread>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::hid {

namespace {

using simproto::Msg;
using simproto::Reader;
using simproto::Writer;
using Body = std::vector<uint8_t>;

// An enumeration holds at most this many interfaces.
constexpr uint32_t kMaxInterfaces = 4096;

// How long a client may read the socket for its own replies before the
// service thread takes the socket back for events and input reports.
constexpr int64_t kLingerMs = 5;
// How often a lost server is tried again while device events are wanted.
constexpr int64_t kRetryMs = 500;
// How long the greeting of a server that did not answer last time may take.
constexpr int64_t kProbeMs = 100;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The one connection of a process to the kvx-sim server.
//
// Who reads the socket: a thread that waits for the reply of a transfer
// reads it itself (the socket's reading side is one token, taken under the
// lock), so a round trip costs two wake-ups: the server's and the caller's.
// Frames that are not its reply (another caller's, a read's, device events,
// touch reports) it hands on as it meets them. While no transfer is under
// way, the service thread holds the token, so events and input reports are
// delivered while nobody asks; a caller takes the token from it with a kick
// on an event descriptor. Reads of input reports, which may wait long, never
// take the token.
//
// The service thread also stands in for the device manager: when the
// connection is lost it raises a removal for every interface that was
// present, and while somebody listens for device events it connects again
// every kRetryMs, raising an arrival for every interface once the server
// serves again.
class SocketClient {
public:
    SocketClient(std::string path, int64_t replyMs)
        : m_path(std::move(path)), m_replyMs(replyMs), m_kick(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~SocketClient() {
        {
            std::lock_guard<std::mutex> wlock(m_writeMutex);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
            if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
            NotifyAllLocked();
            m_serviceCv.notify_all();
        }
        Kick();
        if (m_service.joinable()) m_service.join();
        if (m_fd >= 0) ::close(m_fd);
        if (m_kick >= 0) ::close(m_kick);
    }

    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // The epoch of the live connection (made now when there is none), 0
    // when the server cannot be reached.
    uint64_t EnsureConnected() { return Reconnect(); }

    // Send a request and wait for its reply body: the transfer's own time
    // (waitMs, < 0 without limit) and the reply time beyond it. A read also
    // ends (nullopt) when *cancels moves from cancelGen.
    //
    // A reply that does not come in time means the server has stopped
    // answering: that is said once, and the connection is dropped, so that
    // every later transfer fails at once instead of waiting out its own
    // reply time (the next enumeration connects again).
    std::optional<Body> Call(uint64_t epoch, Msg type, int64_t waitMs, const std::function<void(Writer&)>& body,
                             const std::atomic<uint64_t>* cancels = nullptr, uint64_t cancelGen = 0) {
        Waiter w;
        w.reply = simproto::ReplyOf(type);
        // A read of input reports may wait long: it leaves the socket to
        // the others.
        w.readsItself = type != Msg::Read;
        int64_t replyMs = m_replyMs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_connected || m_epoch != epoch) return std::nullopt;
            // A server that failed to answer gets only a short look at its
            // greeting when it is tried again; one that answers is taken back.
            if (type == Msg::Hello && m_unanswered) replyMs = std::min(m_replyMs, kProbeMs);
            w.id = m_nextId++;
            if (m_nextId == 0) m_nextId = 1;
            m_waiters[w.id] = &w;
            if (w.readsItself) {
                ++m_ownCalls;
                if (m_servicePolling) Kick();
            }
        }
        Writer writer(type, w.id);
        body(writer);
        const bool sent = Write(epoch, writer.Frame());
        const int64_t deadline = waitMs < 0 ? -1 : SteadyMs() + waitMs + replyMs;
        bool timedOut = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        // A request that could not be sent ends the connection.
        if (!sent) LoseLocked(epoch, lock);
        auto ended = [&] {
            return w.done || !m_connected || m_epoch != epoch || m_closing || (cancels && cancels->load() != cancelGen);
        };
        while (sent && !ended()) {
            const int64_t left = deadline < 0 ? -1 : deadline - SteadyMs();
            if (deadline >= 0 && left <= 0) {
                timedOut = true;
                break;
            }
            if (w.readsItself && !m_reading) {
                ReadAsOwner(lock, epoch, left);
                continue;
            }
            if (left < 0)
                w.cv.wait(lock);
            else
                w.cv.wait_for(lock, std::chrono::milliseconds(left));
        }
        m_waiters.erase(w.id);
        if (w.readsItself) {
            --m_ownCalls;
            m_lastOwnCallMs = SteadyMs();
        }
        if (timedOut) {
            m_unanswered = true;
            m_unansweredAtMs = SteadyMs();
            lock.unlock();
            Warn("kvx-sim at " + m_path + " did not answer within " + std::to_string(waitMs + replyMs) +
                 " ms; connection dropped, its controllers are lost");
            Drop(epoch, true);
            return std::nullopt;
        }
        if (w.done) m_unanswered = false;
        if (!w.done) return std::nullopt;
        return std::move(w.body);
    }

    // A request without a reply.
    void Send(uint64_t epoch, Msg type, const std::function<void(Writer&)>& body) {
        Writer writer(type, 0);
        body(writer);
        Write(epoch, writer.Frame());
    }

    // The epoch of the live connection, 0 when there is none (no attempt
    // to connect).
    uint64_t CurrentEpoch() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connected ? m_epoch : 0;
    }

    // Wake the callers waiting for a reply (a cancelled read ends).
    void Wake() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            NotifyAllLocked();
        }
        Kick();
    }

    // The interfaces of the server (nullopt when the reply failed); they
    // count as present from now on.
    std::optional<std::vector<InterfaceInfo>> Enumerate(uint64_t epoch) {
        auto reply = Call(epoch, Msg::Enumerate, 0, [](Writer&) {});
        if (!reply) return std::nullopt;
        Reader r(*reply);
        uint32_t n;
        if (!r.U32(n) || n > kMaxInterfaces) return std::nullopt;
        std::vector<InterfaceInfo> out(n);
        for (auto& info : out)
            if (!r.Info(info)) return std::nullopt;
        if (!r.Done()) return std::nullopt;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_epoch == epoch) {
            m_present.clear();
            for (const auto& info : out) m_present.insert(info.devicePath);
        }
        return out;
    }

    // Device events are wanted from now on: a lost server is looked for.
    int SubscribeEvents(std::function<void(const DeviceEvent&)> cb) {
        const int id = m_events.Add(std::move(cb));
        Reconnect();
        std::lock_guard<std::mutex> lock(m_mutex);
        StartServiceLocked();
        m_serviceCv.notify_all();
        return id;
    }

    Subscribers<DeviceEvent>& events() { return m_events; }
    Subscribers<TouchReport>& touch() { return m_touch; }
    // Held while touch subscriptions change, so that the server's
    // subscription follows the count.
    std::mutex& touchMutex() { return m_touchMutex; }

private:
    struct Waiter {
        uint32_t id = 0;
        uint8_t reply = 0;
        bool readsItself = false;
        bool done = false;
        Body body;
        std::condition_variable cv;
    };

    // The connection, made again when it was lost: one attempt at a time,
    // by a caller or by the service thread. A connection the service
    // thread makes, or any after the first, raises arrivals.
    uint64_t Reconnect(bool fromService = false) {
        std::lock_guard<std::mutex> connectLock(m_connectMutex);
        bool announce;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_closing) return 0;
            if (m_connected) return m_epoch;
            // The lost connection's socket is closed once nobody reads it.
            m_tokenCv.wait(lock, [this] { return !m_reading || m_closing; });
            if (m_closing) return 0;
            // A server that failed to answer less than a reply time ago is
            // not asked again yet: the reconnection fails at once.
            if (m_unanswered && SteadyMs() - m_unansweredAtMs < m_replyMs) return 0;
            announce = m_everConnected || fromService;
        }
        const uint64_t epoch = Connect();
        if (!epoch) return 0;
        // The server must speak this protocol.
        auto reply = Call(epoch, Msg::Hello, 0, [](Writer& w) { w.U32(simproto::kVersion); });
        if (!reply && TimedOut(epoch)) return 0;  // said so already
        const Body body = reply.value_or(Body{});
        Reader r(body);
        uint32_t version = 0;
        if (!reply || !r.U32(version) || !r.Done() || version != simproto::kVersion) {
            Warn("the server at " + m_path + " refused the connection or speaks another protocol");
            Drop(epoch);
            return 0;
        }
        {
            std::lock_guard<std::mutex> touchLock(m_touchMutex);
            if (m_touch.Count() > 0) Send(epoch, Msg::Touch, [](Writer& w) { w.U8(1); });
        }
        // Back after a loss: what it serves arrives, as a device does.
        if (announce && m_events.Count() > 0) {
            if (auto list = Enumerate(epoch))
                for (const auto& info : *list) m_events.PostAll(DeviceEvent{DeviceEvent::Arrival, info.devicePath});
        }
        return epoch;
    }

    uint64_t Connect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (m_path.empty() || m_path.size() >= sizeof addr.sun_path) {
            Warn("\"" + m_path + "\" is not a usable socket path");
            return 0;
        }
        std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
        // Connected without waiting: a server that takes no connections
        // (its queue full) is not waited for.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            Warn(std::string("no socket: ") + std::strerror(errno));
            return 0;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            Warn("kvx-sim is not reachable at " + m_path + " (" + std::strerror(errno) +
                 "); no controller will be found");
            ::close(fd);
            return 0;
        }
        uint64_t epoch;
        {
            std::lock_guard<std::mutex> wlock(m_writeMutex);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_fd >= 0) ::close(m_fd);
            m_fd = fd;
            epoch = ++m_epoch;
            m_connected = true;
            m_everConnected = true;
            m_in = simproto::FrameBuffer{};
            m_present.clear();
            StartServiceLocked();
            m_serviceCv.notify_all();
        }
        return epoch;
    }

    // With the lock held and the token free: take the token, wait up to
    // leftMs (< 0: without limit) for the socket and hand on what came.
    void ReadAsOwner(std::unique_lock<std::mutex>& lock, uint64_t epoch, int64_t leftMs) {
        m_reading = true;
        const int fd = m_fd;
        lock.unlock();
        const bool alive = ReadSome(fd, leftMs);
        lock.lock();
        m_reading = false;
        NotifyTokenLocked();
        if (!alive) LoseLocked(epoch, lock);
    }

    // Wait up to ms for the socket (or a kick) and hand on the frames that
    // came; false when the connection ended or sent what the protocol does
    // not allow. Only the token's holder calls it.
    bool ReadSome(int fd, int64_t ms) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_kick, POLLIN, 0}};
        const int timeout = ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(ms, 60000));
        if (::poll(p, 2, timeout) <= 0) return true;
        if (p[1].revents & POLLIN) {
            uint64_t n;
            (void)!::read(m_kick, &n, sizeof n);
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
        uint8_t buf[16384];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        m_in.Append(buf, static_cast<size_t>(n));
        simproto::Frame f;
        simproto::FrameBuffer::Status s;
        while ((s = m_in.Next(f)) == simproto::FrameBuffer::Status::Frame)
            if (!Deliver(f)) {
                Warn("malformed data from kvx-sim; connection closed");
                return false;
            }
        if (s == simproto::FrameBuffer::Status::Malformed) {
            Warn("malformed data from kvx-sim; connection closed");
            return false;
        }
        return true;
    }

    // The service thread: holds the socket while no transfer reads it, and
    // looks for a lost server while device events are wanted.
    void Serve() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_closing) {
            if (!m_connected) {
                if (m_events.Count() == 0) {
                    m_serviceCv.wait(lock);
                    continue;
                }
                m_serviceCv.wait_for(lock, std::chrono::milliseconds(kRetryMs));
                if (m_closing || m_connected) continue;
                lock.unlock();
                Reconnect(true);
                lock.lock();
                continue;
            }
            const int64_t idle = SteadyMs() - m_lastOwnCallMs;
            if (m_ownCalls > 0 || m_reading || idle < kLingerMs) {
                m_serviceCv.wait_for(lock, std::chrono::milliseconds(kLingerMs));
                continue;
            }
            m_servicePolling = true;
            const uint64_t epoch = m_epoch;
            m_reading = true;
            const int fd = m_fd;
            lock.unlock();
            const bool alive = ReadSome(fd, -1);
            lock.lock();
            m_reading = false;
            m_servicePolling = false;
            NotifyTokenLocked();
            if (!alive) LoseLocked(epoch, lock);
        }
    }

    // The connection of epoch is lost: every caller's wait ends, and the
    // interfaces it served are removed.
    void LoseLocked(uint64_t epoch, std::unique_lock<std::mutex>& lock) {
        if (m_epoch != epoch || !m_connected) return;
        m_connected = false;
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
        NotifyAllLocked();
        m_serviceCv.notify_all();
        std::set<std::string> gone;
        gone.swap(m_present);
        lock.unlock();
        for (const std::string& name : gone) m_events.PostAll(DeviceEvent{DeviceEvent::RemoveComplete, name});
        lock.lock();
    }

    // End the connection of epoch: it counts as lost at once, so that no
    // caller waits on it.
    void Drop(uint64_t epoch, bool timedOut = false) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_epoch != epoch) return;
        if (timedOut) m_timedOutEpoch = epoch;
        LoseLocked(epoch, lock);
    }

    bool TimedOut(uint64_t epoch) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timedOutEpoch == epoch;
    }

    bool Write(uint64_t epoch, const std::string& frame) {
        // Held for the whole frame, so that frames of several threads do not mix and ReadLoop,
        // which needs this lock, cannot close fd meanwhile. m_mutex is held only to fetch fd, so
        // replies are delivered during a long send.
        std::lock_guard<std::mutex> wlock(m_writeMutex);
        int fd;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_connected || m_epoch != epoch || m_fd < 0) return false;
            fd = m_fd;
        }
        size_t done = 0;
        while (done < frame.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
            // send may take only part: of 100 bytes, 60 taken leave done at 60, and the next round
            // sends 40.
            ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            // Part of the frame may be out already, and the next frame would then be read as its
            // rest, so the connection is given up. The shutdown also wakes the reader, which marks
            // it lost.
            if (n <= 0) {
                ::shutdown(fd, SHUT_RDWR);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Hand one frame from the server to its waiter or its subscribers;
    // false when it is malformed.
    bool Deliver(const simproto::Frame& f) {
        if (!simproto::IsFromServer(f.type)) return false;
        Reader r(f.body);
        if (f.type == static_cast<uint8_t>(Msg::DeviceEvent)) {
            uint32_t kind;
            DeviceEvent e;
            if (!r.U32(kind) || !r.Text(e.interfaceName) || !r.Done()) return false;
            if (kind != DeviceEvent::Arrival && kind != DeviceEvent::RemovePending &&
                kind != DeviceEvent::RemoveComplete && kind != DeviceEvent::ConfigChanged)
                return false;
            e.kind = static_cast<DeviceEvent::Kind>(kind);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (e.kind == DeviceEvent::Arrival) m_present.insert(e.interfaceName);
                if (e.kind == DeviceEvent::RemoveComplete) m_present.erase(e.interfaceName);
            }
            m_events.PostAll(e);
            return true;
        }
        if (f.type == static_cast<uint8_t>(Msg::TouchReport)) {
            TouchReport t;
            if (!r.U16(t.vendorId) || !r.U16(t.productId) || !r.Text(t.devicePath) || !r.Bytes(t.data) || !r.Done())
                return false;
            m_touch.PostAll(t);
            return true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_waiters.find(f.id);
        if (it == m_waiters.end()) return true;  // a reply nobody waits for any more
        if (it->second->reply != f.type) return false;
        it->second->body = f.body;
        it->second->done = true;
        it->second->cv.notify_one();
        return true;
    }

    void StartServiceLocked() {
        if (!m_service.joinable() && !m_closing) m_service = std::thread([this] { Serve(); });
    }

    void NotifyAllLocked() {
        for (auto& [id, w] : m_waiters) w->cv.notify_one();
        m_tokenCv.notify_all();
    }

    // The token is free: the callers that read for themselves may take it.
    void NotifyTokenLocked() {
        for (auto& [id, w] : m_waiters)
            if (w->readsItself && !w->done) w->cv.notify_one();
        m_tokenCv.notify_all();
    }

    void Kick() {
        if (m_kick < 0) return;
        uint64_t one = 1;
        (void)!::write(m_kick, &one, sizeof one);
    }

    // One message per kind of trouble, so that a program that keeps asking
    // does not flood standard error.
    void Warn(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_warnMutex);
        // Only a repeat of the last text is held back: A, A, B, A prints A, B, A. A successful
        // connection does not clear it.
        if (m_warned == text) return;
        m_warned = text;
        std::fprintf(stderr, "KVX431X_HID: %s\n", text.c_str());
    }

    const std::string m_path;
    const int64_t m_replyMs;              // how long a reply may take beyond the transfer's own time
    const int m_kick;                     // wakes the token's holder
    std::mutex m_connectMutex;            // one connection attempt at a time
    std::mutex m_writeMutex;              // whole frames on the socket; taken before m_mutex
    std::mutex m_mutex;                   // the fields below
    std::condition_variable m_tokenCv;    // the token was given back
    std::condition_variable m_serviceCv;  // the service thread has something to look at
    int m_fd = -1;
    uint64_t m_epoch = 0;
    uint64_t m_timedOutEpoch = 0;
    bool m_unanswered = false;     // the last reply waited for did not come ...
    int64_t m_unansweredAtMs = 0;  // ... when it was due
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_closing = false;
    bool m_reading = false;         // somebody holds the token
    bool m_servicePolling = false;  // the service thread holds it
    int m_ownCalls = 0;             // transfers reading their own replies
    int64_t m_lastOwnCallMs = 0;
    simproto::FrameBuffer m_in;  // used by the token's holder
    std::set<std::string> m_present;
    uint32_t m_nextId = 1;
    std::map<uint32_t, Waiter*> m_waiters;
    std::thread m_service;
    Subscribers<DeviceEvent> m_events;
    Subscribers<TouchReport> m_touch;
    std::mutex m_touchMutex;
    std::mutex m_warnMutex;
    std::string m_warned;
};

// Reads the reply of a transfer that answers with one status byte.
std::optional<uint8_t> StatusOf(const std::optional<Body>& reply) {
    if (!reply) return std::nullopt;
    Reader r(*reply);
    uint8_t v;
    if (!r.U8(v) || !r.Done()) return std::nullopt;
    return v;
}

class SocketHandle : public Handle {
public:
    SocketHandle(std::shared_ptr<SocketClient> client, uint64_t epoch, uint32_t handle)
        : m_client(std::move(client)), m_epoch(epoch), m_handle(handle) {}

    ~SocketHandle() override {
        m_client->Send(m_epoch, Msg::Close, [this](Writer& w) { w.U32(m_handle); });
    }

    IoResult WriteOutput(const uint8_t* data, size_t len, int timeoutMs) override {
        if (len == 0 || len > simproto::kMaxReportBytes) return IoResult::Error;
        // A negative time-out does not mean forever here: it becomes 0, and the reply time alone
        // limits the wait.
        auto reply = m_client->Call(m_epoch, Msg::Output, std::max(timeoutMs, 0),
                                    [&](Writer& w) { w.U32(m_handle).Bytes(data, len); });
        auto v = StatusOf(reply);
        return v && *v <= static_cast<uint8_t>(IoResult::Error) ? static_cast<IoResult>(*v) : IoResult::Error;
    }

    IoResult ReadInput(uint8_t* buf, size_t len, size_t* got, int timeoutMs) override {
        *got = 0;
        if (len == 0) return IoResult::Error;
        // Taken before the request goes out, so that a CancelIo from now on ends this read, while
        // one that came earlier does not.
        const uint64_t gen = m_cancels.load();
        auto reply = m_client->Call(
            m_epoch, Msg::Read, timeoutMs < 0 ? -1 : timeoutMs,
            [&](Writer& w) {
                w.U32(m_handle)
                    .U32(static_cast<uint32_t>(std::min<size_t>(len, simproto::kMaxReportBytes)))
                    .I32(timeoutMs);
            },
            &m_cancels, gen);
        if (!reply) return IoResult::Error;
        Reader r(*reply);
        uint8_t res;
        Body data;
        if (!r.U8(res) || !r.Bytes(data) || !r.Done() || res > static_cast<uint8_t>(IoResult::Error))
            return IoResult::Error;
        if (res != static_cast<uint8_t>(IoResult::Ok)) return static_cast<IoResult>(res);
        const size_t n = std::min(len, data.size());
        if (n) std::memcpy(buf, data.data(), n);
        *got = n;
        return IoResult::Ok;
    }

    bool GetFeature(uint8_t* buf, size_t len) override {
        if (len == 0 || len > simproto::kMaxReportBytes) return false;
        auto reply = m_client->Call(m_epoch, Msg::GetFeature, 0,
                                    [&](Writer& w) { w.U32(m_handle).U8(buf[0]).U32(static_cast<uint32_t>(len)); });
        Body report;
        if (!OkWithBytes(reply, report)) return false;
        // Fills all of buf whatever came: for len 64, a reply of 10 bytes gets 54 zeros behind it,
        // and one of 70 loses 6.
        report.resize(len, 0);
        std::memcpy(buf, report.data(), len);
        return true;
    }

    bool SetFeature(const uint8_t* buf, size_t len) override {
        if (len == 0 || len > simproto::kMaxReportBytes) return false;
        auto reply = m_client->Call(m_epoch, Msg::SetFeature, 0, [&](Writer& w) { w.U32(m_handle).Bytes(buf, len); });
        auto v = StatusOf(reply);
        return v && *v == 1;
    }

    bool GetManufacturerString(uint8_t* buf, size_t len) override { return String(buf, len, 0); }
    bool GetProductString(uint8_t* buf, size_t len) override { return String(buf, len, 1); }

    bool GetCapabilities(Caps* caps) override {
        auto reply = m_client->Call(m_epoch, Msg::Caps, 0, [&](Writer& w) { w.U32(m_handle); });
        if (!reply) return false;
        Reader r(*reply);
        uint8_t ok;
        // Read into a local copy, so that *caps keeps its old value when the reply does not parse
        // or ok is not 1.
        Caps c;
        if (!r.U8(ok) || !r.U16(c.usagePage) || !r.U16(c.usage) || !r.U16(c.inputReportLength) ||
            !r.U16(c.outputReportLength) || !r.U16(c.featureReportLength) || !r.Done() || ok != 1)
            return false;
        *caps = c;
        return true;
    }

    // The transfers on handles of this connection go in one request per
    // share of at most kMaxReportBytes; others run one by one.
    size_t RunFeatureTransfers(std::vector<FeatureTransfer>& list) override {
        std::vector<uint32_t> ids;
        for (const FeatureTransfer& t : list) {
            auto* h = t.handle ? dynamic_cast<SocketHandle*>(t.handle) : this;
            if (!h || h->m_client != m_client || h->m_epoch != m_epoch || t.report.empty() ||
                t.report.size() > simproto::kMaxReportBytes)
                return Handle::RunFeatureTransfers(list);
            ids.push_back(h->m_handle);
        }
        size_t done = 0;
        while (done < list.size()) {
            size_t end = done, bytes = 4;
            while (end < list.size() && end - done < simproto::kMaxFeatureTransfers) {
                const size_t more = 5 + (list[end].get ? 6 : 4 + list[end].report.size());
                if (end > done && bytes + more > simproto::kMaxReportBytes) break;
                bytes += more;
                ++end;
            }
            const size_t ran = RunShare(list, ids, done, end);
            done += ran;
            if (done < end) break;
        }
        return done;
    }

    // The counter moves first, so that the woken read sees the change and ends without waiting for
    // the server. The server is told last, and a reply it still sends is dropped in Deliver.
    void CancelIo() override {
        ++m_cancels;
        m_client->Wake();
        m_client->Send(m_epoch, Msg::Cancel, [this](Writer& w) { w.U32(m_handle); });
    }

private:
    // Transfers [from, to) of list in one request: how many succeeded.
    size_t RunShare(std::vector<FeatureTransfer>& list, const std::vector<uint32_t>& ids, size_t from, size_t to) {
        auto reply = m_client->Call(m_epoch, Msg::Features, 0, [&](Writer& w) {
            w.U32(static_cast<uint32_t>(to - from));
            for (size_t i = from; i < to; ++i) {
                const FeatureTransfer& t = list[i];
                w.U8(t.get ? 1 : 0).U32(ids[i]);
                if (t.get)
                    w.U8(t.report[0]).U32(static_cast<uint32_t>(t.report.size())).U8(t.intactShare);
                else
                    w.Bytes(t.report);
            }
        });
        if (!reply) return 0;
        Reader r(*reply);
        uint32_t done, n;
        if (!r.U32(done) || !r.U32(n) || done > to - from) return 0;
        size_t reads = 0;
        for (size_t i = from; i < from + done; ++i) reads += list[i].get ? 1 : 0;
        if (n != reads) return 0;
        for (size_t i = from; i < from + done; ++i) {
            if (!list[i].get) continue;
            Body report;
            if (!r.Bytes(report)) return 0;
            report.resize(list[i].report.size(), 0);
            list[i].report = std::move(report);
        }
        return r.Done() ? done : 0;
    }

    static bool OkWithBytes(const std::optional<Body>& reply, Body& bytes) {
        if (!reply) return false;
        Reader r(*reply);
        uint8_t ok;
        return r.U8(ok) && r.Bytes(bytes) && r.Done() && ok == 1;
    }

    // UTF-16 little-endian with a terminating 0, cut to len bytes.
    bool String(uint8_t* buf, size_t len, uint8_t which) {
        auto reply = m_client->Call(m_epoch, Msg::String, 0, [&](Writer& w) { w.U32(m_handle).U8(which); });
        Body text;
        return OkWithBytes(reply, text) && CopyHidString(std::move(text), buf, len);
    }

    std::shared_ptr<SocketClient> m_client;
    const uint64_t m_epoch;
    const uint32_t m_handle;
    std::atomic<uint64_t> m_cancels{0};
};

class SocketBus : public Bus {
public:
    explicit SocketBus(std::shared_ptr<SocketClient> client) : m_client(std::move(client)) {}

    std::vector<InterfaceInfo> Enumerate() override {
        const uint64_t epoch = m_client->EnsureConnected();
        if (!epoch) return {};
        return m_client->Enumerate(epoch).value_or(std::vector<InterfaceInfo>{});
    }

    std::unique_ptr<Handle> Open(const std::string& devicePath, Access access, OpenResult* result) override {
        OpenResult dummy;
        OpenResult& res = result ? *result : dummy;
        // Stands for a path too long to send and for an unreachable server; from the request on,
        // the preset is Error.
        res = OpenResult::NotFound;
        if (devicePath.size() > simproto::kMaxTextBytes) return nullptr;
        const uint64_t epoch = m_client->EnsureConnected();
        if (!epoch) return nullptr;
        auto reply = m_client->Call(epoch, Msg::Open, 0,
                                    [&](Writer& w) { w.Text(devicePath).U8(static_cast<uint8_t>(access)); });
        res = OpenResult::Error;
        if (!reply) return nullptr;
        Reader r(*reply);
        uint8_t outcome, opened;
        uint32_t handle;
        if (!r.U8(outcome) || !r.U8(opened) || !r.U32(handle) || !r.Done() ||
            outcome > static_cast<uint8_t>(OpenResult::Error))
            return nullptr;
        res = static_cast<OpenResult>(outcome);
        // opened, not the outcome, decides whether there is a handle, so callers must test the
        // pointer.
        if (opened != 1) return nullptr;
        return std::make_unique<SocketHandle>(m_client, epoch, handle);
    }

    std::optional<uint32_t> NodeStatus(const std::string& devicePath) override {
        if (devicePath.size() > simproto::kMaxTextBytes) return std::nullopt;
        const uint64_t epoch = m_client->EnsureConnected();
        if (!epoch) return std::nullopt;
        auto reply = m_client->Call(epoch, Msg::NodeStatus, 0, [&](Writer& w) { w.Text(devicePath); });
        if (!reply) return std::nullopt;
        Reader r(*reply);
        uint8_t known;
        uint32_t status;
        if (!r.U8(known) || !r.U32(status) || !r.Done() || known != 1) return std::nullopt;
        return status;
    }

    bool SetDeviceStarted(const std::string& hardwareId, bool started) override {
        if (hardwareId.size() > simproto::kMaxTextBytes) return false;
        const uint64_t epoch = m_client->EnsureConnected();
        if (!epoch) return false;
        auto reply =
            m_client->Call(epoch, Msg::SetStarted, 0, [&](Writer& w) { w.Text(hardwareId).U8(started ? 1 : 0); });
        auto v = StatusOf(reply);
        return v && *v == 1;
    }

private:
    std::shared_ptr<SocketClient> m_client;
};

class SocketNotifier : public DeviceNotifier {
public:
    explicit SocketNotifier(std::shared_ptr<SocketClient> client) : m_client(std::move(client)) {}

    int Subscribe(std::function<void(const DeviceEvent&)> cb) override {
        (void)dispatcher();  // owned by the subscribing (UI) thread before any event is posted
        return m_client->SubscribeEvents(std::move(cb));
    }
    void Unsubscribe(int id) override { m_client->events().Remove(id); }

private:
    std::shared_ptr<SocketClient> m_client;
};

class SocketTouchSource : public TouchReportSource {
public:
    explicit SocketTouchSource(std::shared_ptr<SocketClient> client) : m_client(std::move(client)) {}

    int Subscribe(std::function<void(const TouchReport&)> cb) override {
        (void)dispatcher();
        // Must run before touchMutex is taken, because EnsureConnected locks the same mutex when
        // it connects. Without a server nothing is added and -1 is returned; real ids start at 1.
        const uint64_t epoch = m_client->EnsureConnected();
        if (!epoch) return -1;
        std::lock_guard<std::mutex> lock(m_client->touchMutex());
        int id = m_client->touch().Add(std::move(cb));
        if (m_client->touch().Count() == 1) m_client->Send(epoch, Msg::Touch, [](Writer& w) { w.U8(1); });
        return id;
    }

    void Unsubscribe(int id) override {
        std::lock_guard<std::mutex> lock(m_client->touchMutex());
        // An unknown id, such as one removed twice or the -1 of a failed Subscribe, ends here, as
        // does a removal that leaves others subscribed.
        if (!m_client->touch().Remove(id) || m_client->touch().Count() > 0) return;
        // Only a live connection has a subscription to end.
        m_client->Send(m_client->CurrentEpoch(), Msg::Touch, [](Writer& w) { w.U8(0); });
    }

    int Subscriptions() const override { return m_client->touch().Count(); }

private:
    std::shared_ptr<SocketClient> m_client;
};

}  // namespace

// The client lives until the last of the services and of the handles opened from them is gone; its
// destructor then ends the connection.
Services MakeSocketServices(const std::string& socketPath, int64_t replyMs) {
    auto client = std::make_shared<SocketClient>(socketPath, replyMs);
    return {std::make_shared<SocketBus>(client), std::make_shared<SocketNotifier>(client),
            std::make_shared<SocketTouchSource>(client)};
}

}  // namespace plat::hid
