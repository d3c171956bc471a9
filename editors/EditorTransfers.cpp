// The parameter editor's transfers with the controller: Read, readConfig,
// Write and the P-Flash step with its flash-mode waits.
#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"
#include "editors/DeviceParametersEditor.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Prompts.h"
#include "platform/text/Helpers.h"

namespace peditor {

namespace {

constexpr const char* kMessageCaption = "Brisvane GUI - Message";
constexpr const char* kNotSupported = "P-Flash feature is not supported in this version, please upgrade your firmware.";
constexpr const char* kNoAccess = "Impossible to access the parameters in Flash.";
// Firmware id of controllers without a P-Flash store.
constexpr uint32_t kNoPFlashFirmware = 2;
// The P-Flash read result of an empty store.
constexpr int32_t kPFlashEmpty = 8;
// Pause between two looks at the flash mode in WaitFlashMode.
constexpr int64_t kFlashPollMs = 40;
// More failed random-access reads than this end a Read's loop.
constexpr int32_t kMaxReadFailures = 5;

// The customer digest a "CustomerPasswordHash" value holds: upper case
// without its "0x".
std::string DigestOfValue(const std::string& value) {
    // The first two characters are dropped whatever they are: "0xab12" gives "AB12", and a text of
    // two characters or fewer gives an empty digest.
    const std::string upper = AsciiUpper(value);
    return upper.size() > 2 ? upper.substr(2) : "";
}

}  // namespace

// Sleeps for the full time first and then lets the dispatcher run once. Handlers may run inside
// this call, so callers must expect the editor's state to change across it.
void DeviceParametersEditor::PumpFor(int64_t ms) {
    plat::processClock().SleepMs(ms);
    plat::dispatcher().Pump();
}

// Asks for the mode change without waiting for it; WaitFlashMode finds out whether it happened.
// Families with the vendor feature protocol go through the flash engine, and without an engine the
// request is dropped. The others get a command with 1 to enter or 0 to leave.
void DeviceParametersEditor::SetFlashMode(bool on) {
    if (!ProtocolOne()) return;
    if (m_Device.get_Family().flash() != family::FlashProtocol::VendorFeature) {
        m_Device.ControllerSendCommand(devcmd::kFlashMode, on ? 1 : 0);
    } else if (m_Device.m_Flash) {
        flash::Flash& engine = m_Device.get_Flash();
        if (on)
            engine.UnlockFlash(m_Device.m_HidTouch);
        else
            engine.LockFlash(m_Device.m_HidTouch);
    }
}

// Waits until the controller has entered or left flash mode and moves the progress bar by one
// step. False means the time ran out. A controller that answers -1 to the first question is given
// 200 ms in two pauses and then taken to have changed.
bool DeviceParametersEditor::WaitFlashMode(bool entered, ProgressWindow& progress) {
    bool reached = true;
    if (m_Device.IsInFlashMode() == -1) {
        // The controller cannot tell: give it the time it needs.
        PumpFor(100);
        PumpFor(100);
    } else {
        // Bounded: a controller that never reports the mode must not keep
        // the window waiting.
        const int64_t end = plat::processClock().SteadyMs() + kFlashModeTimeoutMs;
        for (;;) {
            // The mode is read before the clock is looked at, so there is at least one reading,
            // and a change during the last pause is still noticed.
            const int16_t mode = m_Device.IsInFlashMode();
            if (entered ? mode != 0 : mode == 0) break;
            if (plat::processClock().SteadyMs() >= end) {
                reached = false;
                break;
            }
            PumpFor(kFlashPollMs);
        }
    }
    // The step is taken after a timeout too, so the bar moves the same way on success and failure.
    progress.PerformStep();
    return reached;
}

// Runs one P-Flash read or write between entering and leaving flash mode, with the please-wait
// window open until the function returns. Events are dispatched during the waits. The result is
// true when both mode changes and the operation succeeded; otherwise the user has seen one
// message.
bool DeviceParametersEditor::PFlashStep(bool write) {
    auto progress = m_Services.OpenPleaseWait();
    progress->Configure(0, 1, 6);
    progress->SetStatus("Entering Flash Mode...");
    SetFlashMode(true);
    const bool entered = WaitFlashMode(true, *progress);
    progress->SetStatus(write ? "Writing..." : "Reading...");
    int32_t result = 0;
    // Without flash mode the operation is skipped and result stays 0; the failure then shows
    // through entered.
    if (entered) result = m_Device.PFlashOperation(write ? flash::PFlashWrite : flash::PFlashRead);
    for (int i = 0; i < 2; ++i) {
        PumpFor(100);
        progress->PerformStep();
    }
    progress->SetStatus("Leaving Flash Mode...");
    // Leaving is requested even when entering timed out, so a controller that switches late is not
    // left in flash mode on purpose.
    SetFlashMode(false);
    const bool left = WaitFlashMode(false, *progress);
    // Zero and negative results other than -1 count as success: 0 and -2 pass, -1 and 8 do not.
    const bool ok = entered && left && result <= 0 && result != -1;
    // An empty store gets its own text in place of the general access error, yet the step still
    // returns false.
    if (!write && entered && result == kPFlashEmpty)
        plat::prompts().Show("There is no parameters in Flash. Please write them before.", kMessageCaption,
                             plat::Icon::Error);
    else if (!ok)
        plat::prompts().Show(kNoAccess, kMessageCaption, plat::Icon::Error);
    return ok;
}

void DeviceParametersEditor::TakeUsbDebugConfig() {
    try {
        m_Device.set_USB_DBG_CFG(static_cast<uint16_t>(m_Device.m_Parameters.get("USB_DBG_CFG")));
    } catch (const ParametersError&) {
        // a table without the row leaves the setting as it was
    }
}

void DeviceParametersEditor::Resize() {
    try {
        m_Device.ResizeArrays();
    } catch (const ParametersError&) {
        // a table without the image geometry leaves the buffers as they were
    }
}

// Reads the random-access parameters one by one and counts the failures in the device. With
// limitFailures the loop can end early and the user gets a list of the failed names; without it
// the failures stay silent. With storeErrorText a failed entry shows an error text as its value
// while the controller is attached.
void DeviceParametersEditor::ReadRandomAccess(bool limitFailures, bool storeErrorText) {
    std::string failures;
    m_Device.set_RandomAccessWrong(0);
    for (auto& entry : m_Device.get_RandomAccessParameters()) {
        // The test comes before the read and uses "more than", so the sixth failure ends the loop.
        // Entries after that are not tried and not listed.
        if (limitFailures && m_Device.get_RandomAccessWrong() > kMaxReadFailures) break;
        if (m_Device.readRandomAccessParameter(entry)) {
            entry.set_UpToDate(true);
            // Keeps the window's customer digest in step with the one just read from the
            // controller.
            if (CstmPwdHash(entry)) m_Window.set_HashFromXML(DigestOfValue(entry.get_Value()));
            continue;
        }
        m_Device.set_RandomAccessWrong(m_Device.get_RandomAccessWrong() + 1);
        if (storeErrorText && Attached()) {
            entry.set_Value("Error in reading the value.");
            entry.set_UpToDate(false);
        }
        failures += entry.get_Name() + "\n";
    }
    if (limitFailures && !failures.empty())
        plat::prompts().Show("Following parameters could not be read back from device:\n" + failures, kMessageCaption,
                             plat::Icon::Warning);
}

// Fetches the parameters from the controller and refreshes the window, reporting failures to the
// user. The P-Flash step comes first, so the parameters read afterwards are those the controller
// holds once it is done.
void DeviceParametersEditor::Read(Sender) {
    if (!Attached()) {
        plat::prompts().Show("No Brisvane device connected.", kMessageCaption, plat::Icon::Information);
        return;
    }
    m_EventStartParamsMode.Raise(&m_Window);
    if (PFlashChecked()) {
        if (m_Device.get_firmwareId() == kNoPFlashFirmware)
            plat::prompts().Show(kNotSupported, kMessageCaption, plat::Icon::Information);
        else
            PFlashStep(false);
        // The check box is cleared whatever the outcome, so the next Read does not repeat the step
        // unless it is checked again.
        SetPFlashChecked(false);
    }
    if (ProtocolOne()) {
        // Remembered so that an interface the caller had open stays open and one opened here is
        // closed again.
        const bool wasOpen = m_Device.get_DebugInterfaceOpen();
        m_Device.ControllerStartDebugInterface();
        if (m_Device.rx_usb()) {
            // The window's working copy is replaced only after a successful read; a failed one
            // leaves the user's values in place.
            m_Window.get_ParametersTemp() = m_Device.m_Parameters;
            TakeUsbDebugConfig();
        } else {
            plat::prompts().Show("Error in reading the parameters.", kMessageCaption, plat::Icon::Error);
        }
        if (!wasOpen) m_Device.ControllerStopDebugInterface();
        Resize();
        if (!m_Device.get_RandomAccessParameters().empty()) {
            // Touch is switched off around the random-access reads and must be switched on again
            // after them.
            m_Device.ControllerSendCommand(devcmd::kTouchOff, 0xFF);
            ReadRandomAccess(true, false);
            m_Device.ControllerSendCommand(devcmd::kTouchOn, 0xFF);
        }
    }
    m_EventStopParamsMode.Raise(&m_Window);
    refreshGrids();
    EnableTransfers(true);
    ModelChanged();
}

// A quieter relative of Read: no P-Flash step and no messages, and failed random-access values are
// marked in the entries. It also rebuilds the label map of the window's copy.
void DeviceParametersEditor::readConfig() {
    if (!Attached()) return;
    m_EventStartParamsMode.Raise(&m_Window);
    if (ProtocolOne()) {
        const bool wasOpen = m_Device.get_DebugInterfaceOpen();
        m_Device.ControllerStartDebugInterface();
        if (m_Device.rx_usb()) {
            m_Window.get_ParametersTemp() = m_Device.m_Parameters;
            m_Window.get_ParametersTemp().create_label_vector_map();
        }
        if (!m_Device.get_RandomAccessParameters().empty()) {
            m_Device.ControllerSendCommand(devcmd::kTouchOff, 0xFF);
            // Here the random-access reads run with the debug interface closed. It is reopened
            // afterwards only if it was open on entry, so both branches leave it as they found it.
            m_Device.ControllerStopDebugInterface();
            ReadRandomAccess(false, true);
            if (wasOpen) m_Device.ControllerStartDebugInterface();
            m_Device.ControllerSendCommand(devcmd::kTouchOn, 0xFF);
        } else if (!wasOpen) {
            m_Device.ControllerStopDebugInterface();
        }
    }
    refreshGrids();
    m_EventStopParamsMode.Raise(&m_Window);
}

// Sends the parameters to the controller, then the changed random-access entries, then runs the
// P-Flash write if checked. It returns true when each part that ran succeeded, and false at once
// while the DSP is stopped or the family is read-only.
bool DeviceParametersEditor::Write(Sender sender) {
    if (m_Device.DSP_Stopped || m_Device.get_Family().parametersReadOnly()) return false;
    bool clean = true;
    const bool wasOpen = m_Device.get_DebugInterfaceOpen();
    m_Device.ControllerStartDebugInterface();
    m_EventStartParamsMode.Raise(&m_Window);
    if (ProtocolOne()) {
        // Only the write button takes over the window's edits; other senders write what the device
        // object already holds.
        if (sender == Sender::WriteButton) m_Device.m_Parameters = m_Window.get_ParametersTemp();
        if (!m_Device.tx_usb()) {
            clean = false;
            plat::prompts().Show("Error in writing parameters to Brisvane device.", kMessageCaption, plat::Icon::Error);
        } else {
            if (!m_Device.get_RandomAccessParameters().empty()) {
                m_Device.ControllerSendCommand(devcmd::kTouchOff, 0xFF);
                const bool openNow = m_Device.get_DebugInterfaceOpen();
                m_Device.ControllerStopDebugInterface();
                std::string failures;
                for (auto& entry : m_Device.get_RandomAccessParameters()) {
                    // Entries already up to date are skipped. One that fails keeps its old state
                    // and is tried again by the next Write.
                    if (entry.get_UpToDate()) continue;
                    if (!m_Device.writeRandomAccessParameter(entry)) {
                        failures += entry.get_Name() + "\n";
                        continue;
                    }
                    entry.set_UpToDate(true);
                    if (CstmPwdHash(entry)) {
                        const std::string digest = DigestOfValue(entry.get_Value());
                        // A new customer digest makes the earlier password check worthless, so the
                        // password has to be confirmed again.
                        if (digest != m_Window.get_HashFromXML()) {
                            m_Window.set_HashFromXML(digest);
                            m_Window.set_PasswordValid(false);
                        }
                    }
                }
                if (!failures.empty()) {
                    clean = false;
                    plat::prompts().Show("Impossible to update following parameters:\n" + failures, kMessageCaption,
                                         plat::Icon::Warning);
                }
                if (openNow) m_Device.ControllerStartDebugInterface();
                m_Device.ControllerSendCommand(devcmd::kTouchOn, 0xFF);
            }
            Resize();
            TakeUsbDebugConfig();
            Resize();
            m_EventStopParamsMode.Raise(&m_Window);
        }
    }
    if (PFlashChecked()) {
        m_EventStartParamsMode.Raise(&m_Window);
        if (m_Device.get_firmwareId() == kNoPFlashFirmware) {
            plat::prompts().Show(kNotSupported, kMessageCaption, plat::Icon::Information);
            clean = false;
        } else {
            // PFlashStep dispatches events while it waits. With this flag set, a Write started
            // from one of them returns at its first test and cannot cut into the flash operation.
            m_Device.DSP_Stopped = true;
            // The step stands on the left of && so that it runs even when an earlier part has
            // failed.
            clean = PFlashStep(true) && clean;
            m_Device.DSP_Stopped = false;
        }
        SetPFlashChecked(false);
    }
    m_EventStopParamsMode.Raise(&m_Window);
    if (!wasOpen) m_Device.ControllerStopDebugInterface();
    refreshGrids();
    m_Window.set_ParametersUpToDate(true);
    ModelChanged();
    return clean;
}

}  // namespace peditor
