#pragma once
// Command packets: other programs of the same user drive the utility with
// 9-byte packets, each one setting change or button action:
//   bytes 0-3  value, little-endian (most commands use byte 0)
//   byte 4     command
//   bytes 5-7  0x55 0x55 0x54
//   byte 8     the sum of bytes 0 to 7, modulo 256
// They arrive on a local socket of the utility in $XDG_RUNTIME_DIR (mode
// 0600; a peer of another user is refused), one packet per message. The
// sender program fennick-send builds and sends one. Whatever other
// processes do with the socket, the server holds a bounded number of
// connections and waiting packets, and sleeps between its events.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fennick {

inline constexpr size_t kCommandPacketSize = 9;
using CommandPacket = std::array<uint8_t, kCommandPacketSize>;

// Command bytes.
namespace cmd {
inline constexpr uint8_t kCalibration = 0x00;  // value byte 0 must be 1
inline constexpr uint8_t kCalibrationToggle = 0x05;
inline constexpr uint8_t kFingers = 0x06;
inline constexpr uint8_t kBuzzer = 0x11;
inline constexpr uint8_t kSpeaker = 0x22;
inline constexpr uint8_t kFrequency = 0x33;
inline constexpr uint8_t kDuration = 0x44;
inline constexpr uint8_t kBeepOn = 0x55;
inline constexpr uint8_t kEmulation = 0x66;
inline constexpr uint8_t kDrag = 0x77;
inline constexpr uint8_t kClickOnTouch = 0x88;
inline constexpr uint8_t kClickOnRelease = 0x99;
inline constexpr uint8_t kSelectMonitor = 0xAA;
inline constexpr uint8_t kMapDevice = 0xBB;
inline constexpr uint8_t kRegion = 0xCC;
inline constexpr uint8_t kDefault = 0xDD;
inline constexpr uint8_t kDrawing = 0xEE;
}  // namespace cmd

CommandPacket BuildCommandPacket(uint32_t value, uint8_t command);
// Checksum and the three marker bytes.
bool IsValidCommandPacket(const CommandPacket& p);
uint32_t PacketValue(const CommandPacket& p);

// The socket's path: $XDG_RUNTIME_DIR (or the private temporary folder)
// followed by "/fennick-commands.sock".
std::string DefaultPacketSocketPath();

// A packet handed on by the server counts as waiting until the last copy
// of its ticket is gone (the receiver keeps it with the packet's work).
using PacketTicket = std::shared_ptr<void>;

// What the server holds at most. Whatever a sender does, the server keeps
// at most maxConnections descriptors and maxWaiting packets, and sleeps
// between its events.
struct PacketServerLimits {
    // Connections served at once; one more is accepted and closed at once,
    // with a line on standard error.
    size_t maxConnections = 16;
    // A connection that sends nothing for this long is closed (a sender
    // sends one packet and goes).
    int64_t idleMs = 5000;
    // Packets handed on whose tickets are still held; while this many wait,
    // nothing more is read (the senders' packets wait in their sockets).
    size_t maxWaiting = 16;
    // How long accepting pauses when the process is out of descriptors
    // (sooner when a connection closes).
    int64_t acceptPauseMs = 250;
    // Takes the next connection of the listening socket: accept4 with
    // close-on-exec and non-blocking. Tests stand in for it to run out of
    // descriptors without doing so.
    std::function<int(int listenFd)> accept = nullptr;
};

// Listens on the socket on a thread of its own; every message of exactly
// 9 bytes from a peer of the same user is handed to `deliver` (on that
// thread) with its ticket. Messages of another length are dropped.
class PacketServer {
public:
    using Deliver = std::function<void(const CommandPacket&, PacketTicket ticket)>;
    PacketServer(std::string path, Deliver deliver, PacketServerLimits limits = {});
    // Stops the thread and removes the socket.
    ~PacketServer();
    PacketServer(const PacketServer&) = delete;
    PacketServer& operator=(const PacketServer&) = delete;

    // False when the socket could not be made (another live utility holds
    // the path, or the folder is not ours).
    bool Start();
    const std::string& path() const { return m_path; }

    // Connections open now, packets waiting now, and passes of the
    // server's loop so far (tests see that it does not spin).
    size_t Connections() const { return m_connections.load(); }
    size_t Waiting() const;
    uint64_t LoopPasses() const { return m_passes.load(); }

    struct Flow;

private:
    struct Peer {
        int fd = -1;
        int64_t lastMs = 0;  // accepted or last message
    };
    void Loop();
    // Takes the waiting connections, up to the cap.
    void Accept(int64_t now);
    // Reads a readable peer's packets; false when it is to be closed.
    bool Receive(Peer& peer, int64_t now);
    PacketTicket Ticket();

    std::string m_path;
    Deliver m_deliver;
    PacketServerLimits m_limits;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::shared_ptr<Flow> m_flow;
    std::atomic<size_t> m_connections{0};
    std::atomic<uint64_t> m_passes{0};
    std::atomic<bool> m_stop{false};
    // Used by the server's thread only.
    std::vector<Peer> m_peers;
    int64_t m_acceptPausedUntil = -1;  // -1: accepting
    bool m_toldFull = false;
    bool m_toldOutOfDescriptors = false;
    std::thread m_thread;
};

// Sends one packet to the socket; false when nobody listens there.
bool SendCommandPacket(const std::string& path, const CommandPacket& p);

}  // namespace fennick
