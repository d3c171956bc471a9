// The connection, the identity display and the batch commands against
// simulated controllers on the fixture bus, on the virtual clock.
#include "shell/MainForm.h"

#include "controller/flash/Flash.h"
#include "parameter_window/DeviceParameters.h"
#include "platform/Console.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/hid/HidNames.h"
#include "platform/tests/FdCapture.h"
#include "shell/tests/ShellTestSupport.h"
#include "simulator/FixtureAttach.h"
#include "simulator/image_config.h"
#include "test_program/ProcessState.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace BrisvaneGUI;
using namespace shelltest;

// The replacement keeps the separator and the CR LF, so an expected text can append kStamp
// straight to a message and go on with the next line. It is used as a regex_replace format, where
// "$" would be special; it holds none.
const std::string kStamp = " - <time>\r\n";

// The console text with every time stamp replaced by "<time>".
std::string Unstamped(const std::string& text) {
    // The pattern includes the CR LF, so only a stamp that ends a line is replaced. A line without
    // a stamp, such as "FWID: 37\r\n", comes through unchanged and can be compared exactly. The
    // static expression is built once for all calls.
    static const std::regex stamp(R"( - \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\r\n)");
    return std::regex_replace(text, stamp, kStamp);
}

// Tests keep their MainForm in a local variable, so the form is destroyed before TearDown unhooks
// the console and prompts and before the simulated bench goes away. A form held as a member here
// would outlive TearDown.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Month, day, hour, minute and second all have one digit, so a stamp matches the two-digit
        // pattern of Unstamped only if it is padded with zeros.
        m_bench.clock.SetLocal({2026, 3, 2, 9, 5, 3});
        plat::SetSettings(plat::Settings::FromText(SettingsText(m_dir.path() + "/temp")));
        plat::SetConsole(&m_console);
        plat::SetPrompts(&m_prompts);
        // The batch flags, g_ProcessGoing and p_uniqueIdStr are process globals. A form started
        // with arguments by an earlier test may have changed them, so each test resets them before
        // it builds its own form.
        p_RunBatchFile = false;
        p_RunBatch_VidPid = false;
        p_RunBatch_Vid = 0;
        p_RunBatch_Pid = 0;
        p_RunBatch_Recovery = false;
        g_ProcessGoing = false;
        p_uniqueIdStr.clear();
    }
    // The console and prompts are registered as pointers to members of this fixture, which is
    // destroyed right after TearDown. Without the two null settings the process would keep
    // dangling pointers. The line-ending mode is process-wide too: the windowed test expects a
    // bare line feed where batch runs give CR LF.
    void TearDown() override {
        plat::SetConsole(nullptr);
        plat::SetPrompts(nullptr);
        plat::SetConsoleCrLf(false);
        plat::SetSettings(plat::Settings::FromText(""));
    }

    // A family S controller holding the fingerprints in its configuration
    // image and its identity in memory.
    sim::SimController& AddFamilyS(uint32_t firmwareId = kFamilySFirmware, uint16_t pid = 0x0001, uint16_t id1 = 0x0012,
                                   uint16_t id2 = 0xABCD) {
        sim::Profile p = sim::Profile::FamilyS(firmwareId, true, kVid);
        p.productId = pid;
        // These two values come back in the windowed test as "00C0FFEE" and "4711", through the
        // memory that InstallIdentityMemory fills below.
        p.id.hardwareId = 0x00C0FFEE;
        p.id.serialNo = 4711;
        // The counter is raised first, so the ports are "1-1", "1-2" and so on. Controllers with
        // equal vendor and product ids still differ by port, which the device path test relies on.
        p.usbPort = "1-" + std::to_string(++m_controllers);
        sim::SimController& c = m_bench.Add(p);
        // Held until the function returns, so the three changes below appear as one to any thread
        // that takes the same lock.
        auto lock = c.Lock();
        sim::SetConfigValue(c, "XMLS_ID1", id1);
        sim::SetConfigValue(c, "XMLS_ID2", id2);
        sim::InstallIdentityMemory(c);
        return c;
    }

    // Writes the template numbered n into the scratch directory and returns its path. Tests choose
    // n to steer the search: the exact firmware id, a lower revision, or zero.
    std::string Template(uint32_t n, const std::string& rows = RowList("S1.3.30")) {
        return WriteTemplate(m_dir.path(), n, rows);
    }

    // The constructor does the whole start-up: it connects and, with batch arguments, runs the
    // command. Controllers, templates, faults and captures must therefore be in place before Start
    // is called, and the results can be checked as soon as it returns.
    std::unique_ptr<MainForm> Start(const std::vector<std::string>& args) {
        StartupHost host{" (WIN 8)", 1920, 1080, m_dir.path()};
        return std::make_unique<MainForm>(PadArguments(args), host);
    }

    // The boxes pile up for the whole test, in the order shown. Clearing the console does not
    // clear them.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> out;
        for (const plat::MessageBoxRequest& b : m_prompts.boxes()) out.push_back(b.text);
        return out;
    }

    ScratchDir m_dir;
    sim::SimBench m_bench;
    // Counts only the controllers added through AddFamilyS; one added straight to the bench keeps
    // the port of its profile.
    int m_controllers = 0;
    plat::CaptureConsole m_console;
    plat::ScriptedPrompts m_prompts;
};

TEST_F(ConnectionTest, InformationCommandPrintsExactlyFourLines) {
    AddFamilyS();
    Template(kFamilySFirmware);
    auto form = Start({"info", "3", "1", "1a2b", "0001", ""});
    // The status is 1 after a successful command as well as after a failed one in these tests, so
    // only the output tells the two apart.
    EXPECT_EQ(form->ExitStatus(), 1);
    // Compares the separate writes rather than the joined text, so the division into four writes
    // is fixed as well as the wording.
    EXPECT_EQ(m_console.writes(), (std::vector<std::string>{
                                      " \r\n",
                                      "Vid: 1A2B     Pid: 0001\r\n",
                                      "FWID: 37     XML_ID1: 0012     XML_ID2: ABCD\r\n",
                                      " \r\n",
                                  }));
    EXPECT_TRUE(m_prompts.boxes().empty()) << ::testing::PrintToString(BoxTexts());
    EXPECT_FALSE(g_ProcessGoing);
}

TEST_F(ConnectionTest, DevicePathFilterChoosesTheController) {
    // Two controllers of the same ids on two ports; the touch utility names
    // the second by its instance id.
    AddFamilyS(kFamilySFirmware, 0x0001, 0x0011, 0x1111);
    // The fingerprints differ from those of the first controller, and they are the only part of
    // the output that shows which of the two was opened.
    sim::SimController& second = AddFamilyS(kFamilySFirmware, 0x0001, 0x0022, 0x2222);
    ASSERT_NE(second.profile().usbPort, m_bench.controller(0).profile().usbPort);
    Template(kFamilySFirmware);
    const std::string instance = plat::hid::UniqueIdOfPath(m_bench.attachment(1).Paths()[0]);
    // An empty id would leave nothing to filter by, and the test would no longer show that the
    // path decides.
    ASSERT_FALSE(instance.empty());
    auto form = Start({"info", "3", "1", "1a2b", "0001", instance});
    EXPECT_EQ(m_console.text(),
              " \r\nVid: 1A2B     Pid: 0001\r\nFWID: 37     XML_ID1: 0022     XML_ID2: 2222\r\n \r\n");
}

TEST_F(ConnectionTest, WindowedConnectionShowsTheIdentity) {
    // Any product id of the first vendor: the real one is shown.
    sim::SimController& c = AddFamilyS(kFamilySFirmware, 0x0042);
    // Looks through the controller's command log, under its lock, for the given code with value
    // 0xFF. The log is cumulative, so a code absent before DeviceDisconnect and present after it
    // must have been sent by the disconnection.
    auto sent = [&c](uint16_t code) {
        auto lock = c.Lock();
        for (const sim::CommandLogEntry& e : c.state().commands)
            if (e.code == code && e.value == 0xFF) return true;
        return false;
    };
    // Only the template of a revision 7 lower is there.
    const std::string path = Template(kFamilySFirmware - 7);
    auto form = Start({});
    ASSERT_FALSE(form->ExitStatus());
    // The controller has revision 37 and the template 30, so the search has to step down seven
    // times before it finds this file.
    EXPECT_EQ(form->m_XMLConfigPath, path);
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
    EXPECT_EQ(form->richTextBox_Console.Text, "DUT (VID=0x1A2B, PID=0x0042) is connected !");
    // The revision shown is the controller's own 37, not the 30 of the template in use.
    EXPECT_EQ(form->textBox_Model.Text, "F/W ID : S1.3.30 (r37)");
    EXPECT_EQ(form->GetChipModel(), 0x700u);
    EXPECT_EQ(form->textBox_SN.Text, "4711");
    EXPECT_EQ(form->textBox_HWID.Text, "00C0FFEE");
    EXPECT_EQ(form->textBox_XmlID1.Text, "0012");
    EXPECT_EQ(form->textBox_XmlID2.Text, "ABCD");
    EXPECT_TRUE(form->m_BrisvaneDevice->get_DeviceBootReady());
    EXPECT_FALSE(form->m_BrisvaneDevice->DSP_Stopped);
    EXPECT_EQ(form->m_BrisvaneDevice->get_RebootDevice(), REBOOT_IDLE);
    EXPECT_TRUE(sent(devcmd::kTouchOn));
    EXPECT_FALSE(sent(devcmd::kTouchOff));
    // Windowed start-up writes the firmware revision as a plain line.
    EXPECT_EQ(Unstamped(m_console.text()), "FWID: 37\n");
    // No file is chosen: the job groups stay disabled.
    EXPECT_FALSE(form->button_Xml_Update.Enabled);
    EXPECT_FALSE(form->button_Bin_Update.Enabled);

    // Touch-off can reach the controller only while the channel is open, so it has to be sent
    // before the closing checked below. Everything read from the old controller is then cleared.
    form->DeviceDisconnect();
    EXPECT_TRUE(sent(devcmd::kTouchOff));
    EXPECT_EQ(form->StartAlgo.Text, "OPEN");
    EXPECT_EQ(form->richTextBox_Console.Text, "Unload device !");
    EXPECT_EQ(form->m_XMLConfigPath, "");
    EXPECT_TRUE(form->m_BrisvaneDevice->DSP_Stopped);
    EXPECT_EQ(form->m_BrisvaneDevice->get_firmwareId(), 0u);
    EXPECT_FALSE(form->m_BrisvaneDevice->m_HidTouch.isDeviceAttached());
    EXPECT_TRUE(form->m_BrisvaneDevice->m_Parameters.isEmpty());
    EXPECT_EQ(form->textBox_SN.Text, "");

    // OPEN again: the whole connection is repeated.
    EXPECT_TRUE(form->CheckDeviceConnect());
    EXPECT_EQ(form->textBox_XmlID2.Text, "ABCD");
    // The cell tells the two ways apart: the connection made at start-up leaves it idle, a later
    // CheckDeviceConnect leaves it at reconnected.
    EXPECT_EQ(form->m_BrisvaneDevice->get_RebootDevice(), REBOOT_RECONNECTED);
}

TEST_F(ConnectionTest, FileChosenBeforeConnectingEnablesItsGroupOnConnection) {
    AddFamilyS();
    Template(kFamilySFirmware);
    auto form = Start({});
    form->DeviceDisconnect();
    form->m_XmlFullName = m_dir.path() + "/p.xmls";
    // Not called again after this, so the enabling seen below has to come from CheckDeviceConnect
    // itself. The file named above is never created; the name is enough to enable the group.
    form->updateModelStatus(3);
    EXPECT_FALSE(form->button_Xml_Update.Enabled) << "no model while disconnected";
    ASSERT_TRUE(form->CheckDeviceConnect());
    EXPECT_TRUE(form->button_Xml_Update.Enabled);
    EXPECT_TRUE(form->checkBox4.Enabled);
    EXPECT_FALSE(form->button_Bin_Update.Enabled);
}

TEST_F(ConnectionTest, BatchStartUpLinesAndCommands) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        // Command 9: the start-up line, then the parameter error.
        {{m_dir.path() + "/p.xmls", "9"}, "FWID: 37\r\nParameters error !" + kStamp},
        // A "%" in a path is printed as itself.
        {{"fw%d%s%n.bin", "1"}, "FWID: 37\r\nFile not found: fw%d%s%n.bin" + kStamp},
        {{"missing.xmls", "2", "1"}, "FWID: 37\r\nFile not found: missing.xmls" + kStamp},
    };
    AddFamilyS();
    Template(kFamilySFirmware);
    // This file exists, so the first case fails on its command number. The other two cases name
    // files that do not exist and stop there.
    plat::WriteFileAtomic(m_dir.path() + "/p.xmls", "x");
    for (const Case& c : cases) {
        // Cleared before Start because the constructor already writes. The form ends with each
        // pass, which leaves the controller free for the next one.
        m_console.Clear();
        auto form = Start(c.args);
        EXPECT_EQ(form->ExitStatus(), 1) << c.args[0];
        EXPECT_EQ(Unstamped(m_console.text()), c.out) << c.args[0];
    }
}

TEST_F(ConnectionTest, BatchJobCommandsCheckTheirSubFlag) {
    AddFamilyS();
    Template(kFamilySFirmware);
    const std::string file = m_dir.path() + "/fw.bin";
    // Both commands get the same existing file, so no case can end at "File not found" before its
    // sub-flag is looked at.
    plat::WriteFileAtomic(file, "image");
    struct Case {
        const char* command;
        const char* subFlag;
        std::string last;
    } cases[] = {
        {"1", "abc", "Parameters error !" + kStamp},
        {"2", "1x", "Parameters error !" + kStamp},
        // The jobs themselves are not part of this build: nothing was
        // updated, and the command says so.
        {"1", "7", "Bin Update Failed !" + kStamp},
        {"2", "31", "Xml Update Failed !" + kStamp},
    };
    for (const Case& c : cases) {
        m_console.Clear();
        // Takes standard error for this pass only; its text is not checked.
        plattest::FdCapture err(2);
        auto form = Start({file, c.command, c.subFlag});
        EXPECT_EQ(form->ExitStatus(), 1);
        const std::string out = Unstamped(m_console.text());
        // The sizes are unsigned: with a shorter output the subtraction below would wrap round and
        // substr would throw, so the test stops here instead.
        ASSERT_GE(out.size(), c.last.size());
        EXPECT_EQ(out.substr(out.size() - c.last.size()), c.last) << c.command << " " << c.subFlag;
        EXPECT_EQ(out.find("Pass"), std::string::npos);
    }
}

TEST_F(ConnectionTest, FailedAuthenticityAtTheCommandPrintsNothingAndSaysWhyOnStandardError) {
    sim::SimController& c = AddFamilyS();
    Template(kFamilySFirmware);
    // The connection's check passes, the command's check gets a bad reply.
    c.faults().Arm(sim::Fault::CorruptReply(0xF4, 5, 2));
    plattest::FdCapture err(2);
    auto form = Start({"info", "3", "1", "1a2b", "0001"});
    const std::string diagnostics = err.Text();
    EXPECT_EQ(form->ExitStatus(), 1);
    // Not even the opening blank line of the information command appears, so the check comes
    // before the first of its four writes.
    EXPECT_EQ(Unstamped(m_console.text()), "");
    EXPECT_NE(diagnostics.find("authenticity"), std::string::npos) << diagnostics;
}

TEST_F(ConnectionTest, RecoveryDevice) {
    m_bench.Add(sim::Profile::Recovery());
    auto form = Start({"info", "3", "1"});
    EXPECT_EQ(form->ExitStatus(), 1);
    EXPECT_EQ(Unstamped(m_console.text()),
              "Enter the recovery mode !" + kStamp + "Don't support! The device is in the recovery mode!" + kStamp);
    EXPECT_TRUE(p_RunBatch_Recovery);

    m_console.Clear();
    const std::string file = m_dir.path() + "/p.xmls";
    plat::WriteFileAtomic(file, "x");
    // The new form is built, and its command run, before the assignment destroys the old one.
    form = Start({file, "2"});
    EXPECT_EQ(Unstamped(m_console.text()),
              "Enter the recovery mode !" + kStamp + "Don't support the xml update in the recovery mode!" + kStamp);
}

TEST_F(ConnectionTest, NoControllerOfOursEndsTheBatchRun) {
    // A controller of another vendor is not ours.
    sim::Profile other = sim::Profile::FamilyS(kFamilySFirmware, true, 0x2222);
    m_bench.Add(other);
    auto form = Start({"info", "3", "1"});
    EXPECT_EQ(form->ExitStatus(), 1);
    EXPECT_EQ(Unstamped(m_console.text()), "Device not found !" + kStamp);
    // There is no template either, so the absence of a warning box shows that the run ended before
    // the template step.
    EXPECT_TRUE(m_prompts.boxes().empty());
}

TEST_F(ConnectionTest, WrongOrIncompleteTemplateIsRejectedCleanly) {
    AddFamilyS();
    // Encrypted with another key: not a template of ours.
    WriteTemplate(m_dir.path(), kFamilySFirmware, RowList("S1.3.30"), cfgdoc::KeyRole::Document);
    auto form = Start({"info", "3", "1"});
    EXPECT_EQ(form->ExitStatus(), 1);
    EXPECT_EQ(Unstamped(m_console.text()), "Device not found !" + kStamp);
    EXPECT_TRUE(m_prompts.Saw(kAccessFailText));
    // The controller had been opened before its template was read, so the rejection must close it
    // again.
    EXPECT_FALSE(form->m_BrisvaneDevice->m_HidTouch.isDeviceAttached());

    // A template without the image geometry: connected, but the image is
    // not usable.
    m_console.Clear();
    Template(kFamilySFirmware, RowList("S1.3.30", {"Phy_Frmbuf_W"}));
    form = Start({});
    ASSERT_FALSE(form->ExitStatus());
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
    EXPECT_FALSE(form->m_BrisvaneDevice->get_DeviceBootReady());
    // The "FWID: 37" line of a normal windowed start is missing when the image is not usable.
    EXPECT_EQ(Unstamped(m_console.text()), "");
}

TEST_F(ConnectionTest, ImpossibleImageSizeEndsTheRunThroughTheExitService) {
    sim::SimController& c = AddFamilyS();
    // The template written below has the geometry rows, so the two sizes are found and then
    // refused, unlike the missing row of the previous test.
    sim::SetConfigValue(c, "Phy_Frmbuf_W", 200);
    sim::SetConfigValue(c, "Phy_Frmbuf_H", 60);
    Template(kFamilySFirmware);
    auto form = Start({"info", "3", "1"});
    EXPECT_EQ(form->ExitStatus(), 1);
    EXPECT_EQ(m_console.text(), "");
    EXPECT_TRUE(m_prompts.Saw("Error in reading important parameters. Please restart the GUI."));
}

TEST_F(ConnectionTest, MissingTemplateAsksForOneAndCancelEndsWithoutConnection) {
    AddFamilyS();
    auto form = Start({});
    ASSERT_FALSE(form->ExitStatus());
    EXPECT_EQ(form->StartAlgo.Text, "OPEN");
    EXPECT_EQ(form->richTextBox_Console.Text, "Unload device !");
    // Two attempts, each: the warning, the dialog, the failure.
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{kUnknownTemplateText, kAccessFailText, kUnknownTemplateText, kAccessFailText}));
    // Stops the test here if a dialog is missing, since the lines below index into the list.
    ASSERT_EQ(m_prompts.dialogs().size(), 2u);
    EXPECT_EQ(m_prompts.dialogs()[0].title, "Load Configuration file");
    EXPECT_EQ(m_prompts.dialogs()[0].filter, "All files (*.*)|*.*");
    EXPECT_EQ(m_prompts.dialogs()[0].initialDir, m_dir.path() + "/conf");
    EXPECT_EQ(m_prompts.boxes()[0].caption, "Brisvane Warning: Unknown device");

    // A file chosen in the dialog is used.
    const std::string chosen = WriteTemplate(m_dir.path(), 1, RowList("S1.3.30"));
    m_prompts.QueueFile(chosen);
    EXPECT_TRUE(form->CheckDeviceConnect());
    EXPECT_EQ(form->m_XMLConfigPath, chosen);
}

TEST_F(ConnectionTest, FirmwareIdTwoSearchesItsTemplatesDownToZero) {
    // Firmware id 2 (family X): Config-2 and Config-1 are missing.
    AddFamilyS(2);
    // The search tries 2, then 1, then 0, so zero must still be tried as the last number.
    const std::string path = Template(0);
    auto form = Start({});
    EXPECT_EQ(form->m_XMLConfigPath, path);
    EXPECT_EQ(form->StartAlgo.Text, "CLOSE");
    // The text is built from the firmware id, although the rows of this template name S1.3.30.
    EXPECT_EQ(form->textBox_Model.Text, "F/W ID : X0.0.00 (r2)");
    // The flash engine speaks 16-bit packets to it until the disconnection.
    const flash::Flash& engine = form->m_BrisvaneDevice->get_Flash();
    EXPECT_TRUE(engine.get_is16not32());
    EXPECT_FALSE(engine.get_isLegacy());
    form->DeviceDisconnect();
    EXPECT_FALSE(engine.get_is16not32());
}

TEST_F(ConnectionTest, LegacyDeviceWithBothDialogsCancelledIsNotConnected) {
    // The authenticity check accepts no controller without a firmware id,
    // so the template step is driven directly on an opened controller that
    // reads as a legacy one.
    AddFamilyS();
    Template(kFamilySFirmware);
    auto form = Start({});
    ASSERT_TRUE(form->m_BrisvaneDevice->m_HidTouch.isDeviceAttached());
    // No box may have appeared yet, so that the list compared below belongs to LoadConfiguration
    // alone.
    ASSERT_TRUE(m_prompts.boxes().empty());
    m_prompts.QueueFile("");
    m_prompts.QueueFile("");
    form->m_BrisvaneDevice->set_firmwareId(0);
    // Start has already recorded the template it found; the path is emptied so that the step
    // begins without one.
    form->m_XMLConfigPath = "";
    EXPECT_FALSE(form->LoadConfiguration(kVid, 1, ""));
    EXPECT_FALSE(form->m_BrisvaneDevice->m_HidTouch.isDeviceAttached());
    // Each of the first two boxes goes with one of the two dialogs; the third reports the failure
    // after both were cancelled.
    ASSERT_EQ(BoxTexts(), (std::vector<std::string>{kLegacyDeviceText, kUnknownTemplateText, kAccessFailText}));
    EXPECT_EQ(m_prompts.boxes()[0].caption, "Brisvane Warning: Legacy device");
    EXPECT_EQ(m_prompts.boxes()[2].caption, "Brisvane Warning: Unknown device");
    EXPECT_EQ(m_prompts.dialogs().size(), 2u);
    EXPECT_EQ(form->m_XMLConfigPath, "");
    // The legacy packets were switched on with the template step; the
    // disconnection switches them off.
    EXPECT_TRUE(form->m_BrisvaneDevice->get_Flash().get_isLegacy());
    form->DeviceDisconnect();
    EXPECT_FALSE(form->m_BrisvaneDevice->get_Flash().get_isLegacy());
}

TEST_F(ConnectionTest, HeadedIdentityOfFamilyUAndProtocolTwoFingerprints) {
    // Family U, protocol 2, no headed records: SN 0, HW 00000000; the
    // fingerprints are not read.
    sim::Profile p = sim::Profile::Protocol2(0x25003000, kVid);
    p.family = sim::Family::U;
    // Set in the profile only. InstallIdentityMemory is not called here, unlike in AddFamilyS, so
    // neither value can be read back and the boxes show zeros.
    p.id.hardwareId = 0x1234;
    p.id.serialNo = 77;
    m_bench.Add(p);
    Template(0x25003000, RowList("U2.5.00"));
    auto form = Start({});
    ASSERT_EQ(form->StartAlgo.Text, "CLOSE") << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(form->m_BrisvaneDevice->get_ProtocolVersion(), 2);
    EXPECT_EQ(form->textBox_SN.Text, "0");
    EXPECT_EQ(form->textBox_HWID.Text, "00000000");
    EXPECT_EQ(form->textBox_XmlID1.Text, "");
    EXPECT_EQ(form->textBox_XmlID2.Text, "00000000");
}

TEST(IdentityTexts, HardwareIdAndSerialNumberTexts) {
    // Zero doubles as the result for unusable text. The whole remainder after "0x" has to be hex
    // digits: a sign gives 0, and nine digits give 0 rather than the lower 32 bits.
    struct Hw {
        const char* text;
        uint32_t id;
    } hws[] = {{"0x00C0FFEE", 0xC0FFEE}, {"0xabcd", 0xABCD}, {"0x", 0}, {"0", 0}, {"", 0}, {"0xZZ", 0},
               {"0x123456789", 0},       {"0x+1", 0}};
    for (const Hw& h : hws) EXPECT_EQ(HardwareIdOfText(h.text), h.id) << h.text;
    // 4294967295 is the largest 32-bit value and is kept; one more gives 0. "47a1" does not yield
    // its leading 47, and "-1" does not wrap round to the largest value.
    struct Sn {
        const char* text;
        uint32_t sn;
    } sns[] = {{"4711", 4711}, {"4294967295", 4294967295u}, {"47a1", 0}, {"", 0}, {"4294967296", 0}, {"-1", 0}};
    for (const Sn& s : sns) EXPECT_EQ(SerialNoOfText(s.text), s.sn) << s.text;
}

TEST(IdentityTexts, ResultLines) {
    EXPECT_EQ(VidPidLine(0x1A2B, 1), "Vid: 1A2B     Pid: 0001");
    // Four digits are a minimum width, not a limit: longer values are printed whole.
    EXPECT_EQ(VidPidLine(0x12345, 0xABCDE), "Vid: 12345     Pid: ABCDE");
    // FWID is the low 12 bits in decimal: 0x13302025 ends in 0x025, which is 37, and 0x13302FFF
    // below ends in 0xFFF, which is 4095.
    EXPECT_EQ(IdentityLine(0x13302025, 0x12, 0xABCD), "FWID: 37     XML_ID1: 0012     XML_ID2: ABCD");
    // A fingerprint that was not read leaves its label with nothing after it; the spacing,
    // including the blank at the end, stays.
    EXPECT_EQ(IdentityLine(0x13302FFF, std::nullopt, std::nullopt), "FWID: 4095     XML_ID1:      XML_ID2: ");
}

}  // namespace
