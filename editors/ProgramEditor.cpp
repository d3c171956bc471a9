/*
 * Loads, edits and saves one test program and decides which buttons are usable. Opening unwraps
 * .encp to .enc to plain text, and saving goes the other way, with the password stored in the
 * outer layer. m_rows is a text copy of the program's item list, rebuilt by refreshWindow, while
 * the grid holds a plain pointer to the selected item and must be cleared before the program is
 * disposed of. An enabled UPDATE marks typed values not yet written to the item, and a change of
 * selection has to settle them first.
 */
#include "editors/ProgramEditor.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controller/BrisvaneDevice.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/text/Helpers.h"
#include "test_program/TestProgram.h"

namespace progedit {
namespace {

void Say(const char* text, const char* caption) {
    plat::prompts().Show(text, caption, plat::Icon::Information);
}

// A text as the 8 password bytes: cut or padded with zero bytes.
progfile::Password ToPassword(const std::string& text) {
    // The zero fill supplies the padding: "abc" becomes three letters and five zero bytes, and
    // bytes after the eighth are dropped.
    progfile::Password p{};
    for (size_t i = 0; i < p.size() && i < text.size(); ++i) p[i] = static_cast<unsigned char>(text[i]);
    return p;
}

// One unique name P in the private temporary folder for a chain; P, P.enc
// and P.encp are removed when the chain ends, whichever way it ends.
class Intermediates {
public:
    explicit Intermediates(const std::string& stem) : m_plain(plat::MakeUniqueTempFile(stem, ".bvtp")) {}
    ~Intermediates() {
        // An empty name means that no temporary file was made; without this return the loop would
        // try to remove ".enc" and ".encp" in the current directory.
        if (m_plain.empty()) return;
        for (const char* suffix : {"", ".enc", ".encp"}) std::remove((m_plain + suffix).c_str());
    }
    // A copy would remove the files at its own end while the first object still uses them.
    Intermediates(const Intermediates&) = delete;
    Intermediates& operator=(const Intermediates&) = delete;
    bool ok() const { return !m_plain.empty(); }
    const std::string& plain() const { return m_plain; }
    std::string enc() const { return m_plain + ".enc"; }
    std::string encp() const { return m_plain + ".encp"; }

private:
    std::string m_plain;
};

// The mode goes to the target: callers pass 0600 for private intermediates and 0644 for finished
// program files.
bool CopyWhole(const std::string& from, const std::string& to, unsigned mode) {
    const std::optional<std::string> data = plat::ReadFile(from);
    return data && plat::WriteFileAtomic(to, *data, mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // This recognises links to one file but needs existing files; the path comparison below also
    // works when the file is not there yet.
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec) && !ec;
}

}  // namespace

Mesadex_Params::Mesadex_Params(BrisvaneDevice& device, EditorHost& host) : m_BrisvaneDevice(device), m_host(host) {}

Mesadex_Params::~Mesadex_Params() {
    // The grid lets go of its item pointer before Dispose can invalidate it.
    m_grid.clear();
    if (m_TestProgram) m_TestProgram->Dispose();
}

// Goes through ToPassword so that the text is exactly 8 bytes, zero padding included; a shorter
// raw setting would never equal a password turned into a string.
std::string Mesadex_Params::PowerKeyText() const {
    const progfile::Password p = ToPassword(plat::settings().Require(kPowerKeySetting));
    return std::string(p.begin(), p.end());
}

progfile::Password Mesadex_Params::DefinedPassword() {
    if (m_BrisvaneDevice.m_DefinedPSW.empty()) {
        // PowerKeyText() is evaluated as an argument even when the other setting exists, so the
        // power key setting is required in both cases and callers handle SettingsError. The result
        // is kept in the device, and the settings are not read again while it is non-empty.
        const std::string text = plat::settings().GetOr(kDefinedPasswordSetting, PowerKeyText());
        const progfile::Password p = ToPassword(text);
        m_BrisvaneDevice.m_DefinedPSW.assign(p.begin(), p.end());
    }
    progfile::Password p{};
    for (size_t i = 0; i < p.size() && i < m_BrisvaneDevice.m_DefinedPSW.size(); ++i)
        p[i] = m_BrisvaneDevice.m_DefinedPSW[i];
    return p;
}

// Leaves m_rows and m_selected alone, so each caller must clear or rebuild the list afterwards;
// until then the rows describe the discarded program.
void Mesadex_Params::NewProgram() {
    // A picker still open would insert into the program discarded here.
    m_host.ClosePicker();
    m_grid.clear();
    m_FocusItem.reset();
    if (m_TestProgram) m_TestProgram->Dispose();
    m_TestProgram = std::make_unique<TestProgram>(&m_BrisvaneDevice);
    m_TestProgram->m_UpdateStatus = false;
}

// Needs the program that NewProgram made. False means only that the file could not be opened; the
// outcome of loadProgram is not reported.
bool Mesadex_Params::LoadPlainInto(const std::string& plainPath, const std::string& sourceName) {
    std::ifstream in(plainPath, std::ios::binary);
    if (!in) return false;
    m_TestProgram->loadProgram(in, sourceName);
    return true;
}

void Mesadex_Params::Preset(const std::string& file) {
    m_FileName = file;
    m_NewFileName.clear();
    NewProgram();
    // The working file is decrypted from a private copy, so its plain form
    // never appears beside it.
    Intermediates t("preset");
    // If a step fails, the new program simply stays as NewProgram left it and no message appears.
    if (t.ok() && CopyWhole(file, t.enc(), 0600) && progfile::Decrypt_file(t.enc())) {
        LoadPlainInto(t.plain(), file);
        plat::processClock().SleepMs(100);
    }
    m_nameBox = m_TestProgram->getProgramName();
    refreshWindow();
    ClearButton();
}

void Mesadex_Params::UpdateButton() {
    if (m_TestProgram && m_TestProgram->getItemCount() > 0) {
        m_delEnabled = m_moveUpEnabled = m_moveDownEnabled = true;
    } else {
        ClearButton();
    }
}

// Clearing the grid also drops typed values without asking.
void Mesadex_Params::ClearButton() {
    m_delEnabled = m_moveDownEnabled = m_moveUpEnabled = false;
    m_grid.clear();
    m_grid.setUpdateEnabled(false);
}

// Ends with no row selected, so a caller that needs the selection must save the index first and
// select again afterwards.
void Mesadex_Params::refreshWindow() {
    const bool hadSelection = m_selected >= 0;
    m_rows.clear();
    m_selected = -1;
    if (hadSelection) listView1_SelectedIndexChanged(-1);
    if (!m_TestProgram) return;
    for (const auto& item : m_TestProgram->getTestList())
        m_rows.push_back({std::to_string(item->get_Position()), item->getXmlTestType(), item->getXmlTestName()});
}

// The result tells whether a row was selected on entry: it is false even when the call has just
// selected row 0.
bool Mesadex_Params::CheckItemIndex(bool setFocus) {
    if (m_selected >= 0) return true;
    if (!m_rows.empty() && setFocus) SelectRow(0);
    return false;
}

void Mesadex_Params::SelectRow(int index) {
    listView1_SelectedIndexChanged(index);
}

void Mesadex_Params::button_addItem_Click() {
    try {
        if (!b_BypassPassword) {
            const std::optional<std::string> text = m_host.AskPassword(kPasswordTitle, 8);
            m_host.BringToFront();
            if (!text) return;
            if (ToPassword(*text) != DefinedPassword()) {
                Say(kWrongPassword, kErrorCaption);
                return;
            }
            // Once the password has matched, later clicks skip the question while this flag stays
            // set.
            b_BypassPassword = true;
        }
    } catch (const plat::SettingsError& e) {
        plat::prompts().Show(e.what(), kErrorCaption, plat::Icon::Error);
        return;
    }
    if (!m_TestProgram) {
        Say(kNoProgram, kErrorCaption);
        return;
    }
    if (m_host.PickerOpen()) return;
    // The new item goes before the selected row; with none selected the item count is passed, so
    // with 5 items position 5 appends.
    const int32_t position = m_selected >= 0 ? m_selected : m_TestProgram->getItemCount();
    m_host.ShowPicker(*m_TestProgram, position);
}

void Mesadex_Params::button_delItem_Click() {
    if (!m_TestProgram || !CheckItemIndex(false)) return;
    const int i = m_selected;
    m_rows.erase(m_rows.begin() + i);
    m_TestProgram->removeTestItem(i);
    if (m_rows.empty()) m_delEnabled = false;
    // Removal shifts the later items, so their positions are renumbered before refreshWindow
    // copies them into the rows.
    m_TestProgram->updatePositions();
    refreshWindow();
    UpdateButton();
}

void Mesadex_Params::MoveSelected(bool up) {
    if (!m_TestProgram || !CheckItemIndex(false)) return;
    // Saved because refreshWindow resets m_selected. The selection then follows the moved item:
    // row 2 moved up selects row 1, while the last of 4 rows moved down stays at 3.
    const int i = m_selected;
    const auto item = m_TestProgram->getTestItem(i);
    if (up)
        m_TestProgram->moveUpTestItem(item);
    else
        m_TestProgram->moveDownTestItem(item);
    m_TestProgram->updatePositions();
    refreshWindow();
    if (up)
        SelectRow(i > 0 ? i - 1 : i);
    else
        SelectRow(i < static_cast<int>(m_rows.size()) - 1 ? i + 1 : i);
}

void Mesadex_Params::button_moveUp_Click() { MoveSelected(true); }

void Mesadex_Params::button_moveDown_Click() { MoveSelected(false); }

void Mesadex_Params::button_Update_Click() {
    m_grid.UpdateItemDetail();
    m_grid.setUpdateEnabled(false);
}

// Handles both user selections and calls from SelectRow. It loads the row's item into the grid
// unless typed values are waiting, in which case the user decides whether to return to the old
// row.
void Mesadex_Params::listView1_SelectedIndexChanged(int index) {
    if (index < 0 || index >= static_cast<int>(m_rows.size()) || !m_TestProgram) {
        m_selected = -1;
        // Losing the selection does not discard waiting edits: with UPDATE enabled, the grid keeps
        // its rows.
        if (!updateEnabled()) ClearButton();
        return;
    }
    m_selected = index;
    m_FocusItem = m_TestProgram->getTestItem(index);
    if (index != i_OldListIndex && updateEnabled()) {
        if (b_ListMessage) {
            SelectRow(i_OldListIndex);
            b_ListMessage = false;
            return;
        }
        const plat::Answer a = plat::prompts().MessageBox(
            {kMessageCaption, kKeepEditsQuestion, plat::Icon::Question, plat::Buttons::YesNo, 0});
        if (a == plat::Answer::Yes) {
            // The nested call passes i_OldListIndex, so it skips this question and returns at the
            // updateEnabled check below, leaving the typed values in the grid.
            SelectRow(i_OldListIndex);
            b_ListMessage = true;
            return;
        }
        // Answering No gives up the typed values; with UPDATE off, the code below goes on to load
        // the newly selected item.
        m_grid.setUpdateEnabled(false);
        b_ListMessage = false;
    }
    if (updateEnabled()) return;
    m_delEnabled = true;
    // Moving needs a second row to change places with.
    if (m_rows.size() > 1) m_moveUpEnabled = m_moveDownEnabled = true;
    m_grid.getItemDetail(m_FocusItem.get());
    i_OldListIndex = index;
}

// The picker sets m_UpdateStatus when it finishes. Resetting it here keeps later activations from
// dropping the selection again.
void Mesadex_Params::Mesadex_Params_Activated() {
    if (!m_TestProgram || !m_TestProgram->m_UpdateStatus) return;
    refreshWindow();
    ClearButton();
    m_TestProgram->m_UpdateStatus = false;
}

// The open and save handlers switch their own flag off while they run, so false means that one of
// them is still at work, for instance waiting in a file dialog.
bool Mesadex_Params::Mesadex_Params_FormClosing() const {
    return m_saveEnabled && m_saveAsEnabled && m_newEnabled && m_openEnabled;
}

void Mesadex_Params::button_new_Click() {
    NewProgram();
    m_rows.clear();
    m_selected = -1;
    m_nameBox = kDefaultProgramName;
    UpdateButton();
}

void Mesadex_Params::button_open_Click() {
    // The old program is discarded before the dialog appears, so cancelling or a failed step
    // leaves a new program and not the previous one.
    NewProgram();
    UpdateButton();
    m_nameBox = kDefaultProgramName;
    m_rows.clear();
    m_selected = -1;
    m_openEnabled = false;
    // The destructor turns the button on again at every early return below; without it a wrong
    // password would leave Open disabled and FormClosing false.
    struct Reenable {
        bool& flag;
        ~Reenable() { flag = true; }
    } reenable{m_openEnabled};

    const std::string chosen = plat::prompts().OpenFile({kOpenTitle, kOpenFilter, "", "", 0});
    m_host.BringToFront();
    if (!chosen.empty()) {
        // The chosen file is copied into the private folder and unpacked
        // there; the user's folder only ever gets read.
        const std::string source = progfile::Dec_fileName(chosen) + ".encp";
        Intermediates t("open");
        progfile::Password filePassword{};
        // Unpacking the outer layer yields both the .enc file and the password stored with it,
        // which the typed text is compared with.
        if (!t.ok() || !CopyWhole(source, t.encp(), 0600) || !progfile::Decrypt_PswFile(t.encp(), filePassword)) {
            Say(kDecodePswFail, kErrorCaption);
            return;
        }
        std::remove(t.encp().c_str());
        const std::optional<std::string> text = m_host.AskPassword(kPasswordTitle, 8);
        m_host.BringToFront();
        if (!text) return;
        try {
            const bool master = std::string(filePassword.begin(), filePassword.end()) == PowerKeyText();
            if (ToPassword(*text) != filePassword && !master) {
                Say(kWrongPassword, kMessageCaption);
                return;
            }
        } catch (const plat::SettingsError& e) {
            plat::prompts().Show(e.what(), kErrorCaption, plat::Icon::Error);
            return;
        }
        // The plain text is produced only after the password check, so a refused password leaves
        // none on disk.
        if (!progfile::Decrypt_file(t.enc())) {
            Say(kDecodeFail, kErrorCaption);
            return;
        }
        std::remove(t.enc().c_str());
        LoadPlainInto(t.plain(), source);
        setNewFileName(chosen);
        plat::processClock().SleepMs(100);
    }
    m_nameBox = m_TestProgram->getProgramName();
    m_openEnabled = true;
    refreshWindow();
    UpdateButton();
}

bool Mesadex_Params::SaveAllowed() {
    if (m_nameBox.empty()) {
        Say(kNoFileName, kErrorCaption);
        return false;
    }
    try {
        const progfile::Password defined = DefinedPassword();
        // DefinedPassword falls back to the power key when no other password is set, so equality
        // means that the user still has to choose one. The call also fills the device's stored
        // password, which lets SaveChain use it without handling SettingsError.
        if (std::string(defined.begin(), defined.end()) == PowerKeyText()) {
            Say(kChangePassword, kErrorCaption);
            return false;
        }
    } catch (const plat::SettingsError& e) {
        plat::prompts().Show(e.what(), kErrorCaption, plat::Icon::Error);
        return false;
    }
    return true;
}

void Mesadex_Params::SaveChain(const std::string& plain, bool copy) {
    // The plain and .enc forms are made in the private folder; of the chain's
    // files only P.encp reaches the chosen folder, so a plain program file
    // of the same name there is left alone.
    Intermediates t("save");
    // Set before saveProgram writes the text, so that the trimmed name is part of the saved
    // program.
    m_TestProgram->setProgramName(TrimBlanks(m_nameBox));
    std::ostringstream out;
    m_TestProgram->saveProgram(out);
    // The program is written to memory first, and a failure up to the final copy leaves the target
    // file as it was.
    if (!t.ok() || !plat::WriteFileAtomic(t.plain(), out.str(), 0600)) {
        Say(kEncodeFail, kErrorCaption);
        return;
    }
    plat::processClock().SleepMs(500);
    if (!progfile::Encrypt_file(t.plain())) {
        Say(kEncodeFail, kErrorCaption);
        return;
    }
    // Each stage is deleted as soon as the next one exists; the destructor of t covers the failure
    // paths.
    std::remove(t.plain().c_str());
    plat::processClock().SleepMs(1000);
    if (!progfile::Encrypt_PswFile(t.enc(), DefinedPassword())) {
        Say(kEncodePswFail, kErrorCaption);
        return;
    }
    std::remove(t.enc().c_str());
    const std::string target = plain + ".encp";
    if (!CopyWhole(t.encp(), target, 0644)) {
        Say(kEncodePswFail, kErrorCaption);
        return;
    }
    // A save leaves no .enc of the program beside its .encp (the working
    // file given to Preset included).
    std::error_code ec;
    if (std::filesystem::is_regular_file(plain + ".enc", ec)) std::remove((plain + ".enc").c_str());
    // With copy set, the result is also stored as the .encp of the working file given to Preset,
    // if there is one.
    if (!copy || m_FileName.empty()) return;
    plat::processClock().SleepMs(200);
    const std::string working = progfile::Dec_fileName(m_FileName);
    if (working.empty()) return;
    const std::string workingEncp = working + ".encp";
    // The first copy has already written this file when both names lead to it.
    if (SameFile(target, workingEncp)) return;
    if (!CopyWhole(target, workingEncp, 0644)) Say(kEncodePswFail, kErrorCaption);
}

void Mesadex_Params::button_saveas_Click() {
    if (!m_TestProgram || !SaveAllowed()) return;
    m_saveAsEnabled = false;
    const std::string chosen = plat::prompts().SaveFile({kSaveTitle, kSaveFilter, GetCurrentPath(), "", 0});
    m_host.BringToFront();
    if (!chosen.empty()) {
        std::string plain = progfile::Dec_fileName(chosen);
        // When Dec_fileName returns nothing for the chosen name, the ending is added here: "line1"
        // would then be saved as "line1.bvtp.encp".
        if (plain.empty()) plain = chosen + ".bvtp";
        SaveChain(plain, true);
    }
    m_saveAsEnabled = true;
}

void Mesadex_Params::button_save_Click() {
    if (!m_TestProgram || !SaveAllowed()) return;
    m_saveEnabled = false;
    const bool fromOpened = !m_NewFileName.empty();
    // An opened file takes precedence and is mirrored to the working file; otherwise the working
    // file is itself the target and needs no second copy.
    const std::string plain = progfile::Dec_fileName(fromOpened ? m_NewFileName : m_FileName);
    if (plain.empty())
        Say(kNoFileName, kErrorCaption);
    else
        SaveChain(plain, fromOpened);
    m_saveEnabled = true;
}

}  // namespace progedit
