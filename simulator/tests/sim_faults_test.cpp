// Fault injection and the transcript of a simulated controller.
#include <gtest/gtest.h>

#include <thread>

#include "controller/HidReports.h"
#include "simulator/SimController.h"
#include "simulator/tests/SimTestSupport.h"

using namespace simtest;
using sim::Fault;
using sim::Profile;
using sim::Transfer;

namespace {

// Each test arms a fault on a fresh controller, runs ordinary transfers through it, and checks
// both what the host receives and what the device state shows. Time is virtual, so a delay costs
// no real waiting.
class SimFaults : public testing::Test {
protected:
    void SetUp() override {
        // Must come before the profile is built, which takes its vendor id from the settings and
        // throws without them.
        UseSettings();
        dev = sim::SimController::Create(Profile::Composite(sim::Family::T, 0x13311400));
    }
    plat::VirtualClock clock;
    // Declared after the clock it refers to, so it is destroyed before it.
    plat::ScopedClock scoped{clock};
    std::shared_ptr<sim::SimController> dev;
};

}  // namespace

TEST_F(SimFaults, FailDelayAndBusy) {
    // Counts from 1 and only over reads of report 0xF2: the first answers, the second fails, and
    // the third answers because the fault is spent.
    dev->faults().Arm(Fault::FailNth(Transfer::GetFeature, 2, 0xF2));
    EXPECT_FALSE(Get(*dev, 0xF2).empty());
    EXPECT_FALSE(Get(*dev, 0x44).empty());  // another report id does not count
    EXPECT_TRUE(Get(*dev, 0xF2).empty());
    EXPECT_FALSE(Get(*dev, 0xF2).empty());
    EXPECT_EQ(dev->faults().Armed(), 0u);

    // A slow answer costs virtual time.
    dev->faults().Arm(Fault::DelayNth(Transfer::GetFeature, 1, 1600, 0x44));
    const int64_t before = clock.SteadyMs();
    EXPECT_FALSE(Get(*dev, 0x44).empty());
    EXPECT_EQ(clock.SteadyMs() - before, 1600);

    dev->faults().Arm(Fault::Busy(0xF0, 3));
    // Three refused reads use up the count of 3, so the fourth one answers.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Get(*dev, 0xF0).empty()) << i;
    EXPECT_FALSE(Get(*dev, 0xF0).empty());

    // A failed write is not seen by the device.
    dev->faults().Arm(Fault::FailNth(Transfer::Output, 1));
    // Command 0x06 with value 1 turns flash mode on, so the flag staying off shows that the
    // command never reached the device.
    const auto cmd = hidrep::BuildCommandReport(0x13311400, 0x06, 1);
    EXPECT_FALSE(dev->Output(Touch(*dev), Bytes(cmd.begin(), cmd.end())));
    EXPECT_FALSE(dev->state().flashMode);
}

TEST_F(SimFaults, DroppedCorruptedAndWrongEcho) {
    // A dropped reply still uses up the share it carried.
    dev->state().memory.Write(0x100, Bytes(112, 0x33));
    const auto req = hidrep::BuildReadRequest(0x62, 112, 0x100);
    ASSERT_TRUE(Set(*dev, Bytes(req.begin(), req.end())));
    dev->faults().Arm(Fault::DropReply(7));
    // 112 bytes make two shares of 56. Share 0 is lost here, so the next reply carries number 1 in
    // bytes 2-3.
    EXPECT_TRUE(Get(*dev, 7).empty());
    EXPECT_EQ(proto::GetLe(Get(*dev, 7), 2, 2), 1u);

    dev->faults().Arm(Fault::CorruptReply(0xF2, 1));
    const Bytes f2 = Get(*dev, 0xF2);
    // Byte 1 is the low byte of the little-endian firmware id and comes back inverted: 0x13311400
    // reads as 0x133114FF.
    EXPECT_EQ(hidrep::ParseReportF2(f2.data(), f2.size()).firmwareId, 0x13311400u ^ 0xFF);

    ASSERT_TRUE(Set(*dev, hidrep::BuildRaReadRequest(0x100, true)));
    dev->faults().Arm(Fault::WrongEcho());
    const Bytes bad = Get(*dev, 0xF3);
    EXPECT_FALSE(hidrep::RaReplyEchoes(bad.data(), bad.size(), 0x100, true));
    // One request serves repeated reads, so a second read without a new request gets the right
    // echo once the fault is used up.
    const Bytes good = Get(*dev, 0xF3);
    EXPECT_TRUE(hidrep::RaReplyEchoes(good.data(), good.size(), 0x100, true));
}

TEST_F(SimFaults, TranscriptHoldsBothDirections) {
    clock.SleepMs(250);
    ASSERT_TRUE(Set(*dev, hidrep::BuildF2Request()));
    EXPECT_FALSE(Get(*dev, 0xF2).empty());
    EXPECT_TRUE(Get(*dev, 0x99).empty());
    dev->QueueInput(sim::Port::Vendor, Bytes{0, 1, 2});
    EXPECT_TRUE(dev->TakeInput(*dev->PortIndex(sim::Port::Vendor)));

    const auto e = dev->transcript().Entries();
    // The set, the two reads and the taken input make four entries. A refused read is recorded
    // too, while queueing an input report adds nothing until it is taken.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].kind, Transfer::SetFeature);
    EXPECT_EQ(e[0].atMs, 250);
    EXPECT_EQ(e[0].data.size(), 258u);
    EXPECT_EQ(e[1].kind, Transfer::GetFeature);
    EXPECT_EQ(proto::GetLe(e[1].data, 1, 4), 0x13311400u);  // the reply as it went out
    EXPECT_TRUE(e[1].ok);
    EXPECT_FALSE(e[2].ok);
    EXPECT_EQ(e[2].note, "no such feature report");
    EXPECT_EQ(e[3].kind, Transfer::Input);
    EXPECT_EQ(e[3].port, sim::Port::Vendor);
    EXPECT_EQ(dev->transcript().Count(Transfer::GetFeature, 0xF2), 1u);
    EXPECT_NE(dev->transcript().Dump().find("get-feature"), std::string::npos);
}

TEST(SimThreads, HostThreadsShareOneDevice) {
    // A reader thread takes stream input while other threads exchange
    // feature reports and commands; every exchange lands in the transcript.
    UseSettings();
    auto dev = sim::SimController::Create(Profile::Composite(sim::Family::T, 0x13311400));
    const size_t vendor = *dev->PortIndex(sim::Port::Vendor);
    // Supplies a report for every take, so the reader's result does not depend on how the threads
    // interleave.
    dev->HandleInput(sim::Port::Vendor, [] { return std::optional<Bytes>(Bytes{0, 1, 2, 3}); });
    constexpr int kRounds = 200;
    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(dev->TakeInput(vendor));
    });
    std::thread ra([&] {
        for (int i = 0; i < kRounds; ++i) {
            const uint8_t v = static_cast<uint8_t>(i);
            // A one-byte write fits in a single frame, hence the index 0.
            EXPECT_TRUE(Set(*dev, hidrep::BuildRaWriteFrames(0x40, true, &v, 1)[0]));
            EXPECT_FALSE(Get(*dev, 0xF3).empty());
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        const auto cmd = hidrep::BuildCommandReport(0x13311400, 0x06, static_cast<uint16_t>(i & 1));
        EXPECT_TRUE(dev->Output(Touch(*dev), Bytes(cmd.begin(), cmd.end())));
        EXPECT_FALSE(Get(*dev, 0xF0).empty());
    }
    reader.join();
    ra.join();
    // Each round makes one input, two feature transfers on the second thread, and an output and a
    // read on this one: 5 * 200 = 1000. Both joins must come first, or the count could be short.
    EXPECT_EQ(dev->transcript().Entries().size(), 5u * kRounds);
    auto lock = dev->Lock();
    EXPECT_EQ(dev->state().commands.size(), static_cast<size_t>(kRounds));
}
