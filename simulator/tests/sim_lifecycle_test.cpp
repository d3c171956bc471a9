// Lifecycle of a simulated controller on the virtual clock: asleep and
// awake, restart and soft reset with their remove and arrival events, the
// node status after a return, and the restart variants.
#include <gtest/gtest.h>

#include "controller/HidReports.h"
#include "platform/Dispatcher.h"
#include "simulator/FixtureAttach.h"
#include "simulator/tests/SimTestSupport.h"

using namespace simtest;
using sim::Family;
using sim::Lifecycle;
using sim::Profile;

namespace {

// The time is read inside the callback, so it is the moment the notification was handled, which
// can lie up to one step of Run after the change itself.
struct Event {
    int64_t atMs;
    plat::hid::DeviceEvent::Kind kind;
    std::string name;
};

// A test plugs a controller in with Add, sends it commands, lets time pass with Run and then
// compares the recorded events with the attachment's paths.
class SimLifecycle : public testing::Test {
protected:
    void SetUp() override {
        UseSettings();
        m_sub = bench.notifier.Subscribe([this](const plat::hid::DeviceEvent& e) {
            events.push_back({bench.clock.SteadyMs(), e.kind, e.interfaceName});
        });
    }
    // The callback writes to events, which is destroyed before the bench, so the subscription has
    // to end first.
    void TearDown() override { bench.notifier.Unsubscribe(m_sub); }

    // Let virtual time pass in small steps, handling the notifications the
    // way the UI thread would.
    void Run(int64_t ms) {
        // Time passes in whole steps of 10 ms, so a length that is no multiple of 10 is rounded
        // up.
        for (int64_t t = 0; t < ms; t += 10) {
            bench.clock.SleepMs(10);
            plat::dispatcher().Pump();
        }
    }
    // Plug a controller in and forget its arrival events.
    sim::SimController& Add(Profile p) {
        auto& c = bench.Add(std::move(p));
        // Pumping comes before clearing, since arrivals still waiting in the dispatcher would
        // otherwise turn up among the events of the test.
        plat::dispatcher().Pump();
        events.clear();
        return c;
    }
    void Command(sim::SimController& c, uint8_t cmd, uint16_t value) {
        // The builder needs the firmware id because the report id and the command codes differ
        // between firmwares.
        const auto r = hidrep::BuildCommandReport(c.profile().id.firmwareId, cmd, value);
        // A failed assertion leaves only this helper; the test is marked as failed but runs on.
        ASSERT_TRUE(c.Output(Touch(c), Bytes(r.begin(), r.end())));
    }

    sim::SimBench bench;
    std::vector<Event> events;
    int m_sub = 0;
};

}  // namespace

TEST_F(SimLifecycle, AsleepUntilTheProbeOrATouch) {
    auto& c = Add(Profile::Composite(Family::T, 0x13311400));
    c.Sleep();
    EXPECT_TRUE(c.Manufacturer().empty());
    EXPECT_TRUE(Get(c, 0xF2).empty());
    // While asleep the device refuses even the request that normally prepares an answer, not just
    // the reads.
    EXPECT_FALSE(Set(c, hidrep::BuildF2Request()));
    // The random-access probe for address 0 wakes it.
    EXPECT_TRUE(Set(c, hidrep::BuildRaReadRequest(0, true)));
    // The probe that woke the device has also prepared this reply, so no second request is needed.
    EXPECT_FALSE(Get(c, 0xF3).empty());
    EXPECT_FALSE(c.Manufacturer().empty());

    c.Sleep();
    c.Touch();
    EXPECT_FALSE(Get(c, 0xF2).empty());

    // With a wake delay the reads keep failing for a while after the probe.
    c.lifecycle().wakeDelayMs = 150;
    c.Sleep();
    EXPECT_TRUE(Set(c, hidrep::BuildRaReadRequest(0, true)));
    // The probe is accepted at once, but 100 ms is short of the 150 ms delay. The next 60 ms bring
    // the total to 160.
    Run(100);
    EXPECT_TRUE(Get(c, 0xF3).empty());
    Run(60);
    EXPECT_FALSE(Get(c, 0xF3).empty());
}

TEST_F(SimLifecycle, RestartRemovesAndReturns) {
    auto& c = Add(Profile::Composite(Family::T, 0x13311400));
    // The device leaves at 100 ms and returns at 100 + 1500 = 1600 ms. The checks stand on either
    // side of both moments: 90 and 110, then 1610.
    c.lifecycle().leaveDelayMs = 100;
    c.lifecycle().returnDelayMs = 1500;
    c.lifecycle().unstableMs = 300;
    const auto paths = bench.attachment().Paths();
    // Set by hand so that finding it off after the return shows that the restart cleared it.
    c.state().flashMode = true;
    Command(c, 0x02, 0xFF);

    Run(90);
    EXPECT_TRUE(events.empty());
    Run(20);
    ASSERT_EQ(events.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(events[i].kind, plat::hid::DeviceEvent::RemoveComplete);
        EXPECT_EQ(events[i].name, paths[i]);
    }
    EXPECT_TRUE(bench.bus.Enumerate().empty());

    Run(1500);
    // The list is not cleared in between, so the arrivals start at index paths.size(), in the same
    // order as the removals.
    ASSERT_EQ(events.size(), 2 * paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(events[paths.size() + i].kind, plat::hid::DeviceEvent::Arrival);
        EXPECT_EQ(events[paths.size() + i].name, paths[i]);
        EXPECT_GE(events[paths.size() + i].atMs, 1600);
    }
    EXPECT_EQ(bench.bus.Enumerate().size(), paths.size());
    // Back with its reset counter one up and its modes cleared; the node
    // status settles after a while.
    EXPECT_EQ(hidrep::DecodeStatusReport(Get(c, 0xF0).data(), 4).Status_ResetCounter, 1);
    EXPECT_FALSE(c.state().flashMode);
    // The status is unstable from 1600 to 1900 ms. It is now 1610, and the next 310 ms lead to
    // 1920. Reports are already answered in the meantime.
    EXPECT_NE(bench.bus.NodeStatus(paths[2]), plat::hid::kStableNodeStatus);
    Run(310);
    EXPECT_EQ(bench.bus.NodeStatus(paths[2]), plat::hid::kStableNodeStatus);
}

TEST_F(SimLifecycle, ReturnOnAnotherPortBringsNewPaths) {
    auto& c = Add(Profile::Composite(Family::T, 0x13311400));
    c.lifecycle().returnUsbPort = "2-4";
    const auto before = bench.attachment().Paths();
    Command(c, 0x02, 0xFF);
    Run(1100);
    // Read only after the return, when the attachment has its new paths. Removals still carry the
    // old names and arrivals the new ones, interface by interface.
    const auto after = bench.attachment().Paths();
    ASSERT_EQ(events.size(), 2 * before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(events[i].name, before[i]);
        EXPECT_EQ(events[before.size() + i].kind, plat::hid::DeviceEvent::Arrival);
        EXPECT_EQ(events[before.size() + i].name, after[i]);
        EXPECT_NE(after[i], before[i]);
        EXPECT_NE(after[i].find("2-4"), std::string::npos) << after[i];
    }
    EXPECT_EQ(bench.bus.Enumerate().size(), after.size());
}

TEST_F(SimLifecycle, SoftResetNeedsTheGuardValue) {
    auto& c = Add(Profile::FamilyS(0x13302134));
    auto soft = [&](uint16_t guard) {
        const auto p = hidrep::BuildSCommandPayload(0x09, guard);
        ASSERT_TRUE(Set(c, Command8(Bytes(p.begin(), p.end()))));
    };
    // One wrong bit is enough. The transfer itself still succeeds, so the refusal shows only in
    // the missing events and in the transcript.
    soft(kGuard ^ 1);
    Run(3000);
    EXPECT_TRUE(events.empty());
    EXPECT_NE(c.transcript().Dump().find("wrong guard"), std::string::npos);

    soft(kGuard);
    Run(3000);
    EXPECT_EQ(events.size(), 2 * c.PortCount());
    const auto s = hidrep::DecodeStatusReport(Get(c, 0xF0).data(), 4);
    // A count of 1 also shows that the refused attempt did not reset anything.
    EXPECT_EQ(s.Status_ResetCounter, 1);
    EXPECT_TRUE(s.Status_SoftReset);

    // Without the setting no guard value is accepted.
    plat::SetSettings(plat::Settings::FromText(""));
    events.clear();
    // The same value is now refused on the same device, so the setting is looked up when the
    // command arrives and not when the controller is created.
    soft(kGuard);
    Run(3000);
    EXPECT_TRUE(events.empty());
}

TEST(SimLifecycleVariants, RestartVariants) {
    UseSettings();
    // With a single interface a full restart gives exactly two events, one removal and one
    // arrival.
    struct Case {
        Lifecycle::Restart restart;
        int64_t returnDelayMs;
        size_t eventsAfter3s;
        bool presentAfter3s;
    } cases[] = {
        {Lifecycle::Restart::NeverLeave, 1000, 0, true},
        {Lifecycle::Restart::NeverReturn, 1000, 1, false},
        {Lifecycle::Restart::Normal, 8000, 1, false},  // comes back late
        {Lifecycle::Restart::Normal, 1000, 2, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.returnDelayMs);
        sim::SimBench b;
        auto& c = b.Add(Profile::SingleInterface(Family::T, 0x13311400));
        // The arrival is delivered before anyone subscribes, so it is not counted.
        plat::dispatcher().Pump();
        size_t n = 0;
        const int sub = b.notifier.Subscribe([&](const plat::hid::DeviceEvent&) { ++n; });
        c.lifecycle().restart = k.restart;
        c.lifecycle().returnDelayMs = k.returnDelayMs;
        const auto r = hidrep::BuildCommandReport(c.profile().id.firmwareId, 0x02, 0xFF);
        ASSERT_TRUE(c.Output(Touch(c), Bytes(r.begin(), r.end())));
        // 300 steps of 10 ms make 3 s, so a return delay of 8000 ms leaves only the removal in the
        // count.
        for (int i = 0; i < 300; ++i) {
            b.clock.SleepMs(10);
            plat::dispatcher().Pump();
        }
        EXPECT_EQ(n, k.eventsAfter3s);
        EXPECT_EQ(c.Present(), k.presentAfter3s);
        // The callback refers to n, which goes out of scope before the bench does.
        b.notifier.Unsubscribe(sub);
    }
}
