#pragma once
// The grid model of the parameter window, without widgets: tab pages, the
// 10 grid slots and the rows of named cells that the loader fills and the
// window's view shows. A cell holds its text, a bold flag and a tool tip; a
// row its visibility, a read-only flag, an error text and its background
// shade. Shades come from the model (odd and even visible rows, recomputed
// after every sort), never from a view's own alternation, so that hidden
// rows do not disturb the stripes.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pgrid {

// A cell or column name that the grid does not have, a row out of range.
class GridError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which section a grid (and its tab page) belongs to.
enum class GridKind { LegacyParameters, RandomAccessParameters };

// Tab page tags.
inline constexpr const char* kTagLegacy = "LegacyParameters";
inline constexpr const char* kTagRandom = "RandomAccessParameters";
const char* TagOf(GridKind kind);

// Column names.
inline constexpr const char* kColUID = "UID";
inline constexpr const char* kColSubGroup = "SubGroup";
inline constexpr const char* kColParamName = "ParamName";
inline constexpr const char* kColDescription = "Description";
inline constexpr const char* kColAddress = "Address";
inline constexpr const char* kColValueText = "Value_text";
inline constexpr const char* kColUIType = "UIType";
inline constexpr const char* kColChip = "Chip";
inline constexpr const char* kColNbBytes = "NbBytes";
inline constexpr const char* kColLowLimit = "LowLimit";
inline constexpr const char* kColHighLimit = "HighLimit";
inline constexpr const char* kColProtection = "Protection";
inline constexpr const char* kColOriginalName = "OriginalName";
inline constexpr const char* kColAsHexa = "AsHexa";
inline constexpr const char* kColIndex = "Index";

// Tool tip of a value cell whose shown value differs from what was loaded.
inline constexpr const char* kNotUpToDate = "Not up to date";

struct GridColumn {
    std::string name;
    std::string header;
    bool visible = false;
    bool readOnly = true;
    bool sortable = true;
    int width = 0;                     // 0: the view's default width
    bool sizedToCells = false;         // width follows the cells' content
    std::vector<std::string> choices;  // non-empty: a choice-list column
};

struct GridCell {
    std::string text;
    bool bold = false;
    std::string toolTip;
};

// Background of a row.
enum class RowShade { None, LightGrey, DarkGrey };

struct GridRow {
    std::vector<GridCell> cells;  // one per column, in column order
    bool visible = true;
    bool readOnly = false;  // no cell of the row may be edited
    std::string errorText;
    RowShade shade = RowShade::None;
};

// Geometry of a grid in its tab page.
inline constexpr int kGridX = 15;
inline constexpr int kGridY = 15;
inline constexpr int kGridWidth = 600;
inline constexpr int kGridHeight = 375;

class ParameterGrid {
public:
    ParameterGrid(std::string name, GridKind kind);

    const std::string& name() const { return m_name; }
    GridKind kind() const { return m_kind; }
    const std::vector<GridColumn>& columns() const { return m_columns; }
    // Position of a column; -1 when the grid has none of that name.
    int ColumnIndex(std::string_view column) const;
    bool HasColumn(std::string_view column) const { return ColumnIndex(column) >= 0; }
    // Parameters-section grids spread their columns over the whole width.
    bool fillsWidth() const { return m_kind == GridKind::LegacyParameters; }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool e) { m_enabled = e; }

    size_t RowCount() const { return m_rows.size(); }
    // Appends an empty visible row; returns its position.
    size_t AddRow();
    GridRow& Row(size_t row);
    const GridRow& Row(size_t row) const;
    const std::vector<GridRow>& rows() const { return m_rows; }

    // Cells by row and column name; GridError for an unknown column or row.
    GridCell& Cell(size_t row, std::string_view column);
    const GridCell& Cell(size_t row, std::string_view column) const;
    const std::string& Text(size_t row, std::string_view column) const { return Cell(row, column).text; }
    void SetText(size_t row, std::string_view column, const std::string& text) { Cell(row, column).text = text; }
    // A cell the user may not edit: its column or its row is read-only.
    bool IsReadOnly(size_t row, std::string_view column) const;

    // The first row whose cell in column holds exactly text; -1 when none.
    int FindRow(std::string_view column, std::string_view text) const;
    size_t VisibleCount() const;

    // Stable sort of the rows by the texts of a sortable column, then the
    // sort hook (the owner recolours its rows there). GridError for an
    // unknown or unsortable column.
    void SortBy(std::string_view column, bool ascending);
    void SetSortHook(std::function<void()> hook) { m_sortHook = std::move(hook); }

    // Row shades: walking the rows in order and counting the visible ones,
    // a row is light grey while the count so far (itself included when
    // visible) is odd and dark grey while it is even.
    void RecolourRows();

private:
    size_t CheckedColumn(std::string_view column) const;

    std::string m_name;
    GridKind m_kind;
    std::vector<GridColumn> m_columns;
    std::vector<GridRow> m_rows;
    bool m_enabled = false;  // created disabled
    std::function<void()> m_sortHook;
};

// One tab page: named after its group, tagged with its section, holding at
// most one grid (by slot).
struct TabPage {
    std::string name;
    std::string text;
    std::string tag;
    bool enabled = true;
    int grid = -1;  // slot of the grid put into the page; -1: none
};

inline constexpr size_t kGridSlots = 10;

// A control of the window below the tab control (buttons and the P-Flash
// box); the view lays them out from these values.
struct WindowControl {
    std::string name;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    std::string toolTip;
    bool enabled = true;
    bool visible = true;
    bool bold = false;
    bool sizedToText = false;
    bool checkBox = false;
    bool checked = false;
};

// The whole window: title, tool tip, controls, tab pages and grid slots.
class ParameterWindowModel {
public:
    ParameterWindowModel();
    // A copy holds copies of the grids (with the same sort hook).
    ParameterWindowModel(const ParameterWindowModel& other);
    ParameterWindowModel& operator=(const ParameterWindowModel& other);
    ParameterWindowModel(ParameterWindowModel&&) = default;
    ParameterWindowModel& operator=(ParameterWindowModel&&) = default;

    // ---- Window ----
    std::string title;
    std::string toolTip;  // the window's own tool tip; empty: none
    std::vector<WindowControl> controls;
    WindowControl& Control(std::string_view name);
    const WindowControl& Control(std::string_view name) const;

    // ---- Grid slots ----
    // Every slot emptied.
    void FreshSlots();
    ParameterGrid* Grid(size_t slot) { return slot < kGridSlots ? m_grids[slot].get() : nullptr; }
    const ParameterGrid* Grid(size_t slot) const { return slot < kGridSlots ? m_grids[slot].get() : nullptr; }
    // A new grid in the slot (replacing what was there); GridError for a
    // slot beyond the last.
    ParameterGrid& CreateGrid(size_t slot, const std::string& name, GridKind kind);

    // ---- Tab pages ----
    const std::vector<TabPage>& tabs() const { return m_tabs; }
    TabPage& Tab(size_t index);
    // Index of the first tab named name without regard to case; -1: none.
    int FindTab(std::string_view name) const;
    // Appends a tab page; returns its index.
    size_t AddTab(const std::string& name, const std::string& tag, bool enabled = true);
    // False when there is no tab at index. The selection follows the tab
    // control's rule: it stays on the same position, clamped to the tabs left.
    bool RemoveTab(size_t index);
    void RemoveAllTabs();
    // -1 when no tab is selected (no tabs).
    int selectedTab() const { return m_selected; }
    // Selecting a position without a tab changes nothing.
    void SelectTab(size_t index);
    // The grid shown on a tab page; nullptr when none.
    ParameterGrid* GridOfTab(size_t index);

    // Sort hook given to every new grid.
    void SetSortHook(std::function<void()> hook) { m_sortHook = std::move(hook); }

private:
    std::array<std::unique_ptr<ParameterGrid>, kGridSlots> m_grids;
    std::vector<TabPage> m_tabs;
    int m_selected = -1;
    std::function<void()> m_sortHook;
};

}  // namespace pgrid
