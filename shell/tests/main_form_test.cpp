/*
 * Checks what the main window does while it is being built: which mode the command line selects,
 * which USB ids it accepts, and where errors are reported. SetUp installs a captured console,
 * scripted prompts and a virtual clock, and puts stale values in the process-wide variables. Start
 * then builds the form, and the tests read its exit status, the console text, the message boxes
 * and those same variables. SetUp has to run before Start, because the constructor does the work
 * under test. The placement test at the end needs no form.
 */
#include "shell/MainForm.h"

#include "controller/Timing.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/tests/ScratchDir.h"
#include "simulator/FixtureAttach.h"
#include "test_program/ProcessState.h"

#include <gtest/gtest.h>

namespace {

using namespace BrisvaneGUI;

// Start-up waits 2 x 500 ms, and 500 ms after each of the two attempts.
const char* const kNotFound = "Device not found ! - 2026/03/02 09:05:05\r\n";
// The seconds show when the message was written. SetUp sets the clock to 09:05:03, so a parameter
// error costs no waiting, while the four waits of 500 ms move kNotFound to 09:05:05.
const char* const kParamError = "Parameters error ! - 2026/03/02 09:05:03\r\n";

class MainFormTest : public ::testing::Test {
protected:
    // CommandLineIntake also calls this by hand for each row, so it has to restore all that a
    // start-up changes, including the clock and the text already captured.
    void SetUp() override {
        m_dir = m_scratch.path();
        m_tempDir = m_dir + "/temp";
        plat::SetSettings(plat::Settings::FromText("TempDir = " + m_tempDir + "\n"));
        m_bench.clock.SetLocal({2026, 3, 2, 9, 5, 3});
        m_console.Clear();
        plat::SetConsole(&m_console);
        m_prompts = std::make_unique<plat::ScriptedPrompts>();
        plat::SetPrompts(m_prompts.get());
        p_RunBatchFile = false;
        p_RunBatch_VidPid = false;
        p_RunBatch_Vid = 0;
        p_RunBatch_Pid = 0;
        p_RunBatch_Debug = false;
        // These values differ from what a windowed start-up must leave behind, so a variable that
        // the constructor forgets to set shows up as a failure.
        p_RunBatch_NoStop = true;
        p_uniqueIdStr = "old";
        g_Input_RebootDevice = 5;
        g_Output_RebootDevice = 5;
        p_CpuSpeed = 0.0f;
    }
    void TearDown() override {
        plat::SetConsole(nullptr);
        plat::SetPrompts(nullptr);
        // A batch start switches the line end to CR LF for the whole process. Without this reset a
        // later windowed test would not find its plain line feed.
        plat::SetConsoleCrLf(false);
        plat::SetSettings(plat::Settings::FromText(""));
        p_CpuSpeed = 0.0f;
    }

    // The program folder is always replaced by the scratch folder, whatever the caller's host
    // says, so no config.ini lying elsewhere can influence a test.
    std::unique_ptr<MainForm> Start(const Arguments& args, StartupHost host = {" (WIN 8)", 1920, 1080, ""}) {
        host.programDir = m_dir;
        return std::make_unique<MainForm>(args, host);
    }

    plattest::ScratchDir m_scratch;
    std::string m_dir, m_tempDir;
    // The virtual clock and a HID bus without controllers.
    sim::SimBench m_bench;
    plat::CaptureConsole m_console;
    std::unique_ptr<plat::ScriptedPrompts> m_prompts;
};

TEST_F(MainFormTest, WindowedStartUpTitlesPlacesAndSetsTheProcessState) {
    auto form = Start(PadArguments({}));
    EXPECT_FALSE(form->ExitStatus());
    EXPECT_EQ(form->Text(), "KVX431X(S) KITWELL - V1.0.2.2 (WIN 8)");
    ASSERT_TRUE(form->Bounds());
    EXPECT_EQ(form->Bounds()->left, 710);
    EXPECT_EQ(form->Bounds()->top, 229);
    EXPECT_EQ(form->ScreenWidth, 1920);
    EXPECT_FALSE(p_RunBatchFile);
    EXPECT_FALSE(p_RunBatch_VidPid);
    EXPECT_TRUE(p_RunBatch_Debug);
    EXPECT_FALSE(p_RunBatch_NoStop);
    EXPECT_EQ(p_uniqueIdStr, "");
    EXPECT_EQ(g_Input_RebootDevice, 0);
    EXPECT_EQ(g_Output_RebootDevice, 0);
    EXPECT_EQ(p_CpuSpeed, 1.0f);
    EXPECT_TRUE(plat::DirExists(m_tempDir));
    EXPECT_EQ(form->m_XMLConfigPath, "");
    ASSERT_TRUE(form->m_TestProgram);
    EXPECT_EQ(m_console.text(), "");
    EXPECT_TRUE(m_prompts->boxes().empty());
    EXPECT_STREQ(plat::ConsoleLineEnd(), "\n");

    EXPECT_EQ(Start(PadArguments({}), {" (WIN 7)", 0, 0, ""})->Text(), "KVX431X(S) KITWELL - V1.0.2.2 (WIN 7)");
}

TEST_F(MainFormTest, CommandLineIntake) {
    // An empty exit means the form stays open. The ids are all or nothing: with 1a2b and 12G4 the
    // first is well formed, yet both stay 0.
    struct Case {
        std::vector<std::string> args;
        std::optional<int> exit;
        std::string console;
        bool vidPid;
        uint32_t vid, pid;
        std::string uniqueId;
    } cases[] = {
        // Four arguments with an empty first: windowed; a VID without a PID
        // is ignored.
        {{"", "1", "1", "12ab"}, std::nullopt, "", false, 0, 0, ""},
        // Windowed with both ids and a filter.
        {{"", "", "", " 12AB ", "000a", "usb#1"}, std::nullopt, "", true, 0x12AB, 0x000A, "usb#1"},
        // Batch mode with six arguments: ids taken, then no controller.
        {{"info", "3", "1", "1a2b", "ffff", std::string(130, 'u')},
         1,
         kNotFound,
         true,
         0x1A2B,
         0xFFFF,
         std::string(127, 'u')},
        // Seven arguments behave like none.
        {{"info", "3", "1", "1a2b", "000a", "usb#1", "x"}, std::nullopt, "", false, 0, 0, ""},
        // Batch without ids: they come from config.ini (none beside the tests).
        {{"fw.bin", "1"}, 1, kNotFound, false, 0, 0, ""},
        // Malformed and oversized ids are parameter errors.
        {{"info", "3", "1", "0x12AB", "000a"}, 1, kParamError, true, 0, 0, ""},
        {{"info", "3", "1", "1a2b", "12G4"}, 1, kParamError, true, 0, 0, ""},
        {{"info", "3", "1", "10000", "000a"}, 1, kParamError, true, 0, 0, ""},
        {{"info", "3", "1", "1a2b", "FFFFFFFF"}, 1, kParamError, true, 0, 0, ""},
        {{"info", "3", "1", " ", "000a"}, 1, kParamError, true, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        auto form = Start(PadArguments(c.args));
        const std::string label = c.args.empty() ? "" : c.args[0] + "/" + (c.args.size() > 3 ? c.args[3] : "");
        EXPECT_EQ(form->ExitStatus(), c.exit) << label;
        EXPECT_EQ(m_console.text(), c.console) << label;
        // Batch mode takes one to six arguments with a first one that is not empty. Seven
        // arguments therefore count as windowed, even though the first is "info".
        EXPECT_EQ(p_RunBatchFile, !c.args.empty() && c.args.size() <= 6 && !c.args[0].empty()) << label;
        EXPECT_EQ(p_RunBatch_VidPid, c.vidPid) << label;
        EXPECT_EQ(form->m_TestProgram->m_DefinedVID, c.vid) << label;
        EXPECT_EQ(form->m_TestProgram->m_DefinedPID, c.pid) << label;
        EXPECT_EQ(static_cast<uint32_t>(p_RunBatch_Vid.load()), c.vid) << label;
        EXPECT_EQ(p_uniqueIdStr, c.uniqueId) << label;
        EXPECT_TRUE(m_prompts->boxes().empty()) << label;
        TearDown();
    }
}

TEST_F(MainFormTest, BatchModeWritesCrLfLinesOnTheConsole) {
    auto form = Start(PadArguments({"info", "3", "1"}));
    EXPECT_EQ(form->ExitStatus(), 1);
    EXPECT_STREQ(plat::ConsoleLineEnd(), "\r\n");
    // One element in the list means that the text and its CR LF went out in a single write.
    EXPECT_EQ(m_console.writes(), std::vector<std::string>{kNotFound});
}

TEST_F(MainFormTest, WindowedParameterErrorShowsABoxAndEnds) {
    // The empty first argument selects windowed mode, so the error goes to a box without a time
    // stamp. 1FFFF is 131071, above the 16-bit limit of 65535.
    auto form = Start(PadArguments({"", "", "", "12ab", "1FFFF"}));
    EXPECT_EQ(form->ExitStatus(), 1);
    EXPECT_EQ(m_console.text(), "");
    ASSERT_EQ(m_prompts->boxes().size(), 1u);
    EXPECT_EQ(m_prompts->boxes()[0].text, "Parameters error !");
    EXPECT_EQ(m_prompts->boxes()[0].icon, plat::Icon::Error);
}

TEST(WindowPlacement, CentresTheFixedSizeWindow) {
    struct Case {
        int sw, sh, left, top;
    } cases[] = {{1920, 1080, 710, 229}, {1024, 768, 262, 73}, {800, 600, 150, -11}, {3840, 2160, 1670, 769}};
    // Screen and window are halved separately, in whole numbers: 1920 / 2 - 501 / 2 = 960 - 250 =
    // 710, where halving the difference would give 709. A screen lower than the window gives a
    // negative top: 300 - 311 = -11.
    for (const Case& c : cases) {
        WindowGeometry g = PlaceMainWindow(c.sw, c.sh);
        EXPECT_EQ(g.width, 501);
        EXPECT_EQ(g.height, 622);
        EXPECT_EQ(g.left, c.left) << c.sw;
        EXPECT_EQ(g.top, c.top) << c.sw;
    }
}

}  // namespace
