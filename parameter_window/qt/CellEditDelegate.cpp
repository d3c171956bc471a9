/*
 * Ties owner callbacks to two points of a cell edit: createEditor reports the start, and
 * setModelData passes the text through validate before the base class writes it to the model. A
 * refused text is not written.
 */
#include "parameter_window/qt/CellEditDelegate.h"

#include <QLineEdit>

namespace {

size_t RowOf(const QModelIndex& index) { return index.data(kGridRowRole).toULongLong(); }

}  // namespace

CellEditDelegate::CellEditDelegate(QObject* parent, size_t slot, CellEditHandlers handlers)
    : QStyledItemDelegate(parent), m_slot(slot), m_handlers(std::move(handlers)) {}

QWidget* CellEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    if (m_handlers.begin) m_handlers.begin(m_slot, RowOf(index));
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void CellEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const auto* line = qobject_cast<QLineEdit*>(editor);
    // An editor that is no QLineEdit yields the text the model still holds, so validate then sees
    // the value from before the edit.
    const std::string text = line ? line->text().toStdString() : index.data().toString().toStdString();
    if (m_handlers.validate && !m_handlers.validate(m_slot, RowOf(index), text)) {
        // Stay in edit mode: the editor closes with its commit, so open it
        // again on the same cell.
        if (m_handlers.reopen) m_handlers.reopen(m_slot, RowOf(index));
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}
