// The configuration job against simulated controllers on the virtual clock:
// a family S controller whose table holds the default rows and whose
// memory holds the identification block, a protected document of changed
// values, and the reboot handshake answered the way the main window does.
#include "test_program/items/SetupConfig.h"

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocumentRows.h"
#include "parameters/ConfigDocumentStore.h"
#include "parameters/DefaultConfigTable.h"
#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "protocol/FlashS.h"
#include "protocol/Reports.h"
#include "simulator/device_memory.h"
#include "simulator/flash/FlashS.h"
#include "simulator/image_config.h"
#include "test_program/items/CalibrationValues.h"
#include "test_program/tests/backup_rig.h"
#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Family S firmware on either side of the new way's revision bound.
constexpr uint32_t kDigit2NewWay = 0x13302000 + 375;
// The offsets are decimal: 375 is 0x177, so 0x13302177 still takes the new way and 0x13302178
// already takes the old one.
constexpr uint32_t kDigit2OldWay = 0x13302000 + 376;
// The bound lies one revision lower for these ids: 374 (0x176) is new and 375 (0x177) is old,
// while 375 is still new for the ids above.
constexpr uint32_t kDigit8NewWay = 0x13308000 + 374;
constexpr uint32_t kDigit8OldWay = 0x13308000 + 375;

// The rows the document changes, with their new values.
const std::map<std::string, int32_t> kChanged = {
    {"EDGE_GAIN_R1", 0x0011}, {"EDGE_THRESH_X", 0x0033}, {"Phy_W_mm(x10)", 0x0A1B}};

class ConfigItem : public SetupConfig {
public:
    ConfigItem(uint32_t subType, BrisvaneDevice* d) : SetupConfig({subType, 0, "config", d}) {}
    double Result() const { return m_Result; }
};

// Holds one simulated controller, one protected document and the current item. A test connects a
// controller, makes an item with the sub-type and limits it needs, runs it, and then checks three
// sides: the item's result and texts, the frames sent, and the controller's own state.
class SetupConfigTest : public testing::Test {
protected:
    SetupConfigTest() {
        // The backup settings point into the scratch folder, so restore files written by a job
        // land there. The destructor drops the settings before the folder goes, since members
        // outlive the destructor's body.
        backuptest::UseBackupSettings(dir.path());
        document = (dir / "params.xmls");
        plat::WriteFileAtomic(document,
                              cfgdoc::BuildProtectedDocument(backuptest::DocumentRows(kChanged), cfgdoc::KeyRole::Document),
                              0600);
    }
    ~SetupConfigTest() override { backuptest::DropBackupSettings(); }

    // The controller connected with the default rows in its table and its
    // random-access channel open; the document named by the item.
    void Connect(sim::Profile profile) {
        sim = &rig.Connect(std::move(profile));
        sim::InstallIdentityMemory(*sim);
        backuptest::PrepareTemplate(rig.device, dir.path(), 0, itemtest::kVid);
        // Cleared last, so that the frame counts below hold the job's own traffic and nothing from
        // connecting or preparing the table.
        rig.sim->transcript().Clear();
    }
    // Without an argument the firmware is one that takes the old way. Tests of the new way have to
    // name their id.
    void Connect(uint32_t firmwareId = kDigit2OldWay) { Connect(sim::Profile::FamilyS(firmwareId)); }

    // The main window's part of the reboot handshake: once the controller
    // is back, its channels are opened again and the cell says so.
    void AnswerResets(ConfigItem& item) {
        // Runs once for each reset event the item raises while it waits, and counts these rounds
        // even when the controller is still away.
        item.add_EventMonitorReset([this](TestItem*) {
            ++resetRounds;
            BrisvaneDevice& dev = rig.device;
            dev.m_HidTouch.findDevice(itemtest::kVid, 0, "");
            // Leaving here keeps the reboot cell unchanged, so the item goes on waiting and raises
            // the event again.
            if (!dev.m_HidTouch.isDeviceAttached()) return;
            dev.m_HidCustom.findDevice(itemtest::kVid, 0, "");
            dev.m_HidParams->findDevice(itemtest::kVid, 0, "");
            dev.readDeviceID();
            // Set last: the item may go on as soon as it sees this value, and by then the three
            // channels are open and the device id has been read.
            dev.set_RebootDevice(REBOOT_RECONNECTED);
        });
    }

    // Makes the item and destroys the one before it, so a reference from an earlier call must not
    // be used afterwards. The low limit selects extras of the update: 1 asks for the controller
    // reset, 2 for keeping the calibration, 0 for neither.
    ConfigItem& Item(uint32_t subType, double low = 0, double high = 0) {
        item = std::make_unique<ConfigItem>(subType, &rig.device);
        item->setStrValue(document);
        item->set_LowLimit(low);
        item->set_HighLimit(high);
        AnswerResets(*item);
        return *item;
    }

    bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    bool Traced(const std::string& line) { return Has(rig.console.text(), line); }
    // Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice
    // in "aaa".
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // Frames the controller received: configuration image writes (0x81)
    // and reads (0x61), and P-Flash commands by their code.
    int Frames(uint8_t mode) {
        int n = 0;
        // Frames are compared as hex text, the report number first: mode 0x81 looks for a frame
        // that begins with "08 81".
        for (const std::string& f : rig.Report8Frames())
            if (f.rfind("08 " + HexUpper(mode, 2), 0) == 0) ++n;
        return n;
    }
    // Here the second byte is fixed at 84 and the command code is the third, so an erase is
    // counted apart from a write or a read.
    int PFlashCommands(uint8_t code) {
        int n = 0;
        for (const std::string& f : rig.Report8Frames())
            if (f.rfind("08 84 " + HexUpper(code, 2), 0) == 0) ++n;
        return n;
    }

    uint16_t SimValue(const std::string& name) {
        auto lock = sim->Lock();
        // A name the controller does not know gives 0xFFFF, so a missing row is not mistaken for a
        // row that holds 0.
        return sim::ConfigValueOr(*sim, name, 0xFFFF);
    }

    // The state a job must leave behind however it ends: touch reporting on, flash mode left and
    // the debug interface closed. Passing, failing and throwing jobs are all held to it.
    void ExpectClosedDown() {
        EXPECT_TRUE(sim->state().touchReporting);
        EXPECT_FALSE(sim->state().flashMode);
        EXPECT_FALSE(rig.device.get_DebugInterfaceOpen());
    }

    plattest::ScratchDir dir;
    itemtest::Rig rig;
    // Points at the controller connected last and is null until Connect has run.
    sim::SimController* sim = nullptr;
    std::string document;
    // Declared after the rig and so destroyed before it, because the item keeps a pointer to the
    // rig's device.
    std::unique_ptr<ConfigItem> item;
    int resetRounds = 0;
};

TEST_F(SetupConfigTest, UpdateWritesTheDocumentStoresItAndReadsItBack) {
    Connect();
    ConfigItem& it = Item(0);
    it.Execute();
    ASSERT_EQ(it.get_State(), ItemPass) << it.get_Errorcode() << " " << it.getConsole();
    EXPECT_TRUE(Traced("SetupConfig::UpdateConfig()"));
    // The document's values and fingerprint in the controller's RAM and its
    // store; the identification block written.
    const cfgdoc::DocumentFingerprint f = *cfgdoc::FingerprintOfFile(document);
    EXPECT_EQ(SimValue("EDGE_THRESH_X"), 0x0033);
    // The fingerprint is computed from the file itself and compared in both halves, which ties the
    // controller's contents to this very document.
    EXPECT_EQ(SimValue("XMLS_ID1"), f.id1);
    EXPECT_EQ(SimValue("XMLS_ID2"), f.id2);
    EXPECT_EQ(sim::ReadField(*sim, sim::TestTemplateFields()[0]), 0x0BADF00Du);
    {
        auto lock = sim->Lock();
        EXPECT_TRUE(sim->state().flashS->pflashValid);
        // Compares the whole stored image with the one in RAM, so a row lost on the way to the
        // store shows up even if no test names it.
        EXPECT_EQ(sim->state().flashS->pflashStored, sim->state().configImage);
    }
    // One of each command: the store is erased and written once, then loaded back once for the
    // comparison. A second erase or write would mean that the job had gone through a retry.
    EXPECT_EQ(PFlashCommands(proto::flashs::kPFlashErase), 1);
    EXPECT_EQ(PFlashCommands(proto::flashs::kPFlashWrite), 1);
    EXPECT_EQ(PFlashCommands(proto::flashs::kPFlashRead), 1);
    EXPECT_TRUE(Has(it.getConsole(), "Compared successful !!\r\n"));
    EXPECT_TRUE(fs::exists(TestItem::RestoreDataFilePath()));
    ExpectClosedDown();

    // The compare job finds the controller holding the document.
    ConfigItem& cmp = Item(1);
    cmp.Execute();
    EXPECT_EQ(cmp.get_State(), ItemPass) << cmp.get_Errorcode() << " " << cmp.getConsole();
    ExpectClosedDown();
}

struct WayCase {
    uint32_t firmwareId;
    bool newWay;
};

class SetupConfigWay : public SetupConfigTest, public testing::WithParamInterface<WayCase> {};

TEST_P(SetupConfigWay, FirmwareIdChoosesTheWay) {
    const WayCase& c = GetParam();
    // The choice is checked twice: here as the plain function of the id, and below by the trace
    // line of the method that really ran.
    EXPECT_EQ(SetupConfig::IsNewWay(c.firmwareId), c.newWay);
    Connect(c.firmwareId);
    // The low limit of 1 asks for a reset, so both ways go through the reboot handshake here.
    ConfigItem& it = Item(0, 1);
    it.Execute();
    EXPECT_EQ(it.get_State(), ItemPass) << it.get_Errorcode() << " " << it.getConsole();
    EXPECT_EQ(Traced("SetupConfig::UpdateConfigNew()"), c.newWay);
    // The search text includes the brackets, so "UpdateConfig()" does not match the trace of
    // "UpdateConfigNew()" and the two checks stay independent.
    EXPECT_EQ(Traced("SetupConfig::UpdateConfig()"), !c.newWay);
    // Only the old way loads the store back before reading.
    EXPECT_EQ(PFlashCommands(proto::flashs::kPFlashRead), c.newWay ? 0 : 1);
    EXPECT_TRUE(Traced("Reset done !!"));
    // The handshake left the cell at reconnected. The item has to put it back to idle itself, or
    // the next reset would look answered before it began.
    EXPECT_EQ(rig.device.get_RebootDevice(), REBOOT_IDLE);
    ExpectClosedDown();
}

INSTANTIATE_TEST_SUITE_P(Firmware, SetupConfigWay,
                         testing::Values(WayCase{kDigit2NewWay, true}, WayCase{kDigit8NewWay, true},
                                         WayCase{kDigit2OldWay, false}, WayCase{kDigit8OldWay, false}));

TEST_F(SetupConfigTest, NewWayWithoutResetEndsAfterTheStore) {
    Connect(kDigit2NewWay);
    ConfigItem& it = Item(0);
    it.Execute();
    EXPECT_EQ(it.get_State(), ItemPass) << it.get_Errorcode() << " " << it.getConsole();
    EXPECT_EQ(PFlashCommands(proto::flashs::kPFlashWrite), 1);
    // No image is read back without the reset, and no restore file is written either. The old way
    // does write that file under the same limits.
    EXPECT_EQ(Frames(0x61), 0);
    EXPECT_FALSE(fs::exists(TestItem::RestoreDataFilePath()));
    EXPECT_EQ(SimValue("EDGE_THRESH_X"), 0x0033);
    ExpectClosedDown();
}

// A missing file and a file that cannot be decoded end alike. The code depends on the job: the
// compare job (sub-type 1) reports 2002, the two programming jobs report 1802.
TEST_F(SetupConfigTest, MissingOrUnreadableDocumentFailsWithoutWritingAnything) {
    const struct {
        uint32_t subType;
        const char* file;
        uint32_t code;
    } cases[] = {{0, "none.xmls", 1802}, {1, "none.xmls", 2002}, {0, "garbage.xmls", 1802}, {3, "garbage.xmls", 1802}};
    std::ofstream(dir / "garbage.xmls") << "not a protected document";
    Connect(kDigit2OldWay);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.subType));
        // Each case counts its frames from zero, so a write in one case cannot be blamed on
        // another.
        rig.sim->transcript().Clear();
        ConfigItem& it = Item(c.subType);
        // Replaces the good document that Item has just set.
        it.setStrValue(dir / c.file);
        it.Execute();
        EXPECT_EQ(it.get_State(), ItemFail);
        EXPECT_EQ(it.get_Errorcode(), c.code);
        EXPECT_EQ(it.get_ErrorMsg(), "Open File Error");
        EXPECT_TRUE(Has(it.getConsole(), "Warning: File error (file may be corrupted) !!\r\n")) << it.getConsole();
        // No configuration image and no P-Flash command reached the controller.
        EXPECT_EQ(Frames(0x81), 0);
        EXPECT_EQ(PFlashCommands(proto::flashs::kPFlashErase) + PFlashCommands(proto::flashs::kPFlashWrite) +
                      PFlashCommands(proto::flashs::kPFlashRead),
                  0);
        ExpectClosedDown();
    }
}

TEST_F(SetupConfigTest, FailedLoadOfADocumentWithAnUnknownRowWritesNoImage) {
    // The table does not know "EDGE_THRESH_X": the load stops half-way
    // through the table (EDGE_GAIN_R1 already set), which must not reach the
    // controller's RAM.
    Connect(kDigit2OldWay);
    // The table is rebuilt from the template without this one row, while the document still names
    // it.
    XXMLSTRUCT rec = cfgdoc::ParseRowList(backuptest::TemplateRows());
    std::erase_if(rec.Params, [](const XXMLPARAMS& p) { return p.Name == "EDGE_THRESH_X"; });
    backuptest::LoadTemplate(rig.device, rec);
    ConfigItem& it = Item(0);
    it.Execute();
    EXPECT_EQ(it.get_Errorcode(), 1802u);
    // The half-finished load stays visible in the host's table. What counts is the next two
    // checks: no image frame went out and the controller still holds its old 0.
    EXPECT_EQ(rig.device.m_Parameters.get("EDGE_GAIN_R1"), 0x0011);
    EXPECT_EQ(Frames(0x81), 0);
    EXPECT_EQ(SimValue("EDGE_GAIN_R1"), 0);
    ExpectClosedDown();
}

TEST_F(SetupConfigTest, KeepCalibrationPassesAndListsTheSixValues) {
    Connect(kDigit2OldWay);
    {
        auto lock = sim->Lock();
        sim::SetConfigValue(*sim, "CALIBRATION_A01", 0xFFF0);
        sim::SetConfigValue(*sim, "CALIBRATION_B1", 0xFFF6);
    }
    // The host's table gets the same two values, so both copies agree before the job starts.
    rig.device.m_Parameters.set("CALIBRATION_A01", 0xFFF0);
    rig.device.m_Parameters.set("CALIBRATION_B1", 0xFFF6);
    ConfigItem& it = Item(0, 2);
    it.Execute();
    EXPECT_EQ(it.get_State(), ItemPass) << it.get_Errorcode() << " " << it.getConsole();
    // The A rows are printed as four hex digits and the B rows as signed decimals: 0xFFF6 is
    // 65526, and 65526 - 65536 gives -10.
    const std::string lines =
        "CALIBRATION_A00(H)=4000 (4000)\r\nCALIBRATION_A01(H)=FFF0 (FFF0)\r\nCALIBRATION_A10(H)=0000 (0000)\r\n"
        "CALIBRATION_A11(H)=4000 (4000)\r\nCALIBRATION_B0=0 (0)\r\nCALIBRATION_B1=-10 (-10)\r\n";
    EXPECT_TRUE(Has(it.getConsole(), lines)) << it.getConsole();
    EXPECT_TRUE(Has(it.getLogContent(), lines)) << it.getLogContent();
    // The value put in before the job is still there after a full write of the image.
    EXPECT_EQ(SimValue("CALIBRATION_B1"), 0xFFF6);
}

struct RetryCase {
    bool always;
    ItemCode want;
};

class SetupConfigRetry : public SetupConfigTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(SetupConfigRetry, IdentificationWriteIsRetriedOnce) {
    const RetryCase& c = GetParam();
    Connect(kDigit2OldWay);
    // The identification block's writes (report 0xF3) fail through the
    // first write cycle (28 image frames), or always.
    auto imageFrames = std::make_shared<int>(0);
    // HandleSetFeature returns the handler it replaces, which the new one needs in order to pass
    // frames on. The shared pointer is captured while still empty and filled by the assignment,
    // before any frame is sent.
    auto image = std::make_shared<sim::SimController::SetFn>();
    *image = sim->HandleSetFeature(8, [image, imageFrames](sim::Port port, const sim::Bytes& r) {
        // Only counts. The image frames themselves go through unchanged.
        if (r.size() > 1 && r[1] == 0x81) ++*imageFrames;
        return (*image)(port, r);
    });
    auto ra = std::make_shared<sim::SimController::SetFn>();
    const bool always = c.always;
    *ra = sim->HandleSetFeature(proto::ra::kReport, [ra, imageFrames, always](sim::Port port, const sim::Bytes& r) {
        // The first cycle sends 28 image frames, so the block's write then meets a count of at
        // most 28 and fails. The second cycle's image takes the count past 28 before its block is
        // written, and that write goes through.
        if (always || *imageFrames <= 28) return false;
        return (*ra)(port, r);
    });
    ConfigItem& it = Item(0);
    it.Execute();
    EXPECT_EQ(it.get_Errorcode(), c.want.code) << it.getConsole();
    EXPECT_EQ(it.get_ErrorMsg(), c.want.message);
    // The warning belongs to a job that has failed for good. A first failure made good by the
    // second cycle must not print it.
    EXPECT_EQ(Has(it.getConsole(), "Warning: Impossible to update parameter."), c.want.code != 0);
    // Two whole write cycles: the document loaded twice.
    EXPECT_EQ(Count(rig.console.text(), "ExecItem::LoadXMLS()"), 2);
    ExpectClosedDown();
}

INSTANTIATE_TEST_SUITE_P(Failures, SetupConfigRetry,
                         testing::Values(RetryCase{false, {0, ""}},
                                         RetryCase{true, {1811, "Writing Identification Parameters Error"}}));

TEST_F(SetupConfigTest, ControllerThatDoesNotComeBackTimesOut) {
    Connect(kDigit2OldWay);
    // The controller goes away at the reset and stays away, so the event handler returns early in
    // each round and never reports a reconnection.
    sim->lifecycle().restart = sim::Lifecycle::Restart::NeverReturn;
    ConfigItem& it = Item(0, 1);
    it.Execute();
    EXPECT_EQ(it.get_Errorcode(), 1813u);
    EXPECT_EQ(it.get_ErrorMsg(), "Timeout to Reboot Device");
    // The item asks 31 times before it gives up. The count pins the length of the wait, which runs
    // on the virtual clock and costs little real time.
    EXPECT_EQ(resetRounds, 31);
    // The cell is cleared after a time-out too, so the failed reset does not leak into a later
    // job.
    EXPECT_EQ(rig.device.get_RebootDevice(), REBOOT_IDLE);
}

TEST_F(SetupConfigTest, FingerprintMismatch) {
    // The controller's stored fingerprint is not the document's: the update
    // sees it after loading its store back, the compare job in the store.
    Connect(kDigit2OldWay);
    auto inner = std::make_shared<sim::SimController::SetFn>();
    *inner = sim->HandleSetFeature(8, [this, inner](sim::Port port, const sim::Bytes& r) {
        // The load from the store has to run first. Done the other way round, it would overwrite
        // the changed fingerprint with the stored one and the mismatch would vanish.
        const bool ok = (*inner)(port, r);
        // The size is tested before the bytes are read, since short frames pass through this
        // handler as well.
        if (r.size() > 2 && r[1] == 0x84 && r[2] == proto::flashs::kPFlashRead)
            sim::SetConfigValue(*sim, "XMLS_ID1", 0x1111);
        return ok;
    });
    ConfigItem& up = Item(0);
    up.Execute();
    EXPECT_EQ(up.get_Errorcode(), 1832u);
    EXPECT_EQ(up.get_ErrorMsg(), "Comparing XMLS_ID Error");
    EXPECT_TRUE(Has(up.getConsole(), "Warning: Comparing XMLS_ID error !!")) << up.getConsole();

    // The altered handler stays installed for this job, which reports the mismatch under its own
    // code, 2010 instead of 1832.
    ConfigItem& cmp = Item(1);
    cmp.Execute();
    EXPECT_EQ(cmp.get_Errorcode(), 2010u);
    ExpectClosedDown();
}

TEST_F(SetupConfigTest, ExceptionLeavesTheControllerAsAFinishedJobDoes) {
    // An exception in the middle of the P-Flash store (here from the
    // transport, at the erase command) ends the job.
    Connect(kDigit2OldWay);
    auto inner = std::make_shared<sim::SimController::SetFn>();
    *inner = sim->HandleSetFeature(8, [inner](sim::Port port, const sim::Bytes& r) {
        if (r.size() > 2 && r[1] == 0x84 && r[2] == proto::flashs::kPFlashErase) throw std::runtime_error("gone");
        return (*inner)(port, r);
    });
    ConfigItem& it = Item(0);
    // The exception must reach the caller and not be turned into an error code, yet the closing
    // steps have to run on its way out.
    EXPECT_ANY_THROW(it.Execute());
    // One full image of 28 frames was sent before the erase, so the job had reached the store. A
    // second cycle would have made it 56.
    EXPECT_EQ(Frames(0x81), 28);
    ExpectClosedDown();
}

TEST_F(SetupConfigTest, OtherSubTypesRunNothing) {
    Connect();
    const struct {
        uint32_t subType;
        const char* xmlName;
    } cases[] = {{0, "Program Flash (XMLS)"},
                 {1, "Compare Flash (XMLS)"},
                 {3, "Program Flash New (XMLS)"},
                 {6, "Program RAM (XMLS)"},
                 {2, "New Item"}};
    // The names are checked for all five sub-types, but only 6 and 2 are run here. Sub-type 6 has
    // a name of its own and still runs no job, while 2 falls back to "New Item".
    for (const auto& c : cases) {
        ConfigItem& it = Item(c.subType);
        EXPECT_EQ(it.get_XML_TestType(), "SetupConfig");
        EXPECT_EQ(it.get_XML_TestName(), c.xmlName);
        EXPECT_EQ(it.get_Type(), std::string("SetupConfig\t: ") + c.xmlName);
        if (c.subType != 6 && c.subType != 2) continue;
        rig.sim->transcript().Clear();
        it.Execute();
        EXPECT_EQ(it.get_State(), ItemFail);
        // A failure with code 0 and no message: the state says the item did not pass, and no step
        // ran that could have set an error.
        EXPECT_EQ(it.get_Errorcode(), 0u);
        EXPECT_EQ(it.get_ErrorMsg(), "");
        EXPECT_EQ(Frames(0x81), 0);
    }
}

TEST_F(SetupConfigTest, ProtocolTwoControllerCannotTakeTheImage) {
    // This id lies above 0x25000000, the value from which the calibration test below expects
    // headed parameters.
    constexpr uint32_t kHeaded = 0x25302178;
    Connect(sim::Profile::Protocol2(kHeaded, itemtest::kVid));
    ConfigItem& it = Item(0);
    it.Execute();
    EXPECT_EQ(it.get_Errorcode(), 1803u);
    EXPECT_EQ(it.get_ErrorMsg(), "Reading Configuration Error");
    EXPECT_TRUE(Has(it.getConsole(), "Error loading configuration to Brisvane device.\r\n"));
}

TEST(CalibrationValues, NamedRowsBelowHeadedFirmwareAndUidsFromIt) {
    itemtest::Rig rig;
    Parameters& t = rig.device.m_Parameters;
    int32_t k = 0;
    // The six rows get consecutive positions through k, in the order of the name list that the
    // reading also follows.
    for (const char* name : calib::kNames) t.insertEntry(name, name, 1, 0, k++, 0, 2, 0, 0xFFFF);
    t.create_label_vector_map();
    // Stores -3 to 2 as 16-bit patterns: for i = 0, -3 becomes 0xFFFD, and the reading has to turn
    // that back into -3.
    for (size_t i = 0; i < 6; ++i) t.set(calib::kNames[i], (static_cast<int32_t>(i) - 3) & 0xFFFF);
    HeadedParameters& h = rig.device.m_HeadedParameters;
    for (uint16_t uid = 78; uid <= 83; ++uid) {
        HeadedParameter p;
        p.ParamType = HeadedType::Int16;
        p.Length = 2;
        // The headed values are chosen to differ from the named ones, so a reading from the wrong
        // table shows at once: uid 78 gives 7800 - 8000 = -200 and uid 83 gives 300.
        p.set_Value(std::to_string(uid * 100 - 8000));
        h.Add(uid, p);
    }
    TestItem item({0, 0, "calibration", &rig.device});
    const struct {
        uint32_t firmwareId;
        calib::Values want;
    } cases[] = {
        {0x24FFFFFF, {-3, -2, -1, 0, 1, 2}},
        {0x25000000, {-200, -100, 0, 100, 200, 300}},
    };
    // Both tables stay filled and the same item is used, so the firmware id alone decides.
    // 0x24FFFFFF is the last id read by name and 0x25000000 the first read by uid.
    for (const auto& c : cases) {
        rig.device.set_firmwareId(c.firmwareId);
        EXPECT_EQ(calib::Read(item), c.want) << std::hex << c.firmwareId;
    }
}

TEST_F(SetupConfigTest, ClosingStepsThatFailFailTheJob) {
    // The store's re-lock lost every time, or touch reporting never
    // switched back on: the document was stored, yet the job does not pass.
    const struct {
        const char* what;
        std::function<bool(const sim::Bytes&)> strike;
        const char* warning;
    } cases[] = {
        {"re-lock", itemtest::IsLockFrame, "the controller may be left unlocked.\r\n"},
        {"touch on",
         [](const sim::Bytes& r) {
             // Matches the frame that begins 08 84 00 00 FF. The third byte keeps it apart from
             // the P-Flash commands, which share the 84.
             return r.size() > 4 && r[1] == 0x84 && r[2] == 0x00 && r[3] == 0x00 && r[4] == 0xFF;
         },
         "Warning: Touch reporting could not be switched back on.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // From the second case on, the controller of the case before is taken away first, so the
        // new one starts without the earlier fault.
        if (sim) sim->Leave();
        Connect();
        // Installed after Connect, so that only frames of the job are lost and not those of
        // setting up.
        itemtest::FailReport8Frames(*sim, c.strike);
        ConfigItem& it = Item(0);
        it.Execute();
        EXPECT_EQ(it.get_State(), ItemFail);
        // Both faults end in the same code, so the warning text is what tells which closing step
        // was lost.
        EXPECT_EQ(it.get_Errorcode(), 1009u) << it.getConsole();
        EXPECT_TRUE(Has(it.getConsole(), c.warning)) << it.getConsole();
    }
}

}  // namespace
