/*
 * Carries single reads and writes of I/O ports from the caller to a driver. GetPortVal and
 * SetPortVal pack the 7-byte request, and the driver's Control unpacks it again: DevPort performs
 * it on the port device, RecordingPortIo only logs it. A failure at any step comes back as false.
 */
#include "touch_utility/PortIo.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/Settings.h"
#include "protocol/Bytes.h"

namespace fennick {

// Port 0x61 with value 3 and size 1 becomes 61 00 03 00 00 00 01.
std::array<uint8_t, kPortRequestLength> PackPortRequest(const PortRequest& r) {
    std::array<uint8_t, kPortRequestLength> b{};
    proto::PutLe16(b, 0, r.port);
    proto::PutLe32(b, 2, r.value);
    b[6] = r.size;
    return b;
}

bool UnpackPortRequest(std::span<const uint8_t> in, PortRequest* r) {
    if (in.size() < kPortRequestLength) return false;
    r->port = proto::GetLe16(in, 0);
    r->value = proto::GetLe32(in, 2);
    r->size = in[6];
    return true;
}

bool GetPortVal(PortIoDriver& d, uint16_t port, uint32_t* value, uint8_t size) {
    const auto in = PackPortRequest({port, 0, size});
    std::array<uint8_t, kPortReadReplyLength> out{};
    // On failure *value stays as it was. Size 1 takes just the first reply byte, other sizes the
    // whole little-endian word.
    if (!d.Control(kReadPortRequest, in, out)) return false;
    *value = size == 1 ? out[0] : proto::GetLe32(out, 0);
    return true;
}

bool SetPortVal(PortIoDriver& d, uint16_t port, uint32_t value, uint8_t size) {
    const auto in = PackPortRequest({port, value, size});
    return d.Control(kWritePortRequest, in, {});
}

namespace {

class DevPort : public PortIoDriver {
public:
    // Takes over the descriptor and closes it on destruction; copying is deleted because two
    // owners would close it twice.
    explicit DevPort(int fd) : m_fd(fd) {}
    ~DevPort() override { close(m_fd); }
    DevPort(const DevPort&) = delete;
    DevPort& operator=(const DevPort&) = delete;

    bool Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
        PortRequest r;
        // Limiting the size to 1 or 4 also keeps the transfer within the 4-byte buffer below.
        if (!UnpackPortRequest(in, &r) || (r.size != 1 && r.size != 4)) return false;
        std::array<uint8_t, 4> bytes{};
        if (code == kReadPortRequest) {
            if (out.size() < kPortReadReplyLength) return false;
            // The port number is the file offset. A short read counts as failure, and for size 1
            // the other three reply bytes stay 0.
            if (pread(m_fd, bytes.data(), r.size, r.port) != r.size) return false;
            std::copy(bytes.begin(), bytes.end(), out.begin());
            return true;
        }
        if (code == kWritePortRequest) {
            // In little-endian order the low byte comes first, so a write of size 1 sends the low
            // 8 bits of the value.
            proto::PutLe32(bytes, 0, r.value);
            return pwrite(m_fd, bytes.data(), r.size, r.port) == r.size;
        }
        return false;
    }

private:
    int m_fd;
};

}  // namespace

std::string PortDevicePath() { return plat::settings().GetOr("Fennick.PortDevice", "/dev/port"); }

std::unique_ptr<PortIoDriver> OpenDevPort(const std::string& path) {
    // One descriptor serves reads and writes; O_CLOEXEC keeps it from passing to programs started
    // by exec.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<DevPort>(fd);
}

bool RecordingPortIo::Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) {
    Entry e;
    e.code = code;
    if (!UnpackPortRequest(in, &e.request)) return false;
    // Logged before the read checks, so a read that fails through failReads still appears in
    // entries.
    entries.push_back(e);
    if (code == kReadPortRequest) {
        if (failReads || out.size() < kPortReadReplyLength) return false;
        std::fill(out.begin(), out.end(), 0);
        out[0] = readValue;
    }
    return true;
}

}  // namespace fennick
