/*
 * Reads the outputs of the installed MonitorSource, folds clones into distinct desktop monitors,
 * and derives the display mode, list texts and record geometry from them. The free functions ask
 * the source anew on each call, while a CMonitor or CMonitors object keeps the layout of the
 * moment it was built. Records are tied to monitors by display name alone.
 */
#include "touch_utility/Monitors.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "touch_utility/DialogControls.h"

namespace fennick {

namespace {
// Stands in until a source is set. It has no outputs, so the monitor list is empty and the display
// mode is mirror.
ScriptedMonitors g_noMonitors;
MonitorSource* g_monitors = nullptr;
}  // namespace

MonitorSource& monitorSource() { return g_monitors ? *g_monitors : g_noMonitors; }
// The pointer is kept but not owned, so the source must live as long as it is set; nullptr returns
// to the empty fallback.
void SetMonitorSource(MonitorSource* s) { g_monitors = s; }

std::vector<MonitorInfo> DesktopMonitors(MonitorSource& s) {
    std::vector<MonitorInfo> out;
    for (const MonitorInfo& m : s.Outputs()) {
        // Clones are recognised by their rectangle alone, and the first one's name stands for all:
        // "HDMI-1" and "DP-1", both 1920x1080 at 0,0, give one entry named "HDMI-1".
        auto same = std::find_if(out.begin(), out.end(), [&](const MonitorInfo& o) { return o.rect == m.rect; });
        if (same == out.end())
            out.push_back(m);
        else if (m.primary)
            same->primary = true;  // a clone of the primary shows the primary
    }
    return out;
}

int CountDisplayDevices(MonitorSource& s) { return static_cast<int>(s.Outputs().size()); }

// Falls back from the marked primary to the monitor at 0,0, then to the first. An empty list gives
// a nameless monitor of size 0, which AbsoluteOffset can cope with.
static MonitorInfo PrimaryOf(const std::vector<MonitorInfo>& list) {
    for (const MonitorInfo& m : list)
        if (m.primary) return m;
    for (const MonitorInfo& m : list)
        if (m.rect.left == 0 && m.rect.top == 0) return m;
    return list.empty() ? MonitorInfo{} : list.front();
}

CMonitor::CMonitor() : m_info(PrimaryOf(DesktopMonitors(monitorSource()))) {}

CMonitors::CMonitors() {
    for (MonitorInfo& m : DesktopMonitors(monitorSource())) m_monitors.emplace_back(std::move(m));
}

const CMonitor& CMonitors::Get(int index) const {
    // The check comes before the cast to size_t, which would turn a negative index into a huge
    // one.
    if (index < 0 || index >= GetCount()) throw std::invalid_argument("monitor index outside the list");
    return m_monitors[static_cast<size_t>(index)];
}

CMonitor CMonitors::Primary() const {
    for (const CMonitor& m : m_monitors)
        if (m.IsPrimary()) return m;
    // Unlike Get, this does not throw on an empty list but returns a nameless monitor of size 0.
    return m_monitors.empty() ? CMonitor(MonitorInfo{}) : m_monitors.front();
}

int DisplayMode(int displayDevices, int monitors) {
    // Two outputs with one rectangle count as 2 devices and 1 monitor, so mirror. Three outputs of
    // which two are clones count as 3 and 2, so extended.
    return displayDevices < monitors || monitors < 2 ? kModeMirror : kModeExtended;
}

std::string DisplayModeText(int displayDevices, int monitors) {
    char text[160];
    std::snprintf(text, sizeof text,
                  DisplayMode(displayDevices, monitors) == kModeMirror
                      ? "%d display device(s), %d monitor(s) attached, it is mirror mode !"
                      : "%d display device(s), %d monitor(s) attached, it is extended mode !",
                  displayDevices, monitors);
    return text;
}

void UpdateDisplayMode(OptionData& opt, ControlsView& view) {
    const int d = CountDisplayDevices(monitorSource());
    const int m = static_cast<int>(DesktopMonitors(monitorSource()).size());
    opt.Duplicated = DisplayMode(d, m);
    view.SetText(ctl::kDisplayModeLabel, DisplayModeText(d, m));
}

std::string DisplayNameText(const std::string& name, bool primary) {
    const size_t dot = name.find('.');
    // The clamp matters for a name that ends in ".": for "A." the start would be 3, past the
    // length 2, and substr would throw. With it the text is empty.
    std::string text = dot == std::string::npos ? name : name.substr(std::min(dot + 2, name.size()));
    if (primary) text += " *";
    return text;
}

uint32_t ListItemKey(const std::string& uniqueId, int32_t pid) {
    uint32_t key = static_cast<uint32_t>(pid);
    for (size_t i = 0; i < uniqueId.size(); ++i) {
        // The detour through signed char sign-extends bytes from 0x80 up, so 0xFF adds -1 at
        // position 0. The sum stays unsigned so that it wraps cleanly. "AB" with pid 1 gives 1 +
        // 0x41 + 0x4200 = 0x4242.
        const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(uniqueId[i])));
        key += c << (8 * (i % 4));
    }
    return key;
}

int MonitorDevicePathFor(const std::string& name, std::string* path, const std::string& drmRoot) {
    // Directory entries never contain a slash, so such a name could not match.
    if (name.empty() || name.find('/') != std::string::npos) return 0;
    // The display server may name an HDMI connector "HDMI-1" where the
    // kernel says "HDMI-A-1".
    std::vector<std::string> wanted{name};
    // "HDMI-1" also looks for "HDMI-A-1", but only after the exact name has failed on every entry.
    if (name.rfind("HDMI-", 0) == 0 && name.rfind("HDMI-A-", 0) != 0) wanted.push_back("HDMI-A-" + name.substr(5));
    namespace fs = std::filesystem;
    // With the error code, a root that cannot be opened yields no entries instead of an exception.
    std::error_code ec;
    std::vector<std::string> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(drmRoot, ec))
        entries.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting makes card0 win over card1 when both have the
    // connector.
    std::sort(entries.begin(), entries.end());
    for (const std::string& want : wanted) {
        for (const std::string& entry : entries) {
            // "card<N>-<connector>"
            const size_t dash = entry.find('-');
            // Only the first dash splits, so "card0-HDMI-A-1" keeps "HDMI-A-1" as its connector.
            if (entry.rfind("card", 0) != 0 || dash == std::string::npos || entry.substr(dash + 1) != want) continue;
            *path = (fs::path(drmRoot) / entry).string();
            return 1;
        }
    }
    return 0;
}

int32_t AbsoluteOffset(int pixel, int32_t primarySize) {
    if (primarySize == 0) return 0;
    // The product needs 64 bits, as 32768 pixels would already overflow 32. A monitor 1280 pixels
    // left of a primary 1920 wide gets -43690, truncated toward zero.
    return static_cast<int32_t>(int64_t{pixel} * 65536 / primarySize);
}

void RecomputeMonitorOffsets(OptionData& opt) {
    const std::vector<MonitorInfo> monitors = DesktopMonitors(monitorSource());
    const MonitorInfo primary = PrimaryOf(monitors);
    opt.PrimaryCX = primary.rect.width;
    opt.PrimaryCY = primary.rect.height;
    for (const MonitorInfo& m : monitors) {
        for (int i = 0; i < RecordCount(opt); ++i) {
            MonitorData& rec = opt.Monitor[i];
            // A record whose name matches no monitor keeps its previous geometry.
            if (rec.DispName != m.name) continue;
            // Names are compared instead of the primary flag, because PrimaryOf may have picked a
            // monitor that is not marked.
            const bool isPrimary = m.name == primary.name;
            rec.IsPrimary = isPrimary ? 1 : 0;
            rec.X_Offset = isPrimary ? 0 : AbsoluteOffset(m.rect.left - primary.rect.left, opt.PrimaryCX);
            rec.Y_Offset = isPrimary ? 0 : AbsoluteOffset(m.rect.top - primary.rect.top, opt.PrimaryCY);
            rec.CX = m.rect.width;
            rec.CY = m.rect.height;
        }
    }
}

}  // namespace fennick
