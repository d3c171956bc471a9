/*
 * Drives the log class and the loading of device settings from an INI file, and judges both by
 * what is left behind. The log tests write entries in open, write, close order and compare the
 * bytes of the whole file, so line ends and character replacement are checked together. The
 * settings tests go through one fixture, which dirties the fields of a program object, writes the
 * given text to a scratch folder and loads it into that object. The fields are then compared with
 * the text or with the defaults.
 */
#include "test_program/Datalog.h"
#include "test_program/TestProgram.h"

#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/tests/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TempFolder = plattest::ScratchDir;

// One entry the way the engine writes it: Open, one Write, Close.
bool Entry(Datalog& log, const std::string& text) {
    if (!log.Open()) return false;
    // The result of the write is kept back so that Close still runs after a failed write and the
    // log is not left open for the next entry.
    bool ok = log.Write(text);
    return log.Close() && ok;
}

TEST(Datalog, EntriesAppendAsciiLinesWithCrLfAcrossRuns) {
    TempFolder dir;
    const std::string file = dir / "mesadex_testlog.txt";
    {
        // The inner scope ends this object before a second one opens the same file, so the later
        // match shows appending across objects as well as across entries.
        Datalog first(file);
        ASSERT_TRUE(Entry(first, "##Batch File Start##"));
        ASSERT_TRUE(Entry(first, ">>ProgFlash, Bin, PASS, 0000, (null), 2026/03/02 09:05:03"));
    }
    Datalog second;
    second.setFileName(file);
    EXPECT_EQ(second.get_FileName(), file);
    // "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes) and a stray byte each
    // become one "?".
    ASSERT_TRUE(Entry(second, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF!"));
    EXPECT_EQ(plat::ReadFile(file).value_or(""),
              "##Batch File Start##\r\n"
              ">>ProgFlash, Bin, PASS, 0000, (null), 2026/03/02 09:05:03\r\n"
              "caf? ? ? ?!\r\n");
}

TEST(Datalog, WriteAndCloseWithoutOpenFail) {
    Datalog log("unused.txt");
    EXPECT_FALSE(log.Write("x"));
    EXPECT_FALSE(log.Close());
}

TEST(Datalog, OpenFailureShowsTheReasonAndTheRunCanRetry) {
    TempFolder dir;
    plat::ScriptedPrompts prompts;
    plat::SetPrompts(&prompts);
    // The parent folder does not exist yet, which makes Open fail in a way the system describes in
    // words.
    Datalog log(dir / "missing-folder/mesadex_testlog.txt");
    EXPECT_FALSE(log.Open());
    ASSERT_EQ(prompts.boxes().size(), 1u);
    const plat::MessageBoxRequest box = prompts.boxes()[0];
    EXPECT_EQ(box.caption, "Mesadex: Error in opening datalog file");
    EXPECT_EQ(box.icon, plat::Icon::Error);
    EXPECT_EQ(box.buttons, plat::Buttons::Ok);
    EXPECT_NE(box.text.find("No such file or directory"), std::string::npos) << box.text;

    // Once the folder exists the same object is used again, so a failed Open must leave it fit for
    // another try.
    ASSERT_TRUE(plat::MakeDirs(dir / "missing-folder"));
    EXPECT_TRUE(Entry(log, "next"));
    plat::SetPrompts(nullptr);
}

class LoadIniTest : public ::testing::Test {
protected:
    // Loads text as config.ini into a test program whose fields were
    // changed first, so that every default is seen to be set.
    bool Load(const std::string& text) {
        m_program.m_DefinedVID = m_program.m_DefinedPID = m_program.m_DefinedPID_DBG = 7;
        m_program.m_UpdateOption = m_program.m_Noise_Th_Max = m_program.m_Noise_Meas_Time = 7;
        m_program.m_RefImage_Max = m_program.m_RefImage_Min = 7;
        m_program.m_DefineBinFullName = m_program.m_DefineXmlFullName = "old";
        const std::string file = m_dir / "config.ini";
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(plat::WriteFileAtomic(file, text));
        return m_program.LoadINI(file);
    }
    TempFolder m_dir;
    TestProgram m_program;
};

TEST_F(LoadIniTest, ReadsEveryKeyOfTheDeviceSection) {
    ASSERT_TRUE(
        Load("; device settings\r\n"
             "[device]\r\n"
             "vid_hex = 1a2b\r\n"
             "PID_HEX=000a\r\n"
             "PID_DBG_HEX = \"00FF\"\r\n"
             "BIN_FILE = C:\\fw\\main.bin\r\n"
             "XMLS_FILE = conf/a.xmls\r\n"
             "UPDATE_OPTION = 3\r\n"
             "NOISE_TH_MAX = abc\r\n"
             "NOISE_MEAS_TIME = -12ms\r\n"
             "REF_IMAGE_MAX =\r\n"
             "REF_IMAGE_MIN = 25000\r\n"));
    // Section and key names match in either case, and blanks around the equals sign do not count.
    EXPECT_EQ(m_program.m_DefinedVID, 0x1A2Bu);
    EXPECT_EQ(m_program.m_DefinedPID, 0x000Au);
    EXPECT_EQ(m_program.m_DefinedPID_DBG, 0xFFu);
    EXPECT_EQ(m_program.m_DefineBinFullName, "C:\\fw\\main.bin");
    EXPECT_EQ(m_program.m_DefineXmlFullName, "conf/a.xmls");
    EXPECT_EQ(m_program.m_UpdateOption, 3);
    // A key with text that is no number gives 0, not the default 100. The next value, "-12ms", is
    // read up to its first letter, and REF_IMAGE_MAX without a value falls back to 50000.
    EXPECT_EQ(m_program.m_Noise_Th_Max, 0);
    EXPECT_EQ(m_program.m_Noise_Meas_Time, -12);
    EXPECT_EQ(m_program.m_RefImage_Max, 50000);
    EXPECT_EQ(m_program.m_RefImage_Min, 25000);
}

TEST_F(LoadIniTest, HexadecimalValuesThatAreNotNumbersGiveAllOnes) {
    // Hexadecimal reading is strict where decimal reading is lenient: a bad digit at the end, a 0x
    // prefix and a sign each spoil the whole value.
    for (const char* value : {"12G4", "0x1a2b", "-1"}) {
        ASSERT_TRUE(Load(std::string("[DEVICE]\nVID_HEX=") + value + "\n"));
        EXPECT_EQ(m_program.m_DefinedVID, 0xFFFFFFFFu) << value;
    }
}

TEST_F(LoadIniTest, FileWithoutDeviceSectionGivesEveryDefault) {
    // The VID_HEX here sits under another section and must not be picked up, so the id ends as 0
    // and not 0x1234.
    ASSERT_TRUE(Load("[OTHER]\nVID_HEX=1234\n"));
    EXPECT_EQ(m_program.m_DefinedVID, 0u);
    EXPECT_EQ(m_program.m_DefinedPID, 0u);
    EXPECT_EQ(m_program.m_DefinedPID_DBG, 0u);
    EXPECT_EQ(m_program.m_DefineBinFullName, "");
    EXPECT_EQ(m_program.m_UpdateOption, 0);
    EXPECT_EQ(m_program.m_Noise_Th_Max, 100);
    EXPECT_EQ(m_program.m_Noise_Meas_Time, 10);
    EXPECT_EQ(m_program.m_RefImage_Max, 50000);
    EXPECT_EQ(m_program.m_RefImage_Min, 30000);
}

TEST_F(LoadIniTest, MissingFileResetsTheIdsAndReturnsFalse) {
    // The fields are dirtied by hand because Load would create the file that has to be missing.
    m_program.m_DefinedVID = m_program.m_DefinedPID = m_program.m_DefinedPID_DBG = 7;
    m_program.m_Noise_Th_Max = 7;
    m_program.m_DefineXmlFullName = "old";
    EXPECT_FALSE(m_program.LoadINI(m_dir / "config.ini"));
    EXPECT_EQ(m_program.m_DefinedVID, 0u);
    EXPECT_EQ(m_program.m_DefinedPID, 0u);
    EXPECT_EQ(m_program.m_DefinedPID_DBG, 0u);
    EXPECT_EQ(m_program.m_DefineXmlFullName, "");
    EXPECT_EQ(m_program.m_Noise_Th_Max, 100);
}

}  // namespace
