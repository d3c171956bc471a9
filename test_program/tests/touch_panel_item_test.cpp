// The touch-panel item's dispatch, read-out, views and raw-data file on a
// simulated family S controller.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Files.h"
#include "protocol/FlashS.h"
#include "test_program/ItemFactory.h"
#include "test_program/items/TouchPanel.h"
#include "test_program/tests/touch_rig.h"
#include "test_program/views/ShowTouchData.h"

using paneltest::Has;
using paneltest::Lines;
using touchtest::TouchRig;

namespace {

void Local(TouchRig& rig, plat::LocalTime t) { rig.bench.clock.SetLocal(t); }

// The one file of the folder whose name starts with prefix ("" when none
// or several). The local time is read after the frames, so its seconds
// depend on the run's length.
std::string OnlyFile(const std::string& folder, const std::string& prefix) {
    // Collects every match before deciding. Returning the first one would hide a run that spread
    // its output over two files; with two matches the result is empty and the caller's check of
    // the text fails.
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path().string());
    return found.size() == 1 ? found[0] : "";
}

}  // namespace

// Each sub type brings its own names and default limits. Sub type 2 shows that the XML name and
// the displayed type may differ, so one cannot be built from the other. Sub type 9 is named as raw
// data although the raw-data tests below construct the item with 6.
TEST(TouchPanelItem, SubTypesAndCopies) {
    struct Case {
        uint32_t subType;
        const char* xmlName;
        const char* type;
        double low, high;
    } cases[] = {{0, "Calibration", "TouchPanel\t: Calibration", 0, 0},
                 {1, "Show Touch Data", "TouchPanel\t: Show Touch Data", 15, 0},
                 {2, "Get X/Y Value", "TouchPanel\t: Get X/Y/Calib Value", 0, 0},
                 {3, "Show Gaussian", "TouchPanel\t: Show Gaussian", 15, 1},
                 {4, "DX/DY Manual", "TouchPanel\t: DX/DY Manual", 1, 1},
                 {5, "Show Ref Image", "TouchPanel\t: Show Ref Image", 15, 1},
                 {9, "Save Raw Data", "TouchPanel\t: Save Raw Data", 0, 0}};
    for (const Case& c : cases) {
        TouchPanel item({c.subType});
        EXPECT_EQ(item.get_XML_TestType(), "TouchPanel");
        EXPECT_EQ(item.get_XML_TestName(), c.xmlName);
        EXPECT_EQ(item.get_Type(), c.type);
        EXPECT_EQ(item.get_LowLimit(), c.low);
        EXPECT_EQ(item.get_HighLimit(), c.high);
    }
    TouchPanel item({3});
    // Sub type 3 starts with a LowLimit of 15, so the 2 found in the copy proves that the set
    // value was copied and not the constructor's default.
    item.setLowLimit(2);
    item.setStrValue("5;9");
    const TouchPanel copy(item);
    EXPECT_EQ(copy.get_LowLimit(), 2);
    EXPECT_EQ(copy.get_StrValue(), "5;9");
    const tp::ItemClass* cls = tp::ItemFactory::instance().ByTypeName("TouchPanel");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->traits.prepareEnv, tp::PrepareSize::Program);
}

// Fixes the name as prefix, image word, date and time, with "0" as the prefix until a StrValue is
// set. The argument selects the word: 0 gives Raw, 1 Proc and 8 Ref.
TEST(TouchPanelItem, RawDataFileNameAndText) {
    TouchRig rig;
    Local(rig, {2026, 12, 19, 14, 7, 5});
    TouchPanel item({6, 0, "raw", &rig.device});
    EXPECT_EQ(item.RawDataFileName(0), "0_Raw_20261219_140705.csv");
    EXPECT_EQ(item.RawDataFileName(1), "0_Proc_20261219_140705.csv");
    item.setStrValue("lot7");
    EXPECT_EQ(item.RawDataFileName(8), "lot7_Ref_20261219_140705.csv");

    // A 2 x 3 area (rows 1..2, columns 1..3) of a 5-column frame.
    std::vector<uint16_t> f(15, 0);
    for (int s = 1; s <= 3; ++s) {
        // With 5 columns per row, row 1 starts at index 5 and row 2 at index 10. Indices 6 to 8
        // receive 10, 11, 12 and indices 11 to 13 receive 20, 21, 22. The rest stays 0, so a wrong
        // row width or first column would put a 0 into the text.
        f[size_t(5 + s)] = uint16_t(9 + s);
        f[size_t(10 + s)] = uint16_t(19 + s);
    }
    // The bounds are inclusive: columns 1 to 3 make 3 and rows 1 to 2 make 2. Each value is
    // followed by a comma, the last of a row included, and an empty line closes the frame.
    EXPECT_EQ(TouchPanel::RawDataText({f}, 1, 3, 1, 2, 5),
              "Rows count = 2 ; Columns count = 3\r\n10,11,12,\r\n20,21,22,\r\n\r\n");
}

// LowLimit is the number of frames and HighLimit picks the image. A count of 0 still reads one
// frame and 40 is held to 16. 65537 gives 1, not 16: it is reduced to its low 16 bits (65537 -
// 65536 = 1) before the cap applies.
TEST(TouchPanelItem, RawDataRuns) {
    struct Case {
        double low, high;
        uint64_t frames;
        const char* word;
    } cases[] = {{0, 0, 1, "Raw"}, {40, 1, 16, "Proc"}, {3, 2, 3, "Ref"}, {65537, 0, 1, "Raw"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        // The last four numbers are the first and last column and the first and last row of the
        // active area, here 3 columns by 2 rows.
        TouchRig rig({16, 10, 1, 3, 1, 2});
        Local(rig, {2026, 12, 19, 14, 7, 5});
        TouchPanel item({6, 0, "raw", &rig.device});
        // StrValue may hold a path as well as a name prefix, which places the file in the rig's
        // scratch folder.
        item.setStrValue(rig.scratch / "panel");
        item.setLowLimit(c.low);
        item.setHighLimit(c.high);
        item.Execute();
        EXPECT_EQ(item.getState(), ItemPass);
        EXPECT_EQ(rig.stream().imageReads, c.frames);
        // The prefix stops at the minute because the seconds in the name are not known beforehand.
        const std::string path = OnlyFile(rig.scratch.path(), std::string("panel_") + c.word + "_20261219_1407");
        const auto text = plat::ReadFile(path);
        ASSERT_TRUE(text) << path;
        const std::vector<std::string> lines = Lines(*text);
        // One header for the whole file, then two rows and an empty line per frame: 16 frames give
        // 1 + 3 x 16 = 49 lines.
        ASSERT_EQ(lines.size(), 1 + 3 * c.frames);
        EXPECT_EQ(lines[0], "Rows count = 2 ; Columns count = 3");
        EXPECT_EQ(lines[1], "2000,2000,2000,");
        EXPECT_EQ(lines[3], "");
    }
}

// Three runs share one file name because the local time is set back before each. The second must
// append a full block with its own header, and the third, which fails, must leave the text as it
// was.
TEST(TouchPanelItem, TwoRawDataRunsAppendAndAFailedOneKeepsTheFile) {
    TouchRig rig({16, 10, 1, 3, 1, 2});
    Local(rig, {2026, 12, 19, 14, 7, 5});
    TouchPanel item({6, 0, "raw", &rig.device});
    item.setStrValue(rig.scratch / "same");
    item.setLowLimit(1);
    item.Execute();
    // The second run starts within the same second of local time.
    Local(rig, {2026, 12, 19, 14, 7, 5});
    item.Execute();
    // Finding exactly one match also proves that the second run did not open a file of its own.
    const std::string path = OnlyFile(rig.scratch.path(), "same_Raw_20261219_1407");
    const std::string two = plat::ReadFile(path).value_or("");
    EXPECT_EQ(two,
              "Rows count = 2 ; Columns count = 3\r\n2000,2000,2000,\r\n2000,2000,2000,\r\n\r\n"
              "Rows count = 2 ; Columns count = 3\r\n2000,2000,2000,\r\n2000,2000,2000,\r\n\r\n");

    // A frame the controller refuses: the item fails, the file is kept.
    Local(rig, {2026, 12, 19, 14, 7, 5});
    // imageReads counts the reads so far, so adding 1 names the next read, the first of the coming
    // run.
    rig.stream().failImageReads = {rig.stream().imageReads + 1};
    item.Execute();
    EXPECT_EQ(item.getState(), ItemFail);
    EXPECT_EQ(item.get_Errorcode(), 2606u);
    EXPECT_EQ(item.get_ErrorMsg(), "Reading Raw Data Error");
    EXPECT_NE(item.getConsole().find("Warning: Reading Raw Data error !!\r\n"), std::string::npos);
    // The failed run would have had the same file name, so an unchanged text shows that nothing,
    // not even a header, is written before the frames have been read.
    EXPECT_EQ(plat::ReadFile(path).value_or(""), two);
    // A folder that cannot take the file fails the same way.
    item.setStrValue(rig.scratch / "missing/x");
    // The refusal above named a single read that is now past, so this run gets its frame and fails
    // at the saving step, with 2607 in place of 2606.
    item.Execute();
    EXPECT_EQ(item.getState(), ItemFail);
    EXPECT_EQ(item.get_Errorcode(), 2607u);
    EXPECT_EQ(item.get_ErrorMsg(), "Saving Raw Data File Error");
    EXPECT_NE(item.getConsole().find("Warning: Saving Raw Data file error !!\r\n"), std::string::npos);
}

// Checks the whole log, order included. The A words are printed as four hex digits and the B words
// as signed decimals, so 0xFFFE in B0 must read -2. A10 and A11 are not set here and show the
// rig's own configuration.
TEST(TouchPanelItem, ReadOut) {
    TouchRig rig({16, 10, 1, 14, 2, 8});
    {
        auto lock = rig.dev->Lock();
        sim::SetConfigValue(*rig.dev, "CALIBRATION_A00", 0x4000);
        sim::SetConfigValue(*rig.dev, "CALIBRATION_A01", 0xFF80);
        sim::SetConfigValue(*rig.dev, "CALIBRATION_B0", 0xFFFE);
        sim::SetConfigValue(*rig.dev, "CALIBRATION_B1", 7);
    }
    // Copies the words just set into the P-Flash store, so that the working and the stored
    // configuration agree when the item reads.
    rig.StoreConfiguration();
    TouchPanel item({2, 0, "xy", &rig.device});
    item.setLowLimit(2);
    item.Execute();
    EXPECT_EQ(item.getState(), ItemPass) << item.getConsole();
    const std::vector<std::string> want{"Phy_X0=1",
                                        "Phy_Xn=14",
                                        "Phy_Y0=2",
                                        "Phy_Yn=8",
                                        "CALIBRATION_A00(H)=4000",
                                        "CALIBRATION_A01(H)=FF80",
                                        "CALIBRATION_A10(H)=0000",
                                        "CALIBRATION_A11(H)=4000",
                                        "CALIBRATION_B0=-2",
                                        "CALIBRATION_B1=7"};
    EXPECT_EQ(Lines(item.getLogContent()), want);
    for (const std::string& l : want) EXPECT_TRUE(Has(item.getConsole(), l)) << l;
    // "Reading Configuration ..." before the write to the controller,
    // "Reading Config ..." before flash access is switched on.
    const std::string& console = item.getConsole();
    EXPECT_LT(console.find("Reading Configuration ..."), console.find("Reading Config ...\r\n"));
    EXPECT_LT(console.find("Reading Config ...\r\n"), console.find("Writing Configuration ..."));
}

// Refuses one step of the read-out per case; each has its own error code and console line. The log
// must still contain its lines, with zeros for the geometry and the calibration alike, so that
// values from a half-finished read cannot pass for results.
TEST(TouchPanelItem, ReadOutFailures) {
    using Refusal = std::function<void(TouchRig&)>;
    const uint8_t unlock[3] = {0x0B, 0xAD, 0xC0};
    struct Case {
        const char* what;
        Refusal refuse;
        uint32_t code;
        const char* line;
    } cases[] = {
        {"configuration write",
         [](TouchRig& r) { r.dev->HandleFramedWrite(0x81, [](const sim::FramedWrite&) { return false; }); }, 2602,
         "Warning: Reading Configuration error !!"},
        {"P-Flash read",
         [](TouchRig& r) {
             r.Refuse([](const sim::Bytes& b) { return TouchRig::IsVendorCommand(b, proto::flashs::kPFlashRead); });
         },
         2604, "Error in reading the parameters from Flash."},
        {"configuration read",
         [](TouchRig& r) {
             r.dev->HandleFramedRead(0x61, [](uint32_t, uint32_t) { return std::optional<sim::Bytes>(); });
         },
         2605, "Warning: Writing Configuration error !!"},
        {"flash unlock",
         [&unlock](TouchRig& r) {
             r.Refuse([&unlock](const sim::Bytes& b) {
                 // The length test comes first because b[4] is read below. Accepting the three
                 // bytes in either order keeps the case independent of the order in which the host
                 // sends them.
                 if (b.size() < 5 || b[1] != 0x84) return false;
                 const bool forward = b[2] == unlock[0] && b[3] == unlock[1] && b[4] == unlock[2];
                 const bool backward = b[2] == unlock[2] && b[3] == unlock[1] && b[4] == unlock[0];
                 return forward || backward;
             });
         },
         1009, "Enable Flash Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TouchRig rig;
        rig.StoreConfiguration();
        {
            auto lock = rig.dev->Lock();
            c.refuse(rig);
        }
        TouchPanel item({2, 0, "xy", &rig.device});
        item.setLowLimit(2);
        item.Execute();
        EXPECT_EQ(item.getState(), ItemFail);
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_TRUE(Has(item.getConsole(), c.line)) << item.getConsole();
        // After a failure every line reads 0.
        EXPECT_TRUE(Has(item.getLogContent(), "Phy_Xn=0"));
        EXPECT_TRUE(Has(item.getLogContent(), "CALIBRATION_A00(H)=0"));
        EXPECT_TRUE(Has(item.getLogContent(), "CALIBRATION_B1=0"));
        // The item must switch touch reporting on again on each of these failure paths.
        EXPECT_TRUE(rig.dev->state().touchReporting);
    }
}

// The first option is the time-out in seconds, the rest are limits. For HighLimit 0 and 1 a limit
// is a lower bound: 2000 fails 2500 and passes 1500. For HighLimit 2 it is an upper bound, where 0
// means no check: with noise 300, "2" passes and "2;100" fails. Sub type 5 uses lower bounds too
// and reports the first limit as 2715 and the second as 2716.
TEST(TouchPanelItem, GaussianAndReferenceVerdicts) {
    // Frames of 2000; HighLimit is also the view's show type, so after the
    // 2 s time-out (more than 16 ticks) the mean image is 2000 and the
    // deviation image 0, or near the noise's deviation with noise.
    struct Case {
        uint32_t subType;
        double high;
        const char* options;
        uint16_t noise;
        uint32_t code;
    } cases[] = {
        {3, 0, "2;2500", 0, 2713},                                 // the latest frame must reach 2500
        {3, 1, "2;1500", 0, 0},       {3, 2, "2;2500", 0, 0},      // the deviation must not exceed it
        {3, 2, "2;100", 300, 2713},   {3, 2, "2,100", 300, 2713},  // the one-item jobs' separator
        {3, 2, "2", 300, 0},                                       // every limit 0
        {3, 0, "2;0;0;0;1", 0, 2713},                              // the deviation 0 is below 1
        {3, 7, "2;2500", 0, 0},                                    // any other HighLimit passes
        {3, 2, "2;-1", 0, 2713},                                   // every statistic is above -1
        {5, 1, "2;3000", 0, 2715},    {5, 1, "2;0;3000", 0, 2716}, {5, 1, "2;1000;1000", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.subType) + " " + c.options + " high " + std::to_string(c.high));
        TouchRig rig;
        rig.stream().frame.noise = c.noise;
        TouchPanel item({c.subType, 0, "g", &rig.device});
        // All four low bits of LowLimit are set, so the log has four lines and lines[2] below is
        // the average.
        item.setLowLimit(15);
        item.setHighLimit(c.high);
        item.setStrValue(c.options);
        const int64_t start = rig.bench.clock.SteadyMs();
        item.Execute();
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_EQ(item.getState(), c.code ? ItemFail : ItemPass);
        // The view closed itself at its time-out.
        EXPECT_LT(rig.bench.clock.SteadyMs() - start, 6000);
        const std::vector<std::string> lines = Lines(item.getLogContent());
        ASSERT_EQ(lines.size(), 4u);
        // Noise makes the average vary, and from HighLimit 2 on the view need not show an image of
        // 2000, so the exact value is checked for the remaining cases only.
        if (c.noise == 0 && c.high < 2) {
            EXPECT_EQ(lines[2], "Processing_Avg=2000");
        }
    }
    // LowLimit chooses the lines.
    TouchRig rig;
    TouchPanel item({3, 0, "g", &rig.device});
    // 10 = 8 + 2 keeps two of the four lines, the minimum and the standard deviation. The single
    // option "1" sets the time-out and no limits, and a flat frame of 2000 has deviation 0.
    item.setLowLimit(10);
    item.setHighLimit(0);
    item.setStrValue("1");
    item.Execute();
    EXPECT_EQ(Lines(item.getLogContent()), (std::vector<std::string>{"Processing_Min=2000", "Processing_StdDev=0"}));
}

// Plays one frame with two contacts and checks what the log holds after the view has closed. A
// contact that never touched is still listed, with coordinates 0.
TEST(TouchPanelItem, TouchDataViewReportsTheLastTouches) {
    TouchRig rig;
    TouchPanel item({1, 0, "touch", &rig.device});
    item.PrepareEnv(0, 0, 800, 600);
    // The view closes when the operator closes it; here at 2 s.
    rig.bench.clock.ScheduleIn(2000, [&item] { item.get_ShowTouchData()->Close(); });
    sim::TouchFrame f;
    // 1.2 s lies before the close at 2 s, which leaves time for the rig's 5 ms pump to deliver the
    // report while the view is open.
    f.atMs = 1200;
    f.contacts = {{1, 16384, 8192, true, 0}, {2, 1000, 30000, true, 0}};
    sim::PlayTouches(*rig.dev, {f});
    item.Execute();
    EXPECT_EQ(item.getState(), ItemPass);
    const std::string& log = item.getLogContent();
    EXPECT_TRUE(Has(log, "Processing_Avg=2000")) << log;
    EXPECT_TRUE(Has(log, "X_coord[1]=16384, Y_coord[1]=8192")) << log;
    EXPECT_TRUE(Has(log, "X_coord[2]=1000, Y_coord[2]=30000")) << log;
    EXPECT_TRUE(Has(log, "X_coord[3]=0, Y_coord[3]=0"));
    EXPECT_TRUE(Has(log, "Timestamp(sec)=0"));
    // The view object can still be reached after the run, but its buffers must have been released.
    EXPECT_FALSE(item.get_ShowTouchData()->BuffersReady());
}
