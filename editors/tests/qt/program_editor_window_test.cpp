// The test-program editor's window end to end, offscreen: a three-item
// program built with the picker, a limit edited in the detail grid, the
// program saved protected, opened again and run by the engine against the
// simulated controller. Also the window's layout and the close refused
// while a save is under way. Leaves program_editor_window.png in the build
// folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include "editors/qt/ItemDetailView.h"
#include "editors/qt/ItemListDialog.h"
#include "editors/qt/PasswordForm.h"
#include "editors/qt/ProgramEditorWindow.h"
#include "editors/tests/qt/EditorQtTestSupport.h"
#include "parameters/DefaultConfigTable.h"
#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "test_program/TestProgram.h"
#include "test_program/tests/item_rig.h"

namespace {

constexpr int kConnect = 0;
constexpr int kCustomerIds = 1;
constexpr int kIdentity = 3;  // Check FWID

class ProgramEditorWindowTest : public testing::Test {
protected:
    void SetUp() override {
        plat::SetSettings(plat::Settings::FromText(
            "Controllers.VendorId1 = 1a2b\nSoftResetGuard = 5a5a\nFlashLockCode = c0ffee\n"
            "FlashUnlockCode = 0badc0\nDeviceAuthSecret = 00112233445566778899aabbccddeeff\n"
            "ProgramFileKey = 0123456789abcdef\nProgramFileIV = fedcba9876543210\nTrailerMask = 5A3C96E1\n"
            "PowerKey = Larkspin\nDefinedPassword = Secret42\nTempDir = " +
            temp.path() + "\n"));
    }
    void TearDown() override { plat::SetSettings(plat::Settings::FromText("")); }

    // Answers the next password dialog with text, however many events pass
    // before it shows (the editor processes events after its file dialog).
    static void AnswerPassword(const std::string& text) {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, text] {
            auto* form = qobject_cast<PasswordForm*>(QApplication::activeModalWidget());
            if (!form) return;
            timer->stop();
            timer->deleteLater();
            form->passwordBox()->setText(QString::fromStdString(text));
            form->okButton()->click();
        });
        timer->start(5);
    }
    void Insert(editors_qt::ProgramEditorWindow& w, int entry) {
        w.button_addItem->click();
        ASSERT_NE(w.picker(), nullptr);
        ASSERT_TRUE(w.picker()->isVisible());
        w.picker()->listBox1->item(entry)->setSelected(true);
        w.picker()->button_add->click();
        QApplication::processEvents();
    }
    int RowNamed(editors_qt::ProgramEditorWindow& w, const std::string& name) {
        const auto& rows = w.editor().grid().rows();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].Name == name) return static_cast<int>(r);
        return -1;
    }

    plattest::ScratchDir dir;
    plattest::ScratchDir temp;
    itemtest::Rig rig;
};

TEST_F(ProgramEditorWindowTest, BuildEditSaveReopenAndRun) {
    rig.Connect(sim::Profile::FamilyS(itemtest::kFirmwareS));
    // The parameter table a loaded template leaves, which the identity
    // items read.
    Parameters& table = rig.device.m_Parameters;
    table.clear();
    for (const DefaultConfigRow& r : DefaultConfigRows())
        table.insertEntry(r.name, r.label, 1, r.chip, r.adr, r.data, 2, 0, 0xFFFF);
    table.create_label_vector_map();
    editors_qt::ProgramEditorWindow w(rig.device);
    w.editor().Preset(dir / "Work.bvtp.enc");
    w.Sync();
    w.show();
    QApplication::processEvents();

    EXPECT_EQ(w.windowTitle(), "Mesadex_Params");
    EXPECT_EQ(w.size(), QSize(574, 606));
    EXPECT_FALSE(w.listView1->rootIsDecorated());
    EXPECT_EQ(w.listView1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(w.listView1->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w.listView1->headerItem()->text(2), "Name");
    EXPECT_EQ(w.button_saveas->geometry(), QRect(466, 551, 93, 32));
    EXPECT_FALSE(w.button_delItem->isEnabled() || w.button_moveUp->isEnabled() || w.button_Update->isEnabled());

    AnswerPassword("Secret42");
    Insert(w, kIdentity);
    EXPECT_EQ(w.picker()->pos().x(), w.width());
    Insert(w, kCustomerIds);
    Insert(w, kConnect);
    ASSERT_EQ(w.listView1->topLevelItemCount(), 3);
    EXPECT_EQ(w.listView1->topLevelItem(0)->text(2), "Connect");
    EXPECT_EQ(w.listView1->topLevelItem(2)->text(2), "Check FWID");

    // The Connect item's ids set to the controller's in the grid.
    w.listView1->topLevelItem(0)->setSelected(true);
    QApplication::processEvents();
    ASSERT_NE(w.tabControl1->table(), nullptr);
    const int vid = RowNamed(w, "Vendor ID (HEX)");
    const int pid = RowNamed(w, "Product ID (HEX)");
    ASSERT_GE(vid, 0);
    ASSERT_GE(pid, 0);
    w.tabControl1->table()->item(vid, 1)->setText("1a2b");
    w.tabControl1->table()->item(pid, 1)->setText("1");
    EXPECT_TRUE(w.button_Update->isEnabled());
    w.button_Update->click();
    EXPECT_FALSE(w.button_Update->isEnabled());
    const auto connect = w.editor().program()->getTestItem(0);
    EXPECT_EQ(connect->getHighLimit(), 0x1A2B);
    EXPECT_EQ(connect->getLowLimit(), 0x0001);
    w.textBox_FileName->setText("Line 7");
    QApplication::processEvents();
    EXPECT_TRUE(editors_test::SaveScreenshot(w, "program_editor_window"));

    rig.prompts.QueueFile(dir / "Line7.enc");
    w.button_saveas->click();
    EXPECT_TRUE(plat::FileExists(dir / "Line7.bvtp.encp"));
    EXPECT_FALSE(plat::FileExists(dir / "Line7.bvtp"));
    EXPECT_FALSE(plat::FileExists(dir / "Line7.bvtp.enc"));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));

    rig.prompts.QueueFile(dir / "Line7.encp");
    AnswerPassword("Secret42");
    w.button_open->click();
    ASSERT_EQ(w.listView1->topLevelItemCount(), 3);
    EXPECT_EQ(w.textBox_FileName->text(), "Line 7");
    EXPECT_TRUE(rig.prompts.boxes().empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));

    TestProgram* program = w.editor().program();
    EXPECT_EQ(program->getTestItem(0)->getHighLimit(), 0x1A2B);
    ASSERT_TRUE(program->Execute(false));
    // The ids edited in the grid match the controller; the firmware check
    // keeps its default limits, whose sensor size this controller lacks.
    const auto list = program->getTestList();
    EXPECT_EQ(list[0]->get_State(), ItemPass) << list[0]->get_ErrorMsg();
    EXPECT_EQ(list[1]->get_State(), ItemPass) << list[1]->get_ErrorMsg();
    EXPECT_EQ(list[2]->get_State(), ItemFail);
    EXPECT_EQ(list[2]->get_ErrorMsg(), "TP Height Is Error");
    EXPECT_EQ(program->getState(), ProgramFail);
}

// Answers the save dialog after trying to close the window.
struct CloseTryingPrompts : plat::ScriptedPrompts {
    std::string SaveFile(const plat::FileDialogRequest& r) override {
        window->close();
        stillOpen = window->isVisible();
        return plat::ScriptedPrompts::SaveFile(r);
    }
    QWidget* window = nullptr;
    bool stillOpen = false;
};

TEST_F(ProgramEditorWindowTest, CloseRefusedWhileSaving) {
    editors_qt::ProgramEditorWindow w(rig.device);
    w.editor().Preset(dir / "Work.bvtp.enc");
    w.Sync();
    w.show();
    CloseTryingPrompts prompts;
    prompts.window = &w;
    plat::SetPrompts(&prompts);
    prompts.QueueFile("");
    w.button_saveas->click();
    plat::SetPrompts(&rig.prompts);
    EXPECT_TRUE(prompts.stillOpen);
    EXPECT_TRUE(w.button_saveas->isEnabled());
    w.close();
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
