#pragma once
// The motherboard buzzer's port I/O. The utility reaches the I/O ports
// through a driver that takes two requests, read port and write port, each
// with the same 7-byte packed input: port number (2 bytes), value (4 bytes,
// ignored by the read), access size in bytes (1 or 4), all little-endian.
// The read answers with 4 bytes whose first holds the byte read.
//
// On Linux the requests stand on /dev/port (root or CAP_SYS_RAWIO only),
// where the byte at offset p is I/O port p: a read or write of `size`
// bytes at the port's offset covers that port and the ones after it, as an
// access of that width does on the bus.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fennick {

inline constexpr uint32_t kReadPortRequest = 0x80102050;
inline constexpr uint32_t kWritePortRequest = 0x80102054;
inline constexpr size_t kPortRequestLength = 7;
inline constexpr size_t kPortReadReplyLength = 4;

struct PortRequest {
    uint16_t port = 0;
    uint32_t value = 0;
    uint8_t size = 1;  // 1 or 4
    bool operator==(const PortRequest&) const = default;
};

std::array<uint8_t, kPortRequestLength> PackPortRequest(const PortRequest& r);
// False when in is shorter than a request.
bool UnpackPortRequest(std::span<const uint8_t> in, PortRequest* r);

// The driver: one request code with its input and output bytes; false when
// the request failed.
class PortIoDriver {
public:
    virtual ~PortIoDriver() = default;
    virtual bool Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) = 0;
};

// The byte read from port (size 1 or 4 as the request carries it).
bool GetPortVal(PortIoDriver& d, uint16_t port, uint32_t* value, uint8_t size);
bool SetPortVal(PortIoDriver& d, uint16_t port, uint32_t value, uint8_t size);

// The port device of the installation: the setting "Fennick.PortDevice",
// "/dev/port" when it is not set.
std::string PortDevicePath();

// The driver on the port device at path; nullptr when it cannot be opened
// for reading and writing.
std::unique_ptr<PortIoDriver> OpenDevPort(const std::string& path);

// Records every request and answers reads from a port table (tests).
class RecordingPortIo : public PortIoDriver {
public:
    struct Entry {
        uint32_t code = 0;
        PortRequest request;
        bool operator==(const Entry&) const = default;
    };
    bool Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override;

    std::vector<Entry> entries;
    // Value read from any port.
    uint8_t readValue = 0;
    bool failReads = false;
};

}  // namespace fennick
