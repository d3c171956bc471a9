/*
 * Builds, checks and sends the 9-byte command packets and receives them on a Unix sequenced-packet
 * socket. A PacketServer claims its path in Start and then runs Loop on its own thread, where poll
 * waits on a wake pipe, the listening socket and the connected peers together. Packets of the
 * right length go to the callback on that thread, so the callback must cope with being called
 * there. SendCommandPacket is the other end: one connection, one packet, then close.
 */
#include "touch_utility/CommandPackets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

PacketServer::PacketServer(std::string path, Deliver deliver)
    : m_path(std::move(path)), m_deliver(std::move(deliver)) {}

// The thread is woken and joined first, since it still uses the descriptors closed below.
PacketServer::~PacketServer() {
    if (m_thread.joinable()) {
        const char stop = 1;
        if (write(m_wake[1], &stop, 1) < 0) {}
        m_thread.join();
    }
    // m_listen is set only by a successful Start, so a server that was refused the path does not
    // remove the socket of the one that holds it.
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
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file left by a utility that ended without removing it is
    // taken over; one that still answers belongs to a running utility.
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is refused as not being a socket.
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
    // pipe2 comes last so that a failure of an earlier step leaves no pipe to close.
    if (!bound || chmod(m_path.c_str(), 0600) != 0 || listen(fd, 8) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        if (bound) unlink(m_path.c_str());
        close(fd);
        return false;
    }
    // Set before the thread starts, because Loop reads it.
    m_listen = fd;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void PacketServer::Loop() {
    std::vector<int> peers;
    for (;;) {
        // Rebuilt on each pass; the wake pipe stays at index 0 and the listener at 1, so peers
        // start at 2.
        std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (int p : peers) fds.push_back({p, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                if (PeerIsUs(c))
                    peers.push_back(c);
                else
                    close(c);
            }
        }
        // Walks the polled copy, so erasing from peers does not disturb the loop. A peer accepted
        // just above is first polled on the next pass.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int p = fds[i].fd;
            uint8_t buf[64];
            // With MSG_TRUNC the result is the full length of the message, even when it is longer
            // than buf.
            const ssize_t n = recv(p, buf, sizeof buf, MSG_TRUNC);
            if (n == static_cast<ssize_t>(kCommandPacketSize)) {
                CommandPacket packet;
                std::memcpy(packet.data(), buf, kCommandPacketSize);
                m_deliver(packet);
            } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                close(p);
                peers.erase(std::find(peers.begin(), peers.end(), p));
            }
        }
    }
    for (int p : peers) close(p);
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
