// The grid model: columns of the two grid kinds, row shades counted over
// visible rows and recomputed after a sort, tab pages and their selection.
#include <gtest/gtest.h>

#include "parameter_window/ParameterGrid.h"

using namespace pgrid;

namespace {

// Lists the shades in row order with hidden rows included, so hidden rows can be checked too.
std::vector<RowShade> Shades(const ParameterGrid& g) {
    std::vector<RowShade> v;
    for (const auto& r : g.rows()) v.push_back(r.shade);
    return v;
}

// Builds a grid from pairs of name and visibility. It does not compute shades, so a test calls
// RecolourRows or SortBy before it looks at them.
ParameterGrid GridWith(const std::vector<std::pair<std::string, bool>>& rows) {
    ParameterGrid g("Touch", GridKind::LegacyParameters);
    for (const auto& [name, visible] : rows) {
        const size_t r = g.AddRow();
        g.SetText(r, kColParamName, name);
        g.Row(r).visible = visible;
    }
    return g;
}

}  // namespace

TEST(GridModel, ColumnsOfBothKinds) {
    const ParameterGrid legacy("A", GridKind::LegacyParameters);
    std::vector<std::string> names, shown, editable;
    for (const auto& c : legacy.columns()) {
        names.push_back(c.name);
        if (c.visible) shown.push_back(c.header);
        if (!c.readOnly) editable.push_back(c.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"UID", "SubGroup", "ParamName", "Description", "Address", "Value_text",
                                               "UIType", "Chip", "NbBytes", "LowLimit", "HighLimit", "Protection",
                                               "OriginalName", "AsHexa"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"SubGroup", "Name", "Value"}));
    // Chip is editable although it is not among the shown columns: the two flags are independent.
    EXPECT_EQ(editable, (std::vector<std::string>{"Value_text", "Chip"}));
    EXPECT_TRUE(legacy.fillsWidth());
    EXPECT_FALSE(legacy.enabled());

    const ParameterGrid random("B", GridKind::RandomAccessParameters);
    EXPECT_TRUE(random.HasColumn(kColIndex));
    EXPECT_FALSE(random.HasColumn(kColUID));
    EXPECT_FALSE(random.HasColumn(kColChip));
    const auto& value = random.columns()[static_cast<size_t>(random.ColumnIndex(kColValueText))];
    EXPECT_EQ(value.width, 200);
    EXPECT_FALSE(value.sortable);
    EXPECT_EQ(random.columns()[static_cast<size_t>(random.ColumnIndex(kColUIType))].choices.size(), 5u);
    // The column exists, as checked above, so the missing row 0 of the empty grid is what throws.
    EXPECT_THROW(random.Text(0, kColIndex), GridError);
}

TEST(GridModel, ShadesCountVisibleRowsOnly) {
    ParameterGrid g = GridWith({{"a", true}, {"b", false}, {"c", true}, {"d", true}, {"e", false}, {"f", true}});
    g.RecolourRows();
    using S = RowShade;
    // The shade alternates only at visible rows, and a hidden row repeats the one above it. Here a
    // is light, b repeats light, c is dark, d is light, e repeats light and f is dark.
    EXPECT_EQ(Shades(g),
              (std::vector<S>{S::LightGrey, S::LightGrey, S::DarkGrey, S::LightGrey, S::LightGrey, S::DarkGrey}));
}

TEST(GridModel, SortRecoloursAndRaisesTheHook) {
    ParameterGrid g = GridWith({{"d", true}, {"c", false}, {"b", true}, {"a", true}});
    int hooks = 0;
    g.SetSortHook([&] { ++hooks; });
    // Sorting moves whole rows, so visibility travels with the name: c is still the hidden one at
    // its new place.
    g.SortBy(kColParamName, true);
    std::vector<std::string> order;
    for (size_t r = 0; r < g.RowCount(); ++r) order.push_back(g.Text(r, kColParamName));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
    using S = RowShade;
    // a, b visible; c hidden; d visible.
    EXPECT_EQ(Shades(g), (std::vector<S>{S::LightGrey, S::DarkGrey, S::DarkGrey, S::LightGrey}));
    EXPECT_EQ(hooks, 1);
    // The value column is not sortable, and the call throws before the hook runs, so the count
    // stays at 1.
    EXPECT_THROW(g.SortBy(kColValueText, true), GridError);
    EXPECT_EQ(hooks, 1);
}

TEST(GridModel, TabsSlotsAndSelection) {
    ParameterWindowModel w;
    EXPECT_EQ(w.selectedTab(), -1);
    // Selecting a tab that does not exist is ignored rather than stored.
    w.SelectTab(0);
    EXPECT_EQ(w.selectedTab(), -1);
    w.AddTab("Touch", kTagLegacy);
    w.AddTab("Panel", kTagLegacy);
    w.AddTab("Info", kTagRandom);
    // Tab names are matched without regard to case; a name not found gives -1.
    EXPECT_EQ(w.FindTab("PANEL"), 1);
    EXPECT_EQ(w.FindTab("None"), -1);
    w.SelectTab(2);
    // The selected tab is also the last one, so removing it moves the selection back to index 1
    // instead of leaving it past the end.
    EXPECT_TRUE(w.RemoveTab(2));
    EXPECT_EQ(w.selectedTab(), 1);
    EXPECT_FALSE(w.RemoveTab(5));

    // Slot 9 is the last one; slot 10 throws instead of growing the set.
    w.CreateGrid(9, "Last", GridKind::LegacyParameters);
    EXPECT_NE(w.Grid(9), nullptr);
    EXPECT_THROW(w.CreateGrid(10, "Eleventh", GridKind::LegacyParameters), GridError);
    // Empties the slots, so pointers from Grid must not be kept across this call.
    w.FreshSlots();
    EXPECT_EQ(w.Grid(9), nullptr);

    // The controls exist in a new model with their texts and flags, before any document is loaded.
    EXPECT_FALSE(w.Control("button_read").enabled);
    EXPECT_TRUE(w.Control("button_write").bold);
    EXPECT_TRUE(w.Control("checkBox_PFlash").checkBox);
    EXPECT_EQ(w.Control("button_loadXML").text, "Load File");
}
