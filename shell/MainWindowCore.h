#pragma once
// What the main window decides without a window: the job table of its four
// job buttons, the progress bar and console pane as the test program's job
// view, the preferences file and two small text helpers. MainForm's
// handlers (MainFormWindow.cpp) use them; the Qt window only binds its
// widgets to the form's controls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "test_program/JobView.h"

namespace BrisvaneGUI {

// ---- Texts of the window ----
inline constexpr const char* kXmlDialogTitle = "Open XML(S) File";
inline constexpr const char* kXmlDialogFilter = "XMLS files (*.xmls)|*.xmls|XML files (*.xml)|*.xml";
inline constexpr const char* kBinDialogTitle = "Open BIN File";
inline constexpr const char* kBinDialogFilter = "BIN files (*.bin)|*.bin";
inline constexpr const char* kJobUnknownDevice = "You have connected an unkown device.";

// ---- Job table ----
// Job modes of the one-item job.
inline constexpr int32_t kFirmwareJobMode = 0;
inline constexpr int32_t kConfigurationJobMode = 3;
// XML UPDATE: 0 "Update All", 1 "Update All and Reboot DUT", 2 "Update All
// and Restore PFlash (Calibration Data)" (the first of the three selected).
int32_t XmlUpdateSubType(bool updateAll, bool andReboot, bool andRestore);
// XML COMPARE: 10, plus 1 bypassing the calibration data, plus 10 bypassing
// AUTOCAL_GEN_CONF.
int32_t XmlCompareSubType(bool bypassCalibration, bool bypassAutocal);
// BIN UPDATE 0 / COMPARE 10, plus 1 with "Reboot Device", plus 2 with
// "Restore PFlash".
int32_t BinSubType(bool compare, bool rebootDevice, bool restorePFlash);

// ---- Helpers ----
// Decimal text (blanks around it and a sign allowed) as a 32-bit number;
// def when the text is no such number or out of range.
int32_t safe_convert(const std::string& text, int32_t def);
// The nbits lowest bits of x as "0" and "1", most significant first
// (nbits limited to 0..32).
std::string binary_out(uint32_t x, int nbits);
// The part of a path after its last "/" or "\".
std::string FileNamePart(const std::string& path);

// ---- Preferences file ----
// The common application-data folder + "Trevanic/Brisvane GUI".
std::string PreferencesFolder();
// PreferencesFolder() + "/my_preferences".
std::string PreferencesPath();
// The file's two lines: the product id and the vendor id in decimal.
std::string PreferencesText(int32_t pid, int32_t vid);
struct PreferencesIds {
    int32_t pid = 0, vid = 0;
};
// The two ids of the file's text; nullopt for a text of fewer than two
// lines ("Preferences file is corrupted"). Each line goes through
// safe_convert with default 0.
std::optional<PreferencesIds> ParsePreferences(const std::string& text);

// ---- The job view of the window ----
// The progress bar and the console pane as state.
struct ProgressBarState {
    int32_t value = 0;
    int32_t maximum = 100;
    int32_t step = 1;
};

// The test program's view over the form's progress bar and console pane;
// changed() runs after every update (the window redraws). Used on the UI
// thread only, as every job view.
class PaneJobView : public tp::JobView {
public:
    PaneJobView(ProgressBarState& bar, std::string& pane, std::function<void()> changed)
        : m_bar(bar), m_pane(pane), m_changed(std::move(changed)) {}

    void ResetProgress(int32_t step, int32_t max) override;
    void StepProgress() override;
    void FillProgress() override;
    void SetText(const std::string& text) override;

private:
    void Changed() {
        if (m_changed) m_changed();
    }
    ProgressBarState& m_bar;
    std::string& m_pane;
    std::function<void()> m_changed;
};

// What the window around the form does for it (all optional).
struct WindowHooks {
    // The form's controls changed outside a handler of the window.
    std::function<void()> changed;
    // Bring the window to the front.
    std::function<void()> bringToFront;
    // Close this process's top-level window of that title; true when one was
    // found.
    std::function<bool(const std::string& title)> closeWindowTitled;
};

}  // namespace BrisvaneGUI
