// The window's rules without a window: the job table, the two text helpers
// and the preferences file.
#include "shell/MainForm.h"

#include "platform/Files.h"
#include "shell/tests/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace BrisvaneGUI;
using namespace shelltest;

// The codes are sums of the flags. For BinSubType the first flag adds 10, the second 1 and the
// third 2, so all three give 13. For XmlCompareSubType the first adds 1 and the second 10, on a
// base of 10.
TEST(MainWindowCore, JobTable) {
    struct Case {
        int32_t got, want;
    } cases[] = {
        // clang-format off
        {XmlUpdateSubType(true, false, false), 0},
        {XmlUpdateSubType(false, true, false), 1},
        {XmlUpdateSubType(false, false, true), 2},
        {XmlCompareSubType(false, false), 10},
        {XmlCompareSubType(true, false), 11},
        {XmlCompareSubType(false, true), 20},
        {XmlCompareSubType(true, true), 21},
        {BinSubType(false, false, false), 0},
        {BinSubType(false, true, false), 1},
        {BinSubType(false, false, true), 2},
        {BinSubType(false, true, true), 3},
        {BinSubType(true, false, false), 10},
        {BinSubType(true, false, true), 12},
        {BinSubType(true, true, true), 13},
        // clang-format on
    };
    // The index is the only label a failing row has; 5, for example, is XmlCompareSubType(false,
    // true).
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
}

// The second argument of safe_convert is the result for text that is not wholly a decimal int32.
// Outer blanks and a sign are accepted, but 2147483648 is one past the maximum and falls back to
// -1.
TEST(MainWindowCore, SafeConvertAndBinaryOut) {
    struct Conversion {
        const char* text;
        int32_t want;
    } conversions[] = {
        {"42", 42},  {" -7 ", -7}, {"+5", 5},   {"2147483647", 2147483647}, {"2147483648", -1}, {"", -1},
        {"12a", -1}, {"0x10", -1}, {"1 2", -1},
    };
    for (const Conversion& c : conversions) EXPECT_EQ(safe_convert(c.text, -1), c.want) << c.text;

    EXPECT_EQ(binary_out(5, 4), "0101");
    // The width counts from the lowest bit and higher bits are dropped, so 0xFF in three digits is
    // 111.
    EXPECT_EQ(binary_out(0xFFu, 3), "111");
    EXPECT_EQ(binary_out(0x80000000u, 32), "1" + std::string(31, '0'));
    EXPECT_EQ(binary_out(1, 0), "");
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        // The value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (old) m_oldData = old;
        setenv("XDG_DATA_HOME", (m_dir.path() + "/data").c_str(), 1);
        AddFamilySWithTemplate(m_bench, m_dir.path());
        form = std::make_unique<MainForm>(PadArguments({}), StartupHost{" (WIN 8)", 1920, 1080, m_dir.path()});
        ASSERT_FALSE(form->ExitStatus());
    }
    void TearDown() override {
        form.reset();
        // A variable that was set but empty is treated like one that was not set, and is removed.
        if (m_oldData.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
    }
    Parameters& table() { return form->m_BrisvaneDevice->m_Parameters; }
    // The marker keeps a missing file apart from an empty one.
    std::string Stored() { return plat::ReadFile(PreferencesPath()).value_or("<none>"); }

    ScratchDir m_dir;
    std::string m_oldData;
    FormServices m_services{m_dir.path()};
    sim::SimBench m_bench;
    std::unique_ptr<MainForm> form;
};

// A file with fewer than two lines is rewritten with the defaults, where 6699 is 0x1A2B. Two lines
// are enough to keep it, even if they hold no numbers.
TEST_F(PreferencesTest, FileIsCreatedReadAndRepaired) {
    EXPECT_EQ(PreferencesPath(), m_dir.path() + "/data/Trevanic/Brisvane GUI/my_preferences");
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file
        std::string after;
        uint32_t pid, vid;
    } cases[] = {
        // Missing: created with product id 1 and the first candidate's vendor.
        {"missing", std::nullopt, "1\r\n6699\r\n", 1, kVid},
        {"kept", std::string("4660\n4369\n"), "4660\n4369\n", 4660, 4369},
        {"one line", std::string("77\r\n"), "1\r\n6699\r\n", 1, kVid},
        {"empty", std::string(""), "1\r\n6699\r\n", 1, kVid},
        // Lines that are no numbers read as 0.
        {"not numbers", std::string("x\r\ny\r\n"), "x\r\ny\r\n", 0, 0},
    };
    for (const Case& c : cases) {
        std::remove(PreferencesPath().c_str());
        if (c.before) {
            plat::MakeDirs(PreferencesFolder());
            ASSERT_TRUE(plat::WriteFileAtomic(PreferencesPath(), *c.before));
        }
        // Neither value occurs in a row, so holders left untouched by the reader would be noticed.
        table().setMyUsbPid(0x55);
        table().setMyUsbVid(0x66);
        form->readPidVidFromFile();
        EXPECT_EQ(Stored(), c.after) << c.name;
        EXPECT_EQ(table().getMyUsbPid(), c.pid) << c.name;
        EXPECT_EQ(table().getMyUsbVid(), c.vid) << c.name;
    }
}

TEST_F(PreferencesTest, WriterTakesTheDebugProductIdForTheSecondDevice) {
    table().setMyUsbPid(0x10);
    table().setMyUsbPid_DBG(0x20);
    table().setMyUsbVid(0x30);
    form->writePidVidToFile(false);
    EXPECT_EQ(Stored(), "16\r\n48\r\n");
    form->writePidVidToFile(true);
    EXPECT_EQ(Stored(), "32\r\n48\r\n");
    // Read back, the holders are those written.
    form->readPidVidFromFile();
    // The file has one place for a product id, so the debug id written last comes back as the
    // normal one: 0x10 before, 0x20 now.
    EXPECT_EQ(table().getMyUsbPid(), 0x20u);
    EXPECT_EQ(table().getMyUsbVid(), 0x30u);
}

}  // namespace
