// The settings record and Fennick.ini: defaults, number and text rules,
// what the writer touches and what it keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/input/MouseSettings.h"
#include "touch_utility/Settings.h"

namespace fennick {
namespace {

namespace fs = std::filesystem;

// Checks how the option record is read from and written to an ini file, using a real file in a
// throwaway folder. A fixture test usually puts text in place with Write, turns it into an
// OptionData with Load, and then checks fields, or the raw bytes through Text after a SaveIniFile.
// The installed platform settings are process-wide state that supplies the vendor id, so SetUp
// installs a known one and TearDown puts empty settings back. The SettingsRecord tests at the end
// need no file and reset that shared state themselves.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array rather than a pointer to a literal, because mkdtemp replaces the
        // trailing X characters in place.
        char tmpl[] = "/tmp/fennick-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/Fennick.ini";
        // The value is read as hexadecimal, so 0abc becomes the 0xabc that the Device_Vid checks
        // expect.
        plat::SetSettings(plat::Settings::FromText("[Fennick]\nDeviceVid = 0abc\n"));
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        // Without this reset the vendor id would stay installed for whatever test runs next in the
        // same process.
        plat::SetSettings(plat::Settings::FromText(""));
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and
    // the calling test goes on.
    void Write(const std::string& text) { ASSERT_TRUE(plat::WriteFileAtomic(m_path, text)); }
    // Fills a fresh record on each call, so no field carries over from an earlier load. It uses
    // EXPECT_EQ because a function that returns a value cannot hold an ASSERT.
    OptionData Load(OsClass os = OsClass::Win8) {
        OptionData o;
        EXPECT_EQ(LoadIniFile(m_path, &o, os), 1);
        return o;
    }
    // The placeholder lets an absent file show up in the failure message instead of throwing.
    std::string Text() { return plat::ReadFile(m_path).value_or("<missing>"); }

    std::string m_dir;
    std::string m_path;
};

// The two sets of defaults differ where the table says (missing keys versus
// no file at all), and both leave what they do not own alone.
TEST_F(SettingsFile, MissingKeysAndMissingFileGiveTheirOwnDefaults) {
    // Both sections exist but hold no keys, so this load takes the missing-key path and not the
    // no-file path.
    Write("[Glidra]\r\n[Monitor0]\r\n");
    OptionData loaded = Load();
    OptionData defaults;
    SetOptionDefault(&defaults);

    // Puts the results of both paths next to their expected values. Only Frequency (800 against
    // 1000) and Duration (20 against 100) differ between the two.
    struct Row {
        const char* name;
        int32_t loaded, byDefault;
        int32_t wantLoaded, wantDefault;
    };
    const MonitorData& l = loaded.Monitor[0];
    const MonitorData& d = defaults.Monitor[0];
    const Row rows[] = {
        {"Device_Vid", loaded.Device_Vid, defaults.Device_Vid, 0xabc, 0xabc},
        {"MultiTouch", loaded.MultiTouch, defaults.MultiTouch, 1, 1},
        {"MultiMonitor", loaded.MultiMonitor, defaults.MultiMonitor, 1, 1},
        {"CurrentMonitor", loaded.CurrentMonitor, defaults.CurrentMonitor, 0, 0},
        {"Option", loaded.Option, defaults.Option, 0, 0},
        {"DBLCLK_Width", loaded.DBLCLK_Width, defaults.DBLCLK_Width, 50, 50},
        {"DBLCLK_Interval", loaded.DBLCLK_Interval, defaults.DBLCLK_Interval, 400, 400},
        {"Speed", loaded.Speed, defaults.Speed, 10, 10},
        {"RGT_OPTION", loaded.RGT_OPTION, defaults.RGT_OPTION, 1, 1},
        {"RGT_DELAY", loaded.RGT_DELAY, defaults.RGT_DELAY, 1000, 1000},
        {"RGT_RANGE", loaded.RGT_RANGE, defaults.RGT_RANGE, 512, 512},
        {"BinVer", loaded.BinVer, defaults.BinVer, 65535, 65535},
        {"Enable", loaded.Enable, defaults.Enable, 0, 0},
        {"Flags", l.Flags, d.Flags, 1, 1},
        {"DelayFrameNum", l.DelayFrameNum, d.DelayFrameNum, 8, 8},
        {"BeepOn", l.BeepOn, d.BeepOn, 1, 1},
        {"PlayMethod", l.PlayMethod, d.PlayMethod, 0, 0},
        {"Frequency", l.Frequency, d.Frequency, 800, 1000},
        {"Duration", l.Duration, d.Duration, 20, 100},
        {"TouchDown", l.TouchDown, d.TouchDown, 2, 2},
        {"NTouch_Idx", l.NTouch_Idx, d.NTouch_Idx, 0, 0},
        {"Device_Pid", l.Device_Pid, d.Device_Pid, 0, 0},
    };
    for (const Row& r : rows) {
        // All rows share this source line, so the streamed name is what tells which row failed.
        EXPECT_EQ(r.loaded, r.wantLoaded) << "LoadIniFile " << r.name;
        EXPECT_EQ(r.byDefault, r.wantDefault) << "SetOptionDefault " << r.name;
    }
    EXPECT_EQ(loaded.TitleText, "PC Fennick");
    EXPECT_EQ(defaults.TitleText, "PC Fennick");
    EXPECT_EQ(loaded.Help_File, "");
    // SetOptionDefault fills the second record too; LoadIniFile leaves the
    // records at or above MultiMonitor as cleared.
    EXPECT_EQ(defaults.Monitor[1].Frequency, 1000);
    EXPECT_EQ(defaults.Monitor[1].Flags, 1);
    EXPECT_EQ(loaded.Monitor[1].Frequency, 0);
    EXPECT_EQ(loaded.Monitor[1].Flags, 0);
    EXPECT_EQ(loaded.Monitor[1].DelayFrameNum, 0);
    EXPECT_EQ(loaded.Monitor[1].BeepOn, 0);
}

TEST_F(SettingsFile, RecordsAtOrAboveMultiMonitorStayZeroAndLargeCountsAreBounded) {
    // The [Monitor1] section is filled in on purpose: with a count of 1 it must be ignored, which
    // shows that the count decides and not the presence of a section.
    Write("[Glidra]\nMultiMonitor=1\n[Monitor0]\nDevice_Pid=11\n[Monitor1]\nDevice_Pid=22\nFrequency=900\n");
    OptionData one = Load();
    EXPECT_EQ(one.Monitor[0].Device_Pid, 0x11);
    EXPECT_EQ(one.Monitor[1].Device_Pid, 0);
    EXPECT_EQ(one.Monitor[1].Frequency, 0);

    Write("[Glidra]\nMultiMonitor=7\n[Monitor0]\nDevice_Pid=11\n[Monitor1]\nDevice_Pid=22\n");
    OptionData many = Load();
    // The 7 is brought down to 2, so the second section is still read, and the save that follows
    // must not produce a [Monitor2] section.
    EXPECT_EQ(many.MultiMonitor, 2);
    EXPECT_EQ(many.Monitor[1].Device_Pid, 0x22);
    EXPECT_EQ(SaveIniFile(m_path, &many), 1);
    EXPECT_EQ(Load().MultiMonitor, 2);
    EXPECT_EQ(Text().find("[Monitor2]"), std::string::npos);
}

// How number values are read: base 16 for the four hexadecimal keys (with an
// optional 0x), base 10 elsewhere, leading digits only, a sign only on the
// two offsets.
TEST_F(SettingsFile, NumberValuesReadByTheirKeysRules) {
    struct Case {
        const char* key;
        const char* value;
        int32_t want;
    };
    // An empty Frequency counts as missing and gives 800, while "abc" is present without leading
    // digits and gives 0. "-5" is also 0, because that key takes no sign. Ten F digits exceed 32
    // bits and must come out with all bits set, which is -1 as an int32_t.
    const Case cases[] = {
        {"Device_Pid", "1a2b", 0x1A2B},   {"Device_Pid", "0x1A2B", 0x1A2B},
        {"Device_Pid", "0X1a2b", 0x1A2B}, {"Device_Pid", "1A2Bzz", 0x1A2B},
        {"Device_Pid", "0x", 0},          {"Device_Pid", "zz", 0},
        {"Device_Pid", "FFFFFFFFFF", -1}, {"XML_ID2", "3c4d", 0x3C4D},
        {"Frequency", "1200Hz", 1200},    {"Frequency", "abc", 0},
        {"Frequency", "", 800},           {"Frequency", "-5", 0},
        {"X_Offset", "-65536", -65536},   {"X_Offset", "-", 0},
        {"Y_Offset", "-12", -12},         {"Y_Offset", "4096", 4096},
        {"CX", "0001280", 1280},
    };
    for (const Case& c : cases) {
        // The file is replaced for each case and holds a single key, so cases cannot influence
        // each other.
        Write(std::string("[Monitor0]\n") + c.key + "=" + c.value + "\n");
        OptionData o = Load();
        const MonitorData& r = o.Monitor[0];
        const std::string k = c.key;
        // Picks the field that belongs to the key. The last branch stands for CX, so a new key in
        // the table needs its own branch here or it would be compared with CX.
        int32_t got = k == "Device_Pid"  ? r.Device_Pid
                      : k == "XML_ID2"   ? int32_t(r.XML_ID2)
                      : k == "Frequency" ? r.Frequency
                      : k == "X_Offset"  ? r.X_Offset
                      : k == "Y_Offset"  ? r.Y_Offset
                                         : r.CX;
        EXPECT_EQ(got, c.want) << c.key << "=" << c.value;
    }
    // Only the first 64 characters of a value count.
    Write("[Monitor0]\nCX=" + std::string(64, '0') + "7\n");
    // The 64 zeros use up the limit and the 7 is character 65, so the result is 0 where an
    // unbounded read would give 7.
    EXPECT_EQ(Load().Monitor[0].CX, 0);
}

// The profile rules of the settings file, read through CIni.
TEST_F(SettingsFile, ProfileRules) {
    Write(
        "; comment line\r\n"
        "[Glidra]\r\n"
        "  TitleText  =   Spaced Title   \r\n"
        "LogoFile=\"quoted.bmp\"\r\n"
        "Help_File=\r\n"
        "help_file=second.txt\r\n"
        "Tail=value ; not a comment\r\n"
        ";Commented=1\r\n"
        "[glidra]\r\n"
        "Option=99\r\n"
        "[Mouse]\n"
        "SPEED=7\n");
    CIni ini(m_path);
    // "def" is the default passed to each lookup, so a wanted "def" means that the key was not
    // found or was empty.
    struct Case {
        const char* section;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"Glidra", "TitleText", "Spaced Title"},  // blanks trimmed
        {"GLIDRA", "titletext", "Spaced Title"},  // names without case
        {"Glidra", "LogoFile", "quoted.bmp"},     // quotes removed
        {"Glidra", "Help_File", "def"},           // empty value: default; first match wins
        {"Glidra", "Tail", "value ; not a comment"},
        {"Glidra", "Commented", "def"},  // ";" at the start of a line
        {"Glidra", "Option", "def"},     // only the first section of a name counts
        {"Glidra", "Missing", "def"},
        {"Mouse", "Speed", "7"},  // LF line ends
        {"", "Speed", "def"},
        {"Mouse", "", "def"},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.GetString("def", c.section, c.key), c.want) << c.section << "/" << c.key;
    // The profile reader hands a default back without its trailing blanks.
    EXPECT_EQ(ini.GetString("def  ", "Glidra", "Missing"), "def");
    CIni missing(m_dir + "/none.ini");
    // A file that does not exist behaves like a missing key: the default comes back.
    EXPECT_EQ(missing.GetString("def", "Glidra", "TitleText"), "def");
}

TEST_F(SettingsFile, FullFileRoundTripsByteForByte) {
    // value() throws when the fixture cannot be read, which ends the test here rather than
    // comparing against empty text.
    const std::string fixture = plat::ReadFile(std::string(KVX_TEST_DATA_DIR) + "/fennick_full.ini").value();
    Write(fixture);
    OptionData o = Load();
    EXPECT_EQ(o.Device_Vid, 0xabc);
    EXPECT_EQ(o.TitleText, "Kiosk Touch");
    EXPECT_EQ(o.Option, 265);
    EXPECT_EQ(o.File, "click.wav");
    EXPECT_EQ(o.BinVer, 30);
    EXPECT_EQ(o.Monitor[0].Device_UniqueId, "usb&1-1.4_");
    EXPECT_EQ(o.Monitor[0].DispName, "\\\\.\\DISPLAY1");
    EXPECT_EQ(o.Monitor[1].X_Offset, -65536);
    EXPECT_EQ(o.Monitor[1].XML_ID2, 0xFFFF);
    EXPECT_EQ(SaveIniFile(m_path, &o), 1);
    // Equality needs a fixture already in the writer's own form. The next test shows a save
    // turning LF into CRLF and writing hexadecimal digits in upper case, so keep both when editing
    // the fixture.
    EXPECT_EQ(Text(), fixture);
}

TEST_F(SettingsFile, SaveWritesOwnKeysAndKeepsEverythingElse) {
    // The input has LF line ends only, so the CRLF checks below show that the save converts kept
    // lines as well as written ones.
    Write(
        "; installer notes\n"
        "[Glidra]\n"
        "Option=265\n"
        "TitleText=Kiosk\n"
        "MultiMonitor=1\n"
        "Custom=keep me\n"
        "[Mouse]\n"
        "RGT_DELAY=800\n"
        "[Monitor0]\n"
        "DelayFrameNum=5\n"
        "[UpdateInfo]\n"
        "BinVer=30\n");
    OptionData o = Load();
    // Raising the count from 1 to 2 brings the second record into the save, which then has to
    // create the [Monitor1] section.
    o.MultiMonitor = 2;
    o.Monitor[0].Device_Pid = 0x1a2b;
    o.Monitor[0].XML_ID1 = 0xbeef;
    o.Monitor[0].X_Offset = -4096;
    o.Monitor[1].Device_Pid = 0x2b;
    o.Monitor[1].Y_Offset = -1;
    o.Monitor[0].DelayFrameNum = 9;  // read only: never written
    o.Option = 1;                    // read only: never written
    EXPECT_EQ(SaveIniFile(m_path, &o), 1);

    const std::string t = Text();
    // Option stays 265 here although the record now says 1, because the save leaves that line as
    // it was.
    for (const char* kept : {"; installer notes\r\n", "Option=265\r\n", "TitleText=Kiosk\r\n", "Custom=keep me\r\n",
                             "RGT_DELAY=800\r\n", "DelayFrameNum=5\r\n", "BinVer=30\r\n"})
        EXPECT_NE(t.find(kept), std::string::npos) << kept;
    for (const char* written : {"MultiMonitor=2\r\n", "Device_Pid=1A2B\r\n", "XML_ID1=BEEF\r\n", "X_Offset=-4096\r\n",
                                "Device_Pid=2B\r\n", "[Monitor1]\r\n"})
        EXPECT_NE(t.find(written), std::string::npos) << written;
    EXPECT_EQ(t.find("DelayFrameNum=9"), std::string::npos);
    // The loaded record does carry a vendor id, taken from the installed settings, but a save must
    // not put it into the file.
    EXPECT_EQ(t.find("Device_Vid"), std::string::npos);
    EXPECT_EQ(t.find("[Beep]"), std::string::npos);
    // The search resumes one past the last hit; starting at the hit itself would find the same
    // byte forever.
    for (size_t at = t.find('\n'); at != std::string::npos; at = t.find('\n', at + 1))
        EXPECT_EQ(t[at - 1], '\r') << "line end at " << at;

    OptionData again = Load();
    EXPECT_EQ(again.Monitor[0].X_Offset, -4096);
    EXPECT_EQ(again.Monitor[1].Y_Offset, -1);
    EXPECT_EQ(again.Monitor[0].XML_ID1, 0xbeef);
    // The 5 comes from the untouched line in the file; the 9 set in memory was lost with the old
    // record.
    EXPECT_EQ(again.Monitor[0].DelayFrameNum, 5);
}

TEST_F(SettingsFile, SaveCreatesTheFileAndReportsARefusedWrite) {
    OptionData o;
    SetOptionDefault(&o);
    // No Write came before this, so the save has to create the file.
    EXPECT_EQ(SaveIniFile(m_path, &o), 1);
    EXPECT_TRUE(plat::FileExists(m_path));
    OptionData back = Load();
    // 1000 and 100 prove that both keys were really written, since missing keys would have loaded
    // as 800 and 20.
    EXPECT_EQ(back.Monitor[0].Frequency, 1000);
    EXPECT_EQ(back.Monitor[0].Duration, 100);
    EXPECT_EQ(back.DBLCLK_Interval, 400);

    // The save does not create missing parent folders; it reports the failure as 0, the same
    // result a null record gives below.
    EXPECT_EQ(SaveIniFile(m_dir + "/no/such/folder/Fennick.ini", &o), 0);
    EXPECT_EQ(SaveIniFile(m_path, nullptr), 0);
    EXPECT_EQ(LoadIniFile(m_path, nullptr, OsClass::Win8), 0);
}

TEST_F(SettingsFile, TextFieldsAreCutToTheirWidth) {
    const std::string longName = std::string(70, 'D');
    // A two-byte character across the cut is dropped whole.
    const std::string title = std::string(62, 't') + "\xC3\xA9" + "x";
    Write("[Glidra]\nTitleText=" + title + "\n[Monitor0]\nDispName=" + longName +
          "\nDevice_UniqueId=" + std::string(40, 'u') + "\n");
    OptionData o = Load();
    // 70 characters are cut to 63 here, and the 40 of the unique id to 31.
    EXPECT_EQ(o.Monitor[0].DispName, std::string(63, 'D'));
    EXPECT_EQ(o.Monitor[0].Device_UniqueId, std::string(31, 'u'));
    // The two-byte character occupies bytes 63 and 64. Cutting at 63 would keep half of it, so the
    // text ends at 62.
    EXPECT_EQ(o.TitleText, std::string(62, 't'));
}

TEST_F(SettingsFile, MultiTouchReadsAsZeroOnXpOnly) {
    Write("[Glidra]\nMultiTouch=1\n");
    // The file says 1 every time, so only the class passed to Load can change the result. None
    // behaves like the newer systems.
    for (OsClass os : {OsClass::XP, OsClass::Win7, OsClass::Win8, OsClass::None})
        EXPECT_EQ(Load(os).MultiTouch, os == OsClass::XP ? 0 : 1) << OsClassName(os);
}

TEST_F(SettingsFile, LoadMeasuresTheTaskbar) {
    Write("[Glidra]\n");
    // The source is shared state outside the fixture, and Load is what calls it.
    SetTaskbarHeightSource([] { return 48; });
    Load();
    EXPECT_EQ(TaskbarHeight(), 48);
    // Removes the source for later tests too. The next load must replace the earlier 48 with 0
    // rather than keep it.
    SetTaskbarHeightSource(nullptr);
    Load();
    EXPECT_EQ(TaskbarHeight(), 0);
}

TEST(SettingsRecord, OsClassComesFromTheInstallationSettings) {
    struct Case {
        const char* text;
        OsClass want;
    };
    // An absent setting means Win8, but a name that is not recognised means None. Names match
    // without regard to case.
    const Case cases[] = {
        {"", OsClass::Win8},
        {"[Fennick]\nOsClass = XP\n", OsClass::XP},
        {"[Fennick]\nOsClass = win7\n", OsClass::Win7},
        {"[Fennick]\nOsClass = WIN8\n", OsClass::Win8},
        {"[Fennick]\nOsClass = none\n", OsClass::None},
        {"[Fennick]\nOsClass = Vista\n", OsClass::None},
    };
    for (const Case& c : cases) {
        plat::SetSettings(plat::Settings::FromText(c.text));
        EXPECT_EQ(OsClassFromSettings(), c.want) << c.text;
    }
    // Without the vendor id setting there is no built-in one.
    EXPECT_EQ(DefaultDeviceVid(), 0);
    plat::SetSettings(plat::Settings::FromText(""));
}

TEST(SettingsRecord, SnapshotTakesTheSystemMouseValues) {
    plat::SetSettings(plat::Settings::FromText("[Fennick]\nDeviceVid=0x1b2c\n"));
    plat::input::RecordedMouseSettings mouse;
    // The values are, in order, double-click width, height and interval, then speed, as the checks
    // below read them back.
    mouse.Apply({6, 7, 420, 15});
    // Registers a pointer to a local object, so it has to be cleared before this test returns.
    plat::input::SetMouseSettings(&mouse);
    OptionData snap;
    SnapshotMouseSettings(&snap, 2560, 1440, 3);
    plat::input::SetMouseSettings(nullptr);
    plat::SetSettings(plat::Settings::FromText(""));
    EXPECT_EQ(snap.Device_Vid, 0x1b2c);
    EXPECT_EQ(snap.MultiTouch, 1);
    // The snapshot keeps the full count of 3, unlike a load, which bounds it. RecordCount gives
    // the bounded 2, the figure to use when indexing Monitor.
    EXPECT_EQ(snap.MultiMonitor, 3);
    EXPECT_EQ(snap.PrimaryCX, 2560);
    EXPECT_EQ(snap.PrimaryCY, 1440);
    EXPECT_EQ(snap.DBLCLK_Width, 6);
    EXPECT_EQ(snap.DBLCLK_Height, 7);
    EXPECT_EQ(snap.DBLCLK_Interval, 420);
    EXPECT_EQ(snap.Speed, 15);
    EXPECT_EQ(RecordCount(snap), 2);
}

}  // namespace
}  // namespace fennick
