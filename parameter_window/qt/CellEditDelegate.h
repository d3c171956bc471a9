#pragma once
// The editor of a grid's "Value" cells: it tells its owner when an edit
// begins, asks it to validate the text before the edit ends (a refused text
// keeps the cell in edit: the editor is opened again on it, also when the
// view was rebuilt in between), and leaves the end of the edit to the
// view's cell-edit handler, which sees the new text in the model.
#include <functional>
#include <string>

#include <QStyledItemDelegate>

// The item data role under which the view keeps each item's grid row.
inline constexpr int kGridRowRole = Qt::UserRole + 1;

struct CellEditHandlers {
    // slot and row of the grid model
    std::function<void(size_t slot, size_t row)> begin;
    // false: the text is refused, the edit goes on
    std::function<bool(size_t slot, size_t row, const std::string& text)> validate;
    // opens the editor on the cell again (set by the view)
    std::function<void(size_t slot, size_t row)> reopen;
};

class CellEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CellEditDelegate(QObject* parent, size_t slot, CellEditHandlers handlers);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    size_t m_slot;
    CellEditHandlers m_handlers;
};
