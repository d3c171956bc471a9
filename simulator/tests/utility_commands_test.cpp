// The touch utility's sub-commands on a simulated controller: the command
// log, the status in report 0xF0 and the personality switch that makes the
// device re-enumerate.
#include <gtest/gtest.h>

#include "simulator/FixtureAttach.h"
#include "simulator/tests/SimTestSupport.h"
#include "simulator/utility_commands.h"

using namespace simtest;

namespace {

// 08 84 sub-command u16 value u32.
Bytes UtilityFrame(uint16_t sub, uint32_t value) { return Ep0Write(0x84, sub, value); }

// Runs on the bench's virtual clock: time passes only when a test advances it, so delays and log
// times are exact.
class SimUtility : public testing::Test {
protected:
    void SetUp() override { UseSettings(); }
    sim::SimController& Add() { return bench.Add(sim::Profile::Composite(sim::Family::S, 0x13302501, kVid)); }
    sim::SimBench bench;
};

TEST_F(SimUtility, CommandsAreLoggedWithTheirTime) {
    auto& c = Add();
    // The clock stands still while the five commands are sent, so each must be logged at 250.
    bench.clock.Advance(250);
    const std::pair<uint16_t, uint32_t> sent[] = {{0xC0, 0x01}, {0xC1, 1000}, {0xC2, 8}, {0xC3, 0}, {0xC4, 5}};
    for (auto [sub, value] : sent) ASSERT_TRUE(Set(c, UtilityFrame(sub, value)));
    auto log = sim::UtilityCommands(c.state());
    ASSERT_EQ(log.size(), 5u);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].code, sent[i].first);
        EXPECT_EQ(log[i].value, sent[i].second);
        EXPECT_TRUE(log[i].handled);
        EXPECT_EQ(log[i].atMs, 250);
    }
    EXPECT_EQ(sim::UtilityValue(c.state(), 0xC4), 5u);
    // 0xC9 is a utility command too, but none was sent, so there is no value to give.
    EXPECT_EQ(sim::UtilityValue(c.state(), 0xC9), std::nullopt);
    // The raw frames as they travelled.
    auto frames = c.transcript().Of(sim::Transfer::SetFeature, 8);
    ASSERT_EQ(frames.size(), 5u);
    Bytes want = UtilityFrame(0xC4, 5);
    // The transcript holds the report at its full length; the short frame is filled up with zeros
    // to match.
    want.resize(frames[4].data.size(), 0);
    EXPECT_EQ(frames[4].data, want);
    EXPECT_EQ(frames[4].note, "5 finger(s)");
}

TEST_F(SimUtility, PersonalitySwitchFollowsTheStatus) {
    struct Case {
        uint8_t status;
        uint32_t value;
        uint8_t after;
        bool reenumerates;
    };
    // In the status, 4 is the switchable bit and 2 the XP personality, so 6 is both and 2 is XP
    // without a way to switch.
    const Case cases[] = {
        {6, 0x120, 4, true},   // XP personality, switchable: to Windows 7/8
        {4, 0x123, 6, true},   // Windows 7/8: to XP
        {2, 0x120, 2, false},  // not switchable
        {6, 0x777, 6, false},  // unknown personality
    };
    for (const Case& k : cases) {
        // A new bench for each case, so that no status or restart carries over.
        sim::SimBench b;
        auto& c = b.Add(sim::Profile::Composite(sim::Family::S, 0x13302501, kVid));
        c.state().utilityStatus = k.status;
        // The shift binds tighter than the mask: bits 4 to 6 of byte 5 come down to 0 to 2, so
        // 0x60 reads as 6.
        ASSERT_EQ(Get(c, 0xF0).at(5) >> 4 & 7, k.status);
        ASSERT_TRUE(Set(c, UtilityFrame(0xC9, k.value)));
        EXPECT_EQ(c.state().utilityStatus, k.after) << int(k.status) << " " << k.value;
        // A restarting device is gone after the first delay and back after the second; the others
        // stay present throughout.
        b.clock.Advance(c.lifecycle().leaveDelayMs);
        EXPECT_EQ(c.Present(), !k.reenumerates);
        b.clock.Advance(c.lifecycle().returnDelayMs);
        EXPECT_TRUE(c.Present());
        EXPECT_EQ(Get(c, 0xF0).at(5) >> 4 & 7, k.after);
    }
}

}  // namespace
