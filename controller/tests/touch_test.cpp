// The touch model and the touch report decoders, through the device object
// against simulated controllers whose touch reports are played from scripts
// and delivered as raw input.
#include <gtest/gtest.h>

#include "controller/Timing.h"
#include "controller/Touches.h"
#include "controller/tests/device_fixture.h"
#include "platform/Dispatcher.h"
#include "simulator/touch_script.h"

using devtest::DeviceRig;
using sim::Family;
using sim::Profile;
using sim::TouchContact;
using sim::TouchFrame;

namespace {

// A controller whose touch reports reach the device's touch channel the
// way the main window hands raw input to it.
struct TouchRig : DeviceRig {
    explicit TouchRig(Profile p) {
        Connect(std::move(p));
        device.m_HidTouch.RegisterIF0([this](const Message& m) { device.m_HidTouch.GetIF0Data(m.RawInput.get()); });
    }

    // Play one frame and deliver its first report; the others stay queued.
    bool Play(const std::vector<TouchContact>& contacts, uint16_t scanTime = 0) {
        sim::PlayTouches(*dev, {TouchFrame{0, contacts, scanTime}});
        return DeliverNext();
    }

    bool DeliverNext() {
        const auto info = dev->PortInfo(*dev->PortIndex(sim::Port::Touch));
        auto r = bench.bus.TakeInput(info.devicePath);
        if (!r) return false;
        bench.touchSource.Deliver({info.vendorId, info.productId, info.devicePath, std::move(*r)});
        plat::dispatcher().Pump();
        return true;
    }
};

Profile WithTouchLength(Profile p, uint16_t length) {
    p.touch().inputLength = length;
    return p;
}

class TouchDecoding : public testing::Test {
protected:
    void SetUp() override { devtest::UseSettings(); }
};

}  // namespace

TEST(TouchModel, SlotsAndCopies) {
    EXPECT_EQ(TouchesContainer(0).get_touches().size(), 10u);
    TouchesContainer c(3);
    EXPECT_EQ(c.get_nMax(), 3);
    c.Resize(0);
    EXPECT_EQ(c.get_touches().size(), 10u);
    EXPECT_EQ(c.get_nMax(), 10);

    OneTouch t;
    t.set_drawn(true);
    t.set_ID(4);
    EXPECT_FALSE(t.get_drawn());

    // Assign takes the other's slots, however many this container had.
    TouchesContainer big(20);
    big.set_nTotal(2);
    big.set_TimeStamp(0x1234);
    big.get_touches()[15].set_ID(16);
    big.get_touches()[15].set_xu(100);
    big.get_touches()[15].set_drawn(true);
    TouchesContainer small(2);
    small.Assign(big);
    ASSERT_EQ(small.get_touches().size(), 20u);
    EXPECT_EQ(small.get_nMax(), 20);
    EXPECT_EQ(small.get_nTotal(), 2);
    EXPECT_EQ(small.get_TimeStamp(), 0x1234);
    EXPECT_EQ(small.get_touches()[15].get_ID(), 16);
    EXPECT_EQ(small.get_touches()[15].get_xu(), 100);
    EXPECT_TRUE(small.get_touches()[15].get_drawn());

    EXPECT_EQ(TimeAndTouches(0).get_touches().size(), 0u);
    plat::VirtualClock clock;
    plat::ScopedClock scoped(clock);
    clock.Advance(5);
    TimeAndTouches snap(4);
    snap.addTouches(big.get_touches());
    EXPECT_EQ(snap.get_touches().size(), 20u);
    EXPECT_EQ(snap.get_PerfCounter(), MyQueryPerformanceCounter());
    EXPECT_GT(snap.get_PerfCounter(), 0);
}

TEST_F(TouchDecoding, StandardReports) {
    TouchRig rig(Profile::Composite(Family::T, 0x13311400));
    BrisvaneDevice& d = rig.device;
    int events = 0;
    d.add_EventNewTouch([&](BrisvaneDevice*) { ++events; });
    TouchesContainer c(10);

    // Contact ids 1 and 3: slots 0 and 2, slot 1 empty, the frame's count.
    ASSERT_TRUE(rig.Play({{1, 32767, 100, true}, {3, 0, 16384, false}}, 0x0BCD));
    ASSERT_TRUE(d.ControllerGetTouches(c));
    EXPECT_EQ(c.get_nTotal(), 2);
    EXPECT_EQ(c.get_TimeStamp(), 0x0BCD);
    const auto& s = c.get_touches();
    EXPECT_EQ(s[0].get_ID(), 1);
    EXPECT_TRUE(s[0].get_tipsw());
    EXPECT_FLOAT_EQ(s[0].get_x(), 1.0f);
    EXPECT_EQ(s[0].get_yu(), 100);
    EXPECT_EQ(s[0].get_z(), 255);
    EXPECT_EQ(s[0].get_t(), 0x0BCD);
    EXPECT_EQ(s[1].get_ID(), 0);
    EXPECT_EQ(s[2].get_ID(), 3);
    EXPECT_FALSE(s[2].get_tipsw());
    EXPECT_FLOAT_EQ(s[2].get_x(), 0.0f);
    EXPECT_FLOAT_EQ(s[2].get_y(), static_cast<float>(16384.0 / 32767));
    EXPECT_EQ(d.m_TouchesContainer.get_touches()[2].get_ID(), 3);
    EXPECT_EQ(events, 1);

    // The report was taken: a second call sees report id 0 and fails.
    EXPECT_FALSE(d.ControllerGetTouches(c));
    EXPECT_EQ(events, 1);

    // A contact id above m_nTouchesMax ends the decoding; the device keeps
    // what was decoded before it.
    ASSERT_TRUE(rig.Play({{2, 10, 20, true}, {11, 30, 40, true}, {3, 50, 60, true}}));
    EXPECT_FALSE(d.ControllerGetTouches(c));
    EXPECT_EQ(d.m_TouchesContainer.get_touches()[1].get_ID(), 2);
    EXPECT_EQ(d.m_TouchesContainer.get_touches()[2].get_ID(), 0);
    EXPECT_EQ(events, 1);

    // A finger held above the panel (in range alone) has no tip switch.
    ASSERT_TRUE(rig.Play({{4, 100, 200, false, 0, true}, {5, 300, 400, true}}));
    ASSERT_TRUE(d.ControllerGetTouches(c));
    EXPECT_EQ(s[3].get_ID(), 4);
    EXPECT_FALSE(s[3].get_tipsw());
    EXPECT_TRUE(s[4].get_tipsw());
}

TEST_F(TouchDecoding, ContinuationReportAddsToTheCount) {
    Profile p = Profile::Composite(Family::T, 0x13311400);
    p.id.contactsPerReport = 2;
    TouchRig rig(p);
    ASSERT_EQ(rig.device.get_NTouchPerReport(), 2);
    TouchesContainer c(10);
    ASSERT_TRUE(rig.Play({{1, 1, 1, true}, {2, 2, 2, true}, {3, 3, 3, true}, {4, 4, 4, true}}));
    ASSERT_TRUE(rig.device.ControllerGetTouches(c));
    EXPECT_EQ(c.get_nTotal(), 4);
    ASSERT_TRUE(rig.DeliverNext());
    ASSERT_TRUE(rig.device.ControllerGetTouches(c));
    EXPECT_EQ(c.get_nTotal(), 6);
    EXPECT_EQ(c.get_touches()[0].get_ID(), 0);  // cleared by the second call
    EXPECT_EQ(c.get_touches()[3].get_ID(), 4);
}

TEST_F(TouchDecoding, VendorReports) {
    struct Case {
        const char* what;
        Profile profile;
        uint16_t length;
        bool tip;       // the decoded tip switch of a touching contact
        uint16_t time;  // the decoded time of contact 0
    } cases[] = {
        {"62 bytes, family T", Profile::Composite(Family::T, 0x13311400), 62, false, 0},
        {"62 bytes, family S", Profile::FamilyS(0x13302134), 62, true, 0},
        {"82 bytes, family T", Profile::Composite(Family::T, 0x13311400), 82, false, 0x1234},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        TouchRig rig(WithTouchLength(k.profile, k.length));
        TouchesContainer c(10);
        ASSERT_TRUE(rig.Play({{5, 32767, 0, true, 0x1234}, {6, 0, 32767, false, 7}}));
        ASSERT_TRUE(rig.device.ControllerGetTouches(c));
        const auto& s = c.get_touches();
        EXPECT_EQ(c.get_nTotal(), 2);
        EXPECT_EQ(s[0].get_ID(), 5);
        EXPECT_FLOAT_EQ(s[0].get_x(), 1.0f);
        EXPECT_FLOAT_EQ(s[0].get_y(), 0.0f);
        EXPECT_EQ(s[0].get_tipsw(), k.tip);
        EXPECT_EQ(s[0].get_t(), k.time);
        EXPECT_EQ(s[1].get_ID(), 6);
        EXPECT_FALSE(s[1].get_tipsw());
        EXPECT_EQ(s[2].get_z(), 255);  // every record of the report is taken
        // A vendor report that was taken reads as zeros: no contacts.
        ASSERT_TRUE(rig.device.ControllerGetTouches(c));
        EXPECT_EQ(c.get_nTotal(), 0);
        EXPECT_EQ(c.get_touches()[0].get_ID(), 0);
    }
}

TEST_F(TouchDecoding, RefusedWithoutTouchingTheContainers) {
    // Family R never decodes touches.
    {
        TouchRig rig(Profile::Composite(Family::R, 0xFFFF1234));
        ASSERT_EQ(rig.device.get_ControllerType(), "R");
        rig.device.m_TouchesContainer.set_nTotal(7);
        TouchesContainer c(10);
        ASSERT_TRUE(rig.Play({{1, 5, 5, true}}));
        EXPECT_FALSE(rig.device.ControllerGetTouches(c));
        EXPECT_EQ(rig.device.m_TouchesContainer.get_nTotal(), 7);
    }
    // A container with fewer slots than the report may fill.
    struct Case {
        uint16_t length;
        uint8_t slots;
    } cases[] = {{54, 9}, {62, 9}, {82, 5}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.length);
        TouchRig rig(WithTouchLength(Profile::Composite(Family::T, 0x13311400), k.length));
        TouchesContainer c(k.slots);
        c.get_touches()[0].set_ID(9);
        ASSERT_TRUE(rig.Play({{1, 5, 5, true}}));
        EXPECT_FALSE(rig.device.ControllerGetTouches(c));
        EXPECT_EQ(c.get_touches().size(), k.slots);
        EXPECT_EQ(c.get_touches()[0].get_ID(), 9);
    }
}

TEST_F(TouchDecoding, ShortStandardReportIsRefused) {
    // A report cut before its count byte decodes nothing.
    TouchesContainer c(10);
    std::vector<uint8_t> r(53, 0);
    r[0] = 1;
    r[1] = (1 << 3) | 1;
    EXPECT_EQ(touchrep::DecodeStandard(r.data(), r.size(), 10, 5, 10, c), touchrep::StandardResult::NotAReport);
    EXPECT_EQ(c.get_touches()[0].get_ID(), 0);
    r.push_back(1);
    EXPECT_EQ(touchrep::DecodeStandard(r.data(), r.size(), 10, 5, 10, c), touchrep::StandardResult::Decoded);
    EXPECT_EQ(c.get_touches()[0].get_ID(), 1);
}

TEST_F(TouchDecoding, ScriptFollowsTouchReporting) {
    TouchRig rig(Profile::Composite(Family::T, 0x13311400));
    rig.device.ControllerSendCommand(devcmd::kTouchOff, 0xFF);
    sim::PlayTouches(*rig.dev, {TouchFrame{0, {{1, 5, 5, true}}, 0}, TouchFrame{50, {{2, 5, 5, true}}, 0}});
    EXPECT_FALSE(rig.DeliverNext());
    rig.device.ControllerSendCommand(devcmd::kTouchOn, 0xFF);
    EXPECT_FALSE(rig.DeliverNext());  // not due yet
    rig.bench.clock.Advance(50);
    ASSERT_TRUE(rig.DeliverNext());
    TouchesContainer c(10);
    ASSERT_TRUE(rig.device.ControllerGetTouches(c));
    EXPECT_EQ(c.get_touches()[1].get_ID(), 2);
    EXPECT_EQ(sim::TouchScriptOf(*rig.dev).framesDropped, 1u);
}
