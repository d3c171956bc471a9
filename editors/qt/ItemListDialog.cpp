/*
 * Builds the picker's dialog and passes its events to the picker object, which holds the state and
 * decides when the dialog may close. A new selection goes to the picker first and Refresh then
 * reads back the details and whether Insert is allowed. Insert, double click and Cancel each call
 * the picker and then CloseWhenDone, so the dialog never closes on the click alone.
 */
#include "editors/qt/ItemListDialog.h"

#include <algorithm>

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

#include "editors/qt/FormLook.h"

namespace editors_qt {

// The picker is initialised before Build runs, because Build fills the list from it.
ItemListDialog::ItemListDialog(TestProgram& program, QWidget* parent) : QDialog(parent), m_picker(program) { Build(); }

ItemListDialog::ItemListDialog(QWidget* parent) : QDialog(parent) { Build(); }

void ItemListDialog::Build() {
    setWindowTitle(picker::kWindowTitle);
    FixedForm(this, 337, 344);
    setModal(false);

    label1 = new QLabel("Pick one item in the list", this);
    label1->move(12, 9);
    label1->adjustSize();

    listBox1 = new QListWidget(this);
    listBox1->setGeometry(12, 35, 313, 147);
    listBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Entries are added in the picker's order, since the list row is later passed back as the
    // picker's index.
    for (size_t k = 0; k < m_picker.count(); ++k) listBox1->addItem(QString::fromStdString(m_picker.entryText(k)));

    groupBox1 = new QGroupBox("Details", this);
    groupBox1->setGeometry(14, 197, 311, 93);
    richTextBox_details = new QTextEdit(groupBox1);
    richTextBox_details->setGeometry(6, 19, 228, 68);
    richTextBox_details->setReadOnly(true);
    richTextBox_details->setFrameShape(QFrame::NoFrame);
    numericUpDown_position = new QSpinBox(groupBox1);
    numericUpDown_position->setGeometry(202, 7, 55, 20);
    numericUpDown_position->setRange(0, 100);
    numericUpDown_position->setReadOnly(true);
    numericUpDown_position->setEnabled(false);
    numericUpDown_position->hide();

    button_add = new QPushButton("Insert", this);
    button_add->setGeometry(52, 309, 75, 23);
    // Stays off until a selection change makes Refresh ask the picker.
    button_add->setEnabled(false);
    button_cancel = new QPushButton("Cancel", this);
    button_cancel->setGeometry(215, 309, 75, 23);

    // The selection, not the current row: the list takes a current row when
    // it gets the focus, without selecting it.
    connect(listBox1, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = listBox1->selectedItems();
        // An empty selection is reported as -1, so the picker also learns that nothing is chosen
        // any more.
        m_picker.listBox1_SelectedIndexChanged(chosen.isEmpty() ? -1 : listBox1->row(chosen.front()));
        Refresh();
    });
    connect(listBox1, &QListWidget::itemDoubleClicked, this, [this] {
        m_picker.listBox1_DoubleClick();
        CloseWhenDone(QDialog::Accepted);
    });
    connect(button_add, &QPushButton::clicked, this, [this] {
        m_picker.button_add_Click();
        CloseWhenDone(QDialog::Accepted);
    });
    connect(button_cancel, &QPushButton::clicked, this, [this] {
        m_picker.button_cancel_Click();
        CloseWhenDone(QDialog::Rejected);
    });
}

void ItemListDialog::setPosition(int32_t p) {
    m_picker.setPosition(p);
    // Only the display is limited to the spin box range: for 150 the box shows 100, while the
    // picker has been given 150.
    numericUpDown_position->setValue(std::clamp(p, 0, 100));
}

// Goes through the button so that the picker is told of the cancel. CloseWhenDone then ends the
// dialog with done, which does not call reject again.
void ItemListDialog::reject() { button_cancel->click(); }

void ItemListDialog::Refresh() {
    richTextBox_details->setPlainText(QString::fromStdString(m_picker.details()));
    button_add->setEnabled(m_picker.insertEnabled());
}

void ItemListDialog::CloseWhenDone(int result) {
    // If the picker is not closed after the action, the dialog stays open and the result is
    // dropped.
    if (m_picker.closed()) done(result);
}

}  // namespace editors_qt
