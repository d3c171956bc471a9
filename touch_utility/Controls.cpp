// The dialog's controls: title and slider ranges, the refresh that fills
// every control from the settings record, and the setting handlers. Every
// handler does nothing while a mapping runs.
#include <cstdio>

#include "platform/Files.h"
#include "platform/Prompts.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/Lifecycle.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {

namespace {

std::string FormatNumber(const char* format, int32_t v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// The first snprintf only measures, so text of any length fits. The second writes its terminating
// zero onto the one the string already keeps after its last character, hence size() + 1.
std::string FormatText(const char* format, const std::string& s) {
    std::string text(std::snprintf(nullptr, 0, format, s.c_str()), '\0');
    std::snprintf(text.data(), text.size() + 1, format, s.c_str());
    return text;
}

}  // namespace

void GlidraParts::InitTitleAndSliders() {
    const OptionData& o = opt();
    view().SetTitle((o.Option & 0x10) ? o.TitleText : kDefaultTitle);
    view().SetText(ctl::kUtilLabel, kUtilText);
    view().SetRange(ctl::kFrequency, 200, 2000, 50);
    view().SetRange(ctl::kDuration, 10, 200, 10);
    view().SetRange(ctl::kDblClkWidth, 4, 100, 4);
    view().SetRange(ctl::kDblClkHeight, 4, 100, 4);
    view().SetRange(ctl::kDblClkInterval, 100, 1000, 50);
}

void GlidraParts::RefreshControls() {
    OptionData& o = opt();
    DialogView& v = view();
    if (o.CurrentMonitor < 0 || o.CurrentMonitor >= RecordCount(o)) o.CurrentMonitor = 0;
    const int r = o.CurrentMonitor;
    MonitorData& rec = o.Monitor[static_cast<size_t>(r)];
    const bool emulating = o.MultiTouch == 0;

    v.SetChecked(ctl::kGlidra, emulating);
    v.SetEnabled(ctl::kGlidra, state().os != OsClass::XP);
    v.SetEnabled(ctl::kRegion, emulating);
    v.SetSelection(ctl::kRegion, rec.MouseEventRegion);
    v.SetText(ctl::kFwIdLabel, FormatNumber("FW ID: %d", rec.FW_Ver));
    v.SetText(ctl::kXmlId1Label, FormatNumber("XML ID1: %X", rec.XML_ID1));
    v.SetText(ctl::kXmlId2Label, FormatNumber("XML ID2: %X", rec.XML_ID2));
    v.SetText(ctl::kToolNoteLabel, m_toolNote);
    v.SetShown(ctl::kToolNoteLabel, !m_toolNote.empty());
    v.SetChecked(ctl::kBeepOn, rec.BeepOn != 0);
    v.SetPosition(ctl::kDuration, rec.Duration);
    v.SetPosition(ctl::kFrequency, rec.Frequency);
    // "Silent" has no button: the refresh makes it the speaker.
    if (rec.PlayMethod != 0) rec.PlayMethod = 2;
    v.SetChecked(ctl::kSpeaker, rec.PlayMethod != 0);
    v.SetChecked(ctl::kBuzzer, rec.PlayMethod == 0);
    v.SetChecked(ctl::kClickOnRelease, rec.TouchDown == 0);
    v.SetChecked(ctl::kDrag, rec.TouchDown == 2);
    v.SetChecked(ctl::kClickOnTouch, rec.TouchDown != 0 && rec.TouchDown != 2);
    v.SetPosition(ctl::kDblClkHeight, o.DBLCLK_Height);
    v.SetPosition(ctl::kDblClkWidth, o.DBLCLK_Width);
    v.SetPosition(ctl::kDblClkInterval, o.DBLCLK_Interval);
    v.SetText(ctl::kBeepFile, o.File);
    ShowBeepCaption(r);
    v.SetShown(ctl::kUpdateFw, o.Enable != 0 && (o.BinAlwaysUpdate != 0 || static_cast<uint32_t>(int32_t{rec.FW_Ver}) <
                                                                               static_cast<uint32_t>(o.BinVer)));
    v.SetShown(ctl::kDrawing, (o.Option & 0x1) != 0);
    v.SetShown(ctl::kCalibration, (o.Option & 0x2) != 0);
    v.SetShown(ctl::kRegion, (o.Option & 0x4) == 0);
    v.SetShown(ctl::kRegionLabel, (o.Option & 0x4) == 0);
    const bool fingers = (o.Option & 0x8) != 0;
    v.SetShown(ctl::kFingers, fingers);
    v.SetShown(ctl::kFingersLabel, fingers);
    if (fingers) {
        v.SetEnabled(ctl::kFingers, !emulating);
        if (IsUsable(o, r)) SendFingerCount(o, r, FingerCountFromIndex(rec.NTouch_Idx));
        v.SetSelection(ctl::kFingers, rec.NTouch_Idx);
    }
}

// Also moves the list selection to the row of this record. Rows are matched by the key made from
// unique id and product id, not by record number, because the two orders need not agree.
void GlidraParts::ShowBeepCaption(int record) {
    if (record < 0 || record >= kMonitorRecords) return;
    const MonitorData& rec = opt().Monitor[static_cast<size_t>(record)];
    const std::string name = rec.DispName.empty() ? "Default" : DisplayNameText(rec.DispName, rec.IsPrimary != 0);
    view().SetText(ctl::kBeepGroup, FormatText("Current Beep Setting: %s", name));
    const uint32_t key = ListItemKey(rec.Device_UniqueId, rec.Device_Pid);
    for (int i = 0; i < view().ListCount(); ++i)
        if (view().ListKey(i) == key) view().SetSelection(ctl::kMonitorList, i);
}

// Gives -1 for an index out of range instead of correcting it as RefreshControls does, so that a
// handler changes no record at all rather than the wrong one.
int GlidraParts::HandlerRecord() {
    const OptionData& o = opt();
    return o.CurrentMonitor >= 0 && o.CurrentMonitor < RecordCount(o) ? o.CurrentMonitor : -1;
}

// Three places have to agree: the stored setting, the running state and the report mode, which is
// on exactly when emulation is off.
void GlidraParts::SetEmulation(bool on) {
    OptionData& o = opt();
    o.MultiTouch = on ? 0 : 1;
    state().EmulationActive = on;
    SetReportMode(o, !on);
}

// The monitor list and the sliders are sent on before the test of MappingBusy because their
// handlers make that test themselves; a slider, for one, has to be put back while a mapping runs.
void GlidraParts::OnControl(int id, ControlEvent e) {
    if (id == ctl::kMonitorList && e == ControlEvent::SelectionChanged) {
        OnMonitorListChanged();
        return;
    }
    if (id == ctl::kFrequency || id == ctl::kDuration) {
        OnSliderMoved(id);
        return;
    }
    if (state().MappingBusy) return;
    const int r = HandlerRecord();
    // Null when there is no valid record. The cases that change a record then do nothing, while
    // those for the whole program, such as help or calibration, still run.
    MonitorData* rec = r >= 0 ? &opt().Monitor[static_cast<size_t>(r)] : nullptr;
    switch (id) {
    case ctl::kBuzzer:
        if (rec) rec->PlayMethod = 0;
        break;
    case ctl::kSpeaker:
        if (rec) rec->PlayMethod = 2;
        break;
    case ctl::kClickOnTouch:
        if (rec) rec->TouchDown = 1;
        break;
    case ctl::kClickOnRelease:
        if (rec) rec->TouchDown = 0;
        break;
    case ctl::kDrag:
        if (rec) rec->TouchDown = 2;
        break;
    case ctl::kBeepOn:
        // Flips the stored value and does not read the check box, so any value other than 0 turns
        // into 0.
        if (rec) rec->BeepOn = rec->BeepOn == 0 ? 1 : 0;
        break;
    case ctl::kGlidra: {
        const bool on = view().IsChecked(ctl::kGlidra);
        SetEmulation(on);
        view().SetEnabled(ctl::kRegion, on);
        view().SetEnabled(ctl::kFingers, !on);
        break;
    }
    case ctl::kRegion:
        if (rec) OnRegionChanged(r);
        break;
    case ctl::kFingers:
        if (rec) OnFingersChanged(r);
        break;
    case ctl::kHelp: OnHelp(); break;
    case ctl::kDefault: OnDefault(); break;
    case ctl::kMapDevice: OnMapDevice(); break;
    case ctl::kDrawing: ToggleDrawing(); break;
    case ctl::kUpdateFw: RunFirmwareUpdate(); break;
    case ctl::kCalibration: ToggleCalibration(); break;
    default: break;
    }
}

// Serves both sliders: the reference picks the field, and the rest of the code is the same for
// frequency and duration.
void GlidraParts::OnSliderMoved(int id) {
    const int r = HandlerRecord();
    if (r < 0) return;
    MonitorData& rec = opt().Monitor[static_cast<size_t>(r)];
    int32_t& value = id == ctl::kFrequency ? rec.Frequency : rec.Duration;
    if (state().MappingBusy) {
        // The user has already moved the slider, so it is set back to the stored value to keep the
        // two in step.
        view().SetPosition(id, value);
        return;
    }
    const int pos = view().Position(id);
    // Without a change the tone is not built again.
    if (pos == value) return;
    value = pos;
    BuildWaveTone(r);
}

void GlidraParts::OnRegionChanged(int r) {
    OptionData& o = opt();
    if (o.Option & 0x4) return;
    MonitorData& rec = o.Monitor[static_cast<size_t>(r)];
    const int sel = view().Selection(ctl::kRegion);
    // The first entry, or no selection at all, is stored as 0 without asking. Only a region above
    // 0 needs a Yes; any other answer puts the old selection back.
    if (sel <= 0) {
        rec.MouseEventRegion = 0;
        return;
    }
    plat::MessageBoxRequest q{kMessageCaption, kRegionQuestion, plat::Icon::Question, plat::Buttons::YesNo, 0};
    if (plat::prompts().MessageBox(q) == plat::Answer::Yes)
        rec.MouseEventRegion = sel;
    else
        view().SetSelection(ctl::kRegion, rec.MouseEventRegion);
}

void GlidraParts::OnFingersChanged(int r) {
    OptionData& o = opt();
    if (!(o.Option & 0x8)) return;
    MonitorData& rec = o.Monitor[static_cast<size_t>(r)];
    const int sel = view().Selection(ctl::kFingers);
    // The new count is sent before the question, so it already applies while the user decides.
    // Without a Yes, the count of the stored index is sent again and the selection goes back.
    SendFingerCount(o, r, FingerCountFromIndex(sel));
    plat::MessageBoxRequest q{kMessageCaption, kFingerQuestion, plat::Icon::Question, plat::Buttons::YesNo, 0};
    if (plat::prompts().MessageBox(q) == plat::Answer::Yes) {
        rec.NTouch_Idx = sel;
    } else {
        SendFingerCount(o, r, FingerCountFromIndex(rec.NTouch_Idx));
        view().SetSelection(ctl::kFingers, rec.NTouch_Idx);
    }
}

void GlidraParts::OnMonitorListChanged() {
    OptionData& o = opt();
    // Stays in force when no row is selected or no record matches the key of the row.
    o.CurrentMonitor = 0;
    if (state().MappingBusy) return;
    const int sel = view().Selection(ctl::kMonitorList);
    if (sel >= 0) {
        const uint32_t key = view().ListKey(sel);
        for (int i = 0; i < RecordCount(o); ++i) {
            const MonitorData& rec = o.Monitor[i];
            // Records without bit 0 of Flags are passed over even if their key matches. The first
            // match wins.
            if ((rec.Flags & 1) && ListItemKey(rec.Device_UniqueId, rec.Device_Pid) == key) {
                o.CurrentMonitor = i;
                break;
            }
        }
    }
    RefreshControls();
}

// Help_File is taken relative to the current directory. An empty name is tested separately, since
// the path would then be just the folder.
void GlidraParts::OnHelp() {
    const OptionData& o = opt();
    const std::string path = m_core->currentDirectory() + "/" + o.Help_File;
    // The help text is shown by a viewer of our own: no command line is
    // built from the settings file.
    if (!o.Help_File.empty() && plat::FileExists(path))
        view().ShowHelp(path);
    else
        plat::prompts().Show(FormatText("File not found: %s", o.Help_File), kMessageCaption, plat::Icon::None);
}

void GlidraParts::OnDefault() {
    OptionData& o = opt();
    for (int i = 0; i < RecordCount(o); ++i) {
        MonitorData& rec = o.Monitor[i];
        // Records without bit 0 of Flags keep their settings.
        if (!(rec.Flags & 1)) continue;
        rec.BeepOn = 1;
        rec.Frequency = 1000;
        rec.Duration = 50;
        rec.MouseEventRegion = 0;
        rec.PlayMethod = 0;
        rec.TouchDown = 2;
        rec.NTouch_Idx = 0;
        view().SetPosition(ctl::kFrequency, 1000);
        view().SetPosition(ctl::kDuration, 50);
        if (IsUsable(o, i)) SendFingerCount(o, i, 10);
        BuildWaveTone(i);
    }
    // XP ends up with emulation on, every other system with it off. RefreshControls disables the
    // emulation box on XP, so the user cannot change it there.
    o.MultiTouch = 1;
    if (state().os == OsClass::XP) {
        o.MultiTouch = 0;
        SetXpEmulationFlag(o, state().os, 0);
    } else {
        state().EmulationActive = false;
        SetReportMode(o, true);
    }
    // Has to come last, as it shows the values set above.
    RefreshControls();
}

}  // namespace fennick
