/*
 * Calibrates a touch panel by averaging touches on four targets and fitting a correction that the
 * controller can store. PrepareCalibration first loads the identity correction,
 * CaptureCalibrationSample then fills m_cal report by report, and ComputeForRecord reopens the
 * controller and hands the averages to the library. The capture itself needs no library, so the
 * library is bound for the steps before and after it and released in between. The m_cal state is
 * shared with the calibration window, which sets the targets and resets the indexes.
 */
#include "touch_utility/Calibration.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "protocol/Bytes.h"
#include "touch_utility/Emulation.h"
#include "touch_utility/Lifecycle.h"

namespace fennick {

namespace {

// The order matches kIdentity and the v array in ComputeCalibration, which are all walked with one
// index. The prefix before A00 is 12 characters long, and the report cuts it off by that length.
constexpr const char* kCalibrationNames[6] = {"CALIBRATION_A00", "CALIBRATION_A01", "CALIBRATION_A10",
                                              "CALIBRATION_A11", "CALIBRATION_B0",  "CALIBRATION_B1"};
// Factors are fixed-point with 0x4000 (16384) as 1.0, so this is a unit matrix with zero offsets.
constexpr int32_t kIdentity[6] = {0x4000, 0, 0, 0x4000, 0, 0};
constexpr int kTemplateFloorMask = 0xFFF;

void Wait(int64_t ms) { plat::processClock().SleepMs(ms); }

std::string Format(const char* format, double v, unsigned pattern) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, v, pattern);
    return buf;
}

// A window pixel in logical units of a monitor w pixels wide (or high):
// divided as floats and truncated toward zero.
int32_t ToLogical(int32_t pixel, float size) {
    // Pixel 960 of 1920 becomes 16384. The product is formed in 32 bits, so pixel has to stay
    // below 65536. A zero size gives an infinity or NaN, which the next line turns into 0.
    const float v = static_cast<float>(pixel * 32768) / size;
    if (!std::isfinite(v) || std::fabs(v) > 2.0e9f) return 0;
    return static_cast<int32_t>(v);
}

}  // namespace

Calibration::Calibration(OptionData& opt, AppState& state, Services s)
    : m_opt(opt), m_state(state), m_s(std::move(s)), m_api(m_s.loader, m_s.programDir) {}

bool Calibration::Bind() { return m_api.BindDeviceApi(m_opt, m_state.os) == 1; }

std::string Calibration::TemplateFor(uint32_t firmwareId) const {
    const uint32_t floor = firmwareId & ~uint32_t(kTemplateFloorMask);
    // Id 4099 tries 4099, 4098 and 4097, then returns 4096 without testing whether it exists.
    // Comparing with floor first ends the loop after at most 4096 candidates and keeps n from
    // wrapping below 0.
    for (uint32_t n = firmwareId;; --n) {
        const std::string path = m_s.programDir + "/conf/Config-" + std::to_string(n);
        if (n == floor || (m_s.fileExists && m_s.fileExists(path))) return path;
    }
}

int Calibration::PrepareCalibration(int32_t pid, int32_t vid, const std::string& uniqueId) {
    if (!(m_opt.Option & kOptionCalibrationLibrary) || !Bind()) return 0;
    // Once Bind has succeeded, each way out has to release the library, including a failed
    // opening.
    if (!OpenDeviceSession(pid, vid, uniqueId)) {
        m_api.ReleaseDeviceApi();
        return 0;
    }
    ResetCalibration();
    m_api.ReleaseDeviceApi();
    return 1;
}

int Calibration::OpenDeviceViaApi(int32_t pid, int32_t vid, const std::string& uniqueId) {
    // The ids have to be set before findDevice so that the search has something to match. A
    // controller that fails the hash check is closed again here, while a missing one is left
    // without a close.
    c().setMyUniqueId(uniqueId.c_str());
    c().setMyUsbVid(vid);
    c().setMyUsbPid(pid);
    c().setMyUsbPid_DBG(pid);
    c().findDevice(0);
    if (c().isDeviceAttached(0) == 0) return 0;
    c().WakeUp_Device(0);
    c().readFeatureReport();
    c().get_ControllerType();
    if (c().Vnd_Check_HashCode() != 1) {
        c().closeDevice();
        return 0;
    }
    // Keeping the path in m_api means the pointer handed to LoadXMLS_Conf does not refer to a
    // temporary that ends with the call.
    m_api.templatePath = TemplateFor(c().get_firmwareId());
    c().LoadXMLS_Conf(m_api.templatePath.c_str(), 1);
    return 1;
}

int Calibration::OpenDeviceSession(int32_t pid, int32_t vid, const std::string& uniqueId) {
    // A second attempt is made when the first has not read the parameters. A result of 1 means
    // that the controller opened and its model was accepted, even if neither attempt read them. As
    // m_parametersRead stays set, later sessions finish after one attempt.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!OpenDeviceViaApi(pid, vid, uniqueId)) return 0;
        if (c().CheckModel() != 0) return 0;
        if (c().get_ProtocolVersion() == 1) {
            c().set_DebugInterfaceOpen(0);
            c().ControllerStartDebugInterface();
            if (c().rx_usb() != 0) {
                c().ResizeArrays();
                m_parametersRead = true;
            }
            c().ControllerStopDebugInterface();
        }
        if (m_parametersRead) return 1;
    }
    return 1;
}

int Calibration::ResetCalibration() {
    c().set_DebugInterfaceOpen(0);
    const bool wasOpen = c().get_DebugInterfaceOpen() != 0;
    c().ControllerStartDebugInterface();
    c().MOD_EnableTouch();
    Wait(20);
    // These calls fill in the six parameters; tx_usb then sends them, and its result decides what
    // is returned.
    for (int i = 0; i < 6; ++i) c().set_Params_Value(kCalibrationNames[i], kIdentity[i]);
    const bool sent = c().tx_usb() != 0;
    // The debug interface is stopped whether or not the reset went out.
    if (!wasOpen) c().ControllerStopDebugInterface();
    return sent ? 1 : 0;
}

CaptureOutcome Calibration::CaptureCalibrationSample(int r, const uint8_t* report, size_t len) {
    if (r < 0 || r >= kMonitorRecords || !report || len < kTouchReportLength) return CaptureOutcome::None;
    if (report[0] != kTouchReportId || report[53] > kMaxContacts) return CaptureOutcome::None;
    const int count = report[53];
    // Reports without a contact return before the index moves, so lifting the finger neither uses
    // up skipped reports nor spoils the samples already taken.
    if (count == 0) return CaptureOutcome::None;

    const MonitorData& rec = m_opt.Monitor[static_cast<size_t>(r)];
    CalibrationState& s = m_cal;
    const bool capturing = s.targetIndex >= 0 && s.targetIndex < 4;
    // The index starts at -20, so the twentieth contact report is the first that can be stored, in
    // slot 0. A target therefore takes at least 119 contact reports: 19 skipped and 100 stored.
    s.sampleIndex += 1;
    bool stored = false;
    if (s.sampleIndex >= 0 && m_opt.PrimaryCX != 0 && capturing) {
        const proto::ByteSpan bytes(report, len);
        // Coordinates are scaled so that 32768 spans the monitor: 16384 on a width of 1920 gives
        // 960. The 64-bit product leaves room for large values.
        const int32_t x = static_cast<int32_t>((int64_t{proto::GetLe16(bytes, 2)} * rec.CX) >> 15);
        const int32_t y = static_cast<int32_t>((int64_t{proto::GetLe16(bytes, 4)} * rec.CY) >> 15);
        const CalPoint& target = s.targets[static_cast<size_t>(s.targetIndex)];
        // The touch must lie within 19 pixels of the target on both axes. Otherwise the index
        // steps back below, and the next report tries the same slot.
        if (std::abs(x - target.x) < kCalibrationRange && std::abs(y - target.y) < kCalibrationRange &&
            s.sampleIndex < kCalibrationSamples) {
            s.samples[static_cast<size_t>(s.sampleIndex)] = {x, y};
            stored = true;
        }
    }
    // Only stored samples count; the first 19 reports of a target only
    // move the index up to -1.
    if (s.sampleIndex >= 0 && !stored) s.sampleIndex -= 1;
    // The index gets to 99 just by a stored sample, which needs a target index of 0 to 3. This is
    // what makes the write to received below stay in range.
    if (s.sampleIndex < kCalibrationSamples - 1) return CaptureOutcome::None;

    if (m_s.targetBeep) m_s.targetBeep();
    uint32_t sumX = 0, sumY = 0;
    for (const CalPoint& p : s.samples) {
        sumX += static_cast<uint32_t>(p.x);
        sumY += static_cast<uint32_t>(p.y);
    }
    s.received[static_cast<size_t>(s.targetIndex)] = {static_cast<int32_t>(sumX / kCalibrationSamples),
                                                      static_cast<int32_t>(sumY / kCalibrationSamples)};
    s.targetIndex += 1;
    s.sampleIndex = -kCalibrationSkipped;
    // The window's timer subtracts one before it shows the value, so 31 makes the next tick show
    // the full 30 seconds.
    s.countdown = kCalibrationCountdown + 1;
    return s.targetIndex == 4 ? CaptureOutcome::AllDone : CaptureOutcome::TargetDone;
}

// The caller must pass a valid record and have its controller open. The report is cleared first,
// so it stays empty when no monitor size is known or the fit gives 0.
void Calibration::ComputeCalibration(int r) {
    c().set_DebugInterfaceOpen(0);
    const bool wasOpen = c().get_DebugInterfaceOpen() != 0;
    c().ControllerStartDebugInterface();

    // The targets and touches are pixels of the record's monitor.
    const MonitorData& rec = m_opt.Monitor[static_cast<size_t>(r)];
    const float w = static_cast<float>(rec.CX > 0 ? rec.CX : m_opt.PrimaryCX);
    const float h = static_cast<float>(rec.CY > 0 ? rec.CY : m_opt.PrimaryCY);
    m_report.clear();
    if (w > 0 && h > 0) {
        const int32_t panelW = c().get_Params_Value("Phy_W_mm(x10)") / 10;
        const int32_t panelH = c().get_Params_Value("Phy_H_mm(x10)") / 10;
        c().InitSequence(4);
        for (int k = 0; k < 4; ++k) {
            const CalPoint& t = m_cal.targets[static_cast<size_t>(k)];
            c().set_TargetedXY(k, ToLogical(t.x, w), ToLogical(t.y, h));
        }
        // Slot 0 is overwritten for each touch, so ComputeSequence(k) has to take it in before the
        // next one is set. All four targets are in place by then.
        for (int k = 0; k < 4; ++k) {
            const CalPoint& p = m_cal.received[static_cast<size_t>(k)];
            c().set_ReceivedXY(0, ToLogical(p.x, w), ToLogical(p.y, h));
            c().ComputeSequence(k);
        }
        const int32_t result = c().PanelShift_Cal(4, panelW, panelH);
        int16_t v[6] = {0x4000, 0, 0, 0x4000, 0, 0};
        float angle = 0;
        if (result != 0) {
            c().PanelShift_CalResult(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &angle);
            for (int i = 0; i < 4; ++i) {
                const std::string n = std::string(kCalibrationNames[i]).substr(12);
                // A factor of 0x4100 is 16640 / 16384 = 1.015625. The 16-bit cast keeps a negative
                // factor to four hex digits, so -16 prints as 0xfff0.
                m_report += Format((n + " = %f; " + n + "(hex) = 0x%04x \r\n").c_str(), v[i] / 16384.0,
                                   static_cast<uint16_t>(v[i]));
            }
            m_report += "B0 = " + std::to_string(v[4]) + " \r\n";
            m_report += "B1 = " + std::to_string(v[5]) + " \r\n";
            m_report += Format("Angle = %f \r\n", angle, 0);
        }
        plat::MessageBoxRequest ask{kMessageCaption, kWriteFlashQuestion, plat::Icon::Question, plat::Buttons::YesNo,
                                    0};
        // A result other than 1 may still be reported above, but the question is then not asked
        // and nothing is written.
        if (result == 1 && plat::prompts().MessageBox(ask) == plat::Answer::Yes) {
            for (int i = 0; i < 6; ++i) c().set_Params_Value(kCalibrationNames[i], static_cast<uint16_t>(v[i]));
            // The store is touched after the working configuration has been sent; if sending
            // fails, the old stored parameters stay.
            if (c().tx_usb() != 0) {
                c().UpdateConfiguration();
                c().MOD_EnableFlash();
                Wait(20);
                const int32_t erase = c().PFlashOperation(2);
                Wait(300);
                std::string failure;
                // Positive results are error codes. The write runs after a successful erase, and
                // flash access is switched off below whichever step failed.
                if (erase <= 0) {
                    const int32_t write = c().PFlashOperation(1);
                    Wait(100);
                    if (write > 0)
                        failure = "Error in writing the parameters in plash.\r\nError code = " + std::to_string(write) +
                                  "\r\n";
                } else {
                    failure =
                        "Warning: Error in erasing the parameters in plash.\r\nError code = " + std::to_string(erase) +
                        "\r\n";
                }
                c().MOD_DisableFlash();
                Wait(20);
                // A store that failed is said so, not passed over.
                if (!failure.empty()) {
                    m_report += failure;
                    plat::prompts().Show(failure, kMessageCaption, plat::Icon::Warning);
                }
            }
        }
    }
    if (!wasOpen) c().ControllerStopDebugInterface();
}

void Calibration::ComputeForRecord(int a) {
    if (a < 0 || a >= kMonitorRecords) return;
    if (!(m_opt.Option & kOptionCalibrationLibrary) || !Bind()) return;
    const MonitorData& rec = m_opt.Monitor[static_cast<size_t>(a)];
    // The record supplies the product and unique ids, while the vendor id is shared by all
    // records. The release below also covers an opening that failed.
    if (OpenDeviceSession(rec.Device_Pid, m_opt.Device_Vid, rec.Device_UniqueId)) ComputeCalibration(a);
    m_api.ReleaseDeviceApi();
}

}  // namespace fennick
