// The one-item jobs of the main window and the batch commands, built with
// stand-ins for the job item classes registered under their names.
#include "test_program/TestProgram.h"

#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

namespace {

using itemtest::Rig;
using itemtest::ScriptItem;

// A stand-in that keeps the window handle it was made with.
class WindowedStandIn : public ScriptItem {
public:
    explicit WindowedStandIn(const tp::ItemInit& init) : ScriptItem(init), madeWith(init.windowHandle) {}
    WindowHandle madeWith;
};

// Registers a class for each job name the mode table asks for. The numbers 10, 11 and 12 only make
// distinct types, which the factory needs to map an item back to its class name. Tests create this
// before the program, so the program and its items are destroyed while the classes are still
// registered.
struct StandIns {
    tp::ScopedItemClass flash{itemtest::StandInClass<10>("ProgFlash", {.monitorReset = true})};
    tp::ScopedItemClass config{itemtest::StandInClass<11>("SetupConfig", {.monitorReset = true})};
    tp::ScopedItemClass panel{tp::ItemClass::Of<WindowedStandIn>("TouchPanel", {"TouchPanel"})};
    tp::ScopedItemClass draw{itemtest::StandInClass<12>("DrawBar", {.windowHandle = true})};
};

// One call and its expected item: mode, subType and file go into addKitwellItem, the other fields
// are compared with the item that comes out.
struct JobCase {
    int32_t mode, subType;
    const char* file;
    const char* cls;
    const char* testName;
    uint32_t itemSubType;
    double low, high;
    const char* strValue;  // nullptr: the file name
    bool log;
};

// Mode picks the item class, and the sub-type picks the test name, the item's own sub-type and the
// limits, which carry options here rather than measured bounds. In mode 0, sub-type 1 sets the low
// limit, 2 the high one and 7 both; from 10 on the rows compare instead of program, so 12 gives
// item sub-type 1 with limits 0 and 1.
TEST(KitwellJobs, ModeTable) {
    // In mode 2 the file text is a comma-separated argument list. For "1,99,1,2,5" the first field
    // is not True, so the log stays off; 99 is brought down to 9, 1 becomes the high limit, and
    // the pair 2 and 5 is raised to "3;10". Absent fields take defaults: "True,4" gives 4, 2 and
    // "10;100". In calibration "1,yes" loses its valid first number too, leaving the low limit at
    // 0.
    const JobCase cases[] = {
        {0, 0, "fw.bin", "ProgFlash", "Program Firmware", 0, 0, 0, nullptr, false},
        {0, 1, "fw.bin", "ProgFlash", "Program Firmware", 0, 1, 0, nullptr, false},
        {0, 2, "fw.bin", "ProgFlash", "Program Firmware", 0, 0, 1, nullptr, false},
        {0, 7, "fw.bin", "ProgFlash", "Program Firmware", 0, 1, 1, nullptr, false},
        {0, 10, "fw.bin", "ProgFlash", "Compare Firmware", 1, 0, 0, nullptr, false},
        {0, 12, "fw.bin", "ProgFlash", "Compare Firmware", 1, 0, 1, nullptr, false},
        {0, 40, "fw.bin", "ProgFlash", "Compare Firmware", 1, 1, 1, nullptr, false},
        {3, 0, "c.xmls", "SetupConfig", "Program Flash (XML)", 0, 0, 0, nullptr, false},
        {3, 1, "c.xmls", "SetupConfig", "Program Flash (XML)", 0, 1, 0, nullptr, false},
        {3, 2, "c.xmls", "SetupConfig", "Program Flash (XML)", 0, 2, 0, nullptr, false},
        {3, 10, "c.xmls", "SetupConfig", "Compare Flash (XML)", 1, 0, 0, nullptr, false},
        {3, 11, "c.xmls", "SetupConfig", "Compare Flash (XML)", 1, 1, 0, nullptr, false},
        {3, 20, "c.xmls", "SetupConfig", "Compare Flash (XML)", 1, 0, 1, nullptr, false},
        {3, 21, "c.xmls", "SetupConfig", "Compare Flash (XML)", 1, 1, 1, nullptr, false},
        {3, 25, "c.xmls", "SetupConfig", "Compare Flash (XML)", 1, 2, 0, nullptr, false},
        {3, 30, "c.xmls", "SetupConfig", "Compare Flash (XML)", 1, 0, 0, nullptr, false},
        {3, 31, "c.xmls", "SetupConfig", "Program Flash New (XML)", 3, 1, 0, nullptr, false},
        {3, 40, "c.xmls", "SetupConfig", "Program Flash New (XML)", 3, 2, 0, nullptr, false},
        {2, 0, "1,True", "TouchPanel", "Calibration", 0, 1, 0, "", true},
        {2, 0, "0,False", "TouchPanel", "Calibration", 0, 0, 0, "", false},
        {2, 0, "1,yes", "TouchPanel", "Calibration", 0, 0, 0, "", false},
        {2, 1, "x", "TouchPanel", "Show Touch Data", 1, 0, 0, "", false},
        {2, 2, "x", "TouchPanel", "Get X/Y Value", 2, 0, 0, "", false},
        // The two numbers are joined with ";", as the touch-panel item
        // splits them.
        {2, 3, "1,99,1,2,5", "TouchPanel", "Show Gaussian", 3, 9, 1, "3;10", false},
        {2, 3, "True,4,2,20,200", "TouchPanel", "Show Gaussian", 3, 4, 2, "20;200", true},
        {2, 3, "True,4,7", "TouchPanel", "Show Gaussian", 3, 4, 0, "10;100", true},
        {2, 3, "True,4", "TouchPanel", "Show Gaussian", 3, 4, 2, "10;100", true},
        {2, 3, "", "TouchPanel", "Show Gaussian", 3, 9, 2, "10;100", false},
        {2, 5, "True,x,1", "TouchPanel", "Show Ref Image", 5, 3, 2, "50000;30000", true},
        {2, 5, "True,2,1,9,20000", "TouchPanel", "Show Ref Image", 5, 2, 1, "10000;20000", true},
        {2, 7, "x", "TouchPanel", "Show Ref Image", 7, 0, 0, "", false},
        {9, 4, "draw", "DrawBar", "Draw Test", 0, 10, 300, nullptr, false},
    };
    Rig rig;
    StandIns standIns;
    TestProgram program(&rig.device);
    // The two handles differ so that a mix-up shows: 0x51 must reach the panel item's constructor,
    // 0x77 the main form handle of the item.
    program.set_WindowHandle(0x51);
    program.set_MainFormHandle(0x77);
    for (const JobCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " sub-type " << c.subType << " \"" << c.file << "\"");
        // With false as the last argument the new item replaces the one of the row before, so the
        // count stays 1 through the whole table.
        ASSERT_TRUE(program.addKitwellItem(c.mode, c.subType, c.file, false));
        ASSERT_EQ(program.getItemCount(), 1);
        const auto item = program.getTestItem(0);
        EXPECT_EQ(tp::ItemFactory::instance().ClassOf(*item).className, c.cls);
        EXPECT_EQ(item->getTestName(), c.testName);
        EXPECT_EQ(item->get_SubType(), c.itemSubType);
        EXPECT_EQ(item->get_LowLimit(), c.low);
        EXPECT_EQ(item->get_HighLimit(), c.high);
        EXPECT_EQ(item->get_StrValue(), c.strValue ? c.strValue : c.file);
        EXPECT_EQ(item->get_enLog(), c.log);
        EXPECT_FALSE(item->get_enConsole());
        EXPECT_EQ(item->get_Device(), &rig.device);
        // Mode 3 alone hands the main form handle on; items of the other modes keep 0.
        EXPECT_EQ(item->get_MainFormHandle(), c.mode == 3 ? 0x77u : 0u);
        // The cast succeeds for the TouchPanel rows and gives null for the rest, which have no
        // constructor handle to check.
        if (auto* w = dynamic_cast<WindowedStandIn*>(item.get())) {
            EXPECT_EQ(w->madeWith, 0x51u);
        }
    }
    EXPECT_TRUE(program.get_IsKitwellMode());
    // keepList appends.
    program.addKitwellItem(0, 0, "a.bin", true);
    // The item of the last table row is still in the list, and the appended one makes two.
    EXPECT_EQ(program.getItemCount(), 2);
}

// Runs two whole jobs through one program and one pane: a pass, then a failure. The second also
// shows that the state and text of the first do not linger.
TEST(KitwellJobs, PaneShowsTheVerdictAndTheFailure) {
    Rig rig;
    StandIns standIns;
    tp::RecordingJobView view;
    TestProgram program(&rig.device);
    int resets = 0, starts = 0;
    program.add_EventTPMonitorReset([&](TestProgram*) { ++resets; });
    program.add_EventStartRun([&](TestProgram*) { ++starts; });

    // One complete job. The item must exist before its body can be set, and the body and the pane
    // must be in place before Execute. The result is the text the pane shows at the end.
    auto run = [&](ScriptItem::Body body) {
        program.addKitwellItem(0, 0, "missing.bin", false);
        // The cast holds because ProgFlash is registered as a StandIn, which derives from
        // ScriptItem.
        static_cast<ScriptItem&>(*program.getTestItem(0)).body = std::move(body);
        program.DefProgress(&view);
        program.StartLot("");
        // Expected to be true for the failing job as well; the verdict is in getState and in the
        // pane.
        EXPECT_TRUE(program.Execute(true));
        return view.text();
    };
    EXPECT_EQ(run([](ScriptItem& i) {
                  i.raise_EventStartRun();  // not relayed in a one-item job
                  i.raise_EventMonitorReset();
                  i.Pass();
              }),
              ">> PASS <<");
    EXPECT_EQ(program.getState(), ProgramPass);
    // The item raised both events, but just the monitor reset came through to the program's
    // listeners: one reset, no start.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(starts, 0);
    // A failure adds the item's code and message behind the verdict, separated by commas.
    EXPECT_EQ(run([](ScriptItem& i) { i.FailWith(1902, "Open File Error"); }), ">> FAIL <<, 1902, Open File Error");
    EXPECT_EQ(program.getState(), ProgramFail);
}

TEST(KitwellJobs, JobWithoutItsClassFails) {
    // Where the real class is linked in, adding the job would succeed and the checks below would
    // not apply.
    if (tp::ItemFactory::instance().ByClassName("ProgFlash")) GTEST_SKIP() << "the firmware job class is built in";
    Rig rig;
    tp::RecordingJobView view;
    TestProgram program(&rig.device);
    EXPECT_FALSE(program.addKitwellItem(0, 0, "fw.bin", false));
    program.DefProgress(&view);
    program.Execute(true);
    EXPECT_EQ(program.getState(), ProgramFail);
    // No item ran that could supply a code or message, so the pane shows 0000 and nothing after
    // the last comma.
    EXPECT_EQ(view.text(), ">> FAIL <<, 0000, ");
}

}  // namespace
