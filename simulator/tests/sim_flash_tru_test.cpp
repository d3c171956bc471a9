// The flash side of simulated family T, R and U controllers, driven with
// literal reports: packets only in flash mode, checksums checked (a wrong
// one dropped and counted), the fetch repeating the last reply after its
// busy replies, the legacy reply stream, and the family U frames with their
// report-id check, echo and working statuses.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "simulator/SimController.h"
#include "simulator/flash/FlashS.h"
#include "simulator/flash/FlashTRU.h"
#include "simulator/tests/SimTestSupport.h"

using namespace simtest;

namespace {

size_t Vendor(sim::SimController& c) { return *c.PortIndex(sim::Port::Vendor); }

// A 32-bit request of the given bytes (from byte 0, zeros after them up to
// its 269 bytes), padded with 0xFF as the host's output report is.
Bytes Request(const Bytes& head) {
    Bytes r(1531, 0xFF);
    std::fill(r.begin(), r.begin() + 269, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

// The 32-bit fetch request: checksum 0x0273 over 04 00 00 00 00 00 00 00.
Bytes Fetch32() { return Request({0, 0, 0, 0x73, 0x02, 4, 0, 0, 0, 0, 0, 0, 0}); }

TEST(SimFlashPackets, FlashModeChecksumsFetchAndBusyReplies) {
    UseSettings();
    plat::VirtualClock clock;
    plat::ScopedClock scoped(clock);
    auto c = sim::SimController::Create(sim::Profile::Composite(sim::Family::T, 0x13101234));
    sim::FlashTRU& f = sim::FlashTRUOf(*c);

    // Outside flash mode a packet is no packet.
    ASSERT_TRUE(c->Output(Vendor(*c), Fetch32()));
    EXPECT_EQ(f.fetches, 0u);
    c->state().flashMode = true;

    // A fetch before any command has nothing to repeat.
    ASSERT_TRUE(c->Output(Vendor(*c), Fetch32()));
    EXPECT_EQ(f.fetches, 1u);
    EXPECT_FALSE(c->TakeInput(Vendor(*c)));

    // Read 2 bytes at 0x000105 (tag 0x05); checksum 0x07A0 of
    // 03 00 02 00 05 01 00 05 and the two payload bytes 00 00.
    f.nor[0x105] = 0x12;
    f.nor[0x106] = 0x34;
    const Bytes read = Request({0, 0, 0, 0xA0, 0x07, 3, 0, 2, 0, 0x05, 0x01, 0x00, 0x05});
    Bytes wrong = read;
    wrong[3] ^= 1;
    ASSERT_TRUE(c->Output(Vendor(*c), wrong));
    EXPECT_EQ(f.droppedPackets, 1u);
    EXPECT_TRUE(f.packets.empty());
    ASSERT_TRUE(c->Output(Vendor(*c), read));
    ASSERT_EQ(f.packets.size(), 1u) << "checksum of the read request";

    // One busy reply, then the reply itself, repeated by every fetch.
    f.busyFetches = 1;
    const Bytes expected = {0, 0, 0, 0, 0, 3, 0, 4, 0, 0x00, 0x05, 0x12, 0x34};
    for (uint16_t status : {0x0001, 0x0500, 0x0500}) {
        ASSERT_TRUE(c->Output(Vendor(*c), Fetch32()));
        auto reply = c->TakeInput(Vendor(*c));
        ASSERT_TRUE(reply);
        EXPECT_EQ(proto::GetLe16(*reply, 5), 3);
        EXPECT_EQ(proto::GetLe16(*reply, 9), status);
        if (status != 1) {
            Bytes head(reply->begin(), reply->begin() + 13);
            head[3] = head[4] = 0;
            EXPECT_EQ(head, expected);
            EXPECT_EQ(proto::GetLe16(*reply, 3), sim::DeviceMisr16(reply->data() + 5, 8));
        }
    }
    EXPECT_FALSE(c->TakeInput(Vendor(*c)));  // nothing but what was fetched
}

TEST(SimFlashPackets, SixteenBitAndLegacyVariantsByFirmwareId) {
    UseSettings();
    plat::VirtualClock clock;
    plat::ScopedClock scoped(clock);
    {
        // Firmware id 2: the 16-bit checksum (0x009C for the fetch); the
        // 32-bit fetch is dropped.
        auto c = sim::SimController::Create(sim::Profile::Composite(sim::Family::T, 2));
        c->state().flashMode = true;
        sim::FlashTRU& f = sim::FlashTRUOf(*c);
        ASSERT_TRUE(c->Output(Vendor(*c), Fetch32()));
        EXPECT_EQ(f.droppedPackets, 1u);
        ASSERT_TRUE(c->Output(Vendor(*c), Request({0, 0, 0, 0x9C, 0x00, 4, 0, 0, 0, 0, 0})));
        EXPECT_EQ(f.fetches, 1u);
    }
    // Firmware id 0: packets carry the marker; the reply comes in the
    // stream of source 0xFE, one report every 10 ms.
    auto c = sim::SimController::Create(sim::Profile::Composite(sim::Family::R, 0));
    c->state().flashMode = true;
    sim::FlashTRU& f = sim::FlashTRUOf(*c);
    Bytes write = Request({0, 0, 0, 0xFE, 0xFF, 2, 0, 2, 0, 0x10, 0x00, 0xA5, 0x00, 0x5A, 0x00});
    ASSERT_TRUE(c->Output(Vendor(*c), write));
    EXPECT_EQ(f.Read(0x10, 3), (Bytes{0xA5, 0x5A, 0xFF}));
    write[3] = 0;  // no marker
    ASSERT_TRUE(c->Output(Vendor(*c), write));
    EXPECT_EQ(f.droppedPackets, 1u);
    ASSERT_TRUE(c->Output(Vendor(*c), Request({0, 0, 0, 0xFE, 0xFF, 5, 0, 0x20, 0})));  // checksum of 0x20 bytes
    c->state().streamSource = 0xFE;
    std::vector<int64_t> at;
    for (int ms = 0; ms < 40; ++ms) {
        if (auto r = c->TakeInput(Vendor(*c))) {
            at.push_back(clock.SteadyMs());
            EXPECT_EQ(proto::GetU8(*r, 3), 0xFE);
            EXPECT_EQ(proto::GetU8(*r, 4), 0xFF);
            EXPECT_EQ(proto::GetLe16(*r, 5), 5);
            EXPECT_EQ(proto::GetLe16(*r, 9), f.Checksum(0, 0x20));
        }
        clock.SleepMs(1);
    }
    EXPECT_EQ(at, (std::vector<int64_t>{10, 20, 30}));
}

TEST(SimFlashFrames, ReportIdEchoAndWorkingStatuses) {
    UseSettings();
    auto c = sim::SimController::Create(sim::Profile::Protocol2(0x25003123));
    sim::FlashTRU& f = sim::FlashTRUOf(*c);
    // A write of 100 bytes belongs in report 0xC5.
    Bytes write = {0xC8, 0x03, 0x02, 0x00, 100, 0x00, 0x00, 0x20, 0x00};
    write.resize(9 + 100, 0x3C);
    EXPECT_FALSE(Set(*c, write));
    EXPECT_EQ(f.refusedFrames, 1u);
    write[0] = 0xC5;
    f.workingStatuses = {0x55, 0xAA};
    ASSERT_TRUE(Set(*c, write));
    EXPECT_EQ(f.Read(0x2000, 2), (Bytes{0x3C, 0x3C}));
    // The first read already answers this request.
    for (uint8_t status : {0x55, 0xAA, 0xCC, 0xCC}) {
        const Bytes r = Get(*c, 0xC2);
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 12),
                  (Bytes{0xC2, 0, 0, 0x03, 0xF2, 0x00, 0x01, 0x00, 0x00, 0x20, 0x00, status}));
    }
    // P-Flash read of an empty store: failed; the checksum reply carries
    // its status in byte 7 and the sum big-endian in bytes 11-12.
    f.workingStatuses.clear();
    ASSERT_TRUE(Set(*c, {0xC2, 0x03, 0x05, 0x00, 0x00, 0x02}));
    EXPECT_EQ(Get(*c, 0xC2)[11], 0x33);
    ASSERT_TRUE(Set(*c, {0xC2, 0x03, 0x04, 0x00, 0x03, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x02}));
    const Bytes sum = Get(*c, 0xC2);
    EXPECT_EQ(Bytes(sum.begin(), sum.begin() + 13),
              (Bytes{0xC2, 0, 0, 0x03, 0xF4, 0x00, 0x03, 0xCC, 0x00, 0x20, 0x00,
                     static_cast<uint8_t>(f.Checksum(0x2000, 2) >> 8), static_cast<uint8_t>(f.Checksum(0x2000, 2))}));
    // Another request on report 0xC2 gives the report back to the buffers.
    ASSERT_TRUE(Set(*c, {0xC2, 0x01, 0x9F, 0x00, 0x04}));
    EXPECT_NE(Get(*c, 0xC2)[4], 0xF4);
}

}  // namespace
