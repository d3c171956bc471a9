#pragma once
// The test-program editor's window: binds its list, buttons, name box and
// detail grid to the editor (editors/ProgramEditor.h) and supplies what the
// editor asks of its windowing side: the compact password dialog, the item
// picker window (modeless, placed right of the editor) and coming to the
// front after a dialog. The list is a tree without root decoration, one
// full row selected at a time. A close is refused while a save or an open
// is under way.
#include <QWidget>

#include "editors/ProgramEditor.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace editors_qt {

class ItemDetailView;
class ItemListDialog;

class ProgramEditorWindow : public QWidget, public progedit::EditorHost {
    Q_OBJECT
public:
    explicit ProgramEditorWindow(BrisvaneDevice& device, QWidget* parent = nullptr);
    ~ProgramEditorWindow() override;

    progedit::Mesadex_Params& editor() { return m_editor; }
    // Shows the editor's state in the controls again.
    void Sync();

    // ---- EditorHost ----
    std::optional<std::string> AskPassword(const std::string& title, int maxLength) override;
    bool PickerOpen() const override;
    void ShowPicker(TestProgram& program, int32_t position) override;
    void ClosePicker() override;
    void BringToFront() override;

    ItemListDialog* picker() const { return m_picker; }

    // The controls, for tests.
    QLabel* label_prog_name = nullptr;
    QLineEdit* textBox_FileName = nullptr;
    QGroupBox* groupBox1 = nullptr;
    QTreeWidget* listView1 = nullptr;
    QPushButton* button_addItem = nullptr;
    QPushButton* button_delItem = nullptr;
    QPushButton* button_moveUp = nullptr;
    QPushButton* button_moveDown = nullptr;
    QGroupBox* groupBox2 = nullptr;
    ItemDetailView* tabControl1 = nullptr;
    QPushButton* button_Update = nullptr;
    QPushButton* button_new = nullptr;
    QPushButton* button_open = nullptr;
    QPushButton* button_save = nullptr;
    QPushButton* button_saveas = nullptr;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Runs a handler of the editor with the name box handed over first.
    template <typename F>
    void Run(F handler);

    progedit::Mesadex_Params m_editor;
    ItemListDialog* m_picker = nullptr;
    const TestItem* m_shownItem = nullptr;
    std::string m_shownPage;
    bool m_syncing = false;
};

}  // namespace editors_qt
