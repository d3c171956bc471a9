#pragma once
// The "2. Edit" area of the test-program editor: one tab page for the
// selected item with its detail grid, a four-column table (Name, Value,
// Min., Max.) in which only Value is editable. The rows, their normalising
// and UPDATE are the grid's (editors/ItemDetail.h); this view shows them and
// forwards the edits. An empty value is refused and the cell stays in edit.
#include <functional>

#include <QTabWidget>

#include "editors/ItemDetail.h"

class QTableWidget;
class CellEditDelegate;

namespace editors_qt {

class ItemDetailView : public QTabWidget {
    Q_OBJECT
public:
    explicit ItemDetailView(detail::ItemDetailGrid& grid, QWidget* parent = nullptr);
    ~ItemDetailView() override;

    // Shows the grid's page and rows again (after getItemDetail or clear).
    void Rebuild();
    // The grid of the page (nullptr without a page).
    QTableWidget* table() const { return m_table; }

    // Called whenever an edit may have enabled UPDATE.
    std::function<void(bool enabled)> onUpdateEnabled;

private:
    void RemovePages();
    void ShowValue(int row);
    void ValueEdited(int row, int column);
    void DoubleClicked(int row);

    detail::ItemDetailGrid& m_grid;
    QTableWidget* m_table = nullptr;
    bool m_filling = false;
};

}  // namespace editors_qt
