#pragma once
// Process-wide flags of the touch utility, all used on the UI thread only.
#include "touch_utility/Settings.h"

namespace fennick {

struct AppState {
    OsClass os = OsClass::Win8;
    bool EmulationActive = false;     // touch reports become mouse input
    bool RawInputRegistered = false;  // touch reports are processed at all
    bool Suspended = false;           // system suspending: keep-alive mode steps paused
    bool SessionLocked = false;       // session locked or console disconnected
    bool ScreenSaverActive = false;   // screen saver or lock screen showing
    bool MappingBusy = false;         // a monitor mapping runs
    bool ExitRequested = false;       // the tray menu's Exit was chosen
    bool IdentifyMode = false;        // touches go to the monitor identification
    bool DrawingCapture = false;      // a drawing window is open
    bool CalibrationCapture = false;  // a calibration window is open
    bool BurnBusy = false;            // a firmware update runs: no controller traffic
};

inline bool IsWin78(OsClass os) { return os == OsClass::Win7 || os == OsClass::Win8; }

}  // namespace fennick
