#include "shell/MainForm.h"

#include "controller/Timing.h"
#include "parameter_window/DeviceParameters.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Dispatcher.h"
#include "platform/Exit.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "test_program/ConsoleLog.h"
#include "test_program/ProcessState.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace BrisvaneGUI {

namespace {

// Thrown to leave the start-up sequence with an exit status.
struct EndOfRun {
    int status;
};

constexpr const char* kErrorCaption = "Brisvane GUI - Error";

void Wait(int64_t ms) { plat::processClock().SleepMs(ms); }

}  // namespace

std::string MainWindowTitle(const std::string& suffix) {
    return std::string(kTitleName) + " - " + kTitleVersion + suffix;
}

WindowGeometry PlaceMainWindow(int screenWidth, int screenHeight) {
    constexpr int margin = 20;
    constexpr int preferredHeight = 735;
    const int requestedWidth = screenWidth - 2 * margin;
    const int requestedHeight = screenHeight - 2 * margin >= preferredHeight ? preferredHeight : screenHeight - 40;
    WindowGeometry g;
    // Minimum and maximum size are both the fixed layout.
    g.width = std::clamp(requestedWidth, kWindowWidth, kWindowWidth);
    g.height = std::clamp(requestedHeight, kWindowHeight, kWindowHeight);
    g.left = screenWidth / 2 - g.width / 2;
    g.top = screenHeight / 2 - g.height / 2;
    return g;
}

MainForm::MainForm(const std::string& batchFile, const std::string& batchFlag, const std::string& batchFlag2,
                   const std::string& strVid, const std::string& strPid, const std::string& uniqueId,
                   const StartupHost& host)
    : ProBatchFile(batchFile), ProBatchFlag(batchFlag), ProBatchFlag2(batchFlag2) {
    // Batch mode's line end holds for every line of the run, also for a
    // failure of the first steps, which read the settings file.
    if (BatchMode()) plat::SetConsoleCrLf(true);
    try {
        StartUp(strVid, strPid, uniqueId, host);
    } catch (const EndOfRun& end) {
        m_exitStatus = end.status;
    } catch (const plat::ExitRequested& exit) {
        // Deep code asked to end the process (tests observe it here).
        m_exitStatus = exit.status;
    } catch (const std::exception& e) {
        if (BatchMode() && !m_batchFailLine.empty()) {
            // A controller that vanished mid-way (its channel without
            // reports): the run still ends with its result line, and the
            // reason goes to standard error.
            ConsoleShow(m_batchFailLine);
            std::fprintf(stderr, "batch: the controller was lost: %s\n", e.what());
        } else {
            ReportFailure(e.what());
        }
        m_exitStatus = 1;
    }
    if (m_exitStatus) plat::console().Flush();
}

MainForm::~MainForm() { Dispose(); }

void MainForm::StartUp(const std::string& strVid, const std::string& strPid, const std::string& uniqueId,
                       const StartupHost& host) {
    TitleTheWindow(host);
    GetCpuSpeed();
    ClearJobControls();
    TakeCommandLine(strVid, strPid, uniqueId);
    // Batch mode writes its lines to standard output as it is (a terminal,
    // a redirect file or a pipe), each ending in CR LF.
    if (BatchMode()) plat::SetConsoleCrLf(true);
    // The private temporary folder, created when missing.
    plat::PrivateTempDir();
    CreateDevice();
    CreateParameterWindow();
    CreateTestProgram();
    TakeControllerIds(strVid, strPid);
    SubscribeToJobEvents();
    ShowOpening();
    ConnectAtStartUp();
    ReportStartUpConnection();
    CreateTouchFrames();
    PlaceWindow(host);
    ClearRebootHandshake();
    if (BatchMode()) RunBatchCommand();
}

void MainForm::TitleTheWindow(const StartupHost& host) {
    m_Text = MainWindowTitle(host.titleSuffix);
    m_programDir = host.programDir.empty() ? plat::ExecutableDir() : host.programDir;
    TestItem::set_ProgramDir(m_programDir);
    StartAlgo.Text = "OPEN";
    pictureBox_Green.Visible = false;
    pictureBox_Red.Visible = false;
}

void MainForm::ClearJobControls() {
    // The window timer ticks for nothing; no file is chosen yet, so no job
    // can be started; "Update All" is the update kind offered first.
    MainTimer.Enabled = false;
    textBox_Xml.Text.clear();
    textBox_Bin.Text.clear();
    EnableXmlGroup(false);
    EnableBinGroup(false);
    radioButton1.Checked = true;
    m_XmlFullName.clear();
    m_BinFullName.clear();
}

void MainForm::TakeCommandLine(const std::string& strVid, const std::string& strPid, const std::string& uniqueId) {
    // A first argument makes the run a batch command; VID and PID count only
    // together; the device-path filter is cut to the length the search
    // takes.
    p_RunBatchFile = BatchMode();
    if (!strVid.empty() && !strPid.empty()) p_RunBatch_VidPid = true;
    p_uniqueIdStr = CutUniqueId(uniqueId);
    p_RunBatch_NoStop = false;
    p_RunBatch_Debug = true;
}

void MainForm::CreateDevice() {
    // Both the touch and the vendor channel report device changes to this
    // window, which connects and disconnects the controller on them.
    m_BrisvaneDevice = std::make_unique<BrisvaneDevice>();
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.m_HidCustom.requestDeviceNotificationsToForm([this](const Message& m) { WndProc(m); });
    dev.m_HidTouch.requestDeviceNotificationsToForm([this](const Message& m) { WndProc(m); });
    dev.set_DebugInterfaceOpen(false);
    dev.DSP_Stopped = false;
}

void MainForm::CreateParameterWindow() {
    // Never shown: the connection loads the controller's template through
    // its loader.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    DeviceParameters_wnd = std::make_unique<DeviceParameters>(dev);
    m_XMLConfigPath = "";
    dev.UpdateIdentity([](DeviceIdentity& id) {
        id.firmwareId = 0;
        id.hardwareId = 0;
    });
}

void MainForm::CreateTestProgram() {
    m_TestProgram = std::make_unique<TestProgram>(m_BrisvaneDevice.get());
    m_TestProgram->set_MainFormHandle(Handle());
}

void MainForm::TakeControllerIds(const std::string& strVid, const std::string& strPid) {
    // The ids of the command line replace those of config.ini; one that is
    // no hexadecimal USB id ends the run.
    if (p_RunBatch_VidPid) {
        std::optional<uint16_t> vid = ParseUsbId(strVid);
        std::optional<uint16_t> pid = ParseUsbId(strPid);
        if (!vid || !pid) ParameterError();
        p_RunBatch_Vid = *vid;
        p_RunBatch_Pid = *pid;
    }
    DefineControllerIds();
}

void MainForm::DefineControllerIds() {
    if (p_RunBatch_VidPid) {
        m_TestProgram->m_DefinedVID = static_cast<uint32_t>(p_RunBatch_Vid.load());
        m_TestProgram->m_DefinedPID = static_cast<uint32_t>(p_RunBatch_Pid.load());
    } else {
        m_TestProgram->LoadINI(m_programDir + "/config.ini");
    }
}

void MainForm::SubscribeToMonitorReset() {
    // A job's reset wait asks the window to connect the controller again.
    m_catchMonitorResetToken =
        m_TestProgram->add_EventTPMonitorReset([this](TestProgram* sender) { CatchMonitorReset(sender); });
}

void MainForm::SubscribeToJobEvents() {
    SubscribeToMonitorReset();
    // The jobs run the test program through EventCatchExecute.
    m_catchExecuteToken = add_EventCatchExecute([this](MainForm* sender) { CatchExecute(sender); });
}

void MainForm::ShowOpening() {
    for (int i = 0; i < 2; ++i) {
        richTextBox_Console.Text = kOpening;
        Wait(500);
    }
}

void MainForm::ConnectAtStartUp() {
    // Two attempts, and one more for each whole second of a positive boot
    // time of config.ini, half a second apart.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.set_DeviceBootReady(false);
    m_connectFailure.clear();
    if (BatchMode()) m_batchFailLine = kDeviceNotFound;
    int attempts = 2;
    if (m_TestProgram->m_DefinedBootTime > 0) attempts += static_cast<int>(m_TestProgram->m_DefinedBootTime);
    for (int i = 0; i < attempts; ++i) {
        if (CheckDeviceConnect()) break;
        Wait(500);
    }
}

void MainForm::ReportStartUpConnection() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (dev.get_DeviceBootReady() && ProBatchFlag != "3") {
        function_GetXMLID();
        ConsoleShow("FWID: " + std::to_string(dev.get_firmwareId() & 0xFFF), 0);
    } else if (!dev.get_DeviceBootReady() && BatchMode()) {
        if (dev.get_firmwareId() == kRecoveryFirmwareId) {
            // The firmware command can still program a controller in
            // recovery; the other commands refuse it.
            ConsoleShow(kEnterRecovery);
            p_RunBatch_Recovery = true;
        } else {
            ConsoleShow(kDeviceNotFound);
            // Why, for whoever reads standard error (the vendor ids searched
            // for are settings of the installation and are not shown).
            std::fprintf(stderr, "connection: %s\n",
                         m_connectFailure.empty() ? "no controller was found" : m_connectFailure.c_str());
            EndRun(1);
        }
    }
}

void MainForm::CreateTouchFrames() {
    const BrisvaneDevice& dev = *m_BrisvaneDevice;
    m_Touches = std::make_unique<TouchesContainer>(dev.get_nTouchesMax());
    m_prevTouches = std::make_unique<TouchesContainer>(dev.get_nTouchesMax());
}

void MainForm::PlaceWindow(const StartupHost& host) {
    if (host.screenWidth > 0 && host.screenHeight > 0) {
        ScreenWidth = host.screenWidth;
        ScreenHeight = host.screenHeight;
        m_Bounds = PlaceMainWindow(ScreenWidth, ScreenHeight);
    }
    plat::dispatcher().Pump();
}

void MainForm::ClearRebootHandshake() {
    m_BrisvaneDevice->set_RebootDevice(REBOOT_IDLE);
    g_Input_RebootDevice = 0;
    g_Output_RebootDevice = 0;
}

void MainForm::Dispose() {
    if (!p_FilePath.empty()) {
        std::remove(p_FilePath.c_str());
        Wait(200);
    }
    MainTimer.Enabled = false;
    StopHandshakeTicker();
    DeviceParameters_wnd.reset();
    if (m_TestProgram && m_catchMonitorResetToken) m_TestProgram->remove_EventTPMonitorReset(m_catchMonitorResetToken);
    if (m_catchExecuteToken) remove_EventCatchExecute(m_catchExecuteToken);
    m_catchMonitorResetToken = 0;
    m_catchExecuteToken = 0;
    if (!m_BrisvaneDevice) return;
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (!dev.DSP_Stopped) DebugInterface(false);
    dev.m_HidCustom.AbordThread();
    dev.m_HidCustom.detachUsbDevice();
    dev.closeRandomAccessParameters();
    // The device goes before the rest of the window: its channels call this
    // window's procedure until they are disposed.
    m_BrisvaneDevice.reset();
}

void MainForm::EndRun(int status) { throw EndOfRun{status}; }

void MainForm::ParameterError() {
    ReportFailure(kParametersError);
    EndRun(1);
}

void MainForm::ReportFailure(const std::string& text) {
    if (BatchMode()) {
        ConsoleShow(text);
        return;
    }
    plat::prompts().Show(text, kErrorCaption, plat::Icon::Error);
}

void MainForm::SetProgress(int iStatus) {
    progressBar_Main.Visible = iStatus == 0;
    pictureBox_Green.Visible = iStatus == 1;
    pictureBox_Red.Visible = iStatus == 2;
}

void MainForm::ThreadRun() {
    m_EventCatchExecute.Raise(this);
    std::this_thread::yield();
    plat::dispatcher().Pump();
}

bool MainForm::HandOverToUi(std::function<void()> fn) {
    plat::Dispatcher& ui = plat::dispatcher();
    if (ui.IsUiThread()) return false;
    // The caller never waits for the work; it runs only while the window
    // lives.
    ui.Post([fn = std::move(fn), alive = std::weak_ptr<int>(m_life)] {
        if (alive.lock()) fn();
    });
    return true;
}

void MainForm::CatchExecute(MainForm* sender) {
    if (HandOverToUi([this, sender] { CatchExecute(sender); })) return;
    if (!m_TestProgram) return;
    // While the job runs, the handshake's tick stands in for window messages.
    StartHandshakeTicker();
    struct TickerStop {
        MainForm* form;
        ~TickerStop() { form->StopHandshakeTicker(); }
    } stop{this};
    m_TestProgram->Execute(true, p_RunBatchFile, p_RunBatch_NoStop);
}

}  // namespace BrisvaneGUI
