// The test-program editor with scripted dialogs: the password asked once at
// Insert Item, the list operations, the selection sequence over pending
// detail edits, NEW, the OPEN chain (cancel, wrong password, master
// password, the plain name rebuilt from the chosen one) and the SAVE / SAVE
// AS chains (only the .encp remains, a plain file of the same name is left
// alone, the copy over the working file, the refusals), with every
// intermediate removed from the private folder.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <sstream>

#include "controller/BrisvaneDevice.h"
#include "editors/ItemPicker.h"
#include "editors/ProgramEditor.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/tests/ScratchDir.h"
#include "test_program/TestProgram.h"

namespace progedit {
namespace {

// Entry numbers in the picker's prototype table; they have to follow the table if its order
// changes.
constexpr int kConnect = 0;
constexpr int kDrawTest = 22;

// Password answers from a queue (Cancel when empty); the picker is the
// headless one, and the test picks its entry through pick.
struct ScriptedHost : EditorHost {
    std::optional<std::string> AskPassword(const std::string& title, int maxLength) override {
        // Logged before the queue is looked at, so cancelled dialogs are counted in asked as well.
        asked.push_back(title + "/" + std::to_string(maxLength));
        // A queued nullopt cancels the dialog just as an empty queue does, which lets a test place
        // a cancel between real answers.
        if (passwords.empty()) return std::nullopt;
        auto p = passwords.front();
        passwords.pop_front();
        return p;
    }
    // A picker that has closed itself is still held here, so both conditions are needed; the
    // object goes away with ClosePicker or the next ShowPicker.
    bool PickerOpen() const override { return picker && !picker->closed(); }
    void ShowPicker(TestProgram& program, int32_t position) override {
        picker = std::make_unique<picker::Mesadex_ItemList>(program);
        picker->setPosition(position);
        // Keeps the position the editor asked for, so a test can check it apart from where the
        // item finally lands.
        positions.push_back(position);
    }
    void ClosePicker() override { picker.reset(); }
    // Needs an existing picker; Insert below asserts PickerOpen before calling it.
    void Pick(int entry) {
        picker->listBox1_SelectedIndexChanged(entry);
        picker->button_add_Click();
    }

    std::deque<std::optional<std::string>> passwords;
    std::vector<std::string> asked;
    std::vector<int32_t> positions;
    std::unique_ptr<picker::Mesadex_ItemList> picker;
};

class ProgramEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings, prompts and console are installed before the first editor action, because the
        // editor itself was already constructed as a member of the fixture.
        Configure("Secret42");
        plat::SetPrompts(&prompts);
        plat::SetConsole(&console);
        editor.button_new_Click();  // a program to work on, no working file
    }
    void TearDown() override {
        // The globals point at members of the fixture, so they are reset here, before those
        // members are destroyed.
        plat::SetPrompts(nullptr);
        plat::SetConsole(nullptr);
        plat::SetSettings(plat::Settings::FromText(""));
    }
    // definedPassword empty: the setting is absent (it then is PowerKey).
    void Configure(const std::string& definedPassword) {
        std::string text = "ProgramFileKey = 0123456789abcdef\nProgramFileIV = fedcba9876543210\n"
                           "TrailerMask = 5A3C96E1\nPowerKey = Larkspin\nTempDir = " +
                           temp.path() + "\n";
        if (!definedPassword.empty()) text += "DefinedPassword = " + definedPassword + "\n";
        plat::SetSettings(plat::Settings::FromText(text));
        // Clears the copy held by the device, so that a password from an earlier Configure does
        // not outlive the settings it came from.
        device.m_DefinedPSW.clear();
    }
    // Inserts the picker's entry before the selected row (front without one).
    void Insert(int entry) {
        editor.button_addItem_Click();
        // A failing ASSERT leaves only this helper, not the test that called it; it keeps Pick
        // from using a picker that is not there.
        ASSERT_TRUE(host.PickerOpen());
        host.Pick(entry);
        // Plays the window becoming active again after the picker has closed; the rows are
        // expected to show the new item after this call.
        editor.Mesadex_Params_Activated();
    }
    // Reads the rows the editor displays, not the program behind them, so a list that was not
    // refreshed shows up as a difference.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const ListRow& r : editor.rows()) names.push_back(r.position + ":" + r.name);
        return names;
    }
    // A three-item program named name, saved through SAVE AS as chosen.
    void SaveThree(const std::string& name, const std::string& chosen) {
        // Answers the password question of the first Insert. If no question comes, the answer
        // stays queued for the next password dialog, so tests that open a file afterwards use the
        // same text or replace the queue.
        host.passwords.push_back("Secret42");
        // With no row selected each item goes to the front, so the list is built backwards;
        // Connect, Draw Test, Connect reads the same both ways.
        Insert(kConnect);
        Insert(kDrawTest);
        Insert(kConnect);
        editor.setNameBox(name);
        // Queued before the click, because the save dialog is answered inside button_saveas_Click.
        prompts.QueueFile(chosen);
        editor.button_saveas_Click();
    }
    // Lists the folder given as TempDir. Tests expect it to be empty after a save or an open,
    // whether that succeeded or not.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(temp.path()))
            names.push_back(e.path().filename().string());
        return names;
    }
    bool Exists(const std::string& name) const { return plat::FileExists(dir / name); }
    // Text and caption must match in the same box; its place among the other boxes does not
    // matter.
    bool BoxSaid(const std::string& text, const std::string& caption) {
        for (const auto& b : prompts.boxes())
            if (b.text == text && b.caption == caption) return true;
        return false;
    }

    plat::VirtualClock clock;
    // Routes waiting to the virtual clock, so the pauses of the file steps cost no real time.
    // Declared after the clock, it is destroyed before it.
    plat::ScopedClock scoped{clock};
    plat::CaptureConsole console;
    plat::ScriptedPrompts prompts;
    plattest::ScratchDir dir;
    // Separate from dir, so a test can tell the user's files from intermediates that were left
    // behind.
    plattest::ScratchDir temp;
    BrisvaneDevice device;
    ScriptedHost host;
    // Declared last because it is built from device and host, and so is destroyed before them.
    Mesadex_Params editor{device, host};
};

TEST_F(ProgramEditorTest, InsertAsksTheDefinedPasswordOnceAndPlacesTheItem) {
    editor.Preset(dir / "Work.bvtp.enc");  // missing: an empty program, no message
    EXPECT_TRUE(prompts.boxes().empty());
    EXPECT_FALSE(editor.delEnabled());

    // The password queue is still empty here, which makes the scripted dialog answer with Cancel.
    editor.button_addItem_Click();  // cancelled dialog: nothing
    // Secret4 is the defined password without its last character, so this also shows that a
    // matching beginning is not enough.
    host.passwords = {"Secret4", "Secret42"};
    editor.button_addItem_Click();  // wrong: a message and no picker
    EXPECT_TRUE(BoxSaid(kWrongPassword, kErrorCaption));
    EXPECT_FALSE(host.picker);
    EXPECT_FALSE(editor.passwordBypassed());

    Insert(kConnect);  // no row selected: position = count, so the front
    Insert(kDrawTest);
    EXPECT_EQ(host.asked, (std::vector<std::string>{"Enter PASSWORD .../8", "Enter PASSWORD .../8",
                                                    "Enter PASSWORD .../8"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"0:Draw Test", "1:Connect"}));

    editor.listView1_SelectedIndexChanged(1);
    Insert(kDrawTest);  // before the selected row
    // The first two positions are the item counts 0 and 1, the third is the selected row 1.
    // Position 1 gives two results: at first no item has it and Draw Test goes to the front, later
    // Connect has it and the new item lands before it.
    EXPECT_EQ(host.positions, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"0:Draw Test", "1:Draw Test", "2:Connect"}));
    EXPECT_EQ(host.asked.size(), 3u);
}

TEST_F(ProgramEditorTest, DeleteAndMoveActOnTheSelectedRow) {
    host.passwords.push_back("Secret42");
    Insert(kConnect);
    Insert(kDrawTest);
    Insert(kConnect);  // Connect, Draw Test, Connect
    // Renames the last of the two Connect items, so the moves below can be told apart by name.
    editor.program()->getTestItem(2)->setTestName("Last");
    editor.Mesadex_Params_Activated();
    editor.button_delItem_Click();  // nothing selected: nothing happens
    EXPECT_EQ(editor.rows().size(), 3u);

    editor.listView1_SelectedIndexChanged(0);
    EXPECT_TRUE(editor.delEnabled() && editor.moveUpEnabled() && editor.moveDownEnabled());
    EXPECT_TRUE(editor.hasPage());
    // From Connect, Draw Test, Last the first move down gives Draw Test, Connect, Last and the
    // second Draw Test, Last, Connect. The third changes nothing, and the move up brings Connect
    // back to row 1. The selection follows the moved item throughout.
    editor.button_moveDown_Click();
    EXPECT_EQ(editor.selectedRow(), 1);
    editor.button_moveDown_Click();
    editor.button_moveDown_Click();  // already last: stays
    EXPECT_EQ(editor.selectedRow(), 2);
    editor.button_moveUp_Click();
    EXPECT_EQ(editor.selectedRow(), 1);
    EXPECT_EQ(editor.rows()[1].name, "Connect");
    editor.button_delItem_Click();
    EXPECT_EQ(editor.rows().size(), 2u);
    // Deleting clears the selection and removes the detail page, so each further delete below has
    // to select a row first.
    EXPECT_EQ(editor.selectedRow(), -1);
    EXPECT_FALSE(editor.hasPage());
    EXPECT_TRUE(editor.delEnabled());  // rows remain
    editor.listView1_SelectedIndexChanged(0);
    editor.button_delItem_Click();
    editor.listView1_SelectedIndexChanged(0);
    editor.button_delItem_Click();
    EXPECT_TRUE(editor.rows().empty());
    EXPECT_FALSE(editor.delEnabled() || editor.moveUpEnabled() || editor.moveDownEnabled());
}

TEST_F(ProgramEditorTest, PendingEditsAskKeepReturnSilentlyThenAskAgain) {
    host.passwords.push_back("Secret42");
    Insert(kConnect);
    Insert(kDrawTest);
    editor.listView1_SelectedIndexChanged(0);
    editor.grid().setUpdateEnabled(true);  // an edit in the grid
    const std::string page = editor.grid().pageName();

    // Yes means keep the edits: the selection goes back to row 0 and the update flag stays set.
    prompts.QueueAnswer(plat::Answer::Yes);
    editor.listView1_SelectedIndexChanged(1);
    EXPECT_EQ(editor.selectedRow(), 0);
    EXPECT_TRUE(editor.updateEnabled());
    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].text, kKeepEditsQuestion);
    EXPECT_EQ(prompts.boxes()[0].caption, kMessageCaption);
    EXPECT_EQ(prompts.boxes()[0].buttons, plat::Buttons::YesNo);

    // Only the first selection change after a Yes is turned back silently. The one after it asks
    // again, so the silent return must be used up by a single call.
    editor.listView1_SelectedIndexChanged(1);  // back without a question
    EXPECT_EQ(editor.selectedRow(), 0);
    EXPECT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(editor.grid().pageName(), page);

    prompts.QueueAnswer(plat::Answer::No);
    editor.listView1_SelectedIndexChanged(1);  // asked again; No drops the edits
    EXPECT_EQ(prompts.boxes().size(), 2u);
    EXPECT_EQ(editor.selectedRow(), 1);
    EXPECT_FALSE(editor.updateEnabled());
    // A different page name shows that the details now belong to row 1, not just that the
    // selection moved.
    EXPECT_NE(editor.grid().pageName(), page);

    editor.listView1_SelectedIndexChanged(-1);  // no row, no edits: page removed
    EXPECT_FALSE(editor.hasPage());
}

TEST_F(ProgramEditorTest, SaveAsLeavesOnlyTheEncpAndOpenReadsItBack) {
    // Sets the working file, which is what makes SAVE AS write a second copy as Work.bvtp.encp;
    // Work.bvtp.enc itself need not exist.
    editor.Preset(dir / "Work.bvtp.enc");
    // Has the very name the unencrypted program would get beside the target, so a save that wrote
    // its intermediate there would overwrite it.
    ASSERT_TRUE(plat::WriteFileAtomic(dir / "Line2.bvtp", "keep me"));
    // The blanks around the name are deliberate; after reopening, the name box shows Line2 without
    // them.
    SaveThree(" Line2 ", dir / "Line2.enc");
    EXPECT_EQ(prompts.dialogs().back().title, kSaveTitle);
    EXPECT_EQ(prompts.dialogs().back().filter, kSaveFilter);
    EXPECT_TRUE(Exists("Line2.bvtp.encp"));
    EXPECT_FALSE(Exists("Line2.bvtp.enc"));
    EXPECT_EQ(plat::ReadFile(dir / "Line2.bvtp"), "keep me");
    // Equal bytes mean the finished file was copied. Protecting the program a second time would
    // give a different trailer, even with the same password.
    EXPECT_EQ(plat::ReadFile(dir / "Work.bvtp.encp"), plat::ReadFile(dir / "Line2.bvtp.encp"));  // the copy
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(editor.saveAsEnabled());
    EXPECT_EQ(editor.getNewFileName(), "");

    // No file of this name exists. The plain name Line2.bvtp is derived from it and
    // Line2.bvtp.encp is read, while getNewFileName keeps the name as chosen.
    prompts.QueueFile(dir / "Line2.encp");
    host.passwords.push_back("Secret42");
    editor.button_open_Click();
    EXPECT_EQ(prompts.dialogs().back().title, kOpenTitle);
    EXPECT_EQ(prompts.dialogs().back().filter, kOpenFilter);
    EXPECT_EQ(Names(), (std::vector<std::string>{"0:Connect", "1:Draw Test", "2:Connect"}));
    EXPECT_EQ(editor.nameBox(), "Line2");
    EXPECT_EQ(editor.getNewFileName(), dir / "Line2.encp");
    EXPECT_TRUE(editor.openEnabled());
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(prompts.boxes().empty());
}

TEST_F(ProgramEditorTest, OpenFailuresLeaveAnEmptyProgramAndNoFile) {
    SaveThree("Line2", dir / "Line2.enc");
    const struct {
        const char* chosen;
        std::optional<std::string> password;
        const char* message;  // nullptr: none
        const char* caption;
    } cases[] = {
        {"", std::nullopt, nullptr, nullptr},  // dialog cancelled
        {"Missing.encp", std::nullopt, kDecodePswFail, kErrorCaption},
        {"Line2.encp", std::nullopt, nullptr, nullptr},  // password dialog cancelled
        {"Line2.encp", "Secret43", kWrongPassword, kMessageCaption},
        {"Line2.encp", "", kWrongPassword, kMessageCaption},
    };
    for (const auto& c : cases) {
        const size_t boxes = prompts.boxes().size();
        // A text no program has, so a name box that was not refreshed is noticed.
        editor.setNameBox("shown before");
        // An empty file name is how the scripted dialog reports Cancel.
        prompts.QueueFile(*c.chosen ? dir / c.chosen : "");
        // Replaces the whole queue, so an answer unused by an earlier case cannot reach this one.
        // A nullopt cancels the dialog, while an empty string is an answer that counts as a wrong
        // password.
        host.passwords = {c.password};
        editor.button_open_Click();
        // Holds for a cancelled file dialog as well: after any failed or cancelled open the former
        // items are gone.
        EXPECT_TRUE(editor.rows().empty()) << c.chosen;
        EXPECT_EQ(editor.program()->getItemCount(), 0) << c.chosen;
        // A cancelled dialog shows the new program's own name.
        EXPECT_EQ(editor.nameBox(), *c.chosen ? kDefaultProgramName : editor.program()->getProgramName())
            << c.chosen;
        EXPECT_TRUE(editor.openEnabled());
        EXPECT_TRUE(TempFiles().empty()) << c.chosen;
        if (c.message) {
            ASSERT_EQ(prompts.boxes().size(), boxes + 1) << c.chosen;
            EXPECT_EQ(prompts.boxes().back().text, c.message);
            EXPECT_EQ(prompts.boxes().back().caption, c.caption);
        } else {
            EXPECT_EQ(prompts.boxes().size(), boxes) << c.chosen;
        }
    }
    EXPECT_EQ(editor.getNewFileName(), "");
}

TEST_F(ProgramEditorTest, AFileWithTheMasterPasswordOpensWithAnyText) {
    TestProgram program(&device);
    program.setProgramName("Master");
    program.addAfterTestItem(0, std::make_shared<TestItem>(tp::ItemInit{0, 0, "Only"}));
    std::ostringstream out;
    program.saveProgram(out);
    ASSERT_TRUE(plat::WriteFileAtomic(dir / "M.bvtp", out.str()));
    ASSERT_TRUE(progfile::Encrypt_file(dir / "M.bvtp"));
    ASSERT_TRUE(progfile::Encrypt_PswFile(dir / "M.bvtp.enc", {'L', 'a', 'r', 'k', 's', 'p', 'i', 'n'}));

    prompts.QueueFile(dir / "M.bvtp");
    host.passwords.push_back("");
    editor.button_open_Click();
    EXPECT_EQ(editor.nameBox(), "Master");
    EXPECT_EQ(Names(), (std::vector<std::string>{"0:" + program.getTestItem(0)->getXmlTestName()}));
    EXPECT_TRUE(prompts.boxes().empty());
}

TEST_F(ProgramEditorTest, SaveRefusedWithoutNameOrWithTheMasterPassword) {
    editor.Preset(dir / "Work.bvtp.enc");
    editor.setNameBox("");
    editor.button_save_Click();
    EXPECT_TRUE(BoxSaid(kNoFileName, kErrorCaption));

    Configure("");  // the defined password defaults to the master password
    editor.setNameBox("P");
    editor.button_save_Click();
    editor.button_saveas_Click();
    // One box for the missing name and one each for SAVE and SAVE AS with the master password.
    EXPECT_EQ(prompts.boxes().size(), 3u);
    EXPECT_EQ(prompts.boxes()[2].text, kChangePassword);
    // SAVE AS refuses before it shows the file dialog, so the user is not asked for a name in
    // vain.
    EXPECT_TRUE(prompts.dialogs().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // A refusal has to leave both buttons usable, or the user could not try again.
    EXPECT_TRUE(editor.saveEnabled() && editor.saveAsEnabled());
}

TEST_F(ProgramEditorTest, SaveAsNamesAndOpenRebuildsThePlainName) {
    // All three spellings lead to the plain name A.bvtp and so to the same protected file.
    for (const char* chosen : {"A.enc", "A.encp", "A.bvtp"}) {
        SCOPED_TRACE(chosen);
        editor.button_new_Click();
        SaveThree("A", dir / chosen);
        EXPECT_TRUE(Exists("A.bvtp.encp"));
        // Taking away the one expected file lets the next check prove that nothing else was
        // written, and gives the next round an empty folder.
        std::filesystem::remove(dir / "A.bvtp.encp");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no working file: no copy
    }
    SaveThree("A", dir / "A.enc");
    prompts.QueueFile(dir / "A.encp");  // reads A.bvtp.encp
    host.passwords.push_back("Secret42");
    editor.button_open_Click();
    EXPECT_EQ(editor.rows().size(), 6u);  // the three of each SaveThree since NEW
    EXPECT_TRUE(prompts.boxes().empty());
}

TEST_F(ProgramEditorTest, SaveRewritesTheOpenedOrTheWorkingFile) {
    // The working program as Preset gets it: a .enc that a save replaces by
    // its .encp.
    SaveThree("W", dir / "W.enc");
    progfile::Password read{};
    // Writes W.bvtp.enc beside the protected file. With the .encp removed afterwards, only the
    // .enc is left for Preset to load.
    ASSERT_TRUE(progfile::Decrypt_PswFile(dir / "W.bvtp.encp", read));
    std::filesystem::remove(dir / "W.bvtp.encp");
    editor.Preset(dir / "W.bvtp.enc");
    EXPECT_EQ(editor.rows().size(), 3u);
    // Preset reads the program without changing the folder: the .enc stays, and no plain file
    // appears next to it.
    EXPECT_TRUE(Exists("W.bvtp.enc"));
    EXPECT_FALSE(Exists("W.bvtp"));
    EXPECT_TRUE(TempFiles().empty());

    editor.button_new_Click();
    editor.setNameBox("Fresh");
    editor.button_save_Click();  // nothing opened: over the working program
    EXPECT_TRUE(Exists("W.bvtp.encp"));
    // The old form has to go once the .encp is written, or two versions of the working program
    // would lie side by side.
    EXPECT_FALSE(Exists("W.bvtp.enc"));

    SaveThree("B", dir / "B.enc");
    prompts.QueueFile(dir / "B.bvtp.encp");
    host.passwords.push_back("Secret42");
    editor.button_open_Click();
    editor.listView1_SelectedIndexChanged(0);
    editor.button_delItem_Click();
    editor.button_save_Click();  // over the opened file, copied over the working one
    const auto b = plat::ReadFile(dir / "B.bvtp.encp");
    EXPECT_EQ(b, plat::ReadFile(dir / "W.bvtp.encp"));
    // Opening the working file shows that it received B's content: two rows after the delete, and
    // B's name instead of Fresh.
    prompts.QueueFile(dir / "W.bvtp.encp");
    host.passwords.push_back("Secret42");
    editor.button_open_Click();
    EXPECT_EQ(editor.rows().size(), 2u);
    EXPECT_EQ(editor.nameBox(), "B");
    EXPECT_TRUE(prompts.boxes().empty());
    EXPECT_TRUE(TempFiles().empty());
}

// Answers the save dialog after noting whether the window may close then.
struct ClosingPrompts : plat::ScriptedPrompts {
    std::string SaveFile(const plat::FileDialogRequest& r) override {
        // Runs while button_saveas_Click is still waiting for its dialog, the one moment a test
        // can look at the editor in the middle of a save.
        closable = editor->Mesadex_Params_FormClosing();
        return plat::ScriptedPrompts::SaveFile(r);
    }
    Mesadex_Params* editor = nullptr;
    // Starts as true, so the test also fails if the save dialog is never reached.
    bool closable = true;
};

TEST_F(ProgramEditorTest, CloseRefusedWhileSaving) {
    ClosingPrompts closing;
    closing.editor = &editor;
    plat::SetPrompts(&closing);
    editor.setNameBox("P");
    editor.button_new_Click();
    editor.setNameBox("P");
    // Cancels the dialog; the closing check after the click then shows that a cancelled save also
    // lets the window close again.
    closing.QueueFile("");
    editor.button_saveas_Click();
    EXPECT_FALSE(closing.closable);
    EXPECT_TRUE(editor.Mesadex_Params_FormClosing());
}

}  // namespace
}  // namespace progedit
