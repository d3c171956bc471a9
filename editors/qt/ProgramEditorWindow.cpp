/*
 * Passes user actions to m_editor and shows its state in the controls. Most signals go through
 * Run, which calls one handler of the editor and then Sync, so the controls follow the editor and
 * hold no state of their own that counts. In the other direction the editor calls this window as
 * its host, often in the middle of a handler, to ask for a password or to open and close the item
 * picker. While Sync writes to the controls, m_syncing keeps its selection changes from coming
 * back as choices of the user.
 */
#include "editors/qt/ProgramEditorWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "editors/qt/FormLook.h"
#include "editors/qt/ItemDetailView.h"
#include "editors/qt/ItemListDialog.h"
#include "editors/qt/PasswordForm.h"
#include "test_program/TestProgram.h"

namespace editors_qt {
namespace {

QPushButton* Button(const char* text, QWidget* parent, int x, int y, int w, int h) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, h);
    return b;
}

}  // namespace

ProgramEditorWindow::ProgramEditorWindow(BrisvaneDevice& device, QWidget* parent)
    : QWidget(parent, Qt::Window), m_editor(device, *this) {
    setWindowTitle("Mesadex_Params");
    FixedForm(this, 574, 606);

    label_prog_name = new QLabel("Program File:", this);
    label_prog_name->move(32, 15);
    label_prog_name->adjustSize();
    textBox_FileName = new QLineEdit(this);
    textBox_FileName->setGeometry(106, 12, 256, 20);

    groupBox1 = new QGroupBox("1. Define", this);
    groupBox1->setGeometry(12, 41, 548, 189);
    listView1 = new QTreeWidget(groupBox1);
    listView1->setGeometry(15, 22, 429, 153);
    listView1->setRootIsDecorated(false);
    listView1->setItemsExpandable(false);
    listView1->setSelectionMode(QAbstractItemView::SingleSelection);
    listView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView1->setSortingEnabled(false);
    listView1->setHeaderLabels({"Position", "Type", "Name"});
    listView1->setColumnWidth(0, 50);
    listView1->setColumnWidth(1, 120);
    listView1->setColumnWidth(2, 250);
    button_addItem = Button("Insert Item", groupBox1, 459, 22, 75, 23);
    button_delItem = Button("Delete Item", groupBox1, 459, 60, 75, 23);
    button_moveUp = Button("Move Up", groupBox1, 459, 114, 75, 23);
    button_moveDown = Button("Move Down", groupBox1, 459, 152, 75, 23);

    groupBox2 = new QGroupBox("2. Edit", this);
    groupBox2->setGeometry(12, 240, 547, 297);
    tabControl1 = new ItemDetailView(m_editor.grid(), groupBox2);
    tabControl1->setGeometry(8, 18, 533, 234);
    // Lets the detail view switch UPDATE between two Syncs; the next Sync sets it from
    // updateEnabled() again. The button is made on the next line, so the callback must not fire
    // before that.
    tabControl1->onUpdateEnabled = [this](bool on) { button_Update->setEnabled(on); };
    button_Update = Button("UPDATE", groupBox2, 229, 258, 89, 30);

    button_new = Button("NEW", this, 13, 551, 93, 32);
    button_open = Button("OPEN", this, 162, 551, 93, 32);
    button_save = Button("SAVE", this, 314, 551, 93, 32);
    button_saveas = Button("SAVE AS", this, 466, 551, 93, 32);

    // Hands over each change of the text at once, without Run, so the handlers find the current
    // name in the editor. When Sync sets the text, the same name simply comes back here.
    connect(textBox_FileName, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_editor.setNameBox(t.toStdString()); });
    connect(listView1, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Clearing and restoring the selection in Sync also emits this signal. Without the check
        // the editor would take it for a click and Sync would be entered again.
        if (m_syncing) return;
        const QList<QTreeWidgetItem*> chosen = listView1->selectedItems();
        Run([&] { m_editor.listView1_SelectedIndexChanged(
                      chosen.isEmpty() ? -1 : listView1->indexOfTopLevelItem(chosen.front())); });
    });
    connect(button_addItem, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_addItem_Click(); }); });
    connect(button_delItem, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_delItem_Click(); }); });
    connect(button_moveUp, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_moveUp_Click(); }); });
    connect(button_moveDown, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_moveDown_Click(); }); });
    connect(button_Update, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_Update_Click(); }); });
    connect(button_new, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_new_Click(); }); });
    connect(button_open, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_open_Click(); }); });
    connect(button_save, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_save_Click(); }); });
    connect(button_saveas, &QPushButton::clicked, this, [this] { Run([&] { m_editor.button_saveas_Click(); }); });
    CentreOnScreen(this);
    // Sync writes to the controls made above, so it can only come after them.
    Sync();
}

// The picker is created without passing it a parent, so this window has to delete it.
ProgramEditorWindow::~ProgramEditorWindow() { delete m_picker; }

// A handler can change the rows, the selection, the name and the button states together, so the
// whole state is shown afterwards. Runs can nest: a handler that calls BringToFront may receive
// the window's activation, which runs and syncs before the outer handler has finished.
template <typename F>
void ProgramEditorWindow::Run(F handler) {
    handler();
    Sync();
}

void ProgramEditorWindow::Sync() {
    m_syncing = true;
    const QString name = QString::fromStdString(m_editor.nameBox());
    // Setting an equal text would still move the cursor to the end while the user types in the
    // middle of the name.
    if (textBox_FileName->text() != name) textBox_FileName->setText(name);
    const auto& rows = m_editor.rows();
    // The list is refilled only when its length or one of its texts differs. One renamed row among
    // three rebuilds all three; a mere change of selection keeps the items.
    bool same = listView1->topLevelItemCount() == static_cast<int>(rows.size());
    for (size_t k = 0; same && k < rows.size(); ++k) {
        const QTreeWidgetItem* it = listView1->topLevelItem(static_cast<int>(k));
        same = it->text(0).toStdString() == rows[k].position && it->text(1).toStdString() == rows[k].type &&
               it->text(2).toStdString() == rows[k].name;
    }
    if (!same) {
        listView1->clear();
        for (const auto& r : rows)
            listView1->addTopLevelItem(new QTreeWidgetItem(
                {QString::fromStdString(r.position), QString::fromStdString(r.type), QString::fromStdString(r.name)}));
    }
    // Done even when the rows are unchanged, because the editor may have moved or dropped the
    // selection. A selectedRow of 0 or more must be an index into rows; a negative one leaves
    // nothing selected.
    listView1->clearSelection();
    if (m_editor.selectedRow() >= 0) {
        QTreeWidgetItem* it = listView1->topLevelItem(m_editor.selectedRow());
        it->setSelected(true);
        listView1->setCurrentItem(it);
    }
    button_delItem->setEnabled(m_editor.delEnabled());
    button_moveUp->setEnabled(m_editor.moveUpEnabled());
    button_moveDown->setEnabled(m_editor.moveDownEnabled());
    button_Update->setEnabled(m_editor.updateEnabled());
    button_new->setEnabled(m_editor.newEnabled());
    button_open->setEnabled(m_editor.openEnabled());
    button_save->setEnabled(m_editor.saveEnabled());
    button_saveas->setEnabled(m_editor.saveAsEnabled());
    // Compares the item's address and the page name, not the values, so a Sync within the same
    // item and page does not rebuild the grid under the user's hands.
    if (m_editor.grid().item() != m_shownItem || m_editor.grid().pageName() != m_shownPage) {
        m_shownItem = m_editor.grid().item();
        m_shownPage = m_editor.grid().pageName();
        tabControl1->Rebuild();
        // The grid is made after its page joined the shown tab area.
        if (QWidget* t = tabControl1->table()) t->show();
    }
    m_syncing = false;
}

// Blocks until the dialog ends. A dialog left without Ok gives nullopt, while Ok on an empty box
// gives an empty string, so the caller can tell them apart. The text is returned as typed, not as
// a digest.
std::optional<std::string> ProgramEditorWindow::AskPassword(const std::string& title, int maxLength) {
    PasswordForm form(this);
    form.setTitle(title, maxLength);
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.getPasswordText();
}

bool ProgramEditorWindow::PickerOpen() const { return m_picker && m_picker->isVisible(); }

void ProgramEditorWindow::ShowPicker(TestProgram& program, int32_t position) {
    delete m_picker;
    m_picker = new ItemListDialog(program);
    m_picker->setPosition(position);
    // The picker's left edge at the editor's width (not its right edge),
    // its top half its height below the editor's.
    m_picker->move(width(), y() + m_picker->height() / 2);
    // Closing the picker hands the focus back to the editor, whose
    // activation shows the new list.
    connect(m_picker, &QDialog::finished, this, [this] {
        Run([&] { m_editor.Mesadex_Params_Activated(); });
    });
    m_picker->show();
}

// The connection is cut first so that closing from here does not run the activation handler. The
// call may come from within a signal of the picker, so its deletion waits for the event loop,
// while the cleared pointer makes PickerOpen false at once.
void ProgramEditorWindow::ClosePicker() {
    if (!m_picker) return;
    m_picker->disconnect(this);
    m_picker->hide();
    m_picker->deleteLater();
    m_picker = nullptr;
}

void ProgramEditorWindow::BringToFront() {
    raise();
    activateWindow();
    // Lets the raised window appear before the caller goes on; the pending events handled here can
    // include this window's own activation.
    QApplication::processEvents();
}

// Returning to the window, for example from the picker, lets the editor catch up before Qt handles
// the activation.
bool ProgramEditorWindow::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) Run([&] { m_editor.Mesadex_Params_Activated(); });
    return QWidget::event(e);
}

void ProgramEditorWindow::closeEvent(QCloseEvent* e) {
    if (m_editor.Mesadex_Params_FormClosing())
        e->accept();
    else
        e->ignore();
}

}  // namespace editors_qt
