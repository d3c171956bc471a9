// The frame codec shared by kvx-sim and the socket backend of the HID bus.
#include "platform/hid/FixtureBus.h"
#include "platform/hid/SimProtocol.h"
#include "protocol/Bytes.h"

#include <gtest/gtest.h>

using namespace plat::hid;
using namespace plat::hid::simproto;

namespace {

// Writer packs the fields into a body, Frame() wraps it with length, type and id, FrameBuffer
// rebuilds the frame from the stream, and Reader takes the fields back. Nothing in the body names
// its fields, so the reads below must keep the exact order of the writes.
TEST(HidSocketProtocol, FieldsSurviveAFrameFedByteByByte) {
    const InterfaceInfo info = FixtureInterface(0x1A2B, 0x00C1, 0, 3, 54, 8, 258, "1-4", 0x0D, 0x04, 0x0123);
    Writer w(Msg::Open, 0xA1B2C3D4);
    // Each value can expose a different mistake: unequal bytes such as 0x01020304 show a swapped
    // byte order, -5 a lost sign, the two-byte "ä" a length counted in characters, and the null
    // pointer with size 0 an empty field that must still take its place.
    w.U8(0xFE).U16(0xBEEF).U32(0x01020304).I32(-5).Text("päth").Bytes({0, 1, 2}).Bytes(nullptr, 0).Info(info);
    const std::string bytes = w.Frame();

    FrameBuffer fb;
    Frame f;
    // Stops one byte short of the end, so each incomplete prefix must answer NeedMore and leave
    // the bytes already held in place for the next Append.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        fb.Append(reinterpret_cast<const uint8_t*>(&bytes[i]), 1);
        ASSERT_EQ(fb.Next(f), FrameBuffer::Status::NeedMore) << "after byte " << i;
    }
    fb.Append(reinterpret_cast<const uint8_t*>(&bytes.back()), 1);
    ASSERT_EQ(fb.Next(f), FrameBuffer::Status::Frame);
    EXPECT_EQ(f.type, static_cast<uint8_t>(Msg::Open));
    EXPECT_EQ(f.id, 0xA1B2C3D4u);
    // Next must remove the frame it hands out, or the following call would return it again.
    EXPECT_EQ(fb.Buffered(), 0u);

    Reader r(f.body);
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    int32_t i32;
    std::string text;
    std::vector<uint8_t> b1, b2;
    InterfaceInfo back;
    ASSERT_TRUE(r.U8(u8) && r.U16(u16) && r.U32(u32) && r.I32(i32) && r.Text(text) && r.Bytes(b1) && r.Bytes(b2) &&
                r.Info(back));
    EXPECT_TRUE(r.Done());
    EXPECT_EQ(u8, 0xFE);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(text, "päth");
    EXPECT_EQ(b1, std::vector<uint8_t>({0, 1, 2}));
    EXPECT_TRUE(b2.empty());
    EXPECT_EQ(back.hardwareId, info.hardwareId);
    EXPECT_EQ(back.devicePath, info.devicePath);
    EXPECT_EQ(back.revision, 0x0123);
    EXPECT_EQ(back.interfaceNumber, 0);
    EXPECT_EQ(back.collection, 3);
    EXPECT_EQ(back.usagePage, 0x0D);
    EXPECT_EQ(back.featureReportLength, 258);
}

TEST(HidSocketProtocol, ReadsBeyondTheBodyFailAndStayFailed) {
    Writer w(Msg::Enumerate, 1);
    // U32(3) stands in for the length that Text puts before its bytes.
    w.U32(3).U8('a');  // a text that claims 3 bytes but has 1
    const std::string bytes = w.Frame();
    FrameBuffer fb;
    fb.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Frame f;
    ASSERT_EQ(fb.Next(f), FrameBuffer::Status::Frame);

    Reader r(f.body);
    std::string s;
    EXPECT_FALSE(r.Text(s));
    uint8_t b;
    // One byte of the body is still unread, yet this read must fail too. That lets callers join
    // reads with && and trust the outcome of the whole chain.
    EXPECT_FALSE(r.U8(b)) << "a failed reader stays failed";
    EXPECT_FALSE(r.Done());

    // A count above the limit fails even when the bytes are there.
    std::vector<uint8_t> body = {4, 0, 0, 0, 1, 2, 3, 4};
    // The body holds a little-endian count of 4 and then four bytes, so it is complete; only the
    // limit of 3 passed to Bytes makes the read fail.
    Reader limited(body);
    std::vector<uint8_t> out;
    EXPECT_FALSE(limited.Bytes(out, 3));

    // Bytes left over: the body is not what its type says.
    std::vector<uint8_t> extra = {1, 0, 0, 0, 9};
    // U32 uses the first four bytes and yields 1, leaving the 9. No read has failed, but Done also
    // requires that the body is used up.
    Reader over(extra);
    uint32_t v;
    ASSERT_TRUE(over.U32(v));
    EXPECT_FALSE(over.Done());
}

TEST(HidSocketProtocol, LengthsOutOfRangeAreMalformed) {
    // Only the four length bytes are fed, so a bad length has to be refused before any body
    // arrives and gets buffered. kMaxFrameBytes itself is still in range and therefore waits for
    // its body.
    struct Case {
        uint32_t length;
        FrameBuffer::Status status;
    } cases[] = {
        {0, FrameBuffer::Status::Malformed},
        {kHeaderBytes - 1, FrameBuffer::Status::Malformed},
        {kMaxFrameBytes + 1, FrameBuffer::Status::Malformed},
        {0xFFFFFFFF, FrameBuffer::Status::Malformed},
        {kMaxFrameBytes, FrameBuffer::Status::NeedMore},
    };
    for (const Case& c : cases) {
        FrameBuffer fb;
        uint8_t head[4];
        proto::PutLe32(head, 0, c.length);
        fb.Append(head, 4);
        Frame f;
        EXPECT_EQ(fb.Next(f), c.status) << c.length;
    }

    // Two frames in one piece come out one after the other.
    std::string two = Writer(Msg::Hello, 1).U32(kVersion).Frame() + Writer(Msg::Touch, 0).U8(1).Frame();
    FrameBuffer fb;
    fb.Append(reinterpret_cast<const uint8_t*>(two.data()), two.size());
    Frame f;
    ASSERT_EQ(fb.Next(f), FrameBuffer::Status::Frame);
    EXPECT_EQ(f.type, static_cast<uint8_t>(Msg::Hello));
    // No Append comes in between: bytes behind the first frame have to stay buffered. Once both
    // frames are out, the empty buffer means NeedMore, not an error.
    ASSERT_EQ(fb.Next(f), FrameBuffer::Status::Frame);
    EXPECT_EQ(f.type, static_cast<uint8_t>(Msg::Touch));
    EXPECT_EQ(fb.Next(f), FrameBuffer::Status::NeedMore);
}

TEST(HidSocketProtocol, EachSideAcceptsOnlyItsPeersTypes) {
    EXPECT_TRUE(IsRequest(static_cast<uint8_t>(Msg::Hello)));
    EXPECT_TRUE(IsRequest(static_cast<uint8_t>(Msg::Touch)));
    // Zero is no message type, so a zeroed type byte cannot pass as a request.
    EXPECT_FALSE(IsRequest(0));
    EXPECT_FALSE(IsRequest(static_cast<uint8_t>(Msg::DeviceEvent)));
    EXPECT_FALSE(IsRequest(ReplyOf(Msg::Open)));

    EXPECT_TRUE(IsFromServer(ReplyOf(Msg::Open)));
    EXPECT_TRUE(IsFromServer(static_cast<uint8_t>(Msg::DeviceEvent)));
    EXPECT_TRUE(IsFromServer(static_cast<uint8_t>(Msg::TouchReport)));
    // Requests without a reply have no reply type.
    EXPECT_FALSE(IsFromServer(ReplyOf(Msg::Close)));
    EXPECT_FALSE(IsFromServer(ReplyOf(Msg::Cancel)));
    EXPECT_FALSE(IsFromServer(ReplyOf(Msg::Touch)));
    EXPECT_FALSE(IsFromServer(static_cast<uint8_t>(Msg::Open)));
    EXPECT_FALSE(IsFromServer(0x80));
}

}  // namespace
