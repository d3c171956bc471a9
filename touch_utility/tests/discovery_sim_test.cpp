// Discovery and mode commands against the simulated controllers: the
// topologies they present, the frames they log, the status they report and
// the personality switch that makes them re-enumerate.
#include <gtest/gtest.h>

#include "platform/Settings.h"
#include "simulator/FixtureAttach.h"
#include "simulator/utility_commands.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {
namespace {

constexpr uint16_t kVid = 0x0abc;
constexpr uint32_t kFirmwareS = 0x13302501;

// Runs the same calls against simulated controllers, which keep a log and a status of their own.
// The bench is declared before the records, so it outlives any handle they hold.
class SimDiscovery : public ::testing::Test {
protected:
    void SetUp() override { plat::SetSettings(plat::Settings::FromText("ControllerVidA = 0abc\n")); }
    void TearDown() override {
        for (MonitorData& r : m_opt.Monitor) r.DeviceHandle.reset();
        plat::SetSettings(plat::Settings::FromText(""));
    }

    // Takes the profile by value and overrides its product id and port. The port ends up in the
    // unique id, 1-2 in usb&1-2_ for instance, so controllers on one bench need different ports.
    // The reference returned belongs to the bench.
    sim::SimController& Add(sim::Profile p, uint16_t pid, const std::string& port) {
        p.productId = pid;
        p.usbPort = port;
        return m_bench.Add(std::move(p));
    }
    // Map record i to the controller found at index i of a search.
    void MapRecords(int count) {
        FoundDeviceTable t;
        // The count must match exactly, since the loop below takes the first count entries of the
        // table. Entry i is the controller that was added i-th, as the topology test shows.
        ASSERT_EQ(SearchHID(kVid, &t), count);
        m_opt.Device_Vid = kVid;
        m_opt.MultiMonitor = count;
        for (int i = 0; i < count; ++i) {
            MonitorData& r = m_opt.Monitor[static_cast<size_t>(i)];
            r.Flags = 1;
            r.DelayFrameNum = 8;
            ASSERT_EQ(AttachFoundDevice(&t.Devices[static_cast<size_t>(i)], &r), 1);
        }
    }
    static std::vector<uint8_t> Frame(uint16_t sub, uint32_t value) { return VendorCommandReport(sub, value); }
    // The report 8 frames the controller received, cut to 64 bytes (the
    // bus sends them at the collection's feature length).
    static std::vector<std::vector<uint8_t>> Frames(sim::SimController& c) {
        std::vector<std::vector<uint8_t>> out;
        for (const sim::TranscriptEntry& e : c.transcript().Of(sim::Transfer::SetFeature, 8)) {
            std::vector<uint8_t> f(e.data.begin(), e.data.end());
            // Bytes past the 64 of the command may only be padding; this is checked before they
            // are cut off.
            for (size_t i = 64; i < f.size(); ++i) EXPECT_EQ(f[i], 0) << i;
            f.resize(64);
            out.push_back(f);
        }
        return out;
    }

    sim::SimBench m_bench;
    OptionData m_opt;
};

// Five controllers are added and four are found: the last one has vendor id 0abd. A controller
// with several interfaces or collections must still give a single entry.
TEST_F(SimDiscovery, EachTopologyGivesOneDeviceAtItsTouchCollection) {
    auto& composite = Add(sim::Profile::Composite(sim::Family::S, kFirmwareS, kVid), 0x1a2b, "1-1");
    Add(sim::Profile::FamilyS(kFirmwareS, true, kVid), 0x0002, "1-2");
    Add(sim::Profile::FamilyS(kFirmwareS, false, kVid), 0x0003, "1-3");
    Add(sim::Profile::SingleInterface(sim::Family::S, kFirmwareS, kVid), 0x0004, "1-4");
    Add(sim::Profile::Composite(sim::Family::S, kFirmwareS, 0x0abd), 0x1a2b, "1-5");

    FoundDeviceTable t;
    ASSERT_EQ(SearchHID(kVid, &t), 4);
    // For the composite controller the entry must be the touch collection, here interface 00,
    // collection 03, and not just the first one on the device.
    const std::string touchPath = composite.PortInfo(*composite.PortIndex(sim::Port::Touch)).devicePath;
    EXPECT_EQ(t.Devices[0].path, touchPath);
    EXPECT_NE(touchPath.find("vid_0abc&pid_1a2b&mi_00&col03#"), std::string::npos);
    const int32_t pids[] = {0x1a2b, 0x0002, 0x0003, 0x0004};
    const char* ids[] = {"usb&1-1_", "usb&1-2_", "usb&1-3_", "usb&1-4_"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.Devices[i].pid, pids[i]);
        EXPECT_EQ(t.Devices[i].uniqueId, ids[i]);
    }
    // The search opens devices to look at them and must leave none open.
    EXPECT_EQ(m_bench.bus.OpenHandles(), 0);
}

TEST_F(SimDiscovery, CommandFramesInTheSimulatorsLog) {
    auto& a = Add(sim::Profile::Composite(sim::Family::S, kFirmwareS, kVid), 0x1a2b, "1-1");
    auto& b = Add(sim::Profile::FamilyS(kFirmwareS, true, kVid), 0x0002, "1-2");
    MapRecords(2);
    // Differs from the 8 of the first record, so the delay frames show whose setting was sent.
    m_opt.Monitor[1].DelayFrameNum = 3;
    m_opt.MultiTouch = 0;
    // Mapping comes first and the logs are cleared after it, so the comparisons below hold just
    // the frames from here on.
    a.transcript().Clear();
    b.transcript().Clear();

    // The clock moves by hand: the first three frames are stamped 100, and those after the second
    // step 1100.
    m_bench.clock.Advance(100);
    ApplyControllerModes(m_opt, true);
    m_bench.clock.Advance(1000);
    SendKeepAlive(m_opt);
    EXPECT_EQ(SendFingerCount(m_opt, 0, FingerCountFromIndex(1)), 1);

    using F = std::vector<std::vector<uint8_t>>;
    // The first three frames come from applying the modes, with 0x01 because emulation is on and
    // MultiTouch is 0. The keep-alive and the finger count follow; index 1 stands for 5 fingers.
    // The second controller gets no finger count.
    EXPECT_EQ(Frames(a), (F{Frame(0xC0, 0x01), Frame(0xC1, 1000), Frame(0xC2, 8), Frame(0xC1, 1000), Frame(0xC4, 5)}));
    EXPECT_EQ(Frames(b), (F{Frame(0xC0, 0x01), Frame(0xC1, 1000), Frame(0xC2, 3), Frame(0xC1, 1000)}));
    const std::vector<uint8_t> head = {0x08, 0x84, 0xC4, 0x00, 0x05, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), Frames(a).back().begin()));

    auto log = sim::UtilityCommands(a.state());
    ASSERT_GE(log.size(), 5u);
    const auto& last = log.back();
    EXPECT_EQ(last.code, 0xC4);
    EXPECT_EQ(last.atMs, 1100);
    // Counted from the end, so that earlier entries in this log do not matter: five back is the
    // mode command, sent at 100.
    EXPECT_EQ(log[log.size() - 5].atMs, 100);

    // Built from what attaching stored in the record, which is enough to reach the device again.
    FoundDevice dev{0x0002, m_opt.Monitor[1].Device_Path, m_opt.Monitor[1].Device_UniqueId};
    b.transcript().Clear();
    EXPECT_EQ(ResetDeviceForMapping(dev), 1);
    EXPECT_EQ(Frames(b), (F{Frame(0xC0, 0x21), Frame(0xC3, 0), Frame(0xC1, 10000)}));
}

// Follows the whole round: read the status, switch, let the controller come back, open it again
// and read the new status. Win7 and Win8 bring 6 and 7 to 4, XP brings 4 to 6, and in the other
// rows the status stays as it was.
TEST_F(SimDiscovery, StatusDecidesThePersonalitySwitch) {
    struct Case {
        OsClass os;
        uint8_t status;
        uint32_t sent;  // 0: nothing
        uint8_t after;
    };
    const Case cases[] = {
        {OsClass::Win7, 6, 0x120, 4}, {OsClass::Win7, 4, 0, 4}, {OsClass::Win8, 7, 0x120, 4},
        {OsClass::XP, 4, 0x123, 6},   {OsClass::XP, 6, 0, 6},   {OsClass::None, 6, 0, 6},
    };
    for (const Case& k : cases) {
        // A bench for each case, so that no status, log or clock time is left from the one before.
        sim::SimBench bench;
        sim::Profile p = sim::Profile::Composite(sim::Family::S, kFirmwareS, kVid);
        p.productId = 0x1a2b;
        auto& c = bench.Add(p);
        c.state().utilityStatus = k.status;
        OptionData opt;
        opt.Device_Vid = kVid;
        opt.MultiMonitor = 1;
        opt.Monitor[0].Flags = 1;
        FoundDeviceTable t;
        ASSERT_EQ(SearchHID(kVid, &t), 1);
        ASSERT_EQ(AttachFoundDevice(&t.Devices[0], &opt.Monitor[0]), 1);
        const std::string what = std::string(OsClassName(k.os)) + " status " + std::to_string(k.status);

        ReadControllerStatus(opt);
        EXPECT_EQ((opt.Monitor[0].RunFlags >> 8) & 7, k.status) << what;
        // Taken as a difference, so that just the time slept inside the switch is counted.
        const int64_t slept = bench.clock.SleptMs();
        SwitchPersonality(opt, k.os);
        EXPECT_EQ(bench.clock.SleptMs() - slept, k.sent ? 1000 : 0) << what;
        // An empty optional means that no such command arrived, which is not the same as one with
        // the value 0.
        EXPECT_EQ(sim::UtilityValue(c.state(), 0xC9), k.sent ? std::optional<uint32_t>(k.sent) : std::nullopt) << what;
        EXPECT_EQ(c.state().utilityStatus, k.after) << what;

        // The switch re-enumerates the controller; its record finds it again
        // under the stored path once it is back.
        bench.clock.Advance(c.lifecycle().returnDelayMs);
        // The old handle is dropped first, so the status read below has to go through the one
        // opened by OpenRecordDevice. The cases without a switch take the same steps.
        opt.Monitor[0].DeviceHandle.reset();
        ASSERT_EQ(OpenRecordDevice(&opt, 0), 1) << what;
        ReadControllerStatus(opt);
        EXPECT_EQ((opt.Monitor[0].RunFlags >> 8) & 7, k.after) << what;
        // Released while the bench of this case still exists.
        opt.Monitor[0].DeviceHandle.reset();
    }
}

}  // namespace
}  // namespace fennick
