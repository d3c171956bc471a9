#include "shell/MainForm.h"

#include "controller/Timing.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "test_program/ConsoleLog.h"
#include "test_program/ProcessState.h"

#include <algorithm>
#include <exception>

namespace BrisvaneGUI {

namespace {

// Thrown to leave the start-up sequence with an exit status.
struct EndOfRun {
    int status;
};

constexpr const char* kErrorCaption = "Brisvane GUI - Error";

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
    try {
        StartUp(strVid, strPid, uniqueId, host);
    } catch (const EndOfRun& end) {
        m_exitStatus = end.status;
    } catch (const std::exception& e) {
        ReportFailure(e.what());
        m_exitStatus = 1;
    }
}

void MainForm::StartUp(const std::string& strVid, const std::string& strPid, const std::string& uniqueId,
                       const StartupHost& host) {
    m_Text = MainWindowTitle(host.titleSuffix);
    GetCpuSpeed();

    const bool batch = !ProBatchFile.empty();
    p_RunBatchFile = batch;
    if (!strVid.empty() && !strPid.empty()) p_RunBatch_VidPid = true;
    p_uniqueIdStr = CutUniqueId(uniqueId);
    p_RunBatch_NoStop = false;
    p_RunBatch_Debug = true;

    // Batch mode writes its lines to standard output as it is (a terminal,
    // a redirect file or a pipe), each ending in CR LF.
    if (batch) plat::SetConsoleCrLf(true);

    // The private temporary folder, created when missing.
    plat::PrivateTempDir();

    m_XMLConfigPath = "";
    m_TestProgram = std::make_unique<TestProgram>();

    if (p_RunBatch_VidPid) {
        std::optional<uint16_t> vid = ParseUsbId(strVid);
        std::optional<uint16_t> pid = ParseUsbId(strPid);
        if (!vid || !pid) ParameterError();
        m_TestProgram->m_DefinedVID = *vid;
        m_TestProgram->m_DefinedPID = *pid;
        p_RunBatch_Vid = *vid;
        p_RunBatch_Pid = *pid;
    } else {
        m_TestProgram->LoadINI();
    }

    // The device object, its device-change notifications and the connection
    // attempts are not part of this build yet: no controller becomes ready,
    // so a batch run ends here as "Device not found !".
    const bool bootReady = false;
    if (!bootReady && batch) {
        ConsoleShow("Device not found !");
        EndRun(1);
    }

    if (host.screenWidth > 0 && host.screenHeight > 0) {
        ScreenWidth = host.screenWidth;
        ScreenHeight = host.screenHeight;
        m_Bounds = PlaceMainWindow(ScreenWidth, ScreenHeight);
    }

    g_Input_RebootDevice = 0;
    g_Output_RebootDevice = 0;
}

void MainForm::EndRun(int status) { throw EndOfRun{status}; }

void MainForm::ParameterError() {
    ReportFailure(kParametersError);
    EndRun(1);
}

void MainForm::ReportFailure(const std::string& text) {
    if (!ProBatchFile.empty()) {
        ConsoleShow(text);
        return;
    }
    plat::MessageBoxRequest box;
    box.caption = kErrorCaption;
    box.text = text;
    box.icon = plat::Icon::Error;
    box.buttons = plat::Buttons::Ok;
    plat::prompts().MessageBox(box);
}

}  // namespace BrisvaneGUI
