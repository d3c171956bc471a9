// The test item picker: its 35 prototypes through the item factory, the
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
    // Index i equals the number of items already in the program, so each call appends and the
    // names, order and positions agree.
    for (int i = 0; i < n; ++i) program.addAfterTestItem(i, std::make_shared<TestItem>(0, i, "I" + std::to_string(i)));
}

// Joins name and position into one string, so a single comparison checks both the order of the
// items and their renumbering after an insert.
std::vector<std::string> Names(const TestProgram& program) {
    std::vector<std::string> names;
    for (const auto& item : program.getTestList())
        names.push_back(item->getTestName() + "@" + std::to_string(item->get_Position()));
    return names;
}

TEST(ItemPicker, PrototypesComeFromTheirClassesInTableOrder) {
    const Mesadex_ItemList list;
    const auto table = PrototypeTable();
    ASSERT_EQ(table.size(), 35u);
    // Both counts are asserted before the loop, because k indexes the table and the picker side by
    // side.
    ASSERT_EQ(list.count(), table.size());
    for (size_t k = 0; k < table.size(); ++k) {
        const TestItem* p = list.prototype(k);
        // Has to stop the test on null, since the next checks dereference p.
        ASSERT_NE(p, nullptr) << table[k].className;
        EXPECT_EQ(tp::ItemFactory::instance().ClassOf(*p).className, table[k].className) << k;
        EXPECT_EQ(p->get_SubType(), table[k].subType) << k;
        // The list shows the prototype's type text, not the itemName of the table; the
        // double-click test below relies on the two being separate.
        EXPECT_EQ(list.entryText(k), p->get_Type()) << k;
        EXPECT_FALSE(list.entryText(k).empty()) << k;
    }
    // Spot checks of the table itself.
    EXPECT_STREQ(table[0].itemName, "Connect");
    EXPECT_EQ(table[4].subType, 107u);
    EXPECT_STREQ(table[20].itemName, "Program Flash (XMLS)");
    EXPECT_STREQ(table[34].className, "PanelShift");
    EXPECT_STREQ(table[34].itemName, "Inverse Edge Corner");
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
    // A later class of the same name that cannot create items.
    tp::ItemClass broken;
    broken.className = "DrawBar";
    // Registered before the picker is built, so entry 22 finds this class and ends up without a
    // prototype.
    tp::ScopedItemClass scoped(broken);
    plat::ScriptedPrompts prompts;
    plat::SetPrompts(&prompts);

    TestProgram program;
    Mesadex_ItemList list(program);
    EXPECT_EQ(list.prototype(22), nullptr);
    // With no prototype to supply a type text, the entry falls back to the class name.
    EXPECT_EQ(list.entryText(22), "DrawBar");
    list.listBox1_SelectedIndexChanged(22);
    list.button_add_Click();
    // Uninstalled before the assertions, because a failing ASSERT returns at once and would leave
    // the global pointing at a destroyed local.
    plat::SetPrompts(nullptr);

    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].text, kCannotCreateText);
    EXPECT_EQ(prompts.boxes()[0].caption, kCannotCreateCaption);
    EXPECT_EQ(prompts.boxes()[0].icon, plat::Icon::Error);
    EXPECT_EQ(program.getItemCount(), 0);
    // The failed insert still marks the program as changed and closes the picker, even though the
    // item count stays 0.
    EXPECT_TRUE(program.m_UpdateStatus);
    EXPECT_TRUE(list.closed());
}

}  // namespace
}  // namespace picker
