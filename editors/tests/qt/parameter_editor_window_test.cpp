// The device parameter editor on screen: a loaded document, cell edits
// through the grid's editor (bold on change, the row error icon on a
// refusal, staying in edit on an empty value, Write enabled), the unlock by
// Ctrl+Shift+P and Copy by Ctrl+C. Screenshots of the window are saved in
// the build folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "editors/qt/ParameterEditorWindow.h"
#include "editors/qt/PasswordForm.h"
#include "editors/tests/qt/EditorQtTestSupport.h"
#include "parameter_window/qt/DeviceParametersView.h"
#include "parameter_window/tests/loader_rig.h"

namespace {

const char* kRows =
    "header,FirmwareName,S1.3.30\n"
    "header,Hash,6B7515787A57CE582C22798501AB645F10425BE5\n"  // "Secret12"
    "random,Device Info,Ids,Serial Number,Serial number,2,0x20000004,777,4,false\n"
    "param,Touch,Gain,GAIN,Gain,1,0,0x0010,0x00AB,2,0x0,0xFFFF,false\n"
    "param,Touch,Gain,LEVEL,Level,2,0,0x0012,0x0100,2,0x0,0xFFFF,true\n"
    "param,Touch,Filter,ENABLE,Filter on,3,0,0x0014,0x0001,2,0x0,0x1,false\n"
    "param,Panel,Size,WIDTH,Panel width,2,0,0x0016,0x0400,2,0x0,0xFFFF,false\n";

class EditorWindow : public testing::Test, public loadertest::LoaderRig {
protected:
    void SetUp() override {
        plat::settings().Set("PasswordSalt", "zenopax7391");
        Load(loadertest::DocumentOf(kRows));
        window = std::make_unique<editors_qt::ParameterEditorWindow>(params);
        window->view().show();
        window->view().activateWindow();
        // The grid's editor commits when it loses the focus: the window must
        // be the active one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window->view()));
    }

    QTableWidget* Table(const char* tab) {
        DeviceParametersView& v = window->view();
        for (int i = 0; i < v.tabs()->count(); ++i)
            if (v.tabs()->tabText(i) == tab) {
                v.tabs()->setCurrentIndex(i);
                return v.TableOfTab(i);
            }
        return nullptr;
    }
    // Row of a named parameter in a table, and its value column.
    static int RowOf(QTableWidget* t, const char* name) {
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->columnCount(); ++c)
                if (t->horizontalHeaderItem(c)->text() == "OriginalName" && t->item(r, c)->text() == name) return r;
        return -1;
    }
    static int ValueColumn(QTableWidget* t) {
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->horizontalHeaderItem(c)->text() == "Value") return c;
        return -1;
    }
    // Type text into a value cell through the grid's editor and press Enter.
    void Type(const char* tab, const char* name, const QString& text) {
        QTableWidget* t = Table(tab);
        ASSERT_NE(t, nullptr);
        QTableWidgetItem* item = t->item(RowOf(t, name), ValueColumn(t));
        t->setCurrentItem(item);
        t->editItem(item);
        QLineEdit* editor = OpenEditor(t);
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    // The cell editor open in a table; null when none.
    static QLineEdit* OpenEditor(QTableWidget* t) {
        const auto editors = t->viewport()->findChildren<QLineEdit*>();
        return editors.isEmpty() ? nullptr : editors.back();
    }
    QTableWidgetItem* ValueItem(const char* tab, const char* name) {
        QTableWidget* t = Table(tab);
        return t ? t->item(RowOf(t, name), ValueColumn(t)) : nullptr;
    }

    std::unique_ptr<editors_qt::ParameterEditorWindow> window;
};

TEST_F(EditorWindow, ShowsTheLoadedDocument) {
    DeviceParametersView& v = window->view();
    EXPECT_EQ(v.windowTitle(), "Device Parameters - S1.3.30");
    ASSERT_GE(v.tabs()->count(), 2);
    EXPECT_EQ(ValueItem("Touch", "GAIN")->text(), "0x00AB");
    EXPECT_EQ(ValueItem("Touch", "ENABLE")->text(), "True");
    EXPECT_TRUE(Table("Touch")->isRowHidden(RowOf(Table("Touch"), "LEVEL")));
    EXPECT_FALSE(v.ControlWidget("button_Flash")->isVisible()) << "edition flag off";
    EXPECT_TRUE(editors_test::SaveScreenshot(v, "parameter_editor"));
}

TEST_F(EditorWindow, EditsThroughTheGrid) {
    DeviceParametersView& v = window->view();
    EXPECT_FALSE(v.ControlWidget("button_write")->isEnabled());
    Type("Touch", "GAIN", "1ff");
    QTableWidgetItem* gain = ValueItem("Touch", "GAIN");
    EXPECT_EQ(gain->text(), "0x01FF");
    EXPECT_TRUE(gain->font().bold());
    EXPECT_EQ(gain->toolTip(), "Not up to date");
    EXPECT_TRUE(v.ControlWidget("button_write")->isEnabled());

    // A refused value: the row's error shows as an icon with its text, and
    // nothing reaches the pending table.
    Type("Touch", "ENABLE", "yes");
    QTableWidgetItem* enable = ValueItem("Touch", "ENABLE");
    EXPECT_FALSE(enable->icon().isNull());
    EXPECT_EQ(enable->toolTip(), "It must be a value of this list {'True', 'T', '1', 'False', 'F', '0'}");
    EXPECT_EQ(params.get_ParametersTemp().get("ENABLE"), 1);
    EXPECT_FALSE(v.ControlWidget("button_write")->isEnabled());
    EXPECT_TRUE(editors_test::SaveScreenshot(v, "parameter_editor_refused"));

    // An emptied value keeps the cell in edit.
    Type("Panel", "WIDTH", "");
    QApplication::processEvents();
    EXPECT_NE(OpenEditor(Table("Panel")), nullptr) << "the editor is open again";
    EXPECT_EQ(ValueItem("Panel", "WIDTH")->toolTip(), "Value must not be empty");
    EXPECT_EQ(ValueItem("Panel", "WIDTH")->text(), "1024");
}

TEST_F(EditorWindow, ShortcutsUnlockAndCopy) {
    DeviceParametersView& v = window->view();
    v.activateWindow();
    // Without the edition flag Ctrl+Shift+P asks nothing.
    QTest::keyClick(&v, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(params.get_PasswordValid());

    window->editor().set_ProVersion(true);
    bool asked = false;
    editors_test::WhenDialogShows([&asked](QDialog* d) {
        asked = true;
        auto* f = static_cast<PasswordForm*>(d);
        EXPECT_EQ(f->prompt()->text(), "Load full set of parameters.");
        QTest::keyClicks(f->passwordBox(), "Secret12");
        f->okButton()->click();
    });
    QTest::keyClick(&v, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(params.get_PasswordValid());
    EXPECT_FALSE(Table("Touch")->isRowHidden(RowOf(Table("Touch"), "LEVEL")));
    EXPECT_TRUE(editors_test::SaveScreenshot(v, "parameter_editor_unlocked"));

    QApplication::clipboard()->clear();
    QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), window->editor().ClipboardText());
    EXPECT_NE(window->editor().ClipboardText().find("Touch\tGain\tLEVEL\t256\n"), std::string::npos);
}

}  // namespace
