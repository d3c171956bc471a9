// Cell editing in the parameter editor (the marks, the row errors, what is
// stored where), the password unlock with its levels, the keyboard
// commands, Copy and the tab pages that follow the visible rows.
#include <gtest/gtest.h>

#include "editors/tests/EditorRig.h"

namespace editortest {
namespace {

constexpr const char* kRootDigest = "9415f49fb49a70ae3a62877144c486210c7bbbc6";  // "Root1234"

// The last field decides who sees a row: "false" shows it at once, "true" after the customer
// password, "internal" after the root password. GAIN starts at 0x00AB and is limited to 0x0FFF,
// which leaves room for values that are valid 16-bit codes but still refused by the table.
const char* kRows =
    "header,FirmwareName,S1.3.30\n"
    "header,Hash,6B7515787A57CE582C22798501AB645F10425BE5\n"  // "Secret12"
    "random,Device Info,Ids,Serial Number,Serial number,2,0x20000004,777,4,false\n"
    "param,Touch,Gain,GAIN,Gain,1,0,0x0010,0x00AB,2,0x0,0x0FFF,false\n"
    "param,Touch,Gain,LEVEL,Level,2,0,0x0012,0x0100,2,0x0,0xFFFF,true\n"
    "param,Secret,Deep,DEEP,Deep value,1,0,0x0014,0x0001,2,0x0,0xFFFF,internal\n";

class EditorCells : public EditorTest {
protected:
    // Loads kRows either as a template with a simulated controller connected or as a document with
    // none. The root digest is set before loading, and Show comes last because the grids follow
    // the device model only from then on.
    void Open(bool connected) {
        plat::settings().Set(kRootPasswordDigestSetting, kRootDigest);
        if (connected) {
            Connect(sim::Profile::FamilyS(0x13302025));
            LoadTemplate(kRows);
        } else {
            Load(loadertest::DocumentOf(kRows));
        }
        Show();
    }
    // Locate also finds hidden rows, so this can answer for LEVEL and DEEP before they are
    // unlocked.
    bool RowVisible(const std::string& name) {
        const auto [slot, row] = Locate(name);
        return params.window().Grid(slot)->Row(row).visible;
    }
    std::string RowError(const std::string& name) {
        const auto [slot, row] = Locate(name);
        return params.window().Grid(slot)->Row(row).errorText;
    }
    bool WriteEnabled() { return params.window().Control("button_write").enabled; }
};

// One row is taken through a chain of edits, each starting from the state the last one left: same
// value, new value, bad text, good value, empty text.
TEST_F(EditorCells, EditsAreMarkedCheckedAndRefused) {
    Open(false);
    ASSERT_TRUE(params.get_ParametersUpToDate());
    Edit("GAIN", "0x00ab");
    EXPECT_EQ(ValueCell("Touch", "GAIN").text, "0x00AB");
    EXPECT_FALSE(ValueCell("Touch", "GAIN").bold) << "0x00ab is the value it had: no change";
    EXPECT_TRUE(params.get_ParametersUpToDate());

    // Typed without a prefix and with three digits, the value is completed to "0x" and four
    // capital digits.
    Edit("GAIN", "1ff");
    EXPECT_EQ(ValueCell("Touch", "GAIN").text, "0x01FF");
    EXPECT_TRUE(ValueCell("Touch", "GAIN").bold);
    EXPECT_EQ(ValueCell("Touch", "GAIN").toolTip, "Not up to date");
    EXPECT_FALSE(params.get_ParametersUpToDate());
    EXPECT_TRUE(WriteEnabled());
    // Without a controller the pending table keeps its value.
    EXPECT_EQ(params.get_ParametersTemp().get("GAIN"), 0xAB);

    // The bad text ends up in the cell, so validation lets it through and the row error reports
    // it. Write stays off until a good value clears the error.
    Edit("GAIN", "zz");
    EXPECT_EQ(RowError("GAIN"), "It must be 16-bits hexa code");
    EXPECT_EQ(ValueCell("Touch", "GAIN").text, "zz");
    EXPECT_FALSE(WriteEnabled());
    Edit("GAIN", "0x0002");
    EXPECT_EQ(RowError("GAIN"), "");
    EXPECT_TRUE(WriteEnabled());

    // An emptied value stays in edit with its row error.
    const auto [slot, row] = Locate("GAIN");
    // The steps are called one by one because Edit returns silently when validation refuses, and
    // the refusal is what is checked here.
    editor.dataGridView_CellBeginEdit(slot, row);
    EXPECT_FALSE(editor.dataGridView_CellValidating(slot, row, ""));
    EXPECT_EQ(RowError("GAIN"), "Value must not be empty");
}

TEST_F(EditorCells, AcceptedEditsReachThePendingTableOrTheList) {
    Open(true);
    Edit("GAIN", "0x0123");
    EXPECT_EQ(params.get_ParametersTemp().get("GAIN"), 0x123);
    EXPECT_EQ(device.m_Parameters.get("GAIN"), 0xAB) << "the device table waits for Write";
    // Inside the cell rule, outside the table's limits: the table's refusal.
    Edit("GAIN", "0xF000");
    EXPECT_FALSE(RowError("GAIN").empty());
    EXPECT_EQ(params.get_ParametersTemp().get("GAIN"), 0x123);

    // Entry 0 is the Serial Number row, the only "random" line of kRows. Its flag is raised first,
    // so that finding it down afterwards can only be due to the edit.
    auto& entry = device.get_RandomAccessParameters()[0];
    entry.set_UpToDate(true);
    Edit("Serial Number", "4242");
    EXPECT_EQ(entry.get_Value(), "4242");
    EXPECT_FALSE(entry.get_UpToDate());
}

// Climbs from no password over the customer level to root in one editor. Each stage relies on the
// one before, and raised collects the events of all stages in order.
TEST_F(EditorCells, UnlockLevels) {
    Open(false);
    std::vector<std::string> raised;
    editor.add_EventPasswordValid([&](DeviceParameters*) { raised.push_back("password"); });
    editor.add_EventRootValid([&](DeviceParameters*) { raised.push_back("root"); });
    EXPECT_TRUE(RowVisible("GAIN"));
    EXPECT_FALSE(RowVisible("LEVEL"));
    EXPECT_EQ(params.window().FindTab("Secret"), -1) << "a grid without visible rows has no tab";
    const size_t secretSlot = Locate("DEEP").first;
    // A slot whose grid has no tab is answered with 99.
    EXPECT_EQ(editor.getTabsIndex(secretSlot), 99);

    // Ctrl+Shift+P asks only with the edition flag on.
    EXPECT_TRUE(editor.DeviceParameters_KeyDown(peditor::Key::CtrlShiftP));
    EXPECT_TRUE(services.requests.empty());
    editor.set_ProVersion(true);

    // The answer is queued before the key is pressed, because the scripted services reply within
    // the call.
    services.QueuePassword(plat::Answer::Ok, "wrong");
    editor.DeviceParameters_KeyDown(peditor::Key::CtrlShiftP);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].layout, peditor::PasswordLayout::Unlock);
    EXPECT_EQ(services.requests[0].text, "Load full set of parameters.");
    EXPECT_TRUE(prompts.Saw("Wrong password!"));
    EXPECT_TRUE(raised.empty());

    services.QueuePassword(plat::Answer::Ok, "Secret12");
    editor.DeviceParameters_KeyDown(peditor::Key::CtrlShiftP);
    EXPECT_TRUE(editor.get_PasswordValid());
    EXPECT_FALSE(editor.get_RootMode());
    EXPECT_TRUE(RowVisible("LEVEL"));
    EXPECT_FALSE(RowVisible("DEEP"));
    // The customer password reveals LEVEL but leaves DEEP hidden, and raises only the password
    // event.
    EXPECT_EQ(raised, (std::vector<std::string>{"password"}));

    services.QueuePassword(plat::Answer::Ok, "Root1234");
    editor.DeviceParameters_KeyDown(peditor::Key::CtrlShiftP);
    EXPECT_TRUE(editor.get_RootMode());
    EXPECT_TRUE(RowVisible("DEEP"));
    const int secretTab = params.window().FindTab("Secret");
    ASSERT_GE(secretTab, 0);
    // The two lookups are inverse: getTabsIndex leads from grid slot to tab, getSelectedIndex from
    // tab back to slot.
    EXPECT_EQ(editor.getTabsIndex(secretSlot), secretTab);
    EXPECT_EQ(editor.getSelectedIndex(static_cast<size_t>(secretTab)), static_cast<int>(secretSlot));
    // Root raises the password event once more before its own, so a listener for the password
    // event alone also hears of a root unlock.
    EXPECT_EQ(raised, (std::vector<std::string>{"password", "password", "root"}));
    // The tab stays through a refresh now that its grid has a visible row.
    editor.refreshGrids();
    EXPECT_GE(params.window().FindTab("Secret"), 0);

    // Without a 40-digit customer digest the shortcut does nothing.
    params.set_HashFromXML("");
    // Emptied so that the requests of the earlier stages do not hide a new one.
    services.requests.clear();
    editor.DeviceParameters_KeyDown(peditor::Key::CtrlShiftP);
    EXPECT_TRUE(services.requests.empty());
}

// With both levels sharing one digest, "Secret12" fits either. Only the customer level may open,
// so the outcome shows which comparison comes first.
TEST_F(EditorCells, CustomerLevelIsTriedBeforeRoot) {
    // An installation whose root digest is the document's customer digest.
    plat::settings().Set(kRootPasswordDigestSetting, kSecretDigest);
    // Open is not used here, as it would put kRootDigest back into the setting.
    Load(loadertest::DocumentOf(kRows));
    Show();
    editor.set_ProVersion(true);
    services.QueuePassword(plat::Answer::Ok, "Secret12");
    editor.displayPasswordForm();
    EXPECT_TRUE(editor.get_PasswordValid());
    EXPECT_FALSE(editor.get_RootMode());
    EXPECT_FALSE(services.requests[0].passwordModifiable) << "no CustomerPasswordHash entry";
}

TEST_F(EditorCells, CopyPutsTheVisibleRowsOnTheClipboard) {
    Open(false);
    EXPECT_TRUE(editor.DeviceParameters_KeyDown(peditor::Key::CtrlC));
    // LEVEL and DEEP are missing because they are hidden. Touch comes before Device Info although
    // the random line stands first in kRows.
    EXPECT_EQ(services.clipboard,
              "Tab\tSubGroup\tName\tValue\nTouch\tGain\tGAIN\t0x00AB\nDevice Info\tIds\tSerial Number\t777\n");
    EXPECT_FALSE(editor.DeviceParameters_KeyDown(peditor::Key::Other));
}

// No controller is connected, so the wizard can only report that. After closing, the editor object
// still exists and merely says it is not visible.
TEST_F(EditorCells, ShownHidesTheEditionControlsAndWizardAsks) {
    Open(false);
    EXPECT_FALSE(params.window().Control("button_Flash").visible);
    EXPECT_FALSE(params.window().Control("button_CopyToClipboard").visible);
    editor.button_wizard_Click();
    EXPECT_TRUE(prompts.Saw("No Device"));
    EXPECT_TRUE(editor.DeviceParameters_FormClosing());
    EXPECT_FALSE(editor.get_Visible());
}

}  // namespace
}  // namespace editortest
