#pragma once
// The monitors of the desktop and each record's monitor geometry. Monitors
// are listed in the system's enumeration order, in native pixels; a
// record's geometry is its monitor's top-left in the absolute mouse scale
// (0..65535 across the primary monitor) and its size in pixels. The
// display mode is mirror when the outputs show fewer than two distinct
// pictures, extended otherwise.
//
// The Linux source (qt/QtMonitors.h) lists the screens of the display
// server: the screen's name is the display name ("HDMI-1", no "."), the
// connector's entry under /sys/class/drm the monitor device path.
#include <cstdint>
#include <string>
#include <vector>

#include "touch_utility/Settings.h"

namespace fennick {

class ControlsView;

struct MonitorRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const MonitorRect&) const = default;
};

// One output of the display server.
struct MonitorInfo {
    std::string name;  // display name
    MonitorRect rect;  // desktop pixels
    bool primary = false;
    bool operator==(const MonitorInfo&) const = default;
};

// Every output in enumeration order (cloned outputs each by itself).
class MonitorSource {
public:
    virtual ~MonitorSource() = default;
    virtual std::vector<MonitorInfo> Outputs() = 0;
};

// A screen layout set by hand (tests, and the process source until the
// windowing layer installs its own).
class ScriptedMonitors : public MonitorSource {
public:
    ScriptedMonitors() = default;
    explicit ScriptedMonitors(std::vector<MonitorInfo> outputs) : outputs(std::move(outputs)) {}
    std::vector<MonitorInfo> Outputs() override { return outputs; }
    std::vector<MonitorInfo> outputs;
};

MonitorSource& monitorSource();
void SetMonitorSource(MonitorSource* s);

// The monitors the desktop shows: the outputs, cloned outputs (the same
// rectangle) counted once, in enumeration order.
std::vector<MonitorInfo> DesktopMonitors(MonitorSource& s);
// The number of display devices: the outputs.
int CountDisplayDevices(MonitorSource& s);

// One monitor. Default construction takes the primary monitor (the one at
// 0,0, else the first).
class CMonitor {
public:
    CMonitor();
    explicit CMonitor(MonitorInfo info) : m_info(std::move(info)) {}
    virtual ~CMonitor() = default;
    CMonitor(const CMonitor&) = default;
    CMonitor& operator=(const CMonitor&) = default;
    const std::string& DeviceName() const { return m_info.name; }
    const MonitorRect& Rect() const { return m_info.rect; }
    bool IsPrimary() const { return m_info.primary; }

private:
    MonitorInfo m_info;
};

// The monitors of the desktop in enumeration order.
class CMonitors {
public:
    CMonitors();
    virtual ~CMonitors() = default;
    int GetCount() const { return static_cast<int>(m_monitors.size()); }
    // Throws std::invalid_argument for an index outside the list.
    const CMonitor& Get(int index) const;
    // The primary monitor (the first when none is marked).
    CMonitor Primary() const;

private:
    std::vector<CMonitor> m_monitors;
};

// The display mode (Duplicated): mirror when fewer than two distinct
// monitors exist or fewer display devices than monitors.
inline constexpr int kModeMirror = 1;
inline constexpr int kModeExtended = 2;
int DisplayMode(int displayDevices, int monitors);
// The status text of that mode.
std::string DisplayModeText(int displayDevices, int monitors);
// Set Duplicated from the monitor source and the status text of control 1033.
void UpdateDisplayMode(OptionData& opt, ControlsView& view);

// The list text of a display name: what follows its first "." and the
// character after it ("\\.\DISPLAY1" gives "DISPLAY1"), the whole name when
// it has no "."; with primary " *" is appended.
std::string DisplayNameText(const std::string& name, bool primary);

// The item data of a list entry: pid plus, for every character c at
// position i of uniqueId, the signed value of c shifted left by
// 8 * (i mod 4) bits, wrapping in 32 bits.
uint32_t ListItemKey(const std::string& uniqueId, int32_t pid);

// The device path of the monitor shown by display name: its connector's
// entry under drmRoot ("<drmRoot>/card0-HDMI-A-1"). 1 and *path when found,
// else 0 and *path unchanged.
int MonitorDevicePathFor(const std::string& name, std::string* path, const std::string& drmRoot = "/sys/class/drm");

// A distance in pixels from the primary monitor's top-left, in the absolute
// scale of a primary primarySize pixels wide or high (0 when that is 0).
// The primary sits at the desktop's origin on some systems only, so every
// monitor is measured from the primary's corner.
int32_t AbsoluteOffset(int pixel, int32_t primarySize);

// PrimaryCX/PrimaryCY from the primary monitor; every record whose DispName
// is a monitor's name gets that monitor's geometry (IsPrimary, offsets,
// CX, CY).
void RecomputeMonitorOffsets(OptionData& opt);

}  // namespace fennick
