/*
 * Checks field access in both byte orders, first through free functions that take an offset, then
 * through cursors that advance by themselves. Input that is too short never throws here: reads
 * fill up with zeros, writes drop the bytes that do not fit, and the cursors record it in ok().
 * Expected values are mostly spelled out as bytes, because a round trip alone would miss an order
 * swapped on both sides.
 */
#include "protocol/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ByteFields, ReadsBothByteOrdersAndZeroFillsPastTheEnd) {
    const Bytes b = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(proto::GetLe16(b, 0), 0x3412);
    EXPECT_EQ(proto::GetBe16(b, 0), 0x1234);
    EXPECT_EQ(proto::GetLe32(b, 1), 0x9A785634u);
    EXPECT_EQ(proto::GetBe32(b, 1), 0x3456789Au);
    // The third argument is the field's width: three bytes from offset 2 are 56 78 9A.
    EXPECT_EQ(proto::GetLe(b, 2, 3), 0x9A7856u);
    EXPECT_EQ(proto::GetBe(b, 2, 3), 0x56789Au);
    // Missing bytes count as 0: the high bytes little-endian, the low bytes
    // big-endian.
    EXPECT_EQ(proto::GetLe32(b, 3), 0x00009A78u);
    EXPECT_EQ(proto::GetBe32(b, 3), 0x789A0000u);
    EXPECT_EQ(proto::GetU8(b, 99), 0);
    EXPECT_EQ(proto::GetLe16(proto::ByteSpan{}, 0), 0);
}

TEST(ByteFields, WritesBothByteOrdersAndDropsWhatDoesNotFit) {
    Bytes b(6, 0xEE);
    proto::PutLe16(b, 0, 0x1234);
    proto::PutBe32(b, 2, 0xA1B2C3D4);
    EXPECT_EQ(b, (Bytes{0x34, 0x12, 0xA1, 0xB2, 0xC3, 0xD4}));
    // The low byte goes first, so 04 and 03 land at offsets 4 and 5 while 02 and 01 are dropped.
    proto::PutLe32(b, 4, 0x01020304);  // two bytes fit
    proto::PutBe16(b, 6, 0xFFFF);      // nothing fits
    EXPECT_EQ(b, (Bytes{0x34, 0x12, 0xA1, 0xB2, 0x04, 0x03}));
    // Width 3 writes the leading zero byte as well, replacing 34 12 A1.
    proto::Put(b, 0, 0x00ABCD, 3, true);
    EXPECT_EQ(b, (Bytes{0x00, 0xAB, 0xCD, 0xB2, 0x04, 0x03}));
}

TEST(ByteFields, Utf16UnitsRoundTripInEitherOrder) {
    const std::u16string s = u"A\u00e9\u4e2d";
    EXPECT_EQ(proto::PutUnits16(s, false), (Bytes{0x41, 0x00, 0xE9, 0x00, 0x2D, 0x4E}));
    EXPECT_EQ(proto::PutUnits16(s, true), (Bytes{0x00, 0x41, 0x00, 0xE9, 0x4E, 0x2D}));
    for (bool be : {false, true}) EXPECT_EQ(proto::GetUnits16(proto::PutUnits16(s, be), be), s);
    EXPECT_EQ(proto::GetUnits16(Bytes{0x41, 0x00, 0x42}, false), u"A");  // odd byte left out
}

TEST(ByteCursors, ReaderTracksPositionAndShortMessages) {
    const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    proto::ByteReader r(b);
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.Le16(), 0x0302);
    EXPECT_EQ(r.Be32(), 0x04050607u);
    EXPECT_TRUE(r.done());
    // A short read returns 0, which could also be real data, so only ok() tells them apart.
    EXPECT_EQ(r.Le16(), 0);
    EXPECT_FALSE(r.ok());

    // Starting at 5 of 7 bytes leaves two, and Take hands out those two instead of nothing.
    proto::ByteReader t(b, 5);
    EXPECT_EQ(t.Take(4).size(), 2u);
    EXPECT_FALSE(t.ok());
}

TEST(ByteCursors, WriterAndAppenderLayTheSameFields) {
    std::array<uint8_t, 9> fixed{};
    proto::ByteWriter w(fixed);
    // 1 + 2 + 2 + 4 bytes fill the array exactly, so the next write must fail.
    w.U8(0x08).Le16(0x1234).Be16(0xABCD).Le32(0x01020304);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.pos(), 9u);
    w.U8(0xFF);
    EXPECT_FALSE(w.ok());

    Bytes grown;
    proto::ByteAppender(grown).U8(0x08).Le16(0x1234).Be16(0xABCD).Le32(0x01020304);
    EXPECT_EQ(grown, Bytes(fixed.begin(), fixed.end()));
    EXPECT_EQ(grown, (Bytes{0x08, 0x34, 0x12, 0xAB, 0xCD, 0x04, 0x03, 0x02, 0x01}));
}

}  // namespace
