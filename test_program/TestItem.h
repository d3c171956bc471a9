#pragma once
// The base of every test item: one step of a test program that runs against
// the one BrisvaneDevice and ends with a state, a four-digit error code and
// a short message. It holds the settings every item shares (names, sub-type,
// position, two limits, an option text), collects the item's console and
// log text during a run, drives the job view the owner hands in, and offers
// the device operations all items use: the model gate, the MOD_ mode
// commands and the headed-parameter accessors.
//
// Writing an item class
// ---------------------
// One file in test_program/items/ (header beside it when other code needs
// the class) and one line in items/Registry.cpp; see ItemFactory.h. The
// class derives from TestItem, has two constructors, one from a
// tp::ItemInit and the copy (each runs its own SetupDesc after the base's;
// the copy then keeps the copied settings, tp::KeepCopiedSettings),
// overrides Execute and, where it draws,
// PrepareEnv. Execute begins with BeginExecute (trace line, progress reset,
// model gate) and ends with SettleResult:
//
//     void NoiseTest::Execute() {
//         if (!BeginExecute("NoiseTest::Execute()", 14)) return;
//         raise_EventStartRun();
//         m_Result = kResultFail;  ... the job, Fail(code) on failure ...
//         SettleResult();
//         FullProgress();
//         raise_EventStopRun();
//     }
//
// Threads: Execute runs on the test program's worker thread. Every view
// call (SetProgress, ResetProgress, FullProgress, SetRichText) is carried
// out on the UI thread through plat::dispatcher() while the worker waits.
// Console, log, state and result fields are written only by the worker
// during a run and read by the engine on the same thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "parameters/XxmlStruct.h"
#include "platform/SenderEvent.h"
#include "test_program/JobView.h"

class BrisvaneDevice;

// A native window handle (0: none). Items that draw receive the program's
// window this way; the Qt code that owns the window turns it back into the
// widget.
using WindowHandle = std::uintptr_t;

namespace tp {
class JobSteps;

// What a new item is made from: its sub-type, place in the program, name,
// device and (for the classes that draw) the program's window.
struct ItemInit {
    uint32_t subType = 0;
    int32_t position = 0;
    std::string testName = "Default";
    BrisvaneDevice* device = nullptr;
    WindowHandle windowHandle = 0;
};
}  // namespace tp

// State of an item.
enum t_TState : int32_t { ItemIdle = 0, ItemPass = 1, ItemFail = 2, ItemError = 3 };

// An error code with its message.
struct ItemCode {
    uint32_t code;
    const char* message;
};

// Codes every item shares.
namespace itemcode {
inline constexpr ItemCode kOpenDeviceError{1001, "Open Device Error"};
inline constexpr ItemCode kLegacyModel{1002, "Not support legacy model"};
inline constexpr ItemCode kLoadGoldenFile{1003, "Load Golden File Error"};
inline constexpr ItemCode kUnknownDevice{1004, "Unknown Device"};
inline constexpr ItemCode kResetTimeout{1005, "Timeout to Reset Device"};
inline constexpr ItemCode kRebootTimeout{1006, "Timeout to Reboot Device"};
inline constexpr ItemCode kSecurityKey{1007, "Security Key Feedback Error"};
inline constexpr ItemCode kNotSupportModel{1008, "Not support this model"};
inline constexpr ItemCode kEnableFlash{1009, "Enable Flash Error"};
}  // namespace itemcode

// The working verdict of Execute (m_Result).
inline constexpr double kResultPass = 100;
inline constexpr double kResultFail = 999;

// The line end of the console and log texts of items and programs.
inline constexpr const char* kLineEnd = "\r\n";

// ---- Result lines of the test log and the console ----
inline constexpr const char* kEndLinePass = ">> PASS <<";
inline constexpr const char* kEndLineFail = ">> FAIL <<";
inline constexpr const char* kNullMessage = "(null)";
// The error code in decimal with at least four digits ("0007", "1902").
std::string CodeText(uint32_t code);
// ">>" + xmlType + ", " + xmlName + ", " + verdict + ", " + codeText + ", "
// + message + ", " + time. verdict is "PASS" or "FAIL".
std::string ResultLine(const std::string& xmlType, const std::string& xmlName, const std::string& verdict,
                       const std::string& codeText, const std::string& message, const std::string& time);

class TestItem {
public:
    using Event = SenderEvent<TestItem>;
    using EventHandler = Event::Handler;

    // State ItemIdle, the init's position, name and device, empty texts;
    // then SetupDesc of the sub-type.
    explicit TestItem(const tp::ItemInit& init);
    // Copy: the settings, state, code, message and device of the source;
    // empty log, console and document texts; the source's sub-type texts.
    TestItem(const TestItem& source);
    TestItem& operator=(const TestItem&) = delete;
    virtual ~TestItem();

    // ---- Virtual operations ----
    // Empty log and console, ItemIdle, result 0, code 0, message "".
    virtual void Reset();
    // The base only clears m_BypassRefImg: a plain TestItem never passes.
    virtual void Execute();
    // Prepares the windows an item draws into (on the UI thread, before the
    // run); empty in the base.
    virtual void PrepareEnv(WindowHandle panel, WindowHandle form, int32_t width, int32_t height);
    // The job view (nullptr: the null view).
    virtual void DefProgress(tp::JobView* view);
    virtual void DefConnection(WindowHandle button);
    // count steps of the bar, each followed by waittime ms when above 0;
    // then the UI thread's pending work is run.
    virtual void SetProgress(int32_t count, int32_t waittime);
    virtual void ResetProgress(int32_t step, int32_t max);
    virtual void FullProgress();
    // Appends value (and a line end when newline) to the console text and
    // shows the whole console text in the pane.
    virtual void SetRichText(const std::string& value, bool newline);
    virtual void Dispose(bool disposing);
    void Dispose() { Dispose(true); }

    // The descriptive texts of the sub-type; stores the sub-type and turns
    // console and log output on. Not virtual: every class has its own.
    void SetupDesc(uint32_t SubType);

    // ---- Accessors ----
    t_TState getState() const { return m_TestState; }
    t_TState get_State() const { return m_TestState; }
    void set_State(t_TState s) { m_TestState = s; }
    // "Idle", "Pass", "Fail", "Error"; "Unkown" for any other value.
    std::string get_sState() const;
    static std::string StateText(int32_t state);
    const std::string& getTestType() const { return m_Type; }
    const std::string& get_Type() const { return m_Type; }
    void setTestType(const std::string& v) { m_Type = v; }
    const std::string& getTestName() const { return m_TestName; }
    void setTestName(const std::string& v) { m_TestName = v; }
    const std::string& getXmlTestType() const { return m_XML_TestType; }
    const std::string& get_XML_TestType() const { return m_XML_TestType; }
    void set_XML_TestType(const std::string& v) { m_XML_TestType = v; }
    const std::string& getXmlTestName() const { return m_XML_TestName; }
    const std::string& get_XML_TestName() const { return m_XML_TestName; }
    void set_XML_TestName(const std::string& v) { m_XML_TestName = v; }
    const std::string& getLogContent() const { return m_LogContent; }
    const std::string& getConsole() const { return m_Console; }
    bool getEnConsole() const { return m_enConsole; }
    bool get_enConsole() const { return m_enConsole; }
    void setEnConsole(bool v) { m_enConsole = v; }
    void set_enConsole(bool v) { m_enConsole = v; }
    bool getEnLog() const { return m_enLog; }
    bool get_enLog() const { return m_enLog; }
    void setEnLog(bool v) { m_enLog = v; }
    void set_enLog(bool v) { m_enLog = v; }
    double getLowLimit() const { return m_LowLimit; }
    double get_LowLimit() const { return m_LowLimit; }
    void setLowLimit(double v) { m_LowLimit = v; }
    void set_LowLimit(double v) { m_LowLimit = v; }
    double getHighLimit() const { return m_HighLimit; }
    double get_HighLimit() const { return m_HighLimit; }
    void setHighLimit(double v) { m_HighLimit = v; }
    void set_HighLimit(double v) { m_HighLimit = v; }
    const std::string& getStrValue() const { return m_StrValue; }
    const std::string& get_StrValue() const { return m_StrValue; }
    void setStrValue(const std::string& v) { m_StrValue = v; }
    void set_StrValue(const std::string& v) { m_StrValue = v; }
    uint32_t get_SubType() const { return m_SubType; }
    void set_SubType(uint32_t v) { m_SubType = v; }
    void setSubType(uint32_t v) { m_SubType = v; }
    int32_t get_Position() const { return m_Position; }
    void set_Position(int32_t v) { m_Position = v; }
    const std::string& get_Description() const { return m_Description; }
    double get_Result() const { return m_Result; }
    uint32_t get_TestSequence() const { return m_TestSequence; }
    void set_TestSequence(uint32_t v) { m_TestSequence = v; }
    uint32_t get_Errorcode() const { return m_ErrorCode; }
    void set_Errorcode(uint32_t v) { m_ErrorCode = v; }
    const std::string& get_ErrorMsg() const { return m_ErrorMsg; }
    void set_ErrorMsg(const std::string& v) { m_ErrorMsg = v; }
    BrisvaneDevice* get_Device() const { return m_BrisvaneDevice; }
    void set_Device(BrisvaneDevice* d) { m_BrisvaneDevice = d; }
    WindowHandle get_MainFormHandle() const { return m_MainFormHandle; }
    void set_MainFormHandle(WindowHandle h) { m_MainFormHandle = h; }
    bool get_Chk_XMLSID() const { return m_Chk_XMLSID; }
    bool get_BypassRefImg() const { return m_BypassRefImg; }
    // 8-bit text to program text.
    static std::string cppStr2NetStr(const char* s);
    // The engine hands in its configured ids before each run.
    void GetVidPid(double vid, double pid);

    // ---- Events (sender: the item) ----
    int add_EventMonitorReset(EventHandler h) { return m_EventMonitorReset.Add(std::move(h)); }
    void remove_EventMonitorReset(int token) { m_EventMonitorReset.Remove(token); }
    int add_EventStartRun(EventHandler h) { return m_EventStartRun.Add(std::move(h)); }
    void remove_EventStartRun(int token) { m_EventStartRun.Remove(token); }
    int add_EventStopRun(EventHandler h) { return m_EventStopRun.Add(std::move(h)); }
    void remove_EventStopRun(int token) { m_EventStopRun.Remove(token); }
    // After the item opened the debug stream / when it has finished / once
    // per poll round while it waits for the controller after a reset.
    void raise_EventStartRun() { m_EventStartRun.Raise(this); }
    void raise_EventStopRun() { m_EventStopRun.Raise(this); }
    void raise_EventMonitorReset() { m_EventMonitorReset.Raise(this); }
    // Re-raises EventMonitorReset of this item.
    void CatchMonitorReset(TestItem* sender);

    // The slot of name in the page table, storing it in the first free slot
    // ("NA") when it is not there; a full table stores it in slot 0.
    int32_t AddPage(const std::string& name);

    // ---- Device operations ----
    // True when the controller is usable: families T and R need the custom
    // and the touch channel attached, S and U the touch channel; all of
    // them the boot-ready flag. Otherwise the console gets "No Brisvane
    // device connected", the state becomes ItemError and the answer false.
    bool CheckDevice();
    // 0: the recovery device or family S; 1: no usable device; 5 R, 3 U, 4 T.
    int32_t CheckModel();

    // Mode commands (trace line "ExecItem::<name>()" first).
    // Flash mode on/off (T, R: command 6; S: the flash engine's unlock /
    // lock), then the wait for the controller's flash mode. 0, the engine's
    // result, kFlashModeTimeout when the mode never came, -1 for other
    // families.
    int32_t MOD_EnableFlash();
    int32_t MOD_DisableFlash();
    // Protocol version 1 only (-1 otherwise); each then waits 100 ms. 0, or
    // kCommandNotSent when the command could not be sent.
    int32_t MOD_EnableTouch();
    int32_t MOD_DisableTouch();
    int32_t MOD_EnableReport();
    int32_t MOD_RestartDevice();
    // Command 9 with the soft-reset guard; protocol version 1 only.
    int32_t MOD_SoftReset();
    // T and U: command 16 with the low byte of Index, then 150 ms; with
    // Updated the device's image source becomes Index. -1 for others.
    int32_t MOD_SetImageSrc(int32_t Index, bool Updated);

    // The result of a flash-mode wait that ran out (the controller never
    // reported the mode asked for); callers report it as kEnableFlash.
    static constexpr int32_t kFlashModeTimeout = 1009;
    // A mode command that could not be sent.
    static constexpr int32_t kCommandNotSent = 6;
    // How long the flash-mode wait polls.
    static constexpr int64_t kFlashModeWaitMs = 5000;

    // "Phy_X1", "Phy_Xn", "Phy_Y1", "Phy_Yn", "Phy_Frmbuf_W", "Phy_Frmbuf_H".
    void MOD_GetPhyParams(uint16_t& firstCS, uint16_t& lastCS, uint16_t& firstCD, uint16_t& lastCD,
                          uint16_t& frameWidth, uint16_t& frameHeight);
    // The headed parameter of UID Index: "0x..." hexadecimal, else signed
    // decimal kept as its bit pattern; unknown UID or unreadable text 0.
    uint32_t MOD_GetUInt32(int32_t Index);
    uint16_t MOD_GetUInt16(int32_t Index);
    // "0x" + 8 upper-case digits / "0x" + at least 4 / signed decimal. An
    // unknown UID changes nothing.
    void MOD_SetUInt32(int32_t Index, uint32_t v);
    void MOD_SetUInt16(int32_t Index, uint32_t v);
    void MOD_SetInt16(int32_t Index, int32_t v);

    // ---- Parameter documents (TestItem_Documents.cpp) ----
    // Read a document file (".xmls" decrypted in memory with DocumentKey)
    // into the device table and, on success, into p_NewStruct. Boxes for
    // every refusal; false without a box when the table is empty or the
    // file does not exist. A file that cannot be read or decrypted throws
    // cfgdoc::DocumentError. ErrReject has no effect.
    bool LoadXMLS(const std::string& p_FileName, bool CalibData, bool pChkID, const std::string& p_AuthenticationHash,
                  bool ErrReject, XXMLSTRUCT& p_NewStruct);
    // p_NewStruct = p_OldStruct with every Data text taken from the
    // controller's current values. A row the table does not know throws
    // ParametersError.
    bool SaveXMLSStruc(bool CalibData, const std::string& p_AuthenticationHash, XXMLSTRUCT p_OldStruct,
                       XXMLSTRUCT& p_NewStruct);
    // Write the record as a protected document whatever the extension; the
    // old file stays as it was when the write fails. CalibData has no effect.
    bool SaveXMLS(const std::string& p_FileName, bool CalibData, const std::string& p_AuthenticationHash,
                  XXMLSTRUCT p_Struct);
    // True when the two records agree (Description, Protect and DisplayName
    // are not compared; Data not where the new record is "Internal").
    bool CompareIniStruc(XXMLSTRUCT p_OldStruct, XXMLSTRUCT p_NewStruct);
    // The name of the plain copy of a ".xmls" file (the given path for any
    // other name). The copy is held in memory by the item, never written;
    // a read or decryption failure throws cfgdoc::DocumentError.
    std::string decrypt_XMLSFile(const std::string& p_EncryptedFilePath);
    // Program text to 8-bit text.
    static void MarshalString(const std::string& s, std::string& os);
    // Single-DES file operations (key and IV: settings DesFileKey and
    // DesFileIV). Nothing in the program calls them.
    std::string decrypt_XMLSFile_Crypto(const std::string& p_EncryptedFilePath);
    bool encrypt_XMLSFile_Crypto(const std::string& p_DecryptedFilePath, const std::string& p_OutputFilePath);

    // ---- Parameter-store backup and restore (TestItem_Backup.cpp) ----
    // The parameters of P-Flash, RAM and random-access memory into the
    // temporary backup document; codes from BaseCode (1900: 1912..1919).
    bool BackupConfig(int32_t BaseCode);
    // The backup document back into RAM, random-access memory and P-Flash,
    // read back and compared; codes from BaseCode (1900: 1921..1931). The
    // backup document is deleted only when the restore passed.
    bool RestoreConfig(bool CalibData, bool pChkID, int32_t BaseCode);
    // The folder holding the "conf" templates (empty: the executable's
    // folder). The main window sets it at start-up.
    static void set_ProgramDir(const std::string& dir);
    static std::string get_ProgramDir();
    // The backup document: documents folder + "/param-fw-" + computer name
    // + "-tmp.xmls".
    static std::string BackupFilePath();
    // The read-back document of a restore: documents folder +
    // "/tmpRestoreData.xml".
    static std::string RestoreDataFilePath();

protected:
    // ---- Helpers of the derived classes ----
    // The start of every Execute: trace line, ResetProgress(1, progressMax),
    // code 0, message "", SetProgress(1, 100), the model gate. False when
    // the gate refused (1001 or 1008 set, bar filled): Execute returns.
    bool BeginExecute(const std::string& trace, int32_t progressMax);
    // The end of Execute: ItemPass when m_Result is 100, else ItemFail;
    // m_Result back to 0.
    void SettleResult();
    // m_Result 999 with the code and its message.
    void Fail(const ItemCode& code);
    void SetError(const ItemCode& code);
    // A line of the console text ("Warning: ..." lines): text + line end.
    void ConsoleLine(const std::string& text);
    // A stage: SetRichText(text, true).
    void Stage(const std::string& text) { SetRichText(text, true); }
    // One progress stage: SetProgress(1, 100).
    void Progress() { SetProgress(1, 100); }
    // Pause on the process clock.
    static void Pause(int64_t ms);
    // Run the UI thread's pending work (nothing off the UI thread).
    static void PumpMessages();
    // Run fn on the UI thread with the job view and wait for it.
    void OnView(const std::function<void(tp::JobView&)>& fn);
    BrisvaneDevice& Device() const { return *m_BrisvaneDevice; }

    // ---- Fields ----
    std::array<std::string, 30> m_TabPages;
    std::string m_HeaderInnerText;
    bool m_Save_DisplayName = false;
    std::string m_HashFromXML, m_AuthenticationHash, m_MoreInfo;
    bool m_Chk_XMLSID = false;
    bool m_BypassRefImg = false;
    WindowHandle m_MainFormHandle = 0;

    t_TState m_TestState = ItemIdle;
    int32_t m_Position = 0;
    std::string m_Description;
    std::string m_Type;
    std::string m_TestName;
    std::string m_LogContent;
    bool m_enLog = true;
    std::string m_Console;
    bool m_enConsole = true;
    uint32_t m_SubType = 0;
    double m_LowLimit = 0;
    double m_HighLimit = 0;
    double m_Result = 0;
    std::string m_StrValue;
    tp::JobView* m_View = nullptr;
    WindowHandle m_startAlgo = 0;
    uint32_t m_TestSequence = 0;
    uint32_t m_ErrorCode = 0;
    std::string m_ErrorMsg;
    std::string m_XML_TestType;
    std::string m_XML_TestName;
    double m_DefinedPID = 0;
    double m_DefinedVID = 0;
    BrisvaneDevice* m_BrisvaneDevice = nullptr;

private:
    friend class tp::JobSteps;

    // The steps of BackupConfig and RestoreConfig (TestItem_Backup.cpp).
    // base is the operation's code base: a step that fails sets the code
    // base + its offset, with the console line when there is one.
    void FailBackupStep(int32_t base, int32_t offset, const char* message, const std::string& line);
    void FailStoreStep(int32_t base, int32_t offset, const char* message, const char* text, int32_t n);
    bool BackupControllerIsAuthentic();
    bool LoadBackupTemplate(int32_t base, XXMLSTRUCT& templateRecord);
    void ReadStoreIntoMemory(int32_t base, tp::JobSteps& steps);
    void ReadWorkingParametersTwice(int32_t base);
    void SaveBackupDocument(int32_t base, const XXMLSTRUCT& templateRecord);
    void LoadBackupDocument(int32_t base, bool CalibData, bool pChkID, XXMLSTRUCT& backup);
    void WriteWorkingParameters(int32_t base);
    void RewriteStore(int32_t base, tp::JobSteps& steps);
    void ReadStoreBack(int32_t base, tp::JobSteps& steps);
    void ReadRamImageBack(int32_t base);
    void SaveReadBackDocument(int32_t base, bool CalibData, const XXMLSTRUCT& backup, XXMLSTRUCT& readBack);
    void CompareReadBackWithBackup(int32_t base, bool checkedId, const XXMLSTRUCT& backup, const XXMLSTRUCT& readBack);

    // Flash mode on (true) or off through the family's command, then the wait.
    int32_t SwitchFlash(bool on);
    int32_t WaitFlashMode(bool on);
    // A protocol-1 command with its 100 ms pause.
    int32_t Protocol1Command(const char* name, uint8_t cmd, uint16_t value);

    Event m_EventMonitorReset, m_EventStartRun, m_EventStopRun;

    // The plain copy decrypt_XMLSFile made, under the name it reported.
    struct PlainCopy {
        std::string name;
        std::string text;
    };
    PlainCopy m_PlainCopy;
    // What LoadXMLS does once it holds a document's plain text (the file
    // read and decrypted): the document planned and applied to the device
    // table; storedBytes is what the fingerprint is taken over.
    bool LoadXMLSText(const std::string& p_FileName, const std::string& plain, const std::string& storedBytes,
                      bool CalibData, bool pChkID, const std::string& p_AuthenticationHash, XXMLSTRUCT& p_NewStruct);
    // A box through the prompt service, on the UI thread.
    static void ShowBox(const std::string& text, const std::string& caption, bool error);
};
