// The batch commands: one command per run, its result lines on standard
// output, exit status 1 whatever the result.
#include "shell/MainForm.h"

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "test_program/ConsoleLog.h"
#include "test_program/ProcessState.h"

#include <cstdio>
#include <filesystem>

namespace BrisvaneGUI {

namespace {

// The test program's state after a passed job.
constexpr int kJobPassed = 2;

constexpr const char* kBinUpdateFailed = "Bin Update Failed !";
constexpr const char* kXmlUpdateFailed = "Xml Update Failed !";

// Why a command failed or printed nothing, for whoever reads standard error.
void Diagnose(const std::string& what) { std::fprintf(stderr, "batch: %s\n", what.c_str()); }

// The path a batch command's file argument names: a bare name is one in
// the current folder; "\" separators count as "/".
std::string BatchFilePath(const std::string& argument) {
    const std::string path = plat::NormalizeSeparators(argument);
    if (path.empty() || path.find('/') != std::string::npos) return path;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? path : (here / path).string();
}

}  // namespace

void MainForm::RunBatchCommand() {
    const bool recovery = m_BrisvaneDevice->get_firmwareId() == kRecoveryFirmwareId;
    // Commands with a file need it to exist. The job reads the very path
    // that was checked: a bare name is one in the current folder, as a
    // command-line user means it (a job of the window would take it from
    // the program's folder).
    const std::string file = BatchFilePath(ProBatchFile);
    if (ProBatchFlag != "3" && !plat::FileExists(file)) {
        ConsoleShow("File not found: " + ProBatchFile);
    } else if (ProBatchFlag == "1") {
        Console_Bin_Update(file, BatchSubFlag());
    } else if (ProBatchFlag == "2") {
        // A controller in recovery takes firmware only.
        if (recovery)
            ConsoleShow("Don't support the xml update in the recovery mode!");
        else
            Console_Xml_Update(file, BatchSubFlag());
    } else if (ProBatchFlag == "3") {
        if (recovery)
            ConsoleShow("Don't support! The device is in the recovery mode!");
        else
            Console_Info_Update(ProBatchFile, 1);
    } else {
        ConsoleShow(kParametersError);
    }
    // One command per run, and every batch run ends with status 1.
    EndRun(1);
}

int32_t MainForm::BatchSubFlag() {
    // A sub-flag that is no number is a parameter error; one out of the
    // command's range becomes its default.
    std::optional<int32_t> flag = ParseSubFlag(ProBatchFlag2);
    if (!flag) ParameterError();
    return CheckSubFlag(ProBatchFlag, *flag);
}

bool MainForm::BeginBatchCommand(bool firmwareCommand) {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.set_RebootDevice(REBOOT_IDLE);
    g_ProcessGoing = true;
    SetProgress(0);

    dev.m_HidTouch.WakeUp_Device();
    int32_t accepted = 0;
    try {
        accepted = dev.Vnd_Check_HashCode();
    } catch (const plat::SettingsError& e) {
        Diagnose(e.what());
    }
    if (accepted == 1) return true;
    if (firmwareCommand) richTextBox_Console.Text = "You have connected an unkown device.";
    SetProgress(2);
    // A controller that has gone since the connection answers no wake-up
    // (which also lets its removal be handled): the command ends with its
    // result line.
    if (!dev.m_HidTouch.WakeUp_Device() || !dev.m_HidTouch.isDeviceAttached()) {
        ConsoleShow(m_batchFailLine);
        Diagnose("the controller was lost before the command; nothing was done");
        return false;
    }
    // Nothing goes to standard output; the reason goes to standard error.
    Diagnose("the controller did not pass the authenticity check; nothing was done");
    return false;
}

void MainForm::EndBatchCommand() {
    StartAlgo.Enabled = true;
    g_ProcessGoing = false;
    m_batchFailLine.clear();
}

void MainForm::ReportJobFailure() {
    const auto item = m_TestProgram->getTestItem(0);
    Diagnose(std::string(kEndLineFail) + ", " + CodeText(item->get_Errorcode()) + ", " + item->get_ErrorMsg());
}

int MainForm::RunKitwellJob(int32_t mode, int32_t subType, const std::string& file) {
    // The window's job frame; batch mode starts no test-log lot.
    return RunJob(mode, subType, file, false);
}

// A fingerprint the parameter table lacks leaves its label with nothing behind it; the line is
// still printed.
void MainForm::PrintIdentityLines() {
    const BrisvaneDevice& dev = *m_BrisvaneDevice;
    ConsoleShow(" ", 0);
    ConsoleShow(VidPidLine(dev.m_Parameters.getMyUsbVid(), dev.m_Parameters.getMyUsbPid()), 0);
    ConsoleShow(IdentityLine(dev.get_firmwareId(), Fingerprint("XMLS_ID1"), Fingerprint("XMLS_ID2")), 0);
    ConsoleShow(" ", 0);
}

void MainForm::Console_Bin_Update(const std::string& fileName, int32_t flag) {
    m_batchFailLine = kBinUpdateFailed;
    if (BeginBatchCommand(true)) {
        const int state = RunKitwellJob(kFirmwareJobMode, flag, fileName);
        const uint32_t firmwareId = m_BrisvaneDevice->get_firmwareId();
        m_batchFailLine.clear();
        if (firmwareId == kRecoveryFirmwareId) {
            ConsoleShow("Don't support the reset function in the recovery mode!");
            ConsoleShow("Please unplug and plug the usb cable!");
            // A recovery update that failed must not read like a good one.
            if (state != kJobPassed) ConsoleShow(kBinUpdateFailed);
        } else if (state == kJobPassed) {
            ConsoleShow(" ", 0);
            ConsoleShow("New FWID: " + std::to_string(firmwareId & 0xFFF), 0);
            ConsoleShow(" ", 0);
            ConsoleShow("Bin Update Pass !");
        } else {
            ConsoleShow(kBinUpdateFailed);
        }
        if (state != kJobPassed) ReportJobFailure();
    }
    EndBatchCommand();
}

void MainForm::Console_Xml_Update(const std::string& fileName, int32_t flag) {
    m_batchFailLine = kXmlUpdateFailed;
    if (BeginBatchCommand(false)) {
        const int state = RunKitwellJob(kConfigurationJobMode, flag, fileName);
        function_GetXMLID();
        m_batchFailLine.clear();
        if (state == kJobPassed) {
            PrintIdentityLines();
            ConsoleShow("Xml Update Pass !");
        } else {
            ConsoleShow(kXmlUpdateFailed);
            ReportJobFailure();
        }
    }
    EndBatchCommand();
}

// Both arguments are ignored, which is why the caller may pass a file name it has not checked.
void MainForm::Console_Info_Update(const std::string&, int32_t) {
    if (BeginBatchCommand(false)) {
        function_GetXMLID();
        PrintIdentityLines();
    }
    EndBatchCommand();
}

}  // namespace BrisvaneGUI
