/*
 * Ties the core's options and dialog to the controllers found on the HID bus. Attach has to run
 * first, because opt(), state() and view() go through the core pointer it stores. A rescan then
 * searches the bus into m_found, decides which records carry the enabled bit, rebuilds the list
 * from those records and finally sends settings to the controllers.
 */
#include "touch_utility/GlidraParts.h"

#include "touch_utility/Lifecycle.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {

GlidraParts::GlidraParts(const PartsServices& s) : m_s(s), m_beep(s.beep) {}

// m_timers stays null until Attach, so parts that were never attached have no timers to stop.
GlidraParts::~GlidraParts() {
    if (!m_timers) return;
    for (int id : {kTimerIdentifyPrimary, kTimerIdentifySecond, kTimerEndMapping}) m_timers->Stop(id);
}

void GlidraParts::Attach(GlidraCore& core) {
    m_core = &core;
    m_timers = &core.timers();
    m_beep.Bind(core.state());
    AttachCalibration();
}

OptionData& GlidraParts::opt() { return m_core->options(); }
AppState& GlidraParts::state() { return m_core->state(); }
DialogView& GlidraParts::view() { return m_core->view(); }

void GlidraParts::BuildWaveTone(int record) {
    if (record >= 0 && record < kMonitorRecords) fennick::BuildWaveTone(opt().Monitor[record], m_beep.tone());
}

void GlidraParts::PlayTouchBeep(int frequency, int record, int duration) {
    if (record >= 0 && record < kMonitorRecords) m_beep.PlayTouchBeep(frequency, opt().Monitor[record], duration);
}

// The fennick:: prefix is needed: the member hides the free function of the same name, and without
// it the call would not reach that function.
void GlidraParts::UpdateDisplayMode() { fennick::UpdateDisplayMode(opt(), view()); }

void GlidraParts::RecomputeMonitorOffsets() {
    fennick::RecomputeMonitorOffsets(opt());
    // The display server forgets nothing on a display change, but the
    // monitors' areas may have moved.
    if (TabletStepWanted()) OpenTabletPcSettings();
}

void GlidraParts::EnableRecordByDevice(const FoundDevice& dev, bool disableOthers) {
    OptionData& o = opt();
    for (int i = 0; i < RecordCount(o); ++i) {
        MonitorData& rec = o.Monitor[i];
        if (rec.Device_Pid == dev.pid && rec.Device_UniqueId == dev.uniqueId) {
            // Bit 0 of Flags is the enabled bit. Attaching also copies the device's current path
            // into the record before reopening it, as the path may differ after a re-plug.
            rec.Flags |= 1;
            AttachFoundDevice(&dev, &rec);
            return;
        }
        if (disableOthers) rec.Flags &= ~1;
    }
}

void GlidraParts::AddSelectedListEntry(const std::string& text, uint32_t key) {
    const int index = view().AddListEntry(text, key);
    if (index >= 0) view().SetSelection(ctl::kMonitorList, index);
}

int GlidraParts::RescanDevices(bool showWhenNone) {
    OptionData& o = opt();
    UpdateDisplayMode();
    SearchHID(o.Device_Vid, &m_found);
    const auto clearAll = [&] {
        for (MonitorData& rec : o.Monitor) rec.Flags &= ~1;
    };
    if (m_found.FoundCount <= 1) {
        clearAll();
        if (m_found.FoundCount == 1) EnableRecordByDevice(m_found.Devices[0], true);
    } else if (m_found.FoundCount == 2) {
        // Both records are cleared first and neither call disables others; otherwise enabling the
        // second device could switch off the record just enabled for the first.
        clearAll();
        EnableRecordByDevice(m_found.Devices[0], false);
        EnableRecordByDevice(m_found.Devices[1], false);
    }
    // With three or more controllers the records keep their enabled bits.

    view().ClearList();
    int enabled = 0;
    for (int i = 0; i < RecordCount(o); ++i) {
        const MonitorData& rec = o.Monitor[i];
        if (!(rec.Flags & 1)) continue;
        AddSelectedListEntry(DisplayNameText(rec.DispName, rec.IsPrimary != 0),
                             ListItemKey(rec.Device_UniqueId, rec.Device_Pid));
        // Each pass overwrites CurrentMonitor, so the last enabled record wins, which is also the
        // last entry selected. With none enabled it keeps its old value.
        o.CurrentMonitor = i;
        ++enabled;
    }
    if (enabled == 0 && showWhenNone) {
        m_core->ShowDialog();
        OnMapDevice();
    }
    view().SetWaitCursor(true);
    StartVersionQueries();
    view().SetWaitCursor(false);
    ApplyControllerModes(o, false);
    for (int i = 0; i < RecordCount(o); ++i)
        if ((o.Monitor[i].Flags & 1) && IsUsable(o, i))
            SendFingerCount(o, i, FingerCountFromIndex(o.Monitor[i].NTouch_Idx));
    // A re-plugged controller is a new input device of the display server.
    if (TabletStepWanted()) OpenTabletPcSettings();
    return enabled;
}

}  // namespace fennick
