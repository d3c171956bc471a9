#pragma once
// The main window's core: its constructor is the start-up sequence of the
// configuration tool. It titles the window, sets the delay factor, takes in
// the command line, binds the console in batch mode, creates the device
// object, the parameter window object and the test program, connects the
// controller and places the window; in batch mode it then runs the one
// batch command. A run that ends during start-up (every batch run, a
// parameter error, a failure) leaves its exit status for main to return;
// windowed mode leaves none and main runs the window.
//
// The controls of the window are plain state here (texts, enabled and
// visible flags); the Qt window shows them. The connection operations
// (connectDevice, CheckDeviceConnect, DeviceDisconnect, ...) are in
// MainFormConnect.cpp, the batch commands in MainFormBatch.cpp.
#include "controller/BrisvaneDevice.h"
#include "controller/Touches.h"
#include "controller/usbHidCommunication.h"
#include "platform/SenderEvent.h"
#include "shell/CommandLine.h"
#include "shell/RebootHandshake.h"
#include "shell/MainWindowCore.h"
#include "test_program/TestProgram.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DeviceParameters;

namespace BrisvaneGUI {

inline constexpr const char* kTitleName = "KVX431X(S) KITWELL";
inline constexpr const char* kTitleVersion = "V1.0.2.2";

// "KVX431X(S) KITWELL - V1.0.2.2" + suffix (" (WIN 8)" or " (WIN 7)").
std::string MainWindowTitle(const std::string& suffix);

struct WindowGeometry {
    int width = 0, height = 0, left = 0, top = 0;
};

// The window keeps its fixed 501 x 622 pixels whatever size is requested
// from the screen, and is centred on the primary screen.
inline constexpr int kWindowWidth = 501;
inline constexpr int kWindowHeight = 622;
WindowGeometry PlaceMainWindow(int screenWidth, int screenHeight);

// What the program around the core provides.
struct StartupHost {
    std::string titleSuffix;
    // Primary screen size in pixels; 0 x 0 when there is no display.
    int screenWidth = 0;
    int screenHeight = 0;
    // The program folder (config.ini, the "conf" folder of the templates);
    // empty: the executable's folder.
    std::string programDir;
};

// One control of the window as state.
struct Control {
    std::string Text;
    bool Enabled = true;
    bool Visible = true;
    bool Checked = false;
};

// One entry of the connection candidates: the ids written into the
// parameter table's USB holders before the search.
struct ConnectionCandidate {
    uint32_t vid = 0;
    uint32_t pid = 0;
    uint32_t pidDbg = 0xFFFF;
    // The device-path filter of the command line applies (the test
    // program's defined ids only).
    bool filtered = false;
};

// Settings of the three built-in controller identities (the first three
// connection candidates):
// "Controllers.VendorId<n>" (the same keys the HID layer and the udev rules
// use) and "Controllers.ProductId<n>", hexadecimal. An entry without a
// vendor id is not searched.
inline constexpr const char* kProductIdSettings[] = {"Controllers.ProductId1", "Controllers.ProductId2",
                                                     "Controllers.ProductId3"};

// Chip model code of GetChipModel for a legacy device (firmware id 0) with
// the test program's defined ids; each family's code is its strategy's
// chipModel().
inline constexpr uint32_t kModelLegacy = 0x999;

// Console pane and box texts of the connection.
inline constexpr const char* kOpening = "Opening ...";
inline constexpr const char* kClosing = "Closing ...";
inline constexpr const char* kUnloadDevice = "Unload device !";
inline constexpr const char* kUnknownDevice = "UnKnow device !";
inline constexpr const char* kNotSupport = "Not Support";
inline constexpr const char* kGoodDevice = "\r\nYou have connected a good device !";
inline constexpr const char* kNotStable = "\r\nWarning: get device status is not stable !";
inline constexpr const char* kFirmwareIdFail = "\r\nWarning: get Firmware ID is fail !";
inline constexpr const char* kNotBrisvane =
    "\r\nYou have connected an unkown device, please plug in the brisvane device. Thank you.";
inline constexpr const char* kWarningCaptionLegacy = "Brisvane Warning: Legacy device";
inline constexpr const char* kWarningCaptionUnknown = "Brisvane Warning: Unknown device";
inline constexpr const char* kLegacyDeviceText =
    "You have connected a legacy device, please choose the right configuration file. If it's the wrong file, a "
    "crash would happen.";
inline constexpr const char* kUnknownTemplateText =
    "You have connected an unkown device, please choose the right configuration file. If it's the wrong file, a "
    "crash would happen.";
inline constexpr const char* kAccessFailText = "Exception: Access the device is fail, a crash would happen !";
inline constexpr const char* kTemplateDialogTitle = "Load Configuration file";
inline constexpr const char* kTemplateDialogFilter = "All files (*.*)|*.*";

// Batch result lines.
inline constexpr const char* kDeviceNotFound = "Device not found !";
inline constexpr const char* kEnterRecovery = "Enter the recovery mode !";

// "Vid: 1A2B     Pid: 0001": each id as at least four upper-case
// hexadecimal digits.
std::string VidPidLine(uint32_t vid, uint32_t pid);
// "FWID: 37     XML_ID1: 0012     XML_ID2: ABCD"; a fingerprint that is
// not there is printed as nothing.
std::string IdentityLine(uint32_t firmwareId, const std::optional<int32_t>& id1, const std::optional<int32_t>& id2);

class MainForm {
public:
    MainForm(const std::string& ProBatchFile, const std::string& ProBatchFlag, const std::string& ProBatchFlag2,
             const std::string& strVid, const std::string& strPid, const std::string& uniqueId,
             const StartupHost& host);
    MainForm(const Arguments& args, const StartupHost& host)
        : MainForm(args[0], args[1], args[2], args[3], args[4], args[5], host) {}
    ~MainForm();
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Set when the run ended during start-up: the status to exit with.
    std::optional<int> ExitStatus() const { return m_exitStatus; }
    // The window title.
    const std::string& Text() const { return m_Text; }
    // Size and place on the screen (set when there is a screen).
    std::optional<WindowGeometry> Bounds() const { return m_Bounds; }

    // ---- Connection and identity display ----
    // Find, open and identify the controller, check it, load its template
    // and read its hardware id and serial number. promptUser has no effect.
    bool connectDevice(bool promptUser);
    // connectDevice plus the refresh after it (touch reporting, the
    // configuration image, the identity boxes).
    bool CheckDeviceConnect();
    // Close everything and reset the identity.
    void DeviceDisconnect();
    // Read the configuration image; on success size the image buffers.
    bool updateMainForm();
    // 0, 1, 2: empty the boxes with "Unload device !", "Closing ..." or
    // "Opening ..."; 3: show the connected model.
    void updateModelStatus(int status);
    uint32_t GetChipModel();
    // The window's firmware text: "" for firmware id 0, e.g. "S1.3.30 (r4095)".
    std::string fwIdString() const;
    // Refresh hardware id, serial number and the two fingerprints.
    void function_GetXMLID();
    // The end of connectDevice once the controller is identified and
    // accepted: find, decrypt and load its template, open the random-access
    // channel and read hardware id and serial number. Any failure shows the
    // access box, closes the device and gives false.
    bool LoadConfiguration(uint32_t vid, uint32_t pid, const std::string& filter);
    // The connection candidates in the order they are tried: the three
    // built-in identities (nullopt for one without a configured vendor id),
    // the recovery device, the test program's defined ids.
    std::vector<std::optional<ConnectionCandidate>> ConnectionCandidates() const;

    // ---- Batch commands ----
    void Console_Bin_Update(const std::string& fileName, int32_t flag);
    void Console_Xml_Update(const std::string& fileName, int32_t flag);
    void Console_Info_Update(const std::string& fileName, int32_t flag);

    // 0: the progress bar, no lamp; 1: the green lamp; 2: the red lamp.
    void SetProgress(int iStatus);

    // ---- Jobs and the reboot handshake ----
    // Raises EventCatchExecute, then yields and runs the UI thread's
    // pending work once.
    void ThreadRun();
    // Handler of EventCatchExecute: on the UI thread runs the test program
    // (disconnect-when-done, batch mode, no-stop flag) until its worker has
    // ended; from another thread it posts itself to the UI thread.
    void CatchExecute(MainForm* sender);
    // Handler of the test program's EventTPMonitorReset (raised on the
    // job's worker once per poll round of a reset wait): on the UI thread
    // reconnects only while the handshake cell still reads
    // REBOOT_WAIT_ARRIVAL or REBOOT_RECONNECT_FAILED (a posted request may
    // find the wait already answered); from another thread it posts itself
    // there.
    void CatchMonitorReset(TestProgram* sender);
    int add_EventCatchExecute(SenderEvent<MainForm>::Handler h) { return m_EventCatchExecute.Add(std::move(h)); }
    void remove_EventCatchExecute(int token) { m_EventCatchExecute.Remove(token); }
    // The window's handle as the test program and its items receive it.
    WindowHandle Handle() const { return reinterpret_cast<WindowHandle>(this); }
    // The window procedure: device-change notifications and raw input of
    // the channels arrive here, and the ticks of an armed reboot handshake
    // (MainFormHandshake.cpp).
    void WndProc(const Message& m);
    // Called on the UI thread with each answer the window procedure gives
    // an armed handshake (22, 23, 12, 99).
    std::function<void(int32_t answer)> OnHandshakeAnswer;
    // A job of the window or a batch command is running.
    bool JobRunning() const;

    std::string ProBatchFile, ProBatchFlag, ProBatchFlag2;
    std::unique_ptr<BrisvaneDevice> m_BrisvaneDevice;
    std::unique_ptr<DeviceParameters> DeviceParameters_wnd;
    std::unique_ptr<TestProgram> m_TestProgram;
    std::string m_XMLConfigPath;
    std::unique_ptr<TouchesContainer> m_Touches, m_prevTouches;
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    const int marginTouchWindow = 15;
    const int marginExtWindow = 20;
    // A file to delete when the window is disposed; nothing assigns it.
    std::string p_FilePath;

    // ---- Controls ----
    Control textBox_SN, textBox_HWID, textBox_XmlID1, textBox_XmlID2, textBox_Model;
    Control textBox_Xml, textBox_Bin;
    Control button_Xml_Update{"UPDATE"}, button_Xml_Compare{"COMPARE"}, button_Bin_Update{"UPDATE"},
        button_Bin_Compare{"COMPARE"};
    Control radioButton1, radioButton2, radioButton3;  // update kind of the XML group
    Control checkBox1, checkBox2;                      // "Restore PFlash", "Reboot Device"
    Control checkBox3, checkBox4;                      // the two "Compare will bypass" boxes
    Control StartAlgo;                                 // "OPEN" / "CLOSE"
    Control richTextBox_Console;                       // the console pane
    Control progressBar_Main, pictureBox_Green, pictureBox_Red;
    ProgressBarState progressBar;  // value and range of progressBar_Main
    Control MainTimer;
    // Full paths of the chosen configuration and firmware files.
    std::string m_XmlFullName, m_BinFullName;

    // ---- The window's handlers and jobs (MainFormWindow.cpp) ----
    // OPEN or CLOSE.
    void StartAlgo_Click();
    // The four jobs; a job asked for while one runs is refused.
    void button_Xml_Update_Click();
    void button_Xml_Compare_Click();
    void button_Bin_Update_Click();
    void button_Bin_Compare_Click();
    // Choose the group's file in the file dialog.
    void textBox_Xml_DoubleClick();
    void textBox_Bin_DoubleClick();
    // A click selects the update kind and unchecks the other two.
    void radioButton1_Click();
    void radioButton2_Click();
    void radioButton3_Click();
    // While no job runs: raw input registered, the test program made anew.
    void MainForm_Activated();
    // The preferences file (the parameter table's USB id holders).
    void readPidVidFromFile();
    void writePidVidToFile(bool seconddev);
    // Closes this process's window titled "ShowTouchData"; true when found.
    bool FindTouchDialog();
    // The test program's view over the progress bar and the console pane.
    tp::JobView& JobView() { return m_jobView; }
    // Job mode (3 configuration, 0 firmware), sub-type and file of the last
    // job.
    int32_t m_TypeIsXml = 0;
    int32_t m_SubType = 0;
    std::string m_EntryFile;
    WindowHooks hooks;

private:
    // A first argument on the command line makes the run one batch command.
    bool BatchMode() const { return !ProBatchFile.empty(); }

    // The start-up sequence, in the order StartUp runs it.
    void StartUp(const std::string& strVid, const std::string& strPid, const std::string& uniqueId,
                 const StartupHost& host);
    // The title, the program folder (also the test items'), the OPEN button,
    // both lamps off.
    void TitleTheWindow(const StartupHost& host);
    // Timer stopped, both file boxes empty, every job control disabled,
    // "Update All" selected, no file remembered.
    void ClearJobControls();
    // Batch mode, the VID/PID flag and the device-path filter of the command
    // line; no-stop off and console output on.
    void TakeCommandLine(const std::string& strVid, const std::string& strPid, const std::string& uniqueId);
    // The device object, its channels reporting device changes to this
    // window.
    void CreateDevice();
    // The parameter window object over the device; no template, identity 0.
    void CreateParameterWindow();
    // The test program over the device, with this window's handle.
    void CreateTestProgram();
    // The controller ids the test program looks for: those of the command
    // line (a malformed one is a parameter error) or those of config.ini.
    void TakeControllerIds(const std::string& strVid, const std::string& strPid);
    // The test program's defined VID and PID from the command line's ids
    // taken at start-up, or from config.ini.
    void DefineControllerIds();
    // The window reconnects when a job's reset wait asks.
    void SubscribeToMonitorReset();
    // That, and the jobs' EventCatchExecute running the test program.
    void SubscribeToJobEvents();
    // "Opening ..." twice, half a second each.
    void ShowOpening();
    // The connection attempts of the start-up.
    void ConnectAtStartUp();
    // What the start-up found: the firmware revision, or in batch mode the
    // recovery mode or "Device not found !" (which ends the run).
    void ReportStartUpConnection();
    // The two touch frames, sized by the controller's contact count.
    void CreateTouchFrames();
    // Size and centre the window on the screen there is, then let pending
    // work run.
    void PlaceWindow(const StartupHost& host);
    // No reboot handshake is under way.
    void ClearRebootHandshake();

    void Dispose();
    // Ends the run with status: the constructor returns with it set.
    [[noreturn]] void EndRun(int status);
    [[noreturn]] void ParameterError();
    // A failure's own text: a console line in batch mode, else a box.
    void ReportFailure(const std::string& text);

    // ---- Connection steps (connectDevice runs them in this order) ----
    // The ids the controller was opened with and the device-path filter
    // that found it.
    struct OpenedController {
        uint32_t vid = 0, pid = 0;
        std::string filter;
    };
    // The touch channel of the first connection candidate that opens
    // (its ids written into the parameter table); nullopt when none does.
    std::optional<OpenedController> OpenFirstCandidate();
    // Half a second, then the device node must be stable; else the
    // warning, the device closed, false.
    bool DeviceNodeIsStable();
    // The firmware id and the rest of the identity read; false (the
    // warning, the device closed) when the channel has no feature reports.
    bool IdentifyController();
    // Only a controller that passes the authenticity check goes on; else
    // the warning, the device closed, false.
    bool RequireAuthenticity();
    // The vendor channel, for the families that stream through it.
    void OpenVendorChannel(const OpenedController& opened);
    // The template found, chosen when missing, decrypted and loaded; the
    // random-access channel opened; hardware id and serial number read.
    // Throws on any failure.
    void LoadTemplateAndIdentity(uint32_t vid, uint32_t pid, const std::string& filter);
    // m_XMLConfigPath: the template of the controller's revision (or the
    // nearest below), or the file the user picks for a legacy device; the
    // flash engine's packets set for the firmware.
    void FindTemplate();
    // m_XMLConfigPath decrypted and loaded into the device model.
    void LoadTemplate();
    void OpenRandomAccessChannel(uint32_t vid, uint32_t pid, const std::string& filter);
    // After connectDevice (CheckDeviceConnect): touch reports to this
    // window and touch reporting on; the vendor stream started for the
    // families that have one; the configuration image read.
    void StartTouchReporting();
    void StartVendorStreaming();
    void ReadConfigurationImage();
    // The debug stream opened from the closed state.
    void OpenDebugStream();
    // DeviceDisconnect: touch reporting off and the template forgotten;
    // every channel detached; the identity and the flash engine's packet
    // choice reset.
    void StopTouchReporting();
    void DetachChannels();
    void ForgetIdentity();
    // function_GetXMLID: the SN and HW boxes; the two fingerprint texts.
    void ShowHardwareIdentity();
    std::pair<std::string, std::string> FingerprintTexts(bool touchAttached) const;
    // The access box, the device closed, false.
    bool FailConnection(const std::string& cause);
    // Why a connection attempt of the start-up left the controller
    // unusable, for the line on standard error that goes with "Device not
    // found !"; empty when no controller was found at all.
    std::string m_connectFailure;
    // Choose a template file in the dialog of the connection after a
    // warning box; m_XMLConfigPath is set on OK.
    void ChooseTemplate(const char* caption, const char* text);
    // Open or close the controller's debug stream (the family's way).
    void DebugInterface(bool open);
    // The fingerprint of the parameter table, when the table has it.
    std::optional<int32_t> Fingerprint(const char* name) const;
    void EnableXmlGroup(bool enabled);
    void EnableBinGroup(bool enabled);

    // Batch.
    [[noreturn]] void RunBatchCommand();
    // The result line a batch run still owes should a controller that
    // vanishes end it with an exception: "Device not found !" from the
    // connection on, the command's fail line while a command runs, empty
    // once the command's result lines are out.
    std::string m_batchFailLine;
    // After a failed job: the job's end line, its item's code and message
    // (">> FAIL <<, 1902, Open File Error") on standard error.
    void ReportJobFailure();
    // The sub-flag of the command line for the firmware or configuration
    // command (a malformed one is a parameter error).
    int32_t BatchSubFlag();
    // The start of every batch command: the job frame opened and the
    // authenticity check. False when the controller is not accepted.
    bool BeginBatchCommand(bool firmwareCommand);
    void EndBatchCommand();
    // " ", the VID/PID line, the identity line, " ".
    void PrintIdentityLines();
    // The one-item job of a batch command; the test program's state after
    // it (2: pass).
    int RunKitwellJob(int32_t mode, int32_t subType, const std::string& file);

    // The job frame the window and the batch commands share: the one-item
    // job with the view and the connect button, a test-log lot when asked,
    // run through ThreadRun; the test program's state after it.
    int RunJob(int32_t mode, int32_t subType, const std::string& file, bool startLot);
    // The window's job: frame, authenticity check, job, lamp, controls.
    void RunWindowJob(bool xml, bool compare);
    // The job frame opened: handshake idle, job flag set, controls disabled,
    // progress bar shown.
    void BeginWindowJob();
    // Wake the controller and run its authenticity check; true when it
    // passes (a check that throws says why on standard error).
    bool ControllerIsAuthentic();
    // The job the group's controls choose, then its lamp.
    void RunChosenJob(bool xml, bool compare);
    // The job frame closed: controls enabled again, job flag cleared, the
    // device changes the job left unanswered handled.
    void EndWindowJob(bool xml);
    // Activation's test program made anew, with its ids and its reset
    // subscription.
    void ReplaceTestProgram();
    // The group's file chosen in its dialog (or forgotten on Cancel).
    void ChooseJobFile(bool xml);
    void SelectUpdateKind(int which);
    void Changed();
    void BringToFront();
    PaneJobView m_jobView{progressBar, richTextBox_Console.Text, [this] { Changed(); }};

    // Off the UI thread: posts fn to it and answers true; on it false.
    bool HandOverToUi(std::function<void()> fn);
    // Device changes a job left unanswered (no handshake armed): the last
    // removal of our controller and the first arrival after it. The window
    // procedure handles them as outside a job once the job has ended.
    std::optional<Message> m_removalDuringJob, m_arrivalDuringJob;
    void KeepDeviceChangeOfJob(const Message& m, const HandshakeSituation& s);
    void ActOnDeviceChangesOfJob();
    // The handshake's tick, while the test program runs.
    void StartHandshakeTicker();
    void StopHandshakeTicker();
    std::unique_ptr<HandshakeTicker> m_handshakeTicker;

    SenderEvent<MainForm> m_EventCatchExecute;
    // Work the handlers post to the UI thread runs only while the window
    // lives.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    int m_catchExecuteToken = 0;
    int m_catchMonitorResetToken = 0;

    std::string m_Text;
    std::string m_programDir;
    std::optional<WindowGeometry> m_Bounds;
    std::optional<int> m_exitStatus;
};

}  // namespace BrisvaneGUI
