#include "simulator/ServerCore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

using plat::hid::DeviceEvent;
using plat::hid::InterfaceInfo;
using plat::hid::IoResult;

namespace {

bool IsTouchCollection(const InterfaceInfo& i) { return i.usagePage == 0x0D && i.usage == 0x04; }

}  // namespace

SimServer::Core::Core(const Options& o)
    : allowedUid(o.allowedUid),
      maxConnections(o.maxConnections),
      transcriptEntries(o.transcriptEntries),
      acceptFn(o.accept),
      timers(std::make_shared<LoopScheduler>()) {}

SimServer::Core::~Core() {
    for (auto& a : attached) a.controller->Unsubscribe(a.subscription);
}

std::unique_lock<std::mutex> SimServer::Core::Hold() {
    if (loopThread.load() == std::this_thread::get_id()) return {};
    return std::unique_lock<std::mutex>(mutex);
}

// --- interfaces ---

std::shared_ptr<Iface> SimServer::Core::Find(const std::string& devicePath) {
    for (auto& i : ifaces)
        if (i->info.devicePath == devicePath) return i;
    return nullptr;
}

void SimServer::Core::PushEvent(DeviceEvent::Kind kind, const std::string& name) {
    for (auto& [fd, c] : connections) {
        simproto::Writer w(simproto::Msg::DeviceEvent, 0);
        w.U32(static_cast<uint32_t>(kind)).Text(name);
        c->Queue(w);
    }
    timers->Wake();
}

void SimServer::Core::Add(const InterfaceInfo& info, std::shared_ptr<plat::hid::DeviceModel> model,
                          const plat::hid::FixtureOptions& options) {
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

bool SimServer::Core::Remove(const std::string& devicePath) {
    auto i = Find(devicePath);
    if (!i) return false;
    i->present = false;
    std::erase(ifaces, i);
    PushEvent(DeviceEvent::RemoveComplete, devicePath);
    return true;
}

void SimServer::Core::Plug(SimController& c) {
    plat::hid::FixtureOptions options;
    options.nodeStatus = c.NodeStatus();
    for (size_t p = 0; p < c.PortCount(); ++p) Add(c.PortInfo(p), c.PortModel(p), options);
}

void SimServer::Core::Unplug(SimController& c) {
    for (size_t p = 0; p < c.PortCount(); ++p) Remove(c.PortInfo(p).devicePath);
}

void SimServer::Core::OnLink(SimController& c, LinkEvent e) {
    auto lock = Hold();
    switch (e) {
    case LinkEvent::Left: Unplug(c); break;
    case LinkEvent::Returned: Plug(c); break;
    case LinkEvent::Stable:
        for (size_t p = 0; p < c.PortCount(); ++p)
            if (auto i = Find(c.PortInfo(p).devicePath)) i->options.nodeStatus = c.NodeStatus();
        break;
    }
}

// --- the loop ---

namespace {

// Readiness reports taken per wait (more wait for the next pass).
constexpr int kEventsPerWait = 64;

}  // namespace

void SimServer::Core::Watch(int fd, uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    (void)::epoll_ctl(epollFd, op, fd, &ev);
}

// Until the next look for input of a pending read, the next delayed reply,
// the next timed event or the end of an accept pause.
int64_t SimServer::Core::WaitMs(int64_t now) {
    int64_t wait = acceptPausedUntil < 0 ? -1 : acceptPausedUntil - now;
    auto sooner = [&wait](int64_t ms) {
        ms = std::max<int64_t>(ms, 0);
        if (wait < 0 || ms < wait) wait = ms;
    };
    for (int fd : waiting) {
        const Connection& c = *connections.at(fd);
        if (!c.reads.empty()) sooner(kInputPollMs);
        if (!c.delayed.empty()) sooner(c.delayed.front().due - now);
    }
    const int64_t next = timers->MsToNext();
    if (next >= 0) sooner(next);
    return wait;
}

// One pass: wait for a request, a wake-up (an event falls due, a model
// queued input), a pending read's next look for input or a delayed reply;
// then serve what came. Nothing is polled while only touch subscriptions
// wait, and a pass looks only at the connections that have something to
// do, however many are open.
void SimServer::Core::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    loopThread = std::this_thread::get_id();
    Watch(wakeFd, EPOLLIN, EPOLL_CTL_ADD);
    epoll_event events[kEventsPerWait];
    while (!stop) {
        ++passes;
        const int64_t now = clock.SteadyMs();
        if (acceptPausedUntil >= 0 && now >= acceptPausedUntil) acceptPausedUntil = -1;
        const bool accepting = acceptPausedUntil < 0;
        if (accepting != listening) {
            Watch(listenFd, EPOLLIN, accepting ? EPOLL_CTL_ADD : EPOLL_CTL_DEL);
            listening = accepting;
        }
        const int64_t wait = WaitMs(now);
        const int timeout = wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, 60000));
        lock.unlock();
        const int ready = ::epoll_wait(epollFd, events, kEventsPerWait, timeout);
        lock.lock();
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < ready; ++k) {
            const int fd = events[k].data.fd;
            if (fd == wakeFd) {
                uint64_t n;
                (void)!::read(wakeFd, &n, sizeof n);
                continue;
            }
            if (fd == listenFd) {
                Accept();
                continue;
            }
            auto it = connections.find(fd);
            if (it == connections.end() || it->second->dead) continue;
            if (events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Receive(*it->second);
            if (events[k].events & EPOLLOUT) it->second->Changed();
        }
        timers->RunDue();
        PumpInputs();
        CompleteReads();
        const int64_t later = clock.SteadyMs();
        for (int fd : waiting) {
            Connection& c = *connections.at(fd);
            while (!c.delayed.empty() && c.delayed.front().due <= later) {
                c.Queue(c.delayed.front().frame);
                c.delayed.pop_front();
            }
        }
        Settle();
    }
    // Clients see the interfaces go away before the connection ends.
    for (auto& i : ifaces) PushEvent(DeviceEvent::RemoveComplete, i->info.devicePath);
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
    changed.clear();
    waiting.clear();
    touchers.clear();
    listening = false;
    // The thread's id may be given to another thread once this one ends.
    loopThread = std::thread::id();
}

void SimServer::Core::Settle() {
    std::vector<int> now;
    now.swap(changed);
    bool closed = false;
    for (int fd : now) {
        auto it = connections.find(fd);
        if (it == connections.end()) continue;
        Connection& c = *it->second;
        c.Seen();
        Flush(c);
        if (c.dead) {
            Watch(fd, 0, EPOLL_CTL_DEL);
            ::close(fd);
            waiting.erase(fd);
            touchers.erase(fd);
            connections.erase(it);
            closed = true;
            continue;
        }
        const bool wantOut = !c.out.empty();
        if (wantOut != c.watchingOut) {
            Watch(fd, EPOLLIN | (wantOut ? EPOLLOUT : 0u), EPOLL_CTL_MOD);
            c.watchingOut = wantOut;
        }
        if (c.Waiting() > 0)
            waiting.insert(fd);
        else
            waiting.erase(fd);
    }
    // A closed connection gave a descriptor back.
    if (closed) acceptPausedUntil = -1;
}

void SimServer::Core::Accept() {
    int fd = acceptFn ? acceptFn(listenFd) : ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The waiting client stays queued; accepting pauses instead of
            // failing on every pass.
            acceptPausedUntil = clock.SteadyMs() + kAcceptPauseMs;
            if (!toldOutOfDescriptors)
                std::fprintf(stderr, "kvx-sim: out of file descriptors (%s); new connections wait until one closes\n",
                             std::strerror(errno));
            toldOutOfDescriptors = true;
        }
        return;
    }
    toldOutOfDescriptors = false;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != allowedUid) {
        std::fprintf(stderr, "kvx-sim: refused a connection of uid %u (only uid %u may connect)\n",
                     static_cast<unsigned>(cred.uid), static_cast<unsigned>(allowedUid));
        ::close(fd);
        return;
    }
    if (connections.size() >= maxConnections) {
        if (!toldFull)
            std::fprintf(stderr, "kvx-sim: refused a connection: %zu connections are being served, the limit\n",
                         connections.size());
        toldFull = true;
        ::close(fd);
        return;
    }
    toldFull = false;
    connections[fd] = std::make_unique<Connection>(fd, changed);
    Watch(fd, EPOLLIN, EPOLL_CTL_ADD);
}

void SimServer::Core::Receive(Connection& c) {
    uint8_t buf[16384];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        c.Kill();
        return;
    }
    c.in.Append(buf, static_cast<size_t>(n));
    simproto::Frame f;
    for (;;) {
        auto s = c.in.Next(f);
        if (s == simproto::FrameBuffer::Status::NeedMore) return;
        if (s == simproto::FrameBuffer::Status::Malformed || !Serve(c, f)) {
            std::fprintf(stderr, "kvx-sim: malformed or oversized request; connection closed\n");
            c.Kill();
            return;
        }
    }
}

void SimServer::Core::Flush(Connection& c) {
    while (!c.dead && !c.out.empty()) {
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

// --- input ---

// Take input from the models somebody waits on and hand every report to
// all handles of its interface (and to the touch subscribers).
void SimServer::Core::PumpInputs() {
    const bool touchWanted =
        std::any_of(touchers.begin(), touchers.end(), [this](int fd) { return !connections.at(fd)->dead; });
    const auto copy = ifaces;
    for (const auto& i : copy) {
        if (!i->present || !i->model) continue;
        const bool touch = touchWanted && IsTouchCollection(i->info);
        for (int n = 0; n < kTakesPerPass && (touch || Starving(*i)); ++n) {
            auto report = i->model->TakeInput();
            if (!report || report->empty()) break;
            for (auto& [fd, c] : connections) {
                for (auto& [id, sh] : c->handles) {
                    if (sh.iface != i) continue;
                    if (sh.inputs.size() >= kHandleQueue) sh.inputs.pop_front();
                    sh.inputs.push_back(*report);
                }
                if (touch && c->touch) {
                    simproto::Writer w(simproto::Msg::TouchReport, 0);
                    w.U16(i->info.vendorId).U16(i->info.productId).Text(i->info.devicePath).Bytes(*report);
                    c->Queue(w);
                }
            }
        }
    }
}

// A read waits on a handle of the interface that has nothing queued.
bool SimServer::Core::Starving(const Iface& i) {
    for (int fd : waiting) {
        const auto& c = connections.at(fd);
        for (const PendingRead& rd : c->reads) {
            auto it = c->handles.find(rd.handle);
            if (it != c->handles.end() && it->second.iface.get() == &i && it->second.inputs.empty()) return true;
        }
    }
    return false;
}

void SimServer::Core::CompleteReads() {
    const int64_t now = clock.SteadyMs();
    for (int fd : waiting) {
        const auto& c = connections.at(fd);
        for (auto it = c->reads.begin(); it != c->reads.end();) {
            auto h = c->handles.find(it->handle);
            IoResult result;
            Bytes data;
            if (h == c->handles.end() || !h->second.iface->present) {
                result = IoResult::Error;
            } else if (!h->second.inputs.empty()) {
                result = IoResult::Ok;
                data = std::move(h->second.inputs.front());
                h->second.inputs.pop_front();
                if (data.size() > it->length) data.resize(it->length);
            } else if (it->deadline >= 0 && now >= it->deadline) {
                result = IoResult::Timeout;
            } else {
                ++it;
                continue;
            }
            simproto::Writer w(simproto::ReplyOf(simproto::Msg::Read), it->request);
            w.U8(static_cast<uint8_t>(result)).Bytes(data);
            c->Queue(w);
            it = c->reads.erase(it);
        }
    }
}

}  // namespace sim
