// The family S flash protocol of the firmware engine against the simulated
// family S controller and the recovery device: vendor erase, register
// bridge and JEDEC instructions, page frames, lock and unlock, P-Flash
// store, checksums, and whole updates with injected faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>

#include "controller/BrisvaneDevice.h"
#include "controller/family/FamilyStrategy.h"
#include "controller/flash/Flash.h"
#include "controller/tests/device_fixture.h"
#include "controller/tests/flash_update.h"
#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "protocol/Bytes.h"
#include "simulator/flash/FlashS.h"

using sim::Bytes;

namespace {

constexpr uint32_t kFamilyS = 0x13302025;

// Mode 0x84 of report 8 also carries the lock frame, whose command byte is 0xC0, so the mode alone
// can't pick out erase and store commands. Only these eight command values count; a new vendor
// command has to be added here or VendorFrames() will silently drop it.
bool IsVendorCommand(uint8_t c) { return c == 0x11 || c == 0x1A || c == 0x1B || (c >= 0x85 && c <= 0x89); }

// One decoded frame. The command is byte 2 of the report and the argument the little-endian 32
// bits from byte 3; for the two sector and block erases the argument is the start address.
struct VendorFrame {
    int64_t atMs;
    uint8_t command;
    uint32_t argument;
};

class FlashS : public testing::Test, public devtest::DeviceRig {
protected:
    // The settings go in before the controller connects, so whatever the connection or a later
    // unlock looks up in them is already there. The flash is still locked afterwards; tests that
    // program or erase unlock it themselves.
    void SetUp() override {
        flashtest::UseFlashSettings();
        Connect(sim::Profile::FamilyS(kFamilyS));
    }

    void ConnectRecovery() {
        // A second device on the same bench would be ambiguous: this one
        // replaces the family S controller's role for the test.
        dev = &bench.Add(sim::Profile::Recovery());
        // The channel still holds the family S controller from SetUp(), so it is released before
        // the recovery device is looked up by its own ids. The transcript is cleared last, so that
        // the traffic of opening the device is not counted by a test.
        device.m_HidTouch.detachUsbDevice();
        device.m_HidTouch.findDevice(sim::kRecoveryVid, sim::kRecoveryPid, "");
        ASSERT_TRUE(device.m_HidTouch.isDeviceAttached());
        dev->transcript().Clear();
    }

    flash::Flash& engine() { return device.get_Flash(); }
    // The engine with the device named as a controller of this family.
    flash::Flash& engineFor(const std::string& family) {
        device.set_ControllerType(family);
        return engine();
    }
    usbHidCommunication& touch() { return device.m_HidTouch; }
    sim::FlashS& nor() { return *dev->state().flashS; }
    int64_t Now() { return bench.clock.SteadyMs(); }

    // The vendor command frames (report 8 mode 0x84, command byte layout)
    // the device received.
    std::vector<VendorFrame> VendorFrames() {
        // Frames the device refused are left out through e.ok, so the list shows the commands that
        // took effect. Transcript order is kept, which lets the callers compare sequence and
        // spacing.
        std::vector<VendorFrame> out;
        for (const auto& e : dev->transcript().Of(sim::Transfer::SetFeature, 8))
            if (e.ok && proto::GetU8(e.data, 1) == 0x84 && IsVendorCommand(proto::GetU8(e.data, 2)))
                out.push_back({e.atMs, proto::GetU8(e.data, 2), proto::GetLe32(e.data, 3)});
        return out;
    }

    // The data lengths of the page frames (report 8 mode 0x83).
    std::vector<size_t> PageFrameLengths() {
        // Unlike VendorFrames() this does not look at e.ok: a frame that failed on the way is
        // counted too. The test with a failing first frame relies on that.
        std::vector<size_t> out;
        for (const auto& e : dev->transcript().Of(sim::Transfer::SetFeature, 8))
            if (proto::GetU8(e.data, 1) == 0x83) out.push_back(proto::GetLe16(e.data, 2));
        return out;
    }

    // Loads an image of the bytes (no trailer: one complete section).
    void LoadImage(const Bytes& image) {
        // The name fw.bin is reused within a test, so a signature file left beside it is removed
        // before the engine opens the image. The scratch directory belongs to the fixture and is
        // separate for each test object.
        plat::WriteFileAtomic(dir / "fw.bin", std::string(image.begin(), image.end()));
        std::filesystem::remove(dir / "fw.sig");
        ASSERT_EQ(engine().OpenFlashFile(dir / "fw.bin"), 0);
    }

    plattest::ScratchDir dir;
};

TEST_F(FlashS, EngineFollowsTheDeviceIdentity) {
    // The identified family's protocol: its P-Flash erase is vendor command 0x85.
    EXPECT_EQ(engine().PFlashCommandCode(flash::PFlashErase), 0x85);
    EXPECT_EQ(device.GetBoardType(), 1);
}

// A mode with no region fails every region operation before any transfer;
// program and checksum take every mode above 2 as the last region.
TEST_F(FlashS, ARegionOperationOfANegativeModeFailsWithoutTraffic) {
    LoadImage(Bytes(4096, 0x11));
    flash::BridgeProtocol& bridge = engine().Bridge();
    uint32_t checksum = 7;
    for (int32_t mode : {-1, -2, std::numeric_limits<int32_t>::min()}) {
        dev->transcript().Clear();
        EXPECT_FALSE(bridge.SF_Erase_Chip(touch(), mode, false)) << mode;
        EXPECT_FALSE(bridge.SF_Erase_Chip_Fast(touch(), mode, false)) << mode;
        EXPECT_FALSE(bridge.SF_Program_Chip(touch(), mode, false)) << mode;
        EXPECT_FALSE(bridge.SF_Checksum_Chip(touch(), mode, checksum)) << mode;
        EXPECT_EQ(checksum, 7u) << mode;
        EXPECT_FALSE(engine().m_Sections.front().DeviceChecksumRead) << mode;
        EXPECT_EQ(dev->transcript().Entries().size(), 0u) << mode;
    }
}

TEST_F(FlashS, FastEraseSendsTheRegionListWithItsWaits) {
    ASSERT_EQ(engine().UnlockFlash(touch()), 0);
    std::fill(nor().nor.begin(), nor().nor.end(), 0x00);
    dev->transcript().Clear();
    const int64_t start = Now();
    ASSERT_TRUE(engine().Bridge().SF_Erase_Chip_Fast(touch(), 2, false));
    const auto frames = VendorFrames();
    ASSERT_EQ(frames.size(), 27u);
    std::vector<std::pair<uint8_t, uint32_t>> expected;
    for (uint32_t a = 0x1000; a < 0x10000; a += 0x1000) expected.emplace_back(0x1A, a);
    expected.emplace_back(0x1B, 0x10000);
    expected.emplace_back(0x1B, 0x20000);
    for (uint32_t a = 0x30000; a < 0x3A000; a += 0x1000) expected.emplace_back(0x1A, a);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(std::make_pair(frames[i].command, frames[i].argument), expected[i]) << i;
        if (i > 0) {
            EXPECT_EQ(frames[i].atMs - frames[i - 1].atMs, 20) << i;
        }
    }
    EXPECT_EQ(Now() - start, 27 * 20);
    EXPECT_EQ(nor().nor[0x0FFF], 0x00);
    EXPECT_EQ(nor().nor[0x1000], 0xFF);
    EXPECT_EQ(nor().nor[0x39FFF], 0xFF);
    EXPECT_EQ(nor().nor[0x3A000], 0x00);

    dev->transcript().Clear();
    EXPECT_TRUE(engine().Bridge().SF_Erase_Chip_Fast(touch(), 0, false));
    EXPECT_TRUE(VendorFrames().empty());
    EXPECT_FALSE(engine().Bridge().SF_Erase_Chip_Fast(touch(), 4, false));
}

TEST_F(FlashS, JedecEraseOfModeOneIsFourSectorsEachAfterWriteEnable) {
    ASSERT_EQ(engine().UnlockFlash(touch()), 0);
    std::fill(nor().nor.begin(), nor().nor.end(), 0x00);
    nor().bursts.clear();
    ASSERT_TRUE(engine().Bridge().SF_Erase_Chip(touch(), 1, true));
    std::vector<Bytes> instructions;  // without the status reads
    for (const Bytes& b : nor().bursts)
        if (b[0] != 0x05) instructions.push_back(b);
    std::vector<uint32_t> sectors;
    for (size_t i = 0; i < instructions.size(); ++i) {
        if (instructions[i][0] != 0x20) continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(instructions[i - 1], Bytes{0x06});
        sectors.push_back(proto::GetBe(instructions[i], 1, 3));
    }
    EXPECT_EQ(sectors, (std::vector<uint32_t>{0x3A000, 0x3B000, 0x3C000, 0x3D000}));
    EXPECT_EQ(std::count(nor().nor.begin(), nor().nor.end(), 0xFF), 16 * 1024);
    EXPECT_EQ(nor().nor[0x3A000], 0xFF);
    EXPECT_EQ(nor().nor[0x3DFFF], 0xFF);
    EXPECT_EQ(nor().statusRegister, 0x8C);

    // While the array is protected the chip refuses a sector erase.
    nor().nor[0x3A000] = 0x00;
    ASSERT_TRUE(engine().Bridge().SF_Inst_Write_Enable(touch()));
    ASSERT_TRUE(engine().Bridge().SF_Inst_Erase_Page(touch(), 0x3A000, 2));
    EXPECT_EQ(nor().nor[0x3A000], 0x00);
    // Mode 0 is one chip erase.
    ASSERT_TRUE(engine().Bridge().SF_Erase_Chip(touch(), 0, false));
    EXPECT_EQ(std::count(nor().nor.begin(), nor().nor.end(), 0xFF), 262144);
    EXPECT_EQ(std::count_if(nor().bursts.begin(), nor().bursts.end(), [](const Bytes& b) { return b[0] == 0xC7; }), 1);
    EXPECT_EQ(nor().statusRegister, 0x80);
}

TEST_F(FlashS, BusyBudgetIsSummedOverTheWholeErase) {
    ASSERT_EQ(engine().UnlockFlash(touch()), 0);
    struct Case {
        const char* what;
        int64_t sectorMs;
        int busyReads;
        int32_t mode;
        bool ok;
    };
    const Case cases[] = {
        {"57 sectors, one busy reading each", 45, 0, 2, true},
        {"4 sectors, two busy readings each", 150, 0, 1, true},
        {"57 sectors, two busy readings each: 114", 150, 0, 2, false},
        {"busy forever", 45, -1, 1, false},
    };
    for (const Case& c : cases) {
        nor().timing.sectorEraseMs = c.sectorMs;
        nor().faults.busyStatusReads = c.busyReads;
        nor().counters.busyReadings = 0;
        EXPECT_EQ(engine().Bridge().SF_Erase_Chip(touch(), c.mode, false), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_GT(nor().counters.busyReadings, 100u) << c.what;
        }
        nor().faults.busyStatusReads = 0;
        bench.clock.SleepMs(1000);  // let the chip finish
    }
}

TEST_F(FlashS, PageFramesSplitPerPage) {
    ASSERT_EQ(engine().UnlockFlash(touch()), 0);
    struct Case {
        uint32_t bytes;
        std::vector<size_t> frames;
    };
    for (const Case& c : {Case{300, {56, 56, 56, 56, 32, 44}}, Case{257, {56, 56, 56, 56, 32, 1}}}) {
        Bytes data(c.bytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + c.bytes);
        std::fill(nor().nor.begin(), nor().nor.end(), 0xFF);
        dev->transcript().Clear();
        ASSERT_TRUE(engine().Bridge().EP0_SF_PageWrite(touch(), 0x2000, 0x2000 + c.bytes - 1, data.data()));
        EXPECT_EQ(PageFrameLengths(), c.frames) << c.bytes;
        EXPECT_EQ(nor().Read(0x2000, c.bytes), data);
        Bytes back(c.bytes, 0);
        ASSERT_TRUE(engine().Bridge().EP0_SF_PageRead(touch(), 0x2000, 0x2000 + c.bytes - 1, back.data()));
        EXPECT_EQ(back, data);
    }
    // Page frames carry 24-bit addresses.
    const uint8_t one = 0;
    EXPECT_FALSE(engine().Bridge().EP0_SF_PageWrite(touch(), 0x1000000, 0x1000000, &one));
}

// A read-back goes out in lists of frames, yet the controller sees what a
// read of one frame after another shows it: a reply damaged on its way
// ends the read-back before the next frame is asked for.
TEST_F(FlashS, ReadBackEndsAtTheFirstDamagedReply) {
    ASSERT_EQ(engine().UnlockFlash(touch()), 0);
    Bytes data(4096);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    std::copy(data.begin(), data.end(), nor().nor.begin() + 0x4000);
    const auto readRequests = [&] {
        std::vector<uint32_t> out;
        for (const auto& e : dev->transcript().Of(sim::Transfer::SetFeature, 6))
            if (proto::GetU8(e.data, 1) == 0x63) out.push_back(proto::GetLe32(e.data, 4));
        return out;
    };
    Bytes back(data.size(), 0);
    dev->transcript().Clear();
    ASSERT_TRUE(engine().Bridge().EP0_SF_PageRead(touch(), 0x4000, 0x4000 + 4095, back.data()));
    EXPECT_EQ(back, data);
    const std::vector<uint32_t> whole = readRequests();
    ASSERT_EQ(whole.size(), 80u);

    for (int damaged : {1, 50, 51, 80}) {
        dev->transcript().Clear();
        dev->faults().Arm(sim::Fault::CorruptReply(7, 4, damaged));
        EXPECT_FALSE(engine().Bridge().EP0_SF_PageRead(touch(), 0x4000, 0x4000 + 4095, back.data())) << damaged;
        EXPECT_EQ(readRequests(), std::vector<uint32_t>(whole.begin(), whole.begin() + damaged)) << damaged;
        EXPECT_EQ(dev->transcript().Of(sim::Transfer::GetFeature, 7).size(), static_cast<size_t>(damaged)) << damaged;
        dev->faults().Clear();
    }
}

TEST_F(FlashS, VendorWriteFramesAndAnEarlierFailedFrame) {
    ASSERT_EQ(engine().UnlockFlash(touch()), 0);
    Bytes image(8192);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
    LoadImage(image);
    auto section = [](uint32_t address, uint32_t size) {
        flash::FwSection s;
        s.Type = flash::kSectionMainFw;
        s.Address = address;
        s.SizeInBytes = size;
        s.Checked = true;
        return s;
    };
    struct Case {
        uint32_t size;
        std::vector<size_t> frames;
    };
    for (const Case& c : {Case{112, {56, 56}}, Case{120, {56, 56, 8}}}) {
        engine().m_Sections = {section(0x1000, c.size)};
        dev->transcript().Clear();
        EXPECT_EQ(engineFor("S").WriteFlash(), 0);
        EXPECT_EQ(PageFrameLengths(), c.frames) << c.size;
    }
    EXPECT_EQ(nor().Read(0x1000, 120), Bytes(image.begin() + 0x1000, image.begin() + 0x1000 + 120));

    // The first section's first frame fails; the second section still goes
    // out, and the write as a whole has failed.
    engine().m_Sections = {section(0x1000, 112), section(0x1100, 56)};
    dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::SetFeature, 1, 8));
    dev->transcript().Clear();
    EXPECT_EQ(engineFor("S").WriteFlash(), 6);
    EXPECT_EQ(PageFrameLengths(), (std::vector<size_t>{56, 56}));
}

TEST_F(FlashS, LockFlashWithAFailingLockFrameKeepsFlashAccessOn) {
    ASSERT_EQ(engine().UnlockFlash(touch()), 0);
    EXPECT_FALSE(dev->state().flashLocked);
    EXPECT_TRUE(nor().accessOn());
    // The write-enable instruction sends three report 8 frames; the fourth
    // is the lock frame.
    dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::SetFeature, 4, 8));
    dev->transcript().Clear();
    EXPECT_EQ(engine().LockFlash(touch()), 6);
    const auto sent = dev->transcript().Of(sim::Transfer::SetFeature, 8);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_FALSE(sent[3].ok);
    // After the mode byte come the three bytes of the FlashLockCode setting in the order they are
    // written there.
    EXPECT_EQ(Bytes(sent[3].data.begin() + 1, sent[3].data.begin() + 5), (Bytes{0x84, 0xC0, 0xFF, 0xEE}));
    // Flash access is turned off only after the lock frame has gone through. A failed lock thus
    // leaves a state from which LockFlash can simply be called again, as the next call does.
    EXPECT_TRUE(nor().accessOn());
    EXPECT_FALSE(dev->state().flashLocked);

    EXPECT_EQ(engine().LockFlash(touch()), 0);
    EXPECT_FALSE(nor().accessOn());
    EXPECT_TRUE(dev->state().flashLocked);
}

TEST_F(FlashS, LockCodesComeFromTheSettings) {
    // The new settings replace the old ones completely, so the unlock code is now absent rather
    // than left over from SetUp(). The engine was created before this, which shows that it reads
    // the codes at the time of the call.
    plat::SetSettings(plat::Settings::FromText("Controllers.VendorId1 = 1a2b\nFlashLockCode = c0ffee\n"));
    dev->transcript().Clear();
    EXPECT_EQ(engine().UnlockFlash(touch()), 6);
    EXPECT_TRUE(dev->state().flashLocked);
    plat::SetSettings(
        plat::Settings::FromText("Controllers.VendorId1 = 1a2b\nFlashUnlockCode = 0badc0\n"
                                 "FlashLockCode = c0ffee\n"));
    EXPECT_EQ(engine().UnlockFlash(touch()), 0);
    EXPECT_FALSE(dev->state().flashLocked);
}

TEST_F(FlashS, PFlashOperationsOfTheStore) {
    struct Case {
        flash::SetupConfigOpCode op;
        uint8_t command;
    };
    // The order matters: the write fills the store, the erase invalidates it, and the two reads
    // then find nothing valid. An operation code outside the enum, here 5, is sent as a read.
    const Case cases[] = {{flash::PFlashWrite, 0x89},
                          {flash::PFlashErase, 0x85},
                          {flash::PFlashRead, 0x88},
                          {static_cast<flash::SetupConfigOpCode>(5), 0x88}};
    dev->state().configImage = Bytes(1530, 0x42);
    for (const Case& c : cases) {
        dev->transcript().Clear();
        const int64_t start = Now();
        EXPECT_EQ(device.PFlashOperation(c.op), 0) << int(c.command);
        EXPECT_EQ(Now() - start, 500);
        const auto frames = VendorFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].command, c.command);
    }
    // Write stored the working parameters, erase then invalidated them.
    EXPECT_FALSE(nor().pflashValid);
    EXPECT_EQ(device.PFlashOperation(flash::PFlashWrite), 0);
    // The working parameters are overwritten so that only a real restore can bring 0x42 back. The
    // 0x42 stored just before also shows that the reads after the erase had left the working
    // parameters unchanged.
    dev->state().configImage = Bytes(1530, 0x00);
    EXPECT_EQ(device.PFlashOperation(flash::PFlashRead), 0);
    EXPECT_EQ(dev->state().configImage, Bytes(1530, 0x42));

    dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::SetFeature, 1, 8));
    EXPECT_EQ(device.PFlashOperation(flash::PFlashErase), 6);
}

TEST(FlashPFlashTable, EveryFamily) {
    usbHidCommunication debug, touch;
    const family::FamilyStrategy* strategy = &family::FamilyX();
    flash::Flash engine(debug, touch, [&]() -> const family::FamilyStrategy& { return *strategy; });
    struct Case {
        const char* family;
        int32_t read, write, erase, other;
    };
    const Case cases[] = {{"T", 9, 8, 7, 9}, {"R", 9, 8, 7, 9},     {"S", 0x88, 0x89, 0x85, 0x88},
                          {"U", 2, 3, 1, 2}, {"X", -1, -1, -1, -1}, {"", -1, -1, -1, -1}};
    for (const Case& c : cases) {
        strategy = &family::StrategyForLetter(c.family);
        EXPECT_EQ(engine.PFlashCommandCode(flash::PFlashRead), c.read) << c.family;
        EXPECT_EQ(engine.PFlashCommandCode(flash::PFlashWrite), c.write) << c.family;
        EXPECT_EQ(engine.PFlashCommandCode(flash::PFlashErase), c.erase) << c.family;
        EXPECT_EQ(engine.PFlashCommandCode(static_cast<flash::SetupConfigOpCode>(5)), c.other) << c.family;
    }
}

// The debug packets of families T and R reach no debug channel here; a
// family without a flash protocol sends nothing. (Family U's frames are
// tested against a family U controller.)
TEST_F(FlashS, OtherFamiliesNeverReportSuccess) {
    LoadImage(Bytes(4096, 0x11));
    uint32_t checksum = 1;
    uint8_t bytes[14] = {};
    for (const char* family : {"T", "R", "X"}) {
        dev->transcript().Clear();
        EXPECT_NE(engineFor(family).EraseFlash(), 0) << family;
        EXPECT_NE(engineFor(family).WriteFlash(true), 0) << family;
        EXPECT_NE(engineFor(family).ChecksumFlashRequest(4096, checksum, 0), 0) << family;
        EXPECT_NE(engineFor(family).ReadFlash(0, 14, bytes), 0) << family;
        EXPECT_NE(engineFor(family).PFlashOperation(flash::PFlashRead), 0) << family;
        EXPECT_EQ(dev->transcript().Entries().size(), 0u) << family;
    }
    EXPECT_EQ(engineFor("S").ReadFlash(0, 14, bytes), -1);
    EXPECT_EQ(dev->transcript().Entries().size(), 0u);
}

TEST(FlashHexText, ToBytes) {
    struct Case {
        const char* text;
        size_t capacity;
        bool ok;
        Bytes bytes;  // from bytes[1] on
    };
    const Case cases[] = {
        {"3a000", 4, true, {0x3A, 0x00, 0x00}},  // an odd digit count gets a trailing '0'
        {"01A0fF", 4, true, {0x01, 0xA0, 0xFF}},
        {"", 4, false, {}},
        {"12g4", 4, false, {}},
        {"1234567", 4, false, {}},  // four bytes do not fit after bytes[0]
    };
    for (const Case& c : cases) {
        Bytes out(c.capacity, 0xEE);
        EXPECT_EQ(flash::BridgeProtocol::HexCStringToDecArray(c.text, out.data(), out.size()), c.ok) << c.text;
        EXPECT_EQ(out[0], 0xEE) << c.text;
        if (c.ok) {
            EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 1 + static_cast<ptrdiff_t>(c.bytes.size())), c.bytes);
        }
    }
}

TEST_F(FlashS, VendorChecksumAndEraseCommands) {
    ASSERT_EQ(engine().UnlockFlash(touch()), 0);
    Bytes image(10 * 1024 + 100);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
    LoadImage(image);
    // The complete image is erased with one command and its 500 ms wait.
    dev->transcript().Clear();
    int64_t start = Now();
    EXPECT_EQ(engineFor("S").EraseFlash(), 0);
    EXPECT_EQ(Now() - start, 500);
    ASSERT_EQ(VendorFrames().size(), 1u);
    EXPECT_EQ(VendorFrames()[0].command, 0x11);
    ASSERT_EQ(engineFor("S").WriteFlash(true), 0);
    EXPECT_EQ(nor().Read(0, image.size()), image);

    // The device sums the area; 137 ms per whole KiB, then 500 ms.
    uint32_t checksum = 0;
    start = Now();
    EXPECT_EQ(engineFor("S").ChecksumFlashRequest(0, checksum, 0), 0);
    EXPECT_EQ(Now() - start, 10 * 137 + 500);
    EXPECT_EQ(checksum, sim::DeviceMisr16(image.data(), image.size()));
    EXPECT_TRUE(engine().m_Sections[0].DeviceMatchesFile());

    nor().faults.checksumXor = 0x0100;
    EXPECT_EQ(engineFor("S").ChecksumFlashRequest(0, checksum, 0), 0);
    EXPECT_FALSE(engine().m_Sections[0].DeviceMatchesFile());
    nor().faults.checksumXor = 0;

    // A failed reply read gives 6 and leaves the section unread.
    dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::GetFeature, 1, 7));
    EXPECT_EQ(engineFor("S").ChecksumFlashRequest(0, checksum, 0), 6);
    EXPECT_FALSE(engine().m_Sections[0].DeviceMatchesFile());

    // A failed erase command gives 6.
    dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::SetFeature, 1, 8));
    EXPECT_EQ(engineFor("S").EraseFlash(), 6);
}

TEST(FlashSection, UnreadSectionNeverMatches) {
    // Both checksums start at 0 and are therefore equal, so the comparison needs
    // DeviceChecksumRead to tell a real match from a section that was never read.
    flash::FwSection s;  // checksum from file 0, device checksum never read
    EXPECT_FALSE(s.DeviceMatchesFile());
    s.DeviceChecksumRead = true;
    EXPECT_TRUE(s.DeviceMatchesFile());
}

// ---------------------------------------------------------------------------
// Whole updates.

Bytes RandomImage(size_t n, unsigned seed) {
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same image
    // everywhere and frame counts and failures can be reproduced.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

TEST_F(FlashS, UpdateRoundTripOfFamilyS) {
    struct Case {
        const char* what;
        bool raw;  // converted through the ".tmp" header
        size_t bytes;
    };
    for (const Case& c : {Case{"228 KiB image", false, 228 * 1024}, Case{"raw application", true, 131328}}) {
        const Bytes content = RandomImage(c.bytes, 7);
        plat::WriteFileAtomic(dir / "app.bin", std::string(content.begin(), content.end()));
        std::filesystem::remove(dir / "app.sig");
        std::filesystem::remove(dir / "app.bin.sig");
        ASSERT_EQ(c.raw ? engine().OpenFlashFile_TV5210(dir / "app.bin") : engine().OpenFlashFile(dir / "app.bin"), 0);
        // For a raw application the converted .tmp file is what goes to the flash, so the
        // comparison uses that and not the content written above.
        const auto file = plat::ReadFile(dir / (c.raw ? "app.bin.tmp" : "app.bin"));
        ASSERT_TRUE(file);
        const Bytes image(file->begin(), file->end());

        std::fill(nor().nor.begin(), nor().nor.end(), 0x00);  // old contents everywhere
        // The expected duration is computed from these counters, so they must cover this update
        // alone and not the previous case.
        nor().counters = {};
        nor().bursts.clear();
        dev->transcript().Clear();
        const int64_t start = Now();
        EXPECT_EQ(flashtest::RunUpdate(engine(), touch(), false), 0) << c.what;
        EXPECT_EQ(nor().Read(0x1000, image.size()), image) << c.what;
        // The region is erased, and nothing outside it.
        if (image.size() < 228 * 1024) {
            EXPECT_EQ(nor().nor[0x1000 + image.size()], 0xFF) << c.what;
        }
        EXPECT_EQ(nor().nor[0x0FFF], 0x00) << c.what;
        EXPECT_EQ(nor().nor[0x3A000], 0x00) << c.what;
        EXPECT_EQ(nor().statusRegister, 0x8C) << c.what;
        EXPECT_TRUE(dev->state().flashLocked) << c.what;
        EXPECT_FALSE(nor().accessOn()) << c.what;
        // Equality works in both directions: a missing wait fails the test, and so does any extra
        // delay in the engine.
        EXPECT_EQ(Now() - start, flashtest::MandatedWaitsMs(nor(), nor().counters.vendorErases)) << c.what;
    }
}

TEST_F(FlashS, UpdateRoundTripOfTheRecoveryDevice) {
    ConnectRecovery();
    const Bytes image = RandomImage(228 * 1024, 11);
    LoadImage(image);
    std::fill(nor().nor.begin(), nor().nor.end(), 0x00);
    nor().counters = {};
    const int64_t start = Now();
    EXPECT_EQ(flashtest::RunUpdate(engine(), touch(), true), 0);
    EXPECT_EQ(nor().Read(0x1000, image.size()), image);
    EXPECT_EQ(nor().statusRegister, 0x8C);
    EXPECT_TRUE(dev->state().flashLocked);
    // One busy reading per sector erase.
    EXPECT_EQ(nor().counters.busyReadings, 57u);
    // The recovery path erases with JEDEC instructions and sends no vendor erase frames, hence the
    // 0. Its 57 busy readings, one per 4 KiB sector, account for 5700 ms of the total.
    EXPECT_EQ(Now() - start, flashtest::MandatedWaitsMs(nor(), 0));
}

TEST(FlashSUpdate, FaultsNeverEndInSuccess) {
    plattest::ScratchDir dir;
    const Bytes image = RandomImage(228 * 1024, 3);
    // A cell whose bit 0 cannot be programmed, where the image has it clear.
    uint32_t stuck = 12345;
    while (image[stuck] & 1) ++stuck;
    struct Case {
        const char* what;
        std::function<void(sim::SimController&)> arm;
        int32_t code;
    };
    // The image has 912 pages of five frames each, 4560 page frames in all, so frame 3000 and page
    // write 2000 both fall in the middle of programming. A smaller image would need smaller
    // numbers.
    const Case cases[] = {
        {"busy forever", [](sim::SimController& c) { c.state().flashS->faults.busyStatusReads = -1; }, 6},
        {"failed page frame",
         [](sim::SimController& c) { c.faults().Arm(sim::Fault::FailNth(sim::Transfer::SetFeature, 3000, 8)); }, 6},
        // Report 7 reply 3000 falls in the read-back.
        {"dropped reply", [](sim::SimController& c) { c.faults().Arm(sim::Fault::DropReply(7, 3000)); }, 6},
        {"wrong checksum", [stuck](sim::SimController& c) { c.state().flashS->faults.stuckBitAt = 0x1000 + stuck; }, 4},
        {"device gone mid-write", [](sim::SimController& c) { c.state().flashS->faults.vanishAtPageWrite = 2000; }, 6},
    };
    for (const Case& c : cases) {
        // Each case gets its own rig, because a vanished device or a fault that is still armed
        // would carry over into the next one.
        devtest::DeviceRig rig;
        flashtest::UseFlashSettings();
        sim::SimController& sc = rig.Connect(sim::Profile::FamilyS(kFamilyS));
        flash::Flash& f = rig.device.get_Flash();
        plat::WriteFileAtomic(dir / "fw.bin", std::string(image.begin(), image.end()));
        ASSERT_EQ(f.OpenFlashFile(dir / "fw.bin"), 0);
        sc.state().flashS->nor.assign(sim::FlashS::kNorBytes, 0x00);
        // Armed last, so that the counted faults start with the update and not with the traffic of
        // connecting.
        c.arm(sc);
        // With the stuck bit every transfer succeeds and only the comparison after the read-back
        // notices it, hence 4; the other cases break a step and give 6.
        EXPECT_EQ(flashtest::RunUpdate(f, rig.device.m_HidTouch, false), c.code) << c.what;
    }
}

}  // namespace
