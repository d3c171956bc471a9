/*
 * Shows the rows of an ItemDetailGrid in a table on a single tab page and carries edits back to
 * it. Rebuild throws the old page away and makes a new one, so a table pointer must not be kept
 * across it. An edit is validated by the grid through the cell delegate, then stored and finished
 * by the grid in ValueEdited, and ShowValue copies the resulting value back into the cell. The
 * grid owns the data; the table holds only copies of its texts.
 */
#include "editors/qt/ItemDetailView.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include "editors/qt/FormLook.h"
#include "parameter_window/qt/CellEditDelegate.h"

namespace editors_qt {
namespace {

// The numbers are table columns, so they must match the order of the header labels and of the
// texts array in Rebuild.
enum Column { kName = 0, kValue = 1, kMin = 2, kMax = 3 };

}  // namespace

ItemDetailView::ItemDetailView(detail::ItemDetailGrid& grid, QWidget* parent) : QTabWidget(parent), m_grid(grid) {}

ItemDetailView::~ItemDetailView() { RemovePages(); }

void ItemDetailView::RemovePages() {
    // An edit still open commits while its table goes: it then finds no
    // table and leaves the rows alone.
    m_table = nullptr;
    while (count() > 0) {
        QWidget* page = widget(0);
        // Taking a tab out does not delete its page, so the page is deleted separately, and the
        // table goes with it as its child.
        removeTab(0);
        delete page;
    }
}

void ItemDetailView::Rebuild() {
    RemovePages();
    // Without an item the view stays without a page and table() stays null.
    if (!m_grid.item()) return;

    auto* page = new QWidget;
    const QString name = QString::fromStdString(m_grid.pageName());
    page->setObjectName(name);
    page->setFont(FormFont());
    addTab(page, name);
    setCurrentIndex(0);

    m_table = new QTableWidget(static_cast<int>(m_grid.rows().size()), 4, page);
    m_table->setObjectName(detail::kGridName);
    m_table->setGeometry(4, 4, 560, 200);
    m_table->setHorizontalHeaderLabels({"Name", "Value", "Min.", "Max."});
    const int widths[] = {180, 180, 60, 60};
    for (int c = 0; c < 4; ++c) m_table->setColumnWidth(c, widths[c]);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setSortingEnabled(false);
    m_table->setAlternatingRowColors(true);
    QPalette pal = m_table->palette();
    pal.setColor(QPalette::Base, Qt::lightGray);
    pal.setColor(QPalette::AlternateBase, Qt::darkGray);
    m_table->setPalette(pal);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);

    CellEditHandlers handlers;
    handlers.validate = [this](size_t, size_t row, const std::string& text) {
        if (!m_table) return true;
        const bool ok = m_grid.dataGridView_CellValidating(static_cast<int>(row), text);
        // The message goes on the Name cell. Changing its tool tip also raises cellChanged, but
        // for column 0, which ValueEdited ignores.
        if (QTableWidgetItem* it = m_table->item(static_cast<int>(row), kName))
            it->setToolTip(QString::fromStdString(m_grid.rows()[row].ErrorText));
        return ok;
    };
    handlers.reopen = [this](size_t, size_t row) {
        QTableWidget* t = m_table;
        // Queued, so the cell is opened again from the event loop and not inside the call that
        // asked for it. The table is the context object, so Qt drops the request if the table is
        // deleted first.
        QMetaObject::invokeMethod(
            t, [t, row] { t->editItem(t->item(static_cast<int>(row), kValue)); }, Qt::QueuedConnection);
    };
    m_table->setItemDelegateForColumn(kValue, new CellEditDelegate(m_table, 0, handlers));

    m_filling = true;
    for (size_t r = 0; r < m_grid.rows().size(); ++r) {
        const detail::DetailRow& row = m_grid.rows()[r];
        const std::string* texts[] = {&row.Name, &row.Value, &row.Min, &row.Max};
        for (int c = 0; c < 4; ++c) {
            auto* it = new QTableWidgetItem(QString::fromStdString(*texts[c]));
            // Each cell carries its index into the grid's rows under this role.
            it->setData(kGridRowRole, static_cast<qulonglong>(r));
            Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (c == kValue) f |= Qt::ItemIsEditable;
            it->setFlags(f);
            m_table->setItem(static_cast<int>(r), c, it);
        }
    }
    m_filling = false;
    // Connected after the fill, so that setting up the cells does not count as editing.
    connect(m_table, &QTableWidget::cellChanged, this, &ItemDetailView::ValueEdited);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { DoubleClicked(row); });
}

// m_filling is raised around setText because the change signals cellChanged again; without it
// ValueEdited would call this method in an endless circle of edits.
void ItemDetailView::ShowValue(int row) {
    m_filling = true;
    m_table->item(row, kValue)->setText(QString::fromStdString(m_grid.rows()[static_cast<size_t>(row)].Value));
    m_filling = false;
    if (onUpdateEnabled) onUpdateEnabled(m_grid.updateEnabled());
}

void ItemDetailView::ValueEdited(int row, int column) {
    if (m_filling || !m_table || column != kValue) return;
    // The text must be in the row before the end of the edit is reported, since the grid then
    // works on the stored value. It may change that value, which is why the cell is written again
    // afterwards.
    m_grid.setValue(row, m_table->item(row, kValue)->text().toStdString());
    m_grid.dataGridView_CellEndEdit(row);
    ShowValue(row);
}

void ItemDetailView::DoubleClicked(int row) {
    // The state before the call is kept to tell whether the double click did something. If neither
    // the value nor the update state differs, the cell is not rewritten and the window is not
    // raised.
    const std::string before = m_grid.rows()[static_cast<size_t>(row)].Value;
    const bool wasEnabled = m_grid.updateEnabled();
    m_grid.dataGridView_CellDoubleClick(row);
    if (m_grid.updateEnabled() == wasEnabled && m_grid.rows()[static_cast<size_t>(row)].Value == before) return;
    ShowValue(row);
    if (QWidget* w = window()) {
        w->raise();
        w->activateWindow();
    }
    QApplication::processEvents();
}

}  // namespace editors_qt
