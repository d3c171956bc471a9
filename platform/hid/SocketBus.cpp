/*
 * Implements the HID bus, device notifier and touch source over one Unix socket connection, which
 * SocketClient owns and the services and open handles share. A transfer goes through Call, which
 * registers a waiter, writes one frame and sleeps until the reader thread matches the reply by id
 * or the wait ends otherwise. Events and touch reports go from the reader straight to the
 * subscriber lists. Each connection gets a new epoch, and requests name theirs, so a handle number
 * of a lost connection cannot reach a later one. EnsureConnected must come first, since Call and
 * Send do not connect.
 */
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
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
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

// The one connection of a process to the kvx-sim server.
class SocketClient {
public:
    SocketClient(std::string path, int64_t replyMs) : m_path(std::move(path)), m_replyMs(replyMs) {}

    // The reader thread uses this object, so it must end before the members do. Shutting the
    // socket down makes its recv return; the join stands outside the locks because ReadLoop takes
    // both on its way out.
    ~SocketClient() {
        {
            std::lock_guard<std::mutex> wlock(m_writeMutex);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
            if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
        }
        if (m_reader.joinable()) m_reader.join();
    }

    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // The epoch of the live connection (made now when there is none), 0
    // when the server cannot be reached.
    uint64_t EnsureConnected() {
        std::lock_guard<std::mutex> connectLock(m_connectMutex);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closing) return 0;
            if (m_connected) return m_epoch;
        }
        // The join needs m_mutex to be free: after a time-out the reader may still have to take it
        // and close the old socket. Connect later assigns a new thread, and assigning over a
        // joinable one would end the process.
        if (m_reader.joinable()) m_reader.join();  // the lost connection's reader has ended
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
        // Touch subscribers outlive a connection, so a new one asks for reports again when some
        // are left. Under m_touchMutex the count cannot change between the test and the message.
        std::lock_guard<std::mutex> touchLock(m_touchMutex);
        if (m_touch.Count() > 0) Send(epoch, Msg::Touch, [](Writer& w) { w.U8(1); });
        return epoch;
    }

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
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_connected || m_epoch != epoch) return std::nullopt;
            // Ids skip 0, which Send uses for messages without a reply. The waiter lies on this
            // stack frame and is entered before the request is written, so that even the fastest
            // reply finds it.
            w.id = m_nextId++;
            if (m_nextId == 0) m_nextId = 1;
            m_waiters[w.id] = &w;
        }
        Writer writer(type, w.id);
        body(writer);
        bool sent = Write(epoch, writer.Frame());
        bool timedOut = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (sent) {
            auto ended = [&] {
                return w.done || !m_connected || m_epoch != epoch || m_closing ||
                       (cancels && cancels->load() != cancelGen);
            };
            // With the default reply time of 5000 ms, a read of 200 ms waits up to 5200 ms here.
            // wait_for gives false only when no ending holds at the deadline, so a reply arriving
            // just then still counts.
            if (waitMs < 0)
                m_cv.wait(lock, ended);
            else if (!m_cv.wait_for(lock, std::chrono::milliseconds(waitMs + m_replyMs), ended))
                timedOut = true;
        }
        // Erased under m_mutex, which Deliver holds while it fills a waiter, so no pointer to w is
        // left once this call returns.
        m_waiters.erase(w.id);
        if (timedOut) {
            // Drop takes m_writeMutex and then m_mutex, so keeping this lock would block the call
            // on itself.
            lock.unlock();
            Warn("kvx-sim at " + m_path + " did not answer within " + std::to_string(waitMs + m_replyMs) +
                 " ms; connection dropped, its controllers are lost");
            Drop(epoch, true);
            return std::nullopt;
        }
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
        // The lock matters though nothing changes under it: without it the notify could fall
        // between a waiter's test of its cancel counter and its sleep, and be missed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cv.notify_all();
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
        bool done = false;
        Body body;
    };

    uint64_t Connect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The terminating 0 must fit too: with the 108 bytes Linux gives sun_path, a path of 107
        // characters is accepted and one of 108 is refused.
        if (m_path.empty() || m_path.size() >= sizeof addr.sun_path) {
            Warn("\"" + m_path + "\" is not a usable socket path");
            return 0;
        }
        std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            Warn(std::string("no socket: ") + std::strerror(errno));
            return 0;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            Warn("kvx-sim is not reachable at " + m_path + " (" + std::strerror(errno) +
                 "); no controller will be found");
            ::close(fd);
            return 0;
        }
        uint64_t epoch;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fd = fd;
            epoch = ++m_epoch;
            m_connected = true;
        }
        // From here on the reader alone closes fd; other threads only shut it down.
        m_reader = std::thread([this, fd, epoch] { ReadLoop(fd, epoch); });
        return epoch;
    }

    // End the connection of epoch (its reader then closes it). After a
    // time-out it counts as lost at once, so that no caller waits on it.
    void Drop(uint64_t epoch, bool timedOut = false) {
        std::lock_guard<std::mutex> wlock(m_writeMutex);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_epoch != epoch) return;
        if (timedOut) {
            m_timedOutEpoch = epoch;
            m_connected = false;
            m_cv.notify_all();
        }
        // Shutting down instead of closing keeps the descriptor number taken until the reader is
        // done with it, so it cannot come to mean another file while recv uses it.
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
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

    void ReadLoop(int fd, uint64_t epoch) {
        simproto::FrameBuffer frames;
        uint8_t buf[16384];
        bool good = true;
        while (good) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            frames.Append(buf, static_cast<size_t>(n));
            simproto::Frame f;
            simproto::FrameBuffer::Status s;
            while (good && (s = frames.Next(f)) == simproto::FrameBuffer::Status::Frame) good = Deliver(f);
            if (s == simproto::FrameBuffer::Status::Malformed) good = false;
        }
        if (!good) Warn("malformed data from kvx-sim; connection closed");
        // The close and the reset of m_fd happen under both locks, so neither Write nor Drop can
        // use the number after it is free. The notify then ends the calls still waiting on this
        // connection.
        std::lock_guard<std::mutex> wlock(m_writeMutex);
        std::lock_guard<std::mutex> lock(m_mutex);
        ::close(fd);
        if (m_epoch == epoch) {
            m_fd = -1;
            m_connected = false;
        }
        m_cv.notify_all();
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
        // A cancelled read has erased its waiter, yet its reply may still arrive, so an unknown id
        // is no error. A known id with the wrong reply type is one.
        auto it = m_waiters.find(f.id);
        if (it == m_waiters.end()) return true;  // a reply nobody waits for any more
        if (it->second->reply != f.type) return false;
        it->second->body = f.body;
        it->second->done = true;
        m_cv.notify_all();
        return true;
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
    const int64_t m_replyMs;    // how long a reply may take beyond the transfer's own time
    // Locks nest in the order m_connectMutex, m_touchMutex, m_writeMutex, m_mutex; taking them in
    // another order can deadlock.
    std::mutex m_connectMutex;  // one connection attempt at a time
    std::mutex m_writeMutex;    // whole frames on the socket; taken before m_mutex
    std::mutex m_mutex;         // the fields below
    std::condition_variable m_cv;
    int m_fd = -1;
    uint64_t m_epoch = 0;
    uint64_t m_timedOutEpoch = 0;
    bool m_connected = false;
    bool m_closing = false;
    uint32_t m_nextId = 1;
    std::map<uint32_t, Waiter*> m_waiters;
    std::thread m_reader;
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

// A device opened on one connection. Its epoch is fixed, so it stays dead after a reconnect and
// the device must be opened anew. Its share of the client keeps that object alive.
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

    // The counter moves first, so that the woken read sees the change and ends without waiting for
    // the server. The server is told last, and a reply it still sends is dropped in Deliver.
    void CancelIo() override {
        ++m_cancels;
        m_client->Wake();
        m_client->Send(m_epoch, Msg::Cancel, [this](Writer& w) { w.U32(m_handle); });
    }

private:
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

// Each method goes through EnsureConnected first, so using the bus is what brings a lost
// connection back; handles do not reconnect.
class SocketBus : public Bus {
public:
    explicit SocketBus(std::shared_ptr<SocketClient> client) : m_client(std::move(client)) {}

    std::vector<InterfaceInfo> Enumerate() override {
        std::vector<InterfaceInfo> out;
        const uint64_t epoch = m_client->EnsureConnected();
        if (!epoch) return out;
        auto reply = m_client->Call(epoch, Msg::Enumerate, 0, [](Writer&) {});
        if (!reply) return out;
        Reader r(*reply);
        uint32_t n;
        // Checked before the resize, so that a bad count cannot ask for huge memory: 4096 is
        // taken, 4097 gives an empty list.
        if (!r.U32(n) || n > kMaxInterfaces) return out;
        out.resize(n);
        for (auto& info : out)
            if (!r.Info(info)) return {};
        if (!r.Done()) return {};
        return out;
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
        // Added before connecting, so that no event of a new connection is missed. The callback
        // stays when the server cannot be reached and gets events once a later call connects.
        int id = m_client->events().Add(std::move(cb));
        m_client->EnsureConnected();
        return id;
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
