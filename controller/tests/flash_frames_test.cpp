// The family U flash protocol against the simulated controller: write
// frames by size class, the reply wait with its working statuses and
// deadlines, erase, checksum and P-Flash replies, and injected faults.
#include <gtest/gtest.h>

#include "controller/flash/Flash.h"
#include "controller/tests/flash_packets.h"
#include "protocol/Bytes.h"
#include "protocol/FlashFrames.h"

using flashtest::FlashRig;
using flashtest::Pattern;
using flashtest::Section;
using sim::Bytes;

namespace {

namespace fr = proto::flashfr;

constexpr uint32_t kFamilyU = 0x25003123;  // protocol 2: feature reports of 1023 bytes

// A clock on which every reading of the time costs a millisecond, like a
// transfer on the bus: a wait that polls without sleeping still ends.
class TickingClock : public plat::Clock {
public:
    explicit TickingClock(plat::VirtualClock& v) : m_v(v) {}
    int64_t SteadyMs() override {
        // Advances before reading, so two readings never give the same time and a loop that only
        // compares the time against a deadline must reach it.
        m_v.Advance(1);
        return m_v.SteadyMs();
    }
    plat::LocalTime LocalNow() override { return m_v.LocalNow(); }
    void SleepMs(int64_t ms) override { m_v.SleepMs(ms); }

private:
    // Held by reference, so the virtual clock has to outlive this wrapper.
    plat::VirtualClock& m_v;
};

struct FrameRig : FlashRig {
    FrameRig() : FlashRig([] { return sim::Profile::Protocol2(kFamilyU); }, false) {}
    std::vector<sim::FlashTRU::Frame> Frames() {
        auto lock = dev->Lock();
        return nor().frames;
    }
    int32_t Checksum(uint32_t& checksum) { return engineFor("U").ChecksumFlashRequest(0, checksum, 0); }
};

TEST(FlashFrames, WriteFramesBySizeClass) {
    struct Case {
        uint32_t bytes;
        std::vector<std::pair<uint8_t, uint32_t>> frames;  // report id, data bytes
    };
    const Case cases[] = {
        {1020, {{0xC8, 1014}, {0xC2, 6}}},
        {2028, {{0xC8, 1014}, {0xC8, 1014}}},
        {100, {{0xC5, 100}}},
        {300, {{0xC8, 300}}},
        {54, {{0xC4, 54}}},
        {119, {{0xC6, 119}}},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        const Bytes image = Pattern(0x1000);
        rig.Load(image, {{3, 0x400, c.bytes}});
        ASSERT_EQ(rig.engineFor("U").WriteFlash(true), 0) << c.bytes;
        std::vector<std::pair<uint8_t, uint32_t>> got;
        uint32_t address = 0x400;
        for (const auto& f : rig.Frames()) {
            got.emplace_back(f.reportId, f.length);
            EXPECT_EQ(f.address, address) << c.bytes;
            address += f.length;
        }
        EXPECT_EQ(got, c.frames) << c.bytes;
        EXPECT_EQ(rig.nor().Read(0x400, c.bytes), Bytes(image.begin() + 0x400, image.begin() + 0x400 + c.bytes));
        EXPECT_EQ(rig.nor().refusedFrames, 0u);
    }
}

TEST(FlashFrames, WorkingStatusesWaitAndTheWriteDeadlines) {
    struct Case {
        const char* what;
        uint32_t bytes;
        Bytes working;
        int32_t result;
        int64_t elapsedMs;  // from the request to the end of its wait
        uint32_t reads;
    };
    const Case cases[] = {
        {"0xC8 after 0x55, 0x55", 300, {0x55, 0x55}, 0, 1 + 40, 3},
        {"0xAA waits 10 ms", 300, {0xAA, 0x55, 0xAA}, 0, 1 + 40, 4},
        {"0xC2 past its 10 ms after one 0x55", 6, {0x55}, flash::kSendFailed, 1 + 20, 1},
        {"0xC5 within its 40 ms", 100, {0x55}, 0, 1 + 20, 2},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        rig.Load(Pattern(0x1000), {{3, 0, c.bytes}});
        rig.nor().workingStatuses = c.working;
        const int64_t start = rig.Now();
        EXPECT_EQ(rig.engineFor("U").WriteFlash(), c.result) << c.what;
        EXPECT_EQ(rig.Now() - start, c.elapsedMs) << c.what;
        EXPECT_EQ(rig.nor().replyReads, c.reads) << c.what;
    }
}

TEST(FlashFrames, EraseEntriesAndARepliedAddressThatDiffers) {
    struct Case {
        int corruptRead;  // the reply read whose address is changed (0: none)
        int32_t result;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, flash::kNoValidReply}}) {
        FrameRig rig;
        rig.Load(Pattern(0x20000), {{3, 0x10000, 0x18000}});
        std::fill(rig.nor().nor.begin(), rig.nor().nor.end(), 0x00);
        if (c.corruptRead) rig.dev->faults().Arm(sim::Fault::CorruptReply(0xC2, 10, c.corruptRead, 0x01));
        EXPECT_EQ(rig.engineFor("U").EraseFlash(), c.result) << c.corruptRead;
        const auto frames = rig.Frames();
        ASSERT_EQ(frames.size(), 2u) << c.corruptRead;
        EXPECT_EQ(std::make_pair(frames[0].kind, frames[0].address), std::make_pair(uint8_t{3}, 0x10000u));
        EXPECT_EQ(std::make_pair(frames[1].kind, frames[1].address), std::make_pair(uint8_t{2}, 0x20000u));
        // A mismatching reply is not polled again.
        EXPECT_EQ(rig.nor().replyReads, 2u) << c.corruptRead;
    }
    // The request bytes and the deadline of the whole-chip erase.
    FrameRig rig;
    rig.Load(Pattern(64));
    rig.nor().busyForever = true;
    const int64_t start = rig.Now();
    EXPECT_EQ(rig.engineFor("U").EraseFlash(), flash::kDeviceStatus);
    EXPECT_EQ(rig.Now() - start, 1 + 2100 + 10);
    const auto sets = rig.dev->transcript().Of(sim::Transfer::SetFeature, 0xC2);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Bytes(sets[0].data.begin(), sets[0].data.begin() + 12),
              (Bytes{0xC2, 0x03, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0xEF, 0x00}));
    EXPECT_EQ(sets[0].data.size(), 1023u);
}

TEST(FlashFrames, ChecksumDeadlinesAndTheBigEndianValue) {
    struct Case {
        uint32_t bytes;
        int64_t deadlineMs;
    };
    for (const Case& c : {Case{10000, 1000}, Case{300, 50}, Case{499, 50}, Case{600, 60}}) {
        FrameRig rig;
        rig.Load(Pattern(10000), {{3, 0, c.bytes}});
        rig.nor().busyForever = true;
        uint32_t checksum = 0;
        const int64_t start = rig.Now();
        EXPECT_EQ(rig.Checksum(checksum), flash::kDeviceStatus) << c.bytes;
        // Polls 20 ms apart until the deadline has passed.
        const int64_t waited = rig.Now() - start - 1;
        EXPECT_GE(waited, c.deadlineMs) << c.bytes;
        EXPECT_LT(waited, c.deadlineMs + 20) << c.bytes;
    }
    // Bytes whose MISR-16 sum is 0x1234: the reply carries 0x12, 0x34.
    const Bytes data = {0xAA, 0xB1, 0xE6, 0xD7, 0x65, 0x03, 0xC4, 0x18, 0x6B, 0x17, 0x51, 0xF0, 0x19, 0x70, 0x69, 0xE7};
    FrameRig rig;
    rig.Load(data);
    ASSERT_EQ(rig.engineFor("U").WriteFlash(), 0);
    uint32_t checksum = 0;
    ASSERT_EQ(rig.Checksum(checksum), 0);
    EXPECT_EQ(checksum, 0x1234u);
    EXPECT_TRUE(rig.engine().m_Sections[0].DeviceMatchesFile());
    const auto replies = rig.dev->transcript().Of(sim::Transfer::GetFeature, 0xC2);
    EXPECT_EQ(proto::GetU8(replies.back().data, 11), 0x12);
    EXPECT_EQ(proto::GetU8(replies.back().data, 12), 0x34);
    const auto request = rig.dev->transcript().Of(sim::Transfer::SetFeature, 0xC2).back().data;
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 12),
              (Bytes{0xC2, 0x03, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}));
}

TEST(FlashFrames, ChecksumStopsAtTheFirstFailedSection) {
    FrameRig rig;
    const Bytes image = Pattern(0x3000);
    rig.Load(image, {{3, 0, 0x1000}, {4, 0x1000, 0x1000}, {6, 0x2000, 0x1000}});
    ASSERT_EQ(rig.engineFor("U").WriteFlash(), 0);
    rig.dev->faults().Arm(sim::Fault::CorruptReply(0xC2, fr::kChecksumValueAt + 1, 2));
    uint32_t checksum = 0;
    EXPECT_EQ(rig.Checksum(checksum), 0);  // the corrupt value only shows in the comparison
    EXPECT_TRUE(rig.engine().m_Sections[0].DeviceMatchesFile());
    EXPECT_FALSE(rig.engine().m_Sections[1].DeviceMatchesFile());
    EXPECT_TRUE(rig.engine().m_Sections[2].DeviceMatchesFile());
    EXPECT_EQ(checksum, rig.engine().m_Sections[2].ChecksumFromFile);

    rig.nor().frames.clear();
    rig.dev->faults().Arm(sim::Fault::CorruptReply(0xC2, fr::kReplyAddressAt, 2));
    EXPECT_EQ(rig.Checksum(checksum), flash::kNoValidReply);
    EXPECT_EQ(rig.Frames().size(), 2u);  // the third section is skipped
    EXPECT_FALSE(rig.engine().m_Sections[1].DeviceChecksumRead);
}

TEST(FlashFrames, PFlashReplies) {
    FrameRig rig;
    struct Case {
        const char* what;
        flash::SetupConfigOpCode op;
        std::function<void()> arm;
        int32_t result;
        uint8_t operation;
    };
    const Case cases[] = {
        {"read of an empty store", flash::PFlashRead, [] {}, flash::kNoValidReply, 2},
        {"write", flash::PFlashWrite, [] {}, 0, 3},
        {"read", flash::PFlashRead, [] {}, 0, 2},
        {"reply for another operation", flash::PFlashRead,
         [&] { rig.dev->faults().Arm(sim::Fault::CorruptReply(0xC2, 7, 1, 0x01)); }, flash::kNoValidReply, 2},
        {"an unknown code reads", static_cast<flash::SetupConfigOpCode>(9), [] {}, 0, 2},
        {"erase", flash::PFlashErase, [] {}, 0, 1},
        {"never done", flash::PFlashWrite, [&] { rig.nor().busyForever = true; }, flash::kDeviceStatus, 3},
    };
    for (const Case& c : cases) {
        c.arm();
        const int64_t start = rig.Now();
        EXPECT_EQ(rig.engineFor("U").PFlashOperation(c.op), c.result) << c.what;
        EXPECT_EQ(rig.Frames().back().kind, c.operation) << c.what;
        if (c.result == flash::kDeviceStatus) {
            EXPECT_GE(rig.Now() - start, 2000) << c.what;
            EXPECT_LT(rig.Now() - start, 2020) << c.what;
        }
    }
}

// A request that could not be sent is still followed by the wait, whose
// outcome is the result: a reply left standing from the previous request
// reports success, and the engine says so on the error stream.
TEST(FlashFrames, ReplyLeftStandingAfterAFailedRequest) {
    FrameRig rig;
    rig.Load(Pattern(0x800));
    ASSERT_EQ(rig.engineFor("U").WriteFlash(), 0);
    uint32_t checksum = 0;
    ASSERT_EQ(rig.Checksum(checksum), 0);
    rig.dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::SetFeature, 1, 0xC2));
    testing::internal::CaptureStderr();
    uint32_t again = 0;
    EXPECT_EQ(rig.Checksum(again), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again, checksum);
    EXPECT_NE(said.find("flash: checksum reply taken although the request was not sent"), std::string::npos) << said;
}

// No reply, a controller busy for ever, corrupt replies, a device that has
// gone: no operation succeeds.
TEST(FlashFrames, FaultsNeverSucceed) {
    enum class F { NoReply, Busy, Corrupt, Gone };
    enum class Op { Erase, Write, Checksum, PFlash };
    for (F fault : {F::NoReply, F::Busy, F::Corrupt, F::Gone}) {
        for (Op op : {Op::Erase, Op::Write, Op::Checksum, Op::PFlash}) {
            FrameRig rig;
            TickingClock ticking(rig.bench.clock);
            plat::ScopedClock scoped(ticking);
            rig.Load(Pattern(0x1000), {{3, 0, 0x1000}});
            switch (fault) {
            case F::NoReply: rig.nor().neverAnswers = true; break;
            case F::Busy: rig.nor().busyForever = true; break;
            case F::Corrupt: {
                sim::Fault f = sim::Fault::CorruptReply(0xC2, fr::kReplyTagAt);
                f.count = 1000000;
                rig.dev->faults().Arm(f);
                break;
            }
            case F::Gone: rig.dev->Leave(); break;
            }
            uint32_t checksum = 0;
            int32_t r = 0;
            switch (op) {
            case Op::Erase: r = rig.engineFor("U").EraseFlash(); break;
            case Op::Write: r = rig.engineFor("U").WriteFlash(); break;
            case Op::Checksum: r = rig.Checksum(checksum); break;
            case Op::PFlash: r = rig.engineFor("U").PFlashOperation(flash::PFlashWrite); break;
            }
            EXPECT_NE(r, 0) << int(fault) << " " << int(op);
            EXPECT_FALSE(rig.engine().m_Sections[0].DeviceChecksumRead) << int(fault) << " " << int(op);
        }
    }
}

}  // namespace
