#pragma once
// The test item picker's window: binds its list, details box and buttons to
// the picker (editors/ItemPicker.h). Shown modeless and placed by the
// test-program editor; Insert, a double click on an entry and Cancel (also
// Escape) close it once the picker is done.
#include <QDialog>

#include "editors/ItemPicker.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTextEdit;

namespace editors_qt {

class ItemListDialog : public QDialog {
    Q_OBJECT
public:
    explicit ItemListDialog(TestProgram& program, QWidget* parent = nullptr);
    explicit ItemListDialog(QWidget* parent = nullptr);

    void setPosition(int32_t p);
    const picker::Mesadex_ItemList& picker() const { return m_picker; }

    // Escape presses Cancel.
    void reject() override;

    // The controls, for tests.
    QLabel* label1 = nullptr;
    QListWidget* listBox1 = nullptr;
    QGroupBox* groupBox1 = nullptr;
    QTextEdit* richTextBox_details = nullptr;
    QSpinBox* numericUpDown_position = nullptr;
    QPushButton* button_add = nullptr;
    QPushButton* button_cancel = nullptr;

private:
    void Build();
    void Refresh();
    void CloseWhenDone(int result);

    picker::Mesadex_ItemList m_picker;
};

}  // namespace editors_qt
