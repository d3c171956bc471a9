#pragma once
// The wire protocol between kvx-sim (the server that hosts simulated
// controllers) and the socket backend of the HID bus (SocketBus.h), over a
// Unix stream socket.
//
// Every message is one frame:
//
//   u32 length    bytes that follow (type, id and body), little-endian,
//                 kHeaderBytes .. kMaxFrameBytes
//   u8  type      a Msg value
//   u32 id        request id: a reply carries the id of its request;
//                 events pushed by the server carry 0
//   ... body      the fields of the type, in the order given below
//
// Fields: u8, u16, u32, i32 little-endian; a text or a byte string is a u32
// count followed by that many bytes. A frame whose length is out of range,
// whose type is unknown or whose body does not hold exactly its fields is
// malformed: the receiver closes the connection.
//
// Requests (client to server) and their replies (type | kReply):
//   Hello        u32 version                 -> u32 version
//   Enumerate    -                           -> u32 count, count x interface
//   Open         text path, u8 access        -> u8 OpenResult, u8 opened, u32 handle
//   Close        u32 handle                  (no reply)
//   Output       u32 handle, bytes report    -> u8 IoResult
//   Read         u32 handle, u32 length, i32 time-out ms (negative: none)
//                                            -> u8 IoResult, bytes report
//   GetFeature   u32 handle, u8 report id, u32 length
//                                            -> u8 ok, bytes report
//   SetFeature   u32 handle, bytes report    -> u8 ok
//   String       u32 handle, u8 which (0 manufacturer, 1 product)
//                                            -> u8 ok, bytes UTF-16LE text
//   Caps         u32 handle                  -> u8 ok, u16 usage page, u16 usage,
//                                               u16 input, u16 output, u16 feature length
//   Cancel       u32 handle                  (no reply; pending reads end with Error)
//   NodeStatus   text path                   -> u8 known, u32 status
//   SetStarted   text hardware id, u8 started -> u8 ok
//   Touch        u8 on                       (no reply; touch reports pushed or not)
//   Features     u32 count, count x (u8 get, u32 handle, then for a write
//                bytes report, for a read u8 report id, u32 length,
//                u8 intact share)
//                                            -> u32 done, u32 n, n x bytes report
//                run in order, stopping at the first that fails: done of
//                them succeeded, and the n reports are those of the reads
//                among them; a read with a nonzero intact share fails when
//                its report is not a framed reply whose sum matches that
//                many data bytes (FeatureTransfer::intactShare)
// Events (server to client, id 0):
//   DeviceEvent  u32 kind (DeviceEvent::Kind), text interface name
//   TouchReport  u16 vendor id, u16 product id, text device path, bytes report
//
// An interface is: text hardware id, text device path, u16 vendor id,
// u16 product id, u16 revision, i32 interface number, i32 collection,
// u16 usage page, u16 usage, u16 input, u16 output, u16 feature length.
#include "platform/hid/HidBus.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat::hid::simproto {

inline constexpr uint32_t kVersion = 3;
// Type and id.
inline constexpr uint32_t kHeaderBytes = 5;
// Large enough for any report (the largest is under 7 KiB) and for the
// enumeration of many controllers.
inline constexpr uint32_t kMaxFrameBytes = 1u << 20;
// Longest report a request may ask for, and longest text.
inline constexpr uint32_t kMaxReportBytes = 1u << 16;
inline constexpr uint32_t kMaxTextBytes = 4096;
// Most transfers in one Features request.
inline constexpr uint32_t kMaxFeatureTransfers = 1024;

inline constexpr uint8_t kReply = 0x80;

enum class Msg : uint8_t {
    Hello = 1,
    Enumerate = 2,
    Open = 3,
    Close = 4,
    Output = 5,
    Read = 6,
    GetFeature = 7,
    SetFeature = 8,
    String = 9,
    Caps = 10,
    Cancel = 11,
    NodeStatus = 12,
    SetStarted = 13,
    Touch = 14,
    Features = 15,
    DeviceEvent = 0x40,
    TouchReport = 0x41,
};

// True for the request types a client may send.
bool IsRequest(uint8_t type);
// True for the types a server may send: replies of requests that have one,
// and the two events.
bool IsFromServer(uint8_t type);
inline uint8_t ReplyOf(Msg request) { return static_cast<uint8_t>(static_cast<uint8_t>(request) | kReply); }

// Builds one frame.
class Writer {
public:
    Writer(uint8_t type, uint32_t id);
    Writer(Msg type, uint32_t id) : Writer(static_cast<uint8_t>(type), id) {}
    Writer& U8(uint8_t v);
    Writer& U16(uint16_t v);
    Writer& U32(uint32_t v);
    Writer& I32(int32_t v);
    Writer& Text(const std::string& s);
    Writer& Bytes(const uint8_t* data, size_t n);
    Writer& Bytes(const std::vector<uint8_t>& b) { return Bytes(b.data(), b.size()); }
    Writer& Info(const InterfaceInfo& info);
    // The frame with its length prefix.
    const std::string& Frame();

private:
    Writer& Field(uint32_t v, size_t width);
    std::string m_buf;
};

// Reads the body of one frame. Every read is bounds-checked: once one
// fails, the reader is bad and every later read fails too.
class Reader {
public:
    Reader(const uint8_t* data, size_t n) : m_p(data), m_n(n) {}
    explicit Reader(const std::vector<uint8_t>& body) : Reader(body.data(), body.size()) {}
    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool I32(int32_t& v);
    bool Text(std::string& s, size_t max = kMaxTextBytes);
    bool Bytes(std::vector<uint8_t>& b, size_t max = kMaxReportBytes);
    bool Info(InterfaceInfo& info);
    // All of the body was read, and nothing failed.
    bool Done() const { return m_ok && m_at == m_n; }
    bool ok() const { return m_ok; }

private:
    bool Take(size_t n, const uint8_t** p);
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
    bool m_ok = true;
};

struct Frame {
    uint8_t type = 0;
    uint32_t id = 0;
    std::vector<uint8_t> body;
};

// Cuts frames out of a byte stream.
class FrameBuffer {
public:
    enum class Status { Frame, NeedMore, Malformed };
    // Frames longer than maxFrame bytes (after the length) are malformed.
    explicit FrameBuffer(uint32_t maxFrame = kMaxFrameBytes) : m_max(maxFrame) {}
    void Append(const uint8_t* data, size_t n);
    // The next whole frame, if any. Malformed: a length out of range (the
    // stream cannot be resynchronised; drop the connection).
    Status Next(Frame& out);
    size_t Buffered() const { return m_buf.size() - m_at; }

private:
    std::vector<uint8_t> m_buf;
    size_t m_at = 0;
    uint32_t m_max;
};

}  // namespace plat::hid::simproto
