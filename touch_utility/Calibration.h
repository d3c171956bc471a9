#pragma once
// The four-point calibration: the capture of the touches on the four
// targets of the calibration window, and the steps that go through the
// device-access library (each binds it and releases it again): opening the
// controller, the identity calibration before the capture, and the fit of
// the four averages with its write into the controller's working
// configuration and parameter store.
//
// Everything runs on the UI thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "touch_utility/AppState.h"
#include "touch_utility/DeviceApi.h"
#include "touch_utility/Settings.h"

namespace fennick {

inline constexpr int kOptionCalibrationButton = 0x2;
inline constexpr int kOptionCalibrationLibrary = 0x100;
inline constexpr int kCalibrationSamples = 100;
inline constexpr int kCalibrationSkipped = 20;    // sample index at the start of a target
inline constexpr int kCalibrationRange = 20;      // pixels around the target
inline constexpr int kCalibrationCountdown = 30;  // seconds per target
inline constexpr const char* kGlidraModeText = "Please switch to Glidra mode !";
inline constexpr const char* kWriteFlashQuestion = "Do you want to write to flash ?";
inline constexpr const char* kCalibrationDoneText = "Panel calibration done !";
inline constexpr const char* kCalibrationTimeoutText = "Panel calibration timeout, stop !";

struct CalPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const CalPoint&) const = default;
};

// Shared by the calibration window and the capture.
struct CalibrationState {
    std::array<CalPoint, 4> targets{};   // window client pixels: TL, TR, BL, BR
    std::array<CalPoint, 4> received{};  // average touch of each finished target
    std::array<CalPoint, kCalibrationSamples> samples{};
    int32_t sampleIndex = -kCalibrationSkipped;
    int32_t targetIndex = -1;  // 0..3 capturing, 4 all done, -1 no window
    int32_t countdown = kCalibrationCountdown;
};

// What a finished target asks of the window.
enum class CaptureOutcome { None, TargetDone, AllDone };

class Calibration {
public:
    struct Services {
        LibraryLoader& loader;
        // The folder of the utility's program (the library and "conf").
        std::string programDir;
        // The 1000 Hz, 100 ms beep of a finished target.
        std::function<void()> targetBeep;
        std::function<bool(const std::string&)> fileExists;
    };
    Calibration(OptionData& opt, AppState& state, Services s);

    // Binding, opening the controller and the identity calibration for
    // the record's controller; 1 when all of it was done.
    int PrepareCalibration(int32_t pid, int32_t vid, const std::string& uniqueId);
    int OpenDeviceViaApi(int32_t pid, int32_t vid, const std::string& uniqueId);
    int OpenDeviceSession(int32_t pid, int32_t vid, const std::string& uniqueId);
    int ResetCalibration();
    // One digitizer report of record r while its capture runs.
    CaptureOutcome CaptureCalibrationSample(int r, const uint8_t* report, size_t len);
    // The fit of the captured points for record r (the library has its
    // controller open), with the question and the writes.
    void ComputeCalibration(int r);
    // The library step of a finished record a: bind, open, compute, release.
    void ComputeForRecord(int a);

    // The candidate templates of firmware id f: programDir + "/conf/Config-"
    // + n for n = f down to f with its low 12 bits cleared; the first that
    // exists, else the last.
    std::string TemplateFor(uint32_t firmwareId) const;

    CalibrationState& state() { return m_cal; }
    DeviceApi& api() { return m_api; }
    bool parametersRead() const { return m_parametersRead; }
    // The result lines of the last computation.
    const std::string& report() const { return m_report; }

private:
    const DeviceApiCalls& c() const { return m_api.calls(); }
    bool Bind();

    OptionData& m_opt;
    AppState& m_state;
    Services m_s;
    DeviceApi m_api;
    CalibrationState m_cal;
    bool m_parametersRead = false;  // set once, never cleared
    std::string m_report;
};

}  // namespace fennick
