#pragma once
// The calls the dialog's lifecycle makes into the parts of the utility that
// live elsewhere: device rescan and monitor geometry, the beeper, the
// dialog's controls, the drawing and calibration windows and the monitor
// identification. Each call does nothing here; the owner of each piece
// overrides it.
#include "platform/hid/HidBus.h"
#include "touch_utility/DialogControls.h"

namespace fennick {

class GlidraCore;

class LifecycleHooks {
public:
    virtual ~LifecycleHooks() = default;

    // The core that calls these, once it exists.
    virtual void Attach(GlidraCore& /*core*/) {}

    // Monitors, display mode and device rescan. RescanDevices returns the
    // number of enabled records; with showWhenNone and none enabled it shows
    // the dialog and starts a mapping.
    virtual int RescanDevices(bool /*showWhenNone*/) { return 0; }
    virtual void UpdateDisplayMode() {}
    virtual void RecomputeMonitorOffsets() {}

    // Beeper: the port-I/O buzzer (false when it cannot be opened), the
    // record's tone, silencing.
    virtual bool OpenPortIo() { return true; }
    virtual void ClosePortIo() {}
    virtual void BuildWaveTone(int /*record*/) {}
    virtual void StopSound(int /*record*/) {}
    virtual void BuzzerOff() {}

    // Dialog controls.
    virtual void InitTitleAndSliders() {}
    virtual void RefreshControls() {}

    // The drawing and calibration windows are set up again for a record
    // after the screen saver ends.
    virtual void ReinitCaptureWindows(int /*record*/) {}

    // A touch report while the monitor identification runs.
    virtual void OnIdentifyTouch(const plat::hid::TouchReport& /*r*/) {}

    // A notification of the dialog's control id.
    virtual void OnControl(int /*id*/, ControlEvent /*e*/) {}
    // Esc (or a request to end it) while the identification counts down:
    // true when a countdown took it.
    virtual bool OnEscape() { return false; }
};

}  // namespace fennick
