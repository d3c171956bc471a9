#pragma once
// The test item detail grid of the test-program editor: the options of the
// selected item as rows (name, value, minimum, maximum), the normalising of
// a typed value by the kind of its row, and UPDATE writing the rows back
// into the item's flags, limits, sub-type and option text. The item kind is
// a code found from the item's XML type name and XML test name; the
// variant of the item's class that carries that pair (tp::ItemVariant, in
// the class's registry entry) gives the code, the rows and how they are
// written back.
//
// Rows 0 and 1 are always "Enable Console" and "Enable Log"; the rows of the
// kind follow. Building the rows can change the item at once (an empty
// option text gets its default, for example); everything else reaches the
// item only through UPDATE.
//
// This is the grid's state and handlers without widgets; the editor's
// window shows the rows in a four-column table with only Value editable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Prompts.h"
#include "test_program/DetailRows.h"

class TestItem;

namespace detail {

// A row of the grid: the kind's row and the error text a refused edit
// shows.
struct DetailRow : tp::DetailRow {
    std::string ErrorText;
};

enum class RowKind { Boolean, Hexadecimal, Decimal, Integer, FileOrText, Other };

// The kind of a row by its Min and Max texts (the first rule that matches).
RowKind KindOf(const std::string& min, const std::string& max);

// The code of an item kind; 0 for a pair no registered variant carries.
int32_t getTestIndex(const std::string& TestType, const std::string& TestName);

// The rows of item (flags first), making the changes that building makes
// at once.
std::vector<DetailRow> BuildRows(TestItem& item);
// Writes rows back into item (UPDATE).
void WriteRows(TestItem& item, const std::vector<DetailRow>& rows);

// The value a finished edit leaves in a row; nullopt when the row's kind
// leaves it alone and UPDATE stays as it was.
std::optional<std::string> NormaliseValue(const std::string& value, const std::string& min, const std::string& max);

// The file dialog a double click on a row of that Min text opens (empty
// title for rows without one).
plat::FileDialogRequest FileDialogFor(const std::string& min);

inline constexpr const char* kEmptyValueError = "Value must not be empty";
inline constexpr const char* kGridName = "DGV0";

class ItemDetailGrid {
public:
    // Rebuilds the page and rows for item (nullptr: cleared).
    void getItemDetail(TestItem* item);
    void clear();
    // Appends one row.
    void setItemDetail(const std::string& p_Name, const std::string& p_Value, const std::string& p_Min,
                       const std::string& p_Max);
    // Writes the rows into the item; UPDATE is disabled afterwards.
    void UpdateItemDetail();

    // The value cell of row r was edited to text (the grid writes it into
    // the row first).
    void dataGridView_CellEndEdit(int r);
    // False (and the row's error text set) when text is refused; the cell
    // then stays in edit mode.
    bool dataGridView_CellValidating(int r, const std::string& text);
    void dataGridView_CellDoubleClick(int r);

    void setValue(int r, const std::string& v) { m_rows.at(static_cast<size_t>(r)).Value = v; }

    const std::string& pageName() const { return m_pageName; }
    const std::vector<DetailRow>& rows() const { return m_rows; }
    bool updateEnabled() const { return m_updateEnabled; }
    void setUpdateEnabled(bool on) { m_updateEnabled = on; }
    TestItem* item() const { return m_item; }

private:
    TestItem* m_item = nullptr;
    std::string m_pageName;
    std::vector<DetailRow> m_rows;
    bool m_updateEnabled = false;
};

}  // namespace detail
