// Every window and dialog of the configuration tool, opened offscreen with
// the fonts the program uses (the Windows names mapped to the installed
// family of the same widths): each label, button and field shows its whole
// text at its geometry, measured with the font metrics of its font.
// Screenshots go to the build folder as textfit_<window>.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>

#include "editors/qt/ItemDetailView.h"
#include "editors/qt/ItemListDialog.h"
#include "editors/qt/ParameterEditorWindow.h"
#include "editors/qt/PasswordEntry.h"
#include "editors/qt/PasswordForm.h"
#include "editors/qt/PleaseWait.h"
#include "editors/qt/ProgramEditorWindow.h"
#include "editors/tests/qt/EditorQtTestSupport.h"
#include "parameter_window/qt/DeviceParametersView.h"
#include "parameter_window/tests/loader_rig.h"
#include "platform/Files.h"
#include "platform/qt/WindowsFonts.h"
#include "platform/tests/ScratchDir.h"
#include "platform/tests/qt/TextFit.h"
#include "shell/MainForm.h"
#include "shell/qt/MainWindow.h"
#include "shell/tests/ShellTestSupport.h"
#include "test_program/qt/PSEdgeDialog.h"
#include "test_program/qt/TouchDataDialog.h"
#include "test_program/tests/item_rig.h"
#include "test_program/views/DxDyEntry.h"
#include "test_program/views/ShowTouchData.h"

namespace {

// Shows the window, keeps its picture and lists what is cut.
void ExpectWholeTexts(QWidget& w, const std::string& name) {
    // A failed ASSERT below leaves this helper, not the test that called it, so a window that
    // never gets exposed is reported by name and the caller goes on to its next window.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w)) << name;
    QApplication::processEvents();
    // The picture is taken before the texts are checked, so it also exists for a window whose
    // check fails. The result of saving is not tested here.
    editors_test::SaveScreenshot(w, "textfit_" + name);
    const std::vector<plattest::CutText> cuts = plattest::CutTexts(&w);
    EXPECT_TRUE(cuts.empty()) << name << ":\n" << plattest::Describe(cuts);
}

TEST(TextFit, WindowsFontNamesAreTheMetricCompatibleFamily) {
    // QFont::family() would just give back the requested name. QFontInfo resolves the font as the
    // platform does, so the check sees the family that is really drawn and catches a silent
    // fallback.
    for (const QString& family : plat::qt::WindowsFontFamilies()) {
        QFont f(family);
        f.setPointSizeF(8.25);
        EXPECT_TRUE(plat::qt::WindowsFontReplacements().contains(QFontInfo(f).family()))
            << family.toStdString() << " is drawn in " << QFontInfo(f).family().toStdString();
    }
    EXPECT_EQ(QApplication::font().family(), "Microsoft Sans Serif");

    // The wider fallback family cuts the edge-corner field's text; the
    // replacement shows it whole.
    QLineEdit field("-0.250000");
    // The same text and a fixed size of 82 by 26 serve both fonts, so the font is the one thing
    // that differs between the two measurements. The first expectation also proves that CutTexts
    // can find a cut at all; without it an empty result would mean little.
    field.setGeometry(0, 0, 82, 26);
    field.setAlignment(Qt::AlignCenter);
    QFont wide("DejaVu Sans");
    wide.setPointSizeF(12);
    field.setFont(wide);
    EXPECT_FALSE(plattest::CutTexts(&field).empty());
    field.setFont(plat::qt::FormFont(12));
    EXPECT_TRUE(plattest::CutTexts(&field).empty()) << plattest::Describe(plattest::CutTexts(&field));
}

TEST(TextFit, MainWindow) {
    using namespace BrisvaneGUI;
    // Declared first and so destroyed last: the services, the bench and the form are all given
    // this folder's path.
    shelltest::ScratchDir dir;
    shelltest::FormServices services(dir.path());
    sim::SimBench bench;
    shelltest::AddFamilySWithTemplate(bench, dir.path());
    MainForm form(PadArguments({}), StartupHost{" (WIN 8)", 1920, 1080, dir.path()});
    ASSERT_FALSE(form.ExitStatus());
    MainWindow window(form);
    // The texts are set on the form object, not on the widgets. Sync has to run after each change
    // and before the measurement, or the window would be measured with its former texts.
    form.textBox_Xml.Text = "Config-S1.3.30-customer-release.xmls";
    form.textBox_Bin.Text = "firmware-S1.3.30.bin";
    window.Sync();
    ExpectWholeTexts(window, "main_window");
    // The console pane's texts of two lines.
    for (const char* text : {kNotStable, kFirmwareIdFail, kGoodDevice, "Writing Configuration ...\r\n>> PASS <<"}) {
        form.richTextBox_Console.Text = text;
        window.Sync();
        ExpectWholeTexts(window, "main_window_pane");
    }
    // Disconnecting changes the form's texts once more, so the window is measured in this state
    // too, after another Sync.
    form.DeviceDisconnect();
    window.Sync();
    ExpectWholeTexts(window, "main_window_disconnected");
}

TEST(TextFit, EdgeCornerDialog) {
    // The Qt factory must be in place before PSEdgeForm is built, because the cast below expects
    // the form's window to be a PSEdgeDialog.
    views::InstallQtPSEdgeWindow();
    plattest::ScratchDir dir;
    const std::string path = dir / "edge.txt";
    // Eight values, one per line. Field numbers start at 0, so field(1) holds the second value,
    // -0.25, shown with six decimals as -0.250000.
    ASSERT_TRUE(plat::WriteFileAtomic(path, "0.5\n-0.25\n-1.75\n2\n-3.125\n-4\n5\n-6.5\n"));
    PSEdgeForm form(path);
    auto* dialog = dynamic_cast<views::PSEdgeDialog*>(form.window());
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->field(1)->text(), "-0.250000");
    ExpectWholeTexts(*dialog, "ps_edge_form");
    dialog->hide();
    // The factory is global, so it is emptied again for the tests that run later in the same
    // process.
    views::SetPSEdgeWindowFactory({});
}

TEST(TextFit, TouchDataViewAndDxDyEntry) {
    views::InstallQtTouchViews();
    itemtest::Rig rig;
    {
        // The inner scopes destroy each view, and with it its window, before the factories are
        // emptied at the end of the test.
        ShowTouchData view(&rig.device);
        auto* dialog = dynamic_cast<QWidget*>(view.window());
        ASSERT_NE(dialog, nullptr);
        ExpectWholeTexts(*dialog, "touch_data_view");
        dialog->hide();
    }
    {
        DxDyEntry entry(nullptr);
        auto* dialog = dynamic_cast<QWidget*>(entry.window());
        ASSERT_NE(dialog, nullptr);
        ExpectWholeTexts(*dialog, "dxdy_entry");
        dialog->hide();
    }
    views::SetTouchDataWindowFactory({});
    views::SetDxDyEntryWindowFactory({});
}

TEST(TextFit, PasswordDialogs) {
    plat::SetSettings(plat::Settings::FromText("PasswordSalt = zenopax7391\n"));
    // Each layout is stored as a function that builds it, so a dialog is created just before it is
    // measured and destroyed before the next one. The name is used for the screenshot and for the
    // failure text.
    struct Layout {
        const char* name;
        std::function<std::unique_ptr<PasswordForm>()> make;
    } layouts[] = {
        {"password_comment",
         [] {
             return std::make_unique<PasswordForm>("Define a password to protect the file.", "GUI Version 1.4.12",
                                                   false);
         }},
        {"password_plain", [] { return std::make_unique<PasswordForm>(); }},
        {"password_unlock_change",
         [] { return std::make_unique<PasswordForm>("Load full set of parameters.", true); }},
        {"password_unlock", [] { return std::make_unique<PasswordForm>("Load full set of parameters.", false); }},
        {"password_compact",
         [] {
             auto f = std::make_unique<PasswordForm>();
             f->setTitle("Enter the power key", 8);
             return f;
         }},
    };
    for (const Layout& l : layouts) {
        std::unique_ptr<PasswordForm> form = l.make();
        ExpectWholeTexts(*form, l.name);
    }
    PasswordEntry entry;
    ExpectWholeTexts(entry, "password_entry");
    // Settings are shared by the whole process; the empty ones keep this test's value from
    // reaching later tests.
    plat::SetSettings(plat::Settings::FromText(""));
}

TEST(TextFit, PleaseWaitPickerAndDetailGrid) {
    PleaseWait wait;
    wait.SetStatus("Entering Flash Mode...");
    ExpectWholeTexts(wait, "please_wait");

    itemtest::Rig rig;
    editors_qt::ItemListDialog picker;
    ExpectWholeTexts(picker, "item_picker");

    // The view is built on this object's grid, so the object is declared first and outlives the
    // view.
    editors_test::ShortCheckDetail shown;
    editors_qt::ItemDetailView view(shown.grid);
    view.resize(580, 240);
    view.Rebuild();
    ExpectWholeTexts(view, "item_detail");
}

TEST(TextFit, ParameterEditorAndProgramEditor) {
    {
        // Two groups, Touch and Panel, give the editor two tabs with one row each. Every param
        // line has twelve fields after its first word, the least number the loader accepts. The
        // rig outlives the window that is built on its params.
        loadertest::LoaderRig loader;
        loader.Load(loadertest::DocumentOf("header,FirmwareName,S1.3.30\n"
                                           "param,Touch,Gain,GAIN,Gain,1,0,0x0010,0x00AB,2,0x0,0xFFFF,false\n"
                                           "param,Panel,Size,WIDTH,Panel width,2,0,0x0016,0x0400,2,0x0,0xFFFF,false\n"));
        editors_qt::ParameterEditorWindow window(loader.params);
        ExpectWholeTexts(window.view(), "parameter_editor");
        window.view().hide();
    }
    itemtest::Rig rig;
    editors_qt::ProgramEditorWindow editor(rig.device);
    ExpectWholeTexts(editor, "program_editor");
}

}  // namespace
