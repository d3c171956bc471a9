// The library's entries against a simulated family S controller on the
// fixture bus, on the virtual clock: the calibration's whole conversation
// (found, identified, template loaded, calibration read, written and
// stored in the parameter store), the panel-shift fit and the failure
// values without a session.
#include "device_api/Entries.h"
#include "device_api/Session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "parameters/ConfigDocumentRows.h"
#include "parameters/ConfigDocumentStore.h"
#include "parameters/DefaultConfigTable.h"
#include "parameters/HeadedParameters.h"
#include "platform/Console.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/tests/ScratchDir.h"
#include "platform/text/NumberText.h"
#include "simulator/FixtureAttach.h"
#include "simulator/device_memory.h"
#include "simulator/flash/FlashS.h"
#include "simulator/image_config.h"

namespace {

// The same id as Controllers.VendorId1 in the settings of SetUp, there written as 1a2b.
constexpr uint16_t kVid = 0x1A2B;
// Shared by the simulated controller, the template's file name and the id check in Open, so the
// three agree.
constexpr uint32_t kFirmware = 0x13302025;

// The template rows: the random-access identity block and the default
// table, the rows the simulated controller holds.
std::string TemplateRows() {
    std::string text = "header,FirmwareName,S1.3.30\n";
    // Every default written here is zero, so a nonzero value seen later was read from controller
    // memory. Kind 2 takes a plain 0, the others a hex zero of two digits per byte: size 4 gives
    // 0x00000000.
    for (const sim::MemoryField& f : sim::TestTemplateFields())
        text += "random," + f.group + ",,\"" + f.name + "\",\"" + f.name + "\"," + std::to_string(f.kind) + "," +
                Hex0x(f.address, 8) + "," + (f.kind == 2 ? "0" : Hex0x(0u, 2 * f.size)) + "," + std::to_string(f.size) +
                ",false\n";
    // The limits 0x0000 to 0xFFFF span all 16-bit patterns, so calibration values with the top bit
    // set, such as 0xFFF0, are accepted.
    for (const DefaultConfigRow& r : DefaultConfigRows())
        text += "param,Config,,\"" + std::string(r.name) + "\",\"" + r.label + "\",1," + std::to_string(r.chip) + "," +
                Hex0x(r.adr, 4) + "," + Hex0x(r.data, 4) + ",2,0x0000,0xFFFF,false\n";
    return text;
}

// Prompts and console are fixture members registered by address in process-wide slots, so TearDown
// must take them out before the fixture is destroyed.
class DeviceApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetSettings(plat::Settings::FromText(
            "Controllers.VendorId1 = 1a2b\nSoftResetGuard = 5a5a\nFlashLockCode = c0ffee\nFlashUnlockCode = 0badc0\n"
            "DeviceAuthSecret = 00112233445566778899aabbccddeeff\n"
            "TemplateKey = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\nDocumentKey = 102132435465768798a9bacbdcedfe0f\n"
            "DocumentIV = 0123456789abcdef\nTempDir = " +
            m_dir.path() + "/temp\n"));
        plat::SetPrompts(&m_prompts);
        plat::SetConsole(&m_console);
        plat::dispatcher();
        sim::Profile p = sim::Profile::FamilyS(kFirmware, true, kVid);
        p.id.hardwareId = 0x00C0FFEE;
        p.id.serialNo = 4711;
        m_c = &m_bench.Add(p);
        // Held to the end of SetUp, covering the identity memory and both panel sizes.
        auto lock = m_c->Lock();
        sim::InstallIdentityMemory(*m_c);
        // Written into the simulated controller, not the template; the first test expects this
        // 2210 back through the parameter table.
        sim::SetConfigValue(*m_c, "Phy_W_mm(x10)", 2210);
        sim::SetConfigValue(*m_c, "Phy_H_mm(x10)", 1250);
    }
    void TearDown() override {
        // The session goes first, while the console, prompts and settings it may use are still in
        // place. A test that already released it just gets 0 here.
        ReleaseDevice();
        plat::SetConsole(nullptr);
        plat::SetPrompts(nullptr);
        plat::SetSettings(plat::Settings::FromText(""));
    }

    std::string WriteTemplate() {
        std::filesystem::create_directories(m_dir.path() + "/conf");
        // The path is built from the firmware id, and the document is protected with the template
        // key set in SetUp.
        const std::string path = cfgdoc::TemplatePath(m_dir.path(), kFirmware);
        EXPECT_TRUE(plat::WriteFileAtomic(
            path, cfgdoc::BuildProtectedDocument(TemplateRows(), cfgdoc::KeyRole::Template), 0600));
        return path;
    }

    // The calibration's way in: ids, open, identify, check, template.
    void Open() {
        // The steps are ordered: ids before findDevice, identification before the firmware id is
        // compared, and the template last, since its load also reads the configuration image.
        // Steps the later ones rest on use ASSERT, the others EXPECT.
        ASSERT_EQ(Init(0), 0);
        setMyUniqueId("");
        setMyUsbVid(kVid);
        setMyUsbPid(m_c->profile().productId);
        setMyUsbPid_DBG(m_c->profile().productId);
        ASSERT_EQ(findDevice(0), 1);
        ASSERT_NE(isDeviceAttached(0), 0);
        EXPECT_EQ(WakeUp_Device(0), 1);
        EXPECT_EQ(readFeatureReport(), 1);
        EXPECT_STREQ(get_ControllerType(), "S");
        ASSERT_EQ(Vnd_Check_HashCode(), 1);
        ASSERT_EQ(get_firmwareId(), kFirmware);
        ASSERT_EQ(LoadXMLS_Conf(WriteTemplate().c_str(), 1), 1) << GetLastErrorText();
    }

    uint16_t SimValue(const std::string& name) {
        auto lock = m_c->Lock();
        // The fallback 0xDEAD differs from every value the tests expect, so a missing name fails
        // the comparison.
        return sim::ConfigValueOr(*m_c, name, 0xDEAD);
    }

    plattest::ScratchDir m_dir;
    sim::SimBench m_bench;
    sim::SimController* m_c = nullptr;
    plat::ScriptedPrompts m_prompts;
    plat::CaptureConsole m_console;
};

TEST_F(DeviceApiTest, FoundIdentifiedLoadedAndGated) {
    Open();
    EXPECT_EQ(get_DeviceBootReady(), 1);
    // Here 0 is the good answer and 1 the failure, the reverse of entries such as tx_usb.
    EXPECT_EQ(CheckModel(), 0);
    EXPECT_EQ(get_ProtocolVersion(), 1);
    // The text agrees with the id 0x13302025: the digits 1330 appear as 1.3.30, and the low byte
    // 0x25 is 37.
    EXPECT_STREQ(get_fwIdString(), "S1.3.30 (r37)");
    EXPECT_GT(get_Params_Count(), 100);
    EXPECT_EQ(get_Params_Value("Phy_W_mm(x10)"), 2210);
    // An unknown name reads as 0, so a caller cannot tell it from a parameter whose value is 0.
    EXPECT_EQ(get_Params_Value("no such row"), 0);
    // The identity block of the template, read from controller memory.
    ASSERT_EQ(get_RandomAccessCount(), 4);
    EXPECT_STREQ(get_RandomAccessName(0), "Hardware ID");
    // The read must come before the value is fetched, since the template itself supplied zero. The
    // expected text is the profile's hardware id, padded to eight digits.
    EXPECT_EQ(readRandomAccessParameter(0), 1);
    EXPECT_STREQ(get_RandomAccessValue(0), "0x00c0ffee");
}

TEST_F(DeviceApiTest, CalibrationIsWrittenAndStored) {
    Open();
    // 0x4000 is 1.0 in the coefficients' fixed point, the neutral scale.
    EXPECT_EQ(get_Params_Value("CALIBRATION_A00"), 0x4000);
    set_DebugInterfaceOpen(0);
    EXPECT_EQ(ControllerStartDebugInterface(), 1);
    // Each name gets a different value, so two swapped rows would show. 0xFFF0 and 0xFF00 are the
    // 16-bit patterns of -16 and -256, passed as positive numbers.
    const struct {
        const char* name;
        int32_t value;
    } values[] = {{"CALIBRATION_A00", 0x4100}, {"CALIBRATION_A01", 0xFFF0}, {"CALIBRATION_A10", 0x0010},
                  {"CALIBRATION_A11", 0x3F00}, {"CALIBRATION_B0", 0x0123},  {"CALIBRATION_B1", 0xFF00}};
    for (const auto& v : values) EXPECT_EQ(set_Params_Value(v.name, v.value), 1) << v.name;
    // Setting values changes the table on this side; this transfer brings them to the controller,
    // which is why the next loop looks into the simulator and not the table.
    ASSERT_EQ(tx_usb(), 1);
    for (const auto& v : values) EXPECT_EQ(SimValue(v.name), v.value) << v.name;
    EXPECT_EQ(UpdateConfiguration(), 1);

    // The flash entries report success as 0. Both operations run between enable and disable, and
    // afterwards the stored copy must equal the controller's configuration image.
    ASSERT_EQ(MOD_EnableFlash(), 0);
    EXPECT_EQ(PFlashOperation(2), 0);
    EXPECT_EQ(PFlashOperation(1), 0);
    EXPECT_EQ(MOD_DisableFlash(), 0);
    EXPECT_EQ(ControllerStopDebugInterface(), 1);
    {
        // The inner scope drops the lock before the next transfer.
        auto lock = m_c->Lock();
        EXPECT_TRUE(m_c->state().flashS->pflashValid);
        EXPECT_EQ(m_c->state().flashS->pflashStored, m_c->state().configImage);
    }
    // Read back into the table from the controller.
    set_Params_Value("CALIBRATION_B0", 0);
    // The table's B0 was just set to 0 without a transfer, so 0x0123 can only have come from the
    // controller.
    EXPECT_EQ(rx_usb(), 1);
    EXPECT_EQ(get_Params_Value("CALIBRATION_B0"), 0x0123);
}

TEST_F(DeviceApiTest, PanelShiftFitThroughTheEntries) {
    // A session is enough here: the fit works on the session's point tables, so no device is
    // opened.
    ASSERT_EQ(Init(0), 0);
    const int32_t targets[4][2] = {{1280, 1707}, {31488, 1707}, {1280, 31061}, {31488, 31061}};
    ASSERT_EQ(InitSequence(4), 1);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(set_TargetedXY(k, targets[k][0], targets[k][1]), 1);
    // Every touch 160 units right of its target, two samples each.
    for (int k = 0; k < 4; ++k) {
        // Offsets of 150 and 170 average to 160. Indices restart at 0 for each point because
        // ComputeSequence empties the ring.
        set_ReceivedXY(0, targets[k][0] + 150, targets[k][1]);
        set_ReceivedXY(1, targets[k][0] + 170, targets[k][1]);
        ASSERT_EQ(ComputeSequence(k), 1);
        EXPECT_EQ(get_AveragedX(k), targets[k][0] + 160);
    }
    ASSERT_EQ(PanelShift_Cal(4, 221, 125), 1);
    // Each output starts at a value other than the expected one, so an output left unwritten fails
    // its check.
    int16_t a00 = 0, a01 = 1, a10 = 1, a11 = 0, b0 = 0, b1 = 1;
    float angle = 1;
    ASSERT_EQ(PanelShift_CalResult(&a00, &a01, &a10, &a11, &b0, &b1, &angle), 1);
    EXPECT_EQ(a00, 0x4000);
    EXPECT_EQ(a11, 0x4000);
    EXPECT_EQ(a01, 0);
    EXPECT_EQ(a10, 0);
    // The fit maps touches back onto targets: with neutral scale, removing a shift of 160 to the
    // right takes an offset of -160.
    EXPECT_EQ(b0, -160);
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(angle, 0.0f);

    // Every touch on one spot: no fit, no result.
    InitSequence(4);
    // Four equal averages carry no information on scale or direction, so the coefficients cannot
    // be determined.
    for (int k = 0; k < 4; ++k) {
        set_TargetedXY(k, targets[k][0], targets[k][1]);
        set_ReceivedXY(0, 5000, 5000);
        ComputeSequence(k);
    }
    EXPECT_EQ(PanelShift_Cal(4, 221, 125), 0);
    // The earlier good fit must not show through: Calibrate drops the last result before it tries
    // a new one.
    EXPECT_EQ(PanelShift_CalResult(&a00, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Out-of-range points are refused.
    EXPECT_EQ(InitSequence(0), 0);
    // The refused InitSequence(0) left the four-point tables alone, so 4 is the first index past
    // them; 150 is the first past the ring.
    EXPECT_EQ(set_TargetedXY(4, 0, 0), 0);
    EXPECT_EQ(set_ReceivedXY(150, 0, 0), 0);
}

TEST_F(DeviceApiTest, FailureValuesWithoutASessionOrADevice) {
    // No session yet.
    EXPECT_EQ(CheckModel(), 1);
    EXPECT_EQ(get_firmwareId(), 0u);
    EXPECT_STREQ(get_ControllerType(), "");
    // The failure value depends on the entry: 100 here, -1 for the flash mode entries, 0 or an
    // empty text for the getters above.
    EXPECT_EQ(PFlashOperation(2), 100);
    EXPECT_EQ(MOD_EnableFlash(), -1);
    EXPECT_EQ(IsInFlashMode(), -1);
    EXPECT_EQ(ReleaseDevice(), 0);
    EXPECT_STREQ(ListVersion(), "KVX431X_S V1.0.2.2");

    // A session without a device, and a template that is not there: the
    // exception stays inside, its text is kept.
    ASSERT_EQ(Init(0), 0);
    EXPECT_EQ(isDeviceAttached(0), 0);
    // Index 7 names no channel and gives the same 0 as a channel without a device.
    EXPECT_EQ(isDeviceAttached(7), 0);
    EXPECT_EQ(CheckModel(), 1);
    // Nothing wrote this file, so the load throws inside and the entry answers 0.
    EXPECT_EQ(LoadXMLS_Conf((m_dir.path() + "/conf/Config-1").c_str(), 1), 0);
    EXPECT_STRNE(GetLastErrorText(), "");
    EXPECT_EQ(get_DeviceBootReady(), 0);
    // 1 because a session existed; the same call returned 0 above, before Init.
    EXPECT_EQ(ReleaseDevice(), 1);
}

TEST(DeviceSession, CalibrationAndPanelSizeAsHeadedRecords) {
    plat::CaptureConsole console;
    plat::SetConsole(&console);
    // Built directly and not through Init, so the process-wide session is not involved.
    devapi::Session s;
    HeadedParameters& headed = s.device().m_HeadedParameters;
    // These are the ids of the name table in Session.cpp; a name resolves to a record just when
    // its id is present here.
    for (uint16_t uid : {13, 14, 78, 79, 80, 81, 82, 83}) {
        HeadedParameter p;
        p.set_Value("0x0000");
        headed.Add(uid, p);
    }
    headed.Find(13)->set_Value("2210");
    // Below the firmware that keeps them as records the names are the
    // table's (which is empty here).
    s.device().set_firmwareId(0x13302025);
    // The records exist, but the firmware gate closes first, and the empty table then knows
    // neither name.
    EXPECT_FALSE(s.GetParameter("Phy_W_mm(x10)"));
    EXPECT_FALSE(s.SetParameter("CALIBRATION_A00", 0x4100));

    s.device().set_firmwareId(0x25302025);
    EXPECT_EQ(s.GetParameter("Phy_W_mm(x10)"), 2210);
    EXPECT_TRUE(s.SetParameter("CALIBRATION_A00", 0x4100));
    EXPECT_TRUE(s.SetParameter("CALIBRATION_B0", 0xFFF4));  // the 16-bit pattern of -12
    EXPECT_EQ(headed.Find(78)->get_Value(), "0x4100");
    // A signed record keeps decimal text, while the unsigned one above keeps hex.
    EXPECT_EQ(headed.Find(82)->get_Value(), "-12");
    EXPECT_EQ(s.GetParameter("CALIBRATION_B0"), 0xFFF4);
    EXPECT_FALSE(s.SetParameter("no such row", 1));
    plat::SetConsole(nullptr);
}

}  // namespace
