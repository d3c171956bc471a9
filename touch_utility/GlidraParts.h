#pragma once
// The dialog's working parts behind the lifecycle's hooks: beep on touch,
// the monitors and the device rescan, the dialog's controls with their
// setting handlers, and the mapping of controllers to monitors by touch.
// Everything runs on the UI thread; the dialog's controls are reached
// through the core's DialogView.
#include <functional>
#include <string>

#include "platform/input/InputMatrix.h"
#include "touch_utility/AppState.h"
#include "touch_utility/Beep.h"
#include "touch_utility/Calibration.h"
#include "touch_utility/CalibrationWnd.h"
#include "touch_utility/CommandPackets.h"
#include "touch_utility/DrawWnd.h"
#include "touch_utility/Emulation.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/LifecycleHooks.h"
#include "touch_utility/Monitors.h"
#include "touch_utility/KeySender.h"
#include "touch_utility/Timers.h"
#include "touch_utility/VersionQuery.h"

namespace fennick {

class GlidraCore;
class DialogView;

// Timer ids and texts of the mapping.
inline constexpr int kTimerIdentifyPrimary = 100;
inline constexpr int kTimerIdentifySecond = 101;
inline constexpr int kTimerEndMapping = 400;
inline constexpr int kIdentifyPeriodMs = 40;
inline constexpr int kEndMappingDelayMs = 1500;
inline constexpr int kIdentifyIgnoredTicks = 15;   // 0.6 s before a touch counts
inline constexpr int kIdentifyTimeoutTicks = 250;  // 10 s
inline constexpr int kOptionTabletStep = 0x200;
inline constexpr const char* kPromptPrimary = "Touch on the primary monitor in 10 seconds, %d seconds";
inline constexpr const char* kPromptSecond = "Touch on the second monitor in 10 seconds, %d seconds";
inline constexpr const char* kAdminRequiredText =
    "Before mapping monitors to usb devices, you must be an admin !\nYou can restart this program as admin or relogin "
    "!";
inline constexpr const char* kMappingDoneText = "Map device done !";
inline constexpr const char* kRegionQuestion = "Some touch area will be disabled. Are you sure to do this change ?";
inline constexpr const char* kFingerQuestion =
    "The finger number have been changed. Are you sure to keep this change ?";
inline constexpr const char* kDefaultTitle = "Fennick v T.22f";
inline constexpr const char* kUtilText = "UTIL: V3.0";

struct PartsServices {
    BeepServices beep;
    plat::input::InputMatrix& inputMatrix;
    std::function<bool()> isUserAdmin;
    // Where the controllers' input devices are looked up.
    std::string sysRoot = "/sys";
    // The desktop's windows for the key sender's window activation;
    // nullptr: none can be brought forward.
    plat::input::WindowList* windows = nullptr;
    // The folder of the version query's files (empty: the private
    // temporary folder).
    std::string tempDir{};
    // How the calibration loads the device-access library (nullptr: dlopen)
    // and the folder it, the templates and the configuration tool with its
    // "conf" folder are taken from (empty: the program's own folder).
    LibraryLoader* libraryLoader = nullptr;
    std::string programDir{};
};

class GlidraParts : public LifecycleHooks, public EmulationHooks {
public:
    explicit GlidraParts(const PartsServices& s);
    // Stops the mapping's timers (the timers outlive the parts).
    ~GlidraParts() override;
    GlidraParts(const GlidraParts&) = delete;
    GlidraParts& operator=(const GlidraParts&) = delete;

    // LifecycleHooks
    void Attach(GlidraCore& core) override;
    int RescanDevices(bool showWhenNone) override;
    void UpdateDisplayMode() override;
    void RecomputeMonitorOffsets() override;
    bool OpenPortIo() override { return m_beep.OpenPortIo(); }
    void ClosePortIo() override { m_beep.ClosePortIo(); }
    void BuildWaveTone(int record) override;
    void StopSound(int /*record*/) override { m_beep.StopSound(); }
    void BuzzerOff() override { m_beep.BuzzerOff(); }
    void InitTitleAndSliders() override;
    void RefreshControls() override;
    void OnIdentifyTouch(const plat::hid::TouchReport& r) override;
    void OnControl(int id, ControlEvent e) override;
    bool OnEscape() override;

    // EmulationHooks
    void PlayTouchBeep(int frequency, int record, int duration) override;
    // A report of the record whose calibration window is open: the capture.
    void OnCalibrationReport(int record, const uint8_t* report, size_t len) override;
    bool SendKeySequence(const std::string& keys) override;
    // After the screen saver: the open drawing and calibration windows
    // start again for the record.
    void ReinitCaptureWindows(int record) override;

    // Rescan: enable the first record (below MultiMonitor) of dev's product
    // id and unique id and attach dev to it; with disableOthers the records
    // passed before it are disabled.
    void EnableRecordByDevice(const FoundDevice& dev, bool disableOthers);

    // Dialog controls.
    void ShowBeepCaption(int record);
    void OnDefault();
    void OnHelp();

    // Mapping by touch.
    void OnMapDevice();
    void StartIdentification(int id);
    void OnIdentifyTick(int id);
    // The product id of a touch of vendor vid (its unique id kept for the
    // tick), 0 for other input.
    int32_t OnRawInputIdentify(const plat::hid::TouchReport& r, int32_t vid);
    void AssignDeviceToMonitor(int id, const std::string& touchedUniqueId);
    void FinishMapping();
    void EndMapping();
    // The Linux counterpart of the system's digitizer-to-monitor mapping:
    // each enabled record's controller gets its monitor's area as the
    // display server's coordinate transformation matrix.
    void OpenTabletPcSettings();
    bool CountdownRunning() const;

    // Drawing window: the "Drawing" button and command packet 238; the
    // close request the window posts (Exit); closing it; Esc.
    void ToggleDrawing();
    void OnDrawingCloseRequest();
    void CloseDrawingWindow();
    bool EscapeCaptureWindow();
    CDrawWnd* drawWindow() const { return m_draw.get(); }

    // Calibration: the "Calibration" button and command packets 0 and 5;
    // one window per mapped record in turn; the done and timeout requests
    // the capture and the window post; Esc and a second press close it.
    void ToggleCalibration();
    void OpenCalibrationWindow(int record);
    void OnCalibrationMessage(bool done);
    // Close the open window; finished marks its record as calibrated.
    void CloseCalibrationWindow(bool finished);
    void FinishCalibration(int record);
    CDrawPanelShiftWnd* calibrationWindow() const { return m_calWnd.get(); }
    Calibration& calibration() { return *m_calibration; }

    // Version query and the "Update FW" button. The configuration tool is
    // the program's folder + "/" + ToolBuildName; it reads its templates
    // from "conf" beside it.
    void StartVersionQueries();
    // True when the tool and its "conf" folder are there; otherwise says
    // once on standard error what is missing, and the version box shows it
    // (toolNote()) from the next refresh on.
    bool ToolReady();
    const std::string& toolNote() const { return m_toolNote; }
    void OnVersionResult(int record, const VersionInfo& info);
    void RunFirmwareUpdate();
    VersionQueries& versionQueries() { return m_versions; }

    // A command packet from another program.
    void OnCopyDataCommand(const CommandPacket& p);
    // The key sender over the process keyboard.
    KeySender Keys();

    BeepPlayer& beeper() { return m_beep; }
    const FoundDeviceTable& found() const { return m_found; }
    int identifyTicks() const { return m_identifyTicks; }
    int32_t touchedPid() const { return m_touchedPid; }

private:
    OptionData& opt();
    AppState& state();
    // The folder the device-access library and the configuration tool are
    // taken from.
    std::string ProgramDir() const;
    DialogView& view();
    // The record the handlers act on, -1 when CurrentMonitor is out of range.
    int HandlerRecord();
    void SetEmulation(bool on);
    void OnRegionChanged(int record);
    void OnFingersChanged(int record);
    void OnMonitorListChanged();
    void OnSliderMoved(int id);
    bool TabletStepWanted();
    void RestoreFromPrompt();
    // Fill record r for a monitor with the touched controller's ids.
    void FillRecord(int r, const MonitorInfo& m, bool primaryMark, int32_t x, int32_t y);
    void AddSelectedListEntry(const std::string& text, uint32_t key);
    void AttachCalibration();

    PartsServices m_s;
    GlidraCore* m_core = nullptr;
    Timers* m_timers = nullptr;
    BeepPlayer m_beep;
    FoundDeviceTable m_found;
    // The running identification.
    MonitorInfo m_identified;
    int m_identifyTicks = 0;
    int32_t m_touchedPid = 0;
    std::string m_touchedUniqueId;
    bool m_matrixNoted = false;
    std::unique_ptr<CDrawWnd> m_draw;
    DlLibraryLoader m_dlLoader;
    std::unique_ptr<Calibration> m_calibration;  // made when attached
    std::unique_ptr<CDrawPanelShiftWnd> m_calWnd;
    std::string m_toolNote;  // what the version box says is missing
    // Posted work of the parts checks this first: gone with the parts.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    VersionQueries m_versions{[this](int record, const VersionInfo& info) { OnVersionResult(record, info); }};
};

}  // namespace fennick
