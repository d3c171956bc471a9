// Connection of the controller and the identity the window shows.
#include "shell/MainForm.h"

#include "controller/flash/Flash.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "parameter_window/DeviceParameters.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Exit.h"
#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/hid/HidNames.h"
#include "test_program/ProcessState.h"

#include <cstdio>
#include <exception>
#include <sstream>
#include <stdexcept>

namespace BrisvaneGUI {

namespace {

void Wait(int64_t ms) { plat::processClock().SleepMs(ms); }

// A missing key and text that is no 16-bit hex number both give nullopt; callers cannot tell them
// apart.
std::optional<uint32_t> SettingHex(const char* key) {
    std::optional<std::string> text = plat::settings().Get(key);
    if (!text) return std::nullopt;
    return ParseHex<uint16_t>(TrimBlanks(*text));
}

plat::Answer Warn(const char* caption, const char* text) {
    return plat::prompts().Show(text, caption, plat::Icon::Warning);
}

// The cause of a failed connection, for whoever reads standard error (the
// box the user sees has a fixed text). Messages never carry secrets: a
// missing setting is named by its key.
void Diagnose(const std::string& what) { std::fprintf(stderr, "connection: %s\n", what.c_str()); }

}  // namespace

std::string VidPidLine(uint32_t vid, uint32_t pid) {
    return "Vid: " + HexUpper(vid, 4) + "     Pid: " + HexUpper(pid, 4);
}

// The firmware id is cut to its low 12 bits and printed in decimal, while the two fingerprints are
// hex. An absent fingerprint becomes an empty string, so the labels keep their order.
std::string IdentityLine(uint32_t firmwareId, const std::optional<int32_t>& id1, const std::optional<int32_t>& id2) {
    auto hex = [](const std::optional<int32_t>& v) { return v ? HexUpper(*v, 4) : std::string(); };
    return "FWID: " + std::to_string(firmwareId & 0xFFF) + "     XML_ID1: " + hex(id1) + "     XML_ID2: " + hex(id2);
}

// Builds a list of five slots whose positions matter: 0 to 2 from the settings, 3 for recovery
// mode, 4 for the ids held by the test program. connectDevice tries them in this order and may
// start at slot 3.
std::vector<std::optional<ConnectionCandidate>> MainForm::ConnectionCandidates() const {
    std::vector<std::optional<ConnectionCandidate>> out;
    for (int i = 0; i < 3; ++i) {
        std::optional<uint32_t> vid = SettingHex(plat::hid::kVendorIdSettings[i]);
        if (!vid) {
            // An empty slot keeps the later entries in place. Dropping it would move the recovery
            // entry below index 3, and a run with command line ids would skip it.
            out.emplace_back();
            continue;
        }
        out.push_back(ConnectionCandidate{*vid, SettingHex(kProductIdSettings[i]).value_or(0), 0xFFFF, false});
    }
    out.push_back(ConnectionCandidate{kRecoveryVid, kRecoveryPid, 0xFFFF, false});
    // The only entry searched with the unique id filter. It copies the test program's ids, so
    // connectDevice must store command line ids there before it asks for this list.
    out.push_back(ConnectionCandidate{m_TestProgram->m_DefinedVID, m_TestProgram->m_DefinedPID,
                                      m_TestProgram->m_DefinedPID_DBG, true});
    return out;
}

bool MainForm::connectDevice(bool) {
    const std::optional<OpenedController> opened = OpenFirstCandidate();
    if (!opened) return false;
    if (!DeviceNodeIsStable()) return false;
    try {
        if (!IdentifyController()) return false;
        if (!RequireAuthenticity()) return false;
        OpenVendorChannel(*opened);
    } catch (const plat::ExitRequested&) {
        throw;
    } catch (const std::exception& e) {
        return FailConnection(e.what());
    }
    return LoadConfiguration(opened->vid, opened->pid, opened->filter);
}

std::optional<MainForm::OpenedController> MainForm::OpenFirstCandidate() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    Parameters& table = dev.m_Parameters;
    const bool commandLineIds = p_RunBatchFile && p_RunBatch_VidPid;

    // A batch command's ids go straight to the recovery device and the
    // defined ids, which then are those of the command line.
    size_t first = 0;
    if (commandLineIds) {
        first = 3;
        m_TestProgram->m_DefinedVID = static_cast<uint32_t>(p_RunBatch_Vid.load());
        m_TestProgram->m_DefinedPID = static_cast<uint32_t>(p_RunBatch_Pid.load());
        m_TestProgram->m_DefinedPID_DBG = m_TestProgram->m_DefinedPID;
    }

    const std::vector<std::optional<ConnectionCandidate>> candidates = ConnectionCandidates();
    std::string filter;
    bool opened = false;
    for (size_t i = first; i < candidates.size() && !opened; ++i) {
        if (!candidates[i]) continue;
        const ConnectionCandidate& c = *candidates[i];
        table.setMyUsbVid(c.vid);
        table.setMyUsbPid(c.pid);
        table.setMyUsbPid_DBG(c.pidDbg);
        // Any product id of the vendor, unless the command line named one.
        if (!commandLineIds) table.setMyUsbPid(0);
        filter = c.filtered ? p_uniqueIdStr : std::string();
        dev.m_HidTouch.findDevice(static_cast<uint16_t>(c.vid), static_cast<uint16_t>(table.getMyUsbPid()), filter);
        dev.m_TV5180_Limit = false;
        opened = dev.m_HidTouch.isDeviceAttached();
        if (opened && table.getMyUsbPid() == 0)
            table.setMyUsbPid(ParseHex<uint16_t>(dev.m_HidTouch.get_Real_PID()).value_or(0));
    }
    if (!opened) return std::nullopt;
    return OpenedController{table.getMyUsbVid(), table.getMyUsbPid(), filter};
}

bool MainForm::DeviceNodeIsStable() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    Wait(500);
    if (dev.m_HidTouch.IsDeviceStable()) return true;
    m_connectFailure = "the device node did not become stable";
    richTextBox_Console.Text = kNotStable;
    dev.closeDevice();
    return false;
}

bool MainForm::IdentifyController() {
    // A channel without feature reports cannot identify the controller; any
    // other index error is passed over.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    try {
        dev.readDeviceID();
    } catch (const std::out_of_range&) {
        if (dev.m_HidTouch.getFeatureByteLength() == 0) {
            m_connectFailure = "the firmware id could not be read: the controller has no feature reports";
            richTextBox_Console.Text = kFirmwareIdFail;
            dev.closeDevice();
            return false;
        }
    }
    return true;
}

bool MainForm::RequireAuthenticity() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (dev.Vnd_Check_HashCode() == 1) return true;
    m_connectFailure = dev.get_firmwareId() == 0 ? "the firmware id could not be read"
                                                 : "the controller did not pass the authenticity check";
    richTextBox_Console.Text = kNotBrisvane;
    dev.closeDevice();
    return false;
}

void MainForm::OpenVendorChannel(const OpenedController& opened) {
    // Families T and R stream through their vendor interface.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (dev.get_Family().vendorStream())
        dev.m_HidCustom.findDevice(static_cast<uint16_t>(opened.vid), static_cast<uint16_t>(opened.pid),
                                   opened.filter);
}

// Common end for exceptions during connection. It always returns false, so a caller can return its
// result directly, and it closes the device only after the warning box has been shown.
bool MainForm::FailConnection(const std::string& cause) {
    // A batch run says it once, with its result line.
    m_connectFailure = cause;
    if (!p_RunBatchFile) Diagnose(cause);
    Warn(kWarningCaptionUnknown, kAccessFailText);
    m_BrisvaneDevice->closeDevice();
    return false;
}

// Turns exceptions from the template and identity steps into a failed connection, so connectDevice
// can return this result as its own. The success text is set only after those steps are done.
bool MainForm::LoadConfiguration(uint32_t vid, uint32_t pid, const std::string& filter) {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    try {
        LoadTemplateAndIdentity(vid, pid, filter);
    } catch (const plat::ExitRequested&) {
        throw;
    } catch (const std::exception& e) {
        // A missing or unreadable template, the dialogs included, or a
        // channel that failed: no half-connected controller is left.
        return FailConnection(e.what());
    }
    // The vendor and random-access channels' readers run without a pause.
    dev.m_HidCustom.set_ThreadPeriod(0);
    if (dev.m_HidParams) dev.m_HidParams->set_ThreadPeriod(0);
    richTextBox_Console.Text = kGoodDevice;
    return true;
}

// A cancelled dialog returns an empty name and leaves m_XMLConfigPath as it was. In step 8 this
// means that step 9 asks once more if the old path names no file.
void MainForm::ChooseTemplate(const char* caption, const char* text) {
    Warn(caption, text);
    plat::FileDialogRequest dialog;
    dialog.title = kTemplateDialogTitle;
    dialog.filter = kTemplateDialogFilter;
    dialog.initialDir = m_programDir + "/conf";
    const std::string chosen = plat::prompts().OpenFile(dialog);
    plat::dispatcher().Pump();
    if (!chosen.empty()) m_XMLConfigPath = chosen;
}

void MainForm::LoadTemplateAndIdentity(uint32_t vid, uint32_t pid, const std::string& filter) {
    FindTemplate();
    // No such file: the user picks one.
    if (!plat::FileExists(m_XMLConfigPath)) ChooseTemplate(kWarningCaptionUnknown, kUnknownTemplateText);
    LoadTemplate();
    OpenRandomAccessChannel(vid, pid, filter);
    m_BrisvaneDevice->ReadIdentityParameters();
}

void MainForm::FindTemplate() {
    // A legacy device asks for its template, the others search the "conf"
    // folder from their own revision down. The flash engine's packets follow
    // the firmware: legacy packets for firmware id 0, 16-bit addresses for
    // firmware id 2.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    const uint32_t firmwareId = dev.get_firmwareId();
    if (firmwareId == 0) {
        ChooseTemplate(kWarningCaptionLegacy, kLegacyDeviceText);
        dev.get_Flash().set_isLegacy(true);
        return;
    }
    if (firmwareId == 2) {
        dev.get_Flash().set_isLegacy(false);
        dev.get_Flash().set_is16not32(true);
    }
    m_XMLConfigPath = cfgdoc::FindTemplate(m_programDir, firmwareId, plat::FileExists);
}

void MainForm::LoadTemplate() {
    // Decrypted in memory, then loaded into the device model. A file that is
    // not a template of ours fails here, before anything is loaded.
    const std::string plain = cfgdoc::ReadDocumentFile(m_XMLConfigPath, cfgdoc::StoredForm::Template);
    std::istringstream stream(plain);
    DeviceParameters_wnd->LoadXML(&stream);
}

void MainForm::OpenRandomAccessChannel(uint32_t vid, uint32_t pid, const std::string& filter) {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.openRandomAccessParameters();
    dev.m_HidParams->findDevice(static_cast<uint16_t>(vid), static_cast<uint16_t>(pid), filter);
}

bool MainForm::CheckDeviceConnect() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (!connectDevice(true)) {
        dev.DSP_Stopped = true;
        updateModelStatus(0);
        StartAlgo.Text = "OPEN";
        return false;
    }
    dev.DSP_Stopped = false;
    StartAlgo.Text = "CLOSE";
    updateModelStatus(3);
    StartTouchReporting();
    StartVendorStreaming();
    ReadConfigurationImage();
    function_GetXMLID();
    // A job waiting for the controller's return sees it connected.
    dev.set_RebootDevice(REBOOT_RECONNECTED);
    return true;
}

void MainForm::StartTouchReporting() {
    // Touch reports to this window, touch reporting on.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.m_HidTouch.RegisterIF0([this](const Message& m) { WndProc(m); });
    dev.ControllerSendCommand(devcmd::kTouchOn, 0xFF);
    Wait(100);
}

void MainForm::StartVendorStreaming() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (dev.get_Family().vendorStream()) {
        Wait(100);
        dev.m_HidCustom.enableStreaming();
    }
    Wait(100);
}

void MainForm::ReadConfigurationImage() {
    // Read with the debug stream open; the controller is ready for jobs only
    // when its image was read.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    OpenDebugStream();
    dev.set_DeviceBootReady(updateMainForm());
    DebugInterface(false);
}

void MainForm::OpenDebugStream() {
    // Opened from the closed state, whatever the flag said before.
    m_BrisvaneDevice->set_DebugInterfaceOpen(false);
    DebugInterface(true);
}

void MainForm::DebugInterface(bool open) {
    // The _KV forms open and close the stream the family's way (family S
    // by its stream commands, the others as the plain forms do).
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (open)
        dev.ControllerStartDebugInterface_KV();
    else
        dev.ControllerStopDebugInterface_KV();
}

bool MainForm::updateMainForm() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (!dev.rx_usb()) {
        // Controllers whose configuration image has no read never become
        // ready; say which, so that it is not taken for a missing device.
        if (dev.get_ProtocolVersion() != 1)
            m_connectFailure = "the configuration image cannot be read from a protocol " +
                               std::to_string(dev.get_ProtocolVersion()) + " controller";
        else if (!dev.get_Family().hasConfigImage())
            m_connectFailure = std::string("the configuration image cannot be read from a family ") +
                               dev.get_Family().letter() + " controller";
        else
            m_connectFailure = "the configuration image could not be read";
        return false;
    }
    // A template without the image geometry is not one this controller can
    // work with: the connection goes on without the image.
    try {
        dev.ResizeArrays();
        return true;
    } catch (const ParametersError& e) {
        m_connectFailure = std::string("configuration image: ") + e.what();
        return false;
    }
}

void MainForm::DeviceDisconnect() {
    updateModelStatus(1);
    StopTouchReporting();
    DetachChannels();
    ForgetIdentity();
    StartAlgo.Text = "OPEN";
    updateModelStatus(0);
}

void MainForm::StopTouchReporting() {
    // Touch reporting off, and the loaded template forgotten with it.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.ControllerSendCommand(devcmd::kTouchOff, 0xFF);
    Wait(100);
    dev.DSP_Stopped = true;
    // A removal handled while the window is being disposed comes after
    // the parameter window has gone.
    if (DeviceParameters_wnd) DeviceParameters_wnd->destroyConfig();
    m_XMLConfigPath = "";
}

void MainForm::DetachChannels() {
    // Each reader thread stops before its channel is detached.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.m_HidCustom.AbordThread();
    dev.m_HidCustom.detachUsbDevice();
    dev.closeRandomAccessParameters();
    dev.m_HidTouch.AbordThread();
    dev.m_HidTouch.detachUsbDevice();
    if (dev.m_HidParams) dev.m_HidParams->detachUsbDevice();
}

void MainForm::ForgetIdentity() {
    // The next controller starts from nothing: no identity, the flash
    // engine's default packets, the debug stream closed.
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    dev.UpdateIdentity([](DeviceIdentity& id) {
        id.firmwareId = 0;
        id.hardwareId = 0;
        id.serialNo = 0;
        id.ProtocolVersion = 0;
    });
    dev.get_Flash().set_isLegacy(false);
    dev.get_Flash().set_is16not32(false);
    dev.set_DebugInterfaceOpen(false);
}

void MainForm::EnableXmlGroup(bool enabled) {
    for (Control* c :
         {&button_Xml_Update, &button_Xml_Compare, &radioButton1, &radioButton2, &radioButton3, &checkBox3, &checkBox4})
        c->Enabled = enabled;
}

void MainForm::EnableBinGroup(bool enabled) {
    for (Control* c : {&button_Bin_Update, &button_Bin_Compare, &checkBox1, &checkBox2}) c->Enabled = enabled;
}

void MainForm::updateModelStatus(int status) {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (status >= 0 && status <= 2) {
        for (Control* c : {&textBox_Model, &textBox_SN, &textBox_HWID, &textBox_XmlID1, &textBox_XmlID2})
            c->Text.clear();
        static const char* const texts[] = {kUnloadDevice, kClosing, kOpening};
        richTextBox_Console.Text = texts[status];
        EnableXmlGroup(false);
        EnableBinGroup(false);
        return;
    }
    if (status != 3) return;

    // GetChipModel gives a family's code, the legacy code or 0.
    const uint32_t model = GetChipModel();
    if (model != 0) {
        textBox_Model.Text = "F/W ID : " + fwIdString();
        richTextBox_Console.Text = "DUT (VID=0x" + HexUpper(dev.m_Parameters.getMyUsbVid(), 4) + ", PID=0x" +
                                   HexUpper(dev.m_Parameters.getMyUsbPid(), 4) + ") is connected !";
    } else {
        textBox_Model.Text = kNotSupport;
        richTextBox_Console.Text = kUnknownDevice;
    }
    if (model == 0) {
        EnableXmlGroup(false);
        EnableBinGroup(false);
    } else if (!g_ProcessGoing) {
        EnableXmlGroup(!m_XmlFullName.empty());
        EnableBinGroup(!m_BinFullName.empty());
    }
}

std::string MainForm::fwIdString() const { return m_BrisvaneDevice->get_fwIdString(); }

uint32_t MainForm::GetChipModel() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    // The firmware text's letter is that of the fifth hexadecimal digit
    // alone (no "FFFF" rule); its family's code is the model.
    const uint32_t firmwareId = dev.get_firmwareId();
    if (firmwareId != 0) return family::StrategyFor(proto::DigitFamily(firmwareId)).chipModel();
    if (dev.m_HidTouch.isDeviceAttached() && dev.m_Parameters.getMyUsbVid() == m_TestProgram->m_DefinedVID &&
        dev.m_Parameters.getMyUsbPid() == m_TestProgram->m_DefinedPID &&
        dev.m_Parameters.getMyUsbPid_DBG() == m_TestProgram->m_DefinedPID_DBG)
        return kModelLegacy;
    return 0;
}

// Turns a parameter the table cannot supply into nullopt, so callers can show a blank; exceptions
// of other types pass through.
std::optional<int32_t> MainForm::Fingerprint(const char* name) const {
    try {
        return m_BrisvaneDevice->m_Parameters.get(name);
    } catch (const ParametersError&) {
        return std::nullopt;
    }
}

void MainForm::function_GetXMLID() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    OpenDebugStream();
    Wait(100);
    const bool touch = dev.m_HidTouch.isDeviceAttached();
    // Hardware id and serial number, each family from where it keeps them.
    dev.get_Family().RefreshHardwareIdentity(dev);
    ShowHardwareIdentity();
    const auto [id1, id2] = FingerprintTexts(touch);
    DebugInterface(false);
    Wait(100);
    textBox_XmlID1.Text = id1;
    textBox_XmlID2.Text = id2;
}

void MainForm::ShowHardwareIdentity() {
    const DeviceIdentity id = m_BrisvaneDevice->get_Identity();
    textBox_SN.Text = std::to_string(id.serialNo);
    textBox_HWID.Text = HexUpper(id.hardwareId, 8);
}

std::pair<std::string, std::string> MainForm::FingerprintTexts(bool touchAttached) const {
    // The fingerprints of the loaded configuration, which only a protocol 1
    // controller on its touch channel has.
    std::string id1, id2 = "00000000";
    if (m_BrisvaneDevice->get_ProtocolVersion() == 1 && touchAttached) {
        if (std::optional<int32_t> v = Fingerprint("XMLS_ID1")) id1 = HexUpper(*v, 4);
        if (std::optional<int32_t> v = Fingerprint("XMLS_ID2")) id2 = HexUpper(*v, 4);
    }
    return {id1, id2};
}

}  // namespace BrisvaneGUI
