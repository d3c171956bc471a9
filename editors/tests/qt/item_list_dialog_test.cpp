// The item picker's window: its layout, the selection showing the details,
// Insert putting the item into the program and closing, Escape as Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include "editors/qt/ItemListDialog.h"
#include "editors/tests/qt/EditorQtTestSupport.h"
#include "test_program/TestProgram.h"

namespace {

TEST(ItemListDialog, LayoutSelectionAndInsert) {
    TestProgram program;
    program.addAfterTestItem(0, std::make_shared<TestItem>(tp::ItemInit{0, 0, "First"}));
    editors_qt::ItemListDialog d(program);
    d.setPosition(0);
    d.show();
    QApplication::processEvents();

    EXPECT_EQ(d.windowTitle(), "Mesadex - Item List");
    EXPECT_EQ(d.size(), QSize(337, 344));
    EXPECT_FALSE(d.isModal());
    EXPECT_EQ(d.label1->text(), "Pick one item in the list");
    EXPECT_EQ(d.listBox1->geometry(), QRect(12, 35, 313, 147));
    EXPECT_EQ(d.listBox1->count(), 35);
    EXPECT_TRUE(d.listBox1->selectedItems().isEmpty());
    EXPECT_EQ(d.groupBox1->title(), "Details");
    EXPECT_EQ(d.richTextBox_details->toPlainText(), "");
    EXPECT_TRUE(d.richTextBox_details->isReadOnly());
    EXPECT_FALSE(d.numericUpDown_position->isVisible());
    EXPECT_FALSE(d.button_add->isEnabled());
    EXPECT_EQ(d.button_add->geometry(), QRect(52, 309, 75, 23));
    EXPECT_EQ(d.button_cancel->geometry(), QRect(215, 309, 75, 23));
    EXPECT_EQ(d.listBox1->item(22)->text().toStdString(), d.picker().entryText(22));

    d.listBox1->setCurrentRow(25);
    QApplication::processEvents();
    EXPECT_EQ(d.richTextBox_details->toPlainText().toStdString(), d.picker().prototype(25)->get_Description());
    EXPECT_TRUE(d.button_add->isEnabled());
    EXPECT_TRUE(editors_test::SaveScreenshot(d, "item_list"));

    QTest::mouseClick(d.button_add, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(program.getItemCount(), 2);
    EXPECT_EQ(program.getTestItem(0)->getTestName(), "Calibration");
    EXPECT_EQ(program.getTestItem(1)->getTestName(), "First");
    EXPECT_TRUE(program.m_UpdateStatus);
}

// A selection alone must not change the program: row 3 is picked, yet the item count stays 0 after
// Escape. m_UpdateStatus is expected true here just as after an insert, so only the count tells
// the two outcomes apart.
TEST(ItemListDialog, EscapeIsCancel) {
    TestProgram program;
    editors_qt::ItemListDialog d(program);
    d.show();
    QApplication::processEvents();
    d.listBox1->setCurrentRow(3);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(program.getItemCount(), 0);
    EXPECT_TRUE(program.m_UpdateStatus);
}

}  // namespace
