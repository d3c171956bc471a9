#pragma once
// The parameter window on screen: a Qt view of the headless window model of
// DeviceParameters. It rebuilds its tab pages, grids and controls from the
// model whenever the model changes; row shades, bold cells, tool tips,
// visibility and read-only flags all come from the model (the grids'
// own alternating colours are off). A click on a sortable column header
// sorts the model's rows, which recolours them. Cell edits are written back
// into the model and handed to the edit handler the editor installs.
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "parameter_window/qt/CellEditDelegate.h"

class DeviceParameters;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QAbstractButton;

namespace pgrid {
class ParameterGrid;
}

class DeviceParametersView : public QDialog {
    Q_OBJECT
public:
    explicit DeviceParametersView(DeviceParameters& parameters, QWidget* parent = nullptr);
    ~DeviceParametersView() override;

    // Build every tab page, grid and control from the model again.
    void Rebuild();

    // Called after the user changed a cell's text (slot, row, column name).
    using CellEditHandler = std::function<void(size_t slot, size_t row, const std::string& column)>;
    void SetCellEditHandler(CellEditHandler h) { m_onCellEdited = std::move(h); }
    // Handlers of the "Value" cells' editor (CellEditDelegate); set before
    // the grids are built. A row's error text shows as an icon with the text
    // as its tool tip on its value cell.
    void SetValueEditHandlers(CellEditHandlers h);
    // Open the editor on a value cell again (after a refused text), once
    // the events queued so far have run; the view may be rebuilt by then.
    void EditValueAgain(size_t slot, size_t row);

    QTabWidget* tabs() const { return m_tabs; }
    // The grid widget of a tab page; nullptr when the page holds none.
    QTableWidget* TableOfTab(int index) const;
    QAbstractButton* ControlWidget(const std::string& name) const;

private:
    void FillTable(QTableWidget* table, const pgrid::ParameterGrid& grid, size_t slot);
    void OnHeaderClicked(size_t slot, int column);
    void OnItemChanged(QTableWidgetItem* item);

    DeviceParameters& m_parameters;
    QTabWidget* m_tabs = nullptr;
    std::vector<QTableWidget*> m_tables;  // per tab page
    std::vector<std::pair<std::string, QAbstractButton*>> m_controls;
    CellEditHandler m_onCellEdited;
    CellEditHandlers m_valueHandlers;
    bool m_hasValueHandlers = false;
    int m_modelToken = 0;
    bool m_filling = false;
    int m_sortColumn = -1;
    size_t m_sortSlot = 0;
    bool m_sortAscending = true;
};
