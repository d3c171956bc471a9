/*
 * Shows the window model in Qt widgets and carries tab changes, header clicks and cell edits back
 * into it. The buttons are made once, but Rebuild throws away the tab pages and makes new ones
 * from the model whenever the model reports a change, a header click sorts a grid or edit handlers
 * are set. Table items therefore carry their slot and row as data, and the handlers look the grid
 * up again each time instead of keeping pointers. While m_filling is set, signals raised by the
 * view's own work are ignored.
 */
#include "parameter_window/qt/DeviceParametersView.h"

#include "platform/qt/WindowsFonts.h"

#include <algorithm>

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "parameter_window/DeviceParameters.h"

namespace {

// OnItemChanged finds the model cell through these two roles, so they must differ. The row role is
// the one shared with the cell delegate's header.
constexpr int kItemSlot = Qt::UserRole;
constexpr int kItemRow = kGridRowRole;

QFont WindowFont() { return plat::qt::FormFont(); }

// RowShade::None gives an invalid colour, which FillTable takes as leave the background alone.
QColor ShadeColour(pgrid::RowShade s) {
    switch (s) {
    case pgrid::RowShade::LightGrey: return QColor(211, 211, 211);
    case pgrid::RowShade::DarkGrey: return QColor(169, 169, 169);
    default: return QColor();
    }
}

}  // namespace

DeviceParametersView::DeviceParametersView(DeviceParameters& parameters, QWidget* parent)
    : QDialog(parent), m_parameters(parameters) {
    setFont(WindowFont());
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowMaximizeButtonHint &
                   ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(671, 482);
    resize(671, 482);
    setContentsMargins(0, 0, 0, 5);

    m_tabs = new QTabWidget(this);
    m_tabs->setGeometry(12, 10, 648, 430);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Qt also reports a change when pages are removed or added. Without the m_filling test,
        // the first page added by Rebuild would select tab 0 in the model, and a selection of 2
        // would be lost before it is restored. The index is -1 when no page is left.
        if (!m_filling && index >= 0) m_parameters.window().SelectTab(static_cast<size_t>(index));
    });

    for (const auto& c : m_parameters.window().controls) {
        // The casts give both branches one common type. Rebuild later casts back to QCheckBox by
        // the same flag, so checkBox must not change once the widgets exist.
        QAbstractButton* w = c.checkBox ? static_cast<QAbstractButton*>(new QCheckBox(this))
                                        : static_cast<QAbstractButton*>(new QPushButton(this));
        w->setObjectName(QString::fromStdString(c.name));
        m_controls.emplace_back(c.name, w);
    }

    m_modelToken = m_parameters.add_EventModelChanged([this](DeviceParameters*) { Rebuild(); });
    Rebuild();
}

// The callback captures this and must be gone before the view is. The DeviceParameters object
// therefore has to outlive the view.
DeviceParametersView::~DeviceParametersView() { m_parameters.remove_EventModelChanged(m_modelToken); }

QTableWidget* DeviceParametersView::TableOfTab(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_tables.size() ? m_tables[static_cast<size_t>(index)] : nullptr;
}

QAbstractButton* DeviceParametersView::ControlWidget(const std::string& name) const {
    for (const auto& [n, w] : m_controls)
        if (n == name) return w;
    return nullptr;
}

void DeviceParametersView::Rebuild() {
    m_filling = true;
    const auto& model = m_parameters.window();
    setWindowTitle(QString::fromStdString(model.title));
    setToolTip(QString::fromStdString(model.toolTip));

    for (const auto& c : model.controls) {
        QAbstractButton* w = ControlWidget(c.name);
        // A control added to the model after construction has no widget and is passed over.
        if (!w) continue;
        w->setText(QString::fromStdString(c.text));
        w->setToolTip(QString::fromStdString(c.toolTip));
        w->setEnabled(c.enabled);
        w->setVisible(c.visible);
        QFont f = font();
        f.setBold(c.bold);
        w->setFont(f);
        if (c.checkBox) static_cast<QCheckBox*>(w)->setChecked(c.checked);
        // The size hint depends on text and font, so both are set before this point. The model's
        // width is the minimum: a button of 56 whose text needs 70 becomes 70 wide.
        const int width = c.sizedToText ? std::max(c.width, w->sizeHint().width()) : c.width;
        w->setGeometry(c.x, c.y, width, c.height);
    }

    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        page->deleteLater();  // a header click of its grid may be running
    }
    // The old tables go away with their pages, so their pointers must not be kept.
    m_tables.clear();
    for (size_t i = 0; i < model.tabs().size(); ++i) {
        const pgrid::TabPage& t = model.tabs()[i];
        auto* page = new QWidget;
        page->setObjectName(QString::fromStdString(t.name));
        page->setFont(WindowFont());
        page->setEnabled(t.enabled);
        page->setProperty("Tag", QString::fromStdString(t.tag));
        QTableWidget* table = nullptr;
        if (t.grid >= 0) {
            if (const pgrid::ParameterGrid* g = model.Grid(static_cast<size_t>(t.grid))) {
                table = new QTableWidget(page);
                table->setGeometry(pgrid::kGridX, pgrid::kGridY, pgrid::kGridWidth, pgrid::kGridHeight);
                FillTable(table, *g, static_cast<size_t>(t.grid));
            }
        }
        // A page without a grid adds a null entry, which keeps positions in m_tables equal to tab
        // positions.
        m_tables.push_back(table);
        m_tabs->addTab(page, QString::fromStdString(t.text));
    }
    // Still done under m_filling, so that restoring the selection is not written back to the
    // model.
    if (model.selectedTab() >= 0) m_tabs->setCurrentIndex(model.selectedTab());
    m_filling = false;
}

void DeviceParametersView::FillTable(QTableWidget* table, const pgrid::ParameterGrid& grid, size_t slot) {
    table->setObjectName(QString::fromStdString(grid.name()));
    table->setEnabled(grid.enabled());
    table->setAlternatingRowColors(false);
    // Qt's own sorting would move items while the model's rows stayed put; sorting goes through
    // OnHeaderClicked instead.
    table->setSortingEnabled(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setSectionsClickable(true);

    const auto& cols = grid.columns();
    table->setColumnCount(static_cast<int>(cols.size()));
    QStringList headers;
    for (const auto& c : cols) headers << QString::fromStdString(c.header);
    table->setHorizontalHeaderLabels(headers);
    for (size_t c = 0; c < cols.size(); ++c) {
        const int ci = static_cast<int>(c);
        table->setColumnHidden(ci, !cols[c].visible);
        if (cols[c].width > 0) table->setColumnWidth(ci, cols[c].width);
        // Stretch and ResizeToContents both override the width set just above, which then counts
        // only for the remaining columns.
        if (grid.fillsWidth() && cols[c].visible)
            table->horizontalHeader()->setSectionResizeMode(ci, QHeaderView::Stretch);
        else if (cols[c].sizedToCells)
            table->horizontalHeader()->setSectionResizeMode(ci, QHeaderView::ResizeToContents);
    }

    // The table drops items placed outside its row and column counts, so both are set before the
    // cells are filled.
    table->setRowCount(static_cast<int>(grid.RowCount()));
    for (size_t r = 0; r < grid.RowCount(); ++r) {
        const pgrid::GridRow& row = grid.Row(r);
        const QColor shade = ShadeColour(row.shade);
        for (size_t c = 0; c < cols.size(); ++c) {
            const pgrid::GridCell& cell = row.cells[c];
            auto* item = new QTableWidgetItem(QString::fromStdString(cell.text));
            QFont f = table->font();
            f.setBold(cell.bold);
            item->setFont(f);
            item->setToolTip(QString::fromStdString(cell.toolTip));
            if (shade.isValid()) item->setBackground(shade);
            Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
            if (!grid.IsReadOnly(r, cols[c].name)) flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            item->setData(kItemSlot, static_cast<qulonglong>(slot));
            item->setData(kItemRow, static_cast<qulonglong>(r));
            // On a row with an error, the error text replaces the value cell's own tool tip, such
            // as "Not up to date".
            if (!row.errorText.empty() && cols[c].name == pgrid::kColValueText) {
                item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
                item->setToolTip(QString::fromStdString(row.errorText));
            }
            table->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
        // Hidden rows stay in the table so that table rows and model rows keep the same numbers.
        table->setRowHidden(static_cast<int>(r), !row.visible);
    }

    // The table does not take ownership of a delegate set on a column; as a child of the table it
    // is deleted along with it.
    if (m_hasValueHandlers) {
        const int valueColumn = grid.ColumnIndex(pgrid::kColValueText);
        if (valueColumn >= 0)
            table->setItemDelegateForColumn(valueColumn, new CellEditDelegate(table, slot, m_valueHandlers));
    }

    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this, slot](int column) { OnHeaderClicked(slot, column); });
    // Connected after the cells are filled, so that filling them does not reach OnItemChanged.
    connect(table, &QTableWidget::itemChanged, this, &DeviceParametersView::OnItemChanged);
}

void DeviceParametersView::OnHeaderClicked(size_t slot, int column) {
    pgrid::ParameterGrid* g = m_parameters.window().Grid(slot);
    if (!g || column < 0 || static_cast<size_t>(column) >= g->columns().size()) return;
    const pgrid::GridColumn& c = g->columns()[static_cast<size_t>(column)];
    if (!c.sortable) return;
    // Clicks on Name, Name, Address sort ascending, descending, ascending: only a repeated click
    // on the same column of the same slot turns the direction.
    m_sortAscending = (m_sortSlot == slot && m_sortColumn == column) ? !m_sortAscending : true;
    m_sortSlot = slot;
    m_sortColumn = column;
    g->SortBy(c.name, m_sortAscending);  // the sort hook recolours the rows
    Rebuild();
}

void DeviceParametersView::OnItemChanged(QTableWidgetItem* item) {
    if (m_filling || !item) return;
    const size_t slot = item->data(kItemSlot).toULongLong();
    const size_t row = item->data(kItemRow).toULongLong();
    pgrid::ParameterGrid* g = m_parameters.window().Grid(slot);
    if (!g || row >= g->RowCount() || item->column() < 0 || static_cast<size_t>(item->column()) >= g->columns().size())
        return;
    // A copy of the name, so that it stays valid if the edit callback replaces the grid.
    const std::string column = g->columns()[static_cast<size_t>(item->column())].name;
    g->SetText(row, column, item->text().toStdString());
    if (m_onCellEdited) m_onCellEdited(slot, row, column);
}

void DeviceParametersView::SetValueEditHandlers(CellEditHandlers h) {
    // Replaces any reopen function the caller supplied, since only the view can find the table to
    // edit.
    h.reopen = [this](size_t slot, size_t row) { EditValueAgain(slot, row); };
    m_valueHandlers = std::move(h);
    m_hasValueHandlers = true;
    // Delegates are attached while a table is filled, so the existing tables must be made again to
    // get the handlers.
    Rebuild();
}

void DeviceParametersView::EditValueAgain(size_t slot, size_t row) {
    // The zero timer waits until control is back in the event loop, after the refused edit and any
    // rebuild during it. Tabs, grid and table are looked up only then, since earlier pointers may
    // be stale. With this as context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this, slot, row] {
        const auto& tabs = m_parameters.window().tabs();
        const pgrid::ParameterGrid* g = m_parameters.window().Grid(slot);
        if (!g) return;
        const int column = g->ColumnIndex(pgrid::kColValueText);
        for (size_t t = 0; t < tabs.size() && t < m_tables.size(); ++t) {
            if (tabs[t].grid != static_cast<int>(slot) || !m_tables[t]) continue;
            // No item is found if the row has gone in the meantime, and the edit is then not
            // reopened.
            if (QTableWidgetItem* item = m_tables[t]->item(static_cast<int>(row), column)) {
                m_tabs->setCurrentIndex(static_cast<int>(t));
                m_tables[t]->setCurrentItem(item);
                m_tables[t]->editItem(item);
            }
            return;
        }
    });
}
