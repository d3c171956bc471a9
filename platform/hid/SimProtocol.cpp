/*
 * Encodes and decodes the frames exchanged with the simulator server. Outgoing, a Writer collects
 * header and fields in one buffer, and Frame stamps the length once the body is complete.
 * Incoming, a FrameBuffer gathers stream bytes in pieces of whatever size and cuts out whole
 * frames, whose bodies a Reader then takes apart field by field. Reader failures stick, so callers
 * can chain reads and check the outcome once.
 */
#include "platform/hid/SimProtocol.h"

#include <cstring>

#include "protocol/Bytes.h"

namespace plat::hid::simproto {

bool IsRequest(uint8_t type) {
    return type >= static_cast<uint8_t>(Msg::Hello) && type <= static_cast<uint8_t>(Msg::Features);
}

bool IsFromServer(uint8_t type) {
    // Events lack the reply bit, so they must be accepted before the test below. For replies the
    // bit is stripped: 0x81 becomes 1 (Hello) and passes, while 0x84 becomes 4 (Close) and is
    // refused.
    if (type == static_cast<uint8_t>(Msg::DeviceEvent) || type == static_cast<uint8_t>(Msg::TouchReport)) return true;
    if (!(type & kReply)) return false;
    const uint8_t request = static_cast<uint8_t>(type & ~kReply);
    // Close, Cancel and Touch have no reply.
    return IsRequest(request) && request != static_cast<uint8_t>(Msg::Close) &&
           request != static_cast<uint8_t>(Msg::Cancel) && request != static_cast<uint8_t>(Msg::Touch);
}

Writer::Writer(uint8_t type, uint32_t id) {
    m_buf.assign(4, '\0');  // the length, filled in by Frame
    U8(type);
    U32(id);
}

Writer& Writer::U8(uint8_t v) {
    m_buf.push_back(static_cast<char>(v));
    return *this;
}

Writer& Writer::Field(uint32_t v, size_t width) {
    uint8_t b[4];
    proto::PutLe(b, 0, v, width);
    m_buf.append(reinterpret_cast<const char*>(b), width);
    return *this;
}

Writer& Writer::U16(uint16_t v) { return Field(v, 2); }

Writer& Writer::U32(uint32_t v) { return Field(v, 4); }

Writer& Writer::I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }

Writer& Writer::Text(const std::string& s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

Writer& Writer::Bytes(const uint8_t* data, size_t n) {
    U32(static_cast<uint32_t>(n));
    if (n) m_buf.append(reinterpret_cast<const char*>(data), n);
    return *this;
}

// The field order must stay the same as in Reader::Info, since nothing in the stream names the
// fields.
Writer& Writer::Info(const InterfaceInfo& i) {
    Text(i.hardwareId).Text(i.devicePath).U16(i.vendorId).U16(i.productId).U16(i.revision);
    I32(i.interfaceNumber).I32(i.collection).U16(i.usagePage).U16(i.usage);
    return U16(i.inputReportLength).U16(i.outputReportLength).U16(i.featureReportLength);
}

const std::string& Writer::Frame() {
    // The prefix does not count itself: a u32 body gives 1 + 4 + 4 = 9. Calling again after more
    // fields simply overwrites it.
    const uint32_t n = static_cast<uint32_t>(m_buf.size() - 4);
    proto::PutLe32({reinterpret_cast<uint8_t*>(m_buf.data()), 4}, 0, n);
    return m_buf;
}

bool Reader::Take(size_t n, const uint8_t** p) {
    // m_at never exceeds m_n, so the subtraction cannot wrap, whereas m_at + n could for a huge n.
    if (!m_ok || n > m_n - m_at) {
        m_ok = false;
        return false;
    }
    *p = m_p + m_at;
    m_at += n;
    return true;
}

bool Reader::U8(uint8_t& v) {
    const uint8_t* p;
    if (!Take(1, &p)) return false;
    v = p[0];
    return true;
}

bool Reader::U16(uint16_t& v) {
    const uint8_t* p;
    if (!Take(2, &p)) return false;
    v = proto::GetLe16({p, 2}, 0);
    return true;
}

bool Reader::U32(uint32_t& v) {
    const uint8_t* p;
    if (!Take(4, &p)) return false;
    v = proto::GetLe32({p, 4}, 0);
    return true;
}

bool Reader::I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}

bool Reader::Text(std::string& s, size_t max) {
    std::vector<uint8_t> b;
    if (!Bytes(b, max)) return false;
    s.assign(b.begin(), b.end());
    return true;
}

bool Reader::Bytes(std::vector<uint8_t>& b, size_t max) {
    uint32_t n;
    if (!U32(n)) return false;
    // Checked before anything is copied, so a count from the peer cannot force a large allocation.
    if (n > max) {
        m_ok = false;
        return false;
    }
    const uint8_t* p;
    if (!Take(n, &p)) return false;
    b.assign(p, p + n);
    return true;
}

bool Reader::Info(InterfaceInfo& i) {
    return Text(i.hardwareId) && Text(i.devicePath) && U16(i.vendorId) && U16(i.productId) && U16(i.revision) &&
           I32(i.interfaceNumber) && I32(i.collection) && U16(i.usagePage) && U16(i.usage) &&
           U16(i.inputReportLength) && U16(i.outputReportLength) && U16(i.featureReportLength);
}

void FrameBuffer::Append(const uint8_t* data, size_t n) {
    // Drop what was consumed before growing the buffer.
    if (m_at > 0 && m_at == m_buf.size()) {
        m_buf.clear();
        m_at = 0;
    } else if (m_at > 65536) {
        // Moving the unread tail costs time, so it waits until over 64 KiB has been consumed.
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(m_at));
        m_at = 0;
    }
    m_buf.insert(m_buf.end(), data, data + n);
}

FrameBuffer::Status FrameBuffer::Next(Frame& out) {
    const size_t avail = m_buf.size() - m_at;
    if (avail < 4) return Status::NeedMore;
    const uint8_t* p = m_buf.data() + m_at;
    const proto::ByteSpan head(p, avail);
    const uint32_t len = proto::GetLe32(head, 0);
    // Judged from the prefix alone, without waiting for the body. m_at stays put, so later calls
    // report Malformed again.
    if (len < kHeaderBytes || len > m_max) return Status::Malformed;
    if (avail - 4 < len) return Status::NeedMore;
    out.type = p[4];
    out.id = proto::GetLe32(head, 5);
    // With length 9 the body is bytes 9 to 12, and m_at advances by 13; length 5 gives an empty
    // body.
    out.body.assign(p + 4 + kHeaderBytes, p + 4 + len);
    m_at += 4 + len;
    return Status::Frame;
}

}  // namespace plat::hid::simproto
