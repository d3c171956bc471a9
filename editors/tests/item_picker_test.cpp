// The test item picker: the registered variants as its 35 prototypes, the
// selection and its details, Insert before a position (front when no item
// has it), Insert without a selection, Cancel, and a kind whose class
// cannot create items.
#include <gtest/gtest.h>

#include "editors/ItemPicker.h"
#include "platform/Prompts.h"
#include "test_program/ItemFactory.h"
#include "test_program/TestProgram.h"

namespace picker {
namespace {

// A program of n plain items named "I0".."I<n-1>" at positions 0..n-1.
void Fill(TestProgram& program, int n) {
    for (int i = 0; i < n; ++i)
        program.addAfterTestItem(i, std::make_shared<TestItem>(tp::ItemInit{0, i, "I" + std::to_string(i)}));
}

// Joins name and position into one string, so a single comparison checks both the order of the
// items and their renumbering after an insert.
std::vector<std::string> Names(const TestProgram& program) {
    std::vector<std::string> names;
    for (const auto& item : program.getTestList())
        names.push_back(item->getTestName() + "@" + std::to_string(item->get_Position()));
    return names;
}

TEST(ItemPicker, ListsTheRegisteredVariantsInOrder) {
    // (class, sub-type, name of the inserted item), in list order.
    const struct {
        const char* className;
        uint32_t subType;
        const char* itemName;
    } expected[] = {
        {"ConnectDevice", 0, "Connect"},
        {"ConnectDevice", 1, "Customer PID/VID"},
        {"ConnectDevice", 2, "Reset Device"},
        {"DeviceInfo", 15, "Check FWID"},
        {"DeviceInfo", 107, "Get HW/SN/FW"},
        {"DeviceInfo", 200, "Check RefImg Status"},
        {"ShortCheck", 0, "Short Check - Std"},
        {"ShortCheck", 1, "Short Check - CD"},
        {"OpenShort", 0, "Open Short - Avg"},
        {"OpenShort", 1, "Open Short - Std"},
        {"OpenShort", 10, "Open Short_Adv - Avg"},
        {"OpenShort", 11, "Open Short_Adv - Std"},
        {"OpenShort", 20, "Open Short_Cell - Avg"},
        {"OpenShort", 21, "Open Short_Cell - Std"},
        {"NoiseTest", 0, "Noise Test - Min"},
        {"NoiseTest", 1, "Noise Test - Max"},
        {"NoiseTest", 10, "Noise Test_Adv - Min"},
        {"NoiseTest", 11, "Noise Test_Adv - Max"},
        {"ProgFlash", 0, "Program Firmware"},
        {"ProgFlash", 1, "Compare Firmware"},
        {"SetupConfig", 0, "Program Flash (XMLS)"},
        {"SetupConfig", 1, "Compare Flash (XMLS)"},
        {"DrawBar", 0, "Draw Test"},
        {"SetupPIDVID", 0, "Program PID/VID"},
        {"SetupPIDVID", 1, "Compare PID/VID"},
        {"TouchPanel", 0, "Calibration"},
        {"TouchPanel", 1, "Show Touch Data"},
        {"TouchPanel", 2, "Get X/Y Value"},
        {"TouchPanel", 3, "Show Gaussian"},
        {"TouchPanel", 4, "DX/DY Manual"},
        {"TouchPanel", 5, "Show Ref Image"},
        {"TouchPanel", 6, "Save Raw Data"},
        {"PanelShift", 0, "Measure Spots"},
        {"PanelShift", 1, "Measure Edge Corner"},
        {"PanelShift", 2, "Inverse Edge Corner"},
    };
    const Mesadex_ItemList list;
    ASSERT_EQ(list.count(), std::size(expected));
    for (size_t k = 0; k < list.count(); ++k) {
        const TestItem* p = list.prototype(k);
        ASSERT_NE(p, nullptr) << k;
        EXPECT_EQ(tp::ItemFactory::instance().ClassOf(*p).className, expected[k].className) << k;
        EXPECT_EQ(p->get_SubType(), expected[k].subType) << k;
        EXPECT_EQ(list.offer(k).variant->itemName, expected[k].itemName) << k;
        EXPECT_EQ(list.entryText(k), p->get_Type()) << k;
        EXPECT_FALSE(list.entryText(k).empty()) << k;
        // The prototype carries the pair by which the detail grid knows its
        // kind, so every entry of the picker has its rows.
        EXPECT_EQ(p->getXmlTestType(), list.offer(k).variant->xmlType) << k;
        EXPECT_EQ(p->getXmlTestName(), list.offer(k).variant->xmlName) << k;
    }
}

TEST(ItemPicker, SelectionShowsTheDescriptionAndEnablesInsert) {
    Mesadex_ItemList list;
    // -1 stands for no selection, both as the initial state and as the index passed in when the
    // selection is cleared.
    EXPECT_EQ(list.selected(), -1);
    EXPECT_FALSE(list.insertEnabled());
    EXPECT_EQ(list.details(), "");
    list.listBox1_SelectedIndexChanged(22);
    EXPECT_EQ(list.details(), list.prototype(22)->get_Description());
    EXPECT_TRUE(list.insertEnabled());
    list.listBox1_SelectedIndexChanged(-1);
    EXPECT_EQ(list.details(), "");
}

// Each case starts from I0..I4 at positions 0..4. Position 2 is taken by I2, so the new item gets
// 2 and I2..I4 move up to 3..5. Position 5 is held by no item, so the new one goes to the front
// and all five others move up by one.
TEST(ItemPicker, InsertBeforeThePositionOrAtTheFront) {
    const struct {
        int32_t position;
        std::vector<std::string> after;
    } cases[] = {
        {2, {"I0@0", "I1@1", "Draw Test@2", "I2@3", "I3@4", "I4@5"}},
        {5, {"Draw Test@0", "I0@1", "I1@2", "I2@3", "I3@4", "I4@5"}},  // no item at 5
        {0, {"Draw Test@0", "I0@1", "I1@2", "I2@3", "I3@4", "I4@5"}},
        {4, {"I0@0", "I1@1", "I2@2", "I3@3", "Draw Test@4", "I4@5"}},
    };
    for (const auto& c : cases) {
        // A new program and picker for each case, since an insert changes the program and closes
        // the picker.
        TestProgram program;
        Fill(program, 5);
        Mesadex_ItemList list(program);
        list.setPosition(c.position);
        list.listBox1_SelectedIndexChanged(22);
        list.button_add_Click();
        EXPECT_TRUE(list.closed());
        EXPECT_TRUE(program.m_UpdateStatus);
        EXPECT_EQ(Names(program), c.after) << c.position;
    }
}

TEST(ItemPicker, DoubleClickInsertsTheTableNameNotTheTypeText) {
    TestProgram program;
    Mesadex_ItemList list(program);
    list.listBox1_SelectedIndexChanged(8);
    // A double click has the same result as selecting and pressing Insert: the item is added and
    // the picker closes.
    list.listBox1_DoubleClick();
    ASSERT_EQ(program.getItemCount(), 1);
    const auto item = program.getTestItem(0);
    // Entry 8 takes its name from the table's itemName, while class and sub type decide what kind
    // of item is created.
    EXPECT_EQ(item->getTestName(), "Open Short - Avg");
    EXPECT_EQ(tp::ItemFactory::instance().ClassOf(*item).className, "OpenShort");
    EXPECT_EQ(item->get_SubType(), 0u);
    EXPECT_TRUE(list.closed());
}

TEST(ItemPicker, NoSelectionInsertsNothingAndStaysOpenCancelStillMarksChanged) {
    TestProgram program;
    Fill(program, 2);
    Mesadex_ItemList list(program);
    list.setPosition(1);
    list.button_add_Click();
    // Without a selection the click has no effect at all: the picker stays open and the program is
    // not marked as changed.
    EXPECT_FALSE(list.closed());
    EXPECT_FALSE(program.m_UpdateStatus);
    EXPECT_EQ(program.getItemCount(), 2);

    list.button_cancel_Click();
    EXPECT_TRUE(list.closed());
    // Cancel sets the changed mark too, although the items are the same as before; code that reads
    // the mark cannot take it as proof of an insert.
    EXPECT_TRUE(program.m_UpdateStatus);
    EXPECT_EQ(Names(program), (std::vector<std::string>{"I0@0", "I1@1"}));
}

TEST(ItemPicker, AKindWithoutACreationRuleWarnsAndCloses) {
    // A class that offers a variant but cannot create items.
    tp::ItemClass broken;
    broken.className = "Broken";
    broken.variants = {{.subType = 0, .itemName = "Broken", .code = 9990, .xmlType = "Broken", .xmlName = "Broken"}};
    tp::ScopedItemClass scoped(broken);
    plat::ScriptedPrompts prompts;
    plat::SetPrompts(&prompts);

    TestProgram program;
    Mesadex_ItemList list(program);
    ASSERT_EQ(list.count(), 36u);
    EXPECT_EQ(list.prototype(35), nullptr);
    EXPECT_EQ(list.entryText(35), "Broken");
    list.listBox1_SelectedIndexChanged(35);
    list.button_add_Click();
    plat::SetPrompts(nullptr);

    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].text, kCannotCreateText);
    EXPECT_EQ(prompts.boxes()[0].caption, kCannotCreateCaption);
    EXPECT_EQ(prompts.boxes()[0].icon, plat::Icon::Error);
    EXPECT_EQ(program.getItemCount(), 0);
    EXPECT_TRUE(program.m_UpdateStatus);
    EXPECT_TRUE(list.closed());
}

TEST(ItemPicker, AClassReplacedByALaterOneOffersOnlyTheLaterVariants) {
    tp::ItemClass quiet = *tp::ItemFactory::instance().ByClassName("DrawBar");
    quiet.variants.clear();
    tp::ScopedItemClass scoped(quiet);
    const Mesadex_ItemList list;
    ASSERT_EQ(list.count(), 34u);
    for (size_t k = 0; k < list.count(); ++k) EXPECT_NE(list.offer(k).cls->className, "DrawBar") << k;
}

}  // namespace
}  // namespace picker
