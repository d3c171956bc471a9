// The dialog's side of the calibration: the button and the command packets
// that toggle it, one calibration window per mapped record in turn, the
// capture of its record's touch reports, the done and timeout requests, Esc,
// and the restart after the screen saver.
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/Lifecycle.h"

namespace fennick {

namespace {

// The record's monitor in desktop pixels.
MonitorRect RecordWindowRect(const OptionData& o, const MonitorData& rec) {
    // Offsets are fractions of the primary screen with 65536 as its full size: 32768 on a width of
    // 1920 gives 960. Widening to 64 bits first keeps the product from overflowing.
    return {static_cast<int>((int64_t{rec.X_Offset} * o.PrimaryCX) >> 16),
            static_cast<int>((int64_t{rec.Y_Offset} * o.PrimaryCY) >> 16), rec.CX, rec.CY};
}

}  // namespace

void GlidraParts::AttachCalibration() {
    m_calWnd.reset();
    Calibration::Services s{m_s.libraryLoader ? *m_s.libraryLoader : m_dlLoader, ProgramDir(),
                            [this] {
                                // 1000 Hz for 100 ms at each finished target.
                                if (state().os == OsClass::XP)
                                    m_s.beep.kernelBeep.Beep(1000, 100);
                                else
                                    m_beep.BuzzerBeep(1000, 100);
                            },
                            [](const std::string& path) { return plat::FileExists(path); }};
    m_calibration = std::make_unique<Calibration>(opt(), state(), std::move(s));
}

// Acts on the first mapped record alone (bit 0 of Flags) and leaves the others to
// FinishCalibration. If records 0 and 1 are mapped and 1 is capturing, a toggle starts again at
// record 0, and opening that window closes the one of record 1.
void GlidraParts::ToggleCalibration() {
    if (!m_core || !m_calibration) return;
    OptionData& o = opt();
    if (state().MappingBusy || !(o.Option & kOptionCalibrationButton)) return;
    if (o.MultiTouch != 0) {
        plat::prompts().Show(kGlidraModeText, kMessageCaption);
        return;
    }
    // Without this, marks from an earlier run would make FinishCalibration pass over those
    // records.
    for (int i = 0; i < RecordCount(o); ++i) o.Monitor[static_cast<size_t>(i)].RunFlags &= ~kRunCalibrationDone;
    for (int i = 0; i < RecordCount(o); ++i) {
        const MonitorData& rec = o.Monitor[static_cast<size_t>(i)];
        if (!(rec.Flags & 1)) continue;
        if (rec.RunFlags & kRunCalibrationCapture) {
            if (m_calWnd && m_calWnd->record() == i) CloseCalibrationWindow(false);
        } else {
            OpenCalibrationWindow(i);
        }
        return;
    }
}

// The old window must be destroyed before the new one is built: its destructor sets the shared
// targetIndex to -1, which would end a capture that had already started.
void GlidraParts::OpenCalibrationWindow(int r) {
    if (!m_core || !m_calibration || r < 0 || r >= kMonitorRecords) return;
    OptionData& o = opt();
    MonitorData& rec = o.Monitor[static_cast<size_t>(r)];
    // One calibration window at most.
    if (m_calWnd) CloseCalibrationWindow(false);

    // The callbacks post their work instead of doing it at once, because handling a timeout
    // destroys the window whose timer is still running the callback. The weak pointer turns a
    // posted call into nothing once m_alive is gone.
    const std::weak_ptr<int> alive = m_alive;
    CDrawPanelShiftWnd::Callbacks cb;
    cb.postTimeout = [this, alive] {
        plat::dispatcher().Post([this, alive] {
            if (alive.lock()) OnCalibrationMessage(false);
        });
    };
    cb.escape = [this, alive] {
        plat::dispatcher().Post([this, alive] {
            if (alive.lock() && m_core) m_core->OnEscapeKey();
        });
    };
    auto wnd = std::make_unique<CDrawPanelShiftWnd>(m_calibration->state(), o, *m_timers, std::move(cb));
    // The result is not used: the window opens and captures touches whether or not the controller
    // could be prepared.
    m_calibration->PrepareCalibration(rec.Device_Pid, o.Device_Vid, rec.Device_UniqueId);

    // The capture bit is set only for a window that exists, so that a
    // failed window never leaves its record marked as capturing.
    std::unique_ptr<CalibrationSurface> surface = view().CreateCalibrationSurface(RecordWindowRect(o, rec), *wnd);
    if (!surface) return;
    rec.RunFlags |= kRunCalibrationCapture;
    // The surface has to be set before the start, which asks it for the first full repaint.
    wnd->SetSurface(std::move(surface));
    wnd->StartCalibrationWindow(r);
    m_calWnd = std::move(wnd);
    state().CalibrationCapture = true;
}

// With finished false the record gets no done mark, so a later run can choose it again. Both the
// completed and the timed-out capture pass true.
void GlidraParts::CloseCalibrationWindow(bool finished) {
    if (!m_calWnd) return;
    const int r = m_calWnd->record();
    if (r >= 0 && r < kMonitorRecords) {
        int32_t& flags = opt().Monitor[static_cast<size_t>(r)].RunFlags;
        flags &= ~kRunCalibrationCapture;
        if (finished) flags |= kRunCalibrationDone;
    }
    state().CalibrationCapture = false;
    m_calWnd->StopTimer();
    m_calWnd.reset();
}

void GlidraParts::OnCalibrationMessage(bool done) {
    if (!m_calWnd) return;
    // The record number is fetched before closing destroys the window. Closing comes before the
    // prompt, so no countdown or capture runs on behind the message.
    const int r = m_calWnd->record();
    CloseCalibrationWindow(true);
    if (!done) {
        // A timeout ends the whole run: nothing is computed and no window opens for the remaining
        // records.
        plat::prompts().Show(kCalibrationTimeoutText, kMessageCaption);
        return;
    }
    plat::prompts().Show(kCalibrationDoneText, kMessageCaption);
    FinishCalibration(r);
}

void GlidraParts::FinishCalibration(int a) {
    if (!m_calibration) return;
    // This must come before the next window opens, since its start clears the averages used here.
    m_calibration->ComputeForRecord(a);
    OptionData& o = opt();
    for (int i = 0; i < RecordCount(o); ++i) {
        const MonitorData& rec = o.Monitor[static_cast<size_t>(i)];
        // With records 0 and 2 mapped, finishing 0 opens 2; after 2 both carry the done mark, the
        // loop finds no more and the run ends.
        if ((rec.Flags & 1) && !(rec.RunFlags & (kRunCalibrationDone | kRunCalibrationCapture))) {
            OpenCalibrationWindow(i);
            return;
        }
    }
}

void GlidraParts::OnCalibrationReport(int record, const uint8_t* report, size_t len) {
    if (!m_calibration) return;
    const CaptureOutcome outcome = m_calibration->CaptureCalibrationSample(record, report, len);
    if (outcome == CaptureOutcome::None || !m_calWnd) return;
    const bool last = outcome == CaptureOutcome::AllDone;
    m_calWnd->OnTargetFinished(last);
    if (!last) return;
    const std::weak_ptr<int> alive = m_alive;
    // Posting lets the report handling return before the window is closed, the message shown and
    // the fit computed.
    plat::dispatcher().Post([this, alive] {
        if (alive.lock()) OnCalibrationMessage(true);
    });
}

}  // namespace fennick
