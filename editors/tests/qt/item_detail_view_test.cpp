// The detail grid's view: its page and four columns, only Value editable,
// a typed value normalised at once, an empty value refused with the cell
// kept in edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "editors/qt/ItemDetailView.h"
#include "editors/tests/qt/EditorQtTestSupport.h"
#include "test_program/TestItem.h"

namespace {

TEST(ItemDetailView, PageColumnsAndEdits) {
    editors_test::ShortCheckDetail shown;
    detail::ItemDetailGrid& grid = shown.grid;
    editors_qt::ItemDetailView view(grid);
    bool updateEnabled = false;
    view.onUpdateEnabled = [&](bool on) { updateEnabled = on; };
    view.resize(580, 240);
    view.Rebuild();
    view.show();
    QApplication::processEvents();

    ASSERT_EQ(view.count(), 1);
    EXPECT_EQ(view.tabText(0), "ShortCheck / Short Check - Std");
    QTableWidget* t = view.table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->objectName(), "DGV0");
    EXPECT_EQ(t->geometry(), QRect(4, 4, 560, 200));
    EXPECT_EQ(t->rowCount(), 9);
    EXPECT_EQ(t->horizontalHeaderItem(2)->text(), "Min.");
    EXPECT_EQ(t->columnWidth(0), 180);
    EXPECT_EQ(t->columnWidth(3), 60);
    for (int c = 0; c < 4; ++c) EXPECT_EQ((t->item(4, c)->flags() & Qt::ItemIsEditable) != 0, c == 1) << c;
    EXPECT_TRUE(editors_test::SaveScreenshot(view, "item_detail"));

    t->item(4, 1)->setText("50");  // Sample Size
    EXPECT_EQ(t->item(4, 1)->text(), "32");
    EXPECT_EQ(grid.rows()[4].Value, "32");
    EXPECT_TRUE(updateEnabled);

    t->setCurrentCell(2, 1);
    t->editItem(t->item(2, 1));
    QApplication::processEvents();
    auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(line, nullptr);
    line->clear();
    QTest::keyClick(line, Qt::Key_Return);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(grid.rows()[2].ErrorText, detail::kEmptyValueError);
    EXPECT_EQ(t->item(2, 1)->text(), "10") << "the refused text never reaches the row";
    EXPECT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "the cell stays in edit";
}

}  // namespace
