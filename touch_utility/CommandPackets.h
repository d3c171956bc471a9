#pragma once
// Command packets: other programs of the same user drive the utility with
// 9-byte packets, each one setting change or button action:
//   bytes 0-3  value, little-endian (most commands use byte 0)
//   byte 4     command
//   bytes 5-7  0x55 0x55 0x54
//   byte 8     the sum of bytes 0 to 7, modulo 256
// They arrive on a local socket of the utility in $XDG_RUNTIME_DIR (mode
// 0600; a peer of another user is refused), one packet per message. The
// sender program fennick-send builds and sends one.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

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

// Listens on the socket on a thread of its own; every message of exactly
// 9 bytes from a peer of the same user is handed to `deliver` (on that
// thread). Messages of another length are dropped.
class PacketServer {
public:
    using Deliver = std::function<void(const CommandPacket&)>;
    PacketServer(std::string path, Deliver deliver);
    // Stops the thread and removes the socket.
    ~PacketServer();
    PacketServer(const PacketServer&) = delete;
    PacketServer& operator=(const PacketServer&) = delete;

    // False when the socket could not be made (another live utility holds
    // the path, or the folder is not ours).
    bool Start();
    const std::string& path() const { return m_path; }

private:
    void Loop();

    std::string m_path;
    Deliver m_deliver;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// Sends one packet to the socket; false when nobody listens there.
bool SendCommandPacket(const std::string& path, const CommandPacket& p);

}  // namespace fennick
