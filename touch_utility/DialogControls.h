#pragma once
// The controls of the utility's dialog by id, and what the headless logic
// asks of them. The Qt dialog maps each id to its widget; tests record.
#include <cstdint>
#include <string>

#include "touch_utility/Monitors.h"

namespace fennick {

namespace ctl {
inline constexpr int kClose = 1;
inline constexpr int kFrequencyLabel = 1003;
inline constexpr int kDurationLabel = 1004;
inline constexpr int kFrequency = 1005;  // slider 200..2000, page 50
inline constexpr int kDuration = 1006;   // slider 10..200, page 10
inline constexpr int kWidthLabel = 1007;
inline constexpr int kHeightLabel = 1008;
inline constexpr int kIntervalLabel = 1009;
inline constexpr int kDblClkWidth = 1010;  // hidden sliders, display only
inline constexpr int kDblClkHeight = 1011;
inline constexpr int kDblClkInterval = 1012;
inline constexpr int kBuzzer = 1013;    // radio " Buzzer"
inline constexpr int kDrag = 1014;      // radio " Glidra" (press and drag)
inline constexpr int kBeepFile = 1015;  // hidden edit field
inline constexpr int kUpdateFw = 1016;
inline constexpr int kClickOnTouch = 1017;
inline constexpr int kClickOnRelease = 1018;
inline constexpr int kDefault = 1019;
inline constexpr int kBeepOn = 1020;
inline constexpr int kPicture = 1021;
inline constexpr int kSpeaker = 1022;  // radio " Speaker"
inline constexpr int kAdv = 1023;      // hidden push button
inline constexpr int kFwIdLabel = 1024;
inline constexpr int kXmlId1Label = 1025;
inline constexpr int kXmlId2Label = 1026;
inline constexpr int kHelp = 1027;
inline constexpr int kCalibration = 1028;
inline constexpr int kBeepGroup = 1029;
inline constexpr int kVersionGroup = 1030;
inline constexpr int kMapDevice = 1031;
inline constexpr int kMonitorList = 1032;
inline constexpr int kDisplayModeLabel = 1033;
inline constexpr int kGlidra = 1034;  // check box: emulation on
inline constexpr int kDrawing = 1035;
inline constexpr int kMultiMonitorGroup = 1036;
inline constexpr int kRegion = 1037;  // drop-down "All" .. "Bottom"
inline constexpr int kUtilLabel = 1038;
inline constexpr int kRegionLabel = 1039;
inline constexpr int kFingers = 1040;  // drop-down "10", "5", "2", "1"
inline constexpr int kFingersLabel = 1041;
// In the version box: what keeps the configuration tool from running;
// shown only then.
inline constexpr int kToolNoteLabel = 1042;
}  // namespace ctl

// Notifications of a control.
enum class ControlEvent { Clicked, SelectionChanged, Moved };

class ControlsView {
public:
    virtual ~ControlsView() = default;
    virtual void SetTitle(const std::string& /*title*/) {}
    virtual void SetText(int /*id*/, const std::string& /*text*/) {}
    virtual void SetChecked(int /*id*/, bool /*on*/) {}
    virtual bool IsChecked(int /*id*/) const { return false; }
    virtual void SetEnabled(int /*id*/, bool /*on*/) {}
    virtual void SetShown(int /*id*/, bool /*on*/) {}
    // Sliders.
    virtual void SetRange(int /*id*/, int /*min*/, int /*max*/, int /*page*/) {}
    virtual void SetPosition(int /*id*/, int /*pos*/) {}
    virtual int Position(int /*id*/) const { return 0; }
    // Drop-down lists and the monitor list: the selected entry, -1 for none.
    virtual void SetSelection(int /*id*/, int /*index*/) {}
    virtual int Selection(int /*id*/) const { return -1; }
    // The monitor list's entries, each with its item data.
    virtual void ClearList() {}
    virtual int AddListEntry(const std::string& /*text*/, uint32_t /*key*/) { return -1; }
    virtual int ListCount() const { return 0; }
    virtual uint32_t ListKey(int /*index*/) const { return 0; }
    // The identification prompt over a monitor: white, the text centred in
    // green on black.
    virtual void ShowPrompt(const MonitorRect& /*monitor*/, const std::string& /*text*/) {}
    virtual void HidePrompt() {}
    // The help text file, shown read-only.
    virtual void ShowHelp(const std::string& /*path*/) {}
    virtual void SetWaitCursor(bool /*on*/) {}
};

}  // namespace fennick
