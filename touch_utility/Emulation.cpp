/*
 * Turns digitizer reports into pointer events, following one finger per monitor record. OnRawInput
 * finds the record, and OnTouchReport checks the report and hands it to the drawing table, the
 * calibration hook or the down, move and up handlers. The handlers share the record's followed
 * contact, button states and hold start, which have to be reset when a touch ends or no later
 * finger would be followed.
 */
#include "touch_utility/Emulation.h"

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/input/Pointer.h"
#include "protocol/Bytes.h"
#include "touch_utility/HidDiscovery.h"

namespace fennick {

using namespace plat::input;

namespace {

constexpr int32_t kDivide = 0x8000;

struct Contact {
    uint8_t status;
    int32_t x, y;
    // The upper five bits hold the id: status 0x1A is id 3 with the touching bit 0x2 set.
    int id() const { return status >> 3; }
};

// Contacts are five bytes each after the report id, so contact 2 starts at byte 11. The caller
// must have checked the report length and the contact count.
Contact ContactAt(const uint8_t* report, int k) {
    const proto::ByteSpan c(report + 1 + 5 * k, 5);
    return {c[0], proto::GetLe16(c, 1), proto::GetLe16(c, 3)};
}

// a * b / c in 64 bits, kept to 32 bits as the scale arithmetic is.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) { return static_cast<int32_t>(a * b / c); }

}  // namespace

PointerInjector::PointerInjector(OptionData& opt, AppState& state, EmulationHooks& hooks)
    : m_opt(opt), m_state(state), m_hooks(hooks) {}

// The tick keeps only the low 32 bits of the clock and wraps, so ticks may be compared only by
// unsigned subtraction.
uint32_t PointerInjector::NowTick() { return static_cast<uint32_t>(plat::processClock().SteadyMs()); }

void PointerInjector::OnRawInput(const plat::hid::TouchReport& r, int32_t vid) {
    if (r.vendorId != vid) return;
    std::string uniqueId;
    if (!DeviceUniqueIdFromPath(r.devicePath, &uniqueId)) return;
    for (int i = 0; i < RecordCount(m_opt); ++i) {
        const MonitorData& rec = m_opt.Monitor[i];
        // The first enabled record with the same product and unique id takes the report; no second
        // record sees it.
        if (rec.Device_Pid == r.productId && (rec.Flags & 1) && rec.Device_UniqueId == uniqueId) {
            OnTouchReport(i, r.data.size(), r.data.data());
            return;
        }
    }
}

void PointerInjector::OnTouchReport(int record, size_t len, const uint8_t* report) {
    if (record < 0 || record >= kMonitorRecords || !report) return;
    // The report must be a whole digitizer report: on hidraw every report of
    // the device arrives here, not only those of the touch-screen collection.
    if (len < kTouchReportLength || report[0] != kTouchReportId) return;
    const int count = report[53];
    if (count > kMaxContacts) return;
    MonitorData& rec = m_opt.Monitor[record];

    // Both the record's bit and the program-wide flag must be set, so a capture on one monitor
    // leaves the touches of the others working as a mouse.
    if ((rec.RunFlags & kRunDrawingCapture) && m_state.DrawingCapture) {
        TouchToDrawPoints(record, report, len);
        return;
    }
    if ((rec.RunFlags & kRunCalibrationCapture) && m_state.CalibrationCapture) {
        m_hooks.OnCalibrationReport(record, report, len);
        return;
    }
    if (rec.MouseEventRegion == kRegionNone) return;

    bool handled = false;
    for (int k = 0; k < count && !handled; ++k) {
        const Contact c = ContactAt(report, k);
        // Doubling brings the 15-bit device range to the 65536 steps per screen that the pointer
        // events use.
        int32_t x = 2 * c.x;
        int32_t y = 2 * c.y;
        // The region is applied before the monitor is mapped onto the primary screen's scale,
        // because its dividing line is the middle of this monitor.
        FilterMouseRegion(&x, &y, rec.MouseEventRegion);
        if (m_opt.Duplicated == 2 && m_opt.PrimaryCX != 0 && m_opt.PrimaryCY != 0 && rec.CX != 0) {
            // Offsets are in 65536ths of the primary screen. With a primary width of 1920, a
            // monitor 1280 wide at offset 65536 maps its middle, 32768, to 65536 + 21845 = 87381.
            x = rec.X_Offset + MulDiv(rec.CX, x, m_opt.PrimaryCX);
            y = rec.Y_Offset + MulDiv(rec.CY, y, m_opt.PrimaryCY);
        }
        const bool touching = (c.status & 0x2) || (m_state.os == OsClass::XP && (c.status & 0x1));
        if (rec.TrackedContact == -1 && touching) {
            if (c.id() == 0) continue;  // id 0 is never followed
            rec.TrackedContact = c.id();
            OnContactDown(record, x, y);
            handled = true;
        } else if (c.id() == rec.TrackedContact) {
            // Seeing the followed contact counts as handled even when emulation is off and no
            // event is sent; otherwise it would be released below as vanished.
            handled = true;
            if (!touching) {
                OnContactUp(record, x, y);
            } else if (m_state.EmulationActive) {
                OnContactMove(record, x, y);
            }
        }
    }
    // The followed contact is gone from the report without a lift (or the
    // report has no contacts): release it, so that its buttons come up and
    // the next finger can be followed.
    if (!handled && (rec.LeftDown || rec.RightClickState != 0 || rec.TrackedContact != -1)) ReleaseVanished(record);
}

void PointerInjector::ReleaseVanished(int record) {
    MonitorData& rec = m_opt.Monitor[record];
    if (rec.TouchDown != 0) {
        // The touch and drag modes can use the normal release, since it makes no new click for
        // them.
        OnContactUp(record, 0, 0);
        return;
    }
    // Click on release: a release of this mode clicks and beeps, but nobody
    // lifted a finger here. Only a button still down comes up.
    if (m_state.EmulationActive) {
        if (rec.LeftDown) SendMouseButton(kMouseLeftUp, 0, 0);
        // With bit 2 of the option set, the right button was already released when the hold fired,
        // so only the other mode can have it down.
        if ((RightOption() & 1) && !(RightOption() & 2) && rec.RightClickState == 1)
            SendMouseButton(kMouseRightUp, 0, 0);
    }
    rec.HoldStartTick = 0;
    rec.LeftDown = false;
    rec.RightClickState = 0;
    rec.TrackedContact = -1;
}

// Points outside the region are moved to the dividing line, not dropped: for the left region an x
// of 50000 becomes 32768. Other region values leave the point unchanged.
void PointerInjector::FilterMouseRegion(int32_t* x, int32_t* y, int region) {
    switch (region) {
    case kRegionLeft:
        if (*x >= kDivide) *x = kDivide;
        break;
    case kRegionRight:
        if (*x < kDivide) *x = kDivide;
        break;
    case kRegionTop:
        if (*y >= kDivide) *y = kDivide;
        break;
    case kRegionBottom:
        if (*y < kDivide) *y = kDivide;
        break;
    default: break;
    }
}

void PointerInjector::Move(int32_t x, int32_t y) { pointer().Send({kMouseMove | kMouseAbsolute, x, y}); }

// No move bit is added here, so OnContactDown and ClickAtPixel call Move first to put the pointer
// in place.
void PointerInjector::SendMouseButton(uint32_t flags, int32_t x, int32_t y) {
    pointer().Send({flags | kMouseAbsolute, x, y});
}

void PointerInjector::OnContactDown(int record, int32_t x, int32_t y) {
    MonitorData& rec = m_opt.Monitor[record];
    if (m_state.EmulationActive) {
        Move(x, y);
        // TouchDown 1 clicks at once, with the release sent further down; 2 keeps the button down
        // until the finger lifts; 0 sends nothing until then.
        if (rec.TouchDown == 1 || rec.TouchDown == 2) {
            SendMouseButton(kMouseLeftDown, x, y);
            rec.LeftDown = true;
        }
        if (RightOption() & 1) {
            rec.HoldStartTick = NowTick();
            rec.HoldX = x;
            rec.HoldY = y;
            rec.RightClickState = 0;
        }
        if (rec.TouchDown == 1) {
            SendMouseButton(kMouseLeftUp, x, y);
            rec.LeftDown = false;
        }
    }
    if (rec.TouchDown == 1) m_hooks.PlayTouchBeep(rec.Frequency, record, rec.Duration);
}

// Besides moving the pointer, this detects the press-and-hold right click. No timer is involved:
// the delay is tested only when a report of the followed contact arrives.
void PointerInjector::OnContactMove(int record, int32_t x, int32_t y) {
    MonitorData& rec = m_opt.Monitor[record];
    Move(x, y);
    const int rgt = RightOption();
    // A nonzero RightClickState means the hold has already fired, so one touch gives at most one
    // right click.
    if (!(rgt & 1) || rec.HoldStartTick == 0 || rec.RightClickState != 0) return;
    const int64_t dx = std::llabs(static_cast<int64_t>(rec.HoldX) - x);
    const int64_t dy = std::llabs(static_cast<int64_t>(rec.HoldY) - y);
    if (dx < m_opt.RGT_RANGE && dy < m_opt.RGT_RANGE) {
        // The unsigned difference survives the wrap of the tick: from 0xFFFFFFF0 to 0x10 is 32 ms.
        const uint32_t held = NowTick() - static_cast<uint32_t>(rec.HoldStartTick);
        if (held > static_cast<uint32_t>(m_opt.RGT_DELAY)) {
            // With bit 2 set the right click is completed here, after the left button is let go,
            // and the state becomes 2. Without it the right button stays down, state 1, until the
            // finger lifts.
            if (rec.LeftDown && (rgt & 2)) {
                SendMouseButton(kMouseLeftUp, x, y);
                rec.LeftDown = false;
            }
            SendMouseButton(kMouseRightDown, x, y);
            rec.RightClickState = 1;
            if (rgt & 2) {
                SendMouseButton(kMouseRightUp, x, y);
                rec.RightClickState = 2;
            }
        }
    } else {
        // Leaving the range restarts the wait from the new place, so a moving finger does not
        // right click until it rests again.
        rec.HoldX = x;
        rec.HoldY = y;
        rec.HoldStartTick = NowTick();
    }
}

void PointerInjector::OnContactUp(int record, int32_t x, int32_t y) {
    MonitorData& rec = m_opt.Monitor[record];
    if (m_state.EmulationActive) {
        // In click-on-release mode this press is followed at once by the release below, which
        // makes the whole click at the lift.
        if (rec.TouchDown == 0 && !rec.LeftDown) {
            SendMouseButton(kMouseLeftDown, x, y);
            rec.LeftDown = true;
        }
        if ((rec.TouchDown == 0 || rec.TouchDown == 2) && rec.LeftDown) {
            SendMouseButton(kMouseLeftUp, x, y);
            rec.LeftDown = false;
        }
        const int rgt = RightOption();
        if (rgt & 1) {
            if (!(rgt & 2) && rec.RightClickState == 1) {
                SendMouseButton(kMouseRightUp, x, y);
                rec.RightClickState = 0;
            }
            rec.HoldStartTick = 0;
        }
        // A release in the bottom-right corner (last 8 pixel columns, within
        // the taskbar's height of the bottom) opens the charms bar on Win8.
        if (m_state.os == OsClass::Win8 && rec.CX != 0 && rec.CY != 0 && x > MulDiv(rec.CX - 8, 65536, rec.CX) &&
            x <= 65536 && y > MulDiv(rec.CY - TaskbarHeight(), 65536, rec.CY) && y <= 65536) {
            // On a monitor 1920 wide the corner begins above 1912 * 65536 / 1920 = 65262, so x
            // must be 65263 to 65536.
            m_hooks.SendKeySequence("@c");
        }
    }
    rec.LeftDown = false;
    rec.RightClickState = 0;
    // OnContactDown beeps for mode 1 and this for 0 and 2, so a touch beeps once, even with
    // emulation off.
    if (rec.TouchDown == 0 || rec.TouchDown == 2) m_hooks.PlayTouchBeep(rec.Frequency, record, rec.Duration);
    rec.TrackedContact = -1;
}

// Takes a pixel of the primary screen and clicks 40 right and 10 below it: x 920 on a width of
// 1920 becomes 960, or 32768 in pointer units. The call blocks for the 10 ms the button is held.
void PointerInjector::ClickAtPixel(int x, int y) {
    if (m_opt.PrimaryCX == 0 || m_opt.PrimaryCY == 0) return;
    const int32_t ax = MulDiv(x + 40, 65536, m_opt.PrimaryCX);
    const int32_t ay = MulDiv(y + 10, 65536, m_opt.PrimaryCY);
    Move(ax, ay);
    SendMouseButton(kMouseLeftDown, ax, ay);
    plat::processClock().SleepMs(10);
    SendMouseButton(kMouseLeftUp, ax, ay);
}

void PointerInjector::TouchToDrawPoints(int record, const uint8_t* report, size_t len) {
    if (!report || len < kTouchReportLength || record < 0 || record >= kMonitorRecords) return;
    const int count = report[53];
    if (report[0] != kTouchReportId || count < 1 || count > kMaxContacts) return;
    const MonitorData& rec = m_opt.Monitor[record];
    // Each report replaces the whole table, so points not yet painted are lost, while a report
    // without contacts leaves them waiting.
    m_draw = DrawPoints{};
    m_draw.count = count;
    for (int k = 0; k < count; ++k) {
        const Contact c = ContactAt(report, k);
        DrawPoint& p = m_draw.points[k];
        p.tip = (c.status & 0x2) ? 2 : 0;
        p.id = static_cast<uint16_t>(c.id());
        // Results are pixels within the monitor, without its offset: a raw x of 16384 on a width
        // of 1920 gives 960.
        p.x = static_cast<int32_t>((static_cast<int64_t>(rec.CX) * c.x) >> 15);
        p.y = static_cast<int32_t>((static_cast<int64_t>(rec.CY) * c.y) >> 15);
    }
}

}  // namespace fennick
