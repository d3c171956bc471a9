#pragma once
// The device parameter editor: what the parameter window does once an
// owner shows it. It works on the window's headless core (DeviceParameters:
// the loader, the grid model, the pending table) and on the device object:
// loading a document with its password, saving a protected document,
// reading the parameters from the controller and writing them back to its
// RAM and, with the P-Flash box, into its parameter store, keeping the
// P-Flash parameters across an erase in a temporary document, refreshing
// the grids, copying them to the clipboard, editing cells under the
// protection levels, the password unlock and the keyboard commands.
//
// Messages go through plat::prompts(); dialogs, the please-wait window and
// the clipboard through the EditorServices. Runs on the window's thread;
// the two temporary-document handlers hand themselves over to it.
#include <cstdint>
#include <string>
#include <vector>

#include "editors/EditorServices.h"
#include "parameter_window/DeviceParameters.h"
#include "platform/SenderEvent.h"

class RandomAccessParameter;

namespace peditor {

// Fixed version texts of the tool, shown in the default comment of a saved
// document.
inline constexpr const char* kToolVersion = "1.4.12";
inline constexpr int kToolRevision = 792;

// Settings: the edition flag and the authentication text of temporary
// parameter documents.
inline constexpr const char* kProVersionSetting = "ProVersion";
inline constexpr const char* kTempFileAuthHashSetting = "TempFileAuthHash";

// The parameter named in the random-access list (or UID 198 of the
// UID-keyed list) that holds the customer password digest.
inline constexpr const char* kCustomerPasswordHash = "CustomerPasswordHash";
inline constexpr uint16_t kCustomerPasswordHashUid = 198;

// The longest wait for the controller to enter or leave flash mode.
inline constexpr int64_t kFlashModeTimeoutMs = 5000;

// Who asked for a Read or a Write: only the Write button copies the pending
// table into the device table first.
enum class Sender { ReadButton, WriteButton, Other };

// Keys the window handles itself.
enum class Key { Other, CtrlShiftP, CtrlC };

class DeviceParametersEditor {
public:
    using EventHandler = SenderEvent<DeviceParameters>::Handler;

    // The edition flag is read from the setting ProVersion ("1" or "true").
    DeviceParametersEditor(DeviceParameters& window, EditorServices& services);
    DeviceParametersEditor(const DeviceParametersEditor&) = delete;
    DeviceParametersEditor& operator=(const DeviceParametersEditor&) = delete;

    DeviceParameters& window() { return m_Window; }

    // ---- Control handlers ----
    void button_loadXML_Click();
    void button_saveFile_Click();
    void button_read_Click() { Read(Sender::ReadButton); }
    void button_write_Click() { Write(Sender::WriteButton); }
    void button_Flash_Click() {}
    void button_CopyToClipboard_Click();
    void button_wizard_Click();
    // The P-Flash box was changed by the user (its new state is in the
    // model).
    void checkBox_PFlash_CheckedChanged();
    void DeviceParameters_Activated();
    void DeviceParameters_Shown();
    // The user closes the window: it is hidden instead (returns true: the
    // close is cancelled).
    bool DeviceParameters_FormClosing();
    // The window's visibility (refreshGrids does nothing while hidden).
    void set_Visible(bool visible) { m_Visible = visible; }
    bool get_Visible() const { return m_Visible; }

    // ---- Public operations ----
    void refreshGrids();
    void readConfig();
    void CatchReadParam(Sender sender) { Read(sender); }
    void CatchWriteParam(Sender sender) { Write(sender); }
    void CatchStartParamsMode() { m_EventStartParamsMode.Raise(&m_Window); }
    void CatchStopParamsMode() { m_EventStopParamsMode.Raise(&m_Window); }
    // Set the P-Flash box without raising EventPFlashChecked or
    // EventPFlashUnChecked.
    void ChangePFlashCheckbox(bool check);
    bool get_ProVersion() const { return m_Window.get_ProVersion(); }
    void set_ProVersion(bool v) { m_Window.set_ProVersion(v); }
    bool get_RootMode() const { return m_Window.get_RootMode(); }
    bool get_PasswordValid() const { return m_Window.get_PasswordValid(); }

    // Keep the P-Flash parameters across an operation that erases them.
    // From another thread, each hands itself to the window's thread and
    // returns at once.
    void CatchSavePFlashToTmpFile(Sender sender);
    void CatchLoadTmpFileToPFlash(Sender sender);
    // The temporary document: the data folder, "Trevanic/Brisvane GUI/",
    // "param-fw-" + the computer's name + "-tmp.xmls".
    static std::string TempDocumentPath();

    // ---- Events (sender: the window) ----
    int add_EventStartParamsMode(EventHandler h) { return m_EventStartParamsMode.Add(std::move(h)); }
    void remove_EventStartParamsMode(int token) { m_EventStartParamsMode.Remove(token); }
    int add_EventStopParamsMode(EventHandler h) { return m_EventStopParamsMode.Add(std::move(h)); }
    void remove_EventStopParamsMode(int token) { m_EventStopParamsMode.Remove(token); }
    int add_EventPFlashChecked(EventHandler h) { return m_EventPFlashChecked.Add(std::move(h)); }
    void remove_EventPFlashChecked(int token) { m_EventPFlashChecked.Remove(token); }
    int add_EventPFlashUnChecked(EventHandler h) { return m_EventPFlashUnChecked.Add(std::move(h)); }
    void remove_EventPFlashUnChecked(int token) { m_EventPFlashUnChecked.Remove(token); }
    int add_EventPasswordValid(EventHandler h) { return m_Window.add_EventPasswordValid(std::move(h)); }
    void remove_EventPasswordValid(int token) { m_Window.remove_EventPasswordValid(token); }
    int add_EventRootValid(EventHandler h) { return m_Window.add_EventRootValid(std::move(h)); }
    void remove_EventRootValid(int token) { m_Window.remove_EventRootValid(token); }

    // ---- Documents ----
    // The plain text of a protected document, in memory. Throws
    // cfgdoc::DocumentError("Read failed with error: " ...); a file that does
    // not exist gives an empty text.
    static std::string decrypt_XMLSFile(const std::string& path);
    // The header's second child when it is MoreInfo, its fourth when it is
    // AuthenticationHash (upper case); else empty. Throws
    // cfgdoc::DocumentError("Corrupted file.") when the text does not parse.
    static std::string GetCommentFromXMLS(const std::string& text);
    static std::string GetPasswordFromXMLS(const std::string& text);
    // Write the grids as a protected document (the window's own writer).
    // names: when not null, only rows whose OriginalName is in the sorted
    // list. Throws cfgdoc::DocumentError with the writer's message.
    void SaveFile(const std::string& path, const std::vector<std::string>* names, const std::string& authHash,
                  const std::string& comment, unsigned mode = 0644);
    void SaveFile(const std::string& path, const std::string& authHash, const std::string& comment) {
        SaveFile(path, nullptr, authHash, comment);
    }
    void SaveFile(const std::string& path, const std::string& authHash) { SaveFile(path, nullptr, authHash, ""); }
    void SaveFile(const std::string& path) { SaveFile(path, nullptr, "", ""); }

    // ---- Password unlock ----
    void displayPasswordForm();
    static bool CstmPwdHash(const RandomAccessParameter& entry);

    // ---- Cell editing (slot and row of the grid on the selected tab) ----
    void dataGridView_CellBeginEdit(size_t slot, size_t row);
    // An empty value keeps the cell in edit with the row error "Value must
    // not be empty" (returns false); otherwise true.
    bool dataGridView_CellValidating(size_t slot, size_t row, const std::string& text);
    // The cell's new text is already in the model.
    void dataGridView_CellEndEdit(size_t slot, size_t row);
    // Returns true when the key was handled.
    bool DeviceParameters_KeyDown(Key key);
    // A tab index to its grid slot (by name; tabs before the Parameters
    // count map to the same slot); -1 when none.
    int getSelectedIndex(size_t tab) const;
    // A grid slot to the index of its tab page; 99 when it has none.
    int getTabsIndex(size_t slot) const;

    // The text Copy puts on the clipboard.
    std::string ClipboardText() const;

private:
    // Read and Write; Write returns true when every transfer succeeded.
    void Read(Sender sender);
    bool Write(Sender sender);
    // The P-Flash step of Read (op 0) and Write (op 1); true on success.
    bool PFlashStep(bool write);
    // Into flash mode (family S: flash access unlocked) or out of it;
    // protocol version 1 only.
    void SetFlashMode(bool on);
    // Waits until the controller reports the wanted mode (bounded);
    // false on time-out.
    bool WaitFlashMode(bool entered, ProgressWindow& progress);
    void PumpFor(int64_t ms);
    void ReadRandomAccess(bool limitFailures, bool storeErrorText);
    void TakeUsbDebugConfig();
    void Resize();
    bool PFlashChecked() const;
    void SetPFlashChecked(bool check);
    void EnableTransfers(bool enable);
    void SetWriteEnabled(bool enable);
    bool Attached() const;
    bool ProtocolOne() const;
    void ModelChanged();
    // Tab pages follow the visible rows of each grid.
    void KeepTabs();
    void LoadPath(const std::string& path);
    void MarkFingerprint(const std::string& path);
    void SaveCommand();

    DeviceParameters& m_Window;
    BrisvaneDevice& m_Device;
    EditorServices& m_Services;
    std::string m_PreviousCellValue;
    std::string m_lastLoadDir;
    std::string m_lastSaveDir;
    bool m_Visible = false;
    bool m_PFlashHandlerAttached = true;
    SenderEvent<DeviceParameters> m_EventStartParamsMode, m_EventStopParamsMode, m_EventPFlashChecked,
        m_EventPFlashUnChecked;
};

}  // namespace peditor
