// Commands, status, buffer sizing and closing of the device object against
// the simulated controllers.
#include <gtest/gtest.h>

#include "controller/HidReports.h"
#include "controller/tests/device_fixture.h"
#include "platform/Exit.h"
#include "platform/Files.h"
#include "platform/hid/Trace.h"
#include "platform/tests/ScratchDir.h"

using devtest::B;
using devtest::DeviceRig;
using devtest::DeviceTest;
using sim::Family;
using sim::Profile;
using sim::Transfer;

namespace {

// The command output reports the controller received.
std::vector<sim::Bytes> Outputs(sim::SimController& c) {
    std::vector<sim::Bytes> out;
    // Keeps only the first eight bytes of each output, so a test can list the command bytes and
    // leave out whatever follows them. Each recorded output must therefore hold at least eight
    // bytes.
    for (const auto& e : c.transcript().Of(Transfer::Output)) out.emplace_back(e.data.begin(), e.data.begin() + 8);
    return out;
}

}  // namespace

// Pins the bytes on the bus as literals and then compares the simulator's decoded log with the
// devcmd constants, so a mistake made in both the encoding and the decoding would still show up in
// the literals.
TEST_F(DeviceTest, CommandReportOfFirmware1321IsShiftedAndStillStopsTheReader) {
    Connect(Profile::Composite(Family::T, 0x13211066));
    device.m_HidCustom.findDevice(devtest::kVid, 0, "");
    ASSERT_TRUE(device.m_HidCustom.isDeviceAttached());

    // The debug stream command also drives the reader thread of m_HidCustom: value 1 starts it and
    // value 0 stops it. The channel has to be attached first, which is why the test asserts that
    // before sending.
    device.ControllerSendCommand(devcmd::kDebugStream, 1);
    EXPECT_TRUE(device.m_HidCustom.get_threadRunning());
    device.ControllerSendCommand(devcmd::kDebugStream, 0);
    EXPECT_FALSE(device.m_HidCustom.get_threadRunning());
    device.ControllerSendCommand(devcmd::kParameterMode, 1);
    EXPECT_EQ(Outputs(*dev),
              (std::vector<sim::Bytes>{B({0xF1, 0, 0xE6, 0, 1, 0, 0xFF, 0xFF}), B({0xF1, 0, 0xE6, 0, 0, 0, 0xFF, 0xFF}),
                                       B({0xF1, 0, 0x87, 0, 1, 0, 0xFF, 0xFF})}));
    // The controller undoes the shift.
    const auto log = dev->state().commands;
    // Asserted rather than expected, because the lines below index into the log and a shorter one
    // would be read out of bounds.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].code, devcmd::kDebugStream);
    EXPECT_EQ(log[2].code, devcmd::kParameterMode);
    EXPECT_TRUE(dev->state().parameterMode);
}

// Sends one touch-off command per profile and checks which kind of transfer carries it. T
// controllers before protocol 2 get an output report, with id 0x04 or 0xF1 depending on the
// firmware id; S and protocol 2 get feature report 8.
TEST(DeviceCommands, ReportByFamilyAndProtocol) {
    devtest::UseSettings();
    struct Case {
        const char* what;
        // The last row also builds its profile with Family::T. Only the firmware id 0x13315000
        // sets it apart, so the device must work out from the id that nothing may be sent.
        Profile profile;
        size_t outputs, report8;
        sim::Bytes first;  // the first 8 bytes of the report sent
    } cases[] = {
        {"T, report id 0x04 before 0x1314", Profile::Composite(Family::T, 0x13131400), 1, 0,
         B({0x04, 0, 0x01, 0, 0xFF, 0, 0xFF, 0xFF})},
        {"T", Profile::Composite(Family::T, 0x13311400), 1, 0, B({0xF1, 0, 0x01, 0, 0xFF, 0, 0xFF, 0xFF})},
        {"S", Profile::FamilyS(0x13302399), 0, 1, B({0x08, 0x84, 0x01, 0, 0xFF, 0, 0, 0})},
        {"T, protocol 2", Profile::Protocol2(0x25011399), 0, 1, B({0x08, 0x84, 0x01, 0, 0xFF, 0, 0, 0})},
        {"X: nothing", Profile::Composite(Family::T, 0x13315000), 0, 0, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each row gives an empty transcript, so the counts and the single entry
        // checked below belong to this command alone.
        DeviceRig rig;
        rig.Connect(c.profile);
        rig.device.ControllerSendCommand(devcmd::kTouchOff, 0xFF);
        EXPECT_EQ(rig.Transfers(Transfer::Output), c.outputs);
        EXPECT_EQ(rig.Transfers(Transfer::SetFeature, 8), c.report8);
        const auto all = rig.dev->transcript().Entries();
        // An empty expectation stands for a family that must stay silent on the bus. For the
        // others the command has to be the only entry, and the simulator must have acted on it by
        // switching touch reporting off.
        if (!c.first.empty()) {
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(sim::Bytes(all[0].data.begin(), all[0].data.begin() + 8), c.first);
            EXPECT_FALSE(rig.dev->state().touchReporting);
        } else {
            EXPECT_TRUE(all.empty());
        }
    }
}

TEST_F(DeviceTest, SoftResetGuardComesFromTheSettings) {
    EXPECT_EQ(BrisvaneDevice::SoftResetGuard(), 0x5A5A);
    // Replaces the settings with a text that holds only an unrelated key. The guard then has no
    // value to fall back on, and asking for it throws instead of yielding a default.
    plat::SetSettings(plat::Settings::FromText("Controllers.VendorId1 = 1a2b\n"));
    EXPECT_THROW(BrisvaneDevice::SoftResetGuard(), plat::SettingsError);
}

TEST(DeviceCommands, HidTraceWithholdsTheSoftResetGuard) {
    devtest::UseSettings();
    plattest::ScratchDir dir;
    // Both command paths: report 8 (family S) and the command output report.
    for (Profile p : {Profile::Composite(Family::S, 0x13302025), Profile::Composite(Family::T, 0x13311400)}) {
        DeviceRig rig;
        const std::string path = dir / "trace.txt";
        // The empty deleter makes this a non-owning pointer: the bus is a member of the rig's
        // bench and must not be deleted when the trace wrapper goes away.
        std::shared_ptr<plat::hid::Bus> traced =
            plat::hid::TraceBus(std::shared_ptr<plat::hid::Bus>(&rig.bench.bus, [](plat::hid::Bus*) {}), path);
        // The traced bus goes in before Connect, so that the device is found and opened through
        // the wrapper and its transfers reach the trace file.
        plat::hid::SetServices(traced.get(), &rig.bench.notifier, &rig.bench.touchSource);
        rig.Connect(std::move(p));
        // Both rounds write to the same path and connecting may leave trace text of its own.
        // Remembering the length here limits the search below to what the reset command added.
        const size_t before = plat::ReadFile(path).value_or("").size();
        rig.device.ControllerSendCommand(devcmd::kSoftReset, BrisvaneDevice::SoftResetGuard());
        // Puts the plain bus back while the wrapper still exists. SetServices was given a raw
        // pointer, which would dangle once the shared pointer is destroyed at the end of the
        // round.
        plat::hid::SetServices(&rig.bench.bus, &rig.bench.notifier, &rig.bench.touchSource);
        const std::string reset = plat::ReadFile(path).value_or("").substr(before);
        EXPECT_NE(reset.find("(secret, bytes withheld)"), std::string::npos) << reset;
        // Both bytes of the guard are 0x5A, so this search finds the value whichever byte order
        // the trace would print it in.
        EXPECT_EQ(reset.find("5a5a"), std::string::npos) << reset;
        // The two families use different transfer kinds, so the counts are added: exactly one
        // transfer must have carried the reset, which shows that it was sent and not merely left
        // out of the trace.
        EXPECT_EQ(rig.dev->transcript().Count(Transfer::Output) + rig.dev->transcript().Count(Transfer::SetFeature),
                  1u);
    }
}

// Both queries answer 1 for yes, 0 for no and -1 for undetermined. Controllers that cannot be
// asked must give -1 without any bus traffic, which the statusReads column verifies.
TEST(DeviceStatus, FlashModeAndCalibrationTriState) {
    devtest::UseSettings();
    struct Case {
        const char* what;
        Profile profile;
        // The revision is the low three hex digits of the firmware id: 0x13311133 gives 0x133, or
        // 307, and 0x13311134 gives 308, the first one that is read. The limit counts only within
        // 0x1331, since 0x13321000 has revision 0 and is still read.
        int16_t flash, calibration;
        size_t statusReads;  // for the two calls together
    } cases[] = {
        {"T below 0x1331: no transfer", Profile::Composite(Family::T, 0x13301400), -1, -1, 0},
        {"T 0x1331 revision 307: no transfer", Profile::Composite(Family::T, 0x13311133), -1, -1, 0},
        {"T 0x1331 revision 308", Profile::Composite(Family::T, 0x13311134), 1, 1, 2},
        {"T above 0x1331", Profile::Composite(Family::T, 0x13321000), 1, 1, 2},
        {"R: no transfer", Profile::Composite(Family::R, 0xFFFF1400), -1, -1, 0},
        {"X: no transfer", Profile::Composite(Family::T, 0x13315000), -1, -1, 0},
        {"S: calibration only", Profile::FamilyS(0x13302399), -1, 1, 1},
        {"protocol 2", Profile::Protocol2(0x25011399), 1, 1, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        rig.Connect(c.profile);
        // Both states are switched on in the simulator, so a result of -1 can only mean that the
        // device did not determine the state, not that the state was off.
        rig.dev->state().flashMode = true;
        rig.dev->state().calibrating = true;
        EXPECT_EQ(rig.device.IsInFlashMode(), c.flash);
        EXPECT_EQ(rig.device.CalibrationOnGoing(), c.calibration);
        // (Byte 0 of a status report is the status word, not its id.)
        EXPECT_EQ(rig.Transfers(Transfer::GetFeature), c.statusReads);
        rig.dev->state().flashMode = false;
        rig.dev->state().calibrating = false;
        if (c.flash == 1) {
            EXPECT_EQ(rig.device.IsInFlashMode(), 0);
        }
        if (c.calibration == 1) {
            EXPECT_EQ(rig.device.CalibrationOnGoing(), 0);
        }
        // A failed status read is undetermined.
        rig.dev->faults().Arm(sim::Fault::Busy(0xF0, 2));
        // The call just before returned 0, so -1 here also shows that a failed read does not fall
        // back on the last known answer.
        if (c.flash == 1) {
            EXPECT_EQ(rig.device.IsInFlashMode(), -1);
        }
        if (c.calibration == 1) {
            EXPECT_EQ(rig.device.CalibrationOnGoing(), -1);
        }
    }
    // A device that was never connected has nothing to ask and reports both states as
    // undetermined.
    DeviceRig unattached;
    EXPECT_EQ(unattached.device.IsInFlashMode(), -1);
    EXPECT_EQ(unattached.device.CalibrationOnGoing(), -1);
}

TEST_F(DeviceTest, StatusFlagsForProtocols1And2) {
    Connect(Profile::Protocol2(0x25011399));
    dev->state().parameterMode = true;
    dev->state().touching = true;
    dev->state().resetCounter = 3;
    ASSERT_TRUE(device.ControllerUpdateStatus());
    EXPECT_TRUE(device.get_Status().Status_ParameterMode);
    // The test does not set this state itself, unlike parameter mode, touching and the reset
    // counter above.
    EXPECT_TRUE(device.get_Status().Status_AlgoEnable);
    EXPECT_TRUE(device.get_Status().Status_TouchesDetected);
    EXPECT_FALSE(device.get_Status().Status_FlashMode);
    EXPECT_EQ(device.get_Status().Status_ResetCounter, 3);

    // Before identification there is no protocol to read the status for.
    device.set_ProtocolVersion(0);
    // A failed update also clears the flags of the earlier success: the reset counter goes from 3
    // back to 0, so callers cannot mistake old status for current status.
    EXPECT_FALSE(device.ControllerUpdateStatus());
    EXPECT_FALSE(device.get_Status().Status_ParameterMode);
    EXPECT_EQ(device.get_Status().Status_ResetCounter, 0);
}

namespace {

// Fills the parameter table with just the rows that ResizeArrays needs. The range of -100000 to
// 100000 on the frame rows leaves room for the impossible sizes that the tests pass in, such as
// -8.
void Geometry(Parameters& t, int32_t w, int32_t h, bool newChannelNames = true) {
    t.clear();
    t.insertEntry("Phy_Frmbuf_W", "", 0, 0, 0, w, 1, -100000, 100000);
    t.insertEntry("Phy_Frmbuf_H", "", 0, 0, 0, h, 1, -100000, 100000);
    t.insertEntry("Phy_X1", "", 0, 0, 0, 2, 1, 0, 1000);
    t.insertEntry("Phy_Y1", "", 0, 0, 0, 3, 1, 0, 1000);
    // The two naming schemes give the same fields different sources. With the new names the first
    // channel comes from Phy_X1 and the last from Phy_Xn; with the old ones they come from Phy_X0
    // and Phy_X1.
    if (newChannelNames) {
        t.insertEntry("Phy_Xn", "", 0, 0, 0, 40, 1, 0, 1000);
        t.insertEntry("Phy_Yn", "", 0, 0, 0, 30, 1, 0, 1000);
    } else {
        t.insertEntry("Phy_X0", "", 0, 0, 0, 1, 1, 0, 1000);
        t.insertEntry("Phy_Y0", "", 0, 0, 0, 0, 1, 0, 1000);
    }
    t.create_label_vector_map();
}

}  // namespace

TEST_F(DeviceTest, ResizeArraysSizesTheBuffersFromTheGeometry) {
    EXPECT_EQ(device.get_rawDataBufSize(), 2 * 48 * 32 + 516);
    device.set_ProtocolVersion(1);
    device.set_firmwareId(0x13221066);
    struct Case {
        int32_t w, h;
        uint16_t width, height;
        int32_t raw;
    } cases[] = {
        {0, 40, 48, 32, 2 * 48 * 32 + 516},
        {40, 30, 40, 30, 2 * 40 * 30 + 516},
        {80, 60, 80, 60, 5164},  // the S image read is capped at 5164 bytes
        {8, 8, 8, 8, 2 * 64 + 516},
        {10240, 1, 10240, 1, 5164},
    };
    // The raw buffer takes two bytes per cell plus 516. For 40 by 30 that is 2400 + 516 = 2916,
    // while 80 by 60 would need 10116 and is cut to 5164. A width of 0 selects the default 48 by
    // 32 and ignores the height of 40.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Geometry(device.m_Parameters, c.w, c.h);
        device.ResizeArrays();
        EXPECT_EQ(device.get_FrameWidth(), c.width);
        EXPECT_EQ(device.get_FrameHeight(), c.height);
        EXPECT_EQ(device.get_rawDataBufSize(), c.raw);
    }
    EXPECT_EQ(device.get_FirstCS(), 2);
    EXPECT_EQ(device.get_LastCS(), 40);
    EXPECT_EQ(device.get_FirstCD(), 3);
    EXPECT_EQ(device.get_LastCD(), 30);

    // Older firmware names the channels 0 and 1.
    device.set_firmwareId(0x13221065);
    // The id set above is one below 0x13221066, the id used so far, and that single step switches
    // the lookup from the new channel names to the old ones.
    Geometry(device.m_Parameters, 40, 30, false);
    device.ResizeArrays();
    EXPECT_EQ(device.get_FirstCS(), 1);
    EXPECT_EQ(device.get_LastCS(), 2);
    EXPECT_EQ(device.get_FirstCD(), 0);
    EXPECT_EQ(device.get_LastCD(), 3);
    // ... which the built-in table does not have.
    device.m_Parameters.create_default_config();
    EXPECT_THROW(device.ResizeArrays(), ParametersError);

    // Protocol 2 keeps the geometry; empty tables give the default frame.
    device.set_ProtocolVersion(2);
    Geometry(device.m_Parameters, 20, 20);
    device.ResizeArrays();
    // The table now says 20 by 20, but under protocol 2 it is not applied and the width stays at
    // 40.
    EXPECT_EQ(device.get_FrameWidth(), 40);
    device.clearParameters();
    device.ResizeArrays();
    EXPECT_EQ(device.get_FrameWidth(), 48);
    EXPECT_EQ(device.get_FrameHeight(), 32);
    EXPECT_TRUE(prompts.boxes().empty());
}

TEST_F(DeviceTest, ResizeArraysEndsTheProcessOnAnImpossibleSize) {
    device.set_ProtocolVersion(1);
    device.set_firmwareId(0x13221066);
    // The products are 12000, 63 and -80. The sizes accepted in the test above run from 8 * 8 = 64
    // to 10240 * 1 = 10240, so each pair here lies outside that span.
    for (auto [w, h] : {std::pair{200, 60}, std::pair{7, 9}, std::pair{-8, 10}}) {
        SCOPED_TRACE(w);
        Geometry(device.m_Parameters, w, h);
        // Ending the process arrives here as an exception, which lets the test check the exit
        // status. If ResizeArrays returns normally, ADD_FAILURE reports it and the loop goes on.
        try {
            device.ResizeArrays();
            ADD_FAILURE() << "no exit";
        } catch (const plat::ExitRequested& e) {
            EXPECT_EQ(e.status, 1);
        }
    }
    const auto boxes = prompts.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "Brisvane GUI - Message");
    EXPECT_EQ(boxes[0].text, "Error in reading important parameters. Please restart the GUI.");
    EXPECT_EQ(boxes[0].icon, plat::Icon::Warning);
    // The geometry in force is the last good one.
    EXPECT_EQ(device.get_FrameWidth(), 48);
}

TEST_F(DeviceTest, CloseDeviceLeavesTheRecoveryIdsAndClosesEveryChannel) {
    Connect(Profile::Composite(Family::T, 0x13311400));
    device.m_HidCustom.findDevice(devtest::kVid, 0, "");
    OpenParameterChannel();
    // All three channels are open and the reader is running before the close. Without this the
    // checks for closed channels and a stopped thread would pass even if closeDevice did nothing.
    device.openThread();
    ASSERT_TRUE(device.m_HidCustom.get_threadRunning());
    device.closeDevice();
    EXPECT_EQ(device.m_Parameters.getMyUsbVid(), 0xFFFFu);
    EXPECT_EQ(device.m_Parameters.getMyUsbPid(), 0x0001u);
    EXPECT_FALSE(device.m_HidTouch.isDeviceAttached());
    EXPECT_FALSE(device.m_HidCustom.isDeviceAttached());
    EXPECT_FALSE(device.m_HidParams->isDeviceAttached());
    EXPECT_FALSE(device.m_HidCustom.get_threadRunning());
    // The identity stays until the next identification.
    EXPECT_EQ(device.get_firmwareId(), 0x13311400u);
}

TEST_F(DeviceTest, WakingEventsAreRelayedFromTheTouchChannel) {
    Connect(Profile::Composite(Family::T, 0x13311400));
    std::vector<std::string> seen;
    // The handlers compare the sender with the device object, because the wake-up is started on
    // the touch channel and listeners must still be handed the device. The vector also shows that
    // each event came once and in order.
    device.add_EventStartWakingUp([&](BrisvaneDevice* s) { seen.push_back(s == &device ? "start" : "?"); });
    device.add_EventStopWakingUp([&](BrisvaneDevice* s) { seen.push_back(s == &device ? "stop" : "?"); });
    dev->Sleep();
    dev->lifecycle().wakeDelayMs = 0;
    EXPECT_TRUE(device.m_HidTouch.WakeUp_Device());
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "stop"}));
}
