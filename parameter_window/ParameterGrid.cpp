/*
 * Holds the window's state without widgets: a grid's columns are picked from one table by grid
 * kind, and its cells are then reached by row position and column name. The window model owns the
 * grids in fixed slots, while tab pages refer to them by slot number only, so copying the window
 * needs no links mended and removing a tab leaves its grid in place. A grid shows on a tab once
 * CreateGrid has filled a slot and that slot number is stored in the page. Sorting moves whole
 * rows, so row positions kept from before a sort no longer fit.
 */
#include "parameter_window/ParameterGrid.h"

#include <algorithm>

#include "platform/text/Helpers.h"

namespace pgrid {

namespace {

// Both ends are included: Choices(0, 2) gives "0", "1" and "2".
std::vector<std::string> Choices(int first, int last) {
    std::vector<std::string> v;
    for (int i = first; i <= last; ++i) v.push_back(std::to_string(i));
    return v;
}

// A column's width in one kind of grid; kAbsent: not in that grid.
constexpr int kAbsent = -1;

// The columns of both kinds of grid, in their order.
struct ColumnSpec {
    const char* name;
    const char* header;
    int legacyWidth;  // Parameters section
    int randomWidth;  // RandomAccessParameters section
};
// The order here fixes each column's position and so the layout of GridRow::cells. Positions
// differ by kind: Value_text is 5 in a Parameters grid but 4 in a random-access one, which has no
// UID. A width of 0 still makes a column.
constexpr ColumnSpec kColumns[] = {
    {kColUID, "UID", 0, kAbsent},
    {kColSubGroup, "SubGroup", 150, 150},
    {kColParamName, "Name", 200, 200},
    {kColDescription, "Description", 200, 200},
    {kColAddress, "Address", 80, 80},
    {kColValueText, "Value", 150, 200},
    {kColUIType, "UIType", 50, 50},
    {kColChip, "Chip", 60, kAbsent},
    {kColNbBytes, "Nb Bytes", 0, 0},
    {kColLowLimit, "Low Limit", 0, kAbsent},
    {kColHighLimit, "High Limit", 0, kAbsent},
    {kColIndex, "Index", kAbsent, 0},
    {kColProtection, "Protection", 0, 0},
    {kColOriginalName, "OriginalName", 0, 0},
    {kColAsHexa, "AsHexa", 0, kAbsent},
};

std::vector<GridColumn> Columns(GridKind kind) {
    const bool legacy = kind == GridKind::LegacyParameters;
    std::vector<GridColumn> cols;
    for (const ColumnSpec& spec : kColumns) {
        const int width = legacy ? spec.legacyWidth : spec.randomWidth;
        if (width == kAbsent) continue;
        GridColumn c;
        c.name = spec.name;
        c.header = spec.header;
        c.width = width;
        // Only SubGroup, Name and Value show; only Value (and, in the
        // Parameters section, Chip) may be edited.
        c.visible = c.name == kColSubGroup || c.name == kColParamName || c.name == kColValueText;
        c.readOnly = !(c.name == kColValueText || c.name == kColChip);
        // SortBy throws for a column that is not sortable, so the rows cannot be ordered by value.
        // Sizing to content is asked for in random-access grids alone, because the view stretches
        // the visible columns of the other kind.
        if (c.name == kColValueText) {
            c.sortable = false;
            c.sizedToCells = !legacy;
        }
        if (c.name == kColUIType) c.choices = Choices(0, legacy ? 3 : 4);
        // Chip exists in Parameters grids alone and needs no test of the kind; NbBytes is in both
        // kinds but gets choices in one.
        if (c.name == kColChip || (legacy && c.name == kColNbBytes)) c.choices = Choices(0, 2);
        cols.push_back(std::move(c));
    }
    return cols;
}

WindowControl Button(const char* name, const char* text, int x, int y, int w, int h, const char* tip) {
    WindowControl c;
    c.name = name;
    c.text = text;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.toolTip = tip;
    return c;
}

}  // namespace

const char* TagOf(GridKind kind) { return kind == GridKind::LegacyParameters ? kTagLegacy : kTagRandom; }

// ---- ParameterGrid ---------------------------------------------------------

ParameterGrid::ParameterGrid(std::string name, GridKind kind)
    : m_name(std::move(name)), m_kind(kind), m_columns(Columns(kind)) {}

int ParameterGrid::ColumnIndex(std::string_view column) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == column) return static_cast<int>(i);
    return -1;
}

// Stops an unknown name before its -1 could turn into a huge size_t index.
size_t ParameterGrid::CheckedColumn(std::string_view column) const {
    const int i = ColumnIndex(column);
    if (i < 0) throw GridError("Column named " + std::string(column) + " cannot be found in grid " + m_name + ".");
    return static_cast<size_t>(i);
}

// Gives the row one cell per column; the lookups by column rely on this when they index cells
// without a bounds check. Appending may reallocate the rows, so references from Row or Cell do not
// outlive it. The new row has no shade until RecolourRows runs.
size_t ParameterGrid::AddRow() {
    GridRow r;
    r.cells.resize(m_columns.size());
    m_rows.push_back(std::move(r));
    return m_rows.size() - 1;
}

GridRow& ParameterGrid::Row(size_t row) {
    if (row >= m_rows.size()) throw GridError("Row " + std::to_string(row) + " is not in grid " + m_name + ".");
    return m_rows[row];
}

const GridRow& ParameterGrid::Row(size_t row) const { return const_cast<ParameterGrid*>(this)->Row(row); }

GridCell& ParameterGrid::Cell(size_t row, std::string_view column) {
    const size_t c = CheckedColumn(column);
    return Row(row).cells[c];
}

const GridCell& ParameterGrid::Cell(size_t row, std::string_view column) const {
    return const_cast<ParameterGrid*>(this)->Cell(row, column);
}

// A read-only column answers at once without a look at the row, so a row out of range throws only
// when the column is editable.
bool ParameterGrid::IsReadOnly(size_t row, std::string_view column) const {
    return m_columns[CheckedColumn(column)].readOnly || Row(row).readOnly;
}

int ParameterGrid::FindRow(std::string_view column, std::string_view text) const {
    const size_t c = CheckedColumn(column);
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].cells[c].text == text) return static_cast<int>(r);
    return -1;
}

size_t ParameterGrid::VisibleCount() const {
    return static_cast<size_t>(std::count_if(m_rows.begin(), m_rows.end(), [](const GridRow& r) { return r.visible; }));
}

void ParameterGrid::SortBy(std::string_view column, bool ascending) {
    const size_t c = CheckedColumn(column);
    if (!m_columns[c].sortable) throw GridError("Column " + std::string(column) + " cannot be sorted.");
    // Texts compare byte by byte, so "10" comes before "9". Descending swaps the operands instead
    // of negating the result: equal texts still compare as not less, which std::stable_sort
    // requires, and keep their order in both directions.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const GridRow& a, const GridRow& b) {
        return ascending ? a.cells[c].text < b.cells[c].text : b.cells[c].text < a.cells[c].text;
    });
    // Shades depend on row order, so they are renewed after the sort and before the hook runs.
    RecolourRows();
    if (m_sortHook) m_sortHook();
}

void ParameterGrid::RecolourRows() {
    size_t visible = 0;
    for (auto& r : m_rows) {
        // Visible, hidden, visible gives the counts 1, 1, 2 and so light, light, dark: the hidden
        // row takes a shade but does not shift the stripes seen.
        if (r.visible) ++visible;
        r.shade = (visible % 2 == 1) ? RowShade::LightGrey : RowShade::DarkGrey;
    }
}

// ---- ParameterWindowModel --------------------------------------------------

ParameterWindowModel::ParameterWindowModel() {
    controls = {
        Button("button_loadXML", "Load File", 495, 449, 75, 23, "Load a file containing the device parameters."),
        Button("button_saveFile", "Save File", 405, 449, 75, 23, "Save the device parameters in a file."),
        Button("button_read", "Read", 90, 449, 56, 23, "Read the parameters stored in the device"),
        Button("button_write", "Write", 158, 449, 56, 23, "Write the parameters to the device"),
        Button("button_Flash", "FW", 310, 449, 56, 23,
               "Upgrade the firmware, verify the checksum, or reset the device."),
        Button("checkBox_PFlash", "P-Flash", 224, 453, 61, 17, "Read from Flash, or Write to Flash."),
        Button("button_CopyToClipboard", "Copy", 12, 449, 40, 23,
               "Copy the content of the tabs to the clipboard, ready to be pasted in excel, or text editor."),
        Button("button_wizard", "Wizard", 603, 449, 56, 23, "Open a wizard window to help you fill the parameters."),
    };
    // Control throws for a name that is not in the list, so these lines must follow the assignment
    // and use the same spelling.
    Control("button_read").enabled = false;
    Control("button_read").bold = true;
    Control("button_write").enabled = false;
    Control("button_write").bold = true;
    Control("button_Flash").sizedToText = true;
    Control("checkBox_PFlash").checkBox = true;
}

ParameterWindowModel::ParameterWindowModel(const ParameterWindowModel& other)
    : title(other.title),
      toolTip(other.toolTip),
      controls(other.controls),
      m_tabs(other.m_tabs),
      m_selected(other.m_selected),
      m_sortHook(other.m_sortHook) {
    // unique_ptr cannot be copied, so each filled slot gets a grid of its own; empty slots stay
    // null and the tabs' slot numbers remain valid.
    for (size_t i = 0; i < kGridSlots; ++i)
        if (other.m_grids[i]) m_grids[i] = std::make_unique<ParameterGrid>(*other.m_grids[i]);
}

ParameterWindowModel& ParameterWindowModel::operator=(const ParameterWindowModel& other) {
    if (this != &other) {
        // The copy is finished before anything here changes, so an exception while copying leaves
        // this window as it was.
        ParameterWindowModel copy(other);
        *this = std::move(copy);
    }
    return *this;
}

WindowControl& ParameterWindowModel::Control(std::string_view name) {
    for (auto& c : controls)
        if (c.name == name) return c;
    throw GridError("No control named " + std::string(name) + ".");
}

const WindowControl& ParameterWindowModel::Control(std::string_view name) const {
    return const_cast<ParameterWindowModel*>(this)->Control(name);
}

// Slots and tab links are cleared together; a slot number left in a tab would make it show
// whatever grid is created there next.
void ParameterWindowModel::FreshSlots() {
    for (auto& g : m_grids) g.reset();
    for (auto& t : m_tabs) t.grid = -1;
}

ParameterGrid& ParameterWindowModel::CreateGrid(size_t slot, const std::string& name, GridKind kind) {
    if (slot >= kGridSlots)
        throw GridError("The window holds at most " + std::to_string(kGridSlots) + " parameter groups.");
    m_grids[slot] = std::make_unique<ParameterGrid>(name, kind);
    // The grid receives its own copy of the hook, so a later SetSortHook on the window does not
    // reach grids that already exist.
    m_grids[slot]->SetSortHook(m_sortHook);
    return *m_grids[slot];
}

TabPage& ParameterWindowModel::Tab(size_t index) {
    if (index >= m_tabs.size()) throw GridError("Tab " + std::to_string(index) + " does not exist.");
    return m_tabs[index];
}

int ParameterWindowModel::FindTab(std::string_view name) const {
    for (size_t i = 0; i < m_tabs.size(); ++i)
        if (EqualsNoCase(m_tabs[i].name, name)) return static_cast<int>(i);
    return -1;
}

size_t ParameterWindowModel::AddTab(const std::string& name, const std::string& tag, bool enabled) {
    TabPage t;
    t.name = t.text = name;
    t.tag = tag;
    t.enabled = enabled;
    m_tabs.push_back(std::move(t));
    // Keeps the rule that -1 means no tabs: the first page becomes the selected one, and later
    // pages leave the selection alone.
    if (m_selected < 0) m_selected = 0;
    return m_tabs.size() - 1;
}

bool ParameterWindowModel::RemoveTab(size_t index) {
    if (index >= m_tabs.size()) return false;
    m_tabs.erase(m_tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // With three tabs and position 2 selected, any removal leaves two tabs and the selection drops
    // to 1. With position 0 selected, removing tab 0 keeps 0, which is now the next page.
    if (m_tabs.empty())
        m_selected = -1;
    else if (m_selected >= static_cast<int>(m_tabs.size()))
        m_selected = static_cast<int>(m_tabs.size()) - 1;
    return true;
}

void ParameterWindowModel::RemoveAllTabs() {
    m_tabs.clear();
    m_selected = -1;
}

void ParameterWindowModel::SelectTab(size_t index) {
    if (index < m_tabs.size()) m_selected = static_cast<int>(index);
}

// Null covers three cases: no such tab, a tab without a slot number, and a slot that is empty or
// out of range.
ParameterGrid* ParameterWindowModel::GridOfTab(size_t index) {
    if (index >= m_tabs.size() || m_tabs[index].grid < 0) return nullptr;
    return Grid(static_cast<size_t>(m_tabs[index].grid));
}

}  // namespace pgrid
