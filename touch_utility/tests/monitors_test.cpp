// Monitors, display mode, list texts and keys, monitor device paths, and the
// rescan that enables the records of the controllers found.
#include "touch_utility/Monitors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::Lines;
using fennick::testing::PartsRig;
using fennick::testing::RecordingView;
using fennick::testing::Screen;

namespace {

// Covers how monitors are counted, placed and named, and how a rescan decides which records are
// enabled. The plain tests install a scripted monitor source, call one function and read the
// options or view it filled. The Rescan tests go through a full start with a settings file and
// simulated controllers, where records are matched to the controllers found and a mapping starts
// if none is left enabled. The monitor source is a process-wide pointer to a local object, so
// tests that set it clear it again.
TEST(DisplayMode, MirrorUnlessTwoDistinctMonitorsShow) {
    struct Case {
        std::vector<MonitorInfo> outputs;
        int mode;
        const char* text;
    };
    const Case cases[] = {
        {{Screen("DP-1", 0, 0, 1920, 1080, true)},
         kModeMirror,
         "1 display device(s), 1 monitor(s) attached, it is mirror mode !"},
        {{Screen("DP-1", 0, 0, 1920, 1080, true), Screen("HDMI-1", 1920, 0, 1280, 1024)},
         kModeExtended,
         "2 display device(s), 2 monitor(s) attached, it is extended mode !"},
        // Cloned: two outputs show one picture.
        {{Screen("DP-1", 0, 0, 1920, 1080, true), Screen("HDMI-1", 0, 0, 1920, 1080)},
         kModeMirror,
         "2 display device(s), 1 monitor(s) attached, it is mirror mode !"},
    };
    for (const Case& c : cases) {
        ScriptedMonitors monitors(c.outputs);
        // Points at this case's local object, so it is replaced in each round and cleared after
        // the loop.
        SetMonitorSource(&monitors);
        OptionData opt;
        RecordingView view;
        UpdateDisplayMode(opt, view);
        EXPECT_EQ(opt.Duplicated, c.mode);
        EXPECT_EQ(view.texts[1033], c.text);
    }
    SetMonitorSource(nullptr);
}

TEST(MonitorOffsets, ASecondMonitorRightOfThePrimaryStartsAt65536) {
    ScriptedMonitors monitors({Screen("DP-1", 0, 0, 1920, 1080, true), Screen("HDMI-1", 1920, 0, 1280, 1024)});
    SetMonitorSource(&monitors);
    OptionData opt;
    opt.MultiMonitor = 2;
    // The records are in the opposite order to the monitors, which shows that they are matched by
    // DispName and not by index.
    opt.Monitor[0].DispName = "HDMI-1";
    opt.Monitor[1].DispName = "DP-1";
    // A stale offset that the primary's record must lose; it is expected to be 0 below.
    opt.Monitor[1].X_Offset = 99;
    RecomputeMonitorOffsets(opt);
    EXPECT_EQ(opt.PrimaryCX, 1920);
    EXPECT_EQ(opt.PrimaryCY, 1080);
    const MonitorData& second = opt.Monitor[0];
    // X_Offset is the distance from the primary's left edge times 65536 over the primary's width:
    // 1920 * 65536 / 1920 = 65536.
    EXPECT_EQ((std::vector<int32_t>{second.IsPrimary, second.X_Offset, second.Y_Offset, second.CX, second.CY}),
              (std::vector<int32_t>{0, 65536, 0, 1280, 1024}));
    const MonitorData& primary = opt.Monitor[1];
    EXPECT_EQ((std::vector<int32_t>{primary.IsPrimary, primary.X_Offset, primary.Y_Offset, primary.CX, primary.CY}),
              (std::vector<int32_t>{1, 0, 0, 1920, 1080}));

    // A primary that is not at the desktop's origin: offsets from its corner.
    monitors.outputs = {Screen("HDMI-1", 0, 0, 1280, 1024), Screen("DP-1", 1280, 0, 1920, 1080, true)};
    RecomputeMonitorOffsets(opt);
    // The second monitor now lies left of the primary, so the offset is negative: -1280 * 65536 /
    // 1920 is -43690 after truncation toward zero.
    EXPECT_EQ(opt.Monitor[0].X_Offset, -1280 * 65536 / 1920);

    const CMonitors list;
    EXPECT_EQ(list.GetCount(), 2);
    // Found by its primary flag, since it is second in the list now.
    EXPECT_EQ(list.Primary().DeviceName(), "DP-1");
    // With two monitors the valid indexes are 0 and 1, so 2 is the first that throws.
    EXPECT_THROW(list.Get(2), std::invalid_argument);
    SetMonitorSource(nullptr);
}

TEST(MonitorNames, ListTextsAndKeys) {
    // What goes is everything through the dot and the backslash after it; the star is added for a
    // primary monitor.
    EXPECT_EQ(DisplayNameText("\\\\.\\DISPLAY1", false), "DISPLAY1");
    EXPECT_EQ(DisplayNameText("\\\\.\\DISPLAY1", true), "DISPLAY1 *");
    EXPECT_EQ(DisplayNameText("HDMI-1", true), "HDMI-1 *");  // no "." in the name: the whole of it
    EXPECT_EQ(DisplayNameText("", false), "");
    // Nothing follows the dot, so the text is empty rather than the whole name.
    EXPECT_EQ(DisplayNameText("x.", false), "");

    // The characters are added as bytes from the lowest up: 37, 26, 32, 63 in hex make 0x63322637,
    // and the product id 0x100 brings it to 0x63322737.
    EXPECT_EQ(ListItemKey("7&2c", 0x100), 0x63322737u);
    // Signed characters and wrapping: "\xff" at position 0 adds -1.
    EXPECT_EQ(ListItemKey("\xff", 0x100), 0xFFu);
    // -128 + (-128 << 8) + (-128 << 16) + (-128 << 24) + -128, in 32 bits.
    EXPECT_EQ(ListItemKey("\x80\x80\x80\x80\x80", 0), 0x7F7F7F00u);
}

TEST(MonitorNames, DevicePathIsTheConnectorsEntry) {
    fennick::testing::ScratchCwd dir;
    namespace fs = std::filesystem;
    // card0 and version carry no connector name, so they must not be taken for a monitor.
    for (const char* e : {"card0", "card0-eDP-1", "card0-HDMI-A-1", "card1-DP-2", "version"})
        fs::create_directories(fs::path(dir.path()) / e);
    struct Case {
        const char* name;
        int found;
        const char* entry;
    };
    // The card number is not part of the name asked for, and HDMI-1 also finds the connector
    // written HDMI-A-1. A name with a path in it finds nothing.
    const Case cases[] = {{"eDP-1", 1, "card0-eDP-1"},
                          {"HDMI-1", 1, "card0-HDMI-A-1"},
                          {"HDMI-A-1", 1, "card0-HDMI-A-1"},
                          {"DP-2", 1, "card1-DP-2"},
                          {"DP-3", 0, ""},
                          {"../card0", 0, ""},
                          {"", 0, ""}};
    for (const Case& c : cases) {
        // A marker value: when nothing is found the caller's string has to stay as it was.
        std::string path = "unchanged";
        EXPECT_EQ(MonitorDevicePathFor(c.name, &path, dir.path()), c.found) << c.name;
        EXPECT_EQ(path, c.found ? dir.path() + "/" + c.entry : "unchanged") << c.name;
    }
}

// Two controllers mapped to records 0 and 1; which stay enabled after a
// rescan depends on how many controllers are present.
class Rescan : public ::testing::Test, public PartsRig {};

TEST_F(Rescan, FoundControllersEnableTheirRecords) {
    struct Case {
        std::vector<std::string> extraPorts;  // controllers besides 1-1 (product 0101)
        int flags0, flags1;                   // in the settings file
        int expect0, expect1;
        size_t listed;
    };
    // With two controllers for two records both are switched on even if the file had them off.
    // With one, the record whose controller is absent is switched off.
    const Case cases[] = {
        {{"1-2"}, 0, 0, 1, 1, 2},         // both present: both enabled
        {{}, 1, 1, 1, 0, 1},              // only the first present
        {{"1-2", "1-3"}, 1, 0, 1, 0, 1},  // three: the enabled bits stay as they were
        {{"1-2", "1-3"}, 0, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        // A rig is started once, so each case gets its own with fresh settings, controllers and
        // view.
        PartsRig rig;
        std::string idB;
        for (size_t i = 0; i < c.extraPorts.size(); ++i) {
            // Port 1-2 gets product 0102, the one record 1 asks for, and 1-3 gets 0103, which no
            // record names.
            const std::string id = rig.AddController(static_cast<uint16_t>(0x0102 + i), c.extraPorts[i]);
            if (i == 0) idB = id;
        }
        // Without a second controller record 1 still needs an id, one that no present controller
        // answers to.
        if (idB.empty()) idB = "usb&1-2_";
        ASSERT_TRUE(
            rig.WriteSettings("MultiTouch=1\r\nMultiMonitor=2\r\n",
                              PartsRig::Record(0, c.flags0, 0x101, rig.uniqueId, "DispName=DP-1\r\nIsPrimary=1\r\n") +
                                  PartsRig::Record(1, c.flags1, 0x102, idB, "DispName=DP-1\r\n")));
        rig.Start();
        SCOPED_TRACE(::testing::Message() << c.extraPorts.size() + 1 << " controllers");
        EXPECT_EQ(rig.opt().Monitor[0].Flags, c.expect0);
        EXPECT_EQ(rig.opt().Monitor[1].Flags, c.expect1);
        EXPECT_EQ(rig.glidra.found().FoundCount, static_cast<int>(c.extraPorts.size()) + 1);
        // Disabled records are not listed. This has to stop the test on failure, because the next
        // check reads the first entry.
        ASSERT_EQ(rig.view.list.size(), c.listed);
        // When record 0 is disabled the first entry is record 1, which is not primary and so has
        // no star.
        EXPECT_EQ(rig.view.list[0].first, c.expect0 ? "DP-1 *" : "DP-1");
        EXPECT_FALSE(rig.core->state().MappingBusy);
    }
}

TEST_F(Rescan, NothingMappedShowsTheDialogAndStartsAMapping) {
    // The record is enabled but names a controller that is not there, so the rescan clears its
    // flag and no enabled record remains.
    ASSERT_TRUE(WriteSettings("MultiTouch=1\r\nMultiMonitor=1\r\n", Record(0, 1, 0x999, "usb&9-9_")));
    Start();
    EXPECT_EQ(opt().Monitor[0].Flags, 0);
    EXPECT_TRUE(view.list.empty());
    EXPECT_TRUE(core->showAllowed());
    EXPECT_TRUE(view.visible);
    EXPECT_TRUE(core->state().MappingBusy);
    EXPECT_TRUE(timers.IsRunning(kTimerIdentifyPrimary));
    // The found controller was set up for the mapping; no record is usable.
    EXPECT_EQ(Take(), (Lines{"C0:21", "C3:0", "C1:2710"}));
}

}  // namespace
