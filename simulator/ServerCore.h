#pragma once
// The state and the loop of kvx-sim's server (SimServer.h): interfaces,
// connections with their handles, pending reads and delayed replies, and
// the controllers attached. ServerCore.cpp runs the loop and moves input;
// ServerRequests.cpp answers the requests, one function per message kind.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/hid/FixtureBus.h"
#include "platform/hid/HidBus.h"
#include "platform/hid/SimProtocol.h"
#include "simulator/LoopScheduler.h"
#include "simulator/SimController.h"
#include "simulator/SimServer.h"

namespace sim {

namespace simproto = plat::hid::simproto;

// Reports kept per handle for reads still to come (older ones are dropped,
// as the HID driver's ring buffer does).
inline constexpr size_t kHandleQueue = 64;
// Reports taken from one model per pass.
inline constexpr int kTakesPerPass = 8;
// How often pending reads look for input (touch subscriptions wait for the
// controllers' wake-ups instead).
inline constexpr int kInputPollMs = 5;
// Output a client may leave unread before it is dropped.
inline constexpr size_t kMaxPendingOutput = 16u << 20;
// The longest request: a report of the longest kind with its handle and
// length. A frame announcing more closes its connection before it is
// buffered, so a connection holds at most this much partial input.
inline constexpr uint32_t kMaxRequestBytes = simproto::kHeaderBytes + 16 + simproto::kMaxReportBytes;
// Reads and delayed replies one connection may have waiting; a read beyond
// them fails at once.
inline constexpr size_t kMaxPendingReads = 64;
// How long accepting pauses when the process is out of file descriptors
// (sooner when a connection closes).
inline constexpr int64_t kAcceptPauseMs = 250;

struct Iface {
    plat::hid::InterfaceInfo info;
    std::shared_ptr<plat::hid::DeviceModel> model;
    plat::hid::FixtureOptions options;
    bool present = true;
};

struct ServerHandle {
    std::shared_ptr<Iface> iface;
    std::deque<Bytes> inputs;
};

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

struct Connection {
    Connection(int descriptor, std::vector<int>& changedList) : fd(descriptor), changed(changedList) {}
    const int fd;
    simproto::FrameBuffer in{kMaxRequestBytes};
    std::string out;
    bool touch = false;
    bool dead = false;
    bool watchingOut = false;  // the loop waits for room to write
    std::map<uint32_t, ServerHandle> handles;
    std::deque<PendingRead> reads;
    std::deque<DelayedReply> delayed;  // in order of their due times

    void Queue(simproto::Writer& w) { Queue(w.Frame()); }
    void Queue(const std::string& frame) {
        out += frame;
        if (out.size() > kMaxPendingOutput) dead = true;
        Changed();
    }
    void Kill() {
        dead = true;
        Changed();
    }
    // Its output, reads, delayed replies or life changed: the loop looks at
    // it at the end of the pass (and only then).
    void Changed() {
        if (marked) return;
        marked = true;
        changed.push_back(fd);
    }
    void Seen() { marked = false; }
    size_t Waiting() const { return reads.size() + delayed.size(); }

private:
    std::vector<int>& changed;
    bool marked = false;
};

struct SimServer::Core {
    explicit Core(const Options& o);
    ~Core();

    const uid_t allowedUid;
    const size_t maxConnections;
    const size_t transcriptEntries;
    const std::function<int(int)> acceptFn;
    std::shared_ptr<LoopScheduler> timers;
    plat::SystemClock clock;

    // Guards the interfaces, connections and attachments. The loop thread
    // holds it for all of its work but the wait, so the models it calls
    // (and the controllers' link events that come from inside such a call
    // or from a timed event) run under it; any other thread takes it
    // through Hold().
    std::mutex mutex;
    std::atomic<std::thread::id> loopThread{};
    std::unique_lock<std::mutex> Hold();

    std::vector<std::shared_ptr<Iface>> ifaces;
    std::map<int, std::unique_ptr<Connection>> connections;  // by descriptor
    // The loop's work is kept to the connections that need it, so that
    // idle connections cost nothing per pass: the descriptors of those that
    // changed in this pass, of those with reads or delayed replies waiting,
    // and of the touch subscribers.
    std::vector<int> changed;
    std::set<int> waiting;
    std::set<int> touchers;
    struct Attached {
        std::shared_ptr<SimController> controller;
        int subscription = 0;
    };
    std::vector<Attached> attached;
    uint32_t nextHandle = 1;

    std::string path;
    int listenFd = -1;
    int wakeFd = -1;
    int epollFd = -1;
    bool listening = false;  // listenFd is in the epoll set
    dev_t socketDev = 0;
    ino_t socketIno = 0;
    std::atomic<bool> stop{false};
    std::thread loop;
    std::atomic<uint64_t> passes{0};
    int64_t acceptPausedUntil = -1;  // -1: accepting
    bool toldFull = false, toldOutOfDescriptors = false;

    // Interfaces (with the lock held).
    std::shared_ptr<Iface> Find(const std::string& devicePath);
    void PushEvent(plat::hid::DeviceEvent::Kind kind, const std::string& name);
    void Add(const plat::hid::InterfaceInfo& info, std::shared_ptr<plat::hid::DeviceModel> model,
             const plat::hid::FixtureOptions& options);
    bool Remove(const std::string& devicePath);
    void Plug(SimController& c);
    void Unplug(SimController& c);
    // A served controller left, returned or became stable (any thread).
    void OnLink(SimController& c, LinkEvent e);

    // The loop (ServerCore.cpp).
    void Run();
    // The time the loop may wait: -1 without limit.
    int64_t WaitMs(int64_t now);
    void Watch(int fd, uint32_t events, int op);
    // Write, close or forget the connections that changed in this pass.
    void Settle();
    void Accept();
    void Receive(Connection& c);
    void Flush(Connection& c);
    void PumpInputs();
    bool Starving(const Iface& i);
    void CompleteReads();

    // Requests (ServerRequests.cpp). Serve answers one; false when it is
    // malformed.
    bool Serve(Connection& c, const simproto::Frame& f);
    enum class Served { Malformed, Reply, NoReply };
    Served Answer(simproto::Msg type, Connection& c, uint32_t request, simproto::Reader& r, simproto::Writer& w);
    Served OnHello(simproto::Reader& r, simproto::Writer& w);
    Served OnEnumerate(simproto::Reader& r, simproto::Writer& w);
    Served OnOpen(Connection& c, simproto::Reader& r, simproto::Writer& w);
    Served OnClose(Connection& c, simproto::Reader& r, bool close);
    Served OnOutput(Connection& c, simproto::Reader& r, simproto::Writer& w);
    Served OnRead(Connection& c, uint32_t request, simproto::Reader& r, simproto::Writer& w);
    Served OnGetFeature(Connection& c, simproto::Reader& r, simproto::Writer& w);
    Served OnSetFeature(Connection& c, simproto::Reader& r, simproto::Writer& w);
    Served OnString(Connection& c, simproto::Reader& r, simproto::Writer& w);
    Served OnCaps(Connection& c, simproto::Reader& r, simproto::Writer& w);
    Served OnNodeStatus(simproto::Reader& r, simproto::Writer& w);
    Served OnSetStarted(simproto::Reader& r, simproto::Writer& w);
    Served OnTouch(Connection& c, simproto::Reader& r);
    Served OnFeatures(Connection& c, simproto::Reader& r, simproto::Writer& w);
    // The handle of the connection with a present interface behind it.
    ServerHandle* Usable(Connection& c, uint32_t handle);
    void EndReads(Connection& c, uint32_t handle);
    std::shared_ptr<SimController> ControllerOf(const std::string& hardwareId);
};

}  // namespace sim
