// The edge-corner dialog of the panel-shift item as a Qt dialog on the
// offscreen platform; a screenshot goes to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "test_program/qt/PSEdgeDialog.h"

namespace {

// The dialog of a form over an edge-corner file, for one test.
struct EdgeDialog {
    EdgeDialog() { views::InstallQtPSEdgeWindow(); }
    ~EdgeDialog() { views::SetPSEdgeWindowFactory({}); }
    std::string File() {
        const std::string path = dir / "edge.txt";
        EXPECT_TRUE(plat::WriteFileAtomic(path, "0.5\n-0.25\n1\n2\n3\n4\n5\n6\n"));
        return path;
    }
    plattest::ScratchDir dir;
};

}  // namespace

TEST(PSEdgeWindow, FieldsButtonsAndWriteToFlash) {
    EdgeDialog qt;
    PSEdgeForm form(qt.File());
    auto* dialog = dynamic_cast<views::PSEdgeDialog*>(form.window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "PSEdgeForm");
    EXPECT_EQ(dialog->size(), QSize(601, 435));
    EXPECT_EQ(dialog->field(0)->geometry(), QRect(12, 106, 82, 26));
    EXPECT_EQ(dialog->field(7)->geometry(), QRect(367, 322, 82, 26));
    EXPECT_EQ(dialog->writeButton()->geometry(), QRect(367, 376, 171, 31));
    EXPECT_EQ(dialog->field(1)->text(), "-0.250000");

    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        dialog->grab().save(QString(KVX_TEST_OUTPUT_DIR) + "/ps_edge_form.png");
        dialog->field(3)->setText("abc");
        QTest::mouseClick(dialog->writeButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());  // no number in DY1: still open
        dialog->field(3)->setText("2.5");
        QTest::mouseClick(dialog->writeButton(), Qt::LeftButton);
    });
    form.ShowDialog();
    EXPECT_EQ(form.get_DialogResult(), PSEdgeForm::Result::OK);
    EXPECT_EQ(form.DY1(), 2.5f);
    EXPECT_EQ(form.DX3(), 5.0f);
}

TEST(PSEdgeWindow, CloseBoxCancels) {
    EdgeDialog qt;
    PSEdgeForm form(qt.File());
    auto* dialog = dynamic_cast<views::PSEdgeDialog*>(form.window());
    ASSERT_NE(dialog, nullptr);
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        dialog->close();  // what the window's close box does
    });
    form.ShowDialog();
    EXPECT_EQ(form.get_DialogResult(), PSEdgeForm::Result::Cancel);
    EXPECT_TRUE(form.m_PressEsc);
    EXPECT_EQ(form.DX0(), 0.0f);
    EXPECT_EQ(form.DY3(), 0.0f);
}
