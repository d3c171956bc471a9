// The firmware job against a simulated family S controller (and the
// recovery device) on the virtual clock: update and compare, the section
// choice, backup and restore around the update, the reset wait, and the
// state every failure leaves the controller in.
#include "test_program/items/ProgFlash.h"

#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"
#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "platform/text/NumberText.h"
#include "protocol/FlashS.h"
#include "protocol/Bytes.h"
#include "simulator/flash/FlashS.h"
#include "test_program/ProcessState.h"
#include "test_program/tests/backup_rig.h"
#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Differs from the firmware that the simulated controller starts with, so a test can tell from the
// id that the programmed image is running.
constexpr uint32_t kNewFirmware = 0x13302031;  // revision 49

// A view that hands every new console line to the test, so a test can act
// at a stage of the job (arm a fault, change the controller).
class StageView : public tp::JobView {
public:
    // Runs inside SetText and so inside the item's Execute: the job does not go on until the
    // callback returns, and a fault armed here takes effect from the very next transfer.
    std::function<void(const std::string& line)> onLine;
    // Grows for the whole test and is not cleared here, so Stage also finds the lines of items
    // that ran earlier in the same test.
    std::vector<std::string> lines;

    void ResetProgress(int32_t, int32_t) override {}
    void StepProgress() override {}
    void FillProgress() override {}
    void SetText(const std::string& text) override {
        // The view gets the whole console text each time, and m_seen marks how much of it has been
        // split already. It is moved on before the loop, so that a nested SetText from onLine
        // would not deliver the same lines again. The text is expected to end with a complete line
        // at each call.
        size_t from = m_seen;
        m_seen = text.size();
        for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
            lines.push_back(text.substr(from, at - from));
            if (onLine) onLine(lines.back());
        }
    }

private:
    size_t m_seen = 0;
};

class ProgFlashItem : public testing::Test {
protected:
    // The scratch folder is a member and already exists when the body runs, so the backup settings
    // can point into it.
    ProgFlashItem() { backuptest::UseBackupSettings(dir.path()); }
    // The batch flags are globals that outlive the fixture. They are cleared here so that a test
    // that sets them, even one that ends early, does not change the waiting time of the next test.
    ~ProgFlashItem() override {
        backuptest::DropBackupSettings();
        p_RunBatchFile = false;
        p_RunBatch_Recovery = false;
    }

    // Puts a new simulated controller on the rig and keeps a pointer to it. Tests that connect
    // more than once let the old controller leave first. For the recovery device the firmware id
    // is set by hand.
    void Connect(sim::Profile p = sim::Profile::FamilyS(itemtest::kFirmwareS)) {
        sim = &rig.Connect(std::move(p));
        if (sim->profile().vendorId == kRecoveryVid) rig.device.set_firmwareId(kRecoveryFirmwareId);
    }

    // A raw application file whose image names kNewFirmware.
    std::string WriteImage(size_t length = 3000, const char* name = "fw.bin") {
        const std::string path = (dir / name);
        const sim::Bytes data = sim::ApplicationImage({kNewFirmware, itemtest::kVid, 0x0001}, length);
        plat::WriteFileAtomic(path, std::string(data.begin(), data.end()));
        return path;
    }

    // The item of a one-item firmware job.
    std::unique_ptr<ProgFlash> Item(uint32_t subType, double low, double high, const std::string& file) {
        auto item = std::make_unique<ProgFlash>(
            tp::ItemInit{subType, 0, subType ? "Compare Firmware" : "Program Firmware", &rig.device});
        item->set_LowLimit(low);
        item->set_HighLimit(high);
        item->setStrValue(file);
        item->DefProgress(&view);
        item->add_EventMonitorReset([this](TestItem*) {
            ++monitorResets;
            if (answerHandshake) Reconnect();
        });
        return item;
    }

    // What the main window does on a reconnect request.
    void Reconnect() {
        BrisvaneDevice& dev = rig.device;
        if (dev.get_RebootDevice() == REBOOT_RECONNECTED) return;
        const uint16_t vid = sim->profile().vendorId;
        if (sim->Present()) dev.m_HidTouch.findDevice(vid, 0, "");
        if (!sim->Present() || !dev.m_HidTouch.isDeviceAttached()) {
            dev.set_RebootDevice(REBOOT_RECONNECT_FAILED);
            return;
        }
        dev.m_HidCustom.findDevice(vid, 0, "");
        dev.m_Parameters.setMyUsbVid(vid);
        dev.m_Parameters.setMyUsbPid(sim->profile().productId);
        dev.readDeviceID();
        dev.set_RebootDevice(REBOOT_RECONNECTED);
    }

    // The controller as every job leaves it: flash locked and off, touch
    // reporting on, debug stream closed.
    void ExpectControllerLeftUsable() {
        auto lock = sim->Lock();
        EXPECT_TRUE(sim->state().flashLocked);
        EXPECT_FALSE(sim->state().flashS->accessOn());
        EXPECT_TRUE(sim->state().touchReporting);
        EXPECT_FALSE(sim->state().streamOn);
        EXPECT_FALSE(rig.device.get_DebugInterfaceOpen());
    }

    // Compares whole lines, so "Erasing ..." is not satisfied by "Erasing Config ...".
    bool Stage(const std::string& line) const {
        return std::find(view.lines.begin(), view.lines.end(), line) != view.lines.end();
    }

    // Reads the simulated flash directly from the start of the application, without any controller
    // command, so the check does not depend on the transfers under test.
    sim::Bytes Region(size_t n) {
        auto lock = sim->Lock();
        return sim->state().flashS->Read(sim::kApplicationStart, n);
    }

    // The backup's controller side: identification memory, the template in
    // the device and in conf/, a P-Flash store with one changed row.
    void PrepareBackup(bool withTemplate = true) {
        sim::InstallIdentityMemory(*sim);
        backuptest::PrepareTemplate(rig.device, dir.path(), withTemplate ? itemtest::kFirmwareS : 0, itemtest::kVid);
        auto lock = sim->Lock();
        stored = sim->state().configImage;
        stored.at(2 * 6 + 4) = 0x5A;
        sim->state().flashS->pflashStored = stored;
        sim->state().flashS->pflashValid = true;
    }

    plattest::ScratchDir dir;
    itemtest::Rig rig;
    StageView view;
    // Null until the first Connect, which is why the loops below test it before they call Leave.
    sim::SimController* sim = nullptr;
    sim::Bytes stored;
    int monitorResets = 0;
    // Off, the reset handler counts the requests but leaves the device waiting, as if the
    // controller did not come back.
    bool answerHandshake = true;
};

TEST_F(ProgFlashItem, UpdateProgramsTheConvertedImage) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery device" : "family S");
        if (recovery) {
            sim->Leave();
            Connect(sim::Profile::Recovery());
        } else {
            Connect();
        }
        auto item = Item(0, 0, 0, WriteImage());
        // Taken before the run because the low limit is 0: the job must leave the controller
        // without a reset, and the monitor must not be asked either.
        const uint8_t resets = sim->state().resetCounter;
        item->Execute();
        EXPECT_EQ(item->get_State(), ItemPass) << item->getConsole();
        EXPECT_EQ(item->get_Errorcode(), 0u);
        EXPECT_NE(item->getConsole().find("Updated successful !!\r\n"), std::string::npos);
        const std::string tmp = plat::ReadFile(dir / "fw.bin.tmp").value_or("");
        ASSERT_FALSE(tmp.empty());
        // The flash is compared with the converted file and not with the raw one, because the
        // conversion puts a header in front and may pad the end.
        EXPECT_EQ(Region(tmp.size()), sim::Bytes(tmp.begin(), tmp.end()));
        // The recovery device is erased through the serial-flash chip, the
        // controller with the vendor erase commands.
        EXPECT_EQ(sim->state().flashS->counters.vendorErases == 0, recovery);
        EXPECT_EQ(sim->state().resetCounter, resets);  // no reset asked for
        EXPECT_EQ(monitorResets, 0);
        for (const char* s : {"Firmware Update to Flash ...", "Loading file ...", "Erasing Config ...", "Erasing ...",
                              "Programming ...", "Verifying ..."})
            EXPECT_TRUE(Stage(s)) << s;
        ExpectControllerLeftUsable();
    }
}

TEST_F(ProgFlashItem, UnreadableFileStartsNoFlashOperation) {
    // A raw file longer than the conversion takes would be cut: refused. So
    // is an empty file (it would program a header-only image), a device
    // node and a FIFO (whose read would never end); a firmware rebuilt
    // under the name of one opened before meets the checksum its sidecar
    // keeps; a trailer meant for families T and R does not fit. Each also
    // with the backup asked for (high 1), which must not start either.
    const std::string longer = WriteImage(131328 + 1, "long.bin");
    const std::string empty = dir / "empty.bin";
    plat::WriteFileAtomic(empty, "");
    const std::string fifo = dir / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string rebuilt = WriteImage(3000, "rebuilt.bin");
    // The sidecar holds checksum 1, as if left by an earlier firmware of the same name, so the
    // converted image does not match it.
    plat::WriteFileAtomic(dir / "rebuilt.bin.sig", "   1");
    sim::Bytes foreign = sim::ApplicationImage({kNewFirmware}, 2000);
    // The second byte of the trailer is the family code. 1 does not fit the connected family S
    // controller, while the test below uses 2 and 3, which do.
    foreign.insert(foreign.end(), {0, 1, 0x10, 0x56, 0x19, 0x26});  // no sections, families T and R
    const std::string forTR = dir / "tr.bin";
    plat::WriteFileAtomic(forTR, std::string(foreign.begin(), foreign.end()));
    const std::string corrupted = "Warning: File error (file may be corrupted) !!\r\n";
    const struct {
        uint32_t subType;
        std::string file;
        uint32_t code;
        std::string warning, reason;
    } cases[] = {
        {0, dir / "none.bin", 1902, corrupted, "none.bin cannot be read: No such file or directory."},
        {0, longer, 1902, corrupted, "long.bin holds 131329 bytes, more than the 131328 this controller family takes."},
        {0, empty, 1902, corrupted, "empty.bin is empty."},
        {0, "/dev/null", 1902, corrupted, "/dev/null is not a regular file."},
        {0, fifo, 1902, corrupted, "fifo.bin is not a regular file."},
        {0, rebuilt, 1902, corrupted,
         "Warning: the checksum sidecar " + (dir / "rebuilt.bin.sig") + " holds the checksum 0001, but " +
             (dir / "rebuilt.bin.tmp") + " has the checksum "},
        {0, forTR, 1902, corrupted, "names the controller family code 1, which does not fit this controller."},
        {1, dir / "none.bin", 2102, "Warning: File error !! Path: " + (dir / "none.bin") + "\r\n", "cannot be read"},
        {1, empty, 2102, "Warning: File error !! Path: " + empty + "\r\n", "empty.bin is empty."},
    };
    Connect();
    for (const auto& c : cases) {
        for (const double high : {0.0, 1.0}) {
            SCOPED_TRACE(c.file + (high > 0 ? " with the backup" : ""));
            // Cleared for every run, so the frames checked below belong to this one alone.
            sim->transcript().Clear();
            auto item = Item(c.subType, 0, high, c.file);
            item->Execute();
            EXPECT_EQ(item->get_State(), ItemFail);
            EXPECT_EQ(item->get_Errorcode(), c.code);
            EXPECT_EQ(item->get_ErrorMsg(), "Open File Error");
            EXPECT_NE(item->getConsole().find(c.warning), std::string::npos) << item->getConsole();
            EXPECT_NE(item->getConsole().find(c.reason), std::string::npos) << item->getConsole();
            const sim::FlashS::Counters n = sim->state().flashS->counters;
            // The sum is enough: the counters are unsigned counts, and one operation of any kind
            // makes it differ from 0.
            EXPECT_EQ(n.instructions + n.pageWrites + n.pageReads + n.vendorErases, 0u);
            // Not even the flash unlock or a P-Flash read of a backup.
            for (const std::string& f : rig.Report8Frames()) {
                EXPECT_EQ(f.find("08 84 0B AD C0"), std::string::npos) << f;
                // rfind with position 0 is a test for the start of the frame, so just the P-Flash
                // read command itself is refused and not the same bytes further inside a frame.
                EXPECT_NE(f.rfind("08 84 " + HexUpper(proto::flashs::kPFlashRead, 2), 0), 0u) << f;
            }
            ExpectControllerLeftUsable();
        }
    }
}

TEST_F(ProgFlashItem, RawFileWithATrailerThatFitsIsProgrammedAndVerifiedWhole) {
    // A trailer for family S (code 2) or for any family (3), at the end of
    // a raw length that the conversion pads and of one it does not (a
    // multiple of 28: the trailer then ends the converted image too).
    for (const uint8_t family : {2, 3}) {
        // With the 6 trailer bytes the first length is 28 * 80 = 2240, a multiple of 28 that needs
        // no padding. The second is 2006, which is padded to 2016, so the trailer is no longer at
        // the end of the converted image.
        for (const size_t length : {size_t(28 * 80 - 6), size_t(2000)}) {
            SCOPED_TRACE(std::to_string(family) + ", " + std::to_string(length + 6) + " bytes");
            if (sim) sim->Leave();
            Connect();
            sim::Bytes raw = sim::ApplicationImage({kNewFirmware}, length);
            raw.insert(raw.end(), {0, family, 0x10, 0x56, 0x19, 0x26});
            const std::string file = dir / "trailer.bin";
            // Each round writes other contents under the same name. A sidecar from the round
            // before would hold the old checksum and the file would be refused.
            fs::remove(dir / "trailer.bin.sig");
            plat::WriteFileAtomic(file, std::string(raw.begin(), raw.end()));
            auto item = Item(0, 0, 0, file);
            item->Execute();
            EXPECT_EQ(item->get_State(), ItemPass) << item->getConsole();
            const std::string tmp = plat::ReadFile(dir / "trailer.bin.tmp").value_or("");
            ASSERT_FALSE(tmp.empty());
            EXPECT_EQ(Region(tmp.size()), sim::Bytes(tmp.begin(), tmp.end()));
            ExpectControllerLeftUsable();
        }
    }
}

TEST_F(ProgFlashItem, MismatchNamesTheChecksumsInLowerCaseHex) {
    Connect();
    const std::string file = WriteImage();
    // A cell that keeps bit 0 set under an image byte whose bit 0 is clear.
    const std::string raw = plat::ReadFile(file).value_or("");
    // Looks for a byte with bit 0 clear from offset 16 on, since a bit that stays set changes
    // nothing where the image has a 1. The explicit length 4 gives the string its four search
    // bytes.
    const size_t at = raw.find_first_of(std::string("\x02\x04\x06\x08", 4), 16);
    ASSERT_NE(at, std::string::npos);
    // The offset in the raw file becomes a flash address by adding the application start and the
    // header that the conversion puts in front.
    sim->state().flashS->faults.stuckBitAt = sim::kApplicationStart + sim::kApplicationHeaderBytes + uint32_t(at);
    // The update finds the mismatch in its own verify step (1907). The compare then meets the same
    // stuck cell and reports it under its own code (2104).
    for (const auto& [subType, code] : {std::pair{0u, 1907u}, std::pair{1u, 2104u}}) {
        auto item = Item(subType, 0, 0, file);
        item->Execute();
        EXPECT_EQ(item->get_Errorcode(), code) << item->getConsole();
        EXPECT_EQ(item->get_ErrorMsg(), "Checksum Is Error");
        const flash::FwSection& s = rig.device.get_Flash().m_Sections.at(0);
        // Makes sure that the fault reached the checksum; otherwise the text built below would
        // describe a mismatch that did not happen.
        ASSERT_NE(s.ChecksumFromDevice, s.ChecksumFromFile);
        char expected[96];
        std::snprintf(expected, sizeof expected, "Warning: Checksum (0x%04x) is not as expected (0x%04x)\r\n",
                      s.ChecksumFromDevice, s.ChecksumFromFile);
        EXPECT_NE(item->getConsole().find(expected), std::string::npos) << item->getConsole();
        EXPECT_EQ(item->getConsole().find("successful"), std::string::npos);
        ExpectControllerLeftUsable();
    }
}

TEST_F(ProgFlashItem, FirstMismatchingOfTwoSectionsIsNamed) {
    Connect();
    flash::Flash& engine = rig.device.get_Flash();
    // The first section differs (0xAB against 0x12), the second agrees, and the third is marked
    // but its device checksum was not read. The whole console is compared, so a second warning for
    // the third section would fail the test.
    engine.m_Sections = {{.Type = flash::kSectionMainFw,
                          .Checked = true,
                          .ChecksumFromFile = 0x12,
                          .ChecksumFromDevice = 0xAB,
                          .DeviceChecksumRead = true},
                         {.Type = flash::kSectionMainFw,
                          .Checked = true,
                          .ChecksumFromFile = 0x34,
                          .ChecksumFromDevice = 0x34,
                          .DeviceChecksumRead = true},
                         {.Type = flash::kSectionMainFw, .Checked = true, .ChecksumFromFile = 0x56}};
    // Makes the protected comparison callable without a job, so that the sections set above are
    // used as they are.
    struct Probe : ProgFlash {
        using ProgFlash::ProgFlash;
        std::string Compare() {
            CompareSections("Compared successful !!", {2104, "Checksum Is Error"});
            return getConsole();
        }
    } probe({1, 0, "Compare Firmware", &rig.device});
    EXPECT_EQ(probe.Compare(), "Warning: Checksum (0x00ab) is not as expected (0x0012)\r\n");
}

TEST_F(ProgFlashItem, OldFirmwareVerifiesEverySectionInTheUpdateOnly) {
    // The choice over an image of a main firmware and a user parameter
    // section (a family S job programs its converted image as one complete
    // section, so the engine's sections are set here): the update of a
    // controller below 0x13200000 marks every section, otherwise only the
    // main firmware.
    Connect(sim::Profile::FamilyS(0x13102025));
    struct Probe : ProgFlash {
        using ProgFlash::ProgFlash;
        void Choose(bool everyOne) { ChooseSections(everyOne); }
    } probe({0, 0, "Program Firmware", &rig.device});
    for (const bool everyOne : {true, false}) {
        // A reference into the engine that ChooseSections works on. The list is filled anew in
        // each round, so the marks of the first round do not carry over into the second.
        std::vector<flash::FwSection>& s = rig.device.get_Flash().m_Sections;
        s = {{.Type = flash::kSectionMainFw}, {.Type = flash::kSectionUserParameters}};
        probe.Choose(everyOne);
        EXPECT_TRUE(s[0].Checked);
        EXPECT_EQ(s[1].Checked, everyOne);
    }
}

TEST_F(ProgFlashItem, KeepingTheParametersBacksUpAndRestoresWithoutAReset) {
    Connect();
    PrepareBackup();
    // High limit 1 without low limit 1: the values are backed up and restored, and the controller
    // is not reset.
    auto item = Item(0, 0, 1, WriteImage());
    const uint8_t resets = sim->state().resetCounter;
    item->Execute();
    EXPECT_EQ(item->get_State(), ItemPass) << item->getConsole();
    EXPECT_TRUE(Stage("Backup PFlash ..."));
    EXPECT_TRUE(Stage("Restoring the previous PFlash values ..."));
    EXPECT_EQ(sim->state().resetCounter, resets);
    EXPECT_EQ(monitorResets, 0);
    {
        auto lock = sim->Lock();
        // Equal to the prepared store including its changed row. The backup file is no longer
        // needed after a successful restore, so it must be gone.
        EXPECT_EQ(sim->state().flashS->pflashStored, stored);
        EXPECT_TRUE(sim->state().flashS->pflashValid);
    }
    EXPECT_FALSE(fs::exists(TestItem::BackupFilePath()));
    ExpectControllerLeftUsable();
}

TEST_F(ProgFlashItem, ResetAfterProgrammingWaitsForTheNewFirmware) {
    Connect();
    auto item = Item(0, 1, 0, WriteImage());
    const uint8_t resets = sim->state().resetCounter;
    const int64_t t0 = rig.bench.clock.SteadyMs();
    // The reset handler reconnects the device during this call; without that answer the job would
    // wait until its timeout.
    item->Execute();
    EXPECT_EQ(item->get_State(), ItemPass) << item->getConsole();
    EXPECT_FALSE(Stage("Backup PFlash ..."));
    EXPECT_FALSE(fs::exists(TestItem::BackupFilePath()));
    EXPECT_EQ(sim->state().resetCounter, resets + 1);
    EXPECT_TRUE(sim->state().lastResetSoft);
    EXPECT_EQ(rig.device.get_firmwareId(), kNewFirmware);
    EXPECT_EQ(rig.device.get_RebootDevice(), REBOOT_RECONNECTED);  // left as the wait ended
    EXPECT_EQ(monitorResets, 1);
    // The job's waits add up to at least 5000 ms. They pass on the virtual clock, so the test
    // itself does not take that long.
    EXPECT_GE(rig.bench.clock.SteadyMs() - t0, 1000 + 2000 + 2000);
    ExpectControllerLeftUsable();
}

TEST_F(ProgFlashItem, ControllerThatDoesNotComeBackTimesOut) {
    const struct {
        bool batch, recovery;
        int rounds;
    } cases[] = {{false, false, 31}, {true, false, 31}, {true, true, ProgFlash::kRecoveryBatchRounds}};
    // The handler now just counts, so monitorResets gives the number of rounds the job waited. 31
    // rounds take at least 1000 + 2000 * 31 = 63000 ms of virtual time. The batch flag alone does
    // not change the number; together with the recovery flag the limit is kRecoveryBatchRounds.
    answerHandshake = false;
    Connect();
    const std::string file = WriteImage();
    for (const auto& c : cases) {
        p_RunBatchFile = c.batch;
        p_RunBatch_Recovery = c.recovery;
        monitorResets = 0;
        auto item = Item(0, 1, 0, file);
        const int64_t t0 = rig.bench.clock.SteadyMs();
        item->Execute();
        EXPECT_EQ(item->get_Errorcode(), 1909u);
        EXPECT_EQ(item->get_ErrorMsg(), "Timeout to Reboot Device");
        EXPECT_EQ(monitorResets, c.rounds);
        EXPECT_GE(rig.bench.clock.SteadyMs() - t0, 1000 + 2000 * c.rounds);
        EXPECT_EQ(rig.device.get_RebootDevice(), REBOOT_WAIT_ARRIVAL);
        // Brings the device back by hand, because the handler did not, so that the next case
        // starts with a connected controller.
        Reconnect();
    }
}

// Each row arms its fault when the named stage line appears, so the failure falls into that step
// and gives that step's code. The backup row removes the conf folder with the template, so no
// backup comes about and there is no file to keep. In the other rows the backup was finished
// before the fault and must survive it.
TEST_F(ProgFlashItem, EveryFailureLeavesTheControllerLockedAndTheBackupInPlace) {
    const struct {
        const char* what;
        const char* stage;  // where the fault is armed
        std::function<void(sim::SimController&)> arm;
        uint32_t code;
        bool backupKept;
    } cases[] = {
        {"erase", "Erasing ...",
         [](sim::SimController& c) { c.faults().Arm(sim::Fault::FailNth(sim::Transfer::SetFeature, 1, 8)); }, 1904,
         true},
        {"program", "Programming ...", [](sim::SimController& c) { c.state().flashS->faults.busyStatusReads = -1; },
         1905, true},
        {"verify", "Verifying ...",
         [](sim::SimController& c) { c.faults().Arm(sim::Fault::FailNth(sim::Transfer::GetFeature, 1)); }, 1906, true},
        {"restore", "Reading Config ...",
         [](sim::SimController& c) { c.state().flashS->pflashStored.at(3 * 6 + 4) ^= 0x11; }, 1910, true},
        {"backup", "Backup PFlash ...",
         [](sim::SimController&) { fs::remove_all(TestItem::get_ProgramDir() + "/conf"); }, 1911, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (sim) sim->Leave();
        Connect();
        PrepareBackup();
        // The restore's P-Flash read comes after the job's own stages.
        bool restoring = false;
        // For the restore row the stage line counts only after the restore has begun. Its arm
        // function then changes a byte of the store in another row than PrepareBackup did, so the
        // values read back are not the ones written. The fault is armed under the simulator's
        // lock.
        view.onLine = [&](const std::string& line) {
            if (line == "Restoring the previous PFlash values ...") restoring = true;
            if (line != c.stage || (std::string(c.what) == "restore" && !restoring)) return;
            auto lock = sim->Lock();
            c.arm(*sim);
        };
        auto item = Item(0, 0, 1, WriteImage());
        item->Execute();
        // The callback refers to variables of this pass, so it is removed before they go out of
        // scope.
        view.onLine = nullptr;
        {
            auto lock = sim->Lock();
            // The faults are taken away before the checks, so that these and the next case do not
            // run into them.
            sim->state().flashS->faults = {};
            sim->faults().Clear();
        }
        EXPECT_EQ(item->get_State(), ItemFail);
        EXPECT_EQ(item->get_Errorcode(), c.code) << item->getConsole();
        ExpectControllerLeftUsable();
        EXPECT_EQ(fs::exists(TestItem::BackupFilePath()), c.backupKept);
        // Compares two truth values: the hint with the path must appear when the file was kept and
        // must be absent when there is none.
        EXPECT_EQ(item->getConsole().find("Warning: The previous PFlash values are kept in " +
                                          TestItem::BackupFilePath()) != std::string::npos,
                  c.backupKept)
            << item->getConsole();
        // A file left here would make the next case see a backup that it did not write.
        fs::remove(TestItem::BackupFilePath());
    }
}

TEST_F(ProgFlashItem, BackupThatTwoReadsDoNotConfirmStopsBeforeAnyErase) {
    // One reply of the backup's reads changed in transfer: of the
    // configuration image (its first or its second read) or of an
    // identification parameter.
    const struct {
        const char* what;
        int read;  // armed as the backup's read of this number starts
        sim::Fault fault;
        const char* line;
    } cases[] = {
        {"first image read", 1, sim::Fault::CorruptReply(proto::ep0::kReply, 9, 1, 0x01),
         "Warning: The two reads of the configuration differ; nothing is backed up.\r\n"},
        {"second image read", 2, sim::Fault::CorruptReply(proto::ep0::kReply, 9, 1, 0x01),
         "Warning: The two reads of the configuration differ; nothing is backed up.\r\n"},
        {"identification read", 1, sim::Fault::CorruptReply(proto::ra::kReport, 8, 1, 0x01),
         "Warning: The two reads of the identification parameters differ; nothing is backed up.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (sim) sim->Leave();
        Connect();
        PrepareBackup();
        int reads = 0;
        view.onLine = [&](const std::string& line) {
            // The count goes up only at the line that starts a read, because the left side is
            // tested first. The fault is thus armed once, as the chosen read begins.
            if (line != "Writing Configuration ..." || ++reads != c.read) return;
            auto lock = sim->Lock();
            sim->faults().Arm(c.fault);
        };
        auto item = Item(0, 0, 1, WriteImage());
        item->Execute();
        view.onLine = nullptr;
        {
            auto lock = sim->Lock();
            sim->faults().Clear();
        }
        EXPECT_EQ(item->get_Errorcode(), 1911u) << item->getConsole();
        EXPECT_NE(item->getConsole().find(c.line), std::string::npos) << item->getConsole();
        // Nothing was erased: neither the store nor the application.
        const sim::FlashS::Counters n = sim->state().flashS->counters;
        // Erases and page writes must both be 0: a backup that is not confirmed must stop the job
        // while the old firmware and values are still complete.
        EXPECT_EQ(n.vendorErases + n.pageWrites, 0u);
        for (const std::string& f : rig.Report8Frames())
            EXPECT_NE(f.rfind("08 84 " + HexUpper(proto::flashs::kPFlashErase, 2), 0), 0u) << f;
        {
            auto lock = sim->Lock();
            EXPECT_EQ(sim->state().flashS->pflashStored, stored);
        }
        ExpectControllerLeftUsable();
    }
}

TEST_F(ProgFlashItem, ClosingLockIsTriedAgainAndAJobLeftUnlockedFails) {
    const struct {
        const char* what;
        int lostLockFrames;
        bool passes;
    } cases[] = {
        {"one lock frame lost", 1, true},
        {"two lock frames lost", 2, true},
        {"every lock frame lost", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (sim) sim->Leave();
        Connect();
        int lost = 0;
        // The lambda returns true for a frame that is to fail. The increment comes last in the
        // condition, so just the lock frames that are really dropped are counted, and its
        // comparison is always true. With a limit of 1 the first lock frame fails and the second
        // goes through.
        itemtest::FailReport8Frames(*sim, [&](const sim::Bytes& r) {
            return itemtest::IsLockFrame(r) && lost < c.lostLockFrames && ++lost > 0;
        });
        auto item = Item(0, 0, 0, WriteImage());
        item->Execute();
        // Two lost frames must still pass, so the job has to send the lock at least a third time.
        // The 1000 of the last row is meant to be more than it sends, and the job then has to fail
        // with 1009 although the programming itself succeeded.
        if (c.passes) {
            EXPECT_EQ(item->get_State(), ItemPass) << item->getConsole();
            ExpectControllerLeftUsable();
        } else {
            EXPECT_EQ(item->get_State(), ItemFail);
            EXPECT_EQ(item->get_Errorcode(), 1009u) << item->getConsole();
            EXPECT_NE(item->getConsole().find("the controller may be left unlocked.\r\n"), std::string::npos)
                << item->getConsole();
            auto lock = sim->Lock();
            EXPECT_FALSE(sim->state().flashLocked);  // as the warning says
        }
    }
}

}  // namespace
