// Mapping controllers to monitors by touch: a full-screen prompt on the
// primary monitor waits up to 10 s for a touch and stores the controller
// that made it with that monitor in a record, then the same for the second
// monitor; at the end the controllers are set up again and, where the
// installation asks for it, each controller's input device is tied to its
// monitor's area of the desktop.
#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/input/EventGrab.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/Lifecycle.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {

// Either prompt's timer counts; before a core is attached there can be no countdown.
bool GlidraParts::CountdownRunning() const {
    if (!m_core) return false;
    return m_core->timers().IsRunning(kTimerIdentifyPrimary) || m_core->timers().IsRunning(kTimerIdentifySecond);
}

// Leaves the ending to OnIdentifyTick so that the timer and the prompt are cleaned up in one
// place. A touch already stored still wins, because the tick tests it before the timeout. On the
// primary's prompt Esc therefore moves on to the second monitor if a controller was found.
bool GlidraParts::OnEscape() {
    if (!CountdownRunning()) return EscapeCaptureWindow();
    // The next tick ends the countdown as a timeout.
    m_identifyTicks = kIdentifyTimeoutTicks;
    return true;
}

// Starts a mapping: searches the controllers, puts them in digitizer mode, disables the records
// and opens the primary's prompt. The rest runs from timer ticks, and MappingBusy stays set until
// EndMapping.
void GlidraParts::OnMapDevice() {
    OptionData& o = opt();
    AppState& st = state();
    if (st.MappingBusy) return;
    // FoundCount is still that of the previous search here. The test stands before MappingBusy is
    // set, so returning leaves nothing to undo.
    if (IsWin78(st.os) && (o.Option & kOptionTabletStep) && m_found.FoundCount > 1 && !m_s.isUserAdmin()) {
        plat::prompts().Show(kAdminRequiredText, kMessageCaption, plat::Icon::None);
        return;
    }
    st.MappingBusy = true;
    SearchHID(o.Device_Vid, &m_found);
    view().ClearList();
    for (int i = 0; i < m_found.FoundCount; ++i) ResetDeviceForMapping(m_found.Devices[static_cast<size_t>(i)]);
    // Bit 0 marks a record as enabled. Clearing it makes IsUsable fail until FillRecord sets it
    // again, so a controller nobody touches ends the mapping disabled.
    for (int i = 0; i < RecordCount(o); ++i) o.Monitor[i].Flags &= ~1;
    StartIdentification(kTimerIdentifyPrimary);
}

// Prepares one prompt and starts its timer. The touch, the tick count and IdentifyMode are reset
// first, or a touch left from the primary's prompt would be taken for the second monitor.
void GlidraParts::StartIdentification(int id) {
    const CMonitors monitors;
    plat::processClock().SleepMs(100);
    m_touchedPid = 0;
    m_touchedUniqueId.clear();
    m_identifyTicks = 0;
    state().IdentifyMode = false;
    const bool mirror = opt().Duplicated == kModeMirror;
    for (int i = 0; i < monitors.GetCount(); ++i) {
        const CMonitor& m = monitors.Get(i);
        // The second prompt takes the first monitor that is not the primary; in mirror mode the
        // first monitor listed will do, even the primary.
        const bool take = id == kTimerIdentifyPrimary ? m.IsPrimary() : (!m.IsPrimary() || mirror);
        if (!take) continue;
        m_identified = MonitorInfo{m.DeviceName(), m.Rect(), m.IsPrimary()};
        m_core->timers().Start(id, kIdentifyPeriodMs, false, [this, id] { OnIdentifyTick(id); });
        return;
    }
    // No such monitor: nothing further happens.
}

void GlidraParts::RestoreFromPrompt() {
    state().IdentifyMode = false;
    view().HidePrompt();
}

// One tick of a prompt. Early ticks throw touches away, later ones act on a stored touch, and
// otherwise the counter advances and the text is redrawn until the timeout. Each way out stops the
// timer before the next stage starts.
void GlidraParts::OnIdentifyTick(int id) {
    if (m_identifyTicks < kIdentifyIgnoredTicks) {
        m_touchedPid = 0;
        m_touchedUniqueId.clear();
    } else if (m_touchedPid != 0) {
        m_core->timers().Stop(id);
        RestoreFromPrompt();
        AssignDeviceToMonitor(id, m_touchedUniqueId);
        // After a touch one controller is placed, so a second prompt needs at least two. The
        // timeout below asks for only one: a single controller not touched on the primary may
        // belong to the second monitor.
        if (id == kTimerIdentifyPrimary && m_found.FoundCount > 1)
            StartIdentification(kTimerIdentifySecond);
        else
            FinishMapping();
        return;
    }
    ++m_identifyTicks;
    char text[128];
    // The number shown rises once every 25 ticks: 24 gives 0, 25 gives 1 and 60 gives 2.
    std::snprintf(text, sizeof text, id == kTimerIdentifyPrimary ? kPromptPrimary : kPromptSecond,
                  m_identifyTicks / 25);
    view().ShowPrompt(m_identified.rect, text);
    // Until this is set, OnTouchReport sends reports to the injector and not here. It becomes true
    // on the first tick past the discarding branch, so a touch is acted on at the following tick
    // at the earliest.
    if (m_identifyTicks > kIdentifyIgnoredTicks) state().IdentifyMode = true;
    if (m_identifyTicks > kIdentifyTimeoutTicks) {
        m_core->timers().Stop(id);
        RestoreFromPrompt();
        if (id == kTimerIdentifyPrimary && m_found.FoundCount > 0)
            StartIdentification(kTimerIdentifySecond);
        else
            FinishMapping();
    }
}

void GlidraParts::OnIdentifyTouch(const plat::hid::TouchReport& r) {
    // Another vendor's report gives 0, which the tick reads as no touch.
    m_touchedPid = OnRawInputIdentify(r, opt().Device_Vid);
}

int32_t GlidraParts::OnRawInputIdentify(const plat::hid::TouchReport& r, int32_t vid) {
    if (r.vendorId != vid) return 0;
    m_touchedUniqueId.clear();
    DeviceUniqueIdFromPath(r.devicePath, &m_touchedUniqueId);
    return r.productId;
}

// Writes a monitor's place and size into a record and enables it. Sizes are in pixels, while x and
// y are in 65536ths of the primary's width and height, the scale OpenTabletPcSettings converts
// back from.
void GlidraParts::FillRecord(int r, const MonitorInfo& m, bool primaryMark, int32_t x, int32_t y) {
    OptionData& o = opt();
    MonitorData& rec = o.Monitor[static_cast<size_t>(r)];
    rec.Flags |= 1;
    rec.X_Offset = x;
    rec.Y_Offset = y;
    rec.CX = m.rect.width;
    rec.CY = m.rect.height;
    rec.IsPrimary = primaryMark ? 1 : 0;
    rec.DispName = CutToField(m.name, kShortTextSize);
    std::string path;
    // When no path is found the record keeps the one it had.
    if (MonitorDevicePathFor(m.name, &path)) rec.MonitorDevicePath = CutToField(path, kPathTextSize);
    AddSelectedListEntry(DisplayNameText(m.name, primaryMark), ListItemKey(m_touchedUniqueId, m_touchedPid));
}

// Stores the touched controller with the monitor of the prompt that has just ended, then saves at
// once, so the primary's result is kept even if the second prompt times out.
void GlidraParts::AssignDeviceToMonitor(int id, const std::string& touchedUniqueId) {
    OptionData& o = opt();
    const CMonitor primary = CMonitors().Primary();
    o.PrimaryCX = primary.Rect().width;
    o.PrimaryCY = primary.Rect().height;
    const MonitorInfo primaryInfo{primary.DeviceName(), primary.Rect(), true};

    // Record 0 or 1 is only the default: a record that already has this product and unique id is
    // reused, so a controller does not end up in two records. Touched on both prompts, it keeps
    // the later monitor.
    int r = id == kTimerIdentifyPrimary ? 0 : 1;
    for (int i = 0; i < RecordCount(o); ++i) {
        if (o.Monitor[i].Device_Pid == m_touchedPid && o.Monitor[i].Device_UniqueId == touchedUniqueId) {
            r = i;
            break;
        }
    }
    MonitorData& rec = o.Monitor[static_cast<size_t>(r)];
    if (id != kTimerIdentifyPrimary) {
        rec.Device_Pid = m_touchedPid;
        rec.Device_UniqueId = CutToField(touchedUniqueId, kUniqueIdSize);
    }
    for (int i = 0; i < m_found.FoundCount; ++i) {
        const FoundDevice& d = m_found.Devices[static_cast<size_t>(i)];
        if (d.pid == m_touchedPid && d.uniqueId == touchedUniqueId) AttachFoundDevice(&d, &rec);
    }
    if (id == kTimerIdentifyPrimary) {
        FillRecord(r, primaryInfo, true, 0, 0);
        o.CurrentMonitor = r;
    } else if (o.Duplicated != kModeMirror) {
        // The monitor the prompt covered, measured from the primary's corner.
        FillRecord(r, m_identified, false, AbsoluteOffset(m_identified.rect.left - primaryInfo.rect.left, o.PrimaryCX),
                   AbsoluteOffset(m_identified.rect.top - primaryInfo.rect.top, o.PrimaryCY));
    } else {
        // In mirror mode both monitors show the same picture, so the record gets the primary's
        // rectangle with no offset.
        FillRecord(r, primaryInfo, false, 0, 0);
        o.CurrentMonitor = r;
    }
    SaveIniFile(m_core->settingsPath(), &o);
    RefreshControls();
}

// The order matters: SwitchPersonality works from the status that ReadControllerStatus has just
// stored, and the modes are sent last to replace the digitizer mode set at the start of the
// mapping.
void GlidraParts::FinishMapping() {
    OptionData& o = opt();
    ReadControllerStatus(o);
    SwitchPersonality(o, state().os);
    plat::processClock().SleepMs(1000);
    StartVersionQueries();
    ApplyControllerModes(o, true);
    RefreshControls();
    m_core->timers().Start(kTimerEndMapping, kEndMappingDelayMs, true, [this] { EndMapping(); });
}

bool GlidraParts::TabletStepWanted() {
    return m_core && IsWin78(state().os) && (opt().Option & kOptionTabletStep) && m_found.FoundCount > 1;
}

void GlidraParts::EndMapping() {
    OptionData& o = opt();
    if (TabletStepWanted() && m_s.isUserAdmin()) {
        // The display server maps the controllers while they report as
        // digitizers.
        const bool switched = o.MultiTouch == 0;
        // With MultiTouch on, ApplyControllerModes has already left the controllers as digitizers,
        // so there is nothing to switch or to switch back.
        if (switched) SetEmulation(false);
        m_core->HideToTray();
        OpenTabletPcSettings();
        if (switched) {
            SetEmulation(true);
            view().SetChecked(ctl::kGlidra, true);
        }
    }
    m_core->timers().Stop(kTimerEndMapping);
    if (state().os == OsClass::XP) m_core->HideToTray();
    plat::prompts().Show(kMappingDoneText, kMessageCaption, plat::Icon::None);
    // Cleared last, so a close request or a second mapping is refused until the message call has
    // returned.
    state().MappingBusy = false;
}

// Opens no window: it ties the event devices of each enabled record to its monitor's area, given
// relative to the bounding rectangle of the whole desktop.
void GlidraParts::OpenTabletPcSettings() {
    const OptionData& o = opt();
    const std::vector<MonitorInfo> monitors = DesktopMonitors(monitorSource());
    if (monitors.empty()) return;
    // The desktop's bounding rectangle and the primary's corner.
    MonitorRect desk = monitors.front().rect;
    MonitorRect primary = monitors.front().rect;
    for (const MonitorInfo& m : monitors) {
        // Right and bottom are worked out before left and top move, since the width still counts
        // from the old corner. A desktop from 0 to 1920 joined by a monitor at -1280, 1280 wide,
        // keeps right at 1920, moves left to -1280 and becomes 3200 wide.
        const int right = std::max(desk.left + desk.width, m.rect.left + m.rect.width);
        const int bottom = std::max(desk.top + desk.height, m.rect.top + m.rect.height);
        desk.left = std::min(desk.left, m.rect.left);
        desk.top = std::min(desk.top, m.rect.top);
        desk.width = right - desk.left;
        desk.height = bottom - desk.top;
        if (m.primary) primary = m.rect;
    }
    for (int i = 0; i < RecordCount(o); ++i) {
        const MonitorData& rec = o.Monitor[i];
        if (!(rec.Flags & 1) || rec.CX <= 0 || rec.CY <= 0) continue;
        const std::vector<std::string> nodes =
            plat::input::EventNodesOfUsbPort(plat::input::UsbPortOfUniqueId(rec.Device_UniqueId), m_s.sysRoot);
        // Offsets back to pixels, rounded to the nearest.
        const int left = primary.left + static_cast<int>((int64_t{rec.X_Offset} * o.PrimaryCX + 32768) / 65536);
        const int top = primary.top + static_cast<int>((int64_t{rec.Y_Offset} * o.PrimaryCY + 32768) / 65536);
        const int set = nodes.empty() ? 0
                                      : m_s.inputMatrix.Apply(
                                            nodes, plat::input::MatrixForArea(left, top, rec.CX, rec.CY, desk.left,
                                                                              desk.top, desk.width, desk.height));
        // A negative result means no X server and 0 means no matching device. The note is printed
        // for the first failure only, and the loop goes on to the other records.
        if (set <= 0 && !m_matrixNoted) {
            m_matrixNoted = true;
            std::fputs(set < 0
                           ? "Fennick: no X server to map the touch screens to their monitors on; skipped\n"
                           : "Fennick: a mapped touch screen has no X input device; its monitor mapping is skipped\n",
                       stderr);
        }
    }
}

}  // namespace fennick
