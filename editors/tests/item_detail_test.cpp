// The test item detail grid: the kind codes, the rows each kind shows and
// what UPDATE writes back (every code, round trip), the changes building
// makes at once, the end-of-edit normaliser, validation and the file
// dialogs of a double click.
#include <gtest/gtest.h>

#include "editors/ItemDetail.h"
#include "platform/Prompts.h"
#include "test_program/ItemFactory.h"
#include "test_program/TestItem.h"

namespace detail {
namespace {

// Joins the values with "|" from the given index on. The tests pass 2 to leave out the two flag
// rows; if there is nothing after them, the result is empty.
std::string Values(const std::vector<DetailRow>& rows, size_t from) {
    std::string s;
    for (size_t i = from; i < rows.size(); ++i) s += (i > from ? "|" : "") + rows[i].Value;
    return s;
}

TestItem MakeItem(const char* type, const char* name, double lo, double hi, const char* option) {
    TestItem item({0, 0, "Mine"});
    item.set_XML_TestType(type);
    item.set_XML_TestName(name);
    item.setLowLimit(lo);
    item.setHighLimit(hi);
    item.setStrValue(option);
    item.setEnConsole(true);
    item.setEnLog(false);
    return item;
}

// The code depends on the exact pair of type and name. A different case or an unlisted name such
// as "Noise Test - Min" gives 0, which the rest of the code treats as "no kind".
TEST(ItemDetail, KindCodes) {
    EXPECT_EQ(getTestIndex("ConnectDevice", "Connect"), 1000);
    EXPECT_EQ(getTestIndex("OpenShort_Cell", "Open Short - Std"), 3201);
    EXPECT_EQ(getTestIndex("PanelShift", "Inverse Edge Corner"), 1103);
    EXPECT_EQ(getTestIndex("ShortCheck", "Short Check - CD"), 2101);
    EXPECT_EQ(getTestIndex("NoiseTest", "Noise Test - Min"), 0);
    EXPECT_EQ(getTestIndex("connectdevice", "Connect"), 0);
}

// Each case builds the rows, compares what they show, then writes them back unedited. Differences
// between the first and the last columns are thus changes that a user gets from UPDATE alone,
// without touching a cell.
TEST(ItemDetail, RowsAndUpdateRoundTripForEveryCode) {
    const struct {
        const char* type;
        const char* name;
        // Limits may lie outside the kind's range to show how they are limited. Open Short - Avg
        // turns a high limit of 70000 into 65535, and Draw Test turns 20 and 400 into 10 and 300.
        double lo, hi;
        // Options are fields split by semicolons, and each is limited by itself. "2;5;7" of
        // OpenShort_Cell shows as 2, 1 and True and is stored as "2;1;1".
        const char* option;
        // Row order is not always limit order. Connect shows the high limit first, in hex: 3823 is
        // 0EEF and 4660 is 1234. Check FWID cuts its option into words of eight digits and shows
        // the two words that are not given as 1.
        const char* shown;  // the kind's rows, from row 2 on
        // Only the three DeviceInfo kinds expect a value other than 0 here.
        uint32_t subType;   // after UPDATE
        // A limit without a row of its own can still change: Show Gaussian and Show Ref Image go
        // from 0 to 15, and Reset Device sets both limits to 0. Get X/Y Value drops the fraction,
        // so 2.7 becomes 2.
        double lo2, hi2;
        // Kinds without option rows replace the old text by "0", as Connect does with "x". A pair
        // without a code keeps its option, here "z".
        const char* option2;
    } cases[] = {
        {"ConnectDevice", "Connect", 4660, 3823, "x", "0EEF|1234", 0, 4660, 3823, "0"},
        {"ConnectDevice", "Customer PID/VID", 4660, 3823, "4660;3", "0EEF|1234|1234|3", 0, 4660, 3823, "4660;3"},
        {"ConnectDevice", "Reset Device", 5, 6, "x", "", 0, 0, 0, "0"},
        {"DeviceInfo", "Check FWID", 0, 0, "abcdef0112345678", "ABCDEF01|12345678|1|1", 15, 0, 0,
         "ABCDEF01123456780000000100000001"},
        {"DeviceInfo", "Get HW/SN/FW", 3, 3, "x", "", 107, 0, 0, "0"},
        {"DeviceInfo", "Check RefImg Status", 1548, 3, "x", "060C", 200, 1548, 0, "0"},
        {"OpenShort", "Open Short - Avg", 100, 70000, "", "100|65535|1|0|False", 0, 100, 65535, "1;0;0"},
        {"OpenShort", "Open Short - Std", 1, 2, "3;0;0", "1|2|3|0|False", 0, 1, 2, "3;0;0"},
        {"OpenShort_Adv", "Open Short - Avg", 100, 200, "40;1;1", "100|200|32|1|True", 0, 100, 200, "32;1;1"},
        {"OpenShort_Adv", "Open Short - Std", 1, 2, "2;1;0", "1|2|2|1|False", 0, 1, 2, "2;1;0"},
        {"OpenShort_Cell", "Open Short - Avg", -4, 2, "2;5;7", "0|2|2|1|True", 0, 0, 2, "2;1;1"},
        {"OpenShort_Cell", "Open Short - Std", 1, 2, "1;0;0", "1|2|1|0|False", 0, 1, 2, "1;0;0"},
        {"NoiseTest", "ADC Level - Min", 300, 9, "abc", "300|0", 0, 300, 0, "0"},
        {"NoiseTest", "ADC Level - Max", 9, 300, "1", "300|1", 0, 0, 300, "1"},
        {"NoiseTest_Adv", "ADC Level - Min", 70000, 9, "0", "65535|0", 0, 65535, 0, "0"},
        {"NoiseTest_Adv", "ADC Level - Max", 9, 500, "2", "500|1", 0, 0, 500, "1"},
        {"SetupConfig", "Program Flash (XMLS)", 5, 9, "", "2|0", 0, 2, 0, "0"},
        {"SetupConfig", "Compare Flash (XMLS)", 1, 0, "a.xmls", "True|False|a.xmls", 0, 1, 0, "a.xmls"},
        {"ProgFlash", "Program Firmware", 0, 2, "fw.bin", "False|2|fw.bin", 0, 0, 2, "fw.bin"},
        {"ProgFlash", "Compare Firmware", 7, 8, "", "0", 0, 7, 8, "0"},
        {"DrawBar", "Draw Test", 20, 400, "", "10|300|0|False|3", 0, 10, 300, "0;0;3"},
        {"SetupPIDVID", "Program PID/VID", 1, 6699, "1", "1A2B|0001|True", 0, 1, 6699, "1"},
        {"SetupPIDVID", "Compare PID/VID", 1, 6699, "1", "1A2B|0001", 0, 1, 6699, "0"},
        {"TouchPanel", "Calibration", 1, 0, "x", "True|False", 0, 1, 0, "0"},
        {"TouchPanel", "Show Touch Data", 0, 2, "", "False|2|0", 0, 0, 2, "0"},
        {"TouchPanel", "Get X/Y Value", 2.7, 5, "x", "2", 0, 2, 0, "0"},
        {"TouchPanel", "Show Gaussian", 0, 1, "5;100;x", "1|5|100|0|0|0", 0, 15, 1, "5;100;0;0;0"},
        {"TouchPanel", "DX/DY Manual", 250.5, 150, "x", "250.50|150.00", 0, 250.5, 150, "0"},
        {"TouchPanel", "Show Ref Image", 0, 0, "", "0|0|0", 0, 15, 1, "0;0;0"},
        {"TouchPanel", "Save Raw Data", 4, 1, "", "4|1|0", 0, 4, 1, "0"},
        {"PanelShift", "Measure Spots", -1.5, 2.25, "2;30", "-1.50|2.25|2|30", 0, -1.5, 2.25, "2;30"},
        {"PanelShift", "Measure Edge Corner", -1.5, 2.25, "edge.txt;1", "-1.50|2.25|edge.txt|True", 0, -1.5, 2.25,
         "edge.txt;1"},
        {"PanelShift", "Inverse Edge Corner", 1, 5, "q", "True", 0, 1, 0, "0"},
        {"ShortCheck", "Short Check - Std", 5, 300, "4;1;1;5;1", "10|200|4|1|True|90|True", 0, 10, 200, "4;1;1;90;1"},
        {"ShortCheck", "Short Check - CD", 9, 1000, "", "1000|1|0|False|False", 0, 0, 1000, "1;0;0;0"},
        {"PanelShift", "Other", 1, 2, "z", "", 0, 1, 2, "z"},  // no code: the flags only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.name);
        TestItem item = MakeItem(c.type, c.name, c.lo, c.hi, c.option);
        const auto rows = BuildRows(item);
        // An assertion that ends the test, because the next lines index rows 0 and 1.
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0].Name, "Enable Console");
        EXPECT_EQ(rows[1].Value, "False");
        EXPECT_EQ(Values(rows, 2), c.shown);
        // What the grid builds must also pass its own normaliser; otherwise a cell would be
        // refused at the end of an edit that changed nothing.
        for (const DetailRow& r : rows) EXPECT_NE(NormaliseValue(r.Value, r.Min, r.Max), std::nullopt) << r.Name;

        // Flipped after the rows were built, so the False found later must have been written from
        // the log row.
        item.setEnLog(true);
        WriteRows(item, rows);
        EXPECT_TRUE(item.getEnConsole());
        EXPECT_FALSE(item.getEnLog());
        EXPECT_EQ(item.get_SubType(), c.subType);
        EXPECT_DOUBLE_EQ(item.getLowLimit(), c.lo2);
        EXPECT_DOUBLE_EQ(item.getHighLimit(), c.hi2);
        EXPECT_EQ(item.getStrValue(), c.option2);
        const bool known = getTestIndex(c.type, c.name) != 0;
        // UPDATE replaces "Mine" by the name of the kind, except for the ShortCheck kinds and for
        // pairs without a code, which keep the item's own name.
        const bool keepsName = !known || std::string(c.type) == "ShortCheck";
        EXPECT_EQ(item.getTestName(), keepsName ? std::string("Mine") : std::string(c.name));
        if (known) {
            EXPECT_EQ(item.getTestType(), c.type);
        }
    }
}

TEST(ItemDetail, ANewVariantNeedsOnlyItsRegistryEntry) {
    tp::ItemClass c = tp::ItemClass::Of<TestItem>(
        "Probe", {"Probe"}, {},
        {{.subType = 3,
          .itemName = "Probe It",
          .code = 9900,
          .xmlType = "Probe",
          .xmlName = "Probe Test",
          .rows =
              [](TestItem& item, tp::DetailRows& rows) {
                  tp::grid::Add(rows, "Level", tp::grid::Clamped(item.getLowLimit(), 0, 9), "0", "9");
              },
          .write = [](TestItem& item, const tp::DetailValues& v) { tp::grid::Set(item, v.I(2), 0, "p"); }}});
    EXPECT_EQ(getTestIndex("Probe", "Probe Test"), 0);
    const tp::ScopedItemClass scoped(std::move(c));
    EXPECT_EQ(getTestIndex("Probe", "Probe Test"), 9900);

    TestItem item = MakeItem("Probe", "Probe Test", 12, 5, "x");
    auto rows = BuildRows(item);
    EXPECT_EQ(Values(rows, 2), "9");
    rows[2].Value = "4";
    WriteRows(item, rows);
    EXPECT_EQ(item.getLowLimit(), 4);
    EXPECT_EQ(item.getHighLimit(), 0);
    EXPECT_EQ(item.getStrValue(), "p");
    EXPECT_EQ(item.getTestName(), "Probe Test");
    EXPECT_EQ(item.getTestType(), "Probe");
}

// Building rows is not a pure read: it changes the item before UPDATE is pressed, so just showing
// an item can alter it. Inverse Edge Corner, for example, sets the high limit from 5 to 0 and the
// option from "q" to "0".
TEST(ItemDetail, BuildingSetsDefaultsAtOnce) {
    const struct {
        const char* type;
        const char* name;
        double lo, hi;
        const char* option;
        // Building does not limit values to their range. Short Check - Std keeps a low limit of 9
        // here, while UPDATE in the test above raises 5 to 10.
        double lo2, hi2;
        // Missing option fields are filled in: Short Check - Std gets "0;0;0;90;0", and the "12"
        // of Check FWID is padded with zeros to 32 digits. ADC Level - Min is the counterexample
        // that stays empty.
        const char* option2;
    } cases[] = {
        {"DrawBar", "Draw Test", 2, 30, "", 2, 30, "0;0;3"},
        {"ShortCheck", "Short Check - CD", 9, 10, "", 0, 10, "1;0;0;0"},
        {"ShortCheck", "Short Check - Std", 9, 10, "", 9, 10, "0;0;0;90;0"},
        {"PanelShift", "Inverse Edge Corner", 1, 5, "q", 1, 0, "0"},
        {"DeviceInfo", "Check FWID", 1, 2, "12", 1, 2, "12000000000000000000000000000000"},
        {"ConnectDevice", "Customer PID/VID", 1, 2, "", 1, 2, "0000;0"},
        {"TouchPanel", "Save Raw Data", 1, 2, "", 1, 2, "0"},
        {"NoiseTest", "ADC Level - Min", 1, 2, "", 1, 2, ""},
    };
    for (const auto& c : cases) {
        TestItem item = MakeItem(c.type, c.name, c.lo, c.hi, c.option);
        // The returned rows are dropped on purpose; only the effect on the item is tested.
        BuildRows(item);
        EXPECT_DOUBLE_EQ(item.getLowLimit(), c.lo2) << c.name;
        EXPECT_DOUBLE_EQ(item.getHighLimit(), c.hi2) << c.name;
        EXPECT_EQ(item.getStrValue(), c.option2) << c.name;
    }
}

// The bounds decide how a value is read. "1" to "32" means whole numbers, False and True a flag,
// bounds of four or eight digits hex of that width, and bounds with two decimals a fraction
// written the same way.
TEST(ItemDetail, EndOfEditNormaliser) {
    const struct {
        // Text that is no number counts as 0 and is then limited: "abc" becomes 1 between 1 and
        // 32, and "1.2.3" becomes 0.00 between -100.00 and 100.00.
        const char* v;
        const char* mn;
        // An upper bound that is passed becomes the result itself: "1a2b3" is above FFFF and gives
        // FFFF, while "12345" fits into eight digits and is only padded to 00012345.
        const char* mx;
        // Empty when the bounds match no known form, as with "q" and "-". That is different from a
        // bad value under known bounds, which still gives a result.
        std::optional<std::string> out;
    } cases[] = {
        {"50", "1", "32", "32"},
        {"abc", "1", "32", "1"},
        {"-3", "0", "10", "0"},
        {"99999999999", "5", "10", "5"},  // beyond 32 bits: no number
        {"T", "False", "True", "True"},
        {"tRuE", "False", "True", "True"},
        {"1", "False", "True", "True"},
        {"yes", "False", "True", "False"},
        {"0", "False", "True", "False"},
        {"0x1a2b", "0001", "FFFF", "1A2B"},
        {"0", "0001", "FFFF", "0001"},
        {"1a2b3", "0000", "FFFF", "FFFF"},
        {"12345", "00000000", "FFFFFFFF", "00012345"},
        {"20000", "1.00", "16383.00", "16383.00"},
        {"abc", "1.00", "16383.00", "1.00"},
        {"-5.5", "-100.00", "100.00", "-5.50"},
        {"1.2.3", "-100.00", "100.00", "0.00"},
        {"a.xmls", "xml", "xmls", "a.xmls"},
        {"any title", "-", "-", "any title"},
        {"x", "q", "-", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseValue(c.v, c.mn, c.mx), c.out) << c.v << " [" << c.mn << ", " << c.mx << "]";
}

// Follows one cell through an edit in the grid's order: validate, set, end of edit, update.
TEST(ItemDetail, GridEditsValidatesAndUpdates) {
    TestItem item = MakeItem("NoiseTest", "ADC Level - Min", 10, 0, "0");
    // Changes only the item's own name. The page title and the kind still come from the XML type
    // and name, and UPDATE puts "ADC Level - Min" back.
    item.setTestName("Noise Test - Min");
    ItemDetailGrid grid;
    // The grid gets a pointer and UpdateItemDetail later writes through it, so the item must stay
    // alive while the grid uses it.
    grid.getItemDetail(&item);
    EXPECT_EQ(grid.pageName(), "NoiseTest / ADC Level - Min");
    ASSERT_EQ(grid.rows().size(), 4u);

    // An empty value is the one refused at this point, with the reason kept in the row; the next
    // accepted value clears it.
    EXPECT_FALSE(grid.dataGridView_CellValidating(2, ""));
    EXPECT_EQ(grid.rows()[2].ErrorText, kEmptyValueError);
    // Validation lets 70000 through although it is out of range. Limiting it is the job of
    // CellEndEdit, which turns it into 65535.
    EXPECT_TRUE(grid.dataGridView_CellValidating(2, "70000"));
    EXPECT_EQ(grid.rows()[2].ErrorText, "");
    grid.setValue(2, "70000");
    grid.dataGridView_CellEndEdit(2);
    EXPECT_EQ(grid.rows()[2].Value, "65535");
    EXPECT_TRUE(grid.updateEnabled());

    grid.UpdateItemDetail();
    // UPDATE goes inactive again once the rows are in the item, until the next change.
    EXPECT_FALSE(grid.updateEnabled());
    EXPECT_DOUBLE_EQ(item.getLowLimit(), 65535);
    EXPECT_EQ(item.getTestName(), "ADC Level - Min");
}

TEST(ItemDetail, DoubleClickOpensTheFileDialogOfTheRow) {
    plat::ScriptedPrompts prompts;
    // The scripted prompts are a local object, so the pointer has to be taken back before the test
    // ends.
    plat::SetPrompts(&prompts);
    const struct {
        const char* type;
        const char* name;
        // Counted over the whole grid, the two flag rows included. The file row of Measure Edge
        // Corner is 4: two flags, then two limits, then the file.
        int row;
        const char* title;
        const char* filter;
    } cases[] = {
        {"SetupConfig", "Program Flash (XMLS)", 3, "Load Configuration file",
         "XMLS files (*.xmls)|*.xmls|XML files (*.xml)|*.xml"},
        {"ProgFlash", "Compare Firmware", 2, "Load Firmware file", "BIN files (*.bin)|*.bin"},
        {"PanelShift", "Measure Edge Corner", 4, "Load PanelShift input file", "TXT files (*.txt)|*.txt"},
    };
    for (const auto& c : cases) {
        TestItem item = MakeItem(c.type, c.name, 0, 0, "");
        ItemDetailGrid grid;
        grid.getItemDetail(&item);
        // Must be queued before the double click, which opens the dialog and puts the chosen path
        // into the cell in one go.
        prompts.QueueFile("/data/chosen.file");
        grid.dataGridView_CellDoubleClick(c.row);
        EXPECT_EQ(grid.rows()[static_cast<size_t>(c.row)].Value, "/data/chosen.file") << c.name;
        EXPECT_TRUE(grid.updateEnabled());
        // Dialogs pile up over the cases, so the last one is the one just opened.
        const auto d = prompts.dialogs().back();
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.filter, c.filter);
        EXPECT_FALSE(d.initialDir.empty());
    }
    // Cancel keeps the value; other rows open nothing.
    TestItem item = MakeItem("ProgFlash", "Compare Firmware", 0, 0, "old.bin");
    ItemDetailGrid grid;
    grid.getItemDetail(&item);
    prompts.QueueFile("");
    grid.dataGridView_CellDoubleClick(2);
    EXPECT_EQ(grid.rows()[2].Value, "old.bin");
    // Row 0 is the console flag, which has no file behind it, so the number of dialogs must not
    // grow.
    const size_t before = prompts.dialogs().size();
    grid.dataGridView_CellDoubleClick(0);
    EXPECT_EQ(prompts.dialogs().size(), before);
    plat::SetPrompts(nullptr);
}

}  // namespace
}  // namespace detail
