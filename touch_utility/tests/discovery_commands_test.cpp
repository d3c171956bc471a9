// The controller mode commands: frames, who receives them, the status report
// and the personality switch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/hid/FixtureBus.h"
#include "protocol/Bytes.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {
namespace {

using plat::hid::Access;
using plat::hid::FixtureBus;
using plat::hid::FixtureInterface;
using plat::hid::OpenResult;

// One decoded command. Equality includes the time, so tests that do not care about time compare
// through FramesNoTime and Expect, which both set it to 0.
struct Frame {
    std::string path;
    uint16_t sub;
    uint32_t value;
    int64_t atMs;
    bool operator==(const Frame&) const = default;
};

constexpr uint16_t kVid = 0x0abc;

// Puts two controllers on a fixture bus and maps a record to each, so that every test starts with
// two usable records and an empty transcript. Tests then change the records or the answers and
// compare the frames the bus has logged.
class ModeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        plat::hid::SetServices(&m_bus, nullptr, nullptr);
        m_opt.Device_Vid = kVid;
        m_opt.MultiMonitor = 2;
        for (int i = 0; i < 2; ++i) {
            m_paths[i] =
                FixtureInterface(kVid, static_cast<uint16_t>(0x100 + i), -1, 0, 54, 0, 64, "1-" + std::to_string(i + 1))
                    .devicePath;
            m_bus.Add(FixtureInterface(kVid, static_cast<uint16_t>(0x100 + i), -1, 0, 54, 0, 64,
                                       "1-" + std::to_string(i + 1)),
                      std::make_shared<StatusModel>(this, i));
            // These fields together make the record usable: enabled, a product id that is not 0,
            // and an open handle. The delays differ, 6 and 7, so a frame shows which record its
            // value was taken from.
            MonitorData& r = m_opt.Monitor[static_cast<size_t>(i)];
            r.Flags = 1;
            r.Device_Pid = 0x100 + i;
            r.Device_Path = m_paths[i];
            r.DelayFrameNum = 6 + i;
            r.DeviceHandle = m_bus.Open(m_paths[i], Access::Write, nullptr);
        }
        // Drops whatever the setup has logged, so that the tests see their own traffic.
        m_bus.ClearTranscript();
    }
    void TearDown() override {
        // The handles were opened on m_bus, so they are released while the bus is still the
        // installed service.
        for (MonitorData& r : m_opt.Monitor) r.DeviceHandle.reset();
        plat::hid::SetServices(nullptr, nullptr, nullptr);
    }

    // Every command frame the controllers received, decoded; the raw
    // reports are checked to be 64 bytes of 08 84 sub value and zeros.
    std::vector<Frame> Frames() {
        std::vector<Frame> out;
        for (const FixtureBus::Record& r : m_bus.Transcript(FixtureBus::Op::SetFeature)) {
            EXPECT_EQ(r.data.size(), 64u);
            // A report of the wrong length has already failed the check above; skipping it keeps
            // the indexes below within the data.
            if (r.data.size() != 64) continue;
            EXPECT_EQ(r.data[0], 0x08);
            EXPECT_EQ(r.data[1], 0x84);
            for (size_t i = 8; i < 64; ++i) EXPECT_EQ(r.data[i], 0) << i;
            // The command number is read from bytes 2 and 3 and the value from bytes 4 to 7, both
            // with the low byte first.
            out.push_back({r.path, proto::GetLe16(r.data, 2), proto::GetLe32(r.data, 4), r.atMs});
        }
        return out;
    }
    std::vector<Frame> Expect(std::initializer_list<std::tuple<int, uint16_t, uint32_t>> rows) {
        std::vector<Frame> out;
        for (auto [rec, sub, value] : rows) out.push_back({m_paths[rec], sub, value, 0});
        return out;
    }
    std::vector<Frame> FramesNoTime() {
        std::vector<Frame> f = Frames();
        for (Frame& x : f) x.atMs = 0;
        return f;
    }

    // Answers report 0xF0 with the status of its controller in bits 4 to 6
    // of byte 5 (other bits set, to show they are masked).
    class StatusModel : public plat::hid::DeviceModel {
    public:
        // Keeps a pointer to the fixture and reads m_status and m_refuse at each request, so a
        // test can change the answer between two reads without adding the controller again.
        StatusModel(ModeCommands* t, int i) : m_t(t), m_i(i) {}
        bool OnOutput(const std::vector<uint8_t>&) override { return true; }
        bool OnSetFeature(const std::vector<uint8_t>&) override { return true; }
        bool OnGetFeature(std::vector<uint8_t>& report) override {
            if (report[0] != 0xF0) return false;
            if (m_t->m_refuse) return false;
            // Status 5, for example, gives 0x50 | 0x8F = 0xDF. Bits 0 to 3 and bit 7 are set
            // whatever the status is, so a reader that forgets to mask gets a wrong number.
            report[5] = static_cast<uint8_t>(0x8F | m_t->m_status[m_i] << 4);
            return true;
        }
        std::optional<std::vector<uint8_t>> TakeInput() override { return std::nullopt; }
        std::u16string Manufacturer() override { return u""; }
        std::u16string Product() override { return u""; }

    private:
        ModeCommands* m_t;
        int m_i;
    };

    FixtureBus m_bus;
    OptionData m_opt;
    std::string m_paths[2];
    int m_status[2] = {0, 0};
    bool m_refuse = false;
};

TEST(ModeCommandFrame, Layout) {
    struct Case {
        uint16_t sub;
        uint32_t value;
        std::vector<uint8_t> head;
    };
    const Case cases[] = {
        {proto::utility::kFingerCount, 5, {0x08, 0x84, 0xC4, 0x00, 0x05, 0x00, 0x00, 0x00}},
        {proto::utility::kPersonality, 0x120, {0x08, 0x84, 0xC9, 0x00, 0x20, 0x01, 0x00, 0x00}},
        {proto::utility::kKeepAlive, 10000, {0x08, 0x84, 0xC1, 0x00, 0x10, 0x27, 0x00, 0x00}},
        {0x1234, 0xA1B2C3D4, {0x08, 0x84, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r = VendorCommandReport(c.sub, c.value);
        ASSERT_EQ(r.size(), 64u);
        std::vector<uint8_t> want = c.head;
        want.resize(64, 0);
        EXPECT_EQ(r, want) << std::hex << c.sub;
    }
    EXPECT_EQ(SendFeatureCommand(nullptr, proto::utility::kKeepAlive, 1000), 0);
}

// Indexes 1 to 3 give 5, 2 and 1 fingers. Index 0 and the values outside the list, such as 4, 7
// and -1, give 10.
TEST(ModeCommandFrame, FingerCountFromIndex) {
    const int want[][2] = {{0, 10}, {1, 5}, {2, 2}, {3, 1}, {4, 10}, {7, 10}, {-1, 10}};
    for (auto [idx, count] : want) EXPECT_EQ(FingerCountFromIndex(idx), count) << idx;
}

TEST_F(ModeCommands, OnlyUsableRecordsReceiveCommands) {
    struct Case {
        const char* name;
        void (*spoil)(OptionData&);
    };
    const Case cases[] = {
        {"both usable", [](OptionData&) {}},
        {"not enabled", [](OptionData& o) { o.Monitor[1].Flags = 2; }},
        {"no product id", [](OptionData& o) { o.Monitor[1].Device_Pid = 0; }},
        {"no handle", [](OptionData& o) { o.Monitor[1].DeviceHandle.reset(); }},
        {"beyond MultiMonitor", [](OptionData& o) { o.MultiMonitor = 1; }},
    };
    for (const Case& c : cases) {
        OptionData o = m_opt;
        c.spoil(o);
        m_bus.ClearTranscript();
        SendKeepAlive(o);
        const bool both = std::string(c.name) == "both usable";
        EXPECT_EQ(FramesNoTime(),
                  both ? Expect({{0, proto::utility::kKeepAlive, 1000}, {1, proto::utility::kKeepAlive, 1000}})
                       : Expect({{0, proto::utility::kKeepAlive, 1000}}))
            << c.name;
        EXPECT_EQ(IsUsable(o, 1), both) << c.name;
        EXPECT_EQ(SendFingerCount(o, 1, 2), both ? 1 : 0) << c.name;
    }
    EXPECT_FALSE(IsUsable(m_opt, -1));
    EXPECT_FALSE(IsUsable(m_opt, 2));
}

TEST_F(ModeCommands, ApplyControllerModes) {
    struct Case {
        bool emulation;
        int32_t multiTouch;
        uint32_t mode;
    };
    const Case cases[] = {{true, 0, 0x01}, {true, 1, 0x21}, {false, 0, 0x21}, {false, 1, 0x21}};
    for (const Case& c : cases) {
        m_opt.MultiTouch = c.multiTouch;
        m_bus.ClearTranscript();
        ApplyControllerModes(m_opt, c.emulation);
        EXPECT_EQ(FramesNoTime(), Expect({{0, proto::utility::kReportMode, c.mode},
                                          {0, proto::utility::kKeepAlive, 1000},
                                          {0, proto::utility::kDelayFrames, 6},
                                          {1, proto::utility::kReportMode, c.mode},
                                          {1, proto::utility::kKeepAlive, 1000},
                                          {1, proto::utility::kDelayFrames, 7}}))
            << c.emulation << " " << c.multiTouch;
    }
}

TEST_F(ModeCommands, ReportModeXpFlagFingersAndDelay) {
    SetReportMode(m_opt, true);
    SetReportMode(m_opt, false);
    EXPECT_EQ(SendFingerCount(m_opt, 0, 5), 1);
    EXPECT_EQ(SendDelayFrames(m_opt, 1, 9), 1);
    EXPECT_EQ(FramesNoTime(), Expect({{0, proto::utility::kReportMode, 0x21},
                                      {1, proto::utility::kReportMode, 0x21},
                                      {0, proto::utility::kReportMode, 0x01},
                                      {1, proto::utility::kReportMode, 0x01},
                                      {0, proto::utility::kFingerCount, 5},
                                      {1, proto::utility::kDelayFrames, 9}}));
    for (OsClass os : {OsClass::XP, OsClass::Win7, OsClass::Win8, OsClass::None}) {
        m_bus.ClearTranscript();
        SetXpEmulationFlag(m_opt, os, 7);
        SetXpEmulationFlag(m_opt, os, 0);
        EXPECT_EQ(FramesNoTime(), os == OsClass::XP ? Expect({{0, proto::utility::kXpEmulation, 1},
                                                              {1, proto::utility::kXpEmulation, 1},
                                                              {0, proto::utility::kXpEmulation, 0},
                                                              {1, proto::utility::kXpEmulation, 0}})
                                                    : Expect({}))
            << OsClassName(os);
    }
    // A refused report is lost quietly and reported by the result only.
    m_bus.FailTransfer(1, plat::hid::IoResult::Error, FixtureBus::Transfer::SetFeature);
    EXPECT_EQ(SendFingerCount(m_opt, 0, 5), 0);
}

TEST_F(ModeCommands, ResetForMappingOpensSendsAndCloses) {
    FoundDevice dev{0x100, m_paths[0], "usb&1-1_"};
    const int before = m_bus.OpenHandles();
    EXPECT_EQ(ResetDeviceForMapping(dev), 1);
    EXPECT_EQ(m_bus.OpenHandles(), before);
    EXPECT_EQ(FramesNoTime(), Expect({{0, proto::utility::kReportMode, 0x21},
                                      {0, proto::utility::kXpEmulation, 0},
                                      {0, proto::utility::kKeepAlive, 10000}}));
    m_bus.SetOpenResult(m_paths[1], Access::Write, OpenResult::AccessDenied);
    EXPECT_EQ(ResetDeviceForMapping(FoundDevice{0x101, m_paths[1], "usb&1-2_"}), 0);
    EXPECT_EQ(ResetDeviceForMapping(FoundDevice{0x102, "\\\\?\\hid#none", ""}), 0);
}

TEST_F(ModeCommands, StatusReport) {
    plat::hid::Handle* h = m_opt.Monitor[0].DeviceHandle.get();
    // All eight values that fit in three bits must come back unchanged, which checks both the
    // shift and the mask.
    for (int s = 0; s < 8; ++s) {
        m_status[0] = s;
        EXPECT_EQ(GetControllerStatus(h), s);
    }
    auto reads = m_bus.Transcript(FixtureBus::Op::GetFeature);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].data.size(), 8u);
    EXPECT_EQ(reads[0].data[0], 0xF0);

    m_refuse = true;
    // Failure is -1 and not 0, because 0 is a valid status.
    EXPECT_EQ(GetControllerStatus(h), -1);
    // Answers are switched on again so that the next -1 can come from the failed transfer alone.
    m_refuse = false;
    m_bus.FailTransfer(1, plat::hid::IoResult::Error, FixtureBus::Transfer::GetFeature);
    EXPECT_EQ(GetControllerStatus(h), -1);
    EXPECT_EQ(GetControllerStatus(nullptr), -1);
    // This stays in force for the first controller, so the last check uses a controller of its
    // own.
    m_bus.SetCapsAvailable(m_paths[0], false);
    EXPECT_EQ(GetControllerStatus(h), -1);
    // A collection whose feature reports end before byte 5.
    plat::hid::InterfaceInfo shortReports = FixtureInterface(kVid, 0x103, -1, 0, 54, 0, 5, "1-3");
    m_bus.Add(shortReports, std::make_shared<StatusModel>(this, 0));
    auto hs = m_bus.Open(shortReports.devicePath, Access::Write, nullptr);
    EXPECT_EQ(GetControllerStatus(hs.get()), -1);
}

TEST_F(ModeCommands, ReadStatusKeepsOtherRunFlagsAndTheLastGoodValue) {
    // The status is kept in bits 8 to 10 of RunFlags. Starting from 7 shows that the old bits are
    // cleared first: 0x705 must become 0x605, while merging 6 into 7 would leave 7. The low bits,
    // 5 and 2, must survive.
    m_opt.Monitor[0].RunFlags = 0x7 << 8 | 0x5;
    m_opt.Monitor[1].RunFlags = 0x2;
    m_status[0] = 6;
    m_status[1] = 3;
    ReadControllerStatus(m_opt);
    EXPECT_EQ(m_opt.Monitor[0].RunFlags, 6 << 8 | 0x5);
    EXPECT_EQ(m_opt.Monitor[1].RunFlags, 3 << 8 | 0x2);
    m_refuse = true;
    // The controller now holds 1, but the read is refused, so the record keeps the 6 from the last
    // good read.
    m_status[0] = 1;
    ReadControllerStatus(m_opt);
    EXPECT_EQ(m_opt.Monitor[0].RunFlags, 6 << 8 | 0x5);
}

TEST_F(ModeCommands, SwitchPersonalityByStatusAndOsClass) {
    struct Case {
        OsClass os;
        int status;
        uint32_t sent;  // 0: nothing
    };
    const Case cases[] = {
        {OsClass::Win7, 6, 0x120}, {OsClass::Win7, 4, 0}, {OsClass::Win7, 2, 0},   {OsClass::Win8, 5, 0x120},
        {OsClass::Win8, 7, 0x120}, {OsClass::Win8, 4, 0}, {OsClass::XP, 4, 0x123}, {OsClass::XP, 5, 0x123},
        {OsClass::XP, 6, 0},       {OsClass::XP, 7, 0},   {OsClass::XP, 1, 0},     {OsClass::None, 6, 0},
        {OsClass::None, 4, 0},
    };
    for (const Case& c : cases) {
        plat::VirtualClock clock;
        plat::ScopedClock scoped(clock);
        m_opt.MultiMonitor = 1;
        m_opt.Monitor[0].RunFlags = c.status << 8;
        m_bus.ClearTranscript();
        SwitchPersonality(m_opt, c.os);
        const std::string what = std::string(OsClassName(c.os)) + " status " + std::to_string(c.status);
        EXPECT_EQ(FramesNoTime(), c.sent ? Expect({{0, proto::utility::kPersonality, c.sent}}) : Expect({})) << what;
        EXPECT_EQ(clock.SleptMs(), c.sent ? 1000 : 0) << what;
    }
    // Two controllers to switch: a second's wait after each.
    plat::VirtualClock clock;
    plat::ScopedClock scoped(clock);
    m_opt.MultiMonitor = 2;
    m_opt.Monitor[0].RunFlags = 6 << 8;
    m_opt.Monitor[1].RunFlags = 7 << 8;
    m_bus.ClearTranscript();
    SwitchPersonality(m_opt, OsClass::Win7);
    std::vector<Frame> f = Frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].atMs - f[0].atMs, 1000);
    EXPECT_EQ(clock.SleptMs(), 2000);
}

}  // namespace
}  // namespace fennick
