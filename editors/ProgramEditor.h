#pragma once
// The test-program editor: composes a test program from the item picker,
// deletes and reorders its items, edits the selected item's options in the
// detail grid and creates, opens and saves programs. Programs are kept on
// disk only in the password-protected form (editors/ProgramFileCrypt.h).
//
// This is the window's state and handlers without widgets: message boxes
// and file dialogs go through plat::prompts(), the password dialog, the
// item picker and bringing the window to the front through EditorHost. The
// Qt window (editors/qt/ProgramEditorWindow.h) binds its controls to it.
//
// The plain and .enc intermediates of the open and save chains are made in
// the private temporary folder under unique names and removed on every
// path, so no file beside the user's own is written or deleted but the
// chosen .encp (and the .enc of the same name, which a save replaces).
//
// Passwords: the setting "PowerKey" is the master password of program
// files; "DefinedPassword" (default: PowerKey) the password every save
// writes into the file and Insert Item asks for. Both are compared as texts
// of 8 characters.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/ItemDetail.h"
#include "editors/ProgramFileCrypt.h"

class BrisvaneDevice;
class TestProgram;

namespace progedit {

inline constexpr const char* kPowerKeySetting = "PowerKey";
inline constexpr const char* kDefinedPasswordSetting = "DefinedPassword";

inline constexpr const char* kDefaultProgramName = "defaultProgram";
inline constexpr const char* kPasswordTitle = "Enter PASSWORD ...";
inline constexpr const char* kErrorCaption = "Error Message";
inline constexpr const char* kMessageCaption = "Brisvane GUI - Message";
inline constexpr const char* kWrongPassword = "Warning: Wrong password !!";
inline constexpr const char* kNoProgram = "Warning: TestProgram content is NULL !!";
inline constexpr const char* kDecodePswFail = "Warning: Decode Psw File is Fail !!";
inline constexpr const char* kDecodeFail = "Warning: Decode File is Fail !!";
inline constexpr const char* kNoFileName = "Warning: Program File is NULL !!";
inline constexpr const char* kChangePassword = "Warning: Change password first !!";
inline constexpr const char* kEncodeFail = "Warning: Encode File is Fail !!";
inline constexpr const char* kEncodePswFail = "Warning: Encode Psw File is Fail !!";
inline constexpr const char* kKeepEditsQuestion =
    "Warning: Parameters have changed, do you want to update it ? (Yes=PASS / No=FAIL)";
inline constexpr const char* kOpenTitle = "Load Test Program";
inline constexpr const char* kOpenFilter = "encode psw files (*.encp)|*.encp";
inline constexpr const char* kSaveTitle = "Save Test Program";
inline constexpr const char* kSaveFilter = "encode psw files (*.enc)|*.enc";

// What the editor asks of its windowing side.
class EditorHost {
public:
    virtual ~EditorHost() = default;
    // The compact password dialog with title and at most maxLength
    // characters; the entered text on OK, nothing on any other result.
    virtual std::optional<std::string> AskPassword(const std::string& title, int maxLength) = 0;
    // True while a picker shown by ShowPicker is still open.
    virtual bool PickerOpen() const = 0;
    // Shows the item picker for program, modeless, inserting before position.
    virtual void ShowPicker(TestProgram& program, int32_t position) = 0;
    // Closes a picker still open (its program is about to be discarded).
    virtual void ClosePicker() = 0;
    // After each modal dialog: to the front, pending messages processed.
    virtual void BringToFront() {}
};

// One row of the item list.
struct ListRow {
    std::string position;
    std::string type;
    std::string name;
};

class Mesadex_Params {
public:
    Mesadex_Params(BrisvaneDevice& device, EditorHost& host);
    ~Mesadex_Params();
    Mesadex_Params(const Mesadex_Params&) = delete;
    Mesadex_Params& operator=(const Mesadex_Params&) = delete;

    void Preset(const std::string& file);
    void setFileName(const std::string& text) { m_FileName = text; }
    const std::string& getFileName() const { return m_FileName; }
    void setNewFileName(const std::string& text) { m_NewFileName = text; }
    const std::string& getNewFileName() const { return m_NewFileName; }
    void UpdateButton();
    void ClearButton();

    // ---- Handlers ----
    void button_addItem_Click();
    void button_delItem_Click();
    void button_moveUp_Click();
    void button_moveDown_Click();
    void button_Update_Click();
    void button_new_Click();
    void button_open_Click();
    void button_save_Click();
    void button_saveas_Click();
    // index -1: no row selected.
    void listView1_SelectedIndexChanged(int index);
    void Mesadex_Params_Activated();
    // False: the close is refused.
    bool Mesadex_Params_FormClosing() const;

    // ---- Window state ----
    TestProgram* program() const { return m_TestProgram.get(); }
    const std::vector<ListRow>& rows() const { return m_rows; }
    int selectedRow() const { return m_selected; }
    std::string nameBox() const { return m_nameBox; }
    void setNameBox(const std::string& text) { m_nameBox = text; }
    detail::ItemDetailGrid& grid() { return m_grid; }
    bool hasPage() const { return !m_grid.pageName().empty(); }
    bool delEnabled() const { return m_delEnabled; }
    bool moveUpEnabled() const { return m_moveUpEnabled; }
    bool moveDownEnabled() const { return m_moveDownEnabled; }
    bool updateEnabled() const { return m_grid.updateEnabled(); }
    bool newEnabled() const { return m_newEnabled; }
    bool openEnabled() const { return m_openEnabled; }
    bool saveEnabled() const { return m_saveEnabled; }
    bool saveAsEnabled() const { return m_saveAsEnabled; }
    bool passwordBypassed() const { return b_BypassPassword; }

private:
    void NewProgram();
    void refreshWindow();
    bool CheckItemIndex(bool setFocus);
    void SelectRow(int index);
    // Move Up (up) or Move Down on the selected row.
    void MoveSelected(bool up);
    // The save chain for plain name P; copy: also over the working .encp.
    void SaveChain(const std::string& plain, bool copy);
    bool SaveAllowed();
    bool LoadPlainInto(const std::string& plainPath, const std::string& sourceName);
    progfile::Password DefinedPassword();
    std::string PowerKeyText() const;

    BrisvaneDevice& m_BrisvaneDevice;
    EditorHost& m_host;
    std::unique_ptr<TestProgram> m_TestProgram;
    std::string m_FileName;
    std::string m_NewFileName;
    std::shared_ptr<TestItem> m_FocusItem;
    int32_t i_OldListIndex = 0;
    bool b_ListMessage = false;
    bool b_BypassPassword = false;
    detail::ItemDetailGrid m_grid;

    std::vector<ListRow> m_rows;
    int m_selected = -1;
    std::string m_nameBox;
    bool m_delEnabled = false;
    bool m_moveUpEnabled = false;
    bool m_moveDownEnabled = false;
    bool m_newEnabled = true;
    bool m_openEnabled = true;
    bool m_saveEnabled = true;
    bool m_saveAsEnabled = true;
};

}  // namespace progedit
