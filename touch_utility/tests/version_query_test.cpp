// The version query and the firmware update through the configuration
// tool, with a fake tool: a script in the utility's own folder that records
// each call's arguments one per line and prints scripted output.
// The identity line parse, the argument vectors of each build, the files of
// two queries, the results handed back to the UI thread, the update
// commands read from the settings file, and the pause of all controller
// traffic while the update runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/Dispatcher.h"
#include "platform/Settings.h"
#include "platform/text/NumberText.h"
#include "touch_utility/VersionQuery.h"
#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::Lines;
using fennick::testing::PartsRig;

namespace {

// Waits (real time, bounded) until done holds, pumping the UI queue.
bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        plat::dispatcher().Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    plat::dispatcher().Pump();
    return true;
}

// The fake tool named build in dir. Each call writes its arguments, one per
// line in brackets, to call-<flag>-<pid>.txt ("info 3 1 ..." is flag 3);
// the information command prints out-<pid>.txt, the others "burning <file>".
void WriteFakeTool(const std::string& dir, const std::string& build) {
    const std::string script =
        "#!/bin/sh\n"
        "printf '[%s]\\n' \"$@\" > '" +
        dir +
        "/call-'\"$2-$5\"'.txt'\n"
        "if [ \"$1\" = info ]; then cat '" +
        dir +
        "/out-'\"$5\"'.txt' 2>/dev/null; "
        "else echo \"burning $1\"; echo done; fi\n"
        "exit 1\n";
    ASSERT_TRUE(plat::WriteFileAtomic(dir + "/" + build, script, 0700));
}

std::string Read(const std::string& path) { return plat::ReadFile(path).value_or("<missing>"); }

TEST(VersionLine, ParsesTheIdentityLineWithinItsBounds) {
    struct Case {
        const char* line;
        bool fwStored, complete;
        int32_t fw, id1, id2;
    } cases[] = {
        {"FWID: 29     XML_ID1: 1A2B     XML_ID2: 3C4D", true, true, 29, 0x1A2B, 0x3C4D},
        // Blanks before the key no longer shift the revision's position.
        {"   FWID: 29 XML_ID1: 1A2B XML_ID2: 3C4D\r", true, true, 29, 0x1A2B, 0x3C4D},
        {"FWID: 29", false, false, 0, 0, 0},
        {"FWID: 29     XML_ID1: 1A2B", true, false, 29, 0, 0},
        // A fingerprint the tool did not print, and one cut short by the line end.
        {"FWID: 7     XML_ID1:      XML_ID2: AB", true, true, 7, 0, 0xAB},
        {"FWID:XML_ID1:1234XML_ID2:", true, true, 0, 0x1234, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const VersionInfo v = ParseVersionLine(c.line);
        EXPECT_EQ(v.fwStored, c.fwStored);
        EXPECT_EQ(v.complete, c.complete);
        EXPECT_EQ(v.fwVer, c.fw);
        EXPECT_EQ(v.xmlId1, c.id1);
        EXPECT_EQ(v.xmlId2, c.id2);
    }
}

TEST(VersionLine, OnlyTheFirstLineHoldingFwidCounts) {
    fennick::testing::ScratchCwd dir;
    const std::string path = dir.path() + "/out.txt";
    ASSERT_TRUE(
        plat::WriteFileAtomic(path, " \r\nVid: 1A2B     Pid: 0101\r\nFWID: 29\r\nFWID: 30 XML_ID1: 1 XML_ID2: 2\r\n"));
    EXPECT_FALSE(ParseVersionFile(path).fwStored);
    EXPECT_FALSE(ParseVersionFile(dir.path() + "/none.txt").fwStored);
}

TEST(ToolCommands, ArgumentVectorsAndRecordLines) {
    EXPECT_STREQ(ToolBuildName(OsClass::Win8), "KVX431X_Kitwell_2010");
    for (OsClass os : {OsClass::XP, OsClass::Win7, OsClass::None})
        EXPECT_STREQ(ToolBuildName(os), "KVX431X_Kitwell_2008");
    const ToolArgs query = VersionQueryArgs(0x1A2B, 0x0101, "7&2c8d5e7b");
    EXPECT_EQ(query, (ToolArgs{"info", "3", "1", "1a2b", "101", "7&2c8d5e7b"}));
    EXPECT_EQ(CommandRecordLine("KVX431X_Kitwell_2010", query),
              "KVX431X_Kitwell_2010 info 3 1 1a2b 101 \"7&2c8d5e7b\"\r\n");
    EXPECT_EQ(UpdateArgs("fw.bin", "1", 0x1A2B, 0xA0, "x"), (ToolArgs{"fw.bin", "1", "1", "1a2b", "a0", "x"}));
}

TEST(ToolCommands, UpdateCommandsComeFromTheSettingsFileEachTime) {
    fennick::testing::ScratchCwd dir;
    const std::string ini = dir.path() + "/Fennick.ini";
    ASSERT_TRUE(plat::WriteFileAtomic(ini, "[UpdateInfo]\r\nBinFile=fw 2.bin\r\nXmlUpdate=0\r\nXmlFile_A0=p.xmls\r\n"));
    EXPECT_EQ(BurnCommands(ini, 0x1A2B, 0xA0, "u"), (std::vector<ToolArgs>{{"fw 2.bin", "1", "1", "1a2b", "a0", "u"}}));
    ASSERT_TRUE(plat::WriteFileAtomic(ini, "[UpdateInfo]\r\nBinFile=fw.bin\r\nXmlUpdate=1\r\nXmlFile_A0=p.xmls\r\n"));
    EXPECT_EQ(BurnCommands(ini, 0x1A2B, 0xA0, "u"), (std::vector<ToolArgs>{{"fw.bin", "1", "1", "1a2b", "a0", "u"},
                                                                           {"p.xmls", "2", "1", "1a2b", "a0", "u"}}));
}

// Two mapped controllers (products 0101 and 0202), the fake tool in the
// scratch folder, the query files in its temp folder.
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(cwd.path().empty());
        temp = cwd.path() + "/temp";
        ASSERT_TRUE(plat::MakeDirs(temp, 0700));
        opt.Device_Vid = 0x1A2B;
        opt.MultiMonitor = 2;
        opt.Monitor[0].Flags = 1;
        opt.Monitor[0].Device_Pid = 0x0101;
        opt.Monitor[0].Device_UniqueId = "7&aa";
        opt.Monitor[1].Flags = 1;
        opt.Monitor[1].Device_Pid = 0x0202;
        opt.Monitor[1].Device_UniqueId = "\" & rm -rf x \"";
    }
    void Out(int pid, const std::string& text) {
        ASSERT_TRUE(plat::WriteFileAtomic(cwd.path() + "/out-" + HexLower(pid, 1) + ".txt", text));
    }

    fennick::testing::ScratchCwd cwd;
    std::string temp;
    OptionData opt;
    std::vector<std::pair<int, VersionInfo>> delivered;
    VersionQueries queries{[this](int r, const VersionInfo& v) { delivered.push_back({r, v}); }};
};

TEST_F(Queries, TwoControllersTwoQueriesTwoResults) {
    WriteFakeTool(cwd.path(), "KVX431X_Kitwell_2010");
    Out(0x101, " \r\nFWID: 29     XML_ID1: 1A2B     XML_ID2: 3C4D\r\n");
    Out(0x202, "FWID: 30     XML_ID1: 0012     XML_ID2: ABCD\r\n");
    queries.Start(opt, OsClass::Win8, cwd.path(), temp);
    queries.Join();
    ASSERT_TRUE(PumpUntil([&] { return delivered.size() == 2; }));
    std::sort(delivered.begin(), delivered.end(), [](auto& a, auto& b) { return a.first < b.first; });
    EXPECT_EQ(delivered[0].first, 0);
    EXPECT_EQ(delivered[0].second.fwVer, 29);
    EXPECT_EQ(delivered[0].second.xmlId1, 0x1A2B);
    EXPECT_EQ(delivered[1].first, 1);
    EXPECT_EQ(delivered[1].second.xmlId2, 0xABCD);

    // The exact arguments; the unique id with quotes, "&" and blanks is one.
    EXPECT_EQ(Read(cwd.path() + "/call-3-101.txt"), "[info]\n[3]\n[1]\n[1a2b]\n[101]\n[7&aa]\n");
    EXPECT_EQ(Read(cwd.path() + "/call-3-202.txt"), "[info]\n[3]\n[1]\n[1a2b]\n[202]\n[\" & rm -rf x \"]\n");
    EXPECT_FALSE(std::filesystem::exists(cwd.path() + "/x"));
    // Each record has its own output and record file in the temp folder.
    EXPECT_EQ(Read(temp + "/verInfo0.txt"), " \r\nFWID: 29     XML_ID1: 1A2B     XML_ID2: 3C4D\r\n");
    EXPECT_EQ(Read(temp + "/verInfo1.bat"), "KVX431X_Kitwell_2010 info 3 1 1a2b 202 \"\" & rm -rf x \"\"\r\n");
}

TEST_F(Queries, OtherBuildsAndRecordsThatTakeNoPart) {
    WriteFakeTool(cwd.path(), "KVX431X_Kitwell_2008");
    Out(0x101, "FWID: 29     XML_ID1: 1A2B     XML_ID2: 3C4D\r\n");
    opt.Monitor[1].Device_Pid = 0;  // no controller: no query
    queries.Start(opt, OsClass::Win7, cwd.path(), temp);
    queries.Join();
    ASSERT_TRUE(PumpUntil([&] { return delivered.size() == 1; }));
    EXPECT_EQ(delivered[0].first, 0);
    EXPECT_TRUE(plat::FileExists(cwd.path() + "/call-3-101.txt"));
    EXPECT_FALSE(plat::FileExists(temp + "/verInfo1.txt"));

    // The Win8 build is not there: nothing comes back.
    delivered.clear();
    queries.Start(opt, OsClass::Win8, cwd.path(), temp);
    queries.Join();
    plat::dispatcher().Pump();
    EXPECT_TRUE(delivered.empty());
}

TEST_F(Queries, AFirstFwidLineWithoutFingerprintsPostsNothing) {
    WriteFakeTool(cwd.path(), "KVX431X_Kitwell_2010");
    opt.MultiMonitor = 1;
    Out(0x101, "FWID: 29\r\nFWID: 29     XML_ID1: 1A2B     XML_ID2: 3C4D\r\n");
    queries.Start(opt, OsClass::Win8, cwd.path(), temp);
    queries.Join();
    plat::dispatcher().Pump();
    EXPECT_TRUE(delivered.empty());
}

// The dialog's parts with the fake tool and its "conf" folder beside the
// program: the "Update FW" button.
class UpdateFw : public ::testing::Test, public PartsRig {
protected:
    void SetUp() override {
        plat::SetSettings(plat::Settings::FromText("TempDir = " + cwd.path() + "/temp\n"));
        ASSERT_TRUE(plat::MakeDirs(programDir + "/conf", 0700));
        WriteFakeTool(programDir, "KVX431X_Kitwell_2010");
    }
    void TearDown() override {
        if (core) glidra.versionQueries().Join();
    }
    void Open(const std::string& update, const std::string& monitor0) {
        ASSERT_TRUE(WriteSettings("MultiTouch=0\r\nMultiMonitor=1\r\n",
                                  Record(0, 1, 0x101, uniqueId, "Device_Path=" + info.devicePath + "\r\n" + monitor0) +
                                      "[UpdateInfo]\r\n" + update));
        Start();
        glidra.versionQueries().Join();
        plat::dispatcher().Pump();
        Take();
    }
    void Click() { glidra.OnControl(ctl::kUpdateFw, ControlEvent::Clicked); }
    std::string CallPath(int flag) { return programDir + "/call-" + std::to_string(flag) + "-101.txt"; }
    std::string Call(int flag) { return Read(CallPath(flag)); }
    void Out(const std::string& text) { ASSERT_TRUE(plat::WriteFileAtomic(programDir + "/out-101.txt", text)); }
    std::string Args(const std::string& file, int flag) {
        return "[" + file + "]\n[" + std::to_string(flag) + "]\n[1]\n[1a2b]\n[101]\n[" + uniqueId + "]\n";
    }
};

TEST_F(UpdateFw, FirmwareOnlyWhenXmlUpdateIsZeroThenTheQueryShowsTheNewRevision) {
    Open("Enable=1\r\nBinVer=40\r\nBinFile=fw.bin\r\nXmlUpdate=0\r\nXmlFile_101=p.xmls\r\n", "FW_Ver=29\r\n");
    EXPECT_TRUE(view.shown[ctl::kUpdateFw]);
    Out("FWID: 40     XML_ID1: 0012     XML_ID2: ABCD\r\n");
    Click();
    EXPECT_EQ(Call(1), Args("fw.bin", 1));
    EXPECT_FALSE(plat::FileExists(CallPath(2)));
    EXPECT_EQ(Read(cwd.path() + "/Burn_Image_101.bat"),
              "KVX431X_Kitwell_2010 fw.bin 1 1 1a2b 101 \"" + uniqueId + "\"\r\n");
    EXPECT_FALSE(prompts.Saw(kNoUpdateText));
    // The update ends with the queries, the refresh and the controller modes.
    glidra.versionQueries().Join();
    ASSERT_TRUE(PumpUntil([&] { return opt().Monitor[0].FW_Ver == 40; }));
    EXPECT_EQ(view.texts[ctl::kFwIdLabel], "FW ID: 40");
    EXPECT_EQ(view.texts[ctl::kXmlId2Label], "XML ID2: ABCD");
    EXPECT_FALSE(view.shown[ctl::kUpdateFw]);
}

TEST_F(UpdateFw, BothCommandsTheirOutputAndNoControllerTrafficMeanwhile) {
    Open("Enable=1\r\nBinVer=40\r\nBinFile=fw.bin\r\nXmlUpdate=1\r\nXmlFile_101=p.xmls\r\n", "FW_Ver=29\r\n");
    // Work queued for the UI thread runs while the update waits: a touch and
    // five seconds of timers, the keep-alive cycle among them.
    bool ranDuringBurn = false;
    plat::dispatcher().Post([&] {
        ranDuringBurn = core->state().BurnBusy;
        touch.Deliver({0x1a2b, 0x0101, info.devicePath, fennick::testing::OneContact(true, 100, 100)});
        clock.Advance(5000);
    });
    Click();
    EXPECT_TRUE(ranDuringBurn);
    EXPECT_EQ(Call(1), Args("fw.bin", 1));
    EXPECT_EQ(Call(2), Args("p.xmls", 2));
    EXPECT_EQ(Read(cwd.path() + "/Burn_Image_101.bat"), "KVX431X_Kitwell_2010 fw.bin 1 1 1a2b 101 \"" + uniqueId +
                                                            "\"\r\nKVX431X_Kitwell_2010 p.xmls 2 1 1a2b 101 \"" +
                                                            uniqueId + "\"\r\n");
    EXPECT_EQ(view.toolLines, (Lines{"burning fw.bin", "done", "burning p.xmls", "done"}));
    EXPECT_EQ(view.toolTitle, "Burn_Image_101.bat");
    EXPECT_TRUE(pointer.events().empty());
    // Nothing but the modes after the update reached the controller.
    EXPECT_EQ(Take(), (Lines{"C0:1", "C1:3E8", "C2:8"}));
    EXPECT_TRUE(view.toolClosed);
    EXPECT_FALSE(core->state().BurnBusy);
}

TEST_F(UpdateFw, NoQualifyingControllerShowsTheMessageAndStillQueries) {
    // The button is shown for an equal revision with BinAlwaysUpdate, but
    // the update itself needs a lower one.
    Open("Enable=1\r\nBinAlwaysUpdate=1\r\nBinVer=29\r\nBinFile=fw.bin\r\n", "FW_Ver=29\r\n");
    EXPECT_TRUE(view.shown[ctl::kUpdateFw]);
    Out("FWID: 29     XML_ID1: 0012     XML_ID2: ABCD\r\n");
    Click();
    EXPECT_TRUE(prompts.Saw(kNoUpdateText));
    EXPECT_FALSE(plat::FileExists(CallPath(1)));
    glidra.versionQueries().Join();
    EXPECT_TRUE(PumpUntil([&] { return opt().Monitor[0].XML_ID2 == 0xABCD; }));
}

TEST_F(UpdateFw, OptionNoToolDisablesQueriesAndTheButton) {
    Open("Enable=1\r\nBinVer=40\r\nBinFile=fw.bin\r\n", "FW_Ver=29\r\n");
    ASSERT_TRUE(std::filesystem::remove(CallPath(3)));  // the start-up query
    opt().Option = kOptionNoTool;
    Click();
    glidra.versionQueries().Join();
    plat::dispatcher().Pump();
    EXPECT_FALSE(plat::FileExists(CallPath(1)));
    EXPECT_FALSE(plat::FileExists(CallPath(3)));
    EXPECT_FALSE(prompts.Saw(kNoUpdateText));
    EXPECT_TRUE(Take().empty());
}
// The tool is the one beside the program, never one in the current
// directory (which may be shared and writable); without it, or without its
// "conf" folder, nothing runs, standard error says so once and the version
// box shows it.
TEST_F(UpdateFw, OnlyTheToolBesideTheProgramRunsAndAMissingOneIsSaidOnce) {
    ASSERT_TRUE(plat::WriteFileAtomic(cwd.path() + "/KVX431X_Kitwell_2010",
                                      "#!/bin/sh\ntouch '" + cwd.path() + "/planted'\nexit 1\n", 0700));
    Open("Enable=1\r\nBinVer=40\r\nBinFile=fw.bin\r\n", "FW_Ver=29\r\n");
    EXPECT_TRUE(plat::FileExists(CallPath(3)));
    EXPECT_FALSE(plat::FileExists(cwd.path() + "/planted"));
    EXPECT_FALSE(view.shown[ctl::kToolNoteLabel]);
    ASSERT_TRUE(std::filesystem::remove(CallPath(3)));

    struct Case {
        const char* missing;
        const char* told;  // on standard error, after "Fennick: "
        const char* note;  // in the version box
    };
    const Case cases[] = {
        {"KVX431X_Kitwell_2010", "the configuration tool PROG/KVX431X_Kitwell_2010 is missing",
         "KVX431X_Kitwell_2010 is missing from Fennick's folder"},
        {"conf", "the configuration tool's folder PROG/conf is missing",
         "The folder conf of KVX431X_Kitwell_2010 is missing from Fennick's folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        const std::string moved = programDir + "/" + c.missing;
        ASSERT_EQ(std::rename(moved.c_str(), (moved + ".away").c_str()), 0);
        ::testing::internal::CaptureStderr();
        // A rescan, the button, and another rescan: nothing runs.
        glidra.StartVersionQueries();
        glidra.RefreshControls();
        Click();
        glidra.StartVersionQueries();
        glidra.versionQueries().Join();
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::string told = c.told;
        told.replace(told.find("PROG"), 4, programDir);
        EXPECT_EQ(err, "Fennick: " + told + ": the controllers' versions are not read and Update FW updates nothing\n");
        EXPECT_EQ(view.texts[ctl::kToolNoteLabel], c.note);
        EXPECT_TRUE(view.shown[ctl::kToolNoteLabel]);
        EXPECT_TRUE(prompts.Saw(kNoUpdateText));
        EXPECT_FALSE(plat::FileExists(CallPath(1)));
        EXPECT_FALSE(plat::FileExists(CallPath(3)));
        EXPECT_FALSE(plat::FileExists(cwd.path() + "/planted"));
        ASSERT_EQ(std::rename((moved + ".away").c_str(), moved.c_str()), 0);
    }
    // Both back: the note goes and the tool runs again.
    glidra.StartVersionQueries();
    glidra.versionQueries().Join();
    glidra.RefreshControls();
    EXPECT_FALSE(view.shown[ctl::kToolNoteLabel]);
    EXPECT_TRUE(plat::FileExists(CallPath(3)));
}

// The folder of the setting TempDir opened to others while the program
// runs: the rescan's query is left out, and the program goes on.
TEST_F(UpdateFw, ATempDirOpenedToOthersLeavesTheQueryOut) {
    Open("Enable=0\r\n", "FW_Ver=29\r\n");
    ASSERT_TRUE(std::filesystem::remove(CallPath(3)));
    ASSERT_EQ(chmod((cwd.path() + "/temp").c_str(), 0755), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(glidra.StartVersionQueries());
    EXPECT_NO_THROW(glidra.StartVersionQueries());
    glidra.versionQueries().Join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Fennick: the controllers' versions are not read: the folder of the setting TempDir, " +
                            cwd.path() + "/temp, must be",
                        0),
              0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(plat::FileExists(CallPath(3)));
}

}  // namespace
