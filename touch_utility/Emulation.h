#pragma once
// Touch-to-mouse emulation: the digitizer reports of the mapped controllers
// become absolute mouse moves and button events. One contact per report is
// followed; its position is scaled into the absolute mouse scale (0..65535
// across the primary monitor, beyond it for the monitors right of or below
// it), and buttons follow the record's click mode, with a right click by
// holding still, a restriction to one half of the panel and a touch beep.
// While a drawing or calibration window is open the reports of its record
// feed that window instead.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hid/HidBus.h"
#include "touch_utility/AppState.h"
#include "touch_utility/Settings.h"

namespace fennick {

// Digitizer input report: id 1, 54 bytes; contact k (0..9) at 1 + 5k with
// a status byte (bit 1 tip, bit 0 a second touch bit that counts on XP,
// bits 3..7 contact id) and X, Y little-endian 0..32767; byte 53 the number
// of valid contacts.
inline constexpr uint8_t kTouchReportId = 1;
inline constexpr size_t kTouchReportLength = 54;
inline constexpr int kMaxContacts = 10;

// Mouse regions (MouseEventRegion).
enum MouseRegion {
    kRegionAll = 0,
    kRegionNone = 1,
    kRegionLeft = 2,
    kRegionRight = 3,
    kRegionTop = 4,
    kRegionBottom = 5
};

// The calls emulation makes into the beeper, the calibration capture and
// the key sender.
class EmulationHooks {
public:
    virtual ~EmulationHooks() = default;
    // The record's touch feedback (beep on touch).
    virtual void PlayTouchBeep(int frequency, int record, int duration) = 0;
    // A report of the record while its calibration capture runs.
    virtual void OnCalibrationReport(int record, const uint8_t* report, size_t len) = 0;
    // Type a key sequence ("@c": Windows key with C) into the focused window.
    virtual bool SendKeySequence(const std::string& keys) = 0;
};

// Drawing points of the drawing window: the contacts of the latest report
// in pixels of the record's monitor.
struct DrawPoint {
    uint16_t tip = 0;  // 2 touching, 0 not
    uint16_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
};
struct DrawPoints {
    std::array<DrawPoint, kMaxContacts> points{};
    int count = 0;
    int readPos = 0;
};

class PointerInjector {
public:
    PointerInjector(OptionData& opt, AppState& state, EmulationHooks& hooks);

    // A touch report from the touch source: matched to the first enabled
    // record below MultiMonitor with the device's product id and unique id,
    // when the device belongs to vendor vid; others are dropped.
    void OnRawInput(const plat::hid::TouchReport& r, int32_t vid);
    // One report of record index. Reports that are not a whole digitizer
    // report (id 1, 54 bytes) or carry more than 10 contacts are dropped.
    void OnTouchReport(int record, size_t len, const uint8_t* report);

    // Clamp the coordinate outside the region to the dividing line 0x8000.
    static void FilterMouseRegion(int32_t* x, int32_t* y, int region);

    void OnContactDown(int record, int32_t x, int32_t y);
    void OnContactMove(int record, int32_t x, int32_t y);
    void OnContactUp(int record, int32_t x, int32_t y);

    // One mouse event with flags plus the absolute flag at (x, y).
    void SendMouseButton(uint32_t flags, int32_t x, int32_t y);
    // A left click at a screen pixel (window activation of the command packets).
    void ClickAtPixel(int x, int y);

    void TouchToDrawPoints(int record, const uint8_t* report, size_t len);
    DrawPoints& drawPoints() { return m_draw; }

private:
    static uint32_t NowTick();
    // Let go of a followed contact that vanished from the reports: as a
    // release, but in click-on-release mode without the click and the beep.
    void ReleaseVanished(int record);
    void Move(int32_t x, int32_t y);
    int RightOption() const { return m_opt.RGT_OPTION & 0xFF; }

    OptionData& m_opt;
    AppState& m_state;
    EmulationHooks& m_hooks;
    DrawPoints m_draw;
};

}  // namespace fennick
