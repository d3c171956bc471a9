// Parameter-store backup and restore of the item base against a simulated
// family S controller connected the way the main window connects it: its
// template loaded into the device table, its random-access channel open.
#include "test_program/TestItem.h"

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentRows.h"
#include "parameters/ConfigDocumentStore.h"
#include "parameters/DefaultConfigTable.h"
#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "protocol/FlashS.h"
#include "simulator/device_memory.h"
#include "simulator/flash/FlashS.h"
#include "simulator/image_config.h"
#include "test_program/tests/backup_rig.h"
#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

using backuptest::kAuthHash;

class BackupItem : public TestItem {
public:
    explicit BackupItem(BrisvaneDevice* d) : TestItem({0, 0, "backup", d}) {}
    double Result() const { return m_Result; }
};

// Drives a backup and a restore against the simulated controller. A test calls Connect() first,
// since sim is null until then, then usually runs a backup, wipes the controller and restores. The
// image in stored is the reference that the store and the RAM are compared with afterwards.
class ItemBackup : public testing::Test {
protected:
    // Members are built before this body runs, so the scratch folder already exists when the
    // settings are pointed at it. The destructor body drops those settings while the folder is
    // still there.
    ItemBackup() { backuptest::UseBackupSettings(dir.path()); }
    ~ItemBackup() override { backuptest::DropBackupSettings(); }

    // The controller with its template (written for templateId; 0: none)
    // and a P-Flash store holding its RAM image with one row changed.
    void Connect(uint32_t templateId = itemtest::kFirmwareS) {
        // The simulated controller keeps kFirmwareS whatever templateId says, so a test can pair
        // it with a template written for another build.
        sim = &rig.Connect(sim::Profile::FamilyS(itemtest::kFirmwareS));
        sim::InstallIdentityMemory(*sim);
        backuptest::PrepareTemplate(rig.device, dir.path(), templateId, itemtest::kVid);
        auto lock = sim->Lock();
        stored = sim->state().configImage;
        // A row takes six bytes with its data from offset 4, so row 2 has its data at byte 2 * 6 +
        // 4 = 16. This byte makes the store differ from RAM, so a backup that took its values from
        // RAM would show up in the later comparison.
        stored.at(2 * 6 + 4) = 0x5A;  // the data of row 2
        sim->state().flashS->pflashStored = stored;
        sim->state().flashS->pflashValid = true;
    }

    // What a firmware update leaves: the store erased, RAM and the
    // identification block cleared.
    void WipeController() {
        // The lock covers the whole wipe, so nobody sees an erased store next to an old RAM image.
        auto lock = sim->Lock();
        sim->state().flashS->pflashStored.clear();
        sim->state().flashS->pflashValid = false;
        sim->state().configImage = sim::DefaultConfigImage();
        for (const sim::MemoryField& f : sim::TestTemplateFields()) sim->state().memory.Erase(f.address, f.size);
        // If the default image equalled the stored one, a restore that wrote nothing would still
        // pass. ASSERT_NE leaves only this function when it fails; the calling test goes on.
        ASSERT_NE(sim->state().configImage, stored);
    }

    // The values come in the order of the template's fields, so two snapshots can be compared
    // directly, one from before the wipe and one from after the restore.
    std::vector<uint32_t> IdentityMemory() {
        std::vector<uint32_t> v;
        for (const sim::MemoryField& f : sim::TestTemplateFields()) v.push_back(sim::ReadField(*sim, f));
        return v;
    }

    // P-Flash commands the controller received.
    int PFlashCommands() {
        int n = 0;
        // A frame counts when its hex text begins with report 08, byte 84 and one of the three
        // command codes; rfind with position 0 tests the beginning only.
        for (const std::string& f : rig.Report8Frames())
            for (uint8_t c : {proto::flashs::kPFlashRead, proto::flashs::kPFlashWrite, proto::flashs::kPFlashErase})
                if (f.rfind("08 84 " + HexUpper(c, 2), 0) == 0) ++n;
        return n;
    }

    bool ConsoleHas(const std::string& text) { return item.getConsole().find(text) != std::string::npos; }

public:
    // These are public because the arrange functions in BackupFailures reach them through an
    // ItemBackup&, and a test body, being in a derived class, may not use protected members
    // through a reference to the base. The rig must stay ahead of item, which holds a pointer to
    // its device.
    plattest::ScratchDir dir;
    itemtest::Rig rig;
    BackupItem item{&rig.device};
    sim::SimController* sim = nullptr;
    sim::Bytes stored;
};

TEST_F(ItemBackup, RoundTripBringsBackStoreRamAndIdentity) {
    Connect();
    // Read before the wipe, as the controller has no other copy to compare with later.
    const std::vector<uint32_t> identity = IdentityMemory();
    ASSERT_TRUE(item.BackupConfig(1900)) << item.getConsole();
    EXPECT_EQ(item.get_Errorcode(), 0u);
    EXPECT_TRUE(fs::exists(TestItem::BackupFilePath()));
    EXPECT_TRUE(sim->state().touchReporting);
    // The backup is protected and carries the authentication hash.
    const std::string text =
        cfgdoc::DecryptDocument(plat::ReadFile(TestItem::BackupFilePath()).value_or(""), cfgdoc::KeyRole::Document);
    EXPECT_NE(text.find(std::string("<AuthenticationHash>") + kAuthHash), std::string::npos);
    // Nothing of the template lies around in the clear.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "docs"), fs::directory_iterator()), 1);

    WipeController();
    ASSERT_TRUE(item.RestoreConfig(true, false, 1900)) << item.getConsole();
    {
        // The inner block gives the lock back before IdentityMemory() turns to the simulator
        // again.
        auto lock = sim->Lock();
        EXPECT_EQ(sim->state().flashS->pflashStored, stored);
        EXPECT_TRUE(sim->state().flashS->pflashValid);
        EXPECT_EQ(sim->state().configImage, stored);
    }
    EXPECT_EQ(IdentityMemory(), identity);
    EXPECT_TRUE(ConsoleHas("Updated successful !!"));
    // Only a restore that succeeds removes the backup; the failing restores below check that it is
    // kept.
    EXPECT_FALSE(fs::exists(TestItem::BackupFilePath()));
    const std::string readBack = plat::ReadFile(TestItem::RestoreDataFilePath()).value_or("");
    // Without this check an absent or empty file would pass the search for "<?xml" that follows.
    ASSERT_FALSE(readBack.empty());
    EXPECT_EQ(readBack.find("<?xml"), std::string::npos);  // encrypted despite its name
    EXPECT_TRUE(sim->state().touchReporting);
}

TEST_F(ItemBackup, TemplateOfALowerBuildIsUsedAndNoTemplateStopsBeforeTheStore) {
    Connect(itemtest::kFirmwareS - 3);
    EXPECT_TRUE(item.BackupConfig(1900)) << item.getConsole();

    // The template lives in this folder, so the next backup finds none. Clearing the transcript
    // drops the frames of the first backup, which would otherwise spoil the count of P-Flash
    // commands.
    fs::remove_all(dir / "conf");
    rig.sim->transcript().Clear();
    EXPECT_FALSE(item.BackupConfig(1900));
    EXPECT_EQ(item.get_Errorcode(), 1912u);
    EXPECT_EQ(item.get_ErrorMsg(), "Open Default XML File Error");
    EXPECT_TRUE(ConsoleHas("Warning: Open Default XML File Error !!\r\n"));
    EXPECT_EQ(PFlashCommands(), 0);
    EXPECT_EQ(item.Result(), kResultFail);

    // The argument selects the set of error codes and is not simply added to: the same failure
    // gives 1912 for 1900 but 1816 for 1800.
    EXPECT_FALSE(item.BackupConfig(1800));
    EXPECT_EQ(item.get_Errorcode(), 1816u);
}

// An account without a documents folder (a service user, a minimal
// install): the folder is made, private, and both operations pass.
TEST_F(ItemBackup, MissingDocumentsFolderIsMade) {
    const std::string documents = dir / "home/Documents";
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    Connect();
    ASSERT_TRUE(item.BackupConfig(1900)) << item.getConsole();
    EXPECT_EQ(TestItem::BackupFilePath().rfind(documents + "/", 0), 0u);
    EXPECT_EQ(fs::status(documents).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(item.RestoreConfig(true, false, 1900)) << item.getConsole();
    EXPECT_TRUE(fs::exists(documents + "/tmpRestoreData.xml"));
    EXPECT_TRUE(rig.prompts.boxes().empty());
    setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
}

TEST_F(ItemBackup, BackupFailures) {
    const struct {
        const char* what;
        std::function<void(ItemBackup&)> arrange;
        uint32_t code;
        const char* message;
        const char* line;
    } cases[] = {
        {"no random-access list", [](ItemBackup& t) { t.rig.device.set_RandomAccessParameters({}); }, 1918,
         "Identification Parameters Is Null", "Warning: Identification Parameters Is Null !!\r\n"},
        // Neither the documents folder nor the data folder can be made
        // under a regular file.
        {"document not writable",
         [](ItemBackup& t) {
             plat::WriteFileAtomic(t.dir / "file", "x");
             setenv("XDG_DOCUMENTS_DIR", (t.dir / "file/docs").c_str(), 1);
             setenv("XDG_DATA_HOME", (t.dir / "file/data").c_str(), 1);
         },
         1919, "Saving XML File Error", "Warning: SaveXmlFile error !!\r\n"},
        // Last, as it stays installed. Family S reports no status for its P-Flash read (an empty store
        // cannot be told apart); a read command the controller refuses is
        // the engine's send failure.
        {"P-Flash read refused",
         [](ItemBackup& t) {
             auto inner = std::make_shared<sim::SimController::SetFn>();
             *inner = t.sim->HandleSetFeature(8, [inner](sim::Port port, const sim::Bytes& r) {
                 if (r.size() > 2 && r[1] == 0x84 && r[2] == proto::flashs::kPFlashRead) return false;
                 return (*inner)(port, r);
             });
         },
         1915, "Reading Parameters Error", "Error in reading the parameters from Flash.\r\nError code = 6\r\n"},
    };
    Connect();
    const std::vector<RandomAccessParameter> list = rig.device.get_RandomAccessParameters();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto lock = sim->Lock();
            sim->state().flashS->pflashValid = true;
        }
        rig.device.set_RandomAccessParameters(list);
        setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
        item.Reset();
        c.arrange(*this);
        EXPECT_FALSE(item.BackupConfig(1900));
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_EQ(item.get_ErrorMsg(), c.message);
        EXPECT_TRUE(ConsoleHas(c.line)) << item.getConsole();
        EXPECT_TRUE(sim->state().touchReporting);
    }
    setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
}

TEST_F(ItemBackup, RefusedAuthenticityCheckShowsItsBoxAndSwitchesTouchBackOn) {
    Connect();
    // The controller's answer to the challenge does not hold.
    sim->faults().Arm(sim::Fault::CorruptReply(0xF4, 5));
    EXPECT_FALSE(item.BackupConfig(1900));
    EXPECT_TRUE(rig.prompts.Saw("Security Key Feedback Error !!"));
    // No P-Flash command was sent, so the check comes before the store is read.
    EXPECT_EQ(PFlashCommands(), 0);
    EXPECT_FALSE(fs::exists(TestItem::BackupFilePath()));
    EXPECT_TRUE(sim->state().touchReporting);
}

TEST_F(ItemBackup, RestoreWithoutRandomAccessListSkipsItsWrites) {
    Connect();
    ASSERT_TRUE(item.BackupConfig(1900));
    WipeController();
    // Emptied only after the backup, which refuses an empty list with 1918; the restore accepts it
    // and leaves the four erased fields at 0.
    rig.device.set_RandomAccessParameters({});
    EXPECT_TRUE(item.RestoreConfig(true, false, 1900)) << item.getConsole();
    EXPECT_EQ(IdentityMemory(), std::vector<uint32_t>(4, 0));
}

TEST_F(ItemBackup, UnwritableEntryFailsTheRestoreAfterTheOthersWereWritten) {
    Connect();
    const std::vector<uint32_t> identity = IdentityMemory();
    ASSERT_TRUE(item.BackupConfig(1900));
    WipeController();
    RandomAccessParameter broken;
    broken.set_Name("Broken");
    broken.set_Group("Identification");
    broken.set_UIType(ra::kBase64);
    // Not valid Base64, so this entry cannot be turned into bytes to write.
    broken.set_Value("!!!");
    // A reference to the device's own list. The broken entry goes to the front, so the identity
    // values checked below can only be right if the loop carries on after a failed entry.
    auto& list = rig.device.get_RandomAccessParameters();
    list.insert(list.begin(), broken);
    EXPECT_FALSE(item.RestoreConfig(true, false, 1900));
    EXPECT_EQ(item.get_Errorcode(), 1922u);
    EXPECT_EQ(item.get_ErrorMsg(), "Writing Identification Parameters Error");
    EXPECT_TRUE(ConsoleHas("Warning: Impossible to update parameter.\r\n"));
    EXPECT_EQ(IdentityMemory(), identity);
    EXPECT_FALSE(sim->state().flashS->pflashValid);  // stopped before the store
    // The backup stays for another attempt, and the console says where.
    EXPECT_TRUE(fs::exists(TestItem::BackupFilePath()));
    EXPECT_TRUE(ConsoleHas("The backup of the parameters is kept in " + TestItem::BackupFilePath()));
    EXPECT_TRUE(sim->state().touchReporting);
}

TEST_F(ItemBackup, LegacyFirmwareStopsAfterTheRamWrite) {
    Connect();
    ASSERT_TRUE(item.BackupConfig(1900));
    WipeController();
    // Changed after the backup, so that only the restore sees the legacy id.
    rig.device.set_firmwareId(2);
    EXPECT_FALSE(item.RestoreConfig(true, false, 1900));
    EXPECT_EQ(item.get_Errorcode(), 1002u);
    EXPECT_EQ(item.get_ErrorMsg(), "Not support legacy model");
    EXPECT_TRUE(ConsoleHas("Warning: P-Flash feature is not supported in this version.\r\n"));
    auto lock = sim->Lock();
    // RAM already holds the restored image while the store is still invalid, which places the stop
    // between the two writes.
    EXPECT_EQ(sim->state().configImage, stored);
    EXPECT_FALSE(sim->state().flashS->pflashValid);
}

TEST_F(ItemBackup, DifferingReadBackFailsTheComparisonAndKeepsTheBackup) {
    Connect();
    ASSERT_TRUE(item.BackupConfig(1900));
    WipeController();
    // From now on the controller reports row 3 with another value.
    auto inner = std::make_shared<sim::SimController::ReadFn>();
    *inner = sim->HandleFramedRead(0x61, [inner](uint32_t address, uint32_t length) {
        std::optional<sim::Bytes> b = (*inner)(address, length);
        // The data of row 3 begins at byte 3 * 6 + 4 = 22, so shorter replies pass unchanged.
        // Flipping the lowest bit gives a different value whatever was there.
        if (b && b->size() > 3 * 6 + 4) (*b)[3 * 6 + 4] ^= 0x01;
        return b;
    });
    EXPECT_FALSE(item.RestoreConfig(true, false, 1900));
    EXPECT_EQ(item.get_Errorcode(), 1931u);
    EXPECT_EQ(item.get_ErrorMsg(), "Comparing XML Error");
    EXPECT_TRUE(ConsoleHas("Warning: CompareXML error !!\r\n"));
    EXPECT_TRUE(fs::exists(TestItem::BackupFilePath()));

    // A restore whose backup is gone or was not made by a backup.
    fs::remove(TestItem::BackupFilePath());
    // With the backup file gone the restore fails on the file; 1800 again selects the other set of
    // codes.
    EXPECT_FALSE(item.RestoreConfig(true, false, 1800));
    EXPECT_EQ(item.get_Errorcode(), 1824u);
    EXPECT_TRUE(ConsoleHas("Warning: File error (file may be corrupted) !!\r\n"));
}

}  // namespace
