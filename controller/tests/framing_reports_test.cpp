// Byte layouts of the controller reports: builders and parsers.
#include <gtest/gtest.h>

#include <numeric>

#include "controller/HidReports.h"
#include "platform/tests/ByteList.h"

using hidrep::Bytes;
using hidrep::Framing;

namespace {

using plattest::B;

// Turns a fixed-size report into a vector, so one equality check covers both its length and its
// content.
template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

}  // namespace

// The firmware id decides two things. From 0x13140000 on, the first word is 0xF1, while 0x1313FFFF
// still gets 0x04. For 0x1321xxxx alone among these cases, the command byte is lowered by 0x1F
// modulo 256: 0x05 becomes 0xE6 and 0xA6 becomes 0x87. The neighbours 0x1320FFFF and 0x13220000
// pin both ends of that range. Words go out low byte first, so 0x1234 is sent as 0x34, 0x12.
TEST(FramingReports, CommandReportWordAndShift) {
    struct Case {
        uint32_t fw;
        uint8_t cmd;
        uint16_t value;
        Bytes expected;
    } cases[] = {
        {0x13311400, 0x05, 1, B({0xF1, 0, 0x05, 0, 0x01, 0, 0xFF, 0xFF})},
        {0x13140000, 0x00, 0xFF, B({0xF1, 0, 0x00, 0, 0xFF, 0, 0xFF, 0xFF})},
        {0x1313FFFF, 0x02, 0xFF, B({0x04, 0, 0x02, 0, 0xFF, 0, 0xFF, 0xFF})},
        {0x13210000, 0x05, 0, B({0xF1, 0, 0xE6, 0, 0x00, 0, 0xFF, 0xFF})},
        {0x1321FFFF, 0xA6, 1, B({0xF1, 0, 0x87, 0, 0x01, 0, 0xFF, 0xFF})},
        {0x13220000, 0xA6, 1, B({0xF1, 0, 0xA6, 0, 0x01, 0, 0xFF, 0xFF})},
        {0x1320FFFF, 0x10, 0x1234, B({0xF1, 0, 0x10, 0, 0x34, 0x12, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fw);
        EXPECT_EQ(B(hidrep::BuildCommandReport(c.fw, c.cmd, c.value)), c.expected);
    }
    // A struct that has been initialised but not filled in serialises with the 0xF1 word and 0xFF
    // everywhere else. The last word keeps that filler in the built reports above as well.
    EXPECT_EQ(B(hidrep::SerializeCmd(hidrep::InitCmdStruct(0x13311400))),
              B({0xF1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FramingReports, CommandPayloadsOfFamilyS) {
    // This payload has no leading report word and takes no firmware id, so 0xA6 goes out
    // unshifted, followed by the value and a zero word.
    EXPECT_EQ(B(hidrep::BuildSCommandPayload(0xA6, 1)), B({0xA6, 0, 1, 0, 0, 0}));
    // The 32-bit argument follows the command byte directly, unaligned and low byte first:
    // 0x0003A000 becomes 00 A0 03 00 in bytes 1 to 4. Zeros fill the frame up to 8 bytes.
    EXPECT_EQ(B(hidrep::BuildVendorCommandFrame(0x1A, 0x3A000)), B({0x1A, 0x00, 0xA0, 0x03, 0x00, 0, 0, 0}));
}

// Two separate parts of the firmware id steer the parser. The low 12 bits decide how much is read,
// with 0x378 = 888 for the revisions and 0x399 = 921 for the markers. The top byte decides where
// the block starts: offset 15 for 0x25 and 0x23, offset 16 for 0x13.
TEST(FramingReports, F2LayoutsAndThresholds) {
    struct Case {
        uint32_t fw;
        size_t at;  // where the device put the revision block
        bool revisions;
        bool markers;
    } cases[] = {
        {0x13311377, 16, false, false},  // low 12 bits 887: nothing read
        {0x13311378, 16, true, false},   // 888: revisions
        {0x13311398, 16, true, false},   // 920: revisions, no markers
        {0x13311399, 16, true, true},    // 921: markers too
        {0x25011399, 15, true, true},    // algorithm 0x25: one byte earlier
        {0x23011500, 15, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fw);
        Bytes r(64, 0);
        r[0] = 0xF2;
        proto::PutLe32(r, 1, c.fw);
        proto::PutLe32(r, 5, 0xA0B0C0D0);
        proto::PutLe32(r, 9, 4242);
        r[13] = 10;
        r[14] = 5;
        // The block is written at the offset the case names, so a parser using the other one gets
        // visibly wrong numbers. Reading a block at 16 as if it began at 15 would give an
        // algorithm revision of 0x5403 instead of 0x0654.
        proto::PutLe16(r, c.at, 0x0321);
        proto::PutLe16(r, c.at + 2, 0x0654);
        // The marker bytes encode flags: 39 in the first means 1, and 25 in the second means 0.
        // They are written in every case, so an empty flag below the threshold shows that the
        // parser skipped them, not that they were absent.
        r[c.at + 4] = 39;
        r[c.at + 5] = 25;
        const auto f = hidrep::ParseReportF2(r.data(), r.size());
        EXPECT_EQ(f.firmwareId, c.fw);
        EXPECT_EQ(f.hardwareId, 0xA0B0C0D0u);
        EXPECT_EQ(f.serialNo, 4242u);
        EXPECT_EQ(f.contactsPerReport, 10);
        EXPECT_EQ(f.bytesPerContact, 5);
        EXPECT_EQ(f.revisionsRead, c.revisions);
        EXPECT_EQ(f.algoRevision, c.revisions ? 0x0654 : 0);
        EXPECT_EQ(f.fwLocalModif, c.markers ? std::optional<uint8_t>(1) : std::nullopt);
        EXPECT_EQ(f.algoLocalModif, c.markers ? std::optional<uint8_t>(0) : std::nullopt);
    }
    // A marker byte of another value leaves its flag unknown.
    Bytes r(64, 0);
    // Byte 0 stays 0 here, so the result does not depend on the 0xF2 id being present. The low 12
    // bits are 0x400 = 1024, which is high enough for the markers to be read.
    proto::PutLe32(r, 1, 0x13311400);
    r[20] = 40;
    r[21] = 26;
    const auto f = hidrep::ParseReportF2(r.data(), r.size());
    // On an optional this checks that there is no value at all; a flag known to be 0 would fail
    // here. The two markers are judged separately: 40 is unknown while 26 next to it still gives
    // 1.
    EXPECT_FALSE(f.fwLocalModif);
    EXPECT_EQ(f.algoLocalModif, std::optional<uint8_t>(1));
}

TEST(FramingReports, IdentificationReports) {
    // The layout adds up to exactly 270 bytes: id, contact count, 256 signature bytes and three
    // little-endian 32-bit numbers (2 + 256 + 12).
    Bytes r(270, 0);
    r[0] = 0x04;
    r[1] = 5;
    // Each signature byte equals its index, so an offset that is wrong by one shows up in
    // signature[255].
    for (int i = 0; i < 256; ++i) r[2 + i] = static_cast<uint8_t>(i);
    proto::PutLe32(r, 258, 77);
    proto::PutLe32(r, 262, 0x11223344);
    proto::PutLe32(r, 266, 0x14011100);
    const auto id = hidrep::ParseReport04(r.data(), r.size());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->maxContacts, 5);
    EXPECT_EQ(id->signature[255], 255);
    EXPECT_EQ(id->serialNo, 77u);
    EXPECT_EQ(id->hardwareId, 0x11223344u);
    EXPECT_EQ(id->firmwareId, 0x14011100u);
    // The firmware id occupies bytes 266 to 269. With 269 bytes its last byte is missing, and the
    // whole report is refused instead of being returned in part.
    EXPECT_FALSE(hidrep::ParseReport04(r.data(), 269));

    // 0x44 takes as much of the signature as the report holds.
    EXPECT_EQ(hidrep::ParseReport44(r.data(), 100).signature.size(), 98u);
    // At full length the signature is capped at 256, so the 12 bytes of numbers behind it are not
    // taken as signature. With 100 bytes, the 2 header bytes leave 98.
    EXPECT_EQ(hidrep::ParseReport44(r.data(), 270).signature.size(), 256u);

    Bytes seven(64, 0);
    // Report 0x07 holds the firmware id at offset 8, low byte first. Byte 0 is left at 0, so the
    // id is found without the report id being set.
    proto::PutLe32(seven, 8, 0x13311400);
    EXPECT_EQ(hidrep::ParseReport07FirmwareId(seven.data(), seven.size()), 0x13311400u);
    EXPECT_EQ(hidrep::BuildF2Request(), B({0xF2}));
}

TEST(FramingReports, StatusWords) {
    // Byte 0 is the low byte of word A, not a report id.
    const Bytes r = B({0x1A, 0x13, 0x81, 0x07, 0, 0x50});
    const auto s = hidrep::DecodeStatusReport(r.data(), r.size());
    EXPECT_TRUE(s.Status_SoftReset);
    EXPECT_TRUE(s.Status_ParameterMode);
    EXPECT_TRUE(s.Status_FlashMode);
    EXPECT_FALSE(s.Status_UpdateFW);
    EXPECT_TRUE(s.Status_RetrievePFlash);
    EXPECT_TRUE(s.Status_RetrieveRefImg);
    EXPECT_TRUE(s.Status_AlgoEnable);
    EXPECT_TRUE(s.Status_CalibrationFull);
    EXPECT_FALSE(s.Status_CalibrationAuto);
    EXPECT_TRUE(s.Status_TouchesDetected);
    EXPECT_EQ(s.Status_ResetCounter, 7);
    // The same buffer announced as 3 bytes long no longer yields the SoftReset flag that the full
    // report sets.
    EXPECT_FALSE(hidrep::DecodeStatusReport(r.data(), 3).Status_SoftReset);
}

TEST(FramingReports, RandomAccessFrames) {
    Bytes data(61);
    std::iota(data.begin(), data.end(), 1);
    // The flag selects the byte order of the address alone; the id and the length byte 4, which
    // counts the address bytes, stay the same.
    EXPECT_EQ(hidrep::BuildRaReadRequest(0x12345678, true), B({0xF3, 0x04, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(hidrep::BuildRaReadRequest(0x12345678, false), B({0xF3, 0x04, 0x78, 0x56, 0x34, 0x12}));

    // 60 bytes: one frame, length byte (60 + 4) AND 0x3F = 0.
    auto frames = hidrep::BuildRaWriteFrames(0x100, true, data.data(), 60);
    ASSERT_EQ(frames.size(), 1u);
    // 66 is the 6-byte header (id, length, address) plus 60 data bytes. Since the length byte
    // wraps to 0 at this size, the frame size is what shows that all data is there.
    EXPECT_EQ(frames[0].size(), 66u);
    EXPECT_EQ(frames[0][1], 0x00);
    EXPECT_EQ(Bytes(frames[0].begin() + 2, frames[0].begin() + 6), B({0, 0, 1, 0}));
    EXPECT_EQ(frames[0][6], 1);

    // Below the wrap the length byte is plain: 2 data bytes + 4 address bytes = 6. The frame is 8
    // bytes long, with no padding after the data.
    EXPECT_EQ(hidrep::BuildRaWriteFrames(0x100, true, data.data(), 2)[0], B({0xF3, 6, 0, 0, 1, 0, 1, 2}));

    // 61 bytes: the address frame and continuations of 60 and 1 bytes.
    frames = hidrep::BuildRaWriteFrames(0x100, false, data.data(), 61);
    // One byte more than 60 changes the whole scheme: the first frame then carries the address and
    // no data, and all 61 bytes move into continuations.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], B({0xF3, 0x04, 0, 1, 0, 0}));
    EXPECT_EQ(frames[1].size(), 62u);
    // A continuation has a 2-byte header, its second byte being 0x40 combined with the number of
    // data bytes. Sixty bytes give 0x7C in a 62-byte frame; the one left over gives 0x41, followed
    // by data[60], which is 61.
    EXPECT_EQ(frames[1][1], 0x40 | 60);
    EXPECT_EQ(frames[1][2], 1);
    EXPECT_EQ(frames[2], B({0xF3, 0x41, 61}));

    Bytes reply = B({0xF3, 0x3C, 0x12, 0x34, 0x56, 0x78, 9});
    // The echo is the address in bytes 2 to 5, compared in the caller's byte order. Read low byte
    // first, the same bytes give 0x78563412 and do not match. Five bytes cut the address short,
    // which counts as no echo.
    EXPECT_TRUE(hidrep::RaReplyEchoes(reply.data(), reply.size(), 0x12345678, true));
    EXPECT_FALSE(hidrep::RaReplyEchoes(reply.data(), reply.size(), 0x12345678, false));
    EXPECT_FALSE(hidrep::RaReplyEchoes(reply.data(), 5, 0x12345678, true));
}

TEST(FramingReports, SizeClassChooser) {
    // The smallest class that can hold the remaining bytes wins. The pairs sit on both sides of
    // each capacity: 1, 13, 60, 124 and 252. Anything larger gets 0xC8, even 5000 bytes, which
    // then takes more than one chunk.
    const std::pair<size_t, uint8_t> remaining[] = {{1, 0xC0},   {2, 0xC2},   {13, 0xC2},  {14, 0xC4},
                                                    {60, 0xC4},  {61, 0xC5},  {124, 0xC5}, {125, 0xC6},
                                                    {252, 0xC6}, {253, 0xC8}, {299, 0xC8}, {5000, 0xC8}};
    for (auto [n, id] : remaining) EXPECT_EQ(hidrep::SizeClassForRemaining(n), id) << n;

    // Record length = value length + 6; the class's total length must exceed it.
    const std::pair<size_t, std::optional<uint8_t>> records[] = {
        {3, 0xC0},   {4, 0xC2},   {15, 0xC2},  {16, 0xC4},  {62, 0xC4},   {63, 0xC5},
        {126, 0xC5}, {127, 0xC6}, {254, 0xC6}, {255, 0xC8}, {1022, 0xC8}, {1023, std::nullopt}};
    // These limits match the capacities above. 0xC4 has a total length of 63, so a record of 62
    // fits and one of 63 moves on to 0xC5; the same 63 less 3 header bytes is the capacity of 60.
    for (auto [n, id] : records) EXPECT_EQ(hidrep::SizeClassForRecord(n), id) << n;
    // A value of 1017 bytes makes a record of 1023, which no class exceeds. A value of 1016 is
    // therefore the longest that can be sent, and unlike a buffer read, a record is not split over
    // several classes.
    EXPECT_FALSE(hidrep::SizeClassForRecord(1017 + 6));
    EXPECT_EQ(hidrep::SizeClassForRecord(1016 + 6), std::optional<uint8_t>(0xC8));

    // The last byte names the wanted buffer, here 7 for the clusters.
    EXPECT_EQ(hidrep::BuildBufferRequest(hidrep::kBufferClusters), B({0xC2, 0x01, 0x9F, 0x00, 7}));
}

TEST(FramingReports, SizeClassBufferRead) {
    // A 300-byte buffer: 0xC0 gives the first byte and 299 to come, then one
    // 0xC8 chunk finishes it.
    Bytes payload(300);
    // The values wrap after 255, so payload[256] is 0 again.
    std::iota(payload.begin(), payload.end(), 0);
    size_t pos = 0;
    std::vector<uint8_t> asked;
    // Stands in for the device: each call serves the next chunk from pos, with the count still to
    // come as a big-endian word in bytes 1 and 2 and the data from byte 3. It writes into r
    // without resizing it, so the reader must pass a buffer large enough for the class it asks
    // for.
    auto device = [&](uint8_t id, Bytes& r) {
        asked.push_back(id);
        const size_t cap = hidrep::SizeClassOf(id)->capacity();
        const size_t take = std::min(cap, payload.size() - pos);
        // Counts what remains after this chunk, not including it. The first call takes 1 and
        // reports 299, the second takes 299 and reports 0, which ends the read.
        const size_t left = payload.size() - pos - take;
        proto::PutBe16(r, 1, static_cast<uint16_t>(left));
        std::copy(payload.begin() + static_cast<long>(pos), payload.begin() + static_cast<long>(pos + take),
                  r.begin() + 3);
        pos += take;
        return true;
    };
    bool ok = false;
    EXPECT_EQ(hidrep::ReadSizeClassBuffer(device, ok), payload);
    EXPECT_TRUE(ok);
    // The order of the ids shows that the second class was chosen from the count in the first
    // reply: 299 exceeds the 252 of 0xC6.
    EXPECT_EQ(asked, (std::vector<uint8_t>{0xC0, 0xC8}));

    // A negative remaining count ends the buffer; a failed read returns what
    // arrived.
    int calls = 0;
    // The first call reports 5 bytes to come. The second reports 0x8000, which is negative as a
    // signed 16-bit number. Note that calls is incremented in the first statement, so the second
    // one compares with 1 to recognise the first call.
    auto negative = [&](uint8_t, Bytes& r) {
        r[1] = calls++ == 0 ? 0x00 : 0x80;
        r[2] = calls == 1 ? 5 : 0;
        r[3] = 0xAA;
        return true;
    };
    // One byte from the first reply plus the 5 it announced. The negative count stops further
    // reads but does not discard the chunk that came with it.
    EXPECT_EQ(hidrep::ReadSizeClassBuffer(negative, ok).size(), 6u);
    EXPECT_TRUE(ok);
    // The counter is shared by reference with the lambda below and must start again from 0.
    calls = 0;
    // Succeeds on the first call only. The second call also writes a data byte, but since it
    // returns false that byte must not reach the result.
    auto failing = [&](uint8_t, Bytes& r) {
        r[2] = 20;
        r[3] = 1;
        return calls++ == 0;
    };
    EXPECT_EQ(hidrep::ReadSizeClassBuffer(failing, ok), B({1}));
    EXPECT_FALSE(ok);
}

TEST(FramingReports, ConfigImageWriteFrames) {
    Bytes image(1530);
    // The step of 3 repeats only after 256 bytes, so neighbouring 56-byte chunks differ and a
    // chunk taken from the wrong place would be noticed.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3 + 1);
    const auto frames = hidrep::PlanFramedWrite(Framing::Plain, 0x81, image.data(), 1530);
    ASSERT_TRUE(frames);
    // Each 64-byte frame has an 8-byte header and 56 data bytes. 27 full frames hold 1512 bytes,
    // and the last 18 need a 28th.
    ASSERT_EQ(frames->size(), 28u);
    for (size_t k = 0; k < 28; ++k) {
        const auto s = hidrep::ParseSendData((*frames)[k].data(), (*frames)[k].size());
        EXPECT_EQ(s.reportId, 8);
        EXPECT_EQ(s.mode, 0x81);
        // In mode 0x81 field16 is the frame's index and field32 the size of the whole image,
        // repeated in each frame.
        EXPECT_EQ(s.field16, k);
        EXPECT_EQ(s.field32, 1530u);
    }
    const Bytes& last = frames->back();
    EXPECT_EQ(Bytes(last.begin() + 8, last.begin() + 26), Bytes(image.begin() + 1512, image.end()));
    // The last frame keeps its full 64 bytes: 8 header bytes, 18 data bytes and 38 zeros.
    EXPECT_EQ(Bytes(last.begin() + 26, last.end()), Bytes(38, 0));
}

TEST(FramingReports, KvConfigImageZeroFillsBeyondTheBuffer) {
    // The KV form always sends the whole 1530-byte image: a short buffer
    // (address and 10 data bytes) is completed with zeros, never read past.
    std::vector<uint8_t> buf = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The size 10 leaves out the 4 address bytes at the front of the buffer, which therefore holds
    // 14 bytes in all.
    const auto frames = hidrep::PlanFramedWrite(Framing::KV, 0x81, buf.data(), 10);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 28u);
    // The data starts at buf[4]; the address bytes are skipped and do not appear in the frame. The
    // eleventh byte is the first one filled with zero.
    EXPECT_EQ(Bytes((*frames)[0].begin() + 8, (*frames)[0].begin() + 19), B({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    for (size_t k = 1; k < 28; ++k) {
        const auto s = hidrep::ParseSendData((*frames)[k].data(), (*frames)[k].size());
        EXPECT_EQ(s.field16, k);
        EXPECT_EQ(s.field32, 1530u);
        EXPECT_EQ(Bytes(s.data, s.data + 56), Bytes(56, 0));
    }
}

// In this mode the buffer begins with a little-endian address, and the size counts the data behind
// it. Both framings must give the same frames.
TEST(FramingReports, AddressModeWriteFrames) {
    Bytes buf = {0x78, 0x56, 0x34, 0x12};
    for (int i = 0; i < 120; ++i) buf.push_back(static_cast<uint8_t>(i));
    for (Framing f : {Framing::Plain, Framing::KV}) {
        auto frames = hidrep::PlanFramedWrite(f, 0x82, buf.data(), 8);
        ASSERT_TRUE(frames);
        ASSERT_EQ(frames->size(), 1u);
        EXPECT_EQ(Bytes((*frames)[0].begin(), (*frames)[0].begin() + 16),
                  B({8, 0x82, 8, 0, 0x78, 0x56, 0x34, 0x12, 0, 1, 2, 3, 4, 5, 6, 7}));
        // The buffer's next byte is 8, so a zero here shows that the copy stopped at the given
        // size.
        EXPECT_EQ((*frames)[0][16], 0);

        frames = hidrep::PlanFramedWrite(f, 0x82, buf.data(), 120);
        ASSERT_EQ(frames->size(), 3u);
        // The first frame carries the full count of 120 and the second 120 - 56 = 64. The third
        // repeats 64, although 8 bytes are left for it.
        const uint16_t f16[] = {120, 64, 64};
        for (size_t k = 0; k < 3; ++k) {
            const auto s = hidrep::ParseSendData((*frames)[k].data(), (*frames)[k].size());
            EXPECT_EQ(s.field16, f16[k]);
            // The address is the same in all three frames; it does not advance with the data.
            EXPECT_EQ(s.field32, 0x12345678u);
            EXPECT_EQ(s.data[0], 56 * k);
        }
    }
    // The KV 0x83 frames like 0x82.
    EXPECT_EQ(hidrep::PlanFramedWrite(Framing::KV, 0x83, buf.data(), 120)->size(), 3u);
}

TEST(FramingReports, FlashPageWriteRefusesAShortBuffer) {
    Bytes buf = {0x00, 0x10, 0x00, 0x00, 0xAA, 0xBB};
    // bufsize counts the address: below 4 there is no whole address.
    for (uint16_t n : {1, 2, 3}) EXPECT_FALSE(hidrep::PlanFramedWrite(Framing::Plain, 0x83, buf.data(), n)) << n;
    // Exactly an address and no data is still accepted. It gives one frame with a count of 0, and
    // the 0xAA that follows in the buffer is not sent.
    auto frames = hidrep::PlanFramedWrite(Framing::Plain, 0x83, buf.data(), 4);
    ASSERT_TRUE(frames);
    EXPECT_EQ(Bytes((*frames)[0].begin(), (*frames)[0].begin() + 9), B({8, 0x83, 0, 0, 0x00, 0x10, 0, 0, 0}));
    // Size 6 less the 4 address bytes gives the count 2 in the frame. This differs from mode 0x82,
    // where the size excludes the address.
    frames = hidrep::PlanFramedWrite(Framing::Plain, 0x83, buf.data(), 6);
    EXPECT_EQ(Bytes((*frames)[0].begin(), (*frames)[0].begin() + 11),
              B({8, 0x83, 2, 0, 0x00, 0x10, 0, 0, 0xAA, 0xBB, 0}));
}

TEST(FramingReports, CommandAndShortRequestFrames) {
    Bytes buf(70);
    std::iota(buf.begin(), buf.end(), 1);
    // Plain: any other mode is a command carrying up to 62 bytes.
    for (int m : {0x84, 0x00, 0x61}) {
        const auto frames = hidrep::PlanFramedWrite(Framing::Plain, m, buf.data(), 70);
        ASSERT_TRUE(frames);
        ASSERT_EQ(frames->size(), 1u);
        EXPECT_EQ((*frames)[0][0], 8);
        // The mode byte sent is 0x84 whichever mode was asked for. The data follows at byte 2, so
        // 62 bytes fill the frame and the last 8 of the 70 are dropped.
        EXPECT_EQ((*frames)[0][1], 0x84);
        EXPECT_EQ((*frames)[0][2], 1);
        EXPECT_EQ((*frames)[0][63], 62);
    }
    auto frames = hidrep::PlanFramedWrite(Framing::KV, 0x84, buf.data(), 8);
    EXPECT_EQ(Bytes((*frames)[0].begin(), (*frames)[0].begin() + 9), B({8, 0x84, 1, 2, 3, 4, 5, 6, 0}));
    // Position 5 would hold buf[3], which is 4. It is zero because only 3 bytes were given.
    EXPECT_EQ(hidrep::PlanFramedWrite(Framing::KV, 0x84, buf.data(), 3)->at(0)[5], 0);
    for (Framing f : {Framing::Plain, Framing::KV})
        EXPECT_EQ(hidrep::PlanFramedWrite(f, 0x92, buf.data(), 2)->at(0), B({9, 0x92}));
}

TEST(FramingReports, WriteLimits) {
    // Large enough for an address and the largest accepted size: 4 + 1536.
    Bytes buf(1540, 1);
    struct Case {
        Framing f;
        int mode;
        uint16_t size;
        bool accepted;
        size_t frames;
    } cases[] = {
        {Framing::Plain, 0x81, 0, false, 0},    {Framing::Plain, 0x81, 1, true, 1},
        {Framing::Plain, 0x81, 1536, true, 28}, {Framing::KV, 0x81, 1530, true, 28},
        {Framing::KV, 0x81, 1531, false, 0},    {Framing::KV, 0x84, 9, false, 0},
        {Framing::KV, 0x91, 3, false, 0},       {Framing::KV, 0x91, 2, true, 1},
        {Framing::KV, 0x85, 4, false, 0},       {Framing::KV, 0x82, 0, true, 0},
        {Framing::KV, 0x81, 0, true, 0},        {Framing::KV, 0x82, 1536, true, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.f == Framing::KV ? "KV " : "plain ") << c.mode << " " << c.size);
        const auto frames = hidrep::PlanFramedWrite(c.f, c.mode, buf.data(), c.size);
        // Refusal and an empty plan are different results. KV accepts size 0 in modes 0x81 and
        // 0x82 and plans no frames, while Plain refuses size 0 in mode 0x81. KV 0x81 otherwise
        // gives 28 frames, as it sends the full image.
        EXPECT_EQ(frames.has_value(), c.accepted);
        if (frames) {
            EXPECT_EQ(frames->size(), c.frames);
        }
    }
}

TEST(FramingReports, ReadPlans) {
    // The first four bytes are the little-endian address 0x9F000000, which modes 0x62 and 0x63
    // copy into the request.
    uint8_t buf[8] = {0x00, 0x00, 0x00, 0x9F, 0, 0, 0, 0};
    struct Case {
        Framing f;
        int mode;
        uint16_t size;
        bool accepted;
        size_t replies;
        Bytes request;
    } cases[] = {
        {Framing::Plain, 0x64, 5164, true, 93, B({6, 0x64, 0, 0, 0x2C, 0x14, 0, 0})},
        {Framing::Plain, 0x64, 5165, false, 0, {}},
        {Framing::Plain, 0x64, 100, true, 2, B({6, 0x64, 0, 0, 0x2C, 0x14, 0, 0})},
        {Framing::Plain, 0x62, 8, true, 1, B({6, 0x62, 8, 0, 0, 0, 0, 0x9F})},
        {Framing::KV, 0x63, 300, true, 6, B({6, 0x63, 0x2C, 0x01, 0, 0, 0, 0x9F})},
        {Framing::Plain, 0x61, 1140, true, 21, B({6, 0x61, 0, 0, 0x74, 0x04, 0, 0})},
        {Framing::KV, 0x61, 1140, true, 21, B({6, 0x61, 0, 0, 0xFA, 0x05, 0, 0})},
        {Framing::KV, 0x61, 1531, false, 0, {}},
        {Framing::Plain, 0x66, 10, true, 1, B({6, 0x66, 0, 0, 10, 0, 0, 0})},
        {Framing::KV, 0x66, 10, false, 0, {}},
        {Framing::Plain, 0x65, 62, true, 2, B({6, 0x65, 0, 0, 62, 0, 0, 0})},
        {Framing::Plain, 0x65, 63, false, 0, {}},
        {Framing::Plain, 0x6C, 64, false, 0, {}},
        {Framing::KV, 0x6C, 64, true, 2, B({6, 0x6C, 0, 0, 64, 0, 0, 0})},
        {Framing::KV, 0x6C, 65, false, 0, {}},
        {Framing::Plain, 0x67, 4, false, 0, {}},
        {Framing::Plain, 0x62, 0, true, 0, {}},
    };
    // Replies follow from the size asked for, at 56 bytes each: 300 bytes need 6. The request may
    // name a different size. Mode 0x64 asks for 5164 (0x142C) even when 100 bytes are wanted and 2
    // replies are read, and mode 0x61 names 1140 for Plain but 1530 for KV.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.f == Framing::KV ? "KV " : "plain ") << c.mode << " " << c.size);
        const auto plan = hidrep::PlanFramedRead(c.f, c.mode, buf, c.size);
        // A fatal check, because the plan is dereferenced below.
        ASSERT_EQ(plan.has_value(), c.accepted);
        if (!plan) continue;
        EXPECT_EQ(plan->replies, c.replies);
        // An empty request in the table means it is not compared, as with size 0, where no reply
        // is expected.
        if (!c.request.empty()) {
            EXPECT_EQ(B(plan->request), c.request);
        }
    }
}

TEST(FramingReports, CollectedRepliesAndTheSumCheck) {
    // A literal reply: three data bytes 0x10 0x20 0x30 and the sum 0x0060.
    const Bytes literal = {0x07, 0x61, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30};
    EXPECT_EQ(hidrep::ShareSum(literal.data(), literal.size(), 3), 0x0060);
    EXPECT_TRUE(hidrep::ReplySumMatches(literal.data(), literal.size(), 3));
    // With a share of 2 the sum is 0x10 + 0x20 = 0x30, which does not match the stored 0x60.
    EXPECT_FALSE(hidrep::ReplySumMatches(literal.data(), literal.size(), 2));

    // 150 bytes (1, 2, ... 150) in three replies; the second reply's sum
    // field is wrong. The sums are 1+..+56, 57+..+112 and 113+..+150.
    const uint16_t sums[] = {1596, 4732, 4997};
    // Builds reply k with its running values from byte 8 and the sum in bytes 4 and 5. A bad sum
    // is wrong by just 1, so a loose comparison would be caught.
    auto reply = [&](size_t k, size_t share, bool goodSum) {
        Bytes r(64, 0);
        r[0] = 7;
        for (size_t i = 0; i < share; ++i) r[8 + i] = static_cast<uint8_t>(k * 56 + i + 1);
        proto::PutLe16(r, 4, goodSum ? sums[k] : static_cast<uint16_t>(sums[k] + 1));
        return r;
    };
    const size_t shares[] = {56, 56, 38};
    for (Framing f : {Framing::Plain, Framing::KV}) {
        size_t k = 0;
        const auto res = hidrep::CollectFramedRead(f, 150, 3, [&](Bytes& r) {
            r = reply(k, shares[k], k != 1);
            ++k;
            return true;
        });
        // Plain does not check the sums and takes all three replies. KV stops at the bad second
        // reply: that reply is neither counted nor copied, so data[56] keeps its initial 0 while
        // the first 56 bytes remain.
        if (f == Framing::Plain) {
            EXPECT_TRUE(res.ok);
            EXPECT_EQ(res.repliesRead, 3u);
            EXPECT_EQ(res.data[149], 150);
        } else {
            EXPECT_FALSE(res.ok);
            EXPECT_EQ(res.repliesRead, 1u);
            EXPECT_EQ(res.data[55], 56);
            EXPECT_EQ(res.data[56], 0);
        }
    }
    // Bytes beyond the share count as 0 in the sum: a stray byte breaks it.
    Bytes r = reply(2, 38, true);
    EXPECT_TRUE(hidrep::ReplySumMatches(r.data(), r.size(), 38));
    r[8 + 40] = 1;
    EXPECT_TRUE(hidrep::ReplySumMatches(r.data(), r.size(), 38));
    // A share of 41 takes in the stray byte at index 40, making the sum 4998 against the stored
    // 4997.
    EXPECT_FALSE(hidrep::ReplySumMatches(r.data(), r.size(), 41));

    // A failed read ends the loop.
    int n = 0;
    const auto res = hidrep::CollectFramedRead(Framing::Plain, 100, 2, [&](Bytes&) { return n++ == 0; });
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.repliesRead, 1u);

    // More replies than the buffer holds: only its shares are read.
    for (Framing f : {Framing::Plain, Framing::KV}) {
        size_t k = 0;
        const auto more = hidrep::CollectFramedRead(f, 60, 9, [&](Bytes& rep) {
            // The second reply has a share of 4 but carries the sum for 56 bytes, 4732 instead of
            // 57 + 58 + 59 + 60 = 234. KV therefore counts one reply, while Plain counts both.
            rep = reply(k, k == 0 ? 56 : 4, true);
            ++k;
            return true;
        });
        EXPECT_EQ(more.repliesRead, f == Framing::Plain ? 2u : 1u);
        EXPECT_EQ(more.data.size(), 60u);
        // k counts the reads made, so this shows that the seven surplus replies were never
        // requested.
        EXPECT_LE(k, 2u);
    }
}
