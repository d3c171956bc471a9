// The main window's handlers: OPEN/CLOSE, the file choice, the update kind,
// the four UPDATE and COMPARE jobs, activation and the preferences file.
#include "shell/MainForm.h"

#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/text/Helpers.h"
#include "test_program/ProcessState.h"

#include <cstdio>
#include <stdexcept>

namespace BrisvaneGUI {

namespace {

constexpr const char* kTouchDialogTitle = "ShowTouchData";

}  // namespace

// The hook is empty when no window is attached, so the handlers also run without one; an attached
// window copies the form's controls to its widgets here.
void MainForm::Changed() {
    if (hooks.changed) hooks.changed();
}

void MainForm::BringToFront() {
    if (hooks.bringToFront) hooks.bringToFront();
}

// One button serves both directions: DSP_Stopped set means connect, clear means disconnect. It
// stays disabled for the length of that work.
void MainForm::StartAlgo_Click() {
    // A queued click must not disconnect the controller under a running job.
    if (g_ProcessGoing) return;
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    g_ProcessGoing = false;
    dev.set_RebootDevice(REBOOT_IDLE);
    StartAlgo.Enabled = false;
    SetProgress(0);
    richTextBox_Console.Text.clear();
    progressBar.value = 0;
    Changed();
    if (dev.DSP_Stopped)
        CheckDeviceConnect();
    else
        DeviceDisconnect();
    StartAlgo.Enabled = true;
    Changed();
}

// Both file boxes share this body. The box shows the bare name, while the jobs take the full path
// from m_XmlFullName or m_BinFullName.
void MainForm::ChooseJobFile(bool xml) {
    plat::FileDialogRequest dialog;
    dialog.title = xml ? kXmlDialogTitle : kBinDialogTitle;
    dialog.filter = xml ? kXmlDialogFilter : kBinDialogFilter;
    dialog.initialDir = m_programDir;
    const std::string chosen = plat::prompts().OpenFile(dialog);
    std::string& fullName = xml ? m_XmlFullName : m_BinFullName;
    Control& box = xml ? textBox_Xml : textBox_Bin;
    // An empty result replaces the earlier path too, which empties the box and disables the group.
    fullName = chosen;
    box.Text = FileNamePart(chosen);
    // The group is usable only while a controller is connected.
    const bool usable = !chosen.empty() && TrimBlanks(StartAlgo.Text) == "CLOSE";
    xml ? EnableXmlGroup(usable) : EnableBinGroup(usable);
    BringToFront();
    Changed();
}

void MainForm::textBox_Xml_DoubleClick() { ChooseJobFile(true); }
void MainForm::textBox_Bin_DoubleClick() { ChooseJobFile(false); }

// Expects 0 to 2 and leaves exactly one radio Checked, which XmlUpdateSubType() later reads; a
// number outside that range would clear all three.
void MainForm::SelectUpdateKind(int which) {
    Control* radios[] = {&radioButton1, &radioButton2, &radioButton3};
    for (int i = 0; i < 3; ++i) radios[i]->Checked = i == which;
    Changed();
}

void MainForm::radioButton1_Click() { SelectUpdateKind(0); }
void MainForm::radioButton2_Click() { SelectUpdateKind(1); }
void MainForm::radioButton3_Click() { SelectUpdateKind(2); }

// m_TestProgram must exist; MainForm_Activated() creates it. The item, the progress view and the
// connection handle are set before the run starts. A refused item is reported on standard error
// and the run still follows, so the result comes from getState() alone.
int MainForm::RunJob(int32_t mode, int32_t subType, const std::string& file, bool startLot) {
    TestProgram& program = *m_TestProgram;
    if (!program.addKitwellItem(mode, subType, file, false))
        std::fprintf(stderr, "job: the %s job is not available in this build; the controller is not changed\n",
                     mode == kFirmwareJobMode ? "firmware" : "configuration");
    program.DefProgress(&m_jobView);
    program.DefConnection(reinterpret_cast<WindowHandle>(&StartAlgo));
    if (startLot) program.StartLot("");
    ThreadRun();
    return program.getState();
}

void MainForm::RunWindowJob(bool xml, bool compare) {
    // The job flag is checked here, where every way of starting a job ends
    // (a click queued while a job runs, a keyboard shortcut).
    if (g_ProcessGoing || (m_TestProgram && m_TestProgram->IsRunning())) return;
    BeginWindowJob();
    if (ControllerIsAuthentic()) {
        RunChosenJob(xml, compare);
    } else {
        richTextBox_Console.Text = kJobUnknownDevice;
        SetProgress(2);
    }
    EndWindowJob(xml);
}

void MainForm::BeginWindowJob() {
    // No handshake armed, no device change kept from an earlier job, every
    // control that could start or disturb a job disabled.
    m_BrisvaneDevice->set_RebootDevice(REBOOT_IDLE);
    m_removalDuringJob.reset();
    m_arrivalDuringJob.reset();
    g_ProcessGoing = true;
    richTextBox_Console.Text.clear();
    StartAlgo.Enabled = false;
    EnableXmlGroup(false);
    EnableBinGroup(false);
    SetProgress(0);
    Changed();
}

bool MainForm::ControllerIsAuthentic() {
    // Jobs change a controller only when it proves to be one of ours.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.m_HidTouch.WakeUp_Device();
    int32_t accepted = 0;
    try {
        accepted = dev.Vnd_Check_HashCode();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "job: %s\n", e.what());
    }
    return accepted == 1;
}

void MainForm::RunChosenJob(bool xml, bool compare) {
    // The group's button and its check boxes or update kind choose the job.
    m_TypeIsXml = xml ? kConfigurationJobMode : kFirmwareJobMode;
    m_SubType = xml ? (compare ? XmlCompareSubType(checkBox3.Checked, checkBox4.Checked)
                               : XmlUpdateSubType(radioButton1.Checked, radioButton2.Checked, radioButton3.Checked))
                    : BinSubType(compare, checkBox2.Checked, checkBox1.Checked);
    m_EntryFile = xml ? m_XmlFullName : m_BinFullName;

    const int state = RunJob(m_TypeIsXml, m_SubType, m_EntryFile, true);
    BringToFront();
    // A configuration update changes the fingerprints the boxes show.
    if (xml && !compare) function_GetXMLID();
    SetProgress(state == ProgramPass ? 1 : 2);
}

void MainForm::EndWindowJob(bool xml) {
    // The job's group stays usable; the other one only with its file chosen.
    StartAlgo.Enabled = true;
    if (xml) {
        EnableXmlGroup(true);
        EnableBinGroup(!m_BinFullName.empty());
    } else {
        EnableBinGroup(true);
        EnableXmlGroup(!m_XmlFullName.empty());
    }
    g_ProcessGoing = false;
    // A controller unplugged during the job is closed now (the job's
    // verdict stays on the lamp), and connected again if it came back.
    ActOnDeviceChangesOfJob();
    Changed();
}

void MainForm::button_Xml_Update_Click() { RunWindowJob(true, false); }
void MainForm::button_Xml_Compare_Click() { RunWindowJob(true, true); }
void MainForm::button_Bin_Update_Click() { RunWindowJob(false, false); }
void MainForm::button_Bin_Compare_Click() { RunWindowJob(false, true); }

void MainForm::MainForm_Activated() {
    if (g_ProcessGoing || !m_BrisvaneDevice) return;
    if (m_TestProgram && m_TestProgram->IsRunning()) return;
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    // Touch reports of a connected controller reach this window again.
    if (dev.m_HidTouch.isDeviceAttached() && !dev.m_HidTouch.isRegistered())
        dev.m_HidTouch.RegisterIF0([this](const Message& m) { WndProc(m); });
    ReplaceTestProgram();
}

void MainForm::ReplaceTestProgram() {
    // Each activation starts from a fresh test program, so nothing of an
    // earlier job's items is left over.
    if (m_TestProgram) {
        if (m_catchMonitorResetToken) m_TestProgram->remove_EventTPMonitorReset(m_catchMonitorResetToken);
        m_TestProgram->Dispose();
    }
    CreateTestProgram();
    DefineControllerIds();
    SubscribeToMonitorReset();
}

// seconddev switches only the product id to the _DBG holder; the vendor id is the same in both
// cases. A failed write is reported and the ids in memory stay as they are.
void MainForm::writePidVidToFile(bool seconddev) {
    const Parameters& table = m_BrisvaneDevice->m_Parameters;
    const uint32_t pid = seconddev ? table.getMyUsbPid_DBG() : table.getMyUsbPid();
    plat::MakeDirs(PreferencesFolder());
    if (!plat::WriteFileAtomic(PreferencesPath(),
                               PreferencesText(static_cast<int32_t>(pid), static_cast<int32_t>(table.getMyUsbVid()))))
        std::fprintf(stderr, "preferences: %s could not be written\n", PreferencesPath().c_str());
}

// The table ends up with the file's ids, or with the defaults when the file is missing, unreadable
// or shorter than two lines. A missing file is written first and then read back like an existing
// one.
void MainForm::readPidVidFromFile() {
    Parameters& table = m_BrisvaneDevice->m_Parameters;
    // The defaults: product id 1 of the first connection candidate's vendor.
    auto setDefaults = [&] {
        const std::optional<ConnectionCandidate> first = ConnectionCandidates().front();
        table.setMyUsbVid(first ? first->vid : 0);
        table.setMyUsbPid(1);
    };
    plat::MakeDirs(PreferencesFolder());
    if (!plat::FileExists(PreferencesPath())) {
        setDefaults();
        writePidVidToFile(false);
    }
    try {
        const std::optional<std::string> text = plat::ReadFile(PreferencesPath());
        if (!text) throw std::runtime_error("Preferences file cannot be read");
        // A line that is no number does not count as corrupted: "abc" and "1234" give pid 0 and
        // vid 1234.
        const std::optional<PreferencesIds> ids = ParsePreferences(*text);
        if (!ids) throw std::runtime_error("Preferences file is corrupted");
        // The file holds signed numbers and the table unsigned ones; an id above 2147483647 is
        // written as negative and this cast restores it.
        table.setMyUsbPid(static_cast<uint32_t>(ids->pid));
        table.setMyUsbVid(static_cast<uint32_t>(ids->vid));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "preferences: %s; written again with the defaults\n", e.what());
        setDefaults();
        writePidVidToFile(false);
    }
}

bool MainForm::FindTouchDialog() { return hooks.closeWindowTitled && hooks.closeWindowTitled(kTouchDialogTitle); }

}  // namespace BrisvaneGUI
