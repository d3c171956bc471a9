#include "touch_utility/CommandPackets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Paths.h"
#include "protocol/Bytes.h"

namespace fennick {

namespace {

// Fails when the path and its terminating zero do not fit in sun_path. The >= keeps the last byte
// for the zero: with the 108 bytes of Linux, 107 characters fit and 108 do not.
bool MakeAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel fills in the peer's user id, so the peer cannot choose it. A failed query counts as a
// stranger.
bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

}  // namespace

// The sum wraps in eight bits. For value 1 and command 0x11 it is 1 + 17 + 85 + 85 + 84 = 272, so
// byte 8 becomes 16 (0x10).
CommandPacket BuildCommandPacket(uint32_t value, uint8_t command) {
    CommandPacket p{};
    proto::PutLe32(p, 0, value);
    p[4] = command;
    p[5] = 0x55;
    p[6] = 0x55;
    p[7] = 0x54;
    uint8_t sum = 0;
    for (size_t i = 0; i < 8; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    p[8] = sum;
    return p;
}

uint32_t PacketValue(const CommandPacket& p) { return proto::GetLe32(p, 0); }

// Loop tests only the length of a message, so checksum and markers have to be tested by whoever
// receives the packet.
bool IsValidCommandPacket(const CommandPacket& p) {
    uint8_t sum = 0;
    for (size_t i = 0; i < 8; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    return sum == p[8] && p[7] == 0x54 && p[6] == 0x55 && p[5] == 0x55;
}

// A relative or empty XDG_RUNTIME_DIR is ignored, which keeps the path independent of the working
// directory.
std::string DefaultPacketSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && *runtime == '/' ? std::string(runtime) : plat::PrivateTempDir();
    return dir + "/fennick-commands.sock";
}

struct PacketServer::Flow {
    std::mutex mutex;
    size_t waiting = 0;
    int wakeFd = -1;  // the server's wake pipe; -1 once the server is gone
};

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Wake(int fd) {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    if (fd >= 0 && write(fd, &byte, 1) < 0) {}
}

// Packets read from one connection in one pass of the loop, so that every
// connection gets its turn.
constexpr int kPacketsPerPass = 8;
// Connections taken from the listening socket in one pass.
constexpr int kAcceptsPerPass = 64;

}  // namespace

PacketServer::PacketServer(std::string path, Deliver deliver, PacketServerLimits limits)
    : m_path(std::move(path)),
      m_deliver(std::move(deliver)),
      m_limits(std::move(limits)),
      m_flow(std::make_shared<Flow>()) {}

PacketServer::~PacketServer() {
    if (m_thread.joinable()) {
        m_stop = true;
        Wake(m_wake[1]);
        m_thread.join();
    }
    {
        // Tickets released from now on wake nobody.
        std::lock_guard<std::mutex> lock(m_flow->mutex);
        m_flow->wakeFd = -1;
    }
    if (m_listen >= 0) {
        close(m_listen);
        unlink(m_path.c_str());
    }
    for (int fd : m_wake)
        if (fd >= 0) close(fd);
}

bool PacketServer::Start() {
    sockaddr_un addr{};
    if (m_listen >= 0 || !MakeAddress(m_path, &addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // A socket file left by a utility that ended without removing it is
    // taken over; one that still answers belongs to a running utility.
    struct stat st {};
    if (lstat(m_path.c_str(), &st) == 0) {
        const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) close(probe);
        if (live || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
            close(fd);
            return false;
        }
        unlink(m_path.c_str());
    }
    // Only the owner may connect: the file is made with mode 0600.
    const mode_t old = umask(0177);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(old);
    if (!bound || chmod(m_path.c_str(), 0600) != 0 || listen(fd, 8) != 0 ||
        pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (bound) unlink(m_path.c_str());
        close(fd);
        return false;
    }
    m_listen = fd;
    {
        std::lock_guard<std::mutex> lock(m_flow->mutex);
        m_flow->wakeFd = m_wake[1];
    }
    m_thread = std::thread([this] { Loop(); });
    return true;
}

size_t PacketServer::Waiting() const {
    std::lock_guard<std::mutex> lock(m_flow->mutex);
    return m_flow->waiting;
}

PacketTicket PacketServer::Ticket() {
    // The ticket's end gives the place back and wakes the loop, which may
    // be waiting for a place to read again.
    struct Held {
        explicit Held(std::shared_ptr<Flow> f) : flow(std::move(f)) {
            std::lock_guard<std::mutex> lock(flow->mutex);
            ++flow->waiting;
        }
        ~Held() {
            std::lock_guard<std::mutex> lock(flow->mutex);
            --flow->waiting;
            Wake(flow->wakeFd);
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        std::shared_ptr<Flow> flow;
    };
    return std::make_shared<Held>(m_flow);
}

void PacketServer::Loop() {
    std::vector<pollfd> fds;
    bool wasReading = true;
    while (!m_stop) {
        ++m_passes;
        int64_t now = SteadyMs();
        if (m_acceptPausedUntil >= 0 && now >= m_acceptPausedUntil) m_acceptPausedUntil = -1;
        const bool accepting = m_acceptPausedUntil < 0;
        // While the receiver's packets wait, nothing is read, and nobody is
        // idle: the senders' packets wait for us.
        const bool reading = Waiting() < m_limits.maxWaiting;
        if (reading && !wasReading)
            for (Peer& p : m_peers) p.lastMs = now;
        wasReading = reading;
        int64_t wait = accepting ? -1 : m_acceptPausedUntil - now;
        const auto sooner = [&wait](int64_t ms) {
            ms = std::max<int64_t>(ms, 0);
            if (wait < 0 || ms < wait) wait = ms;
        };
        if (reading) {
            const size_t before = m_peers.size();
            std::erase_if(m_peers, [&](const Peer& p) {
                if (now - p.lastMs < m_limits.idleMs) return false;
                close(p.fd);
                return true;
            });
            if (m_peers.size() < before) m_acceptPausedUntil = -1;
            for (const Peer& p : m_peers) sooner(p.lastMs + m_limits.idleMs - now);
        }
        m_connections = m_peers.size();
        fds.assign({{m_wake[0], POLLIN, 0}, {m_acceptPausedUntil < 0 ? m_listen : -1, POLLIN, 0}});
        // A peer left out of the poll is not even watched for hang-ups,
        // which would wake the loop over and over.
        for (const Peer& p : m_peers) fds.push_back({reading ? p.fd : -1, POLLIN, 0});
        const int timeout = wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, 60000));
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {}
        }
        if (m_stop) break;
        now = SteadyMs();
        // The peers polled are the first ones of the list: new ones come
        // after them.
        const size_t polled = fds.size() - 2;
        std::vector<bool> keep(polled, true);
        for (size_t i = 0; i < polled; ++i)
            if (fds[i + 2].revents) keep[i] = Receive(m_peers[i], now);
        size_t i = 0;
        const size_t before = m_peers.size();
        std::erase_if(m_peers, [&](const Peer& p) {
            const bool drop = i < polled && !keep[i];
            ++i;
            if (drop) close(p.fd);
            return drop;
        });
        if (m_peers.size() < before) m_acceptPausedUntil = -1;
        if (fds[1].revents & POLLIN) Accept(now);
        m_connections = m_peers.size();
    }
    for (const Peer& p : m_peers) close(p.fd);
    m_peers.clear();
    m_connections = 0;
}

void PacketServer::Accept(int64_t now) {
    for (int n = 0; n < kAcceptsPerPass; ++n) {
        const int c = m_limits.accept ? m_limits.accept(m_listen)
                                      : accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting sender stays queued; accepting pauses instead
                // of failing on every pass.
                m_acceptPausedUntil = now + m_limits.acceptPauseMs;
                if (!m_toldOutOfDescriptors)
                    std::fprintf(stderr,
                                 "Fennick: out of file descriptors (%s); command connections wait until one "
                                 "closes\n",
                                 std::strerror(errno));
                m_toldOutOfDescriptors = true;
            }
            return;
        }
        m_toldOutOfDescriptors = false;
        if (!PeerIsUs(c)) {
            close(c);
            continue;
        }
        if (m_peers.size() >= m_limits.maxConnections) {
            if (!m_toldFull)
                std::fprintf(stderr, "Fennick: refused a command connection: %zu connections are open, the limit\n",
                             m_peers.size());
            m_toldFull = true;
            close(c);
            continue;
        }
        m_toldFull = false;
        m_peers.push_back({c, now});
    }
}

bool PacketServer::Receive(Peer& peer, int64_t now) {
    for (int n = 0; n < kPacketsPerPass && Waiting() < m_limits.maxWaiting; ++n) {
        uint8_t buf[64];
        const ssize_t got = recv(peer.fd, buf, sizeof buf, MSG_TRUNC);
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (got == 0) return false;
        peer.lastMs = now;
        if (got != static_cast<ssize_t>(kCommandPacketSize)) continue;
        CommandPacket packet;
        std::memcpy(packet.data(), buf, kCommandPacketSize);
        m_deliver(packet, Ticket());
    }
    return true;
}

bool SendCommandPacket(const std::string& path, const CommandPacket& p) {
    sockaddr_un addr{};
    if (!MakeAddress(path, &addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // MSG_NOSIGNAL turns a server that has gone away into a false result instead of a SIGPIPE.
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    send(fd, p.data(), p.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(p.size());
    close(fd);
    return ok;
}

}  // namespace fennick
